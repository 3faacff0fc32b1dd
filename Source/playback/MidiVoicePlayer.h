#pragma once

#include "playback/MidiOutVoice.h"
#include "playback/VoicePlayer.h"

namespace vt
{
/** Plays the line and the live notes as MIDI through the MIDI output voice, in place of the
    mono voice's player: every note goes out at its own sample (the line's exact sample, the
    host event's sample), the per-note tone becomes controller 74, and the page and the note
    sink are told as the mono voice's player tells them. */
class MidiVoicePlayer : public NotePlayer
{
public:
    MidiVoicePlayer (MidiOutVoice& v, NoteDisplay d) : NotePlayer (d), voice (v) {}

    void lineNoteOn (int sample, int exactSample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie) override;
    void lineRelease (int /*sample*/, int exactSample, float rel) override { release (exactSample, rel); }
    void lineVary (int sample, int exactSample, bool on, const NoteVary& v) override;
    /** The voice has started a note since its last reset or mode switch. */
    bool liveSounding() const noexcept override { return voice.active; }

    /** The note-off step at `sample`; reports it when a note was on. */
    void release (int sample, float rel) noexcept override;

private:
    void play (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie, int src, int flags) override;

    MidiOutVoice& voice;
};
} // namespace vt
