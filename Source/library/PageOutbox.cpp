/*
 * Feeds queued messages to the page, one send per posted task: add() queues, schedule() posts, and
 * the task runs sendNext() and posts again while messages remain. The pair member and offset
 * records how far the front message has gone, so whatever removes the front must respect or reset
 * it.
 */
#include "library/PageOutbox.h"

namespace tw
{
PageOutbox::PageOutbox (Send s, Post p) : send (std::move (s)), post (std::move (p)) {}

PageOutbox::~PageOutbox() { *alive = false; }

size_t PageOutbox::pieceEnd (const std::string& text, size_t from, size_t limit)
{
    if (text.size() - from <= limit)
        return text.size();
    auto end = from + limit;
    // With limit 4, three ASCII letters and a two-byte character end at 3, leaving the character
    // whole. Stopping at from + 1 guarantees progress on malformed text.
    while (end > from + 1 && ((unsigned char) text[end] & 0xc0) == 0x80) // a continuation byte
        --end;
    return end;
}

void PageOutbox::add (Message m)
{
    if (m.fields == nullptr)
        m.fields = new juce::DynamicObject();
    queue.push_back (std::move (m));
    schedule();
}

int PageOutbox::dropUnstarted (int tag)
{
    int n = 0;
    const bool started = member > 0 || offset > 0;
    for (auto it = queue.begin(); it != queue.end();)
        if (it->tag == tag && ! (it == queue.begin() && started))
        {
            it = queue.erase (it);
            ++n;
        }
        else
            ++it;
    return n;
}

bool PageOutbox::holds (int tag) const
{
    for (const auto& m : queue)
        if (m.tag == tag)
            return true;
    return false;
}

void PageOutbox::schedule()
{
    if (scheduled || queue.empty())
        return;
    scheduled = true;
    // The task shares ownership of the flag, so one that runs after destruction can still read it
    // and return before touching members.
    post ([this, alive = alive] {
        if (! *alive)
            return;
        scheduled = false;
        sendNext();
        schedule();
    });
}

void PageOutbox::sendNext()
{
    if (queue.empty())
        return;
    auto& m = queue.front();
    for (; member < m.texts.size(); ++member, offset = 0)
    {
        const auto& [name, text] = m.texts[member];
        const auto end = pieceEnd (text, offset, pieceBytes);
        const auto piece = juce::Base64::toBase64 (text.data() + offset, end - offset);
        if (end < text.size())
        {
            juce::DynamicObject::Ptr o = new juce::DynamicObject();
            o->setProperty ("slot", name.toString());
            o->setProperty ("data", piece);
            if (offset == 0) // pieces of an answer the page never saw end are dropped
                o->setProperty ("start", true);
            offset = end;
            send ("libraryPiece", o);
            return;
        }
        m.fields->setProperty (name, piece);
    }
    auto done = std::move (m);
    // The queue and position are settled before sending, so an add() made from inside send meets a
    // consistent state.
    queue.pop_front();
    member = offset = 0;
    send (done.type, done.fields);
}
} // namespace tw
