/*
 * Turns a page request path into bytes and a MIME type, from files built into the binary or, for
 * one reserved key, from the user's logo on disk. serveResource reduces the path to a key, tests
 * for the logo first and otherwise searches the table through embeddedFile. Both routes end in
 * copyOf, so the caller owns what it gets.
 */
#include "editor/ResourceProvider.h"

#include "BinaryData.h"
#include "marrowby/UserLogo.h"

namespace tw
{
namespace
{
struct Entry
{
    const char* key;
    const char* resourceName;
    const char* mime;
};

// The served files in the order the page's paths are matched.
constexpr Entry entries[] = {
    { "", "index_html", "text/html" },
    { "index.html", "index_html", "text/html" },
    { "engine.js", "engine_js", "text/javascript" },
    { "worker.js", "worker_js", "text/javascript" },
    { "learn.js", "learn_js", "text/javascript" },
    { "marrowby-update.js", "marrowbyupdate_js", "text/javascript" },
    { "marrowby-looks.js", "marrowbylooks_js", "text/javascript" },
    { "marrowby-looks.css", "marrowbylooks_css", "text/css" },
    { "fonts/Unbounded.ttf", "Unbounded_ttf", "font/ttf" },
    { "fonts/IBMPlexSans.ttf", "IBMPlexSans_ttf", "font/ttf" },
    { "fonts/JetBrainsMono.ttf", "JetBrainsMono_ttf", "font/ttf" },
};

Resource copyOf (const void* data, size_t size, const juce::String& mime)
{
    Resource r;
    // The vector must have its full size before memcpy, which writes into existing elements and
    // does not grow it.
    r.data.resize (size);
    std::memcpy (r.data.data(), data, size);
    r.mimeType = mime;
    return r;
}
} // namespace

juce::String resourceKey (const juce::String& requestPath)
{
    // "/fonts/Unbounded.ttf?v=2" gives "fonts/Unbounded.ttf"; a path without a slash gives an
    // empty key.
    const int slash = requestPath.indexOfChar ('/');
    const auto rest = slash < 0 ? juce::String() : requestPath.substring (slash + 1);
    const int q = rest.indexOfChar ('?');
    return q < 0 ? rest : rest.substring (0, q);
}

const char* embeddedFile (const juce::String& key, int& size, juce::String& mimeType)
{
    // Cleared before the search, so an unknown key reports size 0; mimeType is then left as the
    // caller passed it.
    size = 0;
    for (const auto& e : entries)
        if (key == e.key)
        {
            mimeType = e.mime;
            return BinaryData::getNamedResource (e.resourceName, size);
        }
    return nullptr;
}

std::optional<Resource> serveResource (const juce::String& requestPath, const std::function<juce::File()>& findLogo)
{
    const auto key = resourceKey (requestPath);
    if (key == "brand/logo")
    {
        // The header's default argument is an empty function, and calling one would throw.
        if (! findLogo)
            return std::nullopt;
        // Typed by what the file holds, so a renamed file is never served as something else.
        juce::MemoryBlock bytes;
        juce::String mime;
        if (! marrowby::readLogo (findLogo(), bytes, mime))
            return std::nullopt;
        return copyOf (bytes.getData(), bytes.getSize(), mime);
    }
    int size = 0;
    juce::String mime;
    if (const char* data = embeddedFile (key, size, mime); data != nullptr)
        return copyOf (data, (size_t) size, mime);
    return std::nullopt;
}
} // namespace tw
