/*
 * Writes a juce::var as one line of JSON and answers questions about stored document texts,
 * building the document only when it has to. The writer appends to one string, goes down through
 * arrays and objects by recursion, and reuses the finished text of repeated names and fractions.
 * The reading functions run checkJson over the raw text and turn to JUCE's parser where that check
 * doesn't settle the answer. documentForPage relies on documentRevision to refuse a text before it
 * hands anything back.
 */
#include "library/DocumentText.h"

#include "library/KnowledgeStore.h"
#include "shell/JsonGuard.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <unordered_map>

namespace tw
{
namespace
{
// Follows JUCE's JSON writer case by case; whatever it writes in a way of its own (a
// fraction, an object type that writes itself, a method) is left to it.
struct OneLineWriter
{
    std::string out;
    const juce::JSON::FormatOptions format = juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none);
    // A library repeats a few member names and fractions many times: each is written once.
    std::unordered_map<const char*, std::string> names; // by the pooled name's text
    // Keyed by the bits of the double, not its value: 0.0 and -0.0 stay apart, and a NaN, which
    // never equals itself, can still be found again.
    std::unordered_map<std::uint64_t, std::string> fractions;

    // Appends, so it serves both a new entry in `fractions`, which starts empty, and `out` in the
    // middle of a document.
    void byJuce (const juce::var& v, std::string* into)
    {
        juce::MemoryOutputStream mo (64);
        juce::JSON::writeToStream (mo, v, format);
        into->append (static_cast<const char*> (mo.getData()), mo.getDataSize());
    }

    void text (juce::String::CharPointerType t)
    {
        out += '"';
        for (;;)
        {
            // Read as unsigned: where char is signed, a byte from 0x80 up would be negative and
            // pass the ASCII test below. ASCII steps on by one byte without decoding, and the
            // closing zero is not stepped past.
            const auto first = (unsigned char) *t.getAddress();
            juce::juce_wchar c = first;
            if (first < 0x80)
                t = juce::String::CharPointerType (t.getAddress() + (first != 0 ? 1 : 0));
            else
                c = t.getAndAdvance();
            switch (c)
            {
                case 0: out += '"'; return;
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\n': out += "\\n"; break;
                default:
                    if (c < 32)
                    {
                        static const char hex[] = "0123456789abcdef";
                        out += "\\u00";
                        out += hex[c >> 4];
                        out += hex[c & 15];
                    }
                    else if (c < 0x80)
                        out += (char) c;
                    else
                    {
                        const auto one = juce::String::charToString (c);
                        out.append (one.toRawUTF8(), one.getNumBytesAsUTF8());
                    }
            }
        }
    }

    void name (const juce::Identifier& id)
    {
        auto [it, isNew] = names.try_emplace (id.getCharPointer().getAddress());
        if (isNew)
        {
            // text() writes straight into `out`, so a first use is copied back from where it
            // began, with its quotes and escapes, ready to be appended whole next time.
            const auto from = out.size();
            text (id.getCharPointer());
            it->second.assign (out, from, std::string::npos);
        }
        else
            out += it->second;
    }

    template <typename Int>
    void whole (Int n)
    {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars can't
        // run out of room.
        char digits[24];
        out.append (digits, (size_t) (std::to_chars (digits, digits + sizeof digits, n).ptr - digits));
    }

    void value (const juce::var& v)
    {
        if (v.isString())
            text (v.toString().getCharPointer());
        else if (v.isVoid())
            out += "null";
        else if (v.isBool())
            out += (bool) v ? "true" : "false";
        else if (v.isInt())
            whole ((int) v);
        else if (v.isInt64())
            whole ((juce::int64) v);
        else if (v.isDouble())
        {
            const double d = v;
            std::uint64_t bits;
            std::memcpy (&bits, &d, sizeof bits);
            auto [it, isNew] = fractions.try_emplace (bits);
            if (isNew)
                byJuce (v, &it->second);
            out += it->second;
        }
        else if (const auto* list = v.getArray())
        {
            out += '[';
            for (int i = 0; i < list->size(); ++i)
            {
                if (i > 0)
                    out += ',';
                value (list->getReference (i));
            }
            out += ']';
        }
        else if (auto* object = v.getDynamicObject(); object != nullptr && typeid (*object) == typeid (juce::DynamicObject))
        {
            // The typeid test lets in exactly juce::DynamicObject. A cast would also accept
            // derived classes, whose own way of writing would then be lost.
            out += '{';
            bool first = true;
            for (const auto& member : object->getProperties())
            {
                if (! first)
                    out += ',';
                first = false;
                name (member.name);
                out += ':';
                value (member.value);
            }
            out += '}';
        }
        else
            byJuce (v, &out);
    }
};
} // namespace

std::string oneLineJson (const juce::var& value)
{
    OneLineWriter w;
    w.value (value);
    // A member of a local is not moved on return by itself; without std::move the whole text would
    // be copied.
    return std::move (w.out);
}

namespace
{
// A stored document is ours: no limits, only the question whether JUCE reads it.
const JsonLimits any { .maxBytes = SIZE_MAX, .maxDepth = INT_MAX, .maxMembers = SIZE_MAX, .maxNames = SIZE_MAX, .maxIntDigits = SIZE_MAX };
} // namespace

std::optional<std::string> documentForPage (std::string_view utf8)
{
    const auto at = utf8.find_first_not_of (" \t\n\r");
    // An array has a revision for documentRevision but is no document for the page, so the first
    // character must be a brace: "[1]" gives nothing here.
    if (at == std::string_view::npos || utf8[at] != '{' || ! documentRevision (utf8))
        return std::nullopt;
    if (checkJson (utf8, any) == JsonCheck::ok)
        return std::string (utf8);
    return oneLineJson (juce::JSON::parse (juce::String::fromUTF8 (utf8.data(), (int) utf8.size())));
}

std::optional<int> documentRevision (std::string_view utf8)
{
    JsonMember rev { .name = "_rev" };
    if (checkJson (utf8, any, rev) == JsonCheck::ok && rev.plain)
    {
        // JUCE's reading starts with a container; a var counts an array as an object too.
        if (const char first = utf8[utf8.find_first_not_of (" \t\n\r")]; first != '{' && first != '[')
            return std::nullopt;
        // No `_rev` in the text counts as revision 0, the same answer revisionOf gives for a
        // missing member.
        if (rev.value.empty())
            return 0;
        // JUCE's reader overflows a 64-bit integer past 18 digits (undefined behaviour): such a
        // revision is read as the double it stands for, which counts as the largest one.
        const auto digits = rev.value.find_first_not_of ("0123456789", rev.value[0] == '-' ? 1 : 0);
        // Counts only the leading digits, plus the sign when there is one. 12.5 counts 2 and goes
        // on to JUCE; a whole number of 19 digits is over 18 and takes the double; a minus raises
        // both the count and the limit by one.
        if ((digits == std::string_view::npos ? rev.value.size() : digits) > 18 + (rev.value[0] == '-' ? 1 : 0))
        {
            auto* member = new juce::DynamicObject();
            // strtod needs a closing zero, which a string_view into the document doesn't have,
            // hence the std::string.
            member->setProperty ("_rev", std::strtod (std::string (rev.value).c_str(), nullptr));
            return KnowledgeStore::revisionOf (juce::var (member));
        }
        // The member alone, read by JUCE as it reads it inside the document.
        const auto member = juce::String::fromUTF8 (rev.value.data(), (int) rev.value.size());
        return KnowledgeStore::revisionOf (juce::JSON::parse ("{\"_rev\":" + member + "}"));
    }
    // Reached when the strict check refuses the text or the member isn't plain. This path builds
    // the whole document, so it costs the most on large ones.
    juce::var parsed;
    if (juce::JSON::parse (juce::String::fromUTF8 (utf8.data(), (int) utf8.size()), parsed).failed() || ! parsed.isObject())
        return std::nullopt;
    return KnowledgeStore::revisionOf (parsed);
}
} // namespace tw
