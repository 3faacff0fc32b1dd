#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <set>
#include <vector>

namespace tw
{
/** One pair of track and MIDI channel of a file, as the bass-part choice sees it. */
struct ImportPart
{
    int track = 0;
    int channel = 1;            ///< 1..16
    juce::String name;          ///< the track's first non-empty name
    int program = -1;           ///< the channel's last program change in the track, -1 when none
    std::vector<int> pitches;   ///< every note-on's note number, in file order
    std::set<juce::int64> onsets; ///< distinct note-on times in 64ths of a quarter note
};

/** A name that says the part is drums: a drum word that starts a word ("Drums",
    "Hi-Hat", "HiHat", "Percussion"), never one inside a word ("Phat", "Custom",
    "Upbeat"); a name that holds "bass" is never drums. */
bool isDrumPartName (const juce::String& name);

/** How likely the part is the bass line (higher is likelier). Drum parts are not
    scored: the caller skips channel 10 and drum names first. */
double bassPartScore (const ImportPart& part);

/** The result of reading a file for the line: the page's import object
    {kind "midi", name, notes [{start, end, m, v}]} or the user's message. */
struct MidiImportResult
{
    juce::var import;
    juce::String error;
};

/** Files above this size are refused before they are read: no bass line needs it. */
constexpr juce::int64 maxMidiImportBytes = 20LL * 1024 * 1024;

/** Reads a Standard MIDI File's bytes, picks the likeliest bass part and places it on
    the 16th grid from the start of the bar of its first note. `fileName` (with its
    extension) names the file in messages; the import's name drops the extension. */
MidiImportResult readMidiImport (const void* data, size_t size, const juce::String& fileName);

/** readMidiImport on a file on disk, refusing files above maxMidiImportBytes unread. */
MidiImportResult readMidiImportFile (const juce::File& file);
} // namespace tw
