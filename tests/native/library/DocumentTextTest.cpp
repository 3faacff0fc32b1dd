/*
 * Compares two functions with JUCE's own JSON code: one writes a value as a single line, the other
 * finds a document's revision in its UTF-8 text. The writer is tried on chosen values and on
 * random nested ones. The revision is tried on a table of answers, which JUCE must mostly confirm
 * too, and then on cut and altered copies of one document, where JUCE's answer is the expected
 * one. The random seeds are fixed.
 */
#include <doctest/doctest.h>

#include "library/DocumentText.h"
#include "library/KnowledgeStore.h"

#include <climits>
#include <optional>
#include <string>

namespace
{
std::string juceOneLine (const juce::var& v)
{
    return juce::JSON::toString (v, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none)).toStdString();
}

// What the store counted before: the text read by JUCE whole.
std::optional<int> juceRevision (const juce::String& text)
{
    juce::var parsed;
    // isObject holds for an array as well, which is why the "[1]" row below expects 0. A bare
    // number, text or null gives no revision.
    if (juce::JSON::parse (text, parsed).failed() || ! parsed.isObject())
        return std::nullopt;
    return tw::KnowledgeStore::revisionOf (parsed);
}

// A stored file's bytes as the store reads them (File::loadFileAsString).
juce::String asRead (const std::string& bytes) { return juce::String::createStringFromData (bytes.data(), (int) bytes.size()); }

// "none" keeps a text that is no document apart from a document of revision 0.
std::string show (const std::optional<int>& r) { return r ? std::to_string (*r) : "none"; }

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

struct RandomValues
{
    juce::Random random;

    juce::String text()
    {
        static const juce::juce_wchar pool[] = { 'a', 'Z', '0', ' ', '"', '\\', '/', '\b', '\f', '\n', '\r', '\t', 1, 0x1f, 0x7f,
                                                 0xe9, 0x2028, 0xfeff, 0x1f3b8, 0x10ffff };
        juce::String s;
        for (int n = random.nextInt (8); n > 0; --n)
            s += juce::String::charToString (pool[random.nextInt ((int) std::size (pool))]);
        return s;
    }

    juce::var scalar()
    {
        // Draws 0 to 8, so 8 reaches the default. Case 4 spreads doubles over powers of ten from
        // -20 to 19; case 5 gives whole numbers held as doubles, a different var type from the
        // ints of case 1.
        switch (random.nextInt (9))
        {
            case 0: return text();
            case 1: return random.nextInt();
            case 2: return (juce::int64) random.nextInt64();
            case 3: return random.nextDouble();
            case 4: return (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (40) - 20);
            case 5: return (double) (random.nextInt (2000) - 1000);
            case 6: return random.nextBool();
            case 7: return juce::var();
            default: return 0.8;
        }
    }

    juce::var value (int depth)
    {
        // Depths 0 to 4 may nest and depth 5 is forced to a scalar, so the recursion ends.
        // Otherwise 1 is a list, 2 an object, and both 0 and 3 fall through to a scalar.
        const int kind = depth > 4 ? 0 : random.nextInt (4);
        if (kind == 1)
        {
            juce::Array<juce::var> list;
            for (int n = random.nextInt (5); n > 0; --n)
                list.add (value (depth + 1));
            return list;
        }
        if (kind == 2)
        {
            auto* o = new juce::DynamicObject();
            // Names are "k" with a number from 4 down to 1, or start with a quote mark that needs
            // an escape. The fixed prefix keeps a name from being empty when text() returns
            // nothing.
            for (int n = random.nextInt (5); n > 0; --n)
                o->setProperty (random.nextBool() ? juce::Identifier ("k" + juce::String (n)) : juce::Identifier ("n\"\xc3\xa9" + text()),
                                value (depth + 1));
            return juce::var (o);
        }
        return scalar();
    }
};
} // namespace

TEST_CASE ("document text: one-line JSON exactly as JUCE writes it")
{
    const double inf = std::numeric_limits<double>::infinity();
    // The expected text comes from JUCE at run time, so a row needs only a value. The numbers sit
    // at edges: the smallest int and int64, a whole double, negative zero, the smallest positive
    // double and the non-finite ones.
    const juce::var cases[] = {
        juce::var(),
        juce::var::undefined(),
        true,
        INT_MIN,
        (juce::int64) LLONG_MIN,
        (juce::int64) 1767225600000,
        0.8, 3.0, -0.0, 0.1 + 0.2, 1.0e-7, 1.0e6, 123456.789, 1.0e300, 5e-324, inf, -inf, std::nan (""),
        "", "plain", "\"quoted\" \\ back/slash", "\b\f\n\r\t\x01\x1f\x7f",
        juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x8e\xb8")),
        juce::Array<juce::var>(),
        juce::Array<juce::var> { 1, juce::Array<juce::var>(), juce::var (new juce::DynamicObject()), "x" },
        object ({ { "_rev", 4 }, { "items", juce::Array<juce::var> { object ({ { "_rev", 9 }, { "v", 0.8 } }) } } }),
        object ({ { "na\"me\n", 1 }, { "\xc3\xa9t\xc3\xa9", 2.5 } }),
    };
    for (const auto& v : cases)
    {
        CAPTURE (juceOneLine (v));
        CHECK (tw::oneLineJson (v) == juceOneLine (v));
    }

    RandomValues values { juce::Random (2026) };
    for (int i = 0; i < 2000; ++i)
    {
        // REQUIRE ends the test at the first mismatch; i then says how many values to draw from
        // the same seed before it.
        const auto v = values.value (0);
        CAPTURE (i);
        REQUIRE (tw::oneLineJson (v) == juceOneLine (v));
    }
}

TEST_CASE ("document text: a stored text's revision, as reading it whole gives it")
{
    struct Case
    {
        std::string bytes;
        std::optional<int> rev;
    };
    // The nested 99 comes before the document's own 7, so a search for the first _rev would answer
    // 99.
    const std::string doc = R"({"schema":1,"items":[{"_rev":99,"notes":[{"s":0,"v":0.8}]}],"_rev":7})";
    // A text that is no document gives nullopt, while a document whose revision is missing,
    // negative or not a number gives 0. Fractions are dropped, and large values stop at INT_MAX:
    // 99999999999 gives 2147483647. The row with the bytes c0 a2 takes its answer from
    // juceRevision.
    const Case cases[] = {
        { R"({"_rev":7})", 7 },
        { R"({"items":[]})", 0 },                                   // no revision
        { doc, 7 },                                                  // one deep in the items does not count
        { R"({"items":[{"_rev":99}]})", 0 },
        { R"({"a":{"_rev":5},"_rev":{"_rev":6}})", 0 },              // a revision that is an object
        { R"({"_rev":"12"})", 0 },                                   // held as text
        { R"({"_rev":null})", 0 },
        { R"({"_rev":true})", 0 },
        { R"({"_rev":[3]})", 0 },
        { R"({"_rev":3,"_rev":8})", 8 },                             // JUCE keeps the last
        { R"({"_rev":-5})", 0 },
        { R"({"_rev":3.7})", 3 },
        { R"({"_rev":1e3})", 1000 },
        { R"({"_rev":99999999999})", INT_MAX },
        { R"({"_rev":123456789012345678901234567890})", 2147483647 },  // past JUCE's 64-bit reading: the largest
        { R"({"_rev":-123456789012345678901234567890})", 0 },
        { R"({"_rev":1e400})", 0 },                                  // past a double: not a number to count
        { R"({"_r\u0065v":4})", 4 },                                 // the name spelled with an escape
        { R"({"_rev":4,"":1})", std::nullopt },                      // JUCE refuses an empty name
        { R"({"_rev":4,"a":"\u0000"})", std::nullopt },              // ... a NUL escape
        { R"({"_rev":4,"a":"\ud800x"})", std::nullopt },             // ... a lone surrogate
        { R"({"_rev":4,"a":"\ud83c\udfb8"})", 4 },                   // a pair is fine
        { R"({"_rev":4,"a":'b'})", 4 },                              // JUCE reads a single-quoted value
        { R"({"_rev":4} trailing)", 4 },                             // and stops after the document
        { "\xef\xbb\xbf{\"_rev\":4}", 4 },                           // a byte-order mark is skipped
        { " \n{\"_rev\":4}\n", 4 },
        { "{\"_rev\":4,\"a\":\"\xc3\xa9\"}", 4 },
        { "{\"_rev\":4,\"a\":\"\xc0\xa2,\"_rev\":5}", juceRevision (asRead ("{\"_rev\":4,\"a\":\"\xc0\xa2,\"_rev\":5}")) },
        { "[1]", 0 },                                                // an array is a document of revision 0
        { "42", std::nullopt },
        { "\"text\"", std::nullopt },
        { "null", std::nullopt },
        { "", std::nullopt },
        { "{not json", std::nullopt },
        { doc.substr (0, doc.size() - 1), std::nullopt },            // cut short
        { std::string (R"({"_rev":4,"a":")") + '\0' + R"("})", std::nullopt },
    };
    for (const auto& c : cases)
    {
        // Both readers get the text after loading, not the raw bytes. The byte-order mark is
        // dropped here, so documentRevision starts at the brace.
        const auto text = asRead (c.bytes);
        CAPTURE (c.bytes);
        // The table says what JUCE does, save where JUCE's reading overflows (undefined).
        if (c.bytes.find ("1234567890123456789") == std::string::npos)
            CHECK (show (juceRevision (text)) == show (c.rev));
        CHECK (show (tw::documentRevision (tw::utf8Of (text))) == show (c.rev));
    }

    // Every cut and every one-byte change of a document reads as reading it whole reads it.
    const std::string odd = "{\"schema\":1,\"items\":[{\"_rev\":2,\"name\":\"b\\u00e9\\\"x\",\"v\":[0.5,-3e2,true,null]}],\"_rev\":12,\"z\":{}}";
    juce::Random random (7);
    // The bounds take in the empty text and the whole one. Without its last brace the text gives
    // none; whole, it gives 12, not the item's 2.
    for (size_t cut = 0; cut <= odd.size(); ++cut)
    {
        const auto text = asRead (odd.substr (0, cut));
        CAPTURE (cut);
        CHECK (show (tw::documentRevision (tw::utf8Of (text))) == show (juceRevision (text)));
    }
    const char swaps[] = "{}[]\",:\\ 0-e.u_revnt";
    for (int i = 0; i < 4000; ++i)
    {
        auto bytes = odd;
        // The - 1 leaves out the closing NUL of swaps. A minus sign over the 1 of 12 makes the
        // revision -2, which counts as 0; a changed letter in _rev makes it another name.
        bytes[(size_t) random.nextInt ((int) bytes.size())] = swaps[random.nextInt ((int) std::size (swaps) - 1)];
        const auto text = asRead (bytes);
        CAPTURE (bytes);
        REQUIRE (show (tw::documentRevision (tw::utf8Of (text))) == show (juceRevision (text)));
    }
}
