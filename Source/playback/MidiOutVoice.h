#pragma once

#include <cstdint>

#include "playback/VoiceParams.h"

namespace vt
{
/** Where the MIDI output voice writes: one short message at a sample of the current block.
    The plug-in hands it the block's MIDI buffer; tests record what arrives. */
class MidiSink
{
public:
    virtual ~MidiSink() = default;
    virtual void midiMessage (int sample, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept = 0;
};

/** The voice of the MIDI-effect build: in place of the mono voice it sends each note as a
    note-on / note-off pair at an exact sample of the block, on the channel the host last
    played on. Legato notes overlap by one sample (the old note's off can fall into the next
    block), every channel used since the last reset is remembered so that the reset can
    silence them all. Plain state, no allocation; audio thread only. */
struct MidiOutVoice
{
    bool active = false;      ///< a note was started since the last reset or mode switch
    MidiSink* out = nullptr;  ///< the block's buffer, only during the audio callback
    int sounding = -1;        ///< the note that is on now, -1 none
    int eventPos = 0;         ///< where the next messages go in the block
    int blockLen = 512;       ///< the block's length, at least 1
    int lastCc74 = -1;        ///< the last controller-74 value sent, -1 none since reset or channel change
    int channel = 1;          ///< 1..16, for new notes and controllers
    int soundingChannel = 1;
    int carried = -1;         ///< a note whose note-off is owed from the previous block
    int carriedChannel = 1;
    std::uint32_t usedChannels = 1u << 1; ///< bit c: channel c carried a note since the last reset
    bool resetPending = true; ///< the next block first silences every used channel
    int writtenTo = 0;        ///< the latest sample written in this block

    /** Where the next messages go: `sample` within the block, but never before a message
        already written. The callback reaches the voice out of time order (a sub-block's host
        events first, then its line notes); going back would put a note's off before its on. */
    void moveTo (int sample) noexcept;

    /** Starts `note` at `eventPos`; slide or tie onto another pitch overlaps the old note by
        one sample, anything else ends it first. The parameter record is not used. */
    void noteOn (int note, float velocity, bool slide, const VoiceParams&, bool tie) noexcept;
    /** Ends the sounding note at `eventPos`; nothing when none sounds. */
    void noteOff() noexcept;
    /** Controller 74 (per-note tone) on `channel`, remembered in `lastCc74`. */
    void toneController (int value) noexcept;
    /** The prepare reset: the next block silences what was on and every used channel. */
    void reset() noexcept;
    /** The start of a block of `samples` samples written into `sink`: the pending reset's
        note-offs and All Notes Off, or the note-off carried from the last block, at sample 0. */
    void beginBlock (MidiSink* sink, int samples) noexcept;
    /** The buffer is gone after the callback. */
    void endBlock() noexcept { out = nullptr; }

    /** The velocity byte for a velocity of 0..1: never 0, which would be a note-off. */
    static int velocityByte (float velocity) noexcept;
    /** Controller 74's value for a per-note tone of -1.2..1.2 (64 is neutral). */
    static int toneValue (float tone) noexcept;

private:
    void send (int pos, int status, int ch, int d1, int d2) noexcept;
    void sendNoteOff (int pos, int note, int ch) noexcept { send (pos, 0x80, ch, note & 0x7f, 0); }
    /** An owed note-off of pitch `n` goes out now, before a new note-on of `n`. */
    void settleCarried (int n) noexcept;
};
} // namespace vt
