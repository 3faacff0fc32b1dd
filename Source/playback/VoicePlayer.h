#pragma once

#include <atomic>

#include "playback/LineScheduler.h"
#include "playback/MonoVoice.h"
#include "playback/NoteEvents.h"

namespace vt
{
/** Where the note the voice plays is published for the page (the owner's atomics). */
struct NoteDisplay
{
    std::atomic<int>& lastNote;
    std::atomic<int>& lastNoteSrc;
    std::atomic<int>& lastNoteFlags;
    std::atomic<int>& noteGen;

    /** No note sounds. */
    void clear() noexcept
    {
        lastNote = -1;
        lastNoteSrc = -1;
        lastNoteFlags = 0;
        noteGen += 1;
    }
};

/** Plays the line (and any other player) on the mono voice: starts and releases notes,
    publishes the note shown on the page and reports note events to an optional sink. */
class VoicePlayer : public LineVoice
{
public:
    VoicePlayer (MonoVoice& v, NoteDisplay d) : voice (v), display (d) {}

    void setSink (NoteEventSink* s) noexcept { sink = s; }
    /** Added to every reported sample (a block processed in pieces reports block offsets). */
    void setSampleBase (int base) noexcept { sampleBase = base; }

    void lineNoteOn (int sample, int exactSample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie) override;
    void lineRelease (int sample, int /*exactSample*/, float rel) override { release (sample, rel); }
    void lineVary (int sample, int exactSample, bool on, const NoteVary& v) override;

    /** Releases the voice; reports a note-off when a note was sounding. */
    void release (int sample, float rel) noexcept;

private:
    MonoVoice& voice;
    NoteDisplay display;
    NoteEventSink* sink = nullptr;
    int sampleBase = 0;
};
} // namespace vt
