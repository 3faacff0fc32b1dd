/*
 * Each case gives tw::KnowledgeStore a fresh temporary folder, puts documents, backups or
 * obstacles in it, and saves through saveChecked by way of the save helper below. The checks then
 * compare three views of the same save: the returned result, what load answers, and the raw text
 * of the document and its backup. A save names the revision it was based on, so most cases turn on
 * which file that revision is counted from. The later cases add contention, with a foreign lock
 * holder, several threads and two tw::FileLock objects on one path.
 */
#include <doctest/doctest.h>

#include "LibraryFixtures.h"
#include "TempFolder.h"
#include "platform/FileLock.h"
#include "library/KnowledgeStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace
{
juce::var doc (const juce::String& json) { return juce::JSON::parse (json); }

// Compact JSON, the form the store writes, so results can be compared with the file's text
// character by character.
juce::String oneLine (const juce::var& v)
{
    return juce::JSON::toString (v, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
}

struct Saved
{
    // No save here produces -7, so a newRev that saveChecked left alone can't pass for a real
    // revision.
    int result, newRev = -7;
    juce::var current;
    juce::String error;
};

Saved save (const tw::KnowledgeStore& store, const juce::var& data, int baseRev, const juce::String& key = "library")
{
    Saved s;
    // The three trailing arguments are outputs. data is an output too when it holds an object:
    // copies of a juce::var share that object, so the `_rev` the store sets shows up in the
    // caller's variable.
    s.result = store.saveChecked (key, data, baseRev, s.newRev, s.current, s.error);
    return s;
}
} // namespace

TEST_CASE ("store: saves against the stored revision, as two windows meet it")
{
    struct Case
    {
        const char* what;
        const char* stored;  // the document on disk before, or null
        const char* backup;  // its backup, or null
        const char* data;
        // The revision the caller believes is stored; -1 skips the comparison.
        int baseRev;
        int result;          // 0 saved, 1 conflict, 2 failed
        int storedRevAfter;  // the document's revision on disk after
        // On a save this is the revision that was replaced, so a save from 4 to 5 answers 4; on a
        // conflict it is the one that stood in the way.
        int answerRev;       // `current`'s revision
    };
    const Case cases[] = {
        { "first save of a new document with base 0", nullptr, nullptr, R"({"items":[1]})", 0, 0, 1, 0 },
        { "a window at revision 4 saves", R"({"_rev":4,"items":[]})", nullptr, R"({"items":[2]})", 4, 0, 5, 4 },
        { "a window still at revision 4 after another saved 5", R"({"_rev":5,"items":[9]})", nullptr, R"({"items":[2]})", 4, 1, 5, 5 },
        { "base -1 overwrites whatever is stored", R"({"_rev":8})", nullptr, R"({"items":[]})", -1, 0, 9, 8 },
        { "any other base that is not the revision is a conflict", R"({"_rev":0})", nullptr, R"({"items":[]})", -2, 1, 0, 0 },
        { "a save that is not an object", R"({"_rev":2})", nullptr, "[1,2]", 2, 2, 2, 2 },
        { "a corrupt document with a good backup counts the backup's revision", "{not json", R"({"_rev":6})", R"({"a":1})", 6, 0, 7, 6 },
        { "a corrupt document with a good backup refuses a base only the corrupt one had", "{not json", R"({"_rev":6})", R"({"a":1})", 7, 1, 6, 6 },
        { "nothing readable answers an empty document of revision 0", "{not json", "[]", R"({"a":1})", 3, 1, 0, 0 },
        { "a document that is not an object is not a document", "[1]", nullptr, R"({"a":1})", 0, 0, 1, 0 },
        { "a revision held as text counts 0", R"({"_rev":"12"})", nullptr, R"({"a":1})", 0, 0, 1, 0 },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        twtest::TempFolder tmp;
        const tw::KnowledgeStore store (tmp.root);
        // A null entry leaves the file missing, which is a different case from a file with
        // unreadable text.
        if (c.stored != nullptr)
            store.documentFile ("library").replaceWithText (c.stored);
        if (c.backup != nullptr)
            store.backupFile ("library").replaceWithText (c.backup);
        // A missing file reads as an empty string, so the comparisons below also work for rows
        // without a document or a backup.
        const auto before = store.documentFile ("library").loadFileAsString();
        const auto backupBefore = store.backupFile ("library").loadFileAsString();

        // Kept in a variable because the revision written into it is checked after the save.
        auto data = doc (c.data);
        const auto s = save (store, data, c.baseRev);
        CHECK (s.result == c.result);
        CHECK (tw::KnowledgeStore::revisionOf (s.current) == c.answerRev);
        CHECK (s.current.isObject());
        // load goes through the same fallback as a save: in the refused row with a corrupt
        // document it finds the backup, hence revision 6 there. Where neither file is readable,
        // revisionOf counts 0.
        const auto stored = store.load ("library");
        CHECK (tw::KnowledgeStore::revisionOf (stored) == c.storedRevAfter);
        CHECK_FALSE (store.tempFile ("library").exists());
        if (c.result == 0)
        {
            CHECK (s.newRev == c.storedRevAfter);
            CHECK (data["_rev"] == juce::var (c.storedRevAfter)); // the caller's object carries it too
            // The file is the caller's object and nothing else, with its new revision included.
            CHECK (store.documentFile ("library").loadFileAsString() == oneLine (data));
            // The backup is the document replaced, when it was readable; a good backup is
            // never replaced by a document that no longer reads.
            const bool previousReadable = c.stored != nullptr && doc (c.stored).isObject();
            // Replacing {"_rev":4,"items":[]} leaves exactly that text as the backup. In the row
            // saved over "{not json", the backup stays {"_rev":6} while the document moves on to
            // 7.
            CHECK (store.backupFile ("library").loadFileAsString() == (previousReadable ? juce::String (c.stored) : backupBefore));
        }
        else
        {
            CHECK (store.documentFile ("library").loadFileAsString() == before); // nothing written
            CHECK (store.backupFile ("library").loadFileAsString() == backupBefore);
        }
        if (c.result == 2)
            CHECK (s.error == "Nothing to save.");
    }
}

TEST_CASE ("store: loading falls back to the backup and never blocks on a pipe")
{
    twtest::TempFolder tmp;
    const tw::KnowledgeStore store (tmp.root);
    CHECK (store.load ("library").isVoid()); // both missing
    store.backupFile ("library").replaceWithText (R"({"_rev":3,"items":["b"]})");
    CHECK (store.load ("library")["items"][0] == juce::var ("b")); // document missing
    // The first two don't parse; the last two are valid JSON but not objects. Both kinds must
    // count as no document.
    for (const char* broken : { "", "{\"items\":", "null", "42" })
    {
        store.documentFile ("library").replaceWithText (broken);
        CHECK (store.load ("library")["items"][0] == juce::var ("b"));
    }
    // mkfifo fails when the path already exists, so the broken document has to go first.
    store.documentFile ("library").deleteFile();
    REQUIRE (::mkfifo (store.documentFile ("library").getFullPathName().toRawUTF8(), 0644) == 0);
    // Opening a pipe for reading waits for a writer, and there is none here: a load that opened it
    // would hang instead of answering the backup.
    CHECK (store.load ("library")["items"][0] == juce::var ("b"));
    CHECK (store.load ("settings").isVoid());
    // Joined to the folder, this key would name a file outside it.
    CHECK (store.load ("../library").isVoid());
}

TEST_CASE ("store: keys other than the three documents are never written")
{
    twtest::TempFolder tmp;
    // The folder "K" doesn't exist yet. The search at the end looks for directories as well as
    // files, so a refused key may not even create the folder or a lock file.
    const tw::KnowledgeStore store (tmp.root.getChildFile ("K"));
    for (const char* key : { "settings", "", "../library", "library.json" })
    {
        // Base -1 rules out a conflict, which leaves the key as the reason for the refusal.
        const auto s = save (store, doc (R"({"a":1})"), -1, key);
        CHECK (s.result == 2);
    }
    CHECK (tmp.root.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

TEST_CASE ("store: a save waits a bounded time for another holder of the lock")
{
    twtest::TempFolder tmp;
    // The second argument bounds the wait for the lock, so the refused save below returns soon.
    const tw::KnowledgeStore store (tmp.root, 150);
    // This save also makes the lock file, which the open below expects to find because it passes
    // no O_CREAT.
    REQUIRE (save (store, doc ("{}"), 0).result == 0);
    const auto before = store.documentFile ("library").loadFileAsString();
    // Another window's lock (a separate open file, as another process would hold it).
    const int fd = ::open (store.lockFile().getFullPathName().toRawUTF8(), O_RDWR);
    REQUIRE (fd >= 0);
    REQUIRE (::flock (fd, LOCK_EX) == 0);
    // Base 1 is the stored revision, so the held lock is what stops this save.
    const auto s = save (store, doc (R"({"a":1})"), 1);
    CHECK (s.result == 2);
    CHECK (s.error == "Another Tarnwell window is saving; try again.");
    CHECK (store.documentFile ("library").loadFileAsString() == before);
    ::close (fd); // the holder goes: the next save gets through
    // flock's lock ends when its last descriptor closes. Base 1 is still right because the refused
    // save left the revision where it was.
    CHECK (save (store, doc (R"({"a":1})"), 1).result == 0);
}

TEST_CASE ("store: a read-only folder fails with the user's sentence and keeps the document")
{
    twtest::TempFolder tmp;
    const auto folder = tmp.root.getChildFile ("Knowledge");
    const tw::KnowledgeStore store (folder);
    // Stores revision 1 while the folder is still writable. Both turns of the loop then save from
    // base 1, since a failed save must not advance it.
    REQUIRE (save (store, doc (R"({"items":[1]})"), 0).result == 0);
    // A folder whose lock file exists already, and one where it must be made.
    for (bool lockFileThere : { true, false })
    {
        // The folder is made writable again at the end of each turn; without that, the second turn
        // couldn't delete the lock file.
        CAPTURE (lockFileThere);
        if (! lockFileThere)
            store.lockFile().deleteFile();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
        // Permission bits don't hold back root, so the save must run as an ordinary user for 0555
        // to matter. Result and error come back as one string, joined by "|".
        const auto answer = twtest::inChildAsUser ([&] {
            const auto s = save (store, doc (R"({"items":[2]})"), 1);
            return juce::String (s.result) + "|" + s.error;
        });
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        CHECK (answer == "2|Couldn't write to " + folder.getFullPathName() + " (read-only or full disk?)");
        CHECK (store.load ("library")["items"][0] == juce::var (1));
        CHECK_FALSE (store.tempFile ("library").exists());
    }
}

TEST_CASE ("store: a folder that cannot be made fails with its path")
{
    twtest::TempFolder tmp;
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // the user's rights.
    tmp.root.getChildFile ("file").replaceWithText ("x");
    const tw::KnowledgeStore store (tmp.root.getChildFile ("file").getChildFile ("Knowledge"));
    const auto s = save (store, doc ("{}"), 0);
    CHECK (s.result == 2);
    CHECK (s.error == "Couldn't create " + store.folder.getFullPathName());
}

TEST_CASE ("store: the backup is the document the save replaced, and stays apart from it")
{
    twtest::TempFolder tmp;
    const tw::KnowledgeStore store (tmp.root);
    // i is both the content and the base: save i replaces revision i with i + 1. After four saves
    // the document has n 3 at revision 4, and the backup n 2 at revision 3.
    for (int i = 0; i < 4; ++i)
    {
        auto data = doc ("{\"n\":" + juce::String (i) + "}");
        REQUIRE (save (store, data, i).result == 0);
    }
    CHECK (store.load ("library")["n"] == juce::var (3));
    CHECK (doc (store.backupFile ("library").loadFileAsString())["n"] == juce::var (2));
    CHECK (tw::KnowledgeStore::revisionOf (doc (store.backupFile ("library").loadFileAsString())) == 3);
    // Writing the document again never changes the backup's bytes (no shared file).
    store.documentFile ("library").replaceWithText ("{}");
    CHECK (doc (store.backupFile ("library").loadFileAsString())["n"] == juce::var (2));
    CHECK (tmp.root.findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty());
}

TEST_CASE ("store: the stored revision is the top-level one, and a conflict answers the document whole")
{
    twtest::TempFolder tmp;
    const tw::KnowledgeStore store (tmp.root);
    // Revisions inside the items, and the document's own one last.
    const juce::String stored = R"({"items":[{"_rev":40,"name":"a"},{"_rev":"x"}],"profile":{"_rev":41},"_rev":3})";
    store.documentFile ("library").replaceWithText (stored);

    // 40 is the first `_rev` in the text but belongs to an item. Taking it for the document's
    // revision would let this save through.
    auto conflicting = save (store, doc (R"({"items":[]})"), 40);
    CHECK (conflicting.result == 1);
    CHECK (oneLine (conflicting.current) == stored); // what the page merges with, every member of it
    auto data = doc (R"({"items":[1]})");
    // 3 is the document's own revision, though it comes after all the nested ones.
    const auto saved = save (store, data, 3);
    CHECK (saved.result == 0);
    CHECK (saved.newRev == 4);
    CHECK (store.backupFile ("library").loadFileAsString() == stored);

    // Cut short (a disk that filled, a copy stopped half-way): the backup counts, and is the answer.
    const auto whole = store.documentFile ("library").loadFileAsString();
    // Without its closing brace the document no longer parses. It held revision 4, so base 4 now
    // conflicts with the backup's 3, and base 3 is accepted.
    store.documentFile ("library").replaceWithText (whole.dropLastCharacters (1));
    conflicting = save (store, doc ("{}"), 4);
    CHECK (conflicting.result == 1);
    CHECK (oneLine (conflicting.current) == stored);
    CHECK (save (store, doc ("{}"), 3).result == 0);
}

TEST_CASE ("store: a document whose text would not read back is refused and the previous one kept")
{
    twtest::TempFolder tmp;
    const tw::KnowledgeStore store (tmp.root);
    auto first = doc (R"({"items":[1]})");
    REQUIRE (save (store, first, 0).result == 0);
    const auto before = store.documentFile ("library").loadFileAsString();
    // JUCE writes an undefined value as a bare word that no JSON reader accepts.
    auto data = doc (R"({"items":[2]})");
    data.getDynamicObject()->setProperty ("odd", juce::var::undefined());
    // The base matches the stored revision, so the refusal comes from checking the written text
    // and not from a conflict.
    const auto s = save (store, data, 1);
    CHECK (s.result == 2);
    CHECK (s.error == "The saved data didn't verify; kept the previous version.");
    CHECK (store.documentFile ("library").loadFileAsString() == before);
    CHECK_FALSE (store.tempFile ("library").exists());
    // The failed attempt uses up no revision number.
    CHECK (tw::KnowledgeStore::revisionOf (store.load ("library")) == 1);
}

TEST_CASE ("store: windows of one process saving at once take turns and lose nothing")
{
    twtest::TempFolder tmp;
    const tw::KnowledgeStore store (tmp.root);
    std::vector<std::thread> windows;
    std::atomic<int> failures { 0 };
    // Four threads of 50 records each, with names from t0-0 to t3-49 that never repeat. A save
    // that overwrote another's record would leave fewer than 200 of them.
    for (int w = 0; w < 4; ++w)
        windows.emplace_back ([&, w] {
            for (int i = 0; i < 50; ++i)
            {
                juce::String error;
                // A negative answer means the record was not stored. The counter is atomic because
                // all the threads share it.
                if (twtest::saveRecord (store, "t" + juce::String (w) + "-" + juce::String (i), error) < 0)
                    ++failures;
            }
        });
    for (auto& t : windows)
        t.join();
    CHECK (failures == 0);
    const auto stored = store.load ("library");
    CHECK (tw::KnowledgeStore::revisionOf (stored) == 200);
    CHECK (stored["records"].getDynamicObject()->getProperties().size() == 200);
    // The last save replaced revision 199, so the backup must hold just that one, even with the
    // saves interleaved.
    CHECK (tw::KnowledgeStore::revisionOf (juce::JSON::parse (store.backupFile ("library").loadFileAsString())) == 199);
}

TEST_CASE ("store: two lock objects of one process (the two builds in one host) exclude each other")
{
    twtest::TempFolder tmp;
    const auto file = tmp.root.getChildFile ("lock");
    // Two objects on one path stand for two copies of the code in one process, which share no lock
    // object and can only meet through the file.
    tw::FileLock first (file), second (file);
    juce::String error;
    REQUIRE (first.enter (100, error) == tw::FileLock::Result::entered);
    CHECK (second.enter (50, error) == tw::FileLock::Result::timedOut);
    first.exit();
    CHECK (second.enter (50, error) == tw::FileLock::Result::entered);
    second.exit();
    // The process's own lock object is one per file.
    CHECK (tw::FileLock::forFile (file) == tw::FileLock::forFile (file));
    // The parent folder doesn't exist, so the lock file can't be opened. That is reported as its
    // own result, with an error text, and not as a timeout.
    tw::FileLock nowhere (tmp.root.getChildFile ("missing/lock"));
    CHECK (nowhere.enter (50, error) == tw::FileLock::Result::cannotOpen);
    CHECK (error.isNotEmpty());
}
