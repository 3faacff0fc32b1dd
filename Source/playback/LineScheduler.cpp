/*
 * Turns a looping note pattern into timed note-ons and releases for a voice, one audio sub-block
 * at a time. Positions are counted in 16ths; chunk maps its samples onto them, collects the events
 * that fall inside, sorts them and plays them through playOn or lineRelease. scheduledTo and
 * lastChunkEnd carry over from call to call, so sub-blocks have to come in order, and a gap
 * between them counts as a jump. Per-note variations are computed on first use and kept until the
 * pattern or the settings change.
 */
#include "playback/LineScheduler.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
bool isOdd (double x)
{
    // Floor rather than truncation keeps the count right below zero: -0.5 lies in 16th -1, which
    // is odd.
    const auto i = (long long) std::floor (x);
    return (i & 1) != 0;
}
} // namespace

void LineScheduler::install (std::shared_ptr<const Pattern> p) noexcept
{
    // Only the notes are replaced; the playing position and scheduledTo stay, so a new pattern
    // carries on where the old one was. Notes past kMaxNotes are ignored.
    line = std::move (p);
    passCount = 0;
    forgetVaries();
    if (line == nullptr)
        return;
    for (const auto& n : line->pass)
    {
        if (passCount >= Pattern::kMaxNotes)
            break;
        passNotes[(size_t) passCount++] = n;
    }
}

void LineScheduler::useVary (const VarySettings& vs) noexcept
{
    if (vs == vary)
        return;
    vary = vs;
    forgetVaries();
}

void LineScheduler::forgetVaries() noexcept
{
    // Raising the generation makes every stamp stale without touching the array. When the counter
    // wraps to 0 the stamps are cleared and it restarts at 1, so an old stamp can't match by
    // chance.
    if (++varyGen == 0)
    {
        varyStamp.fill (0);
        varyGen = 1;
    }
}

const NoteVary& LineScheduler::varyOf (int i) const noexcept
{
    if (varyStamp[(size_t) i] != varyGen)
    {
        varies[(size_t) i] = NoteVary::make (vary, passNotes[(size_t) i].step);
        varyStamp[(size_t) i] = varyGen;
    }
    return varies[(size_t) i];
}

double LineScheduler::endStep (int i, const Grid& g) const noexcept
{
    const auto& p = passNotes[(size_t) i];
    // Swing and nudge are not included. Step 4 with length 2 and gate 0.5 ends at 5.0.
    const double l = vary.on ? (double) varyOf (i).len : 1.0;
    return p.step + p.len * g.gate * l;
}

double LineScheduler::swEnd (int i, const Grid& g) const noexcept
{
    // An end inside an odd 16th is delayed like a note that starts there. The small addition makes
    // 4.9999999 count as 5.
    return isOdd (endStep (i, g) + 1e-6) ? g.swing : 0.0;
}

bool LineScheduler::tiesInto (int k, const Grid& g) const noexcept
{
    // Has to give the same answer as tieOver in chunk: there it drops the release, here it tells
    // playOn that the next note is tied.
    if (passCount <= 1 || ! passNotes[(size_t) k].tie)
        return false;
    const auto& p = passNotes[(size_t) k];
    const bool last = k == passCount - 1;
    const auto& nx = passNotes[last ? 0 : (size_t) k + 1];
    if (nx.note == p.note)
        return false;
    // The last note's successor is the first note one pattern later. With 16 steps, no swing or
    // nudge and 120 BPM, a note at 14 of length 2 and gate 1.1 ends at 16.2, past 16 + 0.032, and
    // so ties over.
    const double off = last ? g.q : 0.0;
    const double sw = (nx.step & 1) ? g.swing : 0.0;
    return p.nd + endStep (k, g) + swEnd (k, g) > off + nx.step + sw + nx.nd + g.gap;
}

double LineScheduler::linePosition (int start, const LineContext& ctx) const noexcept
{
    if (line == nullptr)
        return freeLinePos;
    const double s16 = 60.0 * ctx.sampleRate / ctx.bpm * 0.25;
    // Push is in milliseconds: at 48 kHz and 120 BPM a 16th is 6000 samples, so 10 ms is 0.08 of a
    // 16th. Adding it puts the line ahead of the host, and notes sound earlier.
    const double push16 = line->push * 0.001 * ctx.sampleRate / s16;
    if (ctx.playing && ctx.ppq.has_value())
        return *ctx.ppq * 4.0 + start / s16 - line->offset + push16;
    return freeLinePos;
}

void LineScheduler::chunk (int start, int n, const LineContext& ctx, double limit, LineVoice& voice, FastRandom& rng)
{
    if (line == nullptr)
        return;
    const auto& pat = *line;
    // The third value is 4 ms in 16ths, 0.032 at 120 BPM: the gap left before a following note.
    const Grid g { pat.swing, pat.gate, ctx.bpm * 0.004 / 15.0, pat.bars * 16 };
    const double Q = g.q;
    const double s16 = 60.0 * ctx.sampleRate / ctx.bpm * 0.25;
    const double push16 = pat.push * 0.001 * ctx.sampleRate / s16;
    useVary (ctx.vary);
    const auto& vs = vary;
    auto sw = [&] (int step) { return (step & 1) ? g.swing : 0.0; };

    const double f = linePosition (start, ctx);
    const double end = f + n / s16;
    // Each sub-block plays the events in [from, to): one that falls on the first sample of
    // the next sub-block waits for it, however the host's position rounds (a millionth of
    // a 16th is far below a sample).
    constexpr double kEdge = 1e-6;

    if (! synced || std::abs (f - lastChunkEnd) > 0.25)
    {
        // Started, or the host jumped or looped: from the unpushed position on, so a note
        // on the current step is still heard.
        voice.lineRelease (start, start, ctx.params.rel);
        followNote.active = false;
        synced = true;
        scheduledTo = f - push16 - 1e-9;
    }

    if (passCount > 0)
    {
        std::array<Event, kMaxEvents> ev;
        int ne = 0;
        // Events at or past the limit are dropped, not postponed, because scheduledTo still moves
        // on to end.
        const double lim = limit - 1e-9;
        // Starts one cycle early, since a note near the pattern's end can have its release in the
        // next cycle.
        const long long c0 = (long long) std::floor (scheduledTo / Q) - 1;
        const long long c1 = (long long) std::floor (end / Q);
        for (long long c = c0; c <= c1; ++c)
        {
            const double base = (double) c * Q;
            // A note's events lie between its own start and its successor's start (nudge,
            // swing and the wrap included, within 2 steps): skip the notes whose span lies
            // wholly outside (scheduledTo, end]. The result equals a full pass.
            const double lo = scheduledTo - base - 2.0, hi = end - base + 2.0;
            // Binary search for the first note whose successor starts at or after lo; the last
            // note always remains a candidate. This and the break below need the notes sorted by
            // step.
            int first = 0, count = passCount - 1;
            while (count > 0)
            {
                const int half = count / 2;
                if (passNotes[(size_t) (first + half + 1)].step < lo)
                {
                    first += half + 1;
                    count -= half + 1;
                }
                else
                    count = half;
            }
            for (int i = first; i < passCount && ne < kMaxEvents; ++i)
            {
                if (passNotes[(size_t) i].step > hi)
                    break;
                const auto& p = passNotes[(size_t) i];
                const bool last = i == passCount - 1;
                const auto& next = passNotes[last ? 0 : (size_t) i + 1];
                const double cycleOff = last ? Q : 0.0;
                const double nextStart = base + cycleOff + next.step + sw (next.step) + next.nd;

                bool tieOver = false;
                if (passCount > 1 && p.tie && next.note != p.note)
                    tieOver = p.nd + endStep (i, g) + swEnd (i, g) > cycleOff + next.step + sw (next.step) + next.nd + g.gap;

                const double on = base + p.step + sw (p.step) + p.nd;
                if (lim > on && on >= scheduledTo - kEdge && on < end - kEdge)
                    ev[(size_t) ne++] = { on, true, i };

                bool makeOff = ! tieOver;
                if (! last)
                {
                    // A slide into the next note replaces the release. A varied slide does so only
                    // if this note's ungated length reaches the next step, the same condition
                    // playOn uses.
                    if (next.slide)
                        makeOff = false;
                    else if ((float) p.len + (float) p.step >= (float) next.step)
                    {
                        const bool vslide = vs.on && varyOf (i + 1).slide;
                        makeOff = ! (tieOver || vslide);
                    }
                }
                if (makeOff && ne < kMaxEvents)
                {
                    // The release comes before the next start even for a longer note: with the
                    // next note at 6 and 120 BPM, no later than 5.968.
                    const double off = std::min (nextStart, base + endStep (i, g) + swEnd (i, g) + p.nd) - g.gap;
                    if (on < off && off >= scheduledTo - kEdge && off < end - kEdge && off < lim)
                        ev[(size_t) ne++] = { off, false, i };
                }
            }
        }
        // By time; at equal times the note-off first. A handful of events: insertion sort.
        for (int a = 1; a < ne; ++a)
        {
            const Event e = ev[(size_t) a];
            int b = a - 1;
            // In the other order, a release at the same time would mark the note just started as
            // inactive in followNote.
            while (b >= 0 && (ev[(size_t) b].time > e.time || (ev[(size_t) b].time == e.time && ev[(size_t) b].on && ! e.on)))
            {
                ev[(size_t) b + 1] = ev[(size_t) b];
                --b;
            }
            ev[(size_t) b + 1] = e;
        }
        for (int a = 0; a < ne; ++a)
        {
            const auto& e = ev[(size_t) a];
            // Events before the sub-block, as after a jump with push, are clamped to its first
            // sample instead of being lost.
            const int exact = std::clamp (start + (int) std::lround ((e.time - f) * s16), start, start + std::max (0, n - 1));
            if (e.on)
                playOn (e, start, exact, ctx, voice, rng);
            else
            {
                voice.lineRelease (start, exact, ctx.params.rel);
                followNote.active = false;
            }
        }
    }

    // This end is the next call's lower bound, so neighbouring sub-blocks neither repeat nor skip
    // an event. It also serves as the position while the host gives none.
    scheduledTo = lastChunkEnd = freeLinePos = end;
    // The second fmod brings negative positions into the pattern: -1 of 16 becomes 15.
    playPos = std::fmod (std::fmod (end, Q) + Q, Q);
}

int LineScheduler::followShift (int step, double hostPos, const LineContext& ctx) const noexcept
{
    if (line == nullptr || ctx.roots == nullptr || line->anchors.empty())
        return 0;
    const auto& anchors = line->anchors;
    const auto count = (long long) anchors.size();
    // One anchor per 16 steps, wrapping round. The 1.5 counts a note on step 15 towards the next
    // bar, as it does for the host position below.
    const auto idx = (((long long) std::floor ((step + 1.5) / 16.0)) % count + count) % count;
    const int a = anchors[(size_t) idx];
    if (a < 0)
        return 0;
    const int root = ctx.roots->rootForBar ((long long) std::floor ((hostPos + 1.5) / ctx.barSteps));
    if (root < 0)
        return 0;
    // The shift takes the shorter way, from -6 to 5 semitones: a root 9 above the anchor gives -3,
    // not 9.
    const int d = ((root - a) % 12 + 12) % 12;
    return d < 6 ? d : d - 12;
}

void LineScheduler::playOn (const Event& e, int start, int exact, const LineContext& ctx, LineVoice& voice, FastRandom& rng)
{
    const auto& pat = *line;
    const Grid g { pat.swing, pat.gate, ctx.bpm * 0.004 / 15.0, pat.bars * 16 };
    const auto& p = passNotes[(size_t) e.index];
    const float u = rng.nextFloat();
    // Human only lowers the velocity: 0.8 with human 50 and u 0.5 becomes 0.6.
    const float vel = p.v * (1.0f - u * ctx.human / 100.0f);

    const int shift = ctx.followTranspose ? followShift (p.step, e.time + pat.offset, ctx) : 0;
    const bool tie = passCount >= 2 && tiesInto (e.index == 0 ? passCount - 1 : e.index - 1, g);

    VoiceParams params = ctx.params;
    int pitch, octave = 0;
    bool slide;
    if (ctx.vary.on)
    {
        auto v = varyOf (e.index);
        // A varied slide needs a previous note that reaches this one; the pattern's first note
        // never gets one.
        const bool prevReaches = e.index >= 1
                                 && (float) passNotes[(size_t) e.index - 1].step + passNotes[(size_t) e.index - 1].len >= (float) p.step;
        if (! (prevReaches && ! p.slide))
            v.slide = false;
        octave = p.oct ? 0 : v.oct;
        voice.lineVary (start, exact, true, v);
        params.pick *= v.pick;
        pitch = std::clamp (p.note + shift + octave, 0, 127);
        slide = v.slide || p.slide;
        varyApplied = true;
    }
    else
    {
        // The voice is told once that variation has ended, before the first plain note.
        if (varyApplied)
        {
            voice.lineVary (start, exact, false, NoteVary {});
            varyApplied = false;
        }
        pitch = std::clamp (p.note + shift, 0, 127);
        slide = p.slide;
    }
    voice.lineNoteOn (start, exact, pitch, vel, slide, params, tie);
    // Keeps the pitch without the shift, and the shift beside it, so the two can be told apart
    // later.
    followNote = { true, p.note + octave, shift, p.step, e.time + pat.offset, vel, slide };
}
} // namespace vt
