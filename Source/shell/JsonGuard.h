#pragma once

#include <cstddef>
#include <string_view>

namespace tw
{
/** What a JSON text from outside may hold before JUCE's parser sees it. That parser recurses
    once per level, searches an object's members one by one for every new member and adds
    every new name to a global pool, and its integers overflow past 18 digits, so each of
    these is bounded. */
struct JsonLimits
{
    size_t maxBytes = 16u << 20;
    int maxDepth = 64;
    size_t maxMembers = 256;     ///< in any one object
    size_t maxNames = 4096;      ///< different member names in the whole text
    size_t maxIntDigits = 18;    ///< digits before a number's fraction or exponent
};

enum class JsonCheck
{
    ok,        ///< strict JSON within the limits
    malformed, ///< not strict JSON (JUCE might still read it, but differently)
    tooLarge   ///< past one of the limits
};

/** One pass over `text`, without recursion: whether it is one strict JSON value (RFC 8259)
    within `limits`. Only text that passes is handed to JUCE's parser, which reads strict
    JSON as written. */
JsonCheck checkJson (std::string_view text, const JsonLimits& limits);

/** One member of the top-level object, found by the same pass, for a reader that needs a
    single value of a large document without building the document. */
struct JsonMember
{
    std::string_view name;  ///< the member sought, as written without escapes
    std::string_view value; ///< its value's text (the last one, as JUCE keeps), empty when absent
    /** False when the text holds what JUCE's parser reads otherwise than strict JSON says:
        an empty member name, a \u escape of NUL or of a surrogate (JUCE refuses a lone
        one), or a top-level member name with an escape (it might spell `name`). */
    bool plain = true;
};

/** checkJson, also finding `member` (only when the text is one object at the top). */
JsonCheck checkJson (std::string_view text, const JsonLimits& limits, JsonMember& member);
} // namespace tw
