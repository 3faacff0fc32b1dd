#include <doctest/doctest.h>

#include "FakeDesktop.h"
#include "FakeEditorHost.h"
#include "LibraryFixtures.h"
#include "TempFolder.h"
#include "editor/EditorCore.h"
#include "library/LibraryBridge.h"
#include "library/LibraryService.h"
#include "processor/TarnwellProcessor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace
{
juce::var msg (const juce::String& json) { return juce::JSON::parse (json); }

struct Fixture
{
    Fixture()
    {
        tw::LibraryService::knowledgeFolder().deleteRecursively();
        core->library().setDesktop (&desktop);
        core->handleUi (msg (R"({"type":"hello"})"));
        host.events.clear();
    }
    TarnwellProcessor proc;
    twtest::FakeEditorHost host;
    twtest::FakeDesktop desktop;
    std::unique_ptr<tw::EditorCore> core = std::make_unique<tw::EditorCore> (proc, host);

    void send (const juce::String& json) { core->handleUi (msg (json)); }
    twtest::FakeEditorHost::Event last() const { return host.events.back(); }
    // Ticks until an import's last message (or a bound on ticks, so a fault fails instead of hanging).
    std::vector<twtest::FakeEditorHost::Event> importMessages()
    {
        for (int i = 0; i < 3000 && core->library().hasImport(); ++i)
        {
            core->tick();
            juce::Thread::sleep (2);
        }
        return host.ofType ("libraryItems");
    }
};

juce::MemoryBlock tinyMidi()
{
    twtest::Smf smf;
    smf.format = 0;
    twtest::Smf::event (smf.track(), 0, { 0x90, 40, 100 });
    return smf.bytes();
}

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
    CHECK (f.last().payload["data"]["_rev"] == juce::var (1));
    CHECK (f.last().payload["data"]["items"][0]["id"] == juce::var ("a"));

    // No base: -1, which overwrites.
    f.send (R"({"type":"librarySave","key":"profiles","data":{"list":[]}})");
    CHECK (f.last().type() == "librarySaved");

    const auto before = f.host.events.size();
    for (const char* bad : { R"({"type":"librarySave","key":"settings","baseRev":0,"data":{}})",
                             R"({"type":"librarySave","key":7,"data":{}})", R"({"type":"librarySave","data":{}})" })
        f.send (bad);
    CHECK (f.host.events.size() == before); // no answer
    CHECK_FALSE (tw::LibraryService::knowledgeFolder().getChildFile ("settings.json").exists());

    f.send (R"({"type":"libraryLoad"})");
    const auto loaded = f.last();
    CHECK (loaded.type() == "libraryLoaded");
    CHECK (loaded.payload["library"]["items"][0]["id"] == juce::var ("a"));
    CHECK (loaded.payload["profiles"]["_rev"] == juce::var (1));
    CHECK (loaded.payload["feedback"].isVoid());
    CHECK (loaded.payload["folder"] == juce::var (tw::LibraryService::knowledgeFolder().getFullPathName()));

    // A corrupt document with a good backup loads the backup.
    tw::LibraryService::knowledgeFolder().getChildFile ("library.json").replaceWithText ("{oops");
    tw::LibraryService::knowledgeFolder().getChildFile ("library.json.bak").replaceWithText (R"({"_rev":1,"items":[{"id":"bak"}]})");
    f.send (R"({"type":"libraryLoad"})");
    CHECK (f.last().payload["library"]["items"][0]["id"] == juce::var ("bak"));
}

TEST_CASE ("library messages: a failed save answers and toasts")
{
    Fixture f;
    SUBCASE ("a read-only Knowledge folder")
    {
        twtest::TempFolder tmp;
        const auto folder = tmp.root.getChildFile ("Marrowby/Tarnwell/Knowledge");
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
        const auto answer = twtest::inChildAsUser ([&] {
            ::setenv ("XDG_CONFIG_HOME", tmp.root.getFullPathName().toRawUTF8(), 1);
            f.send (R"({"type":"librarySave","key":"feedback","baseRev":0,"data":{"events":[]}})");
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
    SUBCASE ("another window holds the lock for longer than the wait")
    {
        const auto folder = tw::LibraryService::knowledgeFolder();
        folder.createDirectory();
        const int fd = ::open (folder.getChildFile (".MarrowbyTarnwellKnowledge.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0644);
        REQUIRE (::flock (fd, LOCK_EX) == 0);
        f.core->library().lockWaitMs = 100;
        f.send (R"({"type":"librarySave","key":"library","baseRev":0,"data":{}})");
        ::close (fd);
        CHECK (f.last().type() == "librarySaveFailed");
        CHECK (f.last().payload["error"] == juce::var ("Another Tarnwell window is saving; try again."));
        CHECK (f.proc.popToast() == "Couldn't save the library: Another Tarnwell window is saving; try again.");
        CHECK_FALSE (folder.getChildFile ("library.json").exists());
    }
}

TEST_CASE ("library messages: a file is read again only when the library knows it and it is a regular MIDI file")
{
    Fixture f;
    twtest::TempFolder tmp;
    const auto bytes = tinyMidi();
    const auto known = tmp.root.getChildFile ("known.mid"), unknown = tmp.root.getChildFile ("unknown.mid"),
               text = tmp.root.getChildFile ("known.txt"), pipe = tmp.root.getChildFile ("pipe.mid");
    for (const auto& file : { known, unknown, text })
        file.replaceWithData (bytes.getData(), bytes.getSize());
    REQUIRE (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644) == 0);
    auto library = msg (R"({"type":"librarySave","key":"library","baseRev":0,"data":{}})");
    juce::Array<juce::var> items;
    for (const auto& file : { known, text, pipe })
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("path", file.getFullPathName());
        items.add (juce::var (item));
    }
    library["data"].getDynamicObject()->setProperty ("items", items);
    f.core->handleUi (library);
    REQUIRE (f.last().type() == "librarySaved");

    struct Case
    {
        juce::String path;
        bool read;
    };
    for (const auto& c : { Case { known.getFullPathName(), true }, Case { "known.mid", false }, Case { unknown.getFullPathName(), false },
                           Case { text.getFullPathName(), false }, Case { pipe.getFullPathName(), false }, Case { "/dev/zero", false } })
    {
        CAPTURE (c.path);
        auto m = msg (R"({"type":"libraryReread","id":"x1","key":"0:2"})");
        m.getDynamicObject()->setProperty ("path", c.path);
        f.core->handleUi (m);
        const auto answer = f.last();
        CHECK (answer.type() == "libraryReread");
        CHECK (answer.payload["id"] == juce::var ("x1"));
        CHECK (answer.payload["key"] == juce::var ("0:2"));
        CHECK (answer.payload["item"].isObject() == c.read);
        if (c.read)
            CHECK (answer.payload["item"]["path"] == juce::var (c.path));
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
        f.desktop.answerChooser();
        CHECK_FALSE (f.core->library().hasImport());
        f.send (R"({"type":"libraryChooseFiles"})");
        f.desktop.answerChooser (tmp.root.getChildFile ("A/f1.mid"));
        const auto items = f.importMessages();
        REQUIRE (! items.empty());
        CHECK (items.back().payload["finished"] == juce::var (true));
        CHECK (items.back().payload["total"] == juce::var (1));
        int count = 0;
        for (const auto& e : items)
            count += e.payload["items"].size();
        CHECK (count == 1);
        // Exactly one message says finished; none follow it.
        for (int i = 0; i < 5; ++i)
            f.core->tick();
        CHECK (f.host.ofType ("libraryItems").size() == items.size());
    }
    SUBCASE ("the folder chooser, with and without subfolders")
    {
        for (const auto& [json, expected] : { std::pair { R"({"type":"libraryChooseFolder"})", 5 },
                                              std::pair { R"({"type":"libraryChooseFolder","recursive":false})", 3 } })
        {
            f.host.events.clear();
            f.send (json);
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
                count += e.payload["items"].size();
            CHECK (count == expected);
        }
    }
    SUBCASE ("a cancel ends the import as cancelled; a second import replaces the first")
    {
        writeMidiFiles (tmp.root.getChildFile ("big"), 3000);
        f.core->library().startImport ({}, tmp.root.getChildFile ("big"), true);
        f.send (R"({"type":"libraryCancel"})");
        auto items = f.importMessages();
        REQUIRE (! items.empty());
        CHECK (items.back().payload["finished"] == juce::var (true));
        CHECK (items.back().payload["cancelled"] == juce::var (true));
        int count = 0;
        for (const auto& e : items)
            count += e.payload["items"].size();
        CHECK (count == (int) items.back().payload["done"]); // nothing read is lost

        f.host.events.clear();
        f.core->library().startImport ({}, tmp.root.getChildFile ("big"), true);
        f.core->tick();
        f.host.events.clear();
        f.core->library().startImport ({}, tmp.root.getChildFile ("A"), false);
        items = f.importMessages();
        count = 0;
        for (const auto& e : items)
            for (const auto& item : *e.payload["items"].getArray())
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
        f.host.events.clear();
        juce::Thread::sleep (20);
        CHECK (f.host.events.empty());
    }
}

TEST_CASE ("library messages: a file dropped on the Learn page is read at once")
{
    Fixture f;
    const auto bytes = tinyMidi();
    f.send (R"({"type":"dropBegin","name":"drop.mid","purpose":"library","size":)" + juce::String ((int) bytes.getSize()) + "}");
    auto chunk = msg (R"({"type":"dropChunk"})");
    chunk.getDynamicObject()->setProperty ("data", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    f.core->handleUi (chunk);
    f.send (R"({"type":"dropEnd"})");
    const auto m = f.last();
    CHECK (m.type() == "libraryItems");
    CHECK (m.payload["done"] == juce::var (1));
    CHECK (m.payload["total"] == juce::var (1));
    CHECK (m.payload["finished"] == juce::var (true));
    // Marked as a drop, so the page leaves a running import's progress alone.
    CHECK (m.payload["dropped"] == juce::var (true));
    REQUIRE (m.payload["items"].size() == 1);
    CHECK (m.payload["items"][0]["path"] == juce::var ("(dropped) drop.mid"));
    CHECK (m.payload["items"][0]["tracks"].size() == 1);
}

TEST_CASE ("library messages: malformed messages change no stored document")
{
    Fixture f;
    f.send (R"({"type":"librarySave","key":"library","baseRev":0,"data":{"items":["kept"]}})");
    REQUIRE (f.last().type() == "librarySaved");
    const auto file = tw::LibraryService::knowledgeFolder().getChildFile ("library.json");
    const auto before = file.loadFileAsString();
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
    CHECK (f.host.ofType ("librarySaved").size() == 1);
    CHECK (f.host.ofType ("libraryConflict").size() == 3);
    CHECK (f.host.ofType ("librarySaveFailed").size() == 3); // no object to save
    CHECK (f.host.ofType ("libraryReread").size() == 2);
    for (const auto& e : f.host.ofType ("libraryReread"))
        CHECK (e.payload["item"].isVoid());
}
