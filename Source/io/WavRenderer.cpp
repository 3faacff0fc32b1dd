#include "io/WavRenderer.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
// The audio callback renders the voice in sub-blocks of at most this many samples.
constexpr int kSubBlock = 32;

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

    std::vector<RenderEvent> events;
    events.reserve (count * 4);
    for (int pass = 0; pass < 2; ++pass)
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
            events.push_back ({ std::llround (on), true, n.m, n.v, n.sl && j > 0, (int) std::lround (n.s), tie });
            if (! nextSlides && ! hold)
                if (const double x = std::min (end, nextOn) - gap; x > on)
                    events.push_back ({ std::llround (x), false, n.m, 0.0f, false, 0, false });
        }
    }
    std::stable_sort (events.begin(), events.end(), [] (const RenderEvent& a, const RenderEvent& b) {
        return a.position != b.position ? a.position < b.position : (! a.on && b.on);
    });
    return events;
}

WavRenderer::WavRenderer (const ExportItem& item, const RenderSpec& spec, double settleSeconds)
    : sampleRate (rateOf (spec)), loop (renderLoopLength (spec)), setup (spec.setup), beat (4.0 * samplesPer16th (spec)),
      events (renderEvents (item, spec))
{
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
    if (! e.on)
    {
        player.release (0, setup.params.rel);
        return;
    }
    // The per-note variation reaches the voice as the line scheduler hands it over.
    VoiceParams params = setup.params;
    if (setup.vary.on)
    {
        const auto v = NoteVary::make (setup.vary, e.step);
        player.lineVary (0, 0, true, v);
        params.pick *= v.pick;
    }
    player.lineNoteOn (0, 0, e.note, e.velocity, e.slide, params, e.tie);
}

void WavRenderer::renderPiece (float* out, int n)
{
    const bool heard = cursor >= heardFrom;
    if (heard)
        std::fill (out, out + n, 0.0f);
    const std::int64_t first = cursor, stop = cursor + n;
    while (cursor < stop)
    {
        while (nextEvent < events.size() && events[nextEvent].position <= cursor)
            apply (events[nextEvent++]);
        std::int64_t end = std::min (cursor + kSubBlock, stop);
        if (nextEvent < events.size())
            end = std::min (end, events[nextEvent].position);
        if (heard)
            voice.render (out + (cursor - first), (int) (end - cursor), setup.params, 1.0);
        else
            voice.skip ((int) (end - cursor), setup.params, 1.0);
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
            renderPiece (piece.data(), (int) std::min<std::int64_t> (kPiece, 2 * loop - cursor));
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
