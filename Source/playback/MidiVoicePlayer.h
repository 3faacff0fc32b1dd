#pragma once

#include "playback/LineScheduler.h"
#include "playback/LiveInput.h"
#include "playback/MidiOutVoice.h"
#include "playback/NoteEvents.h"
#include "playback/VoicePlayer.h"

namespace vt
{
/** Plays the line and the live notes as MIDI through the MIDI output voice, in place of the
    mono voice's player: every note goes out at its own sample (the line's exact sample, the
    host event's sample), the per-note tone becomes controller 74, and the page and the note
    sink are told as the mono voice's player tells them. */
class MidiVoicePlayer : public LineVoice, public LiveVoice
{
public:
    MidiVoicePlayer (MidiOutVoice& v, NoteDisplay d) : voice (v), display (d) {}

    void setSink (NoteEventSink* s) noexcept { sink = s; }
    /** The piece's first sample in the host block: the voice writes at block positions. */
    void setSampleBase (int base) noexcept { sampleBase = base; }

    void lineNoteOn (int sample, int exactSample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie) override;
    void lineRelease (int /*sample*/, int exactSample, float rel) override { release (exactSample, rel); }
    void lineVary (int sample, int exactSample, bool on, const NoteVary& v) override;

    void liveNoteOn (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, int src, int flags) override
    {
        play (sample, pitch, velocity, slide, p, false, src, flags);
    }
    void liveRelease (int sample, float rel) override
    {
        release (sample, rel);
        display.clear();
    }
    /** The voice has started a note since its last reset or mode switch. */
    bool liveSounding() const noexcept override { return voice.active; }

    /** The note-off step at `sample`; reports it when a note was on. */
    void release (int sample, float rel) noexcept;

private:
    void play (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie, int src, int flags);

    MidiOutVoice& voice;
    NoteDisplay display;
    NoteEventSink* sink = nullptr;
    int sampleBase = 0;
};
} // namespace vt
