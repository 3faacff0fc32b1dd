#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** A file dropped on the window counts as MIDI by its name alone (".mid" or ".midi", any case). */
bool isMidiFileName (const juce::String& fileName);

/** The name a dropped file is stored under: its legal file name (fileNameChars: within
    the file system's byte limit); a name that has nothing left of it ("", "." or "..",
    or only an extension) becomes "Dropped file" plus its extension, ".wav" when it has
    none. */
juce::String droppedFileName (const juce::String& name);

/** Where a dropped file of that stored name goes: MIDI files into "MIDI/Imported",
    everything else into "Stems", both under the product's music folder. */
juce::File droppedFileFolder (const juce::File& musicFolder, const juce::String& storedName);

/** A dropped file stored on disk, or the user's message when it could not be. */
struct StoredDrop
{
    juce::File file;
    bool midi = false;
    juce::String error;
};

/** Stores the bytes of a dropped file as a new file in its folder (a taken name gets
    "(2)", "(3)" ...; an earlier file is never replaced), written through a temporary
    file whose every write, flush and length on disk is checked. When the name, or one
    of its numbered forms, already holds the same bytes, that file is the stored one. */
StoredDrop storeDroppedFile (const juce::String& name, const juce::MemoryBlock& bytes, const juce::File& musicFolder);
} // namespace tw
