#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tw
{
/** A Standard MIDI File's framing: its header's values and each track chunk's bytes. */
struct SmfChunks
{
    int format = 0;
    /** The header's division word as written: ticks per quarter note, or with bit 15 set
        (negative as JUCE's short reads it) SMPTE frames. */
    int division = 0;
    /** Every "MTrk" chunk's body in file order (other chunk types are framed and skipped). */
    std::vector<std::pair<const std::uint8_t*, size_t>> tracks;
};

enum class SmfFraming
{
    ok,
    notMidi, ///< no "MThd" header where one belongs
    damaged  ///< a header or chunk that does not add up, or bytes past the last chunk
};

/** Checks the header ("MThd" at the start, or with `riffWrapper` also within the first
    words of a RIFF MIDI file, as JUCE reads one) and frames each chunk the header
    announces; ok only when they end exactly at the file's end. The track bytes point into
    `data`. */
SmfFraming frameSmf (const std::uint8_t* data, size_t size, SmfChunks& out, bool riffWrapper);

/** What walking a track reports, event by event, in file order; a false answer stops it. */
struct SmfTrackVisitor
{
    virtual ~SmfTrackVisitor() = default;
    /** A channel message (status 0x80..0xEF) at its tick, its data bytes taken to 7 bits
        (d2 is 0 for the one-byte messages, program change and channel pressure). */
    virtual bool channelEvent (std::int64_t tick, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) = 0;
    /** A meta event (FF type length data). */
    virtual bool metaEvent (std::int64_t, std::uint8_t /*type*/, const std::uint8_t*, size_t) { return true; }
};

/** Walks one track chunk once, in time proportional to its size: delta times, running
    status, meta events, system-exclusive events (skipped by their length) and system
    messages (skipped). A broken event ends the walk where it broke, keeping what came
    before it. */
void walkSmfTrack (const std::uint8_t* data, size_t size, SmfTrackVisitor& visitor);

/** A note-on or note-off of a track as the walk reports it; velocity 0 is a note-off. */
struct SmfNoteEvent
{
    int channel, key, velocity;
    bool on() const noexcept { return velocity > 0; }
};

/** JUCE's order of the note events of one tick (its MIDI file reader moves note-ons after
    note-offs): from the start, the first note-on changes places with the last note-off of
    its channel and key after it and the scan goes on past that note-on's old place, until
    a note-on has no such note-off. `movedTo[i]` is, for a note-off moved to place i, the
    new place of the note-on it changed with (-1 for every other event). Linear in the
    events: each key's note-offs of the tick are kept in a list. */
class SmfTickOrder
{
public:
    void order (std::vector<SmfNoteEvent>& group, std::vector<int>& movedTo);

private:
    std::array<std::vector<size_t>, 16 * 128> offsOfKey;
    std::vector<size_t> usedKeys;
};
} // namespace tw
