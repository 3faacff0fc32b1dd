// Real-time factors (audio seconds rendered per CPU second) of the voice alone and of the
// line scheduler driving it, for a dense 32-bar line at 48 kHz.
#include "playback/LineScheduler.h"
#include "playback/MonoVoice.h"
#include "playback/VoicePlayer.h"

#include <cstdio>
#include <vector>

#include "Runs.h"
#include "playback/CpuPath.h"

namespace
{
// One note on each of the 512 steps, with pitch, length, tie and slide cycling at different rates,
// so a given combination comes round only every 120 steps.
std::shared_ptr<const vt::Pattern> denseLine()
{
    vt::RawPattern r;
    r.bars = 32;
    for (int s = 0; s < 512; ++s)
    {
        vt::RawNote n;
        n.step = s;
        n.len = (s % 3 == 0) ? 1.5 : 0.8;
        // 7 shares no factor with 24, so 24 steps in a row visit each pitch from 28 to 51 once:
        // step 0 gives 28, step 1 gives 35, step 4 gives 28 + 28 % 24 = 32.
        n.m = 28 + (s * 7) % 24;
        n.tie = s % 5 == 0;
        n.hasLockSlide = true;
        n.lockSlide = s % 4 == 1;
        r.notes.push_back (n);
    }
    r.swing = 0.2;
    // The constant 0.5 stands in for a random source, so whatever the build draws from it is the
    // same each time.
    return vt::buildPattern (r, {}, {}, [] { return 0.5f; });
}

// Swallows the scheduler's events at the cost of a call and at most one increment, so the first
// figure holds no sound rendering.
struct NullVoice : vt::LineVoice
{
    long events = 0;
    void lineNoteOn (int, int, int, float, bool, const vt::VoiceParams&, bool) override { ++events; }
    void lineRelease (int, int, float) override { ++events; }
    void lineVary (int, int, bool, const vt::NoteVary&) override {}
};

using twbench::timeRuns;

void report (const char* what, int block, double audioSeconds, const twbench::Runs& r, const char* aim = "")
{
    twbench::printFactor (what, block, audioSeconds, r, aim);
}
} // namespace

int main()
{
    const double sr = 48000.0, bpm = 120.0;
    const auto line = denseLine();
    const double lineSeconds = 32 * 4 * 60.0 / bpm; // 64 s
    vt::VoiceParams params;
    params.detune = 0.3f;
    params.mids = 0.5f;
    params.phone = 0.5f;
    std::printf ("DSP path: %s; figures from %d runs\n", vt::cpu::name (vt::cpu::current()), twbench::kRuns);

    for (int block : { 32, 512 })
    {
        // 64 s at 48 kHz is 3,072,000 samples: 96,000 blocks of 32 or 6,000 blocks of 512.
        const long long total = (long long) (lineSeconds * sr);
        std::vector<float> buf ((size_t) block);

        // The line scheduler alone (events only).
        {
            vt::LineScheduler s;
            s.install (line);
            NullVoice nv;
            vt::FastRandom rng;
            vt::LineContext ctx;
            ctx.sampleRate = sr;
            ctx.bpm = bpm;
            ctx.playing = true;
            ctx.vary.on = true;
            const auto cpu = timeRuns ([&] {
                for (long long pos = 0; pos < total; pos += block)
                {
                    // Worked out from the sample position rather than added up, so rounding errors
                    // don't build up: sample 48000 is 1 s, or 2.0 quarter notes at 120 BPM.
                    ctx.ppq = pos / sr * bpm / 60.0;
                    // ppq stays that of the block's start, and st tells the scheduler how far in
                    // the chunk lies. The chunk length is fixed at 32, so block sizes must be
                    // multiples of 32.
                    for (int st = 0; st < block; st += 32)
                        s.chunk (st, 32, ctx, vt::LineScheduler::kNoLimit, nv, rng);
                }
            });
            report ("scheduler alone", block, lineSeconds, cpu);
        }
        // The voice alone, a note every 16th, rendered in sub-blocks of at most 32: with the
        // default sound, then with detune, Mids and phone harmonics on.
        for (bool extras : { false, true })
        {
            const vt::VoiceParams vp = extras ? params : vt::VoiceParams {};
            vt::MonoVoice v;
            v.setSampleRate (sr);
            // 48000 * 60 / 120 / 4 = 6000 samples to a 16th.
            const int per16 = (int) (sr * 60.0 / bpm / 4.0);
            const auto cpu = timeRuns ([&] {
                // The voice, the note counter and the next due time all restart here, so each run
                // renders the same notes from the same state.
                v.reset();
                long long nextNote = 0;
                int i = 0;
                for (long long pos = 0; pos < total; pos += block)
                {
                    std::fill (buf.begin(), buf.end(), 0.0f);
                    for (int st = 0; st < block; st += 32)
                    {
                        // A note can start only at the head of a sub-block: the one due at sample
                        // 6000 starts at 6016. Since nextNote advances from the due time and not
                        // from the actual start, the delay never adds up, and the next note falls
                        // exactly on 12000.
                        if (pos + st >= nextNote)
                        {
                            v.noteOn (28 + (i * 7) % 24, 0.8f, i % 4 == 1, vp, false);
                            ++i;
                            nextNote += per16;
                        }
                        v.render (buf.data() + st, std::min (32, block - st), vp, 1.0);
                    }
                }
            });
            report (extras ? "voice alone, detune+mids+phone" : "voice alone, default sound", block, lineSeconds, cpu,
                    extras ? "aim >= 400x on every CPU path" : "");
        }
        // Scheduler and voice together.
        {
            vt::MonoVoice v;
            v.setSampleRate (sr);
            std::atomic<int> lastNote { -1 }, lastSrc { -1 }, flags { 0 }, gen { 0 };
            // Declared after the voice and the atomics it is given, so it is destroyed before
            // them.
            vt::VoicePlayer player (v, { lastNote, lastSrc, flags, gen });
            vt::LineScheduler s;
            s.install (line);
            vt::FastRandom rng;
            vt::LineContext ctx;
            ctx.sampleRate = sr;
            ctx.bpm = bpm;
            ctx.playing = true;
            ctx.params = params;
            const auto cpu = timeRuns ([&] {
                for (long long pos = 0; pos < total; pos += block)
                {
                    std::fill (buf.begin(), buf.end(), 0.0f);
                    ctx.ppq = pos / sr * bpm / 60.0;
                    for (int st = 0; st < block; st += 32)
                    {
                        // The scheduler goes first so that a chunk's events reach the voice before
                        // those same 32 samples are rendered; the other way round they would sound
                        // a chunk late.
                        s.chunk (st, 32, ctx, vt::LineScheduler::kNoLimit, player, rng);
                        v.render (buf.data() + st, 32, params, 1.0);
                    }
                }
            });
            report ("scheduler + voice", block, lineSeconds, cpu);
        }
    }
    return 0;
}
