/*
 * Exercises the load and save functions that keep one JSON object on disk, with a record per slug.
 * The path comes from MARROWBY_UPDATE_STATE, so each case sets that variable before its first
 * call. A save keeps the other slugs' records, starts afresh over text that cannot be read, and
 * refuses a target that is not a regular file.
 */
#include <doctest/doctest.h>

#include "../io/TempFolder.h"
#include "../io/ScopedEnv.h"
#include "marrowby/UpdateState.h"
#include "platform/RegularFile.h"

#include <sys/stat.h>
#include <thread>
#include <vector>

using marrowby::UpdateState;

namespace
{
// Only skip varies, so a loaded record can be traced to the save that wrote it.
juce::var record (const juce::String& skip)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("answer", "{}");
    o->setProperty ("checkedAt", 5);
    o->setProperty ("skip", skip);
    return juce::var (o);
}
} // namespace

TEST_CASE ("update state: records per slug, written whole")
{
    twtest::TempFolder temp;
    const auto path = temp.root.getChildFile ("Updates").getChildFile ("state.json");
    twtest::ScopedEnv env ("MARROWBY_UPDATE_STATE", path.getFullPathName().toRawUTF8());
    CHECK (UpdateState::file() == path);

    CHECK (UpdateState::load ("tarnwell").isVoid()); // no file yet
    // The Updates folder does not exist yet, so this save has to create it.
    CHECK (UpdateState::save ("other", record ("2.0")));
    CHECK (UpdateState::save ("tarnwell", record ("1.6")));
    CHECK (UpdateState::load ("tarnwell")["skip"].toString() == "1.6");
    CHECK (UpdateState::load ("other")["skip"].toString() == "2.0"); // other slugs kept
    const auto text = path.loadFileAsString();
    CHECK (text.contains ("\r\n"));
    // With the CR LF pairs removed, a newline still left would be one written without its CR.
    CHECK_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // Only the state file is left: no temporary siblings.
    CHECK (path.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles) == 1);
    CHECK (path.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*tmp*") == 0);

    // A file that is an array, or not JSON, reads as nothing and is replaced by the next save.
    for (const char* bad : { "[1,2,3]", "not json {" })
    {
        CAPTURE (bad);
        path.replaceWithText (bad);
        CHECK (UpdateState::load ("tarnwell").isVoid());
        CHECK (UpdateState::save ("tarnwell", record ("1.7")));
        const auto whole = juce::JSON::parse (path.loadFileAsString());
        CHECK (whole.getDynamicObject() != nullptr);
        // One record means a fresh start: the one saved for other went with the overwritten text.
        CHECK (whole.getDynamicObject()->getProperties().size() == 1);
        CHECK (UpdateState::load ("tarnwell")["skip"].toString() == "1.7");
    }
}

TEST_CASE ("update state: a save that cannot write leaves the file as it was")
{
    twtest::TempFolder temp;
    const auto blocker = temp.root.getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    // The path runs through a regular file, so its parent folder cannot be created.
    const auto path = blocker.getChildFile ("state.json");
    twtest::ScopedEnv env ("MARROWBY_UPDATE_STATE", path.getFullPathName().toRawUTF8());
    CHECK_FALSE (UpdateState::save ("tarnwell", record ("1.6")));
    CHECK (blocker.loadFileAsString() == "x");
}

TEST_CASE ("update state: saves from several threads lose no record")
{
    twtest::TempFolder temp;
    const auto path = temp.root.getChildFile ("state.json");
    twtest::ScopedEnv env ("MARROWBY_UPDATE_STATE", path.getFullPathName().toRawUTF8());
    std::vector<std::thread> threads;
    // A save rewrites the whole object, so overlapping saves could drop each other's records. Four
    // threads save 20 slugs each, slug0-0 to slug3-19 with no repeats, so 80 must remain.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t] {
            for (int i = 0; i < 20; ++i)
                UpdateState::save ("slug" + juce::String (t) + "-" + juce::String (i), record (juce::String (i)));
        });
    // Join before reading the file and before env leaves scope, because the saves find their path
    // through the variable.
    for (auto& t : threads)
        t.join();
    const auto whole = juce::JSON::parse (path.loadFileAsString());
    REQUIRE (whole.getDynamicObject() != nullptr);
    CHECK (whole.getDynamicObject()->getProperties().size() == 80);
}

TEST_CASE ("update state: only a regular file of strict JSON is read")
{
    twtest::TempFolder temp;
    const auto path = temp.root.getChildFile ("state.json");
    twtest::ScopedEnv env ("MARROWBY_UPDATE_STATE", path.getFullPathName().toRawUTF8());

    // A pipe of that name would hold the window at the quiet check; it is neither read nor replaced.
    REQUIRE (::mkfifo (path.getFullPathName().toRawUTF8(), 0644) == 0);
    CHECK (UpdateState::load ("tarnwell").isVoid());
    CHECK_FALSE (UpdateState::save ("tarnwell", record ("1.6")));
    // Had the save replaced the pipe, a regular file would be here now.
    CHECK_FALSE (tw::isRegularFile (path));
    {
        // This device never reaches an end, so reading it whole would not finish.
        twtest::ScopedEnv device ("MARROWBY_UPDATE_STATE", "/dev/zero");
        CHECK (UpdateState::load ("tarnwell").isVoid());
    }

    // Nesting that would take JUCE's recursive parser down reads as no state, and the next save replaces it.
    path.deleteFile();
    // Every opening bracket is closed, so the text is well-formed and has to be turned down for
    // its depth.
    const auto deep = juce::String::repeatedString ("[", 1000000) + juce::String::repeatedString ("]", 1000000);
    REQUIRE (path.replaceWithText ("{\"tarnwell\":{\"skip\":" + deep + "}}"));
    CHECK (UpdateState::load ("tarnwell").isVoid());
    CHECK (UpdateState::save ("other", record ("2.0")));
    CHECK (UpdateState::load ("other")["skip"].toString() == "2.0");
    // The unreadable record was not carried into the new file.
    CHECK (UpdateState::load ("tarnwell").isVoid());
}
