/*
 * Writes an analysis result as compact JSON by appending to one string, with no document tree in
 * between. analysisJson fixes the key order and places the braces itself, while the small helpers
 * add commas, keys and values. A non-finite number becomes null wherever it appears, so the output
 * stays parseable.
 */
#include "listening/AnalysisJson.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace vt
{
namespace
{
/** Shortest text that reads back as the same value; JSON has no NaN or infinity. */
template <typename F>
void number (std::string& out, F v)
{
    if (! std::isfinite (v))
    {
        out += "null";
        return;
    }
    if (v == F (0))
        v = F (0); // no "-0"
    char buf[32];
    // The overload for F gives the shortest digits for that type. The buffer gets no terminating
    // zero, hence the append by range.
    const auto res = std::to_chars (buf, buf + sizeof (buf), v);
    out.append (buf, res.ptr);
}

void integer (std::string& out, long long v) { out += std::to_string (v); }
void boolean (std::string& out, bool v) { out += v ? "true" : "false"; }

// Keys are written without escaping, so pass only plain literals. Set first for the opening member
// of each object, or it starts with a comma.
void key (std::string& out, const char* k, bool first = false)
{
    if (! first)
        out += ',';
    out += '"';
    out += k;
    out += "\":";
}

template <typename T>
void field (std::string& out, const char* k, T v, bool first = false)
{
    key (out, k, first);
    // bool is tested first because it also counts as an integral type and would otherwise print as
    // 0 or 1.
    if constexpr (std::is_same_v<T, bool>)
        boolean (out, v);
    else if constexpr (std::is_integral_v<T>)
        integer (out, v);
    else
        number (out, v);
}

template <typename Container>
void floatArray (std::string& out, const Container& values, int decimals)
{
    out += '[';
    bool first = true;
    for (float v : values)
    {
        if (! first)
            out += ',';
        first = false;
        // roundTo returns a double, so the digits are shortest for the rounded double: a float
        // near 40.237 prints as 40.24, without the float's own tail. With 2 decimals, -0.001
        // rounds to negative zero and prints as 0.
        number (out, roundTo (v, decimals));
    }
    out += ']';
}

/** Medians below zero mean "none measured". */
void optionalStat (std::string& out, const char* k, float v, bool first = false)
{
    key (out, k, first);
    // A NaN fails this test but still ends up as null through number().
    if (v < 0.0f)
        out += "null";
    else
        number (out, v);
}
} // namespace

double roundTo (double v, int decimals)
{
    if (! std::isfinite (v))
        return v;
    const double scale = std::pow (10.0, decimals);
    // With 2 decimals, 0.125 scales to 12.5, rounds to 13 and gives 0.13.
    return std::round (v * scale) / scale;
}

std::string analysisJson (const AnalysisResult& r)
{
    std::string out;
    // Only an estimate to limit regrowth: a pitch such as "40.24," takes six characters.
    out.reserve (32768 + r.midi.size() * 6 + r.notes.size() * 120);
    out += '{';
    key (out, "notes", true);
    out += '[';
    for (size_t i = 0; i < r.notes.size(); ++i)
    {
        const Note& n = r.notes[i];
        if (i > 0)
            out += ',';
        out += '{';
        field (out, "t0", n.t0, true);
        field (out, "t1", n.t1);
        field (out, "mf", n.mf);
        field (out, "m", n.m);
        field (out, "db", n.db);
        field (out, "slide", n.slide);
        field (out, "trans", n.trans);
        out += '}';
    }
    out += ']';
    key (out, "midi");
    floatArray (out, r.midi, 2);
    field (out, "hopS", r.hopS);
    key (out, "key");
    out += '{';
    field (out, "root", r.keyRoot, true);
    field (out, "minor", r.keyMinor);
    field (out, "fit", r.fit);
    key (out, "alt");
    out += '{';
    field (out, "root", r.altRoot, true);
    field (out, "minor", r.altMinor);
    // Closes "alt" and then "key", so "bpm" is back at the top level.
    out += "}}";
    field (out, "bpm", r.bpm);
    field (out, "dur", r.dur);
    field (out, "truncated", r.truncated);
    key (out, "profile");
    floatArray (out, r.profile, 5);
    key (out, "early");
    floatArray (out, r.early, 5);
    key (out, "peaks");
    floatArray (out, r.peaks, 3);
    field (out, "onsets", r.onsets);
    key (out, "stats");
    out += '{';
    optionalStat (out, "attack", r.attack, true);
    optionalStat (out, "sustain", r.sustain);
    optionalStat (out, "decay", r.decay);
    optionalStat (out, "release", r.release);
    optionalStat (out, "glide", r.glide);
    field (out, "legato", r.legato);
    field (out, "slideRate", r.slideRate);
    field (out, "octRate", r.octRate);
    field (out, "density", r.density);
    field (out, "cutMult", r.cutMult);
    field (out, "envAmt", r.envAmt);
    field (out, "centroid", r.centroid);
    field (out, "earlyCentroid", r.earlyCentroid);
    field (out, "oddEven", r.oddEven);
    field (out, "hMax", r.hMax);
    field (out, "harmFrames", r.harmFrames);
    out += "}}";
    return out;
}
} // namespace vt
