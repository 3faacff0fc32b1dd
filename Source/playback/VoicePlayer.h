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

/** What every player of the line and the live notes shares: the note shown on the page, the
    note events reported to an optional sink, and the offset of a block's piece. */
class NotePlayer : public LineVoice, public LiveVoice
{
public:
    void setSink (NoteEventSink* s) noexcept { sink = s; }
    /** Added to every reported sample (a block processed in pieces reports block offsets). */
    void setSampleBase (int base) noexcept { sampleBase = base; }

    void liveNoteOn (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, int src, int flags) override
    {
        play (sample, pitch, velocity, slide, p, false, src, flags);
    }
    void liveRelease (int sample, float rel) override
    {
        release (sample, rel);
        display.clear();
    }

    /** Releases the voice; reports a note-off when a note was sounding. */
    virtual void release (int sample, float rel) noexcept = 0;

protected:
    explicit NotePlayer (NoteDisplay d) : display (d) {}
    virtual void play (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie, int src, int flags) = 0;
    /** A note started at block sample `at`: shown on the page and reported. */
    void tellOn (int at, int pitch, float velocity, bool slide, int src, int flags) noexcept
    {
        display.lastNote = pitch;
        display.lastNoteSrc = src;
        display.lastNoteFlags = flags;
        display.noteGen += 1;
        if (sink != nullptr)
            sink->noteEvent ({ NoteEvent::on, at, pitch, velocity, slide });
    }
    /** A sounding note ended at block sample `at`. */
    void tellOff (int at, int note) noexcept
    {
        if (sink != nullptr)
            sink->noteEvent ({ NoteEvent::off, at, note, 0.0f, false });
    }

    NoteDisplay display;
    NoteEventSink* sink = nullptr;
    int sampleBase = 0;
};

/** Plays the line and the live notes on the mono voice: starts and releases notes,
    publishes the note shown on the page and reports note events to an optional sink. */
class VoicePlayer : public NotePlayer
{
public:
    VoicePlayer (MonoVoice& v, NoteDisplay d) : NotePlayer (d), voice (v) {}

    void lineNoteOn (int sample, int exactSample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie) override;
    void lineRelease (int sample, int /*exactSample*/, float rel) override { release (sample, rel); }
    void lineVary (int sample, int exactSample, bool on, const NoteVary& v) override;
    bool liveSounding() const noexcept override { return voice.stage() == 1 || voice.stage() == 2; }

    void release (int sample, float rel) noexcept override;

private:
    void play (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, bool tie, int src, int flags) override;

    MonoVoice& voice;
};
} // namespace vt
