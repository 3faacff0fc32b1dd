/*
 * Carries listening results across the JSON boundary: an analysis goes out as a var and is read
 * back from one, and the side-chain and chroma detectors are packed into message objects. Reading
 * is forgiving, because the field helpers turn a missing, null or unusable value into the caller's
 * default instead of failing. Detector histograms are read one atomic at a time, so a message can
 * mix values from before and after an event that lands meanwhile.
 */
#include "listening/ListeningMessages.h"

#include "listening/AnalysisJson.h"
#include "playback/WholeNumber.h"

namespace tw
{
namespace
{
template <typename Values>
juce::var numbers (const Values& values)
{
    juce::Array<juce::var> a;
    a.ensureStorageAllocated ((int) values.size());
    for (const auto& v : values)
        a.add ((double) v);
    return a;
}

juce::var slots (const std::array<std::atomic<float>, vt::SideChainDetector::kSlots>& h)
{
    juce::Array<juce::var> a;
    for (const auto& v : h)
        a.add ((double) v.load());
    return a;
}

// JSON null parses to a void var, so a null value and an absent key are treated alike.
bool present (const juce::var& v) { return ! (v.isVoid() || v.isUndefined()); }

// Objects and arrays have no numeric reading and take the fallback, as does a value that converts
// to NaN or infinity. Strings and booleans go through var's own conversion, so true reads as 1. A
// lookup on something that is not an object gives a void var, so nested lookups need no check
// first.
double numberAt (const juce::var& o, const char* key, double fallback)
{
    const auto& v = o[key];
    if (! present (v) || v.isObject() || v.isArray())
        return fallback;
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

float floatAt (const juce::var& o, const char* key, float fallback) { return (float) numberAt (o, key, fallback); }
int intAt (const juce::var& o, const char* key, int fallback) { return vt::wholeNumber (numberAt (o, key, fallback), fallback); }
bool boolAt (const juce::var& o, const char* key, bool fallback)
{
    const auto& v = o[key];
    return present (v) && ! v.isObject() && ! v.isArray() ? (bool) v : fallback;
}

// An unusable entry becomes 0 rather than being dropped, so later entries keep their index: [1,
// null, 3] gives 1, 0, 3. A key that holds no array gives an empty vector.
std::vector<float> floatsAt (const juce::var& o, const char* key)
{
    std::vector<float> out;
    if (const auto* a = o[key].getArray())
    {
        out.reserve ((size_t) a->size());
        for (const auto& v : *a)
            out.push_back (present (v) && ! v.isObject() && ! v.isArray() ? (float) (double) v : 0.0f);
    }
    return out;
}

// A short list leaves the remaining harmonics at 0 and a long one is cut: of 40 values the first
// 33 are kept.
void harmonicsAt (const juce::var& o, const char* key, std::array<float, 33>& out)
{
    out.fill (0.0f);
    const auto values = floatsAt (o, key);
    std::copy_n (values.begin(), std::min (values.size(), out.size()), out.begin());
}
} // namespace

vt::AnalysisResult analysisFromVar (const juce::var& v)
{
    vt::AnalysisResult r;
    // Without an object the result keeps its own member defaults, not the fallbacks below.
    if (! v.isObject())
        return r;
    // Entries are not required to be objects: a malformed one still adds a note, filled with the
    // fallbacks, so the note count matches the array.
    if (const auto* notes = v["notes"].getArray())
        for (const auto& n : *notes)
        {
            vt::Note note;
            note.t0 = numberAt (n, "t0", 0.0);
            note.t1 = numberAt (n, "t1", 0.0);
            note.mf = floatAt (n, "mf", 0.0f);
            note.m = intAt (n, "m", 0);
            note.db = floatAt (n, "db", -20.0f);
            note.slide = boolAt (n, "slide", false);
            note.trans = numberAt (n, "trans", 0.0);
            r.notes.push_back (note);
        }
    r.midi = floatsAt (v, "midi");
    r.peaks = floatsAt (v, "peaks");
    harmonicsAt (v, "profile", r.profile);
    harmonicsAt (v, "early", r.early);
    r.hopS = numberAt (v, "hopS", 0.01);
    const auto& key = v["key"];
    r.keyRoot = intAt (key, "root", 0);
    r.keyMinor = boolAt (key, "minor", false);
    r.fit = floatAt (key, "fit", 0.0f);
    r.altRoot = intAt (key["alt"], "root", 0);
    r.altMinor = boolAt (key["alt"], "minor", false);
    r.bpm = intAt (v, "bpm", 0);
    r.dur = numberAt (v, "dur", 0.0);
    r.truncated = boolAt (v, "truncated", false);
    r.onsets = intAt (v, "onsets", 0);
    const auto& st = v["stats"];
    // A measured time cannot be negative, so -1 marks these five as not measured.
    r.attack = floatAt (st, "attack", -1.0f);
    r.sustain = floatAt (st, "sustain", -1.0f);
    r.decay = floatAt (st, "decay", -1.0f);
    r.release = floatAt (st, "release", -1.0f);
    r.glide = floatAt (st, "glide", -1.0f);
    r.legato = floatAt (st, "legato", 0.8f);
    r.slideRate = floatAt (st, "slideRate", 0.0f);
    r.octRate = floatAt (st, "octRate", 0.0f);
    r.density = floatAt (st, "density", 0.45f);
    r.cutMult = floatAt (st, "cutMult", 16.0f);
    r.envAmt = floatAt (st, "envAmt", 0.3f);
    r.centroid = floatAt (st, "centroid", 1.0f);
    r.earlyCentroid = floatAt (st, "earlyCentroid", 1.0f);
    r.oddEven = floatAt (st, "oddEven", 1.0f);
    r.hMax = intAt (st, "hMax", 0);
    r.harmFrames = intAt (st, "harmFrames", 0);
    return r;
}

juce::var analysisToVar (const vt::AnalysisResult& r)
{
    // Going through the JSON text keeps one definition of the field names, the one in
    // analysisJson().
    return juce::JSON::parse (juce::String (vt::analysisJson (r)));
}

juce::DynamicObject::Ptr kickMessage (const vt::SideChainDetector& d)
{
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("hist", slots (d.kickHist));
    o->setProperty ("off", slots (d.kickOffset));
    // Stays 0 until the detector has finished measuring a first kick.
    o->setProperty ("len", (double) d.kickLen.load());
    return o;
}

juce::DynamicObject::Ptr hitsMessage (const vt::SideChainDetector& d)
{
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("mid", slots (d.midHits));
    o->setProperty ("hi", slots (d.highHits));
    return o;
}

juce::DynamicObject::Ptr chromaMessage (const vt::ChromaAnalyser& c)
{
    // One view serves the whole message, so the rows and their counts belong together.
    const auto v = c.view();
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("chroma", numbers (v.chroma));
    o->setProperty ("tonal", numbers (v.tonal));
    o->setProperty ("slots", v.slots);
    o->setProperty ("heard", v.heard);
    o->setProperty ("beats", numbers (v.beats));
    o->setProperty ("beatSlots", v.beatSlots);
    o->setProperty ("song", numbers (v.song));
    // Built by hand because numbers() would turn these integers into doubles.
    juce::Array<juce::var> frames;
    for (int f : v.songFrames)
        frames.add (f);
    o->setProperty ("songFrames", frames);
    o->setProperty ("songTonal", numbers (v.songTonal));
    return o;
}
} // namespace tw
