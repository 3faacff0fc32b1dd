// The saved state's readers: the one-pass XML reader and the strict JSON check.
#include <doctest/doctest.h>

#include <string>

#include "shell/JsonGuard.h"
#include "shell/StateXml.h"

namespace
{
// Builds the very long inputs below; reserving the full size first avoids repeated regrowth.
std::string repeat (std::string_view s, size_t n)
{
    std::string out;
    out.reserve (s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

TEST_CASE ("state xml: the state's one line gives the root's attributes and its children")
{
    // The input mixes double and single quotes and puts spaces around one equals sign, which the
    // reader must accept alike.
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?> <Tarnwell stemPath="" pattern="{&quot;bars&quot;:1}" w="1320">)"
                             R"(<PARAM id="cut" value="16.0"/><PARAM id='vol' value = '0.8' /></Tarnwell>)";
    const auto x = tw::readStateXml (text);
    // The result is an optional that the lines below dereference, so the test must stop here if it
    // is empty.
    REQUIRE (x.has_value());
    CHECK (x->root.name == "Tarnwell");
    REQUIRE (x->root.attributes.size() == 3);
    // The reader keeps attribute text as written; turning references into characters is a separate
    // call to decodeXmlText that the caller has to make.
    CHECK (x->root.find ("pattern")->raw == "{&quot;bars&quot;:1}");
    CHECK (tw::decodeXmlText (x->root.find ("pattern")->raw) == R"({"bars":1})");
    // A missing attribute gives a null pointer, so callers must test it before reading the raw
    // text.
    CHECK (x->root.find ("missing") == nullptr);
    REQUIRE (x->children.size() == 2);
    CHECK (x->children[1].name == "PARAM");
    CHECK (x->children[1].find ("value")->raw == "0.8");

    // A root with no children, and comments, declarations and text around the elements.
    CHECK (tw::readStateXml ("<Tarnwell a=\"1\"/>")->children.empty());
    // Only C counts as a child. The tags inside the CDATA section and the comment are plain
    // content, the entity declaration's closing bracket must not end the DOCTYPE early, and a
    // leading byte order mark and text after the root are tolerated.
    const auto y = tw::readStateXml ("\xEF\xBB\xBF<!DOCTYPE x [<!ENTITY e \"v\">]><!-- c --><R>text<![CDATA[<no/>]]><?pi x?><C/><!--<D/>--></R> trailing");
    REQUIRE (y.has_value());
    CHECK (y->children.size() == 1);
}

TEST_CASE ("state xml: deep nesting costs no stack and only the root's children are kept")
{
    // Deep enough that a reader calling itself once per level would risk running out of stack.
    const size_t depth = 200000;
    const std::string text = "<Tarnwell w=\"1\"><PARAM id=\"cut\" value=\"1\"/>" + repeat ("<a b=\"1\">", depth) + repeat ("</a>", depth)
                             + "<PARAM id=\"vol\" value=\"0.5\"/></Tarnwell>";
    const auto x = tw::readStateXml (text);
    REQUIRE (x.has_value());
    // The three are cut, the outermost a, and vol. The other 199,999 elements are read past but
    // not stored, and the reader must still find its way back to the root's level to see vol.
    REQUIRE (x->children.size() == 3);
    CHECK (x->children[0].find ("id")->raw == "cut");
    CHECK (x->children[1].name == "a");
    CHECK (x->children[2].find ("id")->raw == "vol");
}

TEST_CASE ("state xml: text that is not well-formed gives nothing")
{
    // Covers input that ends early, unquoted or incomplete attributes, and tags that close in the
    // wrong order or in another letter case. A root whose start tag is complete but never closed
    // also gives nothing, so a truncated state is not half read.
    for (const char* bad : { "", "   ", "no xml", "<", "<Tarnwell", "<Tarnwell a=\"1\">", "<Tarnwell a=1/>", "<Tarnwell a=\"1/>",
                             "<Tarnwell><PARAM></Tarnwell>", "<Tarnwell></tarnwell>", "<Tarnwell><a><b></a></b></Tarnwell>",
                             "<!-- open", "<Tarnwell a/>", "<Tarnwell =\"1\"/>", "< Tarnwell/>", "<Tarnwell><!-- x</Tarnwell>" })
    {
        CAPTURE (std::string (bad));
        CHECK_FALSE (tw::readStateXml (bad).has_value());
    }
}

TEST_CASE ("state xml: references resolve as JUCE's reader resolves them, and the text is always UTF-8")
{
    struct Case
    {
        // These are std::string because the last row contains a NUL; it is built with an explicit
        // length of 3, as a plain literal would end at the NUL.
        std::string raw, want;
    };
    // Invalid bytes are replaced one by one: FF gives one U+FFFD, C3 without its second byte gives
    // another, the bracket after it is kept, and the cut pair E2 82 gives two. A numeric reference
    // outside the valid code points gives one for the whole reference.
    const Case cases[] = {
        { "&quot;&amp;&lt;&gt;&apos;", "\"&<>'" },
        { "&QUOT;&Amp;", "\"&" },                      // any letter case
        { "&#65;&#x42;&#X43;", "ABC" },
        { "&#xE9;&#8364;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "&unknown; & &&", "&unknown; & &&" },         // stays as written
        { "&#0;a&#x0;", "a" },                         // NUL dropped
        { "&#xD800;&#99999999;", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // no code point: U+FFFD
        { "&#;&#x;&#12a;", "&#;&#x;&#12a;" },
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { "\xFF\xC3(\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD" }, // invalid and cut sequences
        { "\xC0\xAF\xED\xA0\x80", repeat ("\xEF\xBF\xBD", 5) }, // overlong, surrogate
        { std::string ("a\0b", 3), "ab" },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.raw);
        CHECK (tw::decodeXmlText (c.raw) == c.want);
    }
    // A long run of bare ampersands is read in one pass (it would take minutes otherwise).
    CHECK (tw::decodeXmlText (repeat ("&", 2000000)).size() == 2000000);
}

TEST_CASE ("json check: strict JSON within the limits, and why anything else is refused")
{
    using tw::JsonCheck;
    tw::JsonLimits small;
    // About a million bytes, well above the longest row of 100,000, so no row below is refused for
    // its size.
    small.maxBytes = 1 << 20;
    // Inclusive: eight nested arrays pass and nine are too large.
    small.maxDepth = 8;
    // Applies to a single object: five members pass and six do not. Array elements are not held to
    // it, as the accepted seven-element array shows.
    small.maxMembers = 5;
    // Counts across the whole text: eight objects with one member each stay within the member
    // limit but bring eight different names.
    small.maxNames = 7;
    struct Case
    {
        std::string text;
        JsonCheck want;
    };
    // The first problem met decides the answer. The 100,000 open brackets are never closed, yet
    // the result is tooLarge because the ninth already breaks the depth limit. Numbers have a
    // limit as well: 18 digits pass, while 19 before the decimal point are too large.
    const Case cases[] = {
        { R"({"notes":[{"s":0,"m":40,"v":0.85,"sl":false,"gh":null}],"name":"a\"b\\u00e9\n"})", JsonCheck::ok },
        { " [ ] ", JsonCheck::ok },
        { "{}", JsonCheck::ok },
        { "null", JsonCheck::ok },
        { "-0.5e+3", JsonCheck::ok },
        { "123456789012345678", JsonCheck::ok },
        { repeat ("[", 8) + repeat ("]", 8), JsonCheck::ok },
        { R"({"a":1,"b":2,"c":3,"d":4,"e":5})", JsonCheck::ok },
        { "", JsonCheck::malformed },
        { "{'a':1}", JsonCheck::malformed },       // JUCE would read it, with other rules
        { "['[[[[']", JsonCheck::malformed },
        { "[1,]", JsonCheck::malformed },
        { R"({"a":1,})", JsonCheck::malformed },
        { "[01]", JsonCheck::malformed },
        { "[1.]", JsonCheck::malformed },
        { "[.5]", JsonCheck::malformed },
        { "[1e]", JsonCheck::malformed },
        { "[1] [2]", JsonCheck::malformed },
        { "[\"a\tb\"]", JsonCheck::malformed },    // a control character in a string
        { "[\"\\x\"]", JsonCheck::malformed },
        { "[\"\\u12\"]", JsonCheck::malformed },
        { "[\"open", JsonCheck::malformed },
        { "[1", JsonCheck::malformed },
        { "[1]]", JsonCheck::malformed },
        { "{\"a\"}", JsonCheck::malformed },
        { "{1:2}", JsonCheck::malformed },
        { "[tru]", JsonCheck::malformed },
        { "[NaN]", JsonCheck::malformed },
        { repeat ("[", 9) + repeat ("]", 9), JsonCheck::tooLarge },
        { R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6})", JsonCheck::tooLarge },
        { R"([{"a":1},{"b":1},{"c":1},{"d":1},{"e":1},{"f":1},{"g":1},{"h":1}])", JsonCheck::tooLarge },
        { R"([{"a":1},{"a":1},{"a":1},{"a":1},{"a":1},{"a":1},{"a":1}])", JsonCheck::ok }, // one name, many times
        { "[1234567890123456789]", JsonCheck::tooLarge },
        { "[-1234567890123456789.5]", JsonCheck::tooLarge },
        { repeat ("[", 100000), JsonCheck::tooLarge }, // refused at the limit, not at the end
    };
    for (const auto& c : cases)
    {
        // Shows only the start of the text, so the huge row does not flood the output.
        CAPTURE (c.text.substr (0, 80));
        CHECK (tw::checkJson (c.text, small) == c.want);
    }
    tw::JsonLimits tiny;
    // Three bytes are exactly at the limit and pass; the four-byte text is valid JSON but refused
    // for its length.
    tiny.maxBytes = 3;
    CHECK (tw::checkJson ("[1]", tiny) == JsonCheck::ok);
    CHECK (tw::checkJson ("[12]", tiny) == JsonCheck::tooLarge);
}
