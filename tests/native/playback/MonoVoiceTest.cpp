#include <doctest/doctest.h>

#include "playback/CpuPath.h"
#include "playback/MonoVoice.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
double hz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

std::vector<float> renderFor (vt::MonoVoice& v, int samples, const vt::VoiceParams& p, int block = 32)
{
    std::vector<float> out ((size_t) samples, 0.0f);
    for (int i = 0; i < samples; i += block)
        v.render (out.data() + i, std::min (block, samples - i), p, 1.0);
    return out;
}

double dftMagnitude (const std::vector<float>& x, size_t from, double freq, double sr)
{
    std::complex<double> acc;
    const size_t n = x.size() - from;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (double) n);
        acc += w * (double) x[from + i] * std::polar (1.0, -2.0 * M_PI * freq * (double) i / sr);
    }
    return std::abs (acc) / (double) n * 4.0;
}

std::array<float, 33> pureSine()
{
    std::array<float, 33> h {};
    h[1] = 1.0f;
    return h;
}
} // namespace

TEST_CASE ("voice: glide from 40 to 52 at 48 kHz")
{
    vt::MonoVoice v;
    v.setSampleRate (48000.0);
    vt::VoiceParams p;
    p.glide = 0.07f;
    v.noteOn (40, 0.8f, false, p, false);
    renderFor (v, 256, p);
    CHECK (v.frequency() == doctest::Approx (82.4069).epsilon (1e-5));
    v.noteOn (52, 0.8f, true, p, false);
    CHECK (v.glideSamplesLeft() == 3360);
    std::vector<float> out (3359);
    v.render (out.data(), 3359, p, 1.0);
    CHECK (v.frequency() < hz (52));
    CHECK (v.frequency() > hz (52) * 0.999);
    v.render (out.data(), 1, p, 1.0);
    CHECK (v.glideSamplesLeft() == 0);
    CHECK (v.frequency() == hz (52)); // exactly on 164.81 Hz
    CHECK (v.frequency() == doctest::Approx (164.81).epsilon (1e-4));

    // Without slide, or with the player's "no glide" flag, the pitch jumps.
    v.noteOn (40, 0.8f, false, p, false);
    CHECK (v.glideSamplesLeft() == 0);
    v.active = false;
    v.noteOn (52, 0.8f, true, p, false);
    CHECK (v.glideSamplesLeft() == 0);
    CHECK (v.frequency() == hz (52));
}

TEST_CASE ("voice: pick noise rises to 0.35 in 1.2 ms, then decays with a 12 ms constant")
{
    vt::MonoVoice v;
    v.setSampleRate (48000.0);
    vt::VoiceParams p;
    p.pick = 1.0f;
    v.noteOn (40, 1.0f, false, p, false);
    std::vector<float> out (1);
    float peak = 0.0f;
    int peakAt = 0;
    for (int i = 1; i <= 2000; ++i)
    {
        v.render (out.data(), 1, p, 1.0);
        if (v.pickEnvelope() > peak)
        {
            peak = v.pickEnvelope();
            peakAt = i;
        }
    }
    CHECK (peak == doctest::Approx (0.35f));
    CHECK (peakAt == 57); // (int) (0.0012 x 48000)
    // 576 samples (12 ms) after the peak the envelope has fallen by 1/e.
    vt::MonoVoice w;
    w.setSampleRate (48000.0);
    w.noteOn (40, 1.0f, false, p, false);
    for (int i = 0; i < 57 + 576; ++i)
        w.render (out.data(), 1, p, 1.0);
    CHECK (w.pickEnvelope() == doctest::Approx (0.35 * std::exp (-1.0)).epsilon (0.01));

    // Pick 0 makes no noise.
    vt::MonoVoice q;
    p.pick = 0.0f;
    q.noteOn (40, 1.0f, false, p, false);
    q.render (out.data(), 1, p, 1.0);
    CHECK (q.pickEnvelope() == 0.0f);
}

TEST_CASE ("voice: harmonics fade below 0.47 x sr and stay silent above it")
{
    const double sr = 48000.0;
    // A high note: 3520 Hz (note 105). Harmonic 6 (21.1 kHz) is in the fade, 7 is above the limit.
    const double w = hz (105);
    CHECK (vt::MonoVoice::harmonicFade (5, w, sr) == 1.0);
    CHECK (vt::MonoVoice::harmonicFade (6, w, sr) == doctest::Approx ((0.47 * sr - 6 * w) / (0.04 * sr)));
    CHECK (vt::MonoVoice::harmonicFade (6, w, sr) < 0.8);
    CHECK (vt::MonoVoice::harmonicFade (7, w, sr) == 0.0);
    // Note 40 is far below the limit: every harmonic at full strength.
    for (int k = 1; k <= 32; ++k)
        CHECK (vt::MonoVoice::harmonicFade (k, hz (40), sr) == 1.0);

    // In the output: only harmonic 7 set, so nothing may sound (not even aliased at 48k - 7w).
    vt::MonoVoice v;
    v.setSampleRate (sr);
    std::array<float, 33> h {};
    h[7] = 1.0f;
    v.setHarmonics (h);
    vt::VoiceParams p;
    p.sub = 0.0f;
    p.pick = 0.0f;
    p.cut = 48.0f;
    v.noteOn (105, 1.0f, false, p, false);
    auto out = renderFor (v, 8192, p);
    double energy = 0.0;
    for (size_t i = 2048; i < out.size(); ++i)
        energy += (double) out[i] * out[i];
    CHECK (energy < 1e-12);

    // Harmonic 6 alone, inside the fade, still sounds.
    h = {};
    h[6] = 1.0f;
    v.setHarmonics (h);
    v.reset();
    v.noteOn (105, 1.0f, false, p, false);
    out = renderFor (v, 8192, p);
    CHECK (dftMagnitude (out, 2048, 6 * w, sr) > 1e-3);
}

TEST_CASE ("voice: velocity to tone, legato, release and a tie while releasing")
{
    vt::MonoVoice v;
    vt::VoiceParams p;
    p.velb = 1.0f;
    v.noteOn (40, 0.75f, false, p, false);
    const double mid = v.baseCutoffNow();
    v.noteOn (40, 1.0f, false, p, false);
    CHECK (v.baseCutoffNow() / mid == doctest::Approx (std::pow (2.0, 0.75)));
    v.noteOn (40, 0.5f, false, p, false);
    CHECK (v.baseCutoffNow() / mid == doctest::Approx (std::pow (2.0, -0.75)));

    CHECK (v.stage() == 1);
    v.noteOn (43, 0.8f, false, p, true); // tie: no new attack
    CHECK (v.stage() == 2);
    v.release (p.rel);
    CHECK (v.stage() == 3);
    v.noteOn (45, 0.8f, false, p, true); // a tie into a releasing voice attacks anew
    CHECK (v.stage() == 1);

    // Released and silent: back to idle, and render then adds nothing.
    v.release (0.005f);
    std::vector<float> out (48000, 0.0f);
    v.render (out.data(), 48000, p, 1.0);
    CHECK (v.stage() == 0);
    std::vector<float> more (64, 0.0f);
    v.render (more.data(), 64, p, 1.0);
    for (float x : more)
        CHECK (x == 0.0f);
}

TEST_CASE ("voice: the Mids cut")
{
    vt::VoiceParams p;
    p.mids = 1.0f;
    std::vector<float> out (64);

    // A bright tone: the band is cut, at most 9 dB.
    vt::MonoVoice bright;
    bright.noteOn (40, 0.8f, false, p, false);
    bright.render (out.data(), 64, p, 1.0);
    CHECK (bright.midsActive());
    CHECK (bright.midsGainDb() < -0.5f);
    CHECK (bright.midsGainDb() >= -9.0f);

    // A pure sine at 82 Hz has nothing in 300..1300 Hz: no cut at all.
    vt::MonoVoice dark;
    dark.setHarmonics (pureSine());
    dark.noteOn (40, 0.8f, false, p, false);
    dark.render (out.data(), 64, p, 1.0);
    CHECK (dark.midsGainDb() == 0.0f);

    p.mids = 0.0f;
    bright.render (out.data(), 64, p, 1.0);
    CHECK_FALSE (bright.midsActive());
}

TEST_CASE ("voice: phone harmonics on a pure sine")
{
    vt::MonoVoice v;
    v.setHarmonics (pureSine());
    vt::VoiceParams p;
    p.phone = 1.0f;
    p.sub = 0.0f;
    p.drive = 0.0f;
    p.cut = 48.0f;
    v.noteOn (40, 0.8f, false, p, false);
    std::vector<float> out (64);
    v.render (out.data(), 64, p, 1.0);
    // low = H(f) x a1 with a1 = 0.55 (pure sine, no drive) and H(f) close to 1.
    const double a1 = 0.55;
    CHECK (v.phoneThirdTarget() == doctest::Approx (0.4 * a1).epsilon (0.01));
    const double comp = 1.0 / std::sqrt (0.4 * 0.4 + 0.28 * 0.28 + 0.2 * 0.2 + 1.0);
    CHECK (v.phoneCompensationTarget() == doctest::Approx (comp).epsilon (0.01));
}

TEST_CASE ("voice: a long random sweep never gives NaN or Inf")
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    auto logIn = [&] (float lo, float hi) { return lo * std::pow (hi / lo, u (rng)); };
    for (double sr : { 22050.0, 44100.0, 96000.0 })
    {
        vt::MonoVoice v;
        v.setSampleRate (sr);
        std::vector<float> buf (32);
        long bad = 0;
        float peak = 0.0f;
        for (int block = 0; block < 20000; ++block)
        {
            if (block % 40 == 0)
            {
                std::array<float, 33> h {};
                for (int k = 1; k <= 32; ++k)
                    h[(size_t) k] = u (rng) < 0.3f ? 0.0f : u (rng) * 2.0f - 0.5f;
                v.setHarmonics (h);
            }
            vt::VoiceParams p;
            p.tilt = u (rng) * 2 - 1;
            p.sub = u (rng);
            p.drive = u (rng);
            p.pick = u (rng);
            p.cut = logIn (1, 48);
            p.res = logIn (0.3f, 14);
            p.env = u (rng);
            p.fdec = logIn (0.02f, 2);
            p.atk = logIn (0.001f, 0.2f);
            p.dec = logIn (0.02f, 2);
            p.sus = u (rng);
            p.rel = logIn (0.005f, 1);
            p.glide = logIn (0.005f, 0.5f);
            p.velb = u (rng);
            p.vol = u (rng);
            p.detune = u (rng) < 0.5f ? 0.0f : u (rng);
            p.mids = u (rng) < 0.5f ? 0.0f : u (rng);
            p.phone = u (rng) < 0.5f ? 0.0f : u (rng);
            const float r = u (rng);
            if (r < 0.1f)
            {
                v.noteTone = u (rng) * 2.4f - 1.2f;
                v.noteDrive = u (rng);
                v.noteOn ((int) (u (rng) * 127), u (rng), u (rng) < 0.5f, p, u (rng) < 0.3f);
            }
            else if (r < 0.14f)
                v.release (p.rel);
            std::fill (buf.begin(), buf.end(), 0.0f);
            v.render (buf.data(), 32, p, 0.9 + 0.2 * u (rng));
            for (float x : buf)
            {
                bad += ! std::isfinite (x);
                peak = std::max (peak, std::abs (x));
            }
        }
        CHECK (bad == 0);
        CHECK (peak < 16.0f);
    }
}

// Moving on without the sound keeps the phases, the glide, the envelopes and the pick noise
// in step with a voice heard throughout: once the filters (started from rest) have settled,
// the two give the same samples, on every CPU path. A voice not moved on is out of phase.
TEST_CASE ("voice: a stretch moved on without the sound goes on in step")
{
    vt::VoiceParams p;
    p.detune = 0.4f;
    p.mids = 0.6f;
    p.phone = 0.5f;
    p.pick = 0.8f;
    p.res = 6.0f;
    const int second = 48000;
    // Notes every 0.3 s, every other one sliding, up to and past the stretch's end.
    auto play = [&] (vt::MonoVoice& v, int from, int to, bool sound) {
        std::vector<float> out ((size_t) (to - from), 0.0f);
        for (int at = from; at < to;)
        {
            if (at % 14400 == 0)
                v.noteOn (33 + (at / 14400) % 5 * 3, 0.9f, (at / 14400) % 2 == 1, p, false);
            const int n = std::min ({ 32, to - at, 14400 - at % 14400 });
            if (sound)
                v.render (out.data() + (at - from), n, p, 1.0);
            else
                v.skip (n, p, 1.0);
            at += n;
        }
        return out;
    };
    for (const auto path : vt::cpu::runnablePaths())
    {
        CAPTURE (vt::cpu::name (path));
        vt::cpu::force (path);
        vt::MonoVoice heard, skipped, fresh;
        play (heard, 0, second, true);
        play (skipped, 0, second, false);
        const auto a = play (heard, second, 2 * second, true), b = play (skipped, second, 2 * second, true);
        const auto c = play (fresh, second, 2 * second, true);
        double settled = 0.0, apart = 0.0;
        for (size_t i = (size_t) second / 4; i < a.size(); ++i)
        {
            settled = std::max (settled, (double) std::abs (a[i] - b[i]));
            apart = std::max (apart, (double) std::abs (a[i] - c[i]));
        }
        CHECK (settled < 1e-6);
        CHECK (apart > 0.01);
    }
    vt::cpu::force (vt::cpu::detected());
}
