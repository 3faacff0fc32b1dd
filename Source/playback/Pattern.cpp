/*
 * Turns a raw line into a finished Pattern: values are limited first, then notes outside the line
 * are dropped, the rest sorted, and the sounding notes decided in step order. That order matters
 * because a slide depends on the note before it. Decisions found in `previous` are carried over,
 * so random draws are spent only on notes without a match.
 */
#include "playback/Pattern.h"

#include "playback/WholeNumber.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
double finiteOr (double x, double fallback) { return std::isfinite (x) ? x : fallback; }

PatNote limitNote (const RawNote& r)
{
    PatNote n;
    n.step = wholeNumber (r.step, 0);
    n.len = (float) std::clamp (finiteOr (r.len, 1.0), 0.05, 256.0);
    n.m = std::clamp (wholeNumber (r.m, 40), 12, 96);
    n.fixed = r.fixed;
    n.tie = wholeNumber (r.tie, 0) == 1;
    n.lockSlide = r.hasLockSlide ? wholeNumber (r.lockSlide, -1) : -1;
    n.v = (float) std::clamp (finiteOr (r.v, 0.85), 0.05, 1.0);
    n.nd = (float) std::clamp (finiteOr (r.nd, 0.0), -0.5, 0.5);
    return n;
}
} // namespace

std::shared_ptr<Pattern> buildPattern (const RawPattern& raw, const std::vector<PassNote>& previous,
                                       const PassChances& chances, const std::function<float()>& draw)
{
    auto p = std::make_shared<Pattern>();
    p->bars = std::clamp (wholeNumber (raw.bars, 2), 1, 32);
    p->swing = (float) std::clamp (finiteOr (raw.swing, 0.0), 0.0, 0.7);
    p->gate = (float) std::clamp (finiteOr (raw.gate, 1.0), 0.2, 1.5);
    p->reroll = raw.reroll;
    // Uses the bar count already limited above: 2 bars allow an offset of up to 32 steps.
    p->offset = std::clamp (finiteOr (raw.offset, 0.0), 0.0, p->bars * 16.0);
    p->push = std::clamp (finiteOr (raw.push, 0.0), 0.0, 20.0);
    p->anchors = raw.anchors;

    const int steps = p->bars * 16;
    for (const auto& r : raw.notes)
    {
        if ((int) p->notes.size() >= Pattern::kMaxNotes)
            break;
        const auto n = limitNote (r);
        if (n.step >= 0 && n.step < steps)
            p->notes.push_back (n);
    }
    // Stable, so notes sharing a step keep their arrival order, which decides which one counts as
    // the predecessor below.
    std::stable_sort (p->notes.begin(), p->notes.end(), [] (const PatNote& a, const PatNote& b) { return a.step < b.step; });

    p->pass.reserve (p->notes.size());
    for (const auto& n : p->notes)
    {
        const PassNote* prev = p->pass.empty() ? nullptr : &p->pass.back();
        // A slide needs a predecessor that lasts up to this note, give or take 0.01 step: step 4
        // with length 2 reaches step 6, length 1.5 does not. The first note never slides.
        const bool reaches = prev != nullptr && (float) prev->step + prev->len >= (float) n.step - 0.01f;
        const auto found = std::find_if (previous.begin(), previous.end(),
                                         [&] (const PassNote& e) { return e.step == n.step && e.m == n.m; });
        PassNote out;
        out.step = n.step;
        out.len = n.len;
        out.m = n.m;
        out.tie = n.tie;
        out.v = n.v;
        out.nd = n.nd;
        out.note = n.m;
        if (found != previous.end())
        {
            // A matched note that was not moved stays unmoved, without a new draw; a note now
            // fixed loses its move.
            if (found->oct && ! n.fixed)
            {
                out.note = found->note;
                out.oct = true;
            }
            out.slide = n.lockSlide < 0 ? (reaches && found->slide) : (reaches && n.lockSlide == 1);
        }
        else
        {
            // With draws below 1, a chance of 0 never passes and 100 always does.
            if (! n.fixed && chances.octChance > draw() * 100.0f)
            {
                int o = 12;
                if (chances.octDir == 0)
                    o = -12;
                else if (chances.octDir != 2)
                    o = draw() < 0.5f ? -12 : 12;
                // A move that would leave 16..67 goes the other way: 60 up would be 72, so it
                // becomes 48.
                out.note = (n.m + o >= 16 && n.m + o <= 67) ? n.m + o : n.m - o;
                out.oct = true;
            }
            if (n.lockSlide < 0)
                out.slide = reaches && chances.slideChance > draw() * 100.0f;
            else
                out.slide = reaches && n.lockSlide == 1;
        }
        p->pass.push_back (out);
    }
    return p;
}
} // namespace vt
