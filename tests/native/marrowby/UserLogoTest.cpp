#include <doctest/doctest.h>

#include "FakeDesktop.h"
#include "../io/TempFolder.h"
#include "FakeEditorHost.h"
#include "editor/EditorCore.h"
#include "marrowby/UserLogo.h"
#include "processor/TarnwellProcessor.h"

#include <sys/stat.h>

using marrowby::ImageKind;

namespace
{
const juce::uint8 pngBytes[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
const juce::uint8 jpegBytes[] = { 0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0 };

juce::File put (const juce::File& f, const void* data, size_t size)
{
    f.getParentDirectory().createDirectory();
    REQUIRE (f.replaceWithData (data, size));
    return f;
}
juce::File putText (const juce::File& f, const char* text) { return put (f, text, std::strlen (text)); }

ImageKind kindOfText (const char* text) { return marrowby::imageKindOf (text, std::strlen (text)); }

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST_CASE ("user logo: the type is told by content")
{
    const juce::uint8 webp[] = { 'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P' };
    const juce::uint8 riffWave[] = { 'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'A', 'V', 'E' };
    CHECK (marrowby::imageKindOf (pngBytes, sizeof (pngBytes)) == ImageKind::png);
    CHECK (marrowby::imageKindOf (jpegBytes, sizeof (jpegBytes)) == ImageKind::jpeg);
    CHECK (marrowby::imageKindOf (webp, sizeof (webp)) == ImageKind::webp);
    CHECK (marrowby::imageKindOf (riffWave, sizeof (riffWave)) == ImageKind::none);
    CHECK (marrowby::imageKindOf (pngBytes, 4) == ImageKind::none); // cut short
    CHECK (marrowby::imageKindOf (nullptr, 0) == ImageKind::none);
    CHECK (kindOfText ("GIF89a\x01\x00") == ImageKind::gif);

    struct Case
    {
        const char* text;
        ImageKind want;
    };
    const Case svg[] = {
        { "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>", ImageKind::svg },
        { "\xEF\xBB\xBF\r\n <?xml version=\"1.0\"?><!-- made by hand --><!DOCTYPE svg><svg/>", ImageKind::svg },
        { "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>", ImageKind::svg },
        { "<html><body><svg/></body></html>", ImageKind::none },
        { "hello <svg/>", ImageKind::none },
        { "<svg", ImageKind::none },
        { "", ImageKind::none },
    };
    for (const auto& c : svg)
    {
        const std::string text = c.text;
        CAPTURE (text);
        CHECK (kindOfText (c.text) == c.want);
    }
    CHECK (marrowby::mimeTypeOf (ImageKind::jpeg) == "image/jpeg");
    CHECK (marrowby::mimeTypeOf (ImageKind::none) == "");
}

TEST_CASE ("user logo: which file is the logo")
{
    twtest::TempFolder t;
    const auto brand = t.root.getChildFile ("Brand");
    CHECK (marrowby::findLogo (brand) == juce::File());
    put (brand.getChildFile ("logo.jpeg"), jpegBytes, sizeof (jpegBytes));
    CHECK (marrowby::findLogo (brand).getFileName() == "logo.jpeg");
    put (brand.getChildFile ("logo.jpg"), jpegBytes, sizeof (jpegBytes));
    CHECK (marrowby::findLogo (brand).getFileName() == "logo.jpg");
    put (brand.getChildFile ("logo.png"), pngBytes, sizeof (pngBytes));
    putText (brand.getChildFile ("logo.svg"), "<svg/>");
    CHECK (marrowby::findLogo (brand).getFileName() == "logo.svg");
    // A folder named like a logo is no logo.
    brand.getChildFile ("logo.svg").deleteFile();
    brand.getChildFile ("logo.svg").createDirectory();
    CHECK (marrowby::findLogo (brand).getFileName() == "logo.png");

    // logo.jpeg, found after logo.jpg, is served as image/jpeg.
    juce::MemoryBlock bytes;
    juce::String mime;
    brand.getChildFile ("logo.png").deleteFile();
    brand.getChildFile ("logo.jpg").deleteFile();
    REQUIRE (marrowby::readLogo (marrowby::findLogo (brand), bytes, mime));
    CHECK (mime == "image/jpeg");
}

TEST_CASE ("user logo: choosing a file stores one logo, named by its type")
{
    twtest::TempFolder t;
    const auto brand = t.root.getChildFile ("Marrowby/Brand");
    const auto photo = put (t.root.getChildFile ("Photo.JPEG"), jpegBytes, sizeof (jpegBytes));
    putText (brand.getChildFile ("logo.svg"), "<svg/>");
    const auto c = marrowby::storeLogo (photo, brand);
    CHECK (c.stored);
    CHECK (c.message == "Logo saved. Every Marrowby plugin reads it from " + brand.getFullPathName());
    CHECK (namesIn (brand) == juce::StringArray { "logo.jpg" });
    CHECK (photo.existsAsFile());
    CHECK (brand.getChildFile ("logo.jpg").getSize() == (juce::int64) sizeof (jpegBytes));

    // A missing brand folder is made.
    brand.deleteRecursively();
    CHECK (marrowby::storeLogo (photo, brand).stored);
    CHECK (namesIn (brand) == juce::StringArray { "logo.jpg" });
}

TEST_CASE ("user logo: choosing the brand folder's own logo keeps it")
{
    twtest::TempFolder t;
    const auto brand = t.root.getChildFile ("Brand");
    const auto own = put (brand.getChildFile ("logo.png"), pngBytes, sizeof (pngBytes));
    CHECK (marrowby::storeLogo (own, brand).stored);
    CHECK (namesIn (brand) == juce::StringArray { "logo.png" });
    CHECK (own.getSize() == (juce::int64) sizeof (pngBytes));

    // logo.jpeg (another program's) becomes logo.jpg, and the old name goes.
    brand.getChildFile ("logo.png").deleteFile();
    const auto jpeg = put (brand.getChildFile ("logo.jpeg"), jpegBytes, sizeof (jpegBytes));
    CHECK (marrowby::storeLogo (jpeg, brand).stored);
    CHECK (namesIn (brand) == juce::StringArray { "logo.jpg" });
}

TEST_CASE ("user logo: a refused or failed choice keeps the logo there was")
{
    twtest::TempFolder t;
    const auto brand = t.root.getChildFile ("Brand");
    putText (brand.getChildFile ("logo.svg"), "<svg/>");
    juce::MemoryBlock big ((size_t) marrowby::maxLogoBytes + 1, true);
    big.copyFrom (pngBytes, 0, sizeof (pngBytes));
    struct Case
    {
        juce::File chosen;
        const char* startOfMessage;
    };
    const Case cases[] = {
        { putText (t.root.getChildFile ("notes.png"), "just some text"), "notes.png is not a logo Tarnwell can use." },
        { putText (t.root.getChildFile ("page.svg"), "<html><script>alert(1)</script></html>"), "page.svg is not a logo" },
        { put (t.root.getChildFile ("huge.png"), big.getData(), big.getSize()), "huge.png is not a logo" },
        { put (t.root.getChildFile ("logo.bmp"), pngBytes, sizeof (pngBytes)), "logo.bmp is not a logo" },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.chosen.getFileName());
        const auto r = marrowby::storeLogo (c.chosen, brand);
        CHECK_FALSE (r.stored);
        CHECK (r.message.startsWith (c.startOfMessage));
        CHECK (namesIn (brand) == juce::StringArray { "logo.svg" });
    }
    // The copy cannot be put in place (a folder holds its name): the old logo stays.
    putText (brand.getChildFile ("logo.png/inside.txt"), "x");
    const auto r = marrowby::storeLogo (put (t.root.getChildFile ("mark.png"), pngBytes, sizeof (pngBytes)), brand);
    CHECK_FALSE (r.stored);
    CHECK (r.message == "Couldn't copy the logo into " + brand.getFullPathName());
    CHECK (brand.getChildFile ("logo.svg").loadFileAsString() == "<svg/>");
    CHECK (marrowby::findLogo (brand).getFileName() == "logo.svg");
}

TEST_CASE ("user logo: the chooser, and what a cancel does")
{
    twtest::TempFolder t;
    const auto brand = t.root.getChildFile ("Brand");
    twtest::FakeDesktop desktop;
    std::vector<marrowby::LogoChoice> outcomes;
    marrowby::chooseLogo (desktop, brand, [&] (const marrowby::LogoChoice& c) { outcomes.push_back (c); });
    REQUIRE (desktop.choosers.size() == 1);
    const auto& r = desktop.choosers[0].request;
    CHECK (r.title == "Choose your Marrowby logo (SVG or PNG works best)");
    CHECK (r.patterns == "*.svg;*.png;*.jpg;*.jpeg;*.webp");
    CHECK (r.start == juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    CHECK ((r.flags & juce::FileBrowserComponent::canSelectFiles) != 0);
    CHECK ((r.flags & (juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems)) == 0);

    desktop.choosers[0].done ({});                                // cancelled
    desktop.choosers[0].done ({ t.root.getChildFile ("gone.png") }); // no such file
    desktop.choosers[0].done ({ t.root });                        // a folder
    CHECK (outcomes.empty());
    CHECK_FALSE (brand.exists());
    desktop.choosers[0].done ({ put (t.root.getChildFile ("a.png"), pngBytes, sizeof (pngBytes)) });
    REQUIRE (outcomes.size() == 1);
    CHECK (outcomes[0].stored);
}

TEST_CASE ("user logo: init tells the page whether a logo is in place")
{
    TarnwellProcessor proc;
    twtest::FakeEditorHost host;
    tw::EditorCore core { proc, host };
    const auto brand = TarnwellProcessor::brandFolder();
    const auto logo = put (brand.getChildFile ("logo.png"), pngBytes, sizeof (pngBytes));
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    core.sendInit();
    logo.deleteFile();
    core.sendInit();
    const auto inits = host.ofType ("init");
    REQUIRE (inits.size() >= 2);
    CHECK ((bool) inits[inits.size() - 2].payload["hasLogo"]);
    CHECK_FALSE ((bool) inits.back().payload["hasLogo"]);
}

TEST_CASE ("user logo: only a regular file is a logo, and no nesting takes the reader down")
{
    twtest::TempFolder t;
    const auto brand = t.root.getChildFile ("Brand");
    brand.createDirectory();
    // A pipe named like the first logo would hold the window at its first read.
    const auto pipe = brand.getChildFile ("logo.svg");
    REQUIRE (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644) == 0);
    CHECK (marrowby::findLogo (brand) == juce::File());
    put (brand.getChildFile ("logo.png"), pngBytes, sizeof (pngBytes));
    CHECK (marrowby::findLogo (brand).getFileName() == "logo.png");
    juce::MemoryBlock bytes;
    juce::String mime;
    CHECK_FALSE (marrowby::readLogo (pipe, bytes, mime));
    CHECK_FALSE (marrowby::readLogo (juce::File ("/dev/zero"), bytes, mime));
    const auto chosen = marrowby::storeLogo (pipe, t.root.getChildFile ("Other"));
    CHECK_FALSE (chosen.stored);
    CHECK (chosen.message == "logo.svg is not a logo Tarnwell can use. Choose an SVG, PNG, JPEG or WebP image of at most 5 MB.");

    // An SVG nested a million deep is read in one pass without recursion.
    const auto deep = "<svg>" + juce::String::repeatedString ("<g>", 1000000) + juce::String::repeatedString ("</g>", 1000000) + "</svg>";
    CHECK (marrowby::imageKindOf (deep.toRawUTF8(), deep.getNumBytesAsUTF8()) == ImageKind::svg);
    const auto unclosed = "<svg>" + juce::String::repeatedString ("<g>", 1000000);
    CHECK (marrowby::imageKindOf (unclosed.toRawUTF8(), unclosed.getNumBytesAsUTF8()) == ImageKind::none);
}
