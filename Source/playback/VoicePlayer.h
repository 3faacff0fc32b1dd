#pragma once

#include <atomic>

#include "playback/LineScheduler.h"
#include "playback/LiveInput.h"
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

/** Plays the line and the live notes on the mono voice: starts and releases notes,
    publishes the note shown on the page and reports note events to an optional sink. */
class VoicePlayer : public LineVoice, public LiveVoice
{
public:
    VoicePlayer (MonoVoice& v, NoteDisplay d) : voice (v), display (d) {}

    void setSink (NoteEventSink* s) noexcept { sink = s; }
    /** Added to every reported sample (a block processed in pieces reports block offsets). */
    void setSampleBase (int base) noexcept { sampleBase = base; }

    void lineNoteOn (int sample, int exactSample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie) override;
    void lineRelease (int sample, int /*exactSample*/, float rel) override { release (sample, rel); }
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
    bool liveSounding() const noexcept override { return voice.stage() == 1 || voice.stage() == 2; }

    /** Releases the voice; reports a note-off when a note was sounding. */
    void release (int sample, float rel) noexcept;

private:
    void play (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie, int src, int flags);

    MonoVoice& voice;
    NoteDisplay display;
    NoteEventSink* sink = nullptr;
    int sampleBase = 0;
};
} // namespace vt
