#include "playback/PatternVar.h"

#include "playback/WholeNumber.h"

namespace vt
{
namespace
{
double number (const juce::var& o, const char* key, double fallback)
{
    const juce::Identifier id (key);
    if (auto* obj = o.getDynamicObject(); obj != nullptr && obj->hasProperty (id))
        return (double) obj->getProperty (id);
    return fallback;
}

bool flag (const juce::var& o, const char* key, bool fallback)
{
    const juce::Identifier id (key);
    if (auto* obj = o.getDynamicObject(); obj != nullptr && obj->hasProperty (id))
        return (bool) obj->getProperty (id);
    return fallback;
}
} // namespace

RawPattern rawPatternFromVar (const juce::var& v)
{
    RawPattern r;
    if (! v.isObject())
        return r;
    r.bars = number (v, "bars", 2);
    r.swing = number (v, "swing", 0.0);
    r.gate = number (v, "gate", 1.0);
    r.reroll = flag (v, "reroll", false);
    r.offset = number (v, "offset", 0.0);
    r.push = number (v, "push", 0.0);
    if (auto* anchors = v["anchors"].getArray())
        for (const auto& a : *anchors)
            r.anchors.push_back (wholeNumber ((double) a, 0));
    if (auto* notes = v["notes"].getArray())
    {
        // Numbers stay doubles here: buildPattern makes whole numbers of them within its limits.
        // Only the first 1024 notes inside the line can join it, but notes outside it are
        // dropped first: read them all.
        r.notes.reserve ((size_t) notes->size());
        for (const auto& n : *notes)
        {
            // An entry that is not an object carries no note (it would sound as all defaults).
            if (n.getDynamicObject() == nullptr)
                continue;
            RawNote x;
            x.step = number (n, "step", 0);
            x.len = number (n, "len", 1.0);
            x.m = number (n, "m", 40);
            x.fixed = flag (n, "fixed", true);
            x.tie = number (n, "tie", 0);
            x.hasLockSlide = n.hasProperty ("lockSlide");
            x.lockSlide = number (n, "lockSlide", -1);
            x.v = number (n, "v", 0.85);
            x.nd = number (n, "nd", 0.0);
            r.notes.push_back (x);
        }
    }
    return r;
}
} // namespace vt
