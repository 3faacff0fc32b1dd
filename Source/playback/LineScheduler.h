#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "playback/FastRandom.h"
#include "playback/NoteVary.h"
#include "playback/Pattern.h"
#include "playback/VoiceParams.h"

namespace vt
{
/** What the line scheduler plays into. `sample` is the sub-block start (where the instrument
    plays every event of the sub-block); `exactSample` is where the event itself falls. */
class LineVoice
{
public:
    virtual ~LineVoice() = default;
    virtual void lineNoteOn (int sample, int exactSample, int pitch, float velocity, bool slide,
                             const VoiceParams& p, bool tie) = 0;
    virtual void lineRelease (int sample, int exactSample, float rel) = 0;
    /** The per-note variation for the note-on that follows; `on` false returns it to neutral. */
    virtual void lineVary (int sample, int exactSample, bool on, const NoteVary& v) = 0;
};

/** The chord roots heard from the host's MIDI, for the follow transpose. */
class FollowRoots
{
public:
    virtual ~FollowRoots() = default;
    /** The root remembered for that host bar, else the current root; -1 when none. */
    virtual int rootForBar (long long hostBar) const = 0;
};

/** The line note that sounds, for the follow transpose of live MIDI. */
struct FollowNote
{
    bool active = false;
    int base = 0, shift = 0, step = 0;
    double pos = 0.0;
    float vel = 0.0f;
    bool slide = false;
};

/** One sub-block's inputs. */
struct LineContext
{
    double sampleRate = 48000.0, bpm = 120.0;
    bool playing = false;
    std::optional<double> ppq; ///< host position in quarters at the block start
    VoiceParams params;
    VarySettings vary;
    float human = 0.0f;           ///< "Velocity variation", 0..50
    bool followTranspose = false; ///< follow the region's notes: transpose by the heard roots
    double barSteps = 16.0;
    const FollowRoots* roots = nullptr;
};

/** Finds and plays the installed line's note-ons and note-offs inside each sub-block,
    placed against the host position, with swing, push, gate, ties, slides and the
    per-note variation. Audio thread only; no allocation. */
class LineScheduler
{
public:
    static constexpr double kNoLimit = 1e300;
    static constexpr int kMaxEvents = 46;

    /** Makes a line current and copies its sounding notes (at most 1024). Does not move the position. */
    void install (std::shared_ptr<const Pattern> p) noexcept;
    const std::shared_ptr<const Pattern>& current() const noexcept { return line; }
    int count() const noexcept { return passCount; }
    const PassNote& passNote (int i) const noexcept { return passNotes[(size_t) i]; }

    /** The next call re-synchronises to the host position (after a play request or a follow start). */
    void resync() noexcept { synced = false; }

    /** Schedules the sub-block [start, start + n) of the block; nothing is played at or after `limit`. */
    void chunk (int start, int n, const LineContext& ctx, double limit, LineVoice& voice, FastRandom& rng);

    /** The line position (16ths, push applied) at sample `start` of the block. */
    double linePosition (int start, const LineContext& ctx) const noexcept;
    /** Lowers the point up to which events have been played (the bar switch). */
    void lowerScheduledTo (double x) noexcept
    {
        if (scheduledTo > x)
            scheduledTo = x;
    }
    /** The follow transpose of the note on `step` that starts at host position `hostPos`
        (16ths): the semitones (-6..5) that move the bar's anchor to the heard chord root;
        0 without anchors, with a negative anchor or when no root is known. */
    int followShift (int step, double hostPos, const LineContext& ctx) const noexcept;
    /** The play position within the line, 0 <= pos < bars x 16. */
    double playPosition() const noexcept { return playPos; }
    double scheduledUpTo() const noexcept { return scheduledTo; }

    FollowNote followNote;

private:
    struct Event
    {
        double time;
        bool on;
        int index;
    };
    struct Grid
    {
        double swing, gate, gap;
        int q;
    };

    double endStep (int i, const Grid& g) const noexcept;
    double swEnd (int i, const Grid& g) const noexcept;
    bool tiesInto (int k, const Grid& g) const noexcept;
    /** Pass note i's variation under the current settings, made once per settings change. */
    const NoteVary& varyOf (int i) const noexcept;
    /** Makes `vs` the settings varyOf answers for. */
    void useVary (const VarySettings& vs) noexcept;
    void forgetVaries() noexcept;
    void playOn (const Event& e, int start, int exact, const LineContext& ctx, LineVoice& voice, FastRandom& rng);

    std::shared_ptr<const Pattern> line;
    std::array<PassNote, Pattern::kMaxNotes> passNotes {};
    int passCount = 0;
    bool synced = false, varyApplied = false;
    double scheduledTo = 0.0, lastChunkEnd = 0.0, freeLinePos = 0.0, playPos = 0.0;

    // The variations are asked for several times a note in every sub-block; each is kept
    // with the generation it was made for, so a settings change costs nothing until used.
    VarySettings vary;
    std::uint32_t varyGen = 1;
    mutable std::array<NoteVary, Pattern::kMaxNotes> varies {};
    mutable std::array<std::uint32_t, Pattern::kMaxNotes> varyStamp {};
};
} // namespace vt
