/*
 * Plays the page's side of the library messages: JSON goes into EditorCore::handleUi, and the
 * answers are read from the events a fake host collects. Saves and loads finish off the message
 * thread and come back as posted calls, so a test has to settle them before it looks; imports
 * advance on ticks instead. All cases use the one folder that LibraryService::knowledgeFolder
 * names, which each Fixture deletes first. Large documents travel as a run of pieces followed by
 * the answer itself, and the member helpers put them together again.
 */
#include <doctest/doctest.h>

#include "FakeDesktop.h"
#include "FakeEditorHost.h"
#include "LibraryFixtures.h"
#include "PostedCalls.h"
#include "TempFolder.h"
#include "editor/EditorCore.h"
#include "library/DocumentText.h"
#include "library/LibraryBridge.h"
#include "library/LibraryService.h"
#include "processor/TarnwellProcessor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace
{
juce::var msg (const juce::String& json) { return juce::JSON::parse (json); }

// An editor window with a fake host, a fake desktop and a queue of posted calls in place of the
// message loop. Building one deletes the knowledge folder, so a case never sees documents from the
// case before.
struct Fixture
{
    Fixture()
    {
        tw::LibraryService::knowledgeFolder().deleteRecursively();
        core->library().setDesktop (&desktop);
        core->library().setPost (posted.poster());
        // The answers to hello are dropped on the next line, so each test counts events from none.
        core->handleUi (msg (R"({"type":"hello"})"));
        host.events.clear();
    }
    TarnwellProcessor proc;
    twtest::FakeEditorHost host;
    twtest::FakeDesktop desktop;
    twtest::PostedCalls posted;
    // Declared last so it is destroyed first, while the processor, host, desktop and queue it
    // works with still exist. It is a pointer so that a test can close the window with reset() and
    // go on reading the host's events.
    std::unique_ptr<tw::EditorCore> core = std::make_unique<tw::EditorCore> (proc, host);

    /** One page message, and every answer it brings. */
    void send (const char* json) { send (msg (json)); }
    // The const char* overload above is needed beside this one: a literal converts equally well to
    // juce::String and juce::var, and the call would be ambiguous.
    void send (const juce::String& json) { send (msg (json)); }
    void send (const juce::var& m)
    {
        // handleUi can return before its answer exists. Settling right after it is what lets a
        // test read last() on the next line.
        core->handleUi (m);
        settle();
    }
    void settle() { posted.settle (core->library()); }
    // Needs at least one event. It returns a copy, which stays valid when later messages grow the
    // list.
    twtest::FakeEditorHost::Event last() const { return host.events.back(); }
    // Ticks until an import's last message (or a bound on ticks, so a fault fails instead of hanging).
    std::vector<twtest::FakeEditorHost::Event> importMessages()
    {
        // Ends once no import is left and the library has nothing pending. At 2 ms a turn, 3000
        // turns give a stuck import at least six seconds.
        for (int i = 0; i < 3000 && (core->library().hasImport() || ! core->library().idle()); ++i)
        {
            core->tick();
            posted.runAll();
            juce::Thread::sleep (2);
        }
        // Returns every libraryItems message since the events were last cleared, not just those
        // from this call, so tests clear the events between imports.
        return host.ofType ("libraryItems");
    }
};

juce::String fromBase64 (const juce::String& b64)
{
    juce::MemoryOutputStream out;
    juce::Base64::convertFromBase64 (out, b64);
    // The length is passed because the decoded bytes have no terminating zero.
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

/** The page's reading of a message member sent as JSON text, after the pieces of its slot. */
juce::var member (const std::vector<twtest::FakeEditorHost::Event>& events, size_t at, const juce::String& name)
{
    juce::String text;
    // Walks back from the message through the pieces directly before it and stops at the first
    // other event. Pieces of other slots are passed over. Each piece goes in front of the text so
    // far: with "ab", "cd" and a last part "ef" in the message, the text grows from "cd" to "abcd"
    // to "abcdef".
    for (size_t i = at; i-- > 0 && events[i].type() == "libraryPiece";)
        if (events[i].payload["slot"] == juce::var (name))
            text = fromBase64 (events[i].payload["data"].toString()) + text;
    // A member that is not a string, such as the null for a document that doesn't exist, is
    // returned as it is.
    const auto& v = events[at].payload[juce::Identifier (name)];
    return v.isString() ? juce::JSON::parse (text + fromBase64 (v.toString())) : v;
}
/** A member that was sent as text, read alone. */
juce::var textMember (const juce::var& v) { return juce::JSON::parse (fromBase64 (v.toString())); }
// Reads from the newest event, so the host must have at least one: on an empty list the index
// would wrap around.
juce::var member (const twtest::FakeEditorHost& host, const juce::String& name)
{
    return member (host.events, host.events.size() - 1, name);
}

// The smallest file these tests need: format 0, one track, a single note-on for note 40 at
// velocity 100.
juce::MemoryBlock tinyMidi()
{
    twtest::Smf smf;
    smf.format = 0;
    twtest::Smf::event (smf.track(), 0, { 0x90, 40, 100 });
    return smf.bytes();
}

// The names are f0.mid, f1.mid and so on in every folder, so items from different folders can be
// told apart only by their paths.
void writeMidiFiles (const juce::File& folder, int count)
{
    folder.createDirectory();
    const auto bytes = tinyMidi();
    for (int i = 0; i < count; ++i)
        folder.getChildFile ("f" + juce::String (i) + ".mid").replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

TEST_CASE ("library messages: save, conflict, load")
{
    Fixture f;
    f.send (R"({"type":"librarySave","key":"library","baseRev":0,"data":{"items":[{"id":"a"}]}})");
    CHECK (f.last().type() == "librarySaved");
    CHECK (f.last().payload["key"] == juce::var ("library"));
    CHECK (f.last().payload["rev"] == juce::var (1));

    // Another window read revision 0 too: its save is refused and gets the stored document.
    f.send (R"({"type":"librarySave","key":"library","baseRev":0,"data":{"items":[{"id":"b"}]}})");
    CHECK (f.last().type() == "libraryConflict");
    // The document may arrive as encoded text, so it is read through member and not straight from
    // the payload.
    CHECK (member (f.host, "data")["_rev"] == juce::var (1));
    CHECK (member (f.host, "data")["items"][0]["id"] == juce::var ("a"));

    // No base: -1, which overwrites.
    f.send (R"({"type":"librarySave","key":"profiles","data":{"list":[]}})");
    CHECK (f.last().type() == "librarySaved");

    // A key that names no document, a key that isn't text and a missing key all bring silence, so
    // the event count is the evidence.
    const auto before = f.host.events.size();
    for (const char* bad : { R"({"type":"librarySave","key":"settings","baseRev":0,"data":{}})",
                             R"({"type":"librarySave","key":7,"data":{}})", R"({"type":"librarySave","data":{}})" })
        f.send (bad);
    CHECK (f.host.events.size() == before); // no answer
    CHECK_FALSE (tw::LibraryService::knowledgeFolder().getChildFile ("settings.json").exists());

    f.send (R"({"type":"libraryLoad"})");
    const auto loaded = f.last();
    CHECK (loaded.type() == "libraryLoaded");
    CHECK (member (f.host, "library")["items"][0]["id"] == juce::var ("a"));
    CHECK (member (f.host, "profiles")["_rev"] == juce::var (1));
    // A document never saved is still present in the answer, as null. A member that is absent
    // altogether means it was not asked for.
    CHECK (loaded.payload.hasProperty ("feedback"));
    CHECK (loaded.payload["feedback"].isVoid());
    CHECK (loaded.payload["folder"] == juce::var (tw::LibraryService::knowledgeFolder().getFullPathName()));

    // A corrupt document with a good backup loads the backup.
    tw::LibraryService::knowledgeFolder().getChildFile ("library.json").replaceWithText ("{oops");
    // The backup's id differs from the "a" saved above, so the answer shows which file it came
    // from.
    tw::LibraryService::knowledgeFolder().getChildFile ("library.json.bak").replaceWithText (R"({"_rev":1,"items":[{"id":"bak"}]})");
    f.send (R"({"type":"libraryLoad"})");
    CHECK (member (f.host, "library")["items"][0]["id"] == juce::var ("bak"));
}

TEST_CASE ("library messages: a failed save answers and toasts")
{
    Fixture f;
    SUBCASE ("a read-only Knowledge folder")
    {
        twtest::TempFolder tmp;
        // This must be the path the library derives from XDG_CONFIG_HOME as set below, because the
        // expected error names this folder.
        const auto folder = tmp.root.getChildFile ("Marrowby/Tarnwell/Knowledge");
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
        const auto answer = twtest::inChildAsUser ([&] {
            ::setenv ("XDG_CONFIG_HOME", tmp.root.getFullPathName().toRawUTF8(), 1);
            f.send (R"({"type":"librarySave","key":"feedback","baseRev":0,"data":{"events":[]}})");
            // The payload is printed on one line so that the first line break separates it from
            // the toast. The checks below split at that point.
            return juce::JSON::toString (f.last().payload, true) + "\n" + f.proc.popToast();
        });
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        const auto error = "Couldn't write to " + folder.getFullPathName() + " (read-only or full disk?)";
        const auto payload = juce::JSON::parse (answer.upToFirstOccurrenceOf ("\n", false, false));
        CHECK (payload["type"] == juce::var ("librarySaveFailed"));
        CHECK (payload["key"] == juce::var ("feedback"));
        CHECK (payload["error"] == juce::var (error));
        CHECK (answer.fromFirstOccurrenceOf ("\n", false, false) == "Couldn't save the feedback: " + error);
    }
}

TEST_CASE ("library messages: a save waits for another window's save as long as it takes, off the message thread")
{
    Fixture f;
    const auto folder = tw::LibraryService::knowledgeFolder();
    folder.createDirectory();
    // No save has run yet, so the test makes the folder and the lock file itself. The name must be
    // the one the store locks, otherwise the save would go straight through.
    const int fd = ::open (folder.getChildFile (".MarrowbyTarnwellKnowledge.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0644);
    REQUIRE (::flock (fd, LOCK_EX) == 0);
    // The message returns at once; its answer waits for the lock.
    f.core->handleUi (msg (R"({"type":"librarySave","key":"library","baseRev":0,"data":{"items":[{"id":"a"}]}})"));
    for (int i = 0; i < 200; ++i) // long past the three seconds a save once waited
    {
        // Posted calls and ticks keep running as they would in an open window, so an early answer
        // or failure would reach the host and be seen below.
        f.posted.runAll();
        f.core->tick();
        juce::Thread::sleep (20);
    }
    CHECK (f.host.ofType ("librarySaved").empty());
    CHECK (f.host.ofType ("librarySaveFailed").empty());
    CHECK_FALSE (folder.getChildFile ("library.json").exists());
    ::close (fd);
    // Closing the descriptor released the lock, so the waiting save can finish and its answer can
    // be collected.
    f.settle();
    REQUIRE (f.host.ofType ("librarySaved").size() == 1);
    CHECK (f.host.ofType ("librarySaved")[0].payload["rev"] == juce::var (1));
    CHECK (f.proc.popToast().isEmpty());
    CHECK (tw::KnowledgeStore (folder).load ("library")["items"][0]["id"] == juce::var ("a"));
}

TEST_CASE ("library messages: a file is read again only when the library knows it and it is a regular MIDI file")
{
    Fixture f;
    twtest::TempFolder tmp;
    const auto bytes = tinyMidi();
    // Each of the others differs from the known file in one way: unknown is missing from the
    // library, text has the same MIDI bytes under another extension, and pipe is not a regular
    // file.
    const auto known = tmp.root.getChildFile ("known.mid"), unknown = tmp.root.getChildFile ("unknown.mid"),
               text = tmp.root.getChildFile ("known.txt"), pipe = tmp.root.getChildFile ("pipe.mid");
    for (const auto& file : { known, unknown, text })
        file.replaceWithData (bytes.getData(), bytes.getSize());
    // The pipe's path goes into the library with a .mid name, so only a look at the kind of file
    // can refuse it. Reading it would wait for a writer that never comes.
    REQUIRE (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644) == 0);
    auto library = msg (R"({"type":"librarySave","key":"library","baseRev":0,"data":{}})");
    juce::Array<juce::var> items;
    for (const auto& file : { known, text, pipe })
    {
        // The juce::var made from this pointer two lines down takes shared ownership, so nothing
        // here deletes it.
        auto* item = new juce::DynamicObject();
        item->setProperty ("path", file.getFullPathName());
        items.add (juce::var (item));
    }
    // The var returned for "data" shares its object with the message, so setting the property
    // changes the message itself.
    library["data"].getDynamicObject()->setProperty ("items", items);
    f.send (library);
    REQUIRE (f.last().type() == "librarySaved");

    struct Case
    {
        juce::String path;
        bool read;
    };
    // "known.mid" is a real file's name but not the full path the library holds. /dev/zero would
    // never reach an end if it were read.
    for (const auto& c : { Case { known.getFullPathName(), true }, Case { "known.mid", false }, Case { unknown.getFullPathName(), false },
                           Case { text.getFullPathName(), false }, Case { pipe.getFullPathName(), false }, Case { "/dev/zero", false } })
    {
        CAPTURE (c.path);
        auto m = msg (R"({"type":"libraryReread","id":"x1","key":"0:2"})");
        m.getDynamicObject()->setProperty ("path", c.path);
        f.send (m);
        const auto answer = f.last();
        CHECK (answer.type() == "libraryReread");
        CHECK (answer.payload["id"] == juce::var ("x1"));
        CHECK (answer.payload["key"] == juce::var ("0:2"));
        // A refusal is answered as well, with the same id and key but no item, so the page isn't
        // left waiting.
        CHECK (member (f.host, "item").isObject() == c.read);
        if (c.read)
            CHECK (member (f.host, "item")["path"] == juce::var (c.path));
    }
}

TEST_CASE ("library messages: reveal, choosers and imports")
{
    Fixture f;
    f.send (R"({"type":"libraryReveal"})");
    CHECK (tw::LibraryService::knowledgeFolder().isDirectory());
    REQUIRE (f.desktop.reveals.size() == 1);
    CHECK (f.desktop.reveals[0] == tw::LibraryService::knowledgeFolder());

    twtest::TempFolder tmp;
    // Three files at the top and two in a subfolder: 5 with subfolders, 3 without.
    writeMidiFiles (tmp.root.getChildFile ("A"), 3);
    writeMidiFiles (tmp.root.getChildFile ("A/sub"), 2);

    SUBCASE ("the file chooser: cancelled starts nothing; chosen files are read")
    {
        f.send (R"({"type":"libraryChooseFiles"})");
        REQUIRE (f.desktop.choosers.size() == 1);
        const auto& r = f.desktop.choosers[0].request;
        CHECK (r.title == "Add bass MIDI files to the library");
        CHECK (r.patterns == "*.mid;*.midi");
        CHECK (r.flags == (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectMultipleItems));
        // Answering with no file is how the fake desktop cancels a chooser.
        f.desktop.answerChooser();
        CHECK_FALSE (f.core->library().hasImport());
        f.send (R"({"type":"libraryChooseFiles"})");
        f.desktop.answerChooser (tmp.root.getChildFile ("A/f1.mid"));
        const auto items = f.importMessages();
        REQUIRE (! items.empty());
        CHECK (items.back().payload["finished"] == juce::var (true));
        CHECK (items.back().payload["total"] == juce::var (1));
        int count = 0;
        // Items can be spread over several messages, so they are summed and not read from the last
        // one alone.
        for (const auto& e : items)
            count += textMember (e.payload["items"]).size();
        CHECK (count == 1);
        // Exactly one message says finished; none follow it.
        for (int i = 0; i < 5; ++i)
            f.core->tick();
        CHECK (f.host.ofType ("libraryItems").size() == items.size());
    }
    SUBCASE ("the folder chooser, with and without subfolders")
    {
        // Leaving out "recursive" includes subfolders; only an explicit false keeps to the top
        // folder.
        for (const auto& [json, expected] : { std::pair { R"({"type":"libraryChooseFolder"})", 5 },
                                              std::pair { R"({"type":"libraryChooseFolder","recursive":false})", 3 } })
        {
            // Without this the second turn would count the first turn's items again.
            f.host.events.clear();
            f.send (json);
            // Requests pile up over the turns, so the current one is the last.
            const auto& r = f.desktop.choosers.back().request;
            CHECK (r.title == "Choose a folder of bass MIDI files");
            CHECK (r.flags == (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories));
            f.desktop.answerChooser (tmp.root.getChildFile ("A"));
            const auto items = f.importMessages();
            REQUIRE (! items.empty());
            const auto& end = items.back().payload;
            CHECK (end["finished"] == juce::var (true));
            CHECK (end["cancelled"] == juce::var (false));
            CHECK (end["done"] == juce::var (expected));
            CHECK (end["note"] == juce::var (""));
            int count = 0;
            for (const auto& e : items)
                count += textMember (e.payload["items"]).size();
            CHECK (count == expected);
        }
    }
    SUBCASE ("a cancel ends the import as cancelled; a second import replaces the first")
    {
        writeMidiFiles (tmp.root.getChildFile ("big"), 3000);
        // Started directly, without a chooser: no single files, a folder, and subfolders included.
        // With 3000 files the import is meant to be still running when the cancel arrives.
        f.core->library().startImport ({}, tmp.root.getChildFile ("big"), true);
        f.send (R"({"type":"libraryCancel"})");
        auto items = f.importMessages();
        REQUIRE (! items.empty());
        CHECK (items.back().payload["finished"] == juce::var (true));
        CHECK (items.back().payload["cancelled"] == juce::var (true));
        int count = 0;
        for (const auto& e : items)
            count += textMember (e.payload["items"]).size();
        // The closing message's `done` has to agree with the number of items the page was actually
        // given.
        CHECK (count == (int) items.back().payload["done"]); // nothing read is lost

        f.host.events.clear();
        f.core->library().startImport ({}, tmp.root.getChildFile ("big"), true);
        f.core->tick();
        // Cleared a second time because the tick may already have delivered a batch of the first
        // import. From here on, an item from "big" would mean the replaced import still reports.
        f.host.events.clear();
        f.core->library().startImport ({}, tmp.root.getChildFile ("A"), false);
        items = f.importMessages();
        count = 0;
        // In the inner loop, `read` is a named variable that keeps the parsed array alive while
        // getArray's pointer into it is walked.
        for (const auto& e : items)
            for (const auto read = textMember (e.payload["items"]); const auto& item : *read.getArray())
            {
                CHECK (item["path"].toString().contains ("/A/"));
                ++count;
            }
        CHECK (count == 3);
    }
    SUBCASE ("closing the window during an import stops it")
    {
        writeMidiFiles (tmp.root.getChildFile ("big"), 3000);
        f.core->library().startImport ({}, tmp.root.getChildFile ("big"), true);
        f.core->tick();
        f.core.reset(); // waits for the job to stop; nothing is sent after
        // Whatever arrived before the close is dropped, so an event after the pause could come
        // only from work that outlived the window.
        f.host.events.clear();
        juce::Thread::sleep (20);
        CHECK (f.host.events.empty());
    }
}

TEST_CASE ("library messages: a file dropped on the Learn page is read at once")
{
    Fixture f;
    const auto bytes = tinyMidi();
    // A drop is announced with its size, sent in base64 chunks and then ended. The size counts the
    // file's bytes, not the longer base64 text.
    f.send (R"({"type":"dropBegin","name":"drop.mid","purpose":"library","size":)" + juce::String ((int) bytes.getSize()) + "}");
    auto chunk = msg (R"({"type":"dropChunk"})");
    chunk.getDynamicObject()->setProperty ("data", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    f.send (chunk);
    f.send (R"({"type":"dropEnd"})");
    // Read straight after dropEnd, without the ticks an import needs, and a single message holds
    // the whole result.
    const auto m = f.last();
    CHECK (m.type() == "libraryItems");
    CHECK (m.payload["done"] == juce::var (1));
    CHECK (m.payload["total"] == juce::var (1));
    CHECK (m.payload["finished"] == juce::var (true));
    // Marked as a drop, so the page leaves a running import's progress alone.
    CHECK (m.payload["dropped"] == juce::var (true));
    const auto items = member (f.host, "items");
    REQUIRE (items.size() == 1);
    // A dropped file comes with a name and no path, so the item's path is the name behind a
    // "(dropped)" mark.
    CHECK (items[0]["path"] == juce::var ("(dropped) drop.mid"));
    CHECK (items[0]["tracks"].size() == 1);
}

TEST_CASE ("library messages: malformed messages change no stored document")
{
    Fixture f;
    // Stores revision 1. The first three messages below name that base correctly, so what stops
    // them is their data.
    f.send (R"({"type":"librarySave","key":"library","baseRev":0,"data":{"items":["kept"]}})");
    REQUIRE (f.last().type() == "librarySaved");
    const auto file = tw::LibraryService::knowledgeFolder().getChildFile ("library.json");
    const auto before = file.loadFileAsString();
    // By outcome: three saves without an object fail, three with an unusable base (text, 1e300,
    // -5) conflict, the save whose key is a list gets no answer, and the two rereads answer
    // without an item. The checks below count these.
    for (const char* m : {
             R"({"type":"librarySave","key":"library","baseRev":1,"data":[1,2]})",
             R"({"type":"librarySave","key":"library","baseRev":1,"data":"text"})",
             R"({"type":"librarySave","key":"library","baseRev":1})",
             R"({"type":"librarySave","key":"library","baseRev":"1","data":{}})",
             R"({"type":"librarySave","key":"library","baseRev":1e300,"data":{}})",
             R"({"type":"librarySave","key":"library","baseRev":-5,"data":{}})",
             R"({"type":"librarySave","key":["library"],"data":{}})",
             R"({"type":"libraryReread","path":42})",
             R"({"type":"libraryReread","path":{"a":1},"id":[],"key":null})",
             R"({"type":"libraryChooseFolder","recursive":"yes"})",
             R"({"type":"libraryCancel","x":1})",
             R"({"type":"libraryLoad","key":"../x"})" })
        f.send (m);
    // A base that is not a whole revision is a conflict, never an overwrite.
    CHECK (file.loadFileAsString() == before);
    // The one save counted here is the setup's.
    CHECK (f.host.ofType ("librarySaved").size() == 1);
    CHECK (f.host.ofType ("libraryConflict").size() == 3);
    CHECK (f.host.ofType ("librarySaveFailed").size() == 3); // no object to save
    CHECK (f.host.ofType ("libraryReread").size() == 2);
    for (const auto& e : f.host.ofType ("libraryReread"))
        CHECK (e.payload["item"].isVoid());
}

namespace
{
/** A library document of `items` items, each with a long name, as one-line JSON text. */
juce::String libraryText (int items)
{
    juce::Array<juce::var> list;
    for (int i = 0; i < items; ++i)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("id", "h" + juce::String (i));
        // "Bäss " is 5 characters but 6 bytes in UTF-8, so forty of them make 200 characters and
        // 240 bytes. This gives the document its size, and makes a limit counted in characters
        // differ from one counted in bytes.
        item->setProperty ("name", juce::String::repeatedString (juce::CharPointer_UTF8 ("B\xC3\xA4ss "), 40) + juce::String (i));
        // A fraction in each item shows whether numbers survive being parsed and printed again.
        item->setProperty ("mod", 1.5 + i);
        list.add (juce::var (item));
    }
    auto* doc = new juce::DynamicObject();
    // Properties print in the order they are set, which is what lets documents be compared as text
    // further down.
    doc->setProperty ("schema", 1);
    doc->setProperty ("items", list);
    return juce::JSON::toString (juce::var (doc), juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
}
} // namespace

TEST_CASE ("library messages: a large document goes both ways in pieces and is stored as the same document")
{
    Fixture f;
    const auto text = libraryText (6000); // about 1.5 MB
    // More than three full pieces means at least four parts. The last travels in the answer
    // itself, so loading must bring at least four events.
    REQUIRE (text.getNumBytesAsUTF8() > 3 * tw::PageOutbox::pieceBytes);
    const auto folder = tw::LibraryService::knowledgeFolder();

    // The same document sent whole (as the web view reads a "data" member) and as text in pieces.
    auto whole = msg (R"({"type":"librarySave","key":"library","baseRev":0})");
    whole.getDynamicObject()->setProperty ("data", juce::JSON::parse (text));
    f.send (whole);
    REQUIRE (f.last().type() == "librarySaved");
    const auto storedWhole = folder.getChildFile ("library.json").loadFileAsString();

    // Split inside a character: the page cuts its text anywhere but within a surrogate pair.
    const int cut1 = text.indexOf (juce::CharPointer_UTF8 ("\xC3\xA4")) + 1, cut2 = text.length() / 2;
    // Cleared so that the loop can take an empty list as proof that a piece alone brings no
    // answer.
    f.host.events.clear();
    for (const auto& [piece, more] : { std::pair { text.substring (0, cut1), true }, std::pair { text.substring (cut1, cut2), true },
                                       std::pair { text.substring (cut2), false } })
    {
        // The whole save above made revision 1, so that is the base. Key and base are repeated
        // with each piece.
        auto m = msg (R"({"type":"librarySave","key":"library","baseRev":1})");
        m.getDynamicObject()->setProperty ("text", piece);
        if (more)
            m.getDynamicObject()->setProperty ("more", true);
        f.send (m);
        if (more)
            CHECK (f.host.events.empty()); // nothing is saved before the last piece
    }
    REQUIRE (f.last().type() == "librarySaved");
    CHECK (f.last().payload["rev"] == juce::var (2));
    // The revision is the only difference allowed between the two stored texts. The comparison
    // goes into a bool first, so a failed check prints false and not two documents of this size.
    const bool sameDocument = folder.getChildFile ("library.json").loadFileAsString() == storedWhole.replace ("\"_rev\":1", "\"_rev\":2");
    CHECK (sameDocument);

    // Loading it: pieces of at most 512 KiB, then the answer with the last piece.
    f.host.events.clear();
    f.send (R"({"type":"libraryLoad"})");
    const auto& events = f.host.events;
    REQUIRE (events.size() >= 4);
    CHECK (events.back().type() == "libraryLoaded");
    // Every event but the last is a piece. They all belong to "library", the only document stored
    // in this test.
    for (size_t i = 0; i + 1 < events.size(); ++i)
    {
        CHECK (events[i].type() == "libraryPiece");
        CHECK (events[i].payload["slot"] == juce::var ("library"));
        // The limit applies to the decoded text; in base64 a piece is about a third longer.
        CHECK (fromBase64 (events[i].payload["data"].toString()).getNumBytesAsUTF8() <= tw::PageOutbox::pieceBytes);
    }
    const auto loaded = member (f.host, "library");
    CHECK (loaded["items"].size() == 6000);
    // Printing the joined document again must give the file's exact text, so no part was lost,
    // doubled or reordered.
    const bool asStored = juce::String (tw::oneLineJson (loaded)) == folder.getChildFile ("library.json").loadFileAsString();
    CHECK (asStored);

    // A conflict answers the stored document the same way.
    f.host.events.clear();
    // Base 0 is behind the stored revision 2. A "text" without "more" is a complete save in one
    // message.
    f.send (R"({"type":"librarySave","key":"library","baseRev":0,"text":"{\"items\":[]}"})");
    CHECK (f.last().type() == "libraryConflict");
    CHECK (member (f.host, "data")["_rev"] == juce::var (2));
    CHECK (member (f.host, "data")["items"].size() == 6000);

    // Only the documents asked for.
    f.send (R"({"type":"libraryLoad","keys":["feedback"]})");
    CHECK (f.last().payload.hasProperty ("feedback"));
    CHECK_FALSE (f.last().payload.hasProperty ("library"));
}

TEST_CASE ("library messages: a cancel stops reading and handing over, and nothing read after it reaches the page")
{
    Fixture f;
    twtest::TempFolder tmp;
    writeMidiFiles (tmp.root.getChildFile ("big"), 3000);
    f.core->library().startImport ({}, tmp.root.getChildFile ("big"), true);
    // A first batch reaches the page; then the job is given all the time it wants.
    while (f.host.ofType ("libraryItems").empty())
    {
        f.core->tick();
        f.posted.runAll();
        juce::Thread::sleep (1);
    }
    // Nothing is handed to the page during this pause, as that takes ticks and posted calls. The
    // job may read on, but `shown` counts only what was delivered.
    juce::Thread::sleep (300);
    const auto before = f.host.ofType ("libraryItems");
    int shown = 0;
    for (const auto& e : before)
    {
        const int n = textMember (e.payload["items"]).size();
        // The batch limit holds for each message, however far the reading has got ahead.
        CHECK (n <= (int) tw::LibraryBridge::batchFiles);
        shown += n;
    }
    f.send (R"({"type":"libraryCancel"})");
    const auto all = f.importMessages();
    // At least the closing message must follow the cancel. The loop below requires whatever
    // follows to carry no items.
    REQUIRE (all.size() > before.size());
    for (size_t i = before.size(); i < all.size(); ++i)
        CHECK (textMember (all[i].payload["items"]).size() == 0);
    const auto& end = all.back().payload;
    CHECK (end["finished"] == juce::var (true));
    CHECK (end["cancelled"] == juce::var (true));
    // `done` reports what the page received, not what the job had read by then.
    CHECK (end["done"] == juce::var (shown));
    // With all 3000 shown, the cancel would have come too late to prove anything.
    CHECK (shown < 3000);
}

TEST_CASE ("library messages: a closing window stores the saves it was given")
{
    Fixture f;
    // Passed to handleUi directly because send would settle it, and the window must close with
    // both answers still outstanding.
    f.core->handleUi (msg (R"({"type":"librarySave","key":"profiles","baseRev":0,"data":{"list":[{"id":"p1"}]}})"));
    f.core->handleUi (msg (R"({"type":"libraryLoad"})"));
    f.core.reset(); // before any answer came back
    // A new store object reads from disk, so the save must have been finished by the time reset()
    // returned.
    CHECK (tw::KnowledgeStore (tw::LibraryService::knowledgeFolder()).load ("profiles")["list"][0]["id"] == juce::var ("p1"));
    f.posted.runAll(); // answers for a window that is gone go nowhere
    CHECK (f.host.events.empty());
}

TEST_CASE ("library messages: a chained save follows the revision this window's save before it made")
{
    Fixture f;
    // A closing window: its save on its way, and the change after it, sent at once.
    f.core->handleUi (msg (R"({"type":"librarySave","key":"feedback","baseRev":0,"text":"{\"events\":[1]}"})"));
    // The page has not yet heard of revision 1, so it repeats base 0, and "chain" makes the save
    // follow the one before it. This message starts a new text, and the next one completes it:
    // {"events":[1, and 2]} join to {"events":[1,2]}.
    f.core->handleUi (msg (R"({"type":"librarySave","key":"feedback","baseRev":0,"chain":true,"start":true,"more":true,"text":"{\"events\":[1,"})"));
    f.core->handleUi (msg (R"({"type":"librarySave","key":"feedback","baseRev":0,"chain":true,"text":"2]}"})"));
    f.settle();
    // The first save made revision 1 and the chained one 2, although both named base 0.
    CHECK (f.host.ofType ("librarySaved").size() == 2);
    CHECK (f.last().payload["rev"] == juce::var (2));
    CHECK (tw::KnowledgeStore (tw::LibraryService::knowledgeFolder()).load ("feedback")["events"].size() == 2);
    // When the save before it was refused, the chained one is refused too: it never overwrites.
    f.host.events.clear();
    f.send (R"({"type":"librarySave","key":"feedback","baseRev":0,"text":"{\"events\":[]}"})");
    // Base 0 is stale against the stored revision 2, and the refused save before it supplies no
    // newer one to follow.
    f.send (R"({"type":"librarySave","key":"feedback","baseRev":0,"chain":true,"text":"{\"events\":[]}"})");
    CHECK (f.host.ofType ("libraryConflict").size() == 2);
    // Two events are still stored, so neither of the empty lists got through.
    CHECK (tw::KnowledgeStore (tw::LibraryService::knowledgeFolder()).load ("feedback")["events"].size() == 2);
}
