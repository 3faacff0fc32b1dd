#include <doctest/doctest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

// JUCE's MIDI buffer as this tree patches it: an event added at or after the last one goes to
// the end without a walk through the buffer. Whatever the order of additions, clears, swaps,
// copies and changes made to its data from outside, it must hold what JUCE's rule gives: each
// event after every event at or before its sample, in the order they were added.
namespace
{
struct Event
{
    int sample;
    std::vector<juce::uint8> bytes;
    bool operator== (const Event& o) const { return sample == o.sample && bytes == o.bytes; }
};

using Model = std::vector<Event>;

void addTo (Model& m, const Event& e)
{
    auto at = m.begin();
    while (at != m.end() && at->sample <= e.sample)
        ++at;
    m.insert (at, e);
}

Model contents (const juce::MidiBuffer& b)
{
    Model m;
    for (const auto meta : b)
        m.push_back ({ meta.samplePosition, { meta.data, meta.data + meta.numBytes } });
    return m;
}

Event randomEvent (std::mt19937& rng, int lastSample)
{
    const int kind = (int) (rng() % 10);
    // Mostly in time order, as hosts and the voices write; sometimes earlier, or on the same sample.
    const int sample = kind < 6 ? lastSample + (int) (rng() % 3) : (int) (rng() % (unsigned) (lastSample + 2));
    if (kind == 9)
        return { sample, { 0xF0, 0x7D, (juce::uint8) (rng() % 128), 0xF7 } };
    if (kind == 8)
        return { sample, { 0xC0, (juce::uint8) (rng() % 128) } };
    return { sample, { 0x90, (juce::uint8) (rng() % 128), (juce::uint8) (1 + rng() % 127) } };
}
} // namespace

TEST_CASE ("juce MIDI buffer: events land in JUCE's order through additions, clears, swaps, copies and outside changes")
{
    std::mt19937 rng (20240607);
    juce::MidiBuffer buffer, other;
    Model model, otherModel;
    int last = 0;
    for (int step = 0; step < 20000; ++step)
    {
        const int op = (int) (rng() % 100);
        if (op < 80)
        {
            const auto e = randomEvent (rng, last);
            last = std::max (last, e.sample);
            buffer.addEvent (e.bytes.data(), (int) e.bytes.size(), e.sample);
            addTo (model, e);
        }
        else if (op < 83)
        {
            buffer.clear();
            model.clear();
            last = 0;
        }
        else if (op < 86)
        {
            const int from = (int) (rng() % (unsigned) (last + 1)), n = (int) (rng() % 20);
            buffer.clear (from, n);
            model.erase (std::remove_if (model.begin(), model.end(), [&] (const Event& e) { return e.sample >= from && e.sample < from + n; }),
                         model.end());
        }
        else if (op < 89)
        {
            buffer.swapWith (other);
            std::swap (model, otherModel);
            last = model.empty() ? 0 : model.back().sample;
        }
        else if (op < 92)
        {
            juce::MidiBuffer copy (buffer);
            buffer = other;
            other = copy;
            std::swap (model, otherModel);
            last = model.empty() ? 0 : model.back().sample;
        }
        else if (op < 95 && ! model.empty())
        {
            // From outside: the last event's bytes removed straight from the data.
            const int total = (int) (sizeof (juce::int32) + sizeof (juce::uint16) + model.back().bytes.size());
            buffer.data.removeRange (buffer.data.size() - total, total);
            model.pop_back();
        }
        else if (! model.empty())
        {
            // From outside: the first event removed straight from the data.
            const int total = (int) (sizeof (juce::int32) + sizeof (juce::uint16) + model.front().bytes.size());
            buffer.data.removeRange (0, total);
            model.erase (model.begin());
        }
        if (step % 97 == 0 || step > 19900)
        {
            REQUIRE (contents (buffer) == model);
            REQUIRE (contents (other) == otherModel);
        }
    }
    CHECK (contents (buffer) == model);
}

TEST_CASE ("juce MIDI buffer: a block of note pairs added in time order reads back in that order")
{
    juce::MidiBuffer b;
    Model want;
    for (int i = 0; i < 3000; ++i)
    {
        const Event on { i / 6, { 0x90, (juce::uint8) (i % 128), 100 } }, off { i / 6 + 1, { 0x80, (juce::uint8) (i % 128), 0 } };
        for (const auto& e : { on, off })
        {
            b.addEvent (e.bytes.data(), 3, e.sample);
            addTo (want, e);
        }
    }
    CHECK (b.getNumEvents() == 6000);
    CHECK (contents (b) == want);
    CHECK (b.getLastEventTime() == 500);
}
