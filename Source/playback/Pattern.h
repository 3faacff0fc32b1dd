#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vt
{
/** A note as the line was written. */
struct PatNote
{
    std::int32_t step = 0;
    float len = 1.0f;
    std::int32_t m = 40;
    bool fixed = true;
    bool tie = false;
    std::int32_t lockSlide = -1; ///< -1 none, 0 never slide, 1 slide
    float v = 0.85f;
    float nd = 0.0f;
};

/** A note as it will sound: octave moves and slides decided once, when the line is built. */
struct PassNote
{
    std::int32_t step = 0;
    float len = 1.0f;
    std::int32_t note = 40; ///< sounding pitch
    std::int32_t m = 40;    ///< written pitch
    bool slide = false;
    bool oct = false;
    bool tie = false;
    float v = 0.85f;
    float nd = 0.0f;
};

/** An immutable line as the audio thread plays it (made only by buildPattern). */
struct Pattern
{
    static constexpr int kMaxNotes = 1024;

    std::vector<PatNote> notes; ///< sorted by step
    std::vector<int> anchors;
    int bars = 2;
    float swing = 0.0f;
    float gate = 1.0f;
    bool reroll = false;
    double offset = 0.0;
    double push = 0.0;
    std::vector<PassNote> pass;
};

/** A line as it arrives, before its limits are applied (missing keys hold their defaults). */
struct RawNote
{
    double step = 0;
    double len = 1.0;
    double m = 40;
    bool fixed = true;
    double tie = 0;
    bool hasLockSlide = false;
    double lockSlide = -1;
    double v = 0.85;
    double nd = 0.0;
};

struct RawPattern
{
    double bars = 2;
    double swing = 0.0;
    double gate = 1.0;
    bool reroll = false;
    double offset = 0.0;
    double push = 0.0;
    std::vector<int> anchors;
    std::vector<RawNote> notes;
};

/** The line parameters that decide random octave moves and slides. */
struct PassChances
{
    float octChance = 0.0f;   ///< 0..100
    float slideChance = 0.0f; ///< 0..100
    int octDir = 1;           ///< 0 down, 1 both, 2 up
};

/** Builds a line: limits every value, drops notes outside the line (and past 1024), sorts
    by step and decides the sounding notes. A note with the same step and written pitch as
    one of `previous` keeps that earlier decision; `draw` gives uniform floats in [0, 1). */
std::shared_ptr<Pattern> buildPattern (const RawPattern& raw, const std::vector<PassNote>& previous,
                                       const PassChances& chances, const std::function<float()>& draw);

/** The two hand-off slots between the message thread and the audio thread. The audio
    thread only loads and exchanges; every published line is also held by the keep list,
    so the audio thread never drops the last reference. */
class PatternSlots
{
public:
    using Ptr = std::shared_ptr<const Pattern>;

    /** Message thread: the line takes over at the next block (a waiting bar switch is dropped). */
    void publish (Ptr p)
    {
        atBar.store (nullptr);
        pending.store (std::move (p));
    }
    /** Message thread: the line waits for the next bar line of the playing line. */
    void publishAtBar (Ptr p) { atBar.store (std::move (p)); }
    /** Message thread: no line at all. */
    void clear()
    {
        atBar.store (nullptr);
        pending.store (nullptr);
    }

    Ptr loadPending() const { return pending.load(); }
    bool hasAtBar() const { return atBar.load() != nullptr; }

    /** Audio thread: moves the waiting line into the pending slot. Returns the line that is
        now pending, which is a newer plain line when one arrived meanwhile (the newest
        always wins), or null when no line was waiting. */
    Ptr takeAtBar()
    {
        Ptr expected = pending.load();
        Ptr waiting = atBar.exchange (nullptr);
        if (waiting == nullptr)
            return nullptr;
        if (pending.compare_exchange_strong (expected, waiting))
            return waiting;
        return pending.load();
    }

private:
    std::atomic<Ptr> pending, atBar;
};
} // namespace vt
