/*
 * Recognises an image by its bytes and keeps one as the brand folder's logo. A pick travels from
 * chooseLogo through the chooser's callback into storeLogo, which checks it with imageKindOf,
 * writes it and then clears logos under other extensions. For display, findLogo picks the file and
 * readLogo works out the MIME type afresh from the content. The extension settles the stored name,
 * not the type, so a PNG called logo.jpg is accepted and served as image/png.
 */
#include "marrowby/UserLogo.h"

#include "io/ExportFiles.h"
#include "platform/MakeFolders.h"
#include "platform/RegularFile.h"
#include "shell/StateXml.h"

namespace marrowby
{
namespace
{
// The order is findLogo's preference. storeLogo never writes ".jpeg", but the entry lets such a
// file be found, and removed once another logo is stored.
const char* const logoExtensions[] = { ".svg", ".png", ".jpg", ".jpeg", ".webp" };

bool startsWith (const juce::uint8* d, size_t size, std::initializer_list<int> bytes, size_t at = 0)
{
    // Checked before any byte is read, so input shorter than the signature is a plain mismatch.
    if (size < at + bytes.size())
        return false;
    size_t i = at;
    for (int b : bytes)
        if (d[i++] != (juce::uint8) b)
            return false;
    return true;
}

bool isSvg (const juce::uint8* d, size_t size)
{
    // Text that opens with markup (after a byte-order mark and blanks) and parses with an "svg" root.
    size_t i = startsWith (d, size, { 0xEF, 0xBB, 0xBF }) ? 3 : 0;
    while (i < size && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n'))
        ++i;
    if (i >= size || d[i] != '<')
        return false;
    // A whole document ends with its root's closing tag.
    size_t end = size;
    // Stops at the "<" at i at the latest, so d[end - 1] below is a valid byte; a lone "<" leaves
    // end at i + 1 and is refused.
    while (end > i && (d[end - 1] == ' ' || d[end - 1] == '\t' || d[end - 1] == '\r' || d[end - 1] == '\n'))
        --end;
    if (d[end - 1] != '>')
        return false;
    // Read in one pass without recursion: JUCE's parser recurses once per level, and a
    // logo file is outside input.
    const auto xml = tw::readStateXml (std::string_view (reinterpret_cast<const char*> (d + i), end - i));
    if (! xml)
        return false;
    const auto name = juce::String::fromUTF8 (xml->root.name.data(), (int) xml->root.name.size());
    // Drops a namespace prefix, so "svg:svg" passes like "svg"; a name without a colon comes
    // through whole.
    return name.fromLastOccurrenceOf (":", false, false).equalsIgnoreCase ("svg");
}
} // namespace

ImageKind imageKindOf (const void* data, size_t size)
{
    const auto* d = static_cast<const juce::uint8*> (data);
    if (d == nullptr || size == 0)
        return ImageKind::none;
    if (startsWith (d, size, { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }))
        return ImageKind::png;
    if (startsWith (d, size, { 0xFF, 0xD8, 0xFF }))
        return ImageKind::jpeg;
    // RIFF is a container shared with formats such as WAV, so the form name at byte 8 must match
    // too; the length in bytes 4 to 7 is skipped.
    if (startsWith (d, size, { 'R', 'I', 'F', 'F' }) && startsWith (d, size, { 'W', 'E', 'B', 'P' }, 8))
        return ImageKind::webp;
    if (startsWith (d, size, { 'G', 'I', 'F', '8', '7', 'a' }) || startsWith (d, size, { 'G', 'I', 'F', '8', '9', 'a' }))
        return ImageKind::gif;
    // Comes last because it parses the whole text, while the tests above look at a few bytes.
    if (isSvg (d, size))
        return ImageKind::svg;
    return ImageKind::none;
}

juce::String mimeTypeOf (ImageKind k)
{
    switch (k)
    {
        case ImageKind::png: return "image/png";
        case ImageKind::jpeg: return "image/jpeg";
        case ImageKind::svg: return "image/svg+xml";
        case ImageKind::webp: return "image/webp";
        case ImageKind::gif: return "image/gif";
        case ImageKind::none: break;
    }
    return {};
}

juce::File findLogo (const juce::File& brandFolder)
{
    for (const auto* ext : logoExtensions)
        if (auto f = brandFolder.getChildFile (juce::String ("logo") + ext); tw::isRegularFile (f))
            return f;
    return {};
}

bool readLogo (const juce::File& logo, juce::MemoryBlock& bytes, juce::String& mimeType)
{
    // Only a regular file: a pipe or device of that name would hold the window.
    if (tw::readRegularFile (logo, maxLogoBytes, bytes) != tw::FileRead::ok)
        return false;
    // The bytes are already filled in here, so a caller must go by the return value and not by
    // whether the block is empty.
    mimeType = mimeTypeOf (imageKindOf (bytes.getData(), bytes.getSize()));
    return mimeType.isNotEmpty();
}

tw::ChooserRequest logoChooserRequest()
{
    tw::ChooserRequest r;
    r.title = "Choose your Marrowby logo (SVG or PNG works best)";
    r.start = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    r.patterns = "*.svg;*.png;*.jpg;*.jpeg;*.webp";
    r.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    return r;
}

LogoChoice storeLogo (const juce::File& chosen, const juce::File& brandFolder)
{
    const auto where = brandFolder.getFullPathName();
    // "Photo.JPEG" becomes ".jpg" here and is stored as logo.jpg.
    auto ext = chosen.getFileExtension().toLowerCase();
    if (ext == ".jpeg")
        ext = ".jpg";
    const juce::String refused = chosen.getFileName() + " is not a logo Tarnwell can use. Choose an SVG, PNG, JPEG or WebP image of at most 5 MB.";
    if (ext != ".svg" && ext != ".png" && ext != ".jpg" && ext != ".webp")
        return { false, refused };
    juce::MemoryBlock bytes;
    // Read whole before anything in the brand folder changes: the chosen file may be one of its logos.
    if (tw::readRegularFile (chosen, maxLogoBytes, bytes) != tw::FileRead::ok || imageKindOf (bytes.getData(), bytes.getSize()) == ImageKind::none)
        return { false, refused };
    const auto target = brandFolder.getChildFile ("logo" + ext);
    if (! tw::makeFolders (brandFolder) || ! tw::replaceFileWithData (target, bytes.getData(), bytes.getSize(), 65536))
        return { false, "Couldn't copy the logo into " + where };
    // Runs only once the new file is in place. A leftover logo.svg would otherwise win over a new
    // logo.png in findLogo. If the choice was the folder's own logo.jpeg, its bytes are now in
    // logo.jpg and the old name goes.
    for (const auto* other : logoExtensions)
        if (auto f = brandFolder.getChildFile (juce::String ("logo") + other); f != target && f.existsAsFile())
            f.deleteFile();
    return { true, "Logo saved. Every Marrowby plugin reads it from " + where };
}

void chooseLogo (tw::Desktop& desktop, const juce::File& brandFolder, std::function<void (const LogoChoice&)> done)
{
    // The folder and callback are captured by value, because the answer may arrive after this
    // function has returned.
    desktop.choose (logoChooserRequest(), [brandFolder, done = std::move (done)] (const juce::Array<juce::File>& files) {
        if (files.isEmpty() || ! files.getFirst().existsAsFile())
            return;
        const auto choice = storeLogo (files.getFirst(), brandFolder);
        if (done)
            done (choice);
    });
}
} // namespace marrowby
