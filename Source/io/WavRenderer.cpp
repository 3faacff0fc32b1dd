#include "io/WavRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace vt
{
namespace
{
// The audio callback renders the voice in sub-blocks of at most this many samples.
constexpr int kSubBlock = 32;
constexpr double kPi = 3.14159265358979323846;

double rateOf (const RenderSpec& spec) { return spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 48000.0; }
double samplesPer16th (const RenderSpec& spec) { return 15.0 * rateOf (spec) / exportBpm (spec.bpm); }
int barsOf (const RenderSpec& spec) { return std::clamp (spec.bars, 1, 64); }
} // namespace

std::int64_t renderLoopLength (const RenderSpec& spec)
{
    return (std::int64_t) std::llround (barsOf (spec) * 16 * samplesPer16th (spec));
}

std::vector<RenderEvent> renderEvents (const ExportItem& item, const RenderSpec& spec)
{
    return renderPlan (item, spec).events;
}

RenderPlan renderPlan (const ExportItem& item, const RenderSpec& spec)
{
    const double sr = rateOf (spec), spx = samplesPer16th (spec);
    const auto L = renderLoopLength (spec);
    const double swing = exportSwing (item);
    const double pushS = -sr * exportPush (item) / 1000.0;
    const double gap = 0.004 * sr;

    // A note past the loop's end would land in the second pass and sound twice.
    auto notes = exportNotes (item);
    const double loopSteps = barsOf (spec) * 16.0;
    notes.erase (std::remove_if (notes.begin(), notes.end(), [loopSteps] (const ExportNote& n) { return n.s >= loopSteps; }), notes.end());
    const size_t count = notes.size();
    const bool several = count >= 2;

    auto onAt = [&] (const ExportNote& n, double offset) { return (swungSteps (n.s, swing) + n.nd) * spx + pushS + offset; };
    auto endAt = [&] (const ExportNote& n, double offset) { return (swungSteps (n.s + n.l, swing) + n.nd) * spx + pushS + offset; };

    struct Tagged
    {
        RenderEvent e;
        int pass;
        size_t note;
    };
    std::vector<Tagged> tagged;
    tagged.reserve (count * 6);
    // The third pass only for what it plays before the second ends: the file's end must
    // hear the next loop's pushed start as its own start hears this one's.
    for (int pass = 0; pass < 3; ++pass)
    {
        const double O = (double) pass * (double) L;
        for (size_t j = 0; j < count; ++j)
        {
            const auto& n = notes[j];
            const double on = onAt (n, O), end = endAt (n, O);
            const bool last = j + 1 == count;
            const auto& next = last ? notes[0] : notes[j + 1];
            const double nextOn = onAt (next, last ? O + (double) L : O);
            const bool nextSlides = ! last && next.sl; // the first note never slides in
            const bool hold = n.ti && several && next.m != n.m && end > nextOn + gap;

            bool tie = false;
            if (pass > 0 || j > 0)
            {
                const auto& prev = j > 0 ? notes[j - 1] : notes[count - 1];
                const double prevEnd = endAt (prev, j > 0 ? O : O - (double) L);
                tie = prev.ti && several && prev.m != n.m && prevEnd > on + gap;
            }
            tagged.push_back ({ { std::llround (on), true, n.m, n.v, n.sl && j > 0, (int) std::lround (n.s), tie }, pass, j });
            if (! nextSlides && ! hold)
                if (const double x = std::min (end, nextOn) - gap; x > on)
                    tagged.push_back ({ { std::llround (x), false, n.m, 0.0f, false, 0, false }, pass, j });
        }
    }
    tagged.erase (std::remove_if (tagged.begin(), tagged.end(), [L] (const Tagged& t) { return t.pass == 2 && t.e.position >= 2 * L; }),
                  tagged.end());
    std::stable_sort (tagged.begin(), tagged.end(), [] (const Tagged& a, const Tagged& b) {
        return a.e.position != b.e.position ? a.e.position < b.e.position : (! a.e.on && b.e.on);
    });

    RenderPlan plan;
    plan.events.reserve (tagged.size());
    for (const auto& t : tagged)
        plan.events.push_back (t.e);

    // The restart goes before the attack that follows the longest stretch without an event
    // (measured in the second pass, whose first note has the first pass's end before it):
    // there the voice has released longest. A slide or a tie has no attack to hide it behind.
    std::optional<size_t> chosen;
    std::int64_t quiet = -1;
    for (size_t i = 0; i < tagged.size(); ++i)
    {
        const auto& t = tagged[i];
        if (t.pass != 1 || ! t.e.on || t.e.slide || t.e.tie)
            continue;
        const auto since = i > 0 ? t.e.position - tagged[i - 1].e.position : std::numeric_limits<std::int64_t>::max();
        if (since > quiet)
        {
            quiet = since;
            chosen = t.note;
        }
    }
    if (! chosen)
        return plan;
    const auto fade = std::min (quiet, (std::int64_t) std::llround (0.01 * sr));
    for (const auto& t : tagged)
        if (t.e.on && t.note == *chosen)
            plan.restarts.push_back ({ t.e.position - fade, t.e.position });
    return plan;
}

WavRenderer::WavRenderer (const ExportItem& item, const RenderSpec& spec, double settleSeconds)
    : sampleRate (rateOf (spec)), loop (renderLoopLength (spec)), setup (spec.setup), beat (4.0 * samplesPer16th (spec))
{
    auto plan = renderPlan (item, spec);
    events = std::move (plan.events);
    restarts = std::move (plan.restarts);
    // On the pieces' grid, so the sub-blocks (and the sound) are those of a render heard throughout.
    const double settle = settleSeconds * sampleRate;
    const auto heardPart = settle >= (double) loop ? loop : settle > 0.0 ? (std::int64_t) std::ceil (settle) : 0;
    heardFrom = (loop - heardPart) / kPiece * kPiece;
    voice.setSampleRate (sampleRate);
    voice.reset();
    if (setup.harmonics)
        voice.setHarmonics (*setup.harmonics);
    setup.vary.len = setup.vary.oct = setup.vary.slide = false; // the page applied those to the notes
    duck.prepare (kPiece);
    limiter.prepare (sampleRate);
}

void WavRenderer::apply (const RenderEvent& e)
{
    apply (e, player);
    if (cursor < fadeEnd) // both voices play the same notes through a fade
        apply (e, fadingPlayer);
}

void WavRenderer::apply (const RenderEvent& e, VoicePlayer& to)
{
    if (! e.on)
    {
        to.release (0, setup.params.rel);
        return;
    }
    // The per-note variation reaches the voice as the line scheduler hands it over.
    VoiceParams params = setup.params;
    if (setup.vary.on)
    {
        const auto v = NoteVary::make (setup.vary, e.step);
        to.lineVary (0, 0, true, v);
        params.pick *= v.pick;
    }
    to.lineNoteOn (0, 0, e.note, e.velocity, e.slide, params, e.tie);
}

void WavRenderer::beginRestart (const PhaseRestart& r, bool heard)
{
    snapAt = r.end;
    // The sound that went on fades under one whose oscillators come to their start with
    // the note; nothing to fade from silence (an idle voice's phases stand still), nor in
    // the part of the first pass that is only stepped through.
    if (heard && r.end > cursor && voice.stage() != 0)
    {
        fading = voice;
        fadeStart = cursor;
        fadeEnd = r.end;
        voice.restartPhases ((int) (r.end - cursor));
    }
}

void WavRenderer::renderVoice (float* out, int n, bool heard)
{
    if (! heard)
    {
        voice.skip (n, setup.params, 1.0);
        return;
    }
    if (cursor >= fadeEnd)
    {
        voice.render (out, n, setup.params, 1.0);
        return;
    }
    float restarted[kSubBlock] {}, before[kSubBlock] {};
    voice.render (restarted, n, setup.params, 1.0);
    fading.render (before, n, setup.params, 1.0);
    const double length = (double) (fadeEnd - fadeStart);
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (kPi * (double) (cursor + i - fadeStart) / length);
        out[i] += (float) (w * restarted[i] + (1.0 - w) * before[i]);
    }
}

void WavRenderer::renderPiece (float* out, int n)
{
    const bool heard = cursor >= heardFrom;
    if (heard)
        std::fill (out, out + n, 0.0f);
    const std::int64_t first = cursor, stop = cursor + n;
    while (cursor < stop)
    {
        while (nextRestart < restarts.size() && restarts[nextRestart].start <= cursor)
            beginRestart (restarts[nextRestart++], heard);
        // Exactly at their start when the note comes, in every pass, however the voice got there.
        if (cursor == snapAt)
        {
            voice.restartPhases();
            snapAt = -1;
            fadeEnd = std::min (fadeEnd, cursor);
        }
        while (nextEvent < events.size() && events[nextEvent].position <= cursor)
            apply (events[nextEvent++]);
        std::int64_t end = std::min (cursor + kSubBlock, stop);
        if (nextEvent < events.size())
            end = std::min (end, events[nextEvent].position);
        if (nextRestart < restarts.size())
            end = std::min (end, restarts[nextRestart].start);
        if (snapAt > cursor)
            end = std::min (end, snapAt);
        renderVoice (out + (cursor - first), (int) (end - cursor), heard);
        cursor = end;
    }
    if (! heard)
        return;

    const float amount = std::clamp (setup.duck, 0.0f, 1.0f);
    if (amount > 1e-4f)
    {
        // The beats that fall in this piece: the first sample at or after each quarter note.
        int kicks[Duck::kMaxKicks];
        int numKicks = 0;
        for (auto k = (std::int64_t) std::floor ((double) (first - 1) / beat) + 1; numKicks < Duck::kMaxKicks; ++k)
        {
            const auto at = (std::int64_t) std::ceil ((double) k * beat);
            if (at >= stop)
                break;
            if (at >= first)
                kicks[numKicks++] = (int) (at - first);
        }
        duck.make (n, kicks, numKicks, amount, sampleRate);
        duck.apply (out, 0, n);
    }
    if (limiter.needsGuard (out, n))
    {
        voice.reset();
        fadeEnd = std::min (fadeEnd, cursor);
        limiter.silence (out, n);
    }
    limiter.process (out, n);
}

int WavRenderer::next (float* out, int n)
{
    // The first pass only sets the voice, duck and limiter going; it is not heard.
    piece.resize ((size_t) kPiece);
    int done = 0;
    while (done < n && served < loop)
    {
        const auto at = loop + served; // pieces are contiguous, so at >= pieceStart
        if (at >= pieceEnd)
        {
            pieceStart = cursor;
            // Each pass is cut into pieces (and so into sub-blocks) from its own start: the
            // voice falls idle only at the end of a sub-block, so a grid that moved from one
            // pass to the next would let the phases stand still for a different time.
            const auto passEnd = cursor < loop ? loop : 2 * loop;
            renderPiece (piece.data(), (int) std::min<std::int64_t> (kPiece, passEnd - cursor));
            pieceEnd = cursor;
            continue;
        }
        const int take = (int) std::min<std::int64_t> (n - done, pieceEnd - at);
        std::copy_n (piece.data() + (at - pieceStart), take, out + done);
        done += take;
        served += take;
    }
    return done;
}
} // namespace vt
