// The analyser's whole JSON for a few generated bass lines, against a golden file:
// a change of a rule (slides, onsets, re-articulation, envelope, tone, key) shows as
// a difference. Re-print with TW_UPDATE_GOLDEN=1 after an intended change.
#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../Golden.h"
#include "Signals.h"
#include "listening/AnalysisJson.h"
#include "listening/BassAnalyzer.h"

using namespace twtest;

namespace
{
constexpr double kRate = 44100.0;

/** One note of a test line: pitch path, start and length in seconds, level, and its
    envelope (attack and release in seconds, decay time constant; 0 holds). */
struct Struck
{
    double t0, len;
    std::function<double (double)> pitch;
    double amp = 0.5, attack = 0.004, release = 0.01, decay = 0.0;
    std::function<double (double)> gain; // extra level over the note's time, 1 when empty
};

std::vector<float> play (const std::vector<Struck>& notes, double totalS, Wave wave, double rate = kRate)
{
    std::vector<float> out ((size_t) std::lround (totalS * rate), 0.0f);
    for (const auto& nt : notes)
    {
        const long a = std::lround (nt.t0 * rate), b = std::min ((long) out.size(), std::lround ((nt.t0 + nt.len) * rate));
        double phase = 0.0;
        for (long i = a; i < b; ++i)
        {
            const double u = (double) (i - a) / rate, f = midiHz (nt.pitch (u));
            double env = std::min (1.0, u / nt.attack) * std::min (1.0, (nt.len - u) / nt.release);
            if (nt.decay > 0.0)
                env *= std::exp (-u / nt.decay);
            if (nt.gain)
                env *= nt.gain (u);
            double s = 0.0;
            for (int h = 1; h <= 40 && h * f < 0.45 * rate; ++h)
                if (const double w = harmonicWeight (wave, h); w > 0.0)
                    s += w * std::sin (h * phase);
            out[(size_t) i] += (float) (nt.amp * env * s);
            phase = std::fmod (phase + kTwoPi * f / rate, kTwoPi);
        }
    }
    return out;
}

/** A glide from a to b over g seconds, starting at u0 seconds into the note. */
std::function<double (double)> glide (double a, double b, double u0, double g)
{
    return [=] (double u) { return u <= u0 ? a : u >= u0 + g ? b : a + (b - a) * (u - u0) / g; };
}

void golden (const std::string& name, const std::vector<float>& s, double rate = kRate)
{
    const auto r = vt::analyzeBass (s.data(), (int) s.size(), rate, nullptr, nullptr);
    checkGolden ("analysis-golden.txt", name, roundNumbers (vt::analysisJson (r)));
}

/** The line at 44.1 kHz and at 70 kHz, where the onset frames scale with the rate (70/48 rounds to 1). */
void goldenAtTwoRates (const std::string& name, std::vector<float> (*make) (double rate))
{
    golden (name, make (kRate));
    golden (name + "-70k", make (70000.0), 70000.0);
}
} // namespace


static std::vector<float> pluckedLine (double rate)
{
    // 8ths and 16ths: D D F G A (octave up) D3 C B A G ...
    const int pitches[] = { 38, 38, 41, 43, 45, 57, 50, 48, 47, 45, 43, 41, 40, 38, 38, 45 };
    const double lens[] = { 0.2, 0.2, 0.25, 0.25, 0.12, 0.12, 0.25, 0.25, 0.25, 0.25, 0.5, 0.25, 0.25, 0.25, 0.12, 0.37 };
    std::vector<Struck> notes;
    double t = 0.05;
    for (int k = 0; k < 16; ++k)
    {
        Struck n { t, lens[k] - 0.015, steady (pitches[k]) };
        n.decay = 0.18;
        n.release = 0.008;
        n.amp = k % 4 == 0 ? 0.6 : 0.45;
        notes.push_back (n);
        t += lens[k];
    }
    return play (notes, t + 0.4, Wave::saw, rate);
}

TEST_CASE ("analysis golden: a plucked saw line in D dorian at 120 BPM with repeats, an octave jump and tails")
{
    goldenAtTwoRates ("plucked-saw-dorian", pluckedLine);
}

TEST_CASE ("analysis golden: glides of 15, 25, 60 and 150 ms between held square notes")
{
    // one long tone whose pitch glides; then two notes joined by a fast glide across a short dip
    std::vector<Struck> notes;
    Struck a { 0.05, 2.4, [] (double u) {
        if (u < 0.6) return glide (33, 36, 0.45, 0.015) (u);
        if (u < 1.2) return glide (36, 40, 0.45, 0.025) (u - 0.6) ;
        if (u < 1.8) return glide (40, 45, 0.45, 0.06) (u - 1.2);
        return glide (45, 38, 0.3, 0.15) (u - 1.8);
    } };
    a.amp = 0.4;
    a.release = 0.05;
    notes.push_back (a);
    Struck b { 2.6, 0.4, steady (43) }, c { 3.008, 0.5, steady (47) };
    b.release = 0.004;
    c.attack = 0.004;
    notes.push_back (b);
    notes.push_back (c);
    golden ("square-glides", play (notes, 3.8, Wave::square));
}


static std::vector<float> accentsAndRestrikes (double rate)
{
    std::vector<Struck> notes;
    Struck loud { 0.05, 1.0, steady (40) };
    loud.amp = 0.15;
    loud.gain = [] (double u) { return u < 0.5 ? 1.0 : 2.82; }; // +9 dB at half way
    Struck soft { 1.1, 1.0, steady (43) };
    soft.amp = 0.2;
    soft.gain = [] (double u) { return u < 0.5 ? 1.0 : 1.78; }; // +5 dB
    notes.push_back (loud);
    notes.push_back (soft);
    double t = 2.2;
    for (double gap : { 0.06, 0.06, 0.08, 0.08, 0.12, 0.12 })
    {
        Struck r { t, gap - 0.006, steady (36) };
        r.decay = 0.08;
        r.attack = 0.002;
        r.release = 0.003;
        notes.push_back (r);
        t += gap;
    }
    return play (notes, t + 0.3, Wave::saw, rate);
}

TEST_CASE ("analysis golden: accents inside held notes, 9 dB and 5 dB, and re-strikes 60 to 120 ms apart")
{
    goldenAtTwoRates ("accents-and-restrikes", accentsAndRestrikes);
}

TEST_CASE ("analysis golden: slow swells and long releases against short plucks, sine")
{
    std::vector<Struck> notes;
    for (int k = 0; k < 4; ++k)
    {
        Struck swell { 0.05 + k * 1.0, 0.8, steady (31 + 2 * k) };
        swell.attack = 0.09;
        swell.release = 0.2;
        swell.amp = 0.5;
        notes.push_back (swell);
    }
    for (int k = 0; k < 4; ++k)
    {
        Struck pluck { 4.1 + k * 0.25, 0.2, steady (43 - k) };
        pluck.decay = 0.05;
        pluck.attack = 0.001;
        notes.push_back (pluck);
    }
    golden ("sine-swells-plucks", play (notes, 5.4, Wave::sine));
}

TEST_CASE ("analysis golden: sixty notes, the 48 longest saws and the shortest squares")
{
    // the tone profile comes from the longest notes only: the squares must not reach it
    std::vector<Struck> saws, squares;
    double t = 0.05;
    for (int k = 0; k < 60; ++k)
    {
        const bool shortOne = k % 5 == 2;
        Struck n { t, shortOne ? 0.1 : 0.16 + 0.002 * (k % 7), steady (36 + (k * 7) % 12) };
        n.release = 0.006;
        (shortOne ? squares : saws).push_back (n);
        t += n.len + 0.02;
    }
    auto s = play (saws, t + 0.3, Wave::saw);
    const auto sq = play (squares, t + 0.3, Wave::square);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] += sq[i];
    golden ("sixty-notes", s);
}

TEST_CASE ("analysis golden: leaps of 11, 12, 23 and 24 semitones")
{
    const int pitches[] = { 33, 44, 33, 45, 33, 56, 33, 57, 34 };
    std::vector<Struck> notes;
    for (int k = 0; k < 9; ++k)
    {
        Struck n { 0.05 + 0.3 * k, 0.26, steady (pitches[k]) };
        n.decay = 0.3;
        notes.push_back (n);
    }
    golden ("leaps", play (notes, 3.0, Wave::saw));
}


static std::vector<float> levelSteps (double rate)
{
    // steps 55 ms in (the onset's refractory time still runs) of 8 to 11 dB, and instant
    // steps 200 ms in of 1.5 to 3 dB, where the onset flux is near its threshold
    std::vector<Struck> notes;
    double t = 0.05;
    for (double db : { 8.0, 9.0, 10.0, 11.0, 1.5, 2.0, 2.5, 3.0 })
    {
        const double at = db > 5.0 ? 0.055 : 0.2, g = std::pow (10.0, db / 20.0);
        Struck n { t, 0.45, steady (38) };
        n.amp = 0.12;
        n.gain = [at, g] (double u) { return u < at ? 1.0 : g; };
        notes.push_back (n);
        t += 0.5;
    }
    return play (notes, t + 0.2, Wave::saw, rate);
}

TEST_CASE ("analysis golden: level steps inside notes, soon after the onset and later, small and large")
{
    goldenAtTwoRates ("level-steps", levelSteps);
}

TEST_CASE ("analysis golden: steps across 30 to 60 ms of blur at the same level, and scooped re-strikes")
{
    std::vector<float> s = [] {
        std::vector<Struck> notes;
        double t = 0.05;
        int m = 33;
        for (double blur : { 0.03, 0.035, 0.04, 0.045, 0.05, 0.055, 0.06, 0.065, 0.07, 0.075 })
        {
            Struck a { t, 0.3 + blur, steady (m) };
            a.amp = 0.35;
            a.release = 0.002;
            notes.push_back (a);
            t += 0.3;
            // inharmonic: two unrelated tones, no pitch to find, the same level
            Struck x { t, blur, steady (m + 0.5) }, y { t, blur, steady (m + 6.3) };
            x.amp = y.amp = 0.25;
            x.attack = y.attack = x.release = y.release = 0.002;
            notes.push_back (x);
            notes.push_back (y);
            t += blur;
            m += m > 45 ? -13 : 4;
        }
        Struck last { t, 0.3, steady (m) };
        last.attack = 0.002;
        notes.push_back (last);
        return play (notes, t + 0.5, Wave::sine);
    }();
    // re-strikes with no gap whose pitch starts a semitone sharp and settles after 50 to 100 ms
    std::vector<Struck> restrikes;
    double t = 0.05;
    for (double scoop : { 0.05, 0.06, 0.065, 0.07, 0.075, 0.08, 0.085, 0.1 })
    {
        Struck n { t, 0.4, [scoop] (double u) { return u < scoop ? 41.0 : 40.0; } };
        n.attack = 0.001;
        n.release = 0.001;
        n.amp = 0.3;
        n.gain = [] (double u) { return u < 0.01 ? 2.0 : 1.0; };
        restrikes.push_back (n);
        t += 0.4;
    }
    auto r = play (restrikes, t + 0.3, Wave::saw);
    s.insert (s.end(), r.begin(), r.end());
    golden ("blur-and-scoops", s);
}

TEST_CASE ("analysis golden: a slide after a blip too short to be a note, 20 to 30 ms behind the note before")
{
    // the blip is dropped, so the slide's start lies a gap and a blip after the note
    // before: 30 ms or more of that and it is no slide
    std::vector<Tone> tones;
    double t = 0.05;
    for (double blip : { 0.015, 0.02, 0.025 })
        for (double gap : { 0.021, 0.023, 0.025, 0.027 })
        {
            tones.push_back ({ t, 0.3, steady (36), 0.4, 0.003 });
            tones.push_back ({ t + 0.3 + gap, 0.4, [blip] (double u) {
                return u < blip ? 40.0 : u < blip + 0.06 ? 40.0 + 3.0 * (u - blip) / 0.06 : 43.0;
            }, 0.4, 0.003 });
            t += 1.0;
        }
    golden ("slide-after-blip", render (tones, t, kRate, Wave::saw));
}
