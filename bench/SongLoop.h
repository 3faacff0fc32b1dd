// A two-bar drum and bass loop at 120 BPM for the side chain, as a song sends it: kick on
// the beats, snare on 2 and 4, hats on the 8ths, a bass line in 8ths and a chord pad over
// A minor, F, C, G (half a bar each). Stereo: the hats differ a little between channels.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace twbench
{
inline std::vector<float> songLoop (double sr, int channel)
{
    constexpr double kTwoPi = 6.283185307179586;
    const double beat = 0.5, bar = 2.0, len = 2 * bar;
    std::vector<float> s ((size_t) (sr * len));
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 } };
    const int bass[16] = { 33, 33, 45, 33, 29, 29, 41, 31, 36, 36, 48, 36, 31, 31, 43, 35 };
    auto hz = [] (double m) { return 440.0 * std::pow (2.0, (m - 69.0) / 12.0); };
    std::uint32_t noise = 1u + (std::uint32_t) channel;
    double prevNoise = 0.0, bassPhase = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = (double) i / sr;
        const double tb = std::fmod (t, beat), t8 = std::fmod (t, beat / 2), tBar = std::fmod (t, bar);
        noise = noise * 1664525u + 1013904223u;
        const double n = (noise >> 8) / 8388608.0 - 1.0;
        const double hiss = n - prevNoise; // a crude high-pass for the hats
        prevNoise = n;
        const double kick = 0.8 * std::exp (-tb / 0.06) * std::sin (kTwoPi * (50.0 * tb + 60.0 * 0.02 * (1.0 - std::exp (-tb / 0.02))));
        const double backbeat = std::fmod (tBar - beat, 2 * beat);
        const double snare = backbeat >= 0.0 && backbeat < 0.2 ? std::exp (-backbeat / 0.04) * (0.25 * n + 0.15 * std::sin (kTwoPi * 190.0 * backbeat)) : 0.0;
        const double hat = 0.08 * std::exp (-t8 / 0.015) * hiss;
        const int eighth = (int) (t / (beat / 2)) % 16;
        bassPhase += kTwoPi * hz (bass[eighth]) / sr;
        const double bassEnv = std::exp (-t8 / 0.2);
        const double bassTone = 0.3 * bassEnv * (std::sin (bassPhase) + 0.4 * std::sin (2 * bassPhase) + 0.2 * std::sin (3 * bassPhase));
        const auto& chord = chords[(int) (t / beat / 2) % 4];
        double pad = 0.0;
        for (int m : chord)
            pad += std::sin (kTwoPi * hz (m) * t) + 0.3 * std::sin (2 * kTwoPi * hz (m) * t);
        s[i] = (float) (kick + snare + hat + bassTone + 0.04 * pad);
    }
    return s;
}
} // namespace twbench
