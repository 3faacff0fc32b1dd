/*
 * Checks how a path asked for by the page becomes a lookup key, and how that key becomes bytes
 * with a MIME type. The first case calls serveResource without a logo finder, so just the embedded
 * resources can answer. The second writes a small logo to a temporary folder, passes a lambda that
 * returns the file, and compares the MIME type and size that come back. The logo has to be read at
 * request time, because a file deleted between two calls must stop being served.
 */
#include <doctest/doctest.h>

#include "editor/ResourceProvider.h"

namespace
{
juce::String asText (const tw::Resource& r)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (r.data.data()), (int) r.data.size());
}
} // namespace

TEST_CASE ("resource provider: paths")
{
    CHECK (tw::resourceKey ("/") == "");
    // The key is the part between the leading slash and the question mark, so "/engine.js?x=1"
    // loses one character in front and "?x=1" behind.
    CHECK (tw::resourceKey ("/engine.js?x=1") == "engine.js");
    CHECK (tw::resourceKey ("/brand/logo?123") == "brand/logo");
    CHECK (tw::resourceKey ("noslash") == "");

    auto engine = tw::serveResource ("/engine.js?x=1");
    REQUIRE (engine.has_value());
    CHECK (engine->mimeType == "text/javascript");
    CHECK (asText (*engine).contains ("TarnwellEngine"));
    // Lookups are case-sensitive and need the whole path: "/Unbounded.ttf" fails while
    // "/fonts/Unbounded.ttf" below succeeds. A ".." is not resolved either.
    CHECK_FALSE (tw::serveResource ("/Engine.js").has_value());
    CHECK_FALSE (tw::serveResource ("/Unbounded.ttf").has_value());
    CHECK_FALSE (tw::serveResource ("/../engine.js").has_value());
    CHECK_FALSE (tw::serveResource ("/brand/logo").has_value()); // no logo finder, no logo

    // The page and its fonts are always embedded: a missing one is a fault, not a skip.
    auto root = tw::serveResource ("/");
    auto index = tw::serveResource ("/index.html");
    REQUIRE (root.has_value());
    REQUIRE (index.has_value());
    CHECK (root->mimeType == "text/html");
    CHECK (index->mimeType == "text/html");
    CHECK_FALSE (root->data.empty());
    CHECK (root->data == index->data);
    CHECK_FALSE (tw::serveResource ("/Index.html").has_value());
    for (auto* path : { "/fonts/Unbounded.ttf", "/fonts/IBMPlexSans.ttf", "/fonts/JetBrainsMono.ttf" })
    {
        CAPTURE (path);
        auto font = tw::serveResource (path);
        REQUIRE (font.has_value());
        CHECK (font->mimeType == "font/ttf");
        // This is a lower bound, so swapping in another build of a font doesn't break the check,
        // while a stub would fail it.
        CHECK (font->data.size() > 1000);
    }
    auto worker = tw::serveResource ("/worker.js");
    REQUIRE (worker.has_value());
    CHECK (worker->mimeType == "text/javascript");
}

TEST_CASE ("resource provider: the logo from disk, typed by its content, never by its name")
{
    // createTempFile just picks an unused name; the folder exists after createDirectory.
    auto dir = juce::File::createTempFile ("logo");
    dir.createDirectory();
    const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13 };
    const juce::uint8 jpeg[] = { 0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F' };
    const juce::uint8 webp[] = { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P' };
    // The XML declaration comes before the root element, so a check for "<svg" at the very first
    // byte would refuse this logo.
    const juce::String svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* mime; // nullptr: refused
    };
    const Case cases[] = {
        { "logo.SVG", juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()), "image/svg+xml" },
        { "logo.png", juce::MemoryBlock (png, sizeof (png)), "image/png" },
        { "logo.webp", juce::MemoryBlock (webp, sizeof (webp)), "image/webp" },
        { "logo.jpeg", juce::MemoryBlock (jpeg, sizeof (jpeg)), "image/jpeg" },
        { "logo.png", juce::MemoryBlock (jpeg, sizeof (jpeg)), "image/jpeg" }, // renamed: served as what it is
        { "logo.svg", juce::MemoryBlock ("<html><script>1</script></html>", 31), nullptr },
        { "logo.png", juce::MemoryBlock ("not an image", 12), nullptr },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.name);
        auto f = dir.getChildFile (c.name);
        REQUIRE (f.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        auto r = tw::serveResource ("/brand/logo?t=5", [f] { return f; });
        // This one comparison covers both outcomes: a null mime demands an empty result, and r is
        // read further down just when it holds a value.
        REQUIRE (r.has_value() == (c.mime != nullptr));
        if (c.mime != nullptr)
        {
            CHECK (r->mimeType == c.mime);
            CHECK (r->data.size() == c.bytes.getSize());
        }
        // logo.png is used by several cases, so the file goes before the next round. Its removal
        // also shows that the bytes served a moment ago are not reused.
        f.deleteFile();
        CHECK_FALSE (tw::serveResource ("/brand/logo", [f] { return f; }).has_value());
    }
    // Beyond the size cap nothing is served (the page falls back to the built-in logo).
    auto big = dir.getChildFile ("logo.png");
    // That is 5242881 bytes, one more than 5 MiB. The PNG header copied over the zeros keeps the
    // type recognisable, so the refusal comes from the size.
    juce::MemoryBlock large ((size_t) (5 * 1024 * 1024 + 1), true);
    large.copyFrom (png, 0, sizeof (png));
    REQUIRE (big.replaceWithData (large.getData(), large.getSize()));
    CHECK_FALSE (tw::serveResource ("/brand/logo", [big] { return big; }).has_value());
    dir.deleteRecursively();
}
