#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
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
    std::vector<std::uint8_t> pitches; ///< every note-on's note number, in file order
    juce::int64 onsetCount = 0; ///< distinct note-on times in 64ths of a quarter note
};

/** A name that says the part is drums: it holds a drum word ("drum", "kick", "snare",
    "hat", "perc", "beat", "cymbal", "clap", "tom") anywhere, whatever else it says
    ("Bass Drum", "Kick Bass", "Hihat"), except inside the whole words "Bottom" and
    "Phat", which name bass parts. */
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
/** A bass part with more notes is refused: as many as the library reader takes from a file. */
constexpr int maxMidiImportNotes = 500000;

/** Reads a Standard MIDI File's bytes, picks the likeliest bass part and places it on
    the 16th grid from the start of the bar of its first note, in time in proportion to
    the file's size. `fileName` (with its
    extension) names the file in messages; the import's name drops the extension. */
MidiImportResult readMidiImport (const void* data, size_t size, const juce::String& fileName);

/** readMidiImport on a file on disk: only a regular file (a FIFO or a device, or a link to
    one, is refused unopened), and one above maxMidiImportBytes is refused unread. */
MidiImportResult readMidiImportFile (const juce::File& file);
} // namespace tw
