// Saved states a damaged or hostile project could hand the plug-in: each is read without
// harm, the part that is too large or too deep is left out with a message, the rest restores.
#include <doctest/doctest.h>

#include "ProcessorHarness.h"
#include "StateBlocks.h"

#include <functional>

namespace
{
using twtest::blockOfXml;
using twtest::setParam;
using twtest::paramDefaultOf;
using twtest::paramValueOf;
using twtest::saveOf;
using twtest::xmlTextOf;

juce::String repeat (const juce::String& s, int n)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < n; ++i)
        out << s;
    return out.toString();
}

/** The text with one root attribute's written value replaced by `raw` (already escaped). */
juce::String withAttribute (const juce::String& xml, const juce::String& name, const juce::String& raw)
{
    const auto key = " " + name + "=\"";
    const int at = xml.indexOf (key);
    REQUIRE (at > 0);
    const int from = at + key.length();
    return xml.substring (0, from) + raw + xml.substring (xml.indexOf (from, "\""));
}

/** The written value of one root attribute. */
juce::String attributeOf (const juce::String& xml, const juce::String& name)
{
    const auto key = " " + name + "=\"";
    const int from = xml.indexOf (key) + key.length();
    REQUIRE (from >= key.length());
    return xml.substring (from, xml.indexOf (from, "\""));
}

/** The demo stem's own analysis as a save writes it (the same on every instance). */
const juce::String& demoAnalysis()
{
    static const juce::String text = [] {
        TarnwellProcessor p;
        REQUIRE (twtest::waitForAnalysis (p));
        return attributeOf (xmlTextOf (saveOf (p)), "analysis");
    }();
    return text;
}

/** A save with the demo's own analysis (made anew by every instance, however late) written
    as none; any other analysis stays. */
juce::String withoutDemoAnalysis (const juce::String& xml)
{
    return attributeOf (xml, "analysis") == demoAnalysis() ? withAttribute (xml, "analysis", "null") : xml;
}

/** A good state: a parameter, page texts, a width and a line. */
juce::String goodXml()
{
    TarnwellProcessor p;
    setParam (p, "cut", 7.5f);
    p.setPageText (TarnwellProcessor::PageText::skin, "moss");
    p.setPageText (TarnwellProcessor::PageText::studio, R"({"original":[]})");
    p.setPageText (TarnwellProcessor::PageText::cap, R"({"bars":4})");
    p.editorWidth = 1500;
    p.setPatternFromVar (juce::JSON::parse (R"({"bars":1,"notes":[{"step":0,"len":2,"m":40}]})"));
    // A new instance analyses its demo at once, and a save holds the analysis once it is in:
    // the good state is the one saved before, whenever the machine finishes.
    REQUIRE (twtest::waitForAnalysis (p));
    return withoutDemoAnalysis (xmlTextOf (saveOf (p)));
}

/** JSON nested `depth` deep as it stands in an attribute. */
juce::String deepJson (int depth) { return "{&quot;a&quot;:" + repeat ("[", depth) + repeat ("]", depth) + "}"; }

/** Runs `f` on a thread with a small stack, as a host's worker thread may have. */
void onSmallStack (std::function<void()> f)
{
    struct Runner : juce::Thread
    {
        explicit Runner (std::function<void()> fn) : juce::Thread ("small stack", 256 * 1024), work (std::move (fn)) {}
        void run() override { work(); }
        std::function<void()> work;
    } runner (std::move (f));
    REQUIRE (runner.startThread());
    REQUIRE (runner.waitForThreadToExit (60000));
}

juce::String allToasts (TarnwellProcessor& p)
{
    juce::String all;
    for (auto t = p.popToast(); t.isNotEmpty(); t = p.popToast())
        all << t << "\n";
    return all;
}
} // namespace

TEST_CASE ("state guard: a part too deep or too large is left out with a message, the rest restores")
{
    const auto good = goodXml();
    struct Case
    {
        const char* attribute;
        juce::String raw;
        const char* named;
    };
    const Case cases[] = {
        { "analysis", deepJson (60000), "the stem analysis" },
        { "pattern", deepJson (60000), "the line" },
        { "studio", deepJson (60000), "the project's page" },
        { "cap", deepJson (60000), "the capture settings" },
        { "shape", deepJson (60000), "the tone shape" },
        { "pattern", "{&quot;bars&quot;:1,&quot;notes&quot;:[" + repeat ("{&quot;step&quot;:0,&quot;m&quot;:40},", 300000) + "1]}",
          "the line" },
        { "pattern", "{" + repeat ("&quot;k&quot;:1,", 5000) + "&quot;z&quot;:0}", "the line" }, // too many members
        { "studio", "[" + repeat ("99999999999999999999,", 3) + "1]", "the project's page" },       // integers JUCE overflows
        { "skin", repeat ("x", 70000), "the skin" },
        { "stemName", repeat ("x", 70000), "the stem" },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.attribute);
        CAPTURE (c.named);
        const auto block = blockOfXml (withAttribute (good, c.attribute, c.raw));
        TarnwellProcessor p;
        const int gen = p.stateGen;
        onSmallStack ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
        CHECK (p.stateGen == gen + 1);
        const auto toasts = allToasts (p);
        CHECK (toasts.contains (c.named));
        // Everything else came back.
        CHECK (paramValueOf (p, "cut") == doctest::Approx (7.5f));
        CHECK (p.editorWidth == 1500);
        if (juce::String (c.attribute) != "skin")
            CHECK (p.pageText (TarnwellProcessor::PageText::skin) == "moss");
        else
            CHECK (p.pageText (TarnwellProcessor::PageText::skin) == "wennet");
        if (juce::String (c.attribute) == "pattern")
        {
            CHECK (p.patternForPage().isVoid());
            CHECK (p.passNotesForPage().empty());
        }
        else
            CHECK (p.passNotesForPage().size() == 1);
        if (juce::String (c.attribute) == "studio")
            CHECK (p.pageText (TarnwellProcessor::PageText::studio).isEmpty());
        else
            CHECK (p.pageText (TarnwellProcessor::PageText::studio) == R"({"original":[]})");
        // What was left out is not saved again; the rest is.
        REQUIRE (twtest::waitForAnalysis (p));
        const auto again = withoutDemoAnalysis (xmlTextOf (saveOf (p)));
        CHECK (again.contains ("<PARAM id=\"cut\" value=\"7.5"));
        CHECK (again.length() < good.length() + 1000);
    }
}

TEST_CASE ("state guard: a page text that merely does not parse is kept for the page, untouched")
{
    const auto block = blockOfXml (withAttribute (goodXml(), "studio", "{&quot;original&quot;:[1,2"));
    TarnwellProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    CHECK (p.pageText (TarnwellProcessor::PageText::studio) == R"({"original":[1,2)");
    CHECK (allToasts (p).isEmpty());
}

TEST_CASE ("state guard: XML nested deeper than any stack, and a hundred thousand unknown attributes")
{
    const auto good = goodXml();
    const int open = good.indexOf ("<PARAM ");
    REQUIRE (open > 0);
    const auto deep = good.substring (0, open) + repeat ("<a>", 100000) + repeat ("</a>", 100000) + good.substring (open);
    const int rootEnd = good.indexOf (" version=");
    const auto many = good.substring (0, rootEnd) + repeat (" x=\"1\"", 1) + [] {
        juce::MemoryOutputStream out;
        for (int i = 0; i < 100000; ++i)
            out << " u" << i << "=\"&quot;" << i << "&quot;\"";
        return out.toString();
    }() + good.substring (rootEnd);

    for (const auto& xml : { deep, many })
    {
        const auto block = blockOfXml (xml);
        TarnwellProcessor p;
        onSmallStack ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
        CHECK (paramValueOf (p, "cut") == doctest::Approx (7.5f));
        CHECK (p.passNotesForPage().size() == 1);
        // Neither the unknown elements nor the unknown attributes are carried into the next save.
        const auto again = xmlTextOf (saveOf (p));
        CHECK_FALSE (again.contains ("<a"));
        CHECK_FALSE (again.contains (" u1="));
        CHECK_FALSE (again.contains (" x="));
        CHECK (again == good);
    }
}

TEST_CASE ("state guard: every PARAM entry is checked, and the first with an id is the one read")
{
    const auto good = goodXml();
    struct Case
    {
        juce::String extra; ///< children added after the saved ones
        juce::String replaceFrom, replaceTo;
        const char* id;
        float want; ///< NaN: the parameter's default
    };
    const float dflt = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { R"(<PARAM id="cut" value="NaN"/>)", {}, {}, "cut", 7.5f },       // a later NaN is not applied
        { R"(<PARAM id="cut" value="Infinity"/><PARAM id="cut" value="1"/>)", {}, {}, "cut", 7.5f },
        { R"(<Other id="cut" value="nan"/>)", {}, {}, "cut", 7.5f },       // not a parameter entry
        { R"(<PARAM id="cut" value="3"/>)", R"(id="cut" value=")", R"(id="cut" value="nan" x=")", "cut", dflt },
        { {}, R"(id="cut" value=")", R"(id="cut" value="7.5 volts" x=")", "cut", dflt }, // wrong type
        { {}, R"(id="cut" value=")", R"(id="cut" value="" x=")", "cut", dflt },
        { {}, R"(id="cut" value=")", R"(id="cut" x=")", "cut", dflt },     // no value at all
        { {}, R"(<PARAM id="cut")", R"(<PARAM id="CUT")", "cut", dflt },  // not its id
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.extra);
        CAPTURE (c.replaceTo);
        auto xml = good;
        if (c.replaceFrom.isNotEmpty())
            xml = xml.replace (c.replaceFrom, c.replaceTo);
        xml = xml.replace ("</Tarnwell>", c.extra + "</Tarnwell>");
        const auto block = blockOfXml (xml);
        TarnwellProcessor p;
        setParam (p, "cut", 30.0f);
        p.setStateInformation (block.getData(), (int) block.getSize());
        const float want = std::isnan (c.want) ? paramDefaultOf (p, c.id) : c.want;
        CHECK (paramValueOf (p, c.id) == doctest::Approx (want));
        CHECK (std::isfinite (*p.params.getRawParameterValue (c.id)));
        // Saved again: one entry per parameter, each a finite number.
        const auto again = xmlTextOf (saveOf (p));
        CHECK (again.indexOf ("<PARAM id=\"cut\"") == again.lastIndexOf ("<PARAM id=\"cut\""));
        CHECK_FALSE (again.containsIgnoreCase ("nan"));
        CHECK_FALSE (again.containsIgnoreCase ("inf"));
        CHECK_FALSE (again.contains ("<Other"));
    }
}

TEST_CASE ("state guard: attributes of the wrong type take their defaults, and the next good state plays")
{
    const auto good = goodXml();
    auto xml = withAttribute (good, "w", "wide");
    xml = withAttribute (xml, "stemIsDemo", "{&quot;x&quot;:1}");
    xml = withAttribute (xml, "pattern", "[1,2,3]");
    xml = withAttribute (xml, "analysis", "&quot;text&quot;");
    twtest::ProcessorHarness h (48000.0, 512);
    auto& p = h.proc();
    const auto bad = blockOfXml (xml);
    p.setStateInformation (bad.getData(), (int) bad.getSize());
    CHECK (p.editorWidth == 1320);
    CHECK (p.patternForPage().isVoid());
    // The analysis that is no object is left out: the instance keeps the demo's own.
    CHECK_FALSE (p.analysisForPage().isString());
    CHECK (paramValueOf (p, "cut") == doctest::Approx (7.5f));

    const auto wide = blockOfXml (withAttribute (good, "w", "1e300"));
    p.setStateInformation (wide.getData(), (int) wide.getSize());
    CHECK (p.editorWidth == std::numeric_limits<int>::max()); // held in range; the window clamps it

    // The next good state restores and its line plays. Its demo stem comes with no saved
    // analysis, so the demo's analysis (made anew) is the one part that may differ.
    const auto fine = blockOfXml (good);
    p.setStateInformation (fine.getData(), (int) fine.getSize());
    REQUIRE (twtest::waitForAnalysis (p));
    CHECK (withoutDemoAnalysis (xmlTextOf (saveOf (p))) == good);
    h.playHead.t.playing = true;
    p.modeRequest = 3;
    h.run (48000);
    CHECK (p.playMode == 3);
    CHECK (h.notesOf (vt::NoteEvent::on).size() >= 1);
}
