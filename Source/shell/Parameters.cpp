/*
 * Declares the plugin's parameters to JUCE and gathers their current values for the voice code.
 * createParameterLayout registers each one through the small add helpers, with logRange shaping
 * those that span wide ratios. parameterIds lists the same ids in the same order, so a new
 * parameter needs an entry in both. readVoiceParams fills a parameter struct from the pointers it
 * is given and applies depth as the last step.
 */
#include "shell/Parameters.h"

namespace tw
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The id is the key under which JUCE saves the value, so changing one loses it from stored states.
// `version` is JUCE's version hint, which Audio Unit hosts rely on for a stable parameter order.
void addFloat (Layout& l, const char* id, int version, const char* name, juce::NormalisableRange<float> range, float def)
{
    l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, version }, name, range, def));
}

void addLinear (Layout& l, const char* id, int version, const char* name, float lo, float hi, float def)
{
    addFloat (l, id, version, name, juce::NormalisableRange<float> (lo, hi), def);
}

// Both ends must be above zero and differ, because logRange divides by `lo` and by the log of
// their ratio.
void addLog (Layout& l, const char* id, const char* name, float lo, float hi, float def)
{
    addFloat (l, id, 1, name, logRange (lo, hi), def);
}

// `def` is an index into `choices`. The value is an index too, so reordering the choices changes
// what a saved state selects.
void addChoice (Layout& l, const char* id, const char* name, juce::StringArray choices, int def)
{
    l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, def));
}

void addBool (Layout& l, const char* id, const char* name, bool def)
{
    l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, def));
}
} // namespace

// Equal steps of the control multiply the value by equal factors. The first function maps 0..1 to
// the value, the second maps back. For 1 to 48, the middle position gives the square root of 48,
// about 6.93, and the value 16 sits at about 0.72.
juce::NormalisableRange<float> logRange (float lo, float hi)
{
    return juce::NormalisableRange<float> (
        lo, hi,
        [] (float start, float end, float v) { return start * std::pow (end / start, v); },
        [] (float start, float end, float x) { return std::log (x / start) / std::log (end / start); });
}

Layout createParameterLayout()
{
    Layout l;
    addLinear (l, "tilt", 1, "Bright", -1.0f, 1.0f, 0.0f);
    addLinear (l, "sub", 1, "Sub", 0.0f, 1.0f, 0.15f);
    addLinear (l, "drive", 1, "Drive", 0.0f, 1.0f, 0.15f);
    addLinear (l, "pick", 1, "Pick noise", 0.0f, 1.0f, 0.2f);
    addLog (l, "cut", "Filter", 1.0f, 48.0f, 16.0f);
    addLog (l, "res", "Resonance", 0.3f, 14.0f, 0.9f);
    addLinear (l, "env", 1, "Pluck", 0.0f, 1.0f, 0.3f);
    addLog (l, "fdec", "Pluck decay", 0.02f, 2.0f, 0.25f);
    addLog (l, "atk", "Attack", 0.001f, 0.2f, 0.004f);
    addLog (l, "dec", "Decay", 0.02f, 2.0f, 0.25f);
    addLinear (l, "sus", 1, "Sustain", 0.0f, 1.0f, 0.65f);
    addLog (l, "rel", "Release", 0.005f, 1.0f, 0.05f);
    addLog (l, "glide", "Glide", 0.005f, 0.5f, 0.07f);
    // The chance, variation and amount controls run in percent, up to 100 or 50, unlike the 0 to 1
    // controls around them.
    addLinear (l, "slide", 1, "Slide chance", 0.0f, 100.0f, 0.0f);
    addLinear (l, "oct", 1, "Octave chance", 0.0f, 100.0f, 0.0f);
    addLinear (l, "human", 1, "Velocity variation", 0.0f, 50.0f, 6.0f);
    addLinear (l, "velb", 1, "Velocity to tone", 0.0f, 1.0f, 0.4f);
    addLinear (l, "vol", 1, "Output", 0.0f, 1.0f, 0.8f);
    // Counting from 0, index 9 is "A".
    addChoice (l, "root", "Key root", { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" }, 9);
    addChoice (l, "scale", "Scale",
               { "Minor", "Major", "Dorian", "Phrygian", "Mixolydian", "Harmonic minor", "Minor pentatonic", "Major pentatonic" }, 0);
    addChoice (l, "octDir", "Octave direction", { "Down", "Both", "Up" }, 1);
    addChoice (l, "legato", "Held notes", { "Glide", "Retrigger" }, 0);
    addBool (l, "keyLock", "Key lock", false);
    // Index 1 makes "Replace with variation" the default.
    addChoice (l, "midiMode", "Logic MIDI",
               { "Play notes", "Replace with variation", "Replace where the region plays", "Follow the region's notes" }, 1);
    addBool (l, "vary", "Vary each note", false);
    addLinear (l, "varyAmt", 1, "Vary amount", 0.0f, 100.0f, 40.0f);
    addBool (l, "varyTone", "Vary tone", true);
    addBool (l, "varyDrive", "Vary drive", true);
    addBool (l, "varyLen", "Vary length", true);
    addBool (l, "varyOct", "Vary octave", true);
    addBool (l, "varySlide", "Vary slide", true);
    // Whole numbers from 1 to 9999, so the seed is never 0.
    l.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "varySeed", 1 }, "Vary seed", 1, 9999, 1));
    // From here each parameter carries a higher version than the one before. Give a further one a
    // higher number as well and leave the existing numbers alone, so that Audio Unit hosts keep
    // the earlier order.
    addLinear (l, "detune", 2, "Detune", 0.0f, 1.0f, 0.0f);
    addLinear (l, "depth", 3, "Depth", -1.0f, 1.0f, 0.0f);
    addLinear (l, "phone", 4, "Read on phones", 0.0f, 1.0f, 0.0f);
    addLinear (l, "mids", 5, "Mids", 0.0f, 1.0f, 0.0f);
    addLinear (l, "duck", 6, "Duck", 0.0f, 1.0f, 0.0f);
    return l;
}

const juce::StringArray& parameterIds()
{
    // Built once, on the first call, so the returned reference stays valid until the program
    // exits.
    static const juce::StringArray ids {
        "tilt", "sub", "drive", "pick", "cut", "res", "env", "fdec", "atk", "dec", "sus", "rel", "glide",
        "slide", "oct", "human", "velb", "vol", "root", "scale", "octDir", "legato", "keyLock", "midiMode",
        "vary", "varyAmt", "varyTone", "varyDrive", "varyLen", "varyOct", "varySlide", "varySeed",
        "detune", "depth", "phone", "mids", "duck"
    };
    return ids;
}

vt::VoiceParams readVoiceParams (const ParamPointers& v) noexcept
{
    // Starts from the struct's own defaults, and each read below passes the matching one along as
    // its last argument.
    vt::VoiceParams p;
    p.tilt = paramValue (v, pTilt, p.tilt);
    p.sub = paramValue (v, pSub, p.sub);
    p.drive = paramValue (v, pDrive, p.drive);
    p.pick = paramValue (v, pPick, p.pick);
    p.cut = paramValue (v, pCut, p.cut);
    p.res = paramValue (v, pRes, p.res);
    p.env = paramValue (v, pEnv, p.env);
    p.fdec = paramValue (v, pFdec, p.fdec);
    p.atk = paramValue (v, pAtk, p.atk);
    p.dec = paramValue (v, pDec, p.dec);
    p.sus = paramValue (v, pSus, p.sus);
    p.rel = paramValue (v, pRel, p.rel);
    p.glide = paramValue (v, pGlide, p.glide);
    p.velb = paramValue (v, pVelb, p.velb);
    p.vol = paramValue (v, pVol, p.vol);
    p.detune = paramValue (v, pDetune, p.detune);
    p.mids = paramValue (v, pMids, p.mids);
    p.phone = paramValue (v, pPhone, p.phone);
    // Depth is no field of its own here: it reshapes the struct as a whole, so it must come after
    // every field is filled.
    return vt::applyDepth (p, paramValue (v, pDepth, 0.0f));
}
} // namespace tw
