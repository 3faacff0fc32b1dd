#pragma once

#include <cstdint>
#include <vector>

#include "io/MidiWriter.h"
#include "playback/MonoVoice.h"
#include "playback/OutputShaping.h"
#include "playback/VoicePlayer.h"
#include "playback/VoiceSetup.h"

namespace vt
{
/** One note-on or note-off of a render, at its sample in the two passes. */
struct RenderEvent
{
    std::int64_t position = 0;
    bool on = false;
    int note = 0;
    float velocity = 0.0f;
    bool slide = false;
    int step = 0;     ///< the note's start to the nearest 16th: the per-note variation's step
    bool tie = false; ///< continues the sound without a new attack
};

/** Where a pass brings the voice's oscillators and pick noise back to their start: they
    are there at `end`, the note-on that follows; from `start` the sound as it was fades
    into the restarted one. */
struct PhaseRestart
{
    std::int64_t start = 0, end = 0;
};

/** What a render plays: its events, and one phase restart in each pass. */
struct RenderPlan
{
    std::vector<RenderEvent> events;
    std::vector<PhaseRestart> restarts;
};

/** How a line is rendered: rate, tempo, loop length and the voice set-up. */
struct RenderSpec
{
    double sampleRate = 48000.0; ///< 48,000 when not positive
    double bpm = 120.0;          ///< held to 30..300
    int bars = 4;                ///< held to 1..64
    VoiceSetup setup;
};

/** The loop's length in samples: bars x 16 16ths at the RenderSpec's rate and tempo. */
std::int64_t renderLoopLength (const RenderSpec& spec);

/** The line's events over two passes of the loop, in the order they apply, and those of
    the pass after them that fall before the second pass ends (a pushed or early first
    note sounds at the file's end as it does at its start). Notes that start at or past
    the loop's end are not played. */
std::vector<RenderEvent> renderEvents (const ExportItem& item, const RenderSpec& spec);

/** renderEvents with the phase restarts. The voice's oscillators turn on from note to note
    and never come round to where they were a loop earlier, so each pass restarts them
    before the same note: the one whose attack follows the longest quiet (the voice's
    release has had the most time there), over the 10 ms before it, or less when an
    event comes closer. A line whose every note slides or is tied gets none. */
RenderPlan renderPlan (const ExportItem& item, const RenderSpec& spec);

/** Renders a line offline in the plug-in's own sound: the live voice, per-note
    variation, beat duck and limiter, in sub-blocks of at most 32 samples as the audio
    callback renders them. The loop plays twice and only the second pass comes out, so
    tails and glides from its end are heard at its start; with the voice's phases
    restarted at one point of each pass (renderPlan), the second pass ends in the state
    it began with, and the file loops without a click. Of the first pass only its last
    `settleSeconds` are made as sound (for the filters, the duck and the limiter, whose
    memory is short); before that the voice
    only moves on, its phases and envelopes in step. Produces the output a piece at a
    time: memory stays small for any length. */
class WavRenderer
{
public:
    /** Long enough for the slowest of them: a ringing filter on a very low note, the
        limiter's 120 ms recovery, a beat of the duck at the slowest tempo. */
    static constexpr double kSettleSeconds = 3.0;

    WavRenderer (const ExportItem& item, const RenderSpec& spec, double settleSeconds = kSettleSeconds);

    /** The number of frames the render gives: one loop. */
    std::int64_t length() const noexcept { return loop; }
    /** Writes the next at most n frames (mono) into out; returns how many, 0 at the end.
        The same frames come out however the output is split. */
    int next (float* out, int n);

    static constexpr int kPiece = 4096;

private:
    /** The piece [cursor, cursor + n): into out when it is heard, else the voice moves on. */
    void renderPiece (float* out, int n);
    void apply (const RenderEvent& e);
    void apply (const RenderEvent& e, VoicePlayer& to);
    void beginRestart (const PhaseRestart& r, bool heard);
    /** The voice over [cursor, cursor + n) into out (added), or only moved on. */
    void renderVoice (float* out, int n, bool heard);

    double sampleRate;
    std::int64_t loop, cursor = 0;
    std::int64_t heardFrom; ///< the render is sound from here (a piece's start)
    VoiceSetup setup;
    double beat; ///< samples per quarter note: the duck's beat
    std::vector<RenderEvent> events;
    std::vector<PhaseRestart> restarts;
    size_t nextEvent = 0, nextRestart = 0;
    MonoVoice voice;
    // During a restart's fade: the voice as it went on, heard less and less.
    MonoVoice fading;
    std::int64_t fadeStart = 0, fadeEnd = 0;
    std::int64_t snapAt = -1; ///< where the running restart puts the phases at their start
    std::atomic<int> shownNote { -1 }, shownSrc { -1 }, shownFlags { 0 }, shownGen { 0 };
    VoicePlayer player { voice, { shownNote, shownSrc, shownFlags, shownGen } };
    VoicePlayer fadingPlayer { fading, { shownNote, shownSrc, shownFlags, shownGen } };
    Duck duck;
    Limiter limiter;
    // The render runs in fixed pieces from the start of each pass, whatever the caller
    // asks for, so the sub-blocks (and the sound) never depend on how the output is read.
    std::vector<float> piece;
    std::int64_t pieceStart = 0, pieceEnd = 0, served = 0;
};
} // namespace vt
