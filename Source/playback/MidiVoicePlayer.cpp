/*
 * Plays notes and tone changes through the MIDI voice: each step adds sampleBase to its sample,
 * moves the voice there and sends, and notes are then reported at the position the voice really
 * used.
 */
#include "playback/MidiVoicePlayer.h"

namespace vt
{
void MidiVoicePlayer::lineNoteOn (int, int exactSample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie)
{
    play (exactSample, pitch, velocity, slide, p, tie, pitch, slide ? 1 : 0);
}

void MidiVoicePlayer::play (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie, int src,
                            int flags)
{
    voice.moveTo (sampleBase + sample);
    voice.noteOn (pitch, velocity, slide, p, tie);
    tellOn (voice.eventPos, voice.sounding, velocity, slide, src, flags);
}

void MidiVoicePlayer::lineVary (int, int exactSample, bool on, const NoteVary& v)
{
    // Only the tone has a MIDI form; a value already sent is not sent again.
    const int value = on ? MidiOutVoice::toneValue (v.tone) : 64;
    // After a reset lastCc74 is -1, so even the neutral 64 goes out once.
    if (value == voice.lastCc74)
        return;
    voice.moveTo (sampleBase + exactSample);
    voice.toneController (value);
}

void MidiVoicePlayer::release (int sample, float) noexcept
{
    // Read before noteOff, which sets sounding to -1.
    const int was = voice.sounding;
    voice.moveTo (sampleBase + sample);
    voice.noteOff();
    if (was >= 0)
        tellOff (voice.eventPos, was);
}
} // namespace vt
