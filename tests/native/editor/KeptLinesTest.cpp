/*
 * Drives two or more editor cores against one kept-lines file on disk and checks how their lists
 * are merged, capped and recovered. A test opens a window with a hello message, sends the page's
 * whole list as a kept message, then reads the ids back from the file or from the latest init
 * payload. The support folder is the state the windows share, so each case deletes it before and
 * after its checks. Damaged, endless or blocking files are put in place before the window opens,
 * so that both the load and the save meet them.
 */
#include <doctest/doctest.h>

#include "FakeEditorHost.h"
#include "FifoWatch.h"
#include "ProcessorHarness.h"
#include "editor/EditorCore.h"

namespace
{
// The core is built from proc and host, and members are built in declaration order, so it must
// stay below them.
struct Window
{
    TarnwellProcessor proc;
    twtest::FakeEditorHost host;
    tw::EditorCore core { proc, host };
    void open() { core.handleUi (juce::JSON::parse (R"({"type":"hello"})")); }
    // Takes the newest init, so a second open() shows the reloaded list. Call open() first, as
    // back() needs at least one message. The result is void when the payload carries no list.
    juce::var initKept() { return host.ofType ("init").back().payload["kept"]; }
    // The page's whole list: ids with their times, newest first ("b:5,a:2").
    void keep (const juce::String& list)
    {
        juce::Array<juce::var> kept;
        // An empty string gives no tokens, so keep ("") sends an empty array: the page has removed
        // all its lines.
        for (const auto& item : juce::StringArray::fromTokens (list, ",", ""))
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("id", item.upToFirstOccurrenceOf (":", false, false));
            // The name holds the whole item, time included: "x:40" gives id "x", name "Line x:40"
            // and t 40. That lets a test tell a newer copy from an older one with the same id.
            o->setProperty ("name", "Line " + item);
            o->setProperty ("notes", juce::Array<juce::var>());
            o->setProperty ("t", item.fromFirstOccurrenceOf (":", false, false).getIntValue());
            kept.add (juce::var (o));
        }
        auto m = juce::JSON::parse (R"({"type":"kept"})");
        m.getDynamicObject()->setProperty ("kept", kept);
        core.handleUi (m);
    }
};

juce::File keptFile() { return TarnwellProcessor::appSupportFolder().getChildFile ("Kept lines.json"); }

// Anything but an array gives an empty string, so a missing or unreadable file looks the same as
// an empty list here.
juce::String idsOf (const juce::var& list)
{
    juce::StringArray ids;
    if (auto* a = list.getArray())
        for (const auto& e : *a)
            ids.add (e["id"].toString());
    return ids.joinIntoString (",");
}

juce::String idsOnDisk() { return idsOf (juce::JSON::parse (keptFile().loadFileAsString())); }
} // namespace

TEST_CASE ("kept lines: windows sharing the file keep each other's lines and their own removals, newest first")
{
    auto folder = TarnwellProcessor::appSupportFolder();
    folder.deleteRecursively();
    Window a, b;
    a.open();
    b.open();
    a.keep ("x:10");
    b.keep ("y:20");              // B never saw x: both stay, the newer first
    CHECK (idsOnDisk() == "y,x");
    a.keep ("z:30,x:10");         // A never saw y: it stays
    CHECK (idsOnDisk() == "z,y,x");
    b.keep ("");                  // B removes y, the lines it never saw stay
    CHECK (idsOnDisk() == "z,x");
    a.open();
    CHECK (idsOf (a.initKept()) == "z,x");
    a.keep ("x:40");              // kept again: at the front; z removed here
    CHECK (idsOnDisk() == "x");
    // The ids alone would not show which copy of x survived; the name proves that the one from
    // time 40 replaced the one from time 10.
    CHECK (keptFile().loadFileAsString().startsWith (R"([{"id":"x","name":"Line x:40")"));
    CHECK_FALSE (keptFile().getSiblingFile ("Kept lines.json.tmp").exists());
    CHECK (a.proc.popToast().isEmpty());
    CHECK (b.proc.popToast().isEmpty());
    folder.deleteRecursively();
}

TEST_CASE ("kept lines: the file holds at most 300, the oldest going first")
{
    auto folder = TarnwellProcessor::appSupportFolder();
    folder.deleteRecursively();
    Window a, b;
    a.open();
    b.open();
    juce::StringArray mine;
    // Runs from a300 at time 400 down to a1 at time 101, so A alone fills the file to its limit,
    // newest first.
    for (int i = 300; i >= 1; --i)
        mine.add ("a" + juce::String (i) + ":" + juce::String (100 + i));
    a.keep (mine.joinIntoString (","));
    b.keep ("b1:1000,b0:1");      // b0 is older than all of A's lines
    const auto ids = juce::StringArray::fromTokens (idsOnDisk(), ",", "");
    CHECK (ids.size() == 300);
    CHECK (ids[0] == "b1");
    // The merge has 302 lines. b1 takes index 0 and a300 index 1, which puts a2 at 299; a1 (101)
    // and b0 (1) fall off the end.
    CHECK (ids[299] == "a2");
    CHECK_FALSE (ids.contains ("b0"));
    CHECK_FALSE (ids.contains ("a1"));
    folder.deleteRecursively();
}

TEST_CASE ("kept lines: a damaged file is set aside with a toast before the save")
{
    auto folder = TarnwellProcessor::appSupportFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    // The text stops inside the notes array, as a write cut short would leave it.
    keptFile().replaceWithText (R"([{"id":"old","notes":[)");
    Window w;
    w.open();
    CHECK (w.initKept().isVoid());
    w.keep ("n:5");
    CHECK (idsOnDisk() == "n");
    CHECK (folder.getChildFile ("Kept lines.json.bad").loadFileAsString() == R"([{"id":"old","notes":[)");
    CHECK (w.proc.popToast() == "Your kept lines file was damaged, so it was kept as \"Kept lines.json.bad\" and your kept lines were saved in a new one.");
    folder.deleteRecursively();
}

TEST_CASE ("kept lines: a FIFO or a device of that name is never read, and a save replaces it")
{
    auto folder = TarnwellProcessor::appSupportFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    // doctest runs the case again from the top for each subcase, so both start with a fresh, empty
    // folder.
    SUBCASE ("a FIFO")
    {
        twtest::FifoWatch fifo (keptFile());
        REQUIRE (fifo.made);
        Window w;
        w.open();
        CHECK (w.initKept().isVoid());
        w.keep ("n:5");
        CHECK_FALSE (fifo.opened); // opening it would have waited for a writer for ever
        CHECK (idsOnDisk() == "n");
        CHECK (w.proc.popToast().isEmpty());
    }
    SUBCASE ("a link to a device that never ends")
    {
        // The link stands at the kept file's own path, and reading through it would never reach an
        // end.
        REQUIRE (juce::File ("/dev/zero").createSymbolicLink (keptFile(), true));
        Window w;
        w.open();
        CHECK (w.initKept().isVoid());
        w.keep ("n:5");
        CHECK (idsOnDisk() == "n");
        // The save must replace the link itself and leave its target alone.
        CHECK (juce::File ("/dev/zero").exists());
    }
    folder.deleteRecursively();
}

TEST_CASE ("kept lines: a file nested past the reader's depth is damaged, set aside, never parsed")
{
    auto folder = TarnwellProcessor::appSupportFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    // Deep enough to take a recursive parser down the stack.
    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    // The brackets balance, so only the depth of 200000 makes this file damaged, not its syntax.
    keptFile().replaceWithText (deep);
    Window w;
    w.open();
    CHECK (w.initKept().isVoid());
    w.keep ("n:5");
    CHECK (idsOnDisk() == "n");
    CHECK (folder.getChildFile ("Kept lines.json.bad").loadFileAsString() == deep);
    CHECK (w.proc.popToast() == "Your kept lines file was damaged, so it was kept as \"Kept lines.json.bad\" and your kept lines were saved in a new one.");
    folder.deleteRecursively();
}
