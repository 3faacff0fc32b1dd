#include "listening/AnalysisJson.h"

#include <charconv>
#include <cmath>

namespace vt
{
namespace
{
/** Shortest text that reads back as the same value; JSON has no NaN or infinity. */
void number (std::string& out, double v)
{
    if (! std::isfinite (v))
    {
        out += "null";
        return;
    }
    if (v == 0.0)
        v = 0.0; // no "-0"
    char buf[32];
    const auto res = std::to_chars (buf, buf + sizeof (buf), v);
    out.append (buf, res.ptr);
}

void number (std::string& out, float v)
{
    if (! std::isfinite (v))
    {
        out += "null";
        return;
    }
    if (v == 0.0f)
        v = 0.0f;
    char buf[32];
    const auto res = std::to_chars (buf, buf + sizeof (buf), v);
    out.append (buf, res.ptr);
}

void integer (std::string& out, long long v) { out += std::to_string (v); }
void boolean (std::string& out, bool v) { out += v ? "true" : "false"; }

void key (std::string& out, const char* k, bool first = false)
{
    if (! first)
        out += ',';
    out += '"';
    out += k;
    out += "\":";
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
        number (out, roundTo (v, decimals));
    }
    out += ']';
}

/** Medians below zero mean "none measured". */
void optionalStat (std::string& out, const char* k, float v, bool first = false)
{
    key (out, k, first);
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
    return std::round (v * scale) / scale;
}

std::string analysisJson (const AnalysisResult& r)
{
    std::string out;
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
        key (out, "t0", true);
        number (out, n.t0);
        key (out, "t1");
        number (out, n.t1);
        key (out, "mf");
        number (out, n.mf);
        key (out, "m");
        integer (out, n.m);
        key (out, "db");
        number (out, n.db);
        key (out, "slide");
        boolean (out, n.slide);
        key (out, "trans");
        number (out, n.trans);
        out += '}';
    }
    out += ']';
    key (out, "midi");
    floatArray (out, r.midi, 2);
    key (out, "hopS");
    number (out, r.hopS);
    key (out, "key");
    out += '{';
    key (out, "root", true);
    integer (out, r.keyRoot);
    key (out, "minor");
    boolean (out, r.keyMinor);
    key (out, "fit");
    number (out, r.fit);
    key (out, "alt");
    out += '{';
    key (out, "root", true);
    integer (out, r.altRoot);
    key (out, "minor");
    boolean (out, r.altMinor);
    out += "}}";
    key (out, "bpm");
    integer (out, r.bpm);
    key (out, "dur");
    number (out, r.dur);
    key (out, "truncated");
    boolean (out, r.truncated);
    key (out, "profile");
    floatArray (out, r.profile, 5);
    key (out, "early");
    floatArray (out, r.early, 5);
    key (out, "peaks");
    floatArray (out, r.peaks, 3);
    key (out, "onsets");
    integer (out, r.onsets);
    key (out, "stats");
    out += '{';
    optionalStat (out, "attack", r.attack, true);
    optionalStat (out, "sustain", r.sustain);
    optionalStat (out, "decay", r.decay);
    optionalStat (out, "release", r.release);
    optionalStat (out, "glide", r.glide);
    key (out, "legato");
    number (out, r.legato);
    key (out, "slideRate");
    number (out, r.slideRate);
    key (out, "octRate");
    number (out, r.octRate);
    key (out, "density");
    number (out, r.density);
    key (out, "cutMult");
    number (out, r.cutMult);
    key (out, "envAmt");
    number (out, r.envAmt);
    key (out, "centroid");
    number (out, r.centroid);
    key (out, "earlyCentroid");
    number (out, r.earlyCentroid);
    key (out, "oddEven");
    number (out, r.oddEven);
    key (out, "hMax");
    integer (out, r.hMax);
    key (out, "harmFrames");
    integer (out, r.harmFrames);
    out += "}}";
    return out;
}
} // namespace vt
