#pragma once

#include <juce_core/juce_core.h>

#include "platform/Desktop.h"

namespace marrowby
{
/** What a logo file holds, told by its first bytes (never by its name). */
enum class ImageKind
{
    none,
    png,
    jpeg,
    svg,
    webp,
    gif
};

/** Logo files are outside input: larger ones are neither stored nor served. */
constexpr juce::int64 maxLogoBytes = 5 * 1024 * 1024;

/** The kind of image the bytes are; none for anything else (an SVG must be a well-formed XML document whose root is "svg", read without recursion). */
ImageKind imageKindOf (const void* data, size_t size);

/** The MIME type a kind is served as; empty for none. */
juce::String mimeTypeOf (ImageKind);

/** The first logo file ("logo" + ".svg", ".png", ".jpg", ".jpeg", ".webp", in that order) that is a regular file; an empty File when none. */
juce::File findLogo (const juce::File& brandFolder);

/** A logo file's bytes and their MIME type by content; false for a file that is missing,
    not a regular file, too large or no image, so the page shows the built-in logo. */
bool readLogo (const juce::File& logo, juce::MemoryBlock& bytes, juce::String& mimeType);

/** The logo chooser: files only, one file, starting in the desktop folder. */
tw::ChooserRequest logoChooserRequest();

/** The outcome of storing a chosen logo: the toast for the user, and whether a new logo is in place. */
struct LogoChoice
{
    bool stored = false;
    juce::String message;
};

/** Stores `chosen` as the brand folder's logo: its type is checked by content, it is
    written through a temporary sibling and renamed into place, and only then are the
    other logo files removed, so a refused or failed copy keeps the logo there was (and
    choosing the brand folder's own logo file keeps it). */
LogoChoice storeLogo (const juce::File& chosen, const juce::File& brandFolder);

/** Opens the logo chooser on `desktop`; a chosen existing file is stored with
    `storeLogo` and `done` gets the outcome. Nothing happens on a cancel or a
    result that is not a file. */
void chooseLogo (tw::Desktop& desktop, const juce::File& brandFolder, std::function<void (const LogoChoice&)> done);
} // namespace marrowby
