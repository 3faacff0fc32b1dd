/*
 * Drives the native side of the editor with the JSON messages a page would send, using a real
 * processor and a fake host that records what goes back to the page. A test calls handleUi for one
 * message or tick for one timer step, then reads the recorded events, the processor's fields or
 * the files in the support folder. Nothing goes out on a tick before hello, so tests of outgoing
 * traffic send hello first and often clear the recorded events to count from there. Tests that
 * work with stored files delete the support folder, because the processors in one run share it.
 */
#include <doctest/doctest.h>

#include "FakeEditorHost.h"
#include "PostedCalls.h"
#include "ProcessorHarness.h"
#include "editor/EditorCore.h"
#include "editor/FirstClick.h"

#include <limits>

namespace
{
// Text that does not parse comes back as a void var, not as an error, so a typing mistake in a
// test's literal sends an empty message instead of failing here.
juce::var msg (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// Counts the notices flagged as a change of state outside the parameters. Other notices and
// parameter moves are let through uncounted, so a test can ask exactly how often a stored text was
// reported as changed.
struct HostChanges : juce::AudioProcessorListener
{
    int nonParamChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.nonParameterStateChanged)
            ++nonParamChanges;
    }
};

// One processor with one open window. The order of the members matters: core is built with
// references to proc and host, so both come before it, and being last it is destroyed first, while
// the queue its library posts to still exists.
struct Fixture
{
    // Runs once all members are built. From here the library's answers wait in `posted` until
    // settle() delivers them on the test's own thread, which keeps the moment of their arrival in
    // the test's hands.
    Fixture() { core.library().setPost (posted.poster()); }
    TarnwellProcessor proc;
    twtest::FakeEditorHost host;
    twtest::PostedCalls posted;
    tw::EditorCore core { proc, host };
    /** The Knowledge Library's answers, which come from its store thread. */
    void settle() { posted.settle (core.library()); }
    void hello() { core.handleUi (msg (R"({"type":"hello"})")); }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            core.tick();
    }
};
} // namespace

TEST_CASE ("editor core: nothing before hello, then init with its keys in order")
{
    Fixture f;
    f.ticks (100);
    CHECK (f.host.events.empty());
    f.hello();
    REQUIRE (f.host.events.size() == 1);
    const auto& init = f.host.events[0];
    CHECK (init.id == "twState");
    CHECK (init.type() == "init");
    juce::StringArray keys;
    // A dynamic object keeps its properties in the order they were set, so this reads the order in
    // which init was put together. "type" stands last in the expected list because it follows the
    // payload's own keys.
    for (const auto& p : init.payload.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    const juce::StringArray expected { "version", "build", "params", "skin", "cap", "studio", "pattern", "analysis",
                                       "shapeName", "fresh", "stemName", "analysisState", "bpm", "hasLogo", "brandFolder",
                                       "midiFolder", "presets", "kept", "width", "midiFx", "platform", "reload", "type" };
    // Compared as one joined string, so that a failure prints both whole lists and a moved, added
    // or lost key is easy to find.
    CHECK (keys.joinIntoString (",") == expected.joinIntoString (","));
    CHECK (init.payload["reload"] == juce::var (false));
    CHECK (init.payload["midiFx"] == juce::var (TarnwellProcessor::isMidiFxBuild));
#if JUCE_MAC
    CHECK (init.payload["platform"] == juce::var ("mac"));
#elif JUCE_LINUX
    CHECK (init.payload["platform"] == juce::var ("linux"));
#endif
    // The number of parameters is fixed here on purpose to be noticed: adding or removing one in
    // the processor changes this count too.
    CHECK (init.payload["params"].getDynamicObject()->getProperties().size() == 37);
    CHECK (init.payload["skin"] == juce::var ("wennet"));
    CHECK (init.payload["build"].toString().length() == 20);

    // A host state restore: the next tick sends only init, marked as a reload.
    f.host.events.clear();
    // Raising the generation by hand is what makes the core believe that the host has restored a
    // state. No state chunk is needed for it.
    ++f.proc.stateGen;
    // This tick spends itself on init and sends no "tick" event. The ordinary one comes with the
    // next call, which is why two calls leave a single "tick" further down.
    f.ticks (1);
    REQUIRE (f.host.events.size() == 1);
    CHECK (f.host.events[0].type() == "init");
    CHECK (f.host.events[0].payload["reload"] == juce::var (true));
    f.ticks (1);
    CHECK (f.host.ofType ("tick").size() == 1);

    // A second hello is a fresh init, not a reload.
    f.hello();
    CHECK (f.host.events.back().payload["reload"] == juce::var (false));
}

TEST_CASE ("editor core: toasts leave one a tick, in order, ticks carry the transport")
{
    Fixture f;
    f.hello();
    f.proc.toast ("one");
    f.proc.toast ("two");
    f.proc.toast ("three");
    // The three toasts are still queued in the processor at this point, so clearing the events
    // drops init alone and loses none of them.
    f.host.events.clear();
    f.ticks (4);
    auto toasts = f.host.ofType ("toast");
    REQUIRE (toasts.size() == 3);
    CHECK (toasts[0].payload["msg"] == juce::var ("one"));
    CHECK (toasts[2].payload["msg"] == juce::var ("three"));
    // Each of the first three ticks carried one toast after its tick.
    juce::StringArray order;
    for (const auto& e : f.host.events)
        if (e.type() == "tick" || e.type() == "toast")
            order.add (e.type() == "tick" ? "tick" : e.payload["msg"].toString());
    // The fourth tick stands alone because the queue ran empty after the third. A toast sent ahead
    // of its tick, or two in one tick, would change this string.
    CHECK (order.joinIntoString (" ") == "tick one tick two tick three tick");
    auto ticks = f.host.ofType ("tick");
    REQUIRE (ticks.size() == 4);
    // The key is absent while phone mode is off, rather than present and empty, and the page can
    // tell the two cases apart by that.
    CHECK_FALSE (ticks[0].payload.hasProperty ("phone"));
    f.proc.phoneMode = true;
    f.ticks (1);
    CHECK (f.host.ofType ("tick").back().payload.hasProperty ("phone"));
}

TEST_CASE ("editor core: side-chain tables go out at their own pace")
{
    Fixture f;
    int kicks = 0, hits = 0;
    // The hooks are replaced by counters, so this case looks at the pace alone and not at what the
    // messages hold.
    f.core.tickHooks.kick = [&] { ++kicks; };
    f.core.tickHooks.hits = [&] { ++hits; };
    f.hello();
    for (int i = 0; i < 60; ++i)
    {
        ++f.proc.kickGen; // a kick onset every tick
        ++f.proc.hitsGen;
        f.core.tick();
    }
    // With something new on each of the 60 ticks, the pace alone sets the limit: 60 / 6 gives 10
    // kick calls and 60 / 12 gives 5 hits calls.
    CHECK (kicks == 10);
    CHECK (hits == 5);
}

TEST_CASE ("editor core: the side chain's tables reach the page as kick, hits and chroma")
{
    // A newly opened window gets each table once, on the first 6th, 12th and 15th tick.
    {
        // No counter is raised in this block. The tables still go out once, as a new window has
        // seen none of them, and the later due ticks up to the 30th repeat nothing.
        Fixture f;
        f.hello();
        f.ticks (30);
        CHECK (f.host.ofType ("kick").size() == 1);
        CHECK (f.host.ofType ("hits").size() == 1);
        CHECK (f.host.ofType ("chroma").size() == 1);
    }
    // Counters that change on every tick: one message per 6, 12 and 15 ticks.
    Fixture f;
    f.hello();
    // Lets the first round of tables pass, so that the counts below come from the raised counters
    // alone.
    f.ticks (30);
    f.host.events.clear();
    // Written before the ticks, so the first kick message after it must already carry 2.0 in slot
    // 4 of its 32.
    f.proc.sideChain.kickHist[4].store (2.0f);
    for (int i = 0; i < 60; ++i)
    {
        ++f.proc.kickGen;
        ++f.proc.hitsGen;
        ++f.proc.chromaGen;
        f.core.tick();
    }
    const auto kicks = f.host.ofType ("kick");
    // 60 is a multiple of 6, 12 and 15, so a stretch of 60 ticks holds 10, 5 and 4 due ticks
    // wherever in the cycle it begins.
    CHECK (kicks.size() == 10);
    CHECK (f.host.ofType ("hits").size() == 5);
    CHECK (f.host.ofType ("chroma").size() == 4);
    REQUIRE (! kicks.empty());
    CHECK (kicks[0].payload["hist"].size() == 32);
    CHECK ((double) kicks[0].payload["hist"][4] == 2.0);
    CHECK (kicks[0].payload["off"].size() == 32);
    const auto hits = f.host.ofType ("hits");
    REQUIRE (! hits.empty());
    CHECK (hits[0].payload["mid"].size() == 32);
    CHECK (hits[0].payload["hi"].size() == 32);
    const auto chroma = f.host.ofType ("chroma");
    REQUIRE (! chroma.empty());
    CHECK (chroma[0].payload.hasProperty ("slots"));
    CHECK (chroma[0].payload.hasProperty ("song"));
}

TEST_CASE ("editor core: parameters are diffed, and a page change is not echoed")
{
    Fixture f;
    f.hello();
    f.ticks (1);
    CHECK (f.host.ofType ("params").empty()); // idle: nothing
    auto* cut = f.proc.params.getParameter ("cut");
    // Set through the parameter itself, as a host does, and not through handleUi. The core can
    // learn of it only by comparing values at the next tick.
    cut->setValueNotifyingHost (cut->convertTo0to1 (8.0f)); // host automation
    f.host.events.clear();
    f.ticks (1);
    auto params = f.host.ofType ("params");
    REQUIRE (params.size() == 1);
    auto* sent = params[0].payload["params"].getDynamicObject();
    CHECK (sent->getProperties().size() == 1);
    CHECK ((double) sent->getProperty ("cut") == doctest::Approx (8.0).epsilon (1e-4));

    // The page sends the value in the parameter's own units, not in the host's 0 to 1 range: 4
    // here reads back as 4 after convertFrom0to1.
    f.core.handleUi (msg (R"({"type":"param","id":"cut","v":4})"));
    CHECK (cut->convertFrom0to1 (cut->getValue()) == doctest::Approx (4.0).epsilon (1e-4));
    f.core.handleUi (msg (R"({"type":"param","id":"root","v":2})"));
    f.core.handleUi (msg (R"({"type":"param","id":"keyLock","v":true})"));
    // An id without a parameter is dropped, and it must not upset the message check below either.
    f.core.handleUi (msg (R"({"type":"param","id":"nope","v":1})"));
    f.host.events.clear();
    // Three parameters have just changed, yet nothing goes out. An echo could pull a control back
    // to an older value while the user is still moving it.
    f.ticks (1);
    CHECK (f.host.ofType ("params").empty());
    CHECK (dynamic_cast<juce::AudioParameterChoice*> (f.proc.params.getParameter ("root"))->getIndex() == 2);
    CHECK (dynamic_cast<juce::AudioParameterBool*> (f.proc.params.getParameter ("keyLock"))->get());
}

TEST_CASE ("editor core: a NaN the host leaves in a parameter reaches the page once, as the default that plays")
{
    Fixture f;
    f.hello();
    auto* cut = f.proc.params.getParameter ("cut");
    cut->setValueNotifyingHost (cut->convertTo0to1 (8.0f));
    // Sends the 8 to the page first. Without this tick the page would still hold the default, and
    // the return to 16 would be no difference to report.
    f.ticks (1);
    for (auto* id : { "cut", "keyLock" })
        f.proc.params.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    f.host.events.clear();
    // NaN is unequal even to itself, so a plain comparison with the last sent value would find a
    // change on each of these five ticks. One message in five ticks shows that the value is
    // replaced before it is compared.
    f.ticks (5);
    const auto params = f.host.ofType ("params");
    REQUIRE (params.size() == 1);
    const auto& sent = params[0].payload["params"];
    CHECK (sent.getDynamicObject()->getProperties().size() == 1); // keyLock was at its default already
    // JSON has no NaN, so a value passed on as it is could not arrive at the page as a number.
    CHECK (sent["cut"].isDouble());
    CHECK ((double) sent["cut"] == doctest::Approx (16.0));
}

TEST_CASE ("editor core: resize keeps the ratio and settles")
{
    struct Case
    {
        int start;
        double w;
        int width, height;
    };
    // Heights are width / 1.6, rounded: 1082 gives 676.25, so 676. A step of one pixel from 1080
    // to 1081 is ignored, which stops a window and its page from nudging each other for ever. 500
    // is raised to 1080, 9000 is cut to 2560, and 1599.5 rounds to 1600.
    const Case cases[] = {
        { 1080, 1082, 1082, 676 }, { 1080, 1081, 1080, 675 }, { 1320, 500, 1080, 675 },
        { 1320, 9000, 2560, 1600 }, { 1320, 1599.5, 1600, 1000 },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        f.host.width = c.start;
        // The host starts at a size that already has the right ratio, so a case that ends where it
        // began shows a request that was ignored, not a corrected height.
        f.host.height = tw::heightForWidth (c.start);
        auto m = msg (R"({"type":"resize"})");
        m.getDynamicObject()->setProperty ("w", c.w);
        f.core.handleUi (m);
        CAPTURE (c.w);
        CHECK (f.host.width == c.width);
        CHECK (f.host.height == c.height);
    }
}

TEST_CASE ("editor core: a window size never passes the screen, S to XXL and the grip alike")
{
    struct Case
    {
        int fit;
        double w;
        int width, height;
    };
    // The screen takes 1590 (a 1600 x 1000 screen less the window's frame): XL and XXL open the
    // widest that fits, smaller sizes are kept; a screen too small for the editor gets its narrowest.
    const Case cases[] = {
        { 1590, 1920, 1590, 994 }, { 1590, 2400, 1590, 994 }, { 1590, 1320, 1320, 825 }, { 1590, 1590, 1590, 994 },
        { 900, 1320, 1080, 675 }, { 4000, 2400, 2400, 1500 }, { 4000, 9000, 2560, 1600 },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        f.host.fit = c.fit;
        auto m = msg (R"({"type":"resize"})");
        m.getDynamicObject()->setProperty ("w", c.w);
        f.core.handleUi (m);
        CAPTURE (c.fit);
        CAPTURE (c.w);
        CHECK (f.host.width == c.width);
        CHECK (f.host.height == c.height);
    }
}

TEST_CASE ("editor core: the widest window a screen takes keeps the frame and the ratio inside it")
{
    struct Case
    {
        int usableW, usableH, frameW, frameH, widest;
    };
    // The result is the smaller of the free width and the free height x 1.6, rounded down. For
    // 1600 x 1000 with a frame of 8 x 64 that is the smaller of 1592 and 936 x 1.6 = 1497.6, so
    // 1497. In the tall case 1170 x 1.6 = 1872 leaves the width to decide, at 1592.
    const Case cases[] = {
        { 1600, 1000, 0, 0, 1600 },    // the whole screen, exactly 1.6
        { 1600, 1000, 8, 64, 1497 },   // a title bar and borders: the height decides
        { 1600, 999, 0, 0, 1598 },     // 1598 x 999 (998.75 rounded), not 1599 x 999 (999.4)
        { 1600, 1200, 8, 30, 1592 },   // a tall screen: the width decides
        { 2560, 1600, 0, 0, 2560 },
        { 1280, 1024, 0, 0, 1280 },    // the test's own virtual screen
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.usableW);
        CAPTURE (c.usableH);
        const int w = tw::widestFor (c.usableW, c.usableH, c.frameW, c.frameH);
        CHECK (w == c.widest);
        // The table gives the exact answer, while these two lines state the rule behind it: window
        // and frame together stay within the usable area, also after the height has been rounded.
        CHECK (w + c.frameW <= c.usableW);
        CHECK (tw::heightForWidth (w) + c.frameH <= c.usableH);
    }
}

TEST_CASE ("editor core: stored page texts tell the host only when they change")
{
    Fixture f;
    HostChanges changes;
    f.proc.addListener (&changes);
    f.core.handleUi (msg (R"({"type":"studio","studio":{"a":1,"b":[1,2]}})")); 
    f.core.handleUi (msg (R"({"type":"studio","studio":{"a":1,"b":[1,2]}})"));
    // Two equal messages make one notice. Reporting the second as well would mark a project as
    // changed when nothing in it is different.
    CHECK (changes.nonParamChanges == 1);
    CHECK (f.proc.pageText (TarnwellProcessor::PageText::studio) == R"({"a":1,"b":[1,2]})");
    f.core.handleUi (msg (R"({"type":"skin","v":"clean-dark|flat"})"));
    CHECK (f.proc.pageText (TarnwellProcessor::PageText::skin) == "clean-dark|flat");
    CHECK (changes.nonParamChanges == 2);
    // The processor outlives `changes`, which was declared after the fixture and so is destroyed
    // first. It must not keep a pointer to it.
    f.proc.removeListener (&changes);
}

TEST_CASE ("editor core: a stored page text is replaced only by a message of its own shape")
{
    Fixture f;
    using PT = TarnwellProcessor::PageText;
    // Gives each of the three texts a good value to lose. The listener is added after this, so its
    // count starts at zero for the bad messages.
    f.core.handleUi (msg (R"({"type":"cap","cap":{"cut":7}})"));
    f.core.handleUi (msg (R"({"type":"studio","studio":{"a":1}})"));
    f.core.handleUi (msg (R"({"type":"skin","v":"moss"})"));
    HostChanges changes;
    f.proc.addListener (&changes);
    // Missing, null, a number, a number as text, a list, a flag: none is the project's state.
    for (const char* value : { "", R"(,"cap":null,"studio":null,"v":null)", R"(,"cap":5,"studio":5,"v":5)",
                               R"(,"cap":"7","studio":"7","v":{"a":1})", R"(,"cap":[1],"studio":[1],"v":[1])",
                               R"(,"cap":true,"studio":false,"v":true)" })
    {
        CAPTURE (std::string (value));
        // Each of the six rows is sent as all three types, and each type reads its own key from
        // the shared tail, so 18 messages must leave the stored texts alone.
        for (const char* type : { "cap", "studio", "skin" })
            f.core.handleUi (msg (juce::String (R"({"type":")") + type + "\"" + value + "}"));
        CHECK (f.proc.pageText (PT::cap) == R"({"cut":7})");
        CHECK (f.proc.pageText (PT::studio) == R"({"a":1})");
        CHECK (f.proc.pageText (PT::skin) == "moss");
    }
    CHECK (changes.nonParamChanges == 0);
    f.proc.removeListener (&changes);
}

TEST_CASE ("editor core: requests for the audio thread")
{
    Fixture f;
    // The number of bars is held within 0 to 32: 40 becomes 32, and -3 below becomes 0.
    f.core.handleUi (msg (R"({"type":"capture","bars":40})"));
    CHECK (f.proc.captureBars == 32);
    f.core.handleUi (msg (R"({"type":"capture","bars":-3})"));
    CHECK (f.proc.captureBars == 0);
    f.core.handleUi (msg (R"({"type":"play","mode":3})"));
    CHECK (f.proc.modeRequest == 3);
    f.core.handleUi (msg (R"({"type":"stopAll"})"));
    CHECK (f.proc.stopAllRequest);
    // The 3 from the play message is cleared as well as the stop flag being set. A request left
    // standing could start playback again right after the stop.
    CHECK (f.proc.modeRequest == 0);
    f.core.handleUi (msg (R"({"type":"phone","on":true})"));
    CHECK (f.proc.phoneMode);
    f.core.handleUi (msg (R"({"type":"chromaReset"})"));
    CHECK (f.proc.chromaReset == 1);
}

TEST_CASE ("editor core: \"quit\" (Ctrl+Q on the page) asks the window's app to quit, once a message")
{
    Fixture f;
    CHECK (f.host.quitRequests == 0);
    f.core.handleUi (msg (R"({"type":"quit"})"));
    CHECK (f.host.quitRequests == 1);
    // An unknown extra key changes nothing, and the second message counts again, so the request is
    // not remembered from the first.
    f.core.handleUi (msg (R"({"type":"quit","now":"x"})"));
    CHECK (f.host.quitRequests == 2);
}

TEST_CASE ("editor core: a \"pattern\" message is the line the processor plays, at once or at the bar line")
{
    twtest::ProcessorHarness h (48000.0, 512);
    twtest::FakeEditorHost host;
    tw::EditorCore core { h.proc(), host };
    h.playHead.t.playing = true;
    core.handleUi (msg (R"({"type":"pattern","at":"","pattern":{"bars":2,"notes":[{"step":0,"len":1,"m":40},{"step":16,"len":1,"m":43}]}})"));
    // A step is 6000 samples here, so 81000 samples is 13.5 steps. The request that follows
    // therefore arrives 2.5 steps ahead of the bar line at 16 x 6000 = 96000.
    h.run (81000); // line position 13.5
    core.handleUi (msg (R"({"type":"pattern","at":"bar","pattern":{"bars":1,"notes":[{"step":0,"len":1,"m":50}]}})"));
    // Ends at sample 101000, just beyond the bar line, so the first note after the change is in
    // the list and no later step has been reached.
    h.run (20000);
    auto ons = h.notesOf (vt::NoteEvent::Kind::on);
    REQUIRE (ons.size() == 2);
    CHECK (ons[0].note == 40);
    CHECK (ons[0].sample == 0);
    CHECK (ons[1].note == 50); // not the 43 of step 16: the new line took over there
    // The position may be off by up to 32 samples, as the take-over is judged against the bar line
    // and not asked to be exact to the sample.
    CHECK (std::llabs (ons[1].sample - 96000) <= 32);

    // Without "bar" the line changes at the next block, mid-bar.
    core.handleUi (msg (R"({"type":"pattern","pattern":{"bars":1,"notes":[{"step":0,"len":16,"m":45}]}})"));
    CHECK (h.proc().patternForPage()["notes"][0]["m"] == juce::var (45));
    // A malformed one plays no line.
    core.handleUi (msg (R"({"type":"pattern","pattern":"nonsense"})"));
    // Counted after the malformed message and before any more audio is run, so a single new note
    // would show as a difference.
    const auto before = h.notesOf (vt::NoteEvent::Kind::on).size();
    // 96000 samples is a full bar, so a bar line must fall within it. The 45 at step 0 of the
    // one-bar line would sound there if that line were still in place.
    h.run (96000);
    CHECK (h.notesOf (vt::NoteEvent::Kind::on).size() == before);
}

TEST_CASE ("editor core: kept lines and presets files")
{
    Fixture f;
    auto folder = TarnwellProcessor::appSupportFolder();
    // The first save must also create the folder, since nothing is left of it here.
    folder.deleteRecursively();
    f.core.handleUi (msg (R"({"type":"kept","kept":[]})"));
    CHECK (folder.getChildFile ("Kept lines.json").loadFileAsString() == "[]");
    f.core.handleUi (msg (R"({"type":"kept","kept":[{"name":"A"}]})"));
    // Neither a text nor a missing list may replace the file. The saved line "A" has to survive
    // both messages.
    f.core.handleUi (msg (R"({"type":"kept","kept":"not a list"})"));
    f.core.handleUi (msg (R"({"type":"kept"})"));
    CHECK (folder.getChildFile ("Kept lines.json").loadFileAsString() == R"([{"name":"A"}])");
    // No temporary file may stay behind next to the finished one after a save.
    CHECK_FALSE (folder.getChildFile ("Kept lines.json.tmp").exists());
    f.core.handleUi (msg (R"({"type":"presets","presets":[{"name":"My Groove 65%"}]})"));
    const auto presets = folder.getChildFile ("User presets.json").loadFileAsString();
    // The presets are written over several lines with CR LF ends, unlike the kept lines above,
    // which are stored as compact text.
    CHECK (presets.contains ("\r\n"));
    f.hello();
    auto init = f.host.ofType ("init").back().payload;
    CHECK (init["kept"][0]["name"] == juce::var ("A"));
    CHECK (init["presets"][0]["name"] == juce::var ("My Groove 65%"));
    folder.getChildFile ("Kept lines.json").replaceWithText ("{broken");
    f.hello();
    // A file that no longer parses reaches the page as no value at all. An empty list would
    // instead look like a user who keeps nothing.
    CHECK (f.host.ofType ("init").back().payload["kept"].isVoid());
    folder.deleteRecursively();
}

namespace
{
// Builds the save a page makes: its whole list, with names split at the commas. An empty string
// gives an empty list, which is how a page that has removed its last preset saves.
juce::var presetsMessage (const juce::String& names)
{
    juce::Array<juce::var> list;
    for (const auto& n : juce::StringArray::fromTokens (names, ",", ""))
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("name", n);
        o->setProperty ("style", "groove");
        o->setProperty ("amount", 0.65);
        list.add (juce::var (o));
    }
    auto m = msg (R"({"type":"presets"})");
    m.getDynamicObject()->setProperty ("presets", list);
    return m;
}

// The names in order, each marked when its amount is no longer 0.65, so that a merge which keeps a
// name but loses the rest of the entry fails too. Anything that is not a list gives an empty
// string, which also covers a file that does not exist yet.
juce::String presetNames (const juce::var& list)
{
    juce::StringArray names;
    if (auto* a = list.getArray())
        for (const auto& e : *a)
            names.add (e["name"].toString() + (e["amount"] == juce::var (0.65) ? "" : "(cut short)"));
    return names.joinIntoString (",");
}
} // namespace

TEST_CASE ("editor core: windows sharing the presets file keep each other's additions and their own removals")
{
    auto folder = TarnwellProcessor::appSupportFolder();
    folder.deleteRecursively();
    const auto file = folder.getChildFile ("User presets.json");
    // Each window has a processor and a core of its own. What they share is the file, so each must
    // remember for itself which presets its page has had.
    Fixture windows[3]; // A and B open on an empty folder, C opens later
    struct Step
    {
        int window;
        bool open;         // hello; else a save of the page's whole list
        const char* names; // the list the page saves, or the one init must bring
        const char* file;  // the file afterwards
    };
    // A save writes the page's own list first and then the entries of the file that this window
    // has not had, in file order. An entry the window had and no longer lists is dropped. Thus B's
    // "y,x" over a file with "w,y" gives "y,x,w": w was unknown to B and stays at the end.
    const Step steps[] = {
        { 0, true, "", "" },
        { 1, true, "", "" },
        { 0, false, "x", "x" },
        { 1, false, "y", "y,x" },     // B never saw x: it stays
        { 0, false, "", "y" },        // A removes x, and y that A never saw stays
        { 1, false, "y,z", "y,z" },   // B saw x once, but never listed it: it is not brought back
        { 2, true, "y,z", "y,z" },
        { 2, false, "y", "y" },       // C removes z
        { 0, false, "w", "w,y" },
        { 1, false, "y,x", "y,x,w" }, // B removes z, and makes x again
        { 0, false, "w", "w,y,x" },   // the new x was made elsewhere: A keeps it
    };
    // The steps build on each other through the file and through what each window remembers, so
    // they cannot be reordered or run singly.
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& s = steps[i];
        CAPTURE (i);
        auto& w = windows[s.window];
        if (s.open)
        {
            w.hello();
            CHECK (presetNames (w.host.ofType ("init").back().payload["presets"]) == juce::String (s.names));
        }
        else
        {
            w.core.handleUi (presetsMessage (s.names));
        }
        CHECK (presetNames (juce::JSON::parse (file.loadFileAsString())) == juce::String (s.file));
        CHECK_FALSE (file.getSiblingFile ("User presets.json.tmp").exists());
    }
    // Merging is silent: none of the saves above may leave a message for the user.
    for (auto& w : windows)
        CHECK (w.proc.popToast().isEmpty());
    folder.deleteRecursively();
}

TEST_CASE ("editor core: a presets file that is not a list is kept aside before a save")
{
    struct Case
    {
        const char* text;
        const char* earlierCopy; // a ".bad" already there, or none
        const char* copyName;    // where the old text must be afterwards, or none
    };
    // Text that parses but is no list, such as an object or 42, is treated like broken text. When
    // a ".bad" file is already there, the new copy takes a numbered name, so "older" is kept as
    // well. Empty text and plain white space are overwritten without a copy.
    const Case cases[] = {
        { "{broken", nullptr, "User presets.json.bad" },
        { R"({"name":"x","style":"groove"})", nullptr, "User presets.json.bad" },
        { "42", nullptr, "User presets.json.bad" },
        { "{new broken", "older", "User presets.json(2).bad" },
        { "", nullptr, nullptr }, // nothing in it to lose
        { " \r\n", nullptr, nullptr },
    };
    auto folder = TarnwellProcessor::appSupportFolder();
    for (const auto& c : cases)
    {
        const std::string shown = c.text;
        CAPTURE (shown);
        // A ".bad" file left from the case before would change the name the next copy gets, and
        // the count at the end.
        folder.deleteRecursively();
        folder.createDirectory();
        const auto file = folder.getChildFile ("User presets.json");
        file.replaceWithText (c.text);
        if (c.earlierCopy != nullptr)
            folder.getChildFile ("User presets.json.bad").replaceWithText (c.earlierCopy);
        Fixture f;
        f.hello();
        f.core.handleUi (presetsMessage ("y"));
        CHECK (presetNames (juce::JSON::parse (file.loadFileAsString())) == "y");
        const auto toast = f.proc.popToast();
        if (c.copyName != nullptr)
        {
            CHECK (folder.getChildFile (c.copyName).loadFileAsString() == c.text);
            CAPTURE (toast.toStdString());
            // The user is told the copy's actual name, including the "(2)" when the plain one was
            // taken.
            CHECK (toast.contains (c.copyName));
        }
        else
        {
            CHECK (toast.isEmpty());
        }
        if (c.earlierCopy != nullptr)
            CHECK (folder.getChildFile ("User presets.json.bad").loadFileAsString() == c.earlierCopy);
        // Each comparison counts as 0 or 1, so the sum is the number of copies to expect: 2 with
        // an earlier copy, 1 for a first one, 0 when there was nothing to keep.
        CHECK (folder.findChildFiles (juce::File::findFiles, false, "*.bad").size() == (c.copyName != nullptr) + (c.earlierCopy != nullptr));
    }
    folder.deleteRecursively();
}

TEST_CASE ("editor core: uploads")
{
    Fixture f;
    std::vector<juce::MemoryBlock> received;
    // Receives the uploads that are whole and not meant for the library. An empty `received`
    // therefore means refused in most subcases, but read into the library in one of them.
    f.core.setDropSink ([&] (const juce::String&, const juce::String&, const juce::MemoryBlock& b) { received.push_back (b); });
    auto chunk = [&] (const void* data, size_t n) {
        auto m = msg (R"({"type":"dropChunk"})");
        m.getDynamicObject()->setProperty ("data", juce::Base64::toBase64 (data, n));
        f.core.handleUi (m);
    };
    // The test body starts afresh for each subcase, so the fixture, the sink and these bytes are
    // new every time. 819200 is one piece of 786432 and a rest of 32768.
    std::vector<char> bytes (819200);
    // 7 and 256 have no common factor, so all 256 byte values appear, zero and those above 127
    // included. Damage in the base64 step would show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (char) (i * 7);

    SUBCASE ("a whole upload in 768 KiB pieces arrives byte for byte")
    {
        f.core.handleUi (msg (R"({"type":"dropBegin","name":"a.mid","size":819200})"));
        chunk (bytes.data(), 786432);
        chunk (bytes.data() + 786432, bytes.size() - 786432);
        f.core.handleUi (msg (R"({"type":"dropEnd"})"));
        // The first end closes the upload. Without that the sink would get the same file twice.
        f.core.handleUi (msg (R"({"type":"dropEnd"})")); // a second end is ignored
        REQUIRE (received.size() == 1);
        CHECK (received[0] == juce::MemoryBlock (bytes.data(), bytes.size()));
    }
    SUBCASE ("one byte short of what was announced is refused with the user's sentence")
    {
        f.core.handleUi (msg (R"({"type":"dropBegin","name":"b.wav","size":1000})"));
        chunk (bytes.data(), 999);
        f.core.handleUi (msg (R"({"type":"dropEnd"})"));
        CHECK (received.empty());
        CHECK (f.proc.popToast() == "Only part of b.wav arrived. Drag it in again.");
    }
    SUBCASE ("more than announced is cut off and refused")
    {
        f.core.handleUi (msg (R"({"type":"dropBegin","name":"c.wav","size":10})"));
        // One byte over the announced 10. The surplus must not turn into a file that is cut to fit
        // and then accepted as whole.
        chunk (bytes.data(), 11);
        f.core.handleUi (msg (R"({"type":"dropEnd"})"));
        CHECK (received.empty());
        CHECK (f.proc.popToast().startsWith ("Only part of"));
    }
    SUBCASE ("an announced size over the page's limit never buffers")
    {
        // 300000000 is above the general limit of 250 x 1024 x 1024 = 262144000, so the
        // announcement alone decides, whatever the pieces bring.
        f.core.handleUi (msg (R"({"type":"dropBegin","name":"big.wav","size":300000000})"));
        chunk (bytes.data(), 100);
        f.core.handleUi (msg (R"({"type":"dropEnd"})"));
        CHECK (received.empty());
        CHECK (f.proc.popToast().startsWith ("Only part of"));
    }
    SUBCASE ("a library file may be as large as the page lets through, not a byte more")
    {
        // The page's limit is 20 x 1024 x 1024 bytes; its general one 250 x 1024 x 1024.
        CHECK (tw::EditorCore::maxDropBytes == 250LL * 1024 * 1024);
        const juce::int64 limit = 20LL * 1024 * 1024;
        std::vector<char> big ((size_t) limit + 1, 'b');
        struct Case
        {
            juce::int64 size;
            bool announced, accepted;
        };
        // The limit is tested exactly and one byte above it. In the last case no size is
        // announced, so the excess can be noticed only by counting the bytes as they come in.
        for (const auto c : { Case { limit, true, true }, Case { limit + 1, true, false }, Case { limit + 1, false, false } })
        {
            CAPTURE (c.size);
            CAPTURE (c.announced);
            received.clear();
            auto begin = msg (R"({"type":"dropBegin","name":"lib.mid","purpose":"library"})");
            if (c.announced)
                begin.getDynamicObject()->setProperty ("size", (double) c.size);
            f.core.handleUi (begin);
            // 20971520 bytes make 26 full pieces and one of 524288. The min keeps the last piece
            // from reading beyond the buffer.
            for (juce::int64 at = 0; at < c.size; at += 786432)
                chunk (big.data() + at, (size_t) std::min<juce::int64> (786432, c.size - at));
            f.core.handleUi (msg (R"({"type":"dropEnd"})"));
            // The library answers from its store thread. Without waiting here the events below
            // would be read before the answer is in.
            f.settle();
            if (c.accepted)
            {
                // A whole library upload is read into the library, not saved as a drop.
                CHECK (received.empty());
                // The fixture is shared by the three cases, so events of earlier ones are still in
                // the list and the last one is the answer to this upload.
                const auto items = f.host.ofType ("libraryItems");
                REQUIRE (! items.empty());
                juce::MemoryOutputStream text; // a member of JSON text goes as base64
                juce::Base64::convertFromBase64 (text, items.back().payload["items"].toString());
                const auto read = juce::JSON::parse (text.toString());
                CHECK (read[0]["path"] == juce::var ("(dropped) lib.mid"));
                // The content is plain letters, so being read and rejected as MIDI is the proof
                // that the whole file was let through to the library.
                CHECK (read[0]["error"] == juce::var ("Not a standard MIDI file."));
                CHECK (f.proc.popToast().isEmpty());
            }
            else
            {
                CHECK (received.empty());
                CHECK (f.proc.popToast() == "Only part of lib.mid arrived. Drag it in again.");
                // The page gives a drop its own summary; a running import's progress is left alone.
                const auto items = f.host.ofType ("libraryItems");
                REQUIRE (! items.empty());
                CHECK (items.back().payload["items"].size() == 0);
                CHECK (items.back().payload["dropped"] == juce::var (true));
            }
        }
    }
    SUBCASE ("no size and some bytes is accepted; chunks outside an upload are ignored")
    {
        chunk (bytes.data(), 5);
        f.core.handleUi (msg (R"({"type":"dropBegin","name":"d.mid"})"));
        chunk (bytes.data(), 5);
        f.core.handleUi (msg (R"({"type":"dropEnd"})"));
        REQUIRE (received.size() == 1);
        // 5 and not 10: the piece sent before dropBegin was not held over into the upload.
        CHECK (received[0].getSize() == 5);
    }
    SUBCASE ("a piece that is not base64, and an empty drop")
    {
        f.core.handleUi (msg (R"({"type":"dropBegin","name":"e.mid","size":3})"));
        // Three bytes were announced and none can be decoded, so the upload ends short and gets
        // the same sentence as one with a missing piece.
        f.core.handleUi (msg (R"({"type":"dropChunk","data":"%%%"})"));
        f.core.handleUi (msg (R"({"type":"dropEnd"})"));
        CHECK (f.proc.popToast() == "Only part of e.mid arrived. Drag it in again.");
        f.hello();
        f.host.events.clear();
        // With no name to show, the sentence speaks of "the dropped file". The page still gets an
        // empty, finished answer, so an import that waits for this drop can end.
        f.core.handleUi (msg (R"({"type":"dropBegin","name":"","size":0,"purpose":"library"})"));
        f.core.handleUi (msg (R"({"type":"dropEnd"})"));
        CHECK (f.proc.popToast() == "the dropped file came through empty. Save it to disk first, then drag it in again.");
        auto items = f.host.ofType ("libraryItems");
        REQUIRE (items.size() == 1);
        CHECK (items[0].payload["items"].size() == 0);
        CHECK (items[0].payload["finished"] == juce::var (true));
        CHECK (received.empty());
    }
}

TEST_CASE ("editor core: thousands of malformed page messages crash nothing and change no stored file")
{
    Fixture f;
    auto folder = TarnwellProcessor::appSupportFolder();
    folder.createDirectory();
    // Both files hold valid lists with different content, so a rewrite, an emptied file or a
    // mix-up of the two would be seen at the end.
    folder.getChildFile ("Kept lines.json").replaceWithText ("[1]");
    folder.getChildFile ("User presets.json").replaceWithText ("[2]");
    f.hello();
    const char* types[] = { "hello", "param", "gesture", "note", "pattern", "cap", "studio", "skin", "resize", "play",
                            "stopAll", "capture", "chromaReset", "phone", "export", "drag", "kept", "presets",
                            "dropBegin", "dropChunk", "dropEnd", "libraryLoad", "", "HELLO", "x" };
    const char* keys[] = { "id", "v", "w", "mode", "bars", "on", "kept", "presets", "data", "size", "name", "purpose", "m", "studio" };
    // A fixed seed repeats the same run, so a failure can be looked at again. Adding a random call
    // or an entry to the lists shifts everything that follows.
    juce::Random rng (1234);
    // Makes one random value, and for lists calls itself for up to two members. From depth 20 on
    // lists stay empty, which puts an end to the nesting. NaN, infinity and numbers near 1e300 are
    // included because converting them to an int without a check is undefined in C++.
    std::function<juce::var (int)> junk = [&] (int depth) -> juce::var {
        switch (rng.nextInt (9))
        {
            case 0: return rng.nextInt();
            case 1: return rng.nextDouble() * 1e300 * (rng.nextBool() ? 1 : -1);
            case 2: return std::numeric_limits<double>::quiet_NaN();
            case 3: return juce::String::repeatedString ("A", rng.nextInt (64));
            case 4: return rng.nextBool();
            case 5: return {};
            case 6:
            {
                juce::Array<juce::var> a;
                if (depth < 20)
                    for (int i = rng.nextInt (3); --i >= 0;)
                        a.add (junk (depth + 1));
                return a;
            }
            case 7: return juce::var (new juce::DynamicObject());
            default: return std::numeric_limits<double>::infinity();
        }
    };
    for (int i = 0; i < 4000; ++i)
    {
        juce::var m;
        // About one message in ten is no proper message at all but a bare value or list. Of the
        // rest, one in eight has a random value for its type.
        if (rng.nextInt (10) == 0)
            m = junk (0);
        else
        {
            auto* o = new juce::DynamicObject();
            m = juce::var (o);
            o->setProperty ("type", rng.nextInt (8) == 0 ? junk (0) : juce::var (types[rng.nextInt (std::size (types))]));
            for (int k = rng.nextInt (4); --k >= 0;)
            {
                const juce::String key = keys[rng.nextInt (std::size (keys))];
                auto value = junk (0);
                // A list would be a real change to those files, not a malformed one: anything else.
                while ((key == "kept" || key == "presets") && value.isArray())
                    value = junk (0);
                o->setProperty (key, value);
            }
        }
        f.core.handleUi (m);
        // Ticks in between let the core act on what the messages left behind, so that a bad value
        // stored earlier is also used and not just accepted.
        if (i % 50 == 0)
            f.core.tick();
    }
    CHECK (folder.getChildFile ("Kept lines.json").loadFileAsString() == "[1]");
    CHECK (folder.getChildFile ("User presets.json").loadFileAsString() == "[2]");
    // Resize messages with huge, negative or non-numeric widths were among the 4000, and the
    // window must still be within the editor's own limits.
    CHECK (f.host.width >= 1080);
    CHECK (f.host.width <= 2560);
    folder.deleteRecursively();
}

TEST_CASE ("editor core: the first-click fix runs at hello, then every 15th tick until it is done")
{
    // A window whose web view is found on the third try.
    struct LateView : twtest::FakeEditorHost
    {
        int missesLeft = 2;
        bool takeFirstClick() override
        {
            ++firstClickRuns;
            // Compares first and then counts down: 2 and 1 fail, 0 succeeds on the third call, and
            // later calls go on succeeding.
            return missesLeft-- <= 0;
        }
    };
    TarnwellProcessor proc;
    LateView host;
    tw::EditorCore core { proc, host };
    for (int i = 0; i < 30; ++i)
        core.tick();
    CHECK (host.firstClickRuns == 0); // nothing before hello
    core.handleUi (msg (R"({"type":"hello"})"));
    CHECK (host.firstClickRuns == 1);
    struct Step
    {
        int ticks, runs;
    };
    // The counts are totals. Tick 15 makes the second try and tick 30 the third, which succeeds,
    // so 60 more ticks, or four further due ones, add nothing.
    for (const auto s : { Step { 14, 1 }, Step { 1, 2 }, Step { 14, 2 }, Step { 1, 3 }, Step { 60, 3 } })
    {
        for (int i = 0; i < s.ticks; ++i)
            core.tick();
        CHECK (host.firstClickRuns == s.runs);
    }
    // Every hello runs it again.
    core.handleUi (msg (R"({"type":"hello"})"));
    // A success is not remembered over a new hello, since a page that loads again may need the
    // click handling set up again.
    CHECK (host.firstClickRuns == 4);

#if ! defined(__APPLE__)
    // Elsewhere the platform's web view takes the first click itself: done, nothing to do.
    CHECK (tarnwell_firstclick::takeFirstClick (nullptr));
    CHECK (juce::String (tarnwell_firstclick::note).isEmpty());
#endif
}

TEST_CASE ("editor core: a stored project that no longer parses reaches the page as its text, not as none")
{
    // A new project and a damaged one must not look alike: the page keeps the damaged one.
    using PT = TarnwellProcessor::PageText;
    struct Case
    {
        const char* stored;
        juce::var expected;
    };
    // Text that does not parse is handed over as a string, while an empty store gives no value.
    // The page can thus tell a damaged project from a new one by the type alone.
    for (const Case& c : { Case { "", juce::var() }, Case { R"({"a":1)", juce::var (R"({"a":1)") },
                           Case { "not json", juce::var ("not json") } })
    {
        CAPTURE (c.stored);
        Fixture f;
        f.proc.setPageText (PT::studio, c.stored);
        f.hello();
        REQUIRE (! f.host.events.empty());
        CHECK (f.host.events[0].payload["studio"] == c.expected);
        // Opening the window must leave the stored text as it was, or the damaged project would be
        // lost by merely looking at it.
        CHECK (f.proc.pageText (PT::studio) == c.stored);
    }
    Fixture f;
    f.proc.setPageText (PT::studio, R"({"a":[1,2]})");
    f.hello();
    REQUIRE (! f.host.events.empty());
    // The blanks after the colon and the comma come from writing the value out again. The stored
    // text has none, so this shows that a good project arrives parsed and not as its text.
    CHECK (juce::JSON::toString (f.host.events[0].payload["studio"], true) == R"({"a": [1, 2]})");
}

TEST_CASE ("editor core: export, drag, dragAudio, saveAudio and reveal are its own, through the window's desktop")
{
    Fixture f;
    for (const auto* type : { "export", "drag", "dragAudio", "saveAudio", "reveal" })
        CHECK_MESSAGE (f.core.hasHandler (type), type);
    f.core.handleUi (msg (R"({"type":"reveal"})"));
    REQUIRE (f.host.fakeDesktop.reveals.size() == 1);
    CHECK (f.host.fakeDesktop.reveals[0] == TarnwellProcessor::midiFolder());
    f.core.handleUi (msg (R"({"type":"drag","item":{"name":"Bounce","bars":1,"notes":[{"s":0,"l":2,"m":40,"v":0.9}]}})"));
    REQUIRE (f.host.fakeDesktop.drags.size() == 1);
    // A drag hands over paths, so the MIDI file has to be on disk before the drag begins. The
    // check looks at the first path of the first drag.
    const juce::File dragged (f.host.fakeDesktop.drags[0][0]);
    CHECK (dragged.existsAsFile());
    CHECK (dragged.hasFileExtension ("mid"));
    CHECK (dragged.isAChildOf (TarnwellProcessor::midiFolder()));
    f.core.handleUi (msg (R"({"type":"export","how":"file","items":[{"name":"Bounce","bars":1,"notes":[{"s":0,"l":2,"m":40}]}]})"));
    // Exporting as a file leaves the place to the user: the request ends in one file chooser on
    // the window's desktop.
    CHECK (f.host.fakeDesktop.choosers.size() == 1);
}
