/*
 * Packs a finished take into one dynamic object: an array with an object for each note, and beside
 * it the take's bars, source and offset.
 */
#include "playback/LiveMessages.h"

namespace tw
{
juce::DynamicObject::Ptr recordedMessage (const vt::TakeExchange::Published& take)
{
    juce::Array<juce::var> notes;
    notes.ensureStorageAllocated ((int) take.notes.size());
    for (const auto& n : take.notes)
    {
        auto o = new juce::DynamicObject();
        o->setProperty ("start", n.start);
        o->setProperty ("end", n.end);
        o->setProperty ("m", n.note);
        o->setProperty ("v", n.velocity);
        o->setProperty ("slide", n.slide);
        notes.add (juce::var (o));
    }
    juce::DynamicObject::Ptr m = new juce::DynamicObject();
    m->setProperty ("notes", notes);
    m->setProperty ("bars", take.bars);
    // Only 1 gives "logic"; 0 or another number gives "played".
    m->setProperty ("source", take.source == 1 ? "logic" : "played");
    m->setProperty ("offset", take.offset);
    return m;
}
} // namespace tw
