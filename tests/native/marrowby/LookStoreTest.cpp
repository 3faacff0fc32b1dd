/*
 * Sends messages to the bridge's handle(), collects the states it emits, and checks the two XML
 * files the store keeps below a maker folder: one for the product, one under Shared. Bench gives a
 * case its own temporary folder, so nothing carries over on disk. The last cases use Store
 * directly, one of them against two more runs of the test program that write while the parent
 * reads.
 */
#include <doctest/doctest.h>

#include <cstdlib>

#include "../io/ScopedEnv.h"
#include "../io/TempFolder.h"
#include "marrowby/LooksBridge.h"

using marrowby::looks::LooksState;
using marrowby::looks::Store;
using marrowby::looks::WebLooksBridge;

namespace
{
juce::var message (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    // The var takes its reference before the first field is set, so the object is owned from the
    // start.
    auto* o = new juce::DynamicObject();
    juce::var v (o);
    for (const auto& [k, value] : fields)
        o->setProperty (k, value);
    return v;
}

/** A bridge over a temporary maker folder that records its answers. */
struct Bench
{
    // Members are built in this order: maker needs home's root and bridge needs maker, so keep
    // bridge below both.
    twtest::TempFolder home;
    juce::File maker = home.root.getChildFile ("Marrowby");
    WebLooksBridge bridge { "Tarnwell", maker };
    std::vector<juce::var> answers;
    Bench()
    {
        // The trip through JSON text keeps a separate copy of what was emitted. The callback
        // captures this, so a Bench must not be copied or moved.
        bridge.setEmit ([this] (const juce::var& v) { answers.push_back (juce::JSON::parse (juce::JSON::toString (v))); });
    }
    juce::File own() const { return bridge.store().file ("Tarnwell"); }
    juce::File shared() const { return bridge.store().file ("Shared"); }
    // REQUIRE ends the case when nothing was answered, since back() on an empty vector is
    // undefined. A wrong type is recorded as a failure, but the fields are still read.
    LooksState lastAnswer() const
    {
        REQUIRE_FALSE (answers.empty());
        const auto& a = answers.back();
        CHECK (a["type"].toString() == "state");
        return { a["plugin"].toString(), a["shared"].toString(), (bool) a["sharedOn"] };
    }
};
} // namespace

TEST_CASE ("look store: the files' places and their written form")
{
    Bench b;
    CHECK (b.own() == b.maker.getChildFile ("Tarnwell/Look.settings"));
    CHECK (b.shared() == b.maker.getChildFile ("Shared/Look.settings"));
    b.bridge.handle (message ({ { "type", "save" }, { "plugin", "spatial" }, { "shared", "spatial" }, { "sharedOn", true } }));
    const auto text = b.shared().loadFileAsString();
    CHECK (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    CHECK (text.contains ("<MarrowbyLook look=\"spatial\" on=\"1\"/>"));
    CHECK (b.own().loadFileAsString().contains ("<MarrowbyLook look=\"spatial\"/>"));
    // No temporary file is left beside the targets.
    CHECK (b.own().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == 1);
    CHECK (b.own().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 1);
}

TEST_CASE ("look store: reading what other programs left")
{
    Bench b;
    b.bridge.handle (message ({ { "type", "load" }, { "plugin", "Tarnwell" } }));
    CHECK (b.lastAnswer() == LooksState {});

    struct Case
    {
        const char* shared; // the Shared file's text, nullptr: a folder in its place
        LooksState want;
    };
    // No product file exists during the loop, so plugin is empty in each expected state. The text
    // "1" switches sharing on, while "true" keeps the look hardware but reads as off.
    const Case cases[] = {
        { "<MarrowbyLook look=\"hardware\" on=\"1\"/>", { "", "hardware", true } },
        { "<MarrowbyLook look=\"hardware\" on=\"true\"/>", { "", "hardware", false } },
        { "<AnyName look=\"console\" on=\"1\"/>", { "", "console", true } }, // the root's name is not checked
        { "<MarrowbyLook look=\"console\"", { "", "", false } },            // does not parse
        { "", { "", "", false } },
        { nullptr, { "", "", false } },
    };
    for (const auto& c : cases)
    {
        const std::string sharedText = c.shared != nullptr ? c.shared : "(a folder)";
        CAPTURE (sharedText);
        // Each round needs an empty folder: the round with empty text leaves a file at the path,
        // and createDirectory() would then fail in the next one.
        b.shared().getParentDirectory().deleteRecursively();
        b.shared().getParentDirectory().createDirectory();
        if (c.shared == nullptr)
            REQUIRE (b.shared().createDirectory());
        else
            REQUIRE (b.shared().replaceWithText (c.shared));
        b.bridge.handle (message ({ { "type", "load" } }));
        CHECK (b.lastAnswer() == c.want);
    }
    // A folder named like the product file reads as absent too.
    REQUIRE (b.own().createDirectory());
    CHECK (b.bridge.store().load().plugin == "");
}

TEST_CASE ("look store: saving, with and without the shared part")
{
    Bench b;
    // Without sharedChanged the shared part counts as changed: the Shared file is written.
    b.bridge.handle (message ({ { "type", "save" }, { "plugin", "hardware" }, { "shared", "hardware" }, { "sharedOn", true } }));
    CHECK (b.lastAnswer() == LooksState { "hardware", "hardware", true });

    // sharedChanged false: only the product file; the answer carries the stored shared look.
    b.bridge.handle (message ({ { "type", "save" }, { "plugin", "console" }, { "shared", "spatial" }, { "sharedOn", false }, { "sharedChanged", false } }));
    CHECK (b.lastAnswer() == LooksState { "console", "hardware", true });

    // Equal shared values: the Shared file is left as it is (a mark only we put there survives).
    REQUIRE (b.shared().replaceWithText ("<MarrowbyLook look=\"hardware\" on=\"1\" mark=\"kept\"/>"));
    b.bridge.handle (message ({ { "type", "save" }, { "plugin", "tarnwell" }, { "shared", "hardware" }, { "sharedOn", true }, { "sharedChanged", true } }));
    // The message says changed, yet hardware and on equal the stored values. A rewrite would have
    // lost the mark.
    CHECK (Store::read (b.shared(), "mark") == "kept");
    CHECK (b.lastAnswer() == LooksState { "tarnwell", "hardware", true });

    // Choosing the own look with sharing on: the page switches sharing off and both files change.
    b.bridge.handle (message ({ { "type", "save" }, { "plugin", "tarnwell" }, { "shared", "hardware" }, { "sharedOn", false }, { "sharedChanged", true } }));
    CHECK (b.lastAnswer() == LooksState { "tarnwell", "hardware", false });
    CHECK (Store::read (b.shared(), "on") == "0");
}

TEST_CASE ("look store: a write that cannot complete leaves the file and answers the stored state")
{
    Bench b;
    b.bridge.handle (message ({ { "type", "save" }, { "plugin", "spatial" }, { "shared", "spatial" }, { "sharedOn", true } }));
    // The maker's product folder becomes a file: nothing can be written below it.
    b.own().getParentDirectory().deleteRecursively();
    REQUIRE (b.own().getParentDirectory().replaceWithText ("in the way"));
    b.bridge.handle (message ({ { "type", "save" }, { "plugin", "console" }, { "shared", "spatial" }, { "sharedOn", true } }));
    // The product look is empty, neither console nor the earlier spatial, because its file went
    // with the folder. The Shared folder was not touched and still reads back.
    CHECK (b.lastAnswer() == LooksState { "", "spatial", true });
    CHECK (b.own().getParentDirectory().loadFileAsString() == "in the way");
}

TEST_CASE ("look bridge: malformed and unknown messages do nothing")
{
    Bench b;
    for (const auto& m : { juce::var(), juce::var ("save"), juce::var (3), message ({ { "type", "drop" } }), message ({ { "type", 5 } }),
                           message ({ { "plugin", "x" } }) })
        b.bridge.handle (m);
    CHECK (b.answers.empty());
    CHECK_FALSE (b.maker.exists());
    // Fields of the wrong kind read as empty or off, never as text of their value.
    b.bridge.handle (message ({ { "type", "save" }, { "plugin", 7 }, { "shared", juce::var() }, { "sharedOn", "yes" } }));
    // The known type is enough to get an answer: 7 does not become "7", and "yes" does not count
    // as on.
    CHECK (b.lastAnswer() == LooksState { "", "", false });
}

namespace
{
using twtest::ScopedEnv;


// For a one-digit writer this is 3000 equal digits: longLook (1) is all 1s. Text mixed from two
// writers would hold different digits and match no whole value.
const juce::String longLook (int writer)
{
    // Long enough that a torn write would show as a value nobody wrote.
    return juce::String::repeatedString (juce::String (writer), 3000);
}
} // namespace

TEST_CASE ("look store: the files live in the user's configuration folder")
{
    twtest::TempFolder home;
    // Set before the Store below is built without a folder; otherwise the case would write into
    // the user's real configuration.
    ScopedEnv xdg ("XDG_CONFIG_HOME", home.root.getFullPathName());
    CHECK (Store::defaultMakerFolder() == home.root.getChildFile ("Marrowby"));
    Store s ("Tarnwell");
    s.save ("spatial", "", false, false);
    CHECK (home.root.getChildFile ("Marrowby/Tarnwell/Look.settings").existsAsFile());
    CHECK (s.load() == LooksState { "spatial", "", false });
}

// Left out of a normal run because it needs two environment variables, which the parent case below
// sets before starting it with --no-skip.
TEST_SUITE ("looks-child" * doctest::skip())
{
    TEST_CASE ("looks: a second process writing the shared file")
    {
        // The test program gives each run its own home, so the folder comes by name.
        const int writer = juce::String (std::getenv ("TW_LOOK_WRITER")).getIntValue();
        Store s ("Tarnwell", juce::File (juce::String (std::getenv ("TW_LOOK_MAKER"))));
        // Writer 1 shares 1s switched on at i = 0, then 2s switched off at i = 1; writer 3 does
        // the same with 3s and 4s. Successive saves differ, so the rule that leaves equal shared
        // values unwritten does not thin out the writes.
        for (int i = 0; i < 150; ++i)
            s.save (longLook (writer), longLook (writer + (i % 2)), i % 2 == 0, true);
    }
}

TEST_CASE ("look store: two processes writing at once leave every file whole")
{
    twtest::TempFolder home;
    const auto maker = home.root.getChildFile ("Marrowby");
    ScopedEnv folder ("TW_LOOK_MAKER", maker.getFullPathName());
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
    for (int writer : { 1, 3 })
    {
        // A child copies the environment when it starts, so it keeps its own number when the
        // variable changes for the next one.
        ScopedEnv id ("TW_LOOK_WRITER", juce::String (writer));
        auto p = std::make_unique<juce::ChildProcess>();
        // doctest splits filters at commas, so the child case's name must contain none and must
        // match this text. Stream flags 0 capture no output, so a child cannot block on a pipe
        // nobody reads.
        REQUIRE (p->start (juce::StringArray { exe, "--no-skip", "-ts=looks-child", "-tc=looks: a second process writing the shared file" }, 0));
        children.push_back (std::move (p));
    }
    const juce::StringArray written { "", longLook (1), longLook (2), longLook (3), longLook (4) };
    Store s ("Tarnwell", maker);
    int reads = 0, torn = 0;
    // The children are polled before the load, so the last round reads once more after both have
    // ended.
    for (bool running = true; running; ++reads)
    {
        running = false;
        for (auto& c : children)
            running = running || c->isRunning();
        const auto state = s.load();
        torn += (written.contains (state.plugin) && written.contains (state.shared)) ? 0 : 1;
    }
    for (auto& c : children)
    {
        CHECK (c->waitForProcessToFinish (60000));
        CHECK (c->getExitCode() == 0);
    }
    CHECK (torn == 0);
    CHECK (reads > 1);
    const auto last = s.load();
    // A writer's product look is its own number; 2s and 4s go only to the Shared file. An empty
    // look fails here too, which catches a filter that matched no case, since doctest still exits
    // with 0 then.
    CHECK ((last.plugin == longLook (1) || last.plugin == longLook (3)));
    CHECK (home.root.getChildFile ("Marrowby/Tarnwell").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 1);
}
