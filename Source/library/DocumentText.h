#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace tw
{
/** `value` as JUCE's JSON::toString writes it all on one line, byte for byte (the stored
    documents keep that form), without the string JUCE builds for every character and
    number, which made a large document's save slow. */
std::string oneLineJson (const juce::var& value);

/** The revision (as KnowledgeStore::revisionOf counts it) of a document text that JUCE's
    parser reads as an object (or an array, which a var counts as one), nothing when it
    reads anything else or nothing. Plain strict
    JSON is answered in one pass that builds nothing; JUCE's own parse decides the rest.
    `utf8` is the text as a juce::String holds it. */
std::optional<int> documentRevision (std::string_view utf8);

/** A stored document's text as the page reads it: the text itself when it is strict JSON,
    else JUCE's reading of it written again as one line; nothing when it is not an object
    JUCE can read. */
std::optional<std::string> documentForPage (std::string_view utf8);

inline std::string_view utf8Of (const juce::String& s) { return { s.toRawUTF8(), s.getNumBytesAsUTF8() }; }
} // namespace tw
