#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tw
{
/** The Knowledge Library's messages to the page, sent in order, one a turn of the message
    thread. The web view writes and escapes a whole message on the message thread, so a
    large JSON member (a stored document, a batch of imported items) goes as its text:
    pieces of it first, each as "libraryPiece" {`slot`: the member's name, `data`, `start`
    on the first}, then the
    message itself with the member holding the last piece. Each piece is the UTF-8 of
    whole characters in base64: JUCE's escaping of a message for the page replaces every
    backslash one at a time, rebuilding the text each time, so JSON text (whose quotes
    would each need one) would cost time in the square of its size. The page decodes and
    joins a slot's pieces and parses the member. Message thread only. */
class PageOutbox
{
public:
    using Send = std::function<void (const juce::String& type, juce::DynamicObject::Ptr)>;
    using Post = std::function<void (std::function<void()>)>;

    /** At most this many bytes of text go in one message. */
    static constexpr size_t pieceBytes = 512 * 1024;

    struct Message
    {
        juce::String type;
        juce::DynamicObject::Ptr fields;
        /** Members sent as JSON text, after `fields`. */
        std::vector<std::pair<juce::Identifier, std::string>> texts;
        /** Marks messages that can be taken back before they start (an import's). */
        int tag = 0;
    };

    PageOutbox (Send, Post);
    ~PageOutbox();

    void add (Message);
    /** Takes back the messages with this tag that have not started going out; how many. */
    int dropUnstarted (int tag);
    bool holds (int tag) const;
    bool empty() const { return queue.empty(); }

    /** Where a piece of at most `limit` bytes of UTF-8 text ends: never inside a character. */
    static size_t pieceEnd (const std::string& text, size_t from, size_t limit);

private:
    void schedule();
    void sendNext();

    Send send;
    Post post;
    std::deque<Message> queue;
    size_t member = 0, offset = 0; // where the front message stands
    bool scheduled = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace tw
