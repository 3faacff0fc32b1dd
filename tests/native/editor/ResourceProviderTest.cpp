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
    CHECK (tw::resourceKey ("/engine.js?x=1") == "engine.js");
    CHECK (tw::resourceKey ("/brand/logo?123") == "brand/logo");
    CHECK (tw::resourceKey ("noslash") == "");

    auto engine = tw::serveResource ("/engine.js?x=1");
    REQUIRE (engine.has_value());
    CHECK (engine->mimeType == "text/javascript");
    CHECK (asText (*engine).contains ("TarnwellEngine"));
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
        CHECK (font->data.size() > 1000);
    }
    auto worker = tw::serveResource ("/worker.js");
    REQUIRE (worker.has_value());
    CHECK (worker->mimeType == "text/javascript");
}

TEST_CASE ("resource provider: the logo from disk, typed by its extension")
{
    auto dir = juce::File::createTempFile ("logo");
    dir.createDirectory();
    struct Case
    {
        const char* name;
        const char* mime;
    };
    for (auto c : { Case { "logo.SVG", "image/svg+xml" }, Case { "logo.png", "image/png" }, Case { "logo.webp", "image/webp" },
                    Case { "logo.jpeg", "image/jpeg" } })
    {
        auto f = dir.getChildFile (c.name);
        f.replaceWithText ("<svg/>");
        auto r = tw::serveResource ("/brand/logo?t=5", [f] { return f; });
        REQUIRE (r.has_value());
        CHECK (r->mimeType == c.mime);
        CHECK (asText (*r) == "<svg/>");
        f.deleteFile();
        CHECK_FALSE (tw::serveResource ("/brand/logo", [f] { return f; }).has_value());
    }
    dir.deleteRecursively();
}
