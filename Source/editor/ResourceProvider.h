#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace tw
{
/** One served file: a fresh copy of its bytes and its MIME type. */
struct Resource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** The request path's key: what follows the first "/", cut before the first "?". */
juce::String resourceKey (const juce::String& requestPath);

/** Answers the page's requests from the embedded files, and "brand/logo" from disk
    through `findLogo` (no logo, or a file that is no image or too large: no value;
    the MIME type follows the file's content). Keeps no state between calls. */
std::optional<Resource> serveResource (const juce::String& requestPath,
                                       const std::function<juce::File()>& findLogo = {});

/** An embedded file by its served key, or null (used by the tests and the page host). */
const char* embeddedFile (const juce::String& key, int& size, juce::String& mimeType);
} // namespace tw
