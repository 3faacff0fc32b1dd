#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace twtest
{
inline constexpr double kTwoPi = 6.283185307179586;

inline double midiHz (double m) { return 440.0 * std::pow (2.0, (m - 69.0) / 12.0); }

/** One held tone of a test signal: pitch path in MIDI numbers, from t0 for len seconds. */
struct Tone
{
    double t0, len;
    std::function<double (double u)> pitch; // u = seconds since t0
    double amp = 0.5;
    double fade = 0.004;                    // raised-cosine edges in seconds
};

/** Harmonic weights of a waveform: sine {1}, saw 1/h, square odd 1/h. */
enum class Wave { sine, saw, square };

inline double harmonicWeight (Wave w, int h)
{
    switch (w)
    {
        case Wave::sine: return h == 1 ? 1.0 : 0.0;
        case Wave::saw: return 1.0 / h;
        case Wave::square: return h % 2 == 1 ? 1.0 / h : 0.0;
    }
    return 0.0;
}

/** Renders tones (band-limited additive waves, continuous phase within a tone) into a
    buffer of totalS seconds. */
inline std::vector<float> render (const std::vector<Tone>& tones, double totalS, double sr, Wave wave = Wave::sine)
{
    std::vector<float> out ((size_t) std::lround (totalS * sr), 0.0f);
    for (const Tone& t : tones)
    {
        const long a = std::lround (t.t0 * sr), b = std::min ((long) out.size(), std::lround ((t.t0 + t.len) * sr));
        double phase = 0.0;
        for (long i = a; i < b; ++i)
        {
            const double u = (double) (i - a) / sr;
            const double f = midiHz (t.pitch (u));
            double env = 1.0;
            if (t.fade > 0.0)
            {
                const double edge = std::min (u, t.len - u) / t.fade;
                if (edge < 1.0)
                    env = 0.5 - 0.5 * std::cos (M_PI * std::max (0.0, edge));
            }
            double s = 0.0;
            for (int h = 1; h <= 64 && h * f < 0.45 * sr; ++h)
                if (const double w = harmonicWeight (wave, h); w > 0.0)
                    s += w * std::sin (h * phase);
            out[(size_t) i] += (float) (t.amp * env * s);
            phase += kTwoPi * f / sr;
            if (phase > 1e6)
                phase = std::fmod (phase, kTwoPi);
        }
    }
    return out;
}

inline std::function<double (double)> steady (double m)
{
    return [m] (double) { return m; };
}
} // namespace twtest
