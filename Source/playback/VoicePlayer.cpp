/*
 * Drives one mono voice for line and live notes alike, and reports their starts and ends at block
 * offsets.
 */
#include "playback/VoicePlayer.h"

namespace vt
{
void VoicePlayer::lineNoteOn (int sample, int, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie)
{
    // A line note reports its own pitch as the source.
    play (sample, pitch, velocity, slide, p, tie, pitch, slide ? 1 : 0);
}

void VoicePlayer::play (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie, int src, int flags)
{
    voice.noteOn (pitch, velocity, slide, p, tie);
    tellOn (sampleBase + sample, pitch, velocity, slide, src, flags);
}

void VoicePlayer::lineVary (int, int, bool on, const NoteVary& v)
{
    voice.noteTone = on ? v.tone : 0.0f;
    voice.noteDrive = on ? v.drive : 0.0f;
}

void VoicePlayer::release (int sample, float rel) noexcept
{
    // Read before the release call, which can change the stage; otherwise the note-off could be
    // missed.
    const bool sounding = voice.stage() == 1 || voice.stage() == 2;
    voice.release (rel);
    if (sounding)
        tellOff (sampleBase + sample, voice.currentNote());
}
} // namespace vt
