#include "listening/ListeningMessages.h"

#include "listening/AnalysisJson.h"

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
} // namespace

juce::var analysisToVar (const vt::AnalysisResult& r)
{
    return juce::JSON::parse (juce::String (vt::analysisJson (r)));
}

juce::DynamicObject::Ptr kickMessage (const vt::SideChainDetector& d)
{
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("hist", slots (d.kickHist));
    o->setProperty ("off", slots (d.kickOffset));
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
    const auto v = c.view();
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("chroma", numbers (v.chroma));
    o->setProperty ("tonal", numbers (v.tonal));
    o->setProperty ("slots", v.slots);
    o->setProperty ("heard", v.heard);
    o->setProperty ("beats", numbers (v.beats));
    o->setProperty ("beatSlots", v.beatSlots);
    o->setProperty ("song", numbers (v.song));
    juce::Array<juce::var> frames;
    for (int f : v.songFrames)
        frames.add (f);
    o->setProperty ("songFrames", frames);
    o->setProperty ("songTonal", numbers (v.songTonal));
    return o;
}
} // namespace tw
