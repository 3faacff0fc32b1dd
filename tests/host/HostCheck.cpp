// Loads a built plug-in through JUCE's hosting classes, as a host does: scan,
// instantiate, check buses and parameters, process, save and restore, destroy.
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostState.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using twhost::chunkWithLine;
using twhost::PlayingHead;
using twhost::withSavedLine;

namespace
{
int failures = 0;

/** Whether a saved state holds a text anywhere, also inside the base64 parts of a
    hosting wrapper's XML (JUCE's VST3 host keeps the plug-in's block that way). */
bool holds (const juce::MemoryBlock& b, const std::string& text)
{
    if (std::string (static_cast<const char*> (b.getData()), b.getSize()).find (text) != std::string::npos)
        return true;
    auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
    if (xml == nullptr)
        return false;
    for (auto* e : xml->getChildIterator())
    {
        juce::MemoryBlock inner;
        if (inner.fromBase64Encoding (e->getAllSubText().trim()) && inner.getSize() > 0 && holds (inner, text))
            return true;
    }
    return false;
}

void expect (bool ok, const juce::String& what)
{
    std::cout << (ok ? "  ok   " : "  FAIL ") << what << "\n";
    if (! ok)
        ++failures;
}

/** A buffer for every channel the plug-in has, at least two. */
juce::AudioBuffer<float> bufferFor (const juce::AudioPluginInstance& plugin, int samples)
{
    return { std::max (2, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels())), samples };
}

/** `blocks` blocks of 256 samples, each with the MIDI `midiFor` gives it; whether every
    sample that came out was finite. */
bool playsFinite (juce::AudioPluginInstance& plugin, int blocks, const std::function<void (int, juce::MidiBuffer&)>& midiFor)
{
    auto buffer = bufferFor (plugin, 256);
    juce::MidiBuffer midi;
    bool finite = true;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        midi.clear();
        midiFor (b, midi);
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                finite &= std::isfinite (buffer.getSample (c, i));
    }
    return finite;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** The fundamental of x[from, from + 4096) in Hz by normalised autocorrelation: the first
    lag that comes within 10 % of the best one, refined between its neighbours. */
double pitchOf (const std::vector<float>& x, size_t from, double sr)
{
    const size_t len = 4096;
    const int minLag = (int) (sr / 600.0), maxLag = (int) (sr / 40.0);
    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    double best = 0.0;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i < from + len; ++i)
        {
            xy += (double) x[i] * x[i + (size_t) lag];
            xx += (double) x[i] * x[i];
            yy += (double) x[i + (size_t) lag] * x[i + (size_t) lag];
        }
        r[(size_t) lag] = xx > 0 && yy > 0 ? xy / std::sqrt (xx * yy) : 0.0;
        if (lag >= minLag && lag <= maxLag)
            best = std::max (best, r[(size_t) lag]);
    }
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[(size_t) lag] >= 0.9 * best && r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1])
        {
            const double a = r[(size_t) lag - 1], b = r[(size_t) lag], c = r[(size_t) lag + 1];
            const double d = a - 2 * b + c;
            return sr / (lag + (d != 0 ? 0.5 * (a - c) / d : 0.0));
        }
    return 0.0;
}

/** Host keys play the voice: a MIDI sequence in, the voice's pitch and onsets out. */
void checkLiveKeys (juce::AudioPluginInstance& plugin)
{
    const double sr = 48000.0;
    const int block = 256;
    // A plain tone for the pitch reading: no sub an octave below, no pick noise.
    for (const char* name : { "Sub", "Pick noise" })
        if (auto* p = parameterNamed (plugin, name))
            p->setValueNotifyingHost (0.0f);
    struct Key
    {
        int at, note;
        bool on;
    };
    // Apart, then overlapping: 52 held, 59 over it (a glide), 59 let go (back to 52).
    const Key keys[] = { { 1000, 45, true }, { 30000, 45, false }, { 40000, 57, true }, { 70000, 57, false },
                         { 80013, 52, true }, { 100000, 59, true }, { 130000, 59, false }, { 160000, 52, false } };
    const int total = 190000;
    std::vector<float> out;
    out.reserve ((size_t) total + (size_t) block);
    auto buffer = bufferFor (plugin, block);
    juce::MidiBuffer midi;
    // A second of nothing first: the earlier blocks' note has died away.
    for (int start = 0; start < 48000; start += block)
    {
        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);
    }
    for (int start = 0; start < total; start += block)
    {
        buffer.clear();
        midi.clear();
        for (const auto& k : keys)
            if (k.at >= start && k.at < start + block)
                midi.addEvent (k.on ? juce::MidiMessage::noteOn (1, k.note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, k.note),
                               k.at - start);
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    float before = 0.0f, after = 0.0f;
    for (int i = 0; i < 1000; ++i)
        before = std::max (before, std::abs (out[(size_t) i]));
    for (int i = 1000; i < 1100; ++i)
        after = std::max (after, std::abs (out[(size_t) i]));
    expect (before == 0.0f && after > 1e-3f,
            "a key sounds from its sample offset (peak before " + juce::String (before) + ", after " + juce::String (after) + ")");
    auto freq = [] (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); };
    struct Span
    {
        int from, note;
    };
    const Span spans[] = { { 8000, 45 }, { 50000, 57 }, { 90000, 52 }, { 115000, 59 }, { 145000, 52 } };
    for (const auto& s : spans)
    {
        const double f = pitchOf (out, (size_t) s.from, sr);
        expect (std::abs (f / freq (s.note) - 1.0) < 0.015,
                "the voice plays key " + juce::String (s.note) + " (" + juce::String (f, 1) + " Hz, want " + juce::String (freq (s.note), 1) + ")");
    }
    float tail = 0.0f;
    for (int i = 180000; i < total; ++i)
        tail = std::max (tail, std::abs (out[(size_t) i]));
    expect (tail < 1e-3f, "silent after the last key is let go");
}

juce::RangedAudioParameter* rangedNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    return dynamic_cast<juce::RangedAudioParameter*> (parameterNamed (plugin, name));
}

/** What `blocks` blocks of 256 samples gave: the loudest sample and every MIDI event out,
    with `midiFor` giving each block its MIDI. */
struct Played
{
    float peak = 0.0f, lastPeak = 0.0f; // over all blocks, over the last one
    std::vector<std::pair<long long, juce::MidiMessage>> midi;
};

Played play (juce::AudioPluginInstance& plugin, int blocks, const std::function<void (int, juce::MidiBuffer&)>& midiFor)
{
    Played r;
    auto buffer = bufferFor (plugin, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        midi.clear();
        midiFor (b, midi);
        plugin.processBlock (buffer, midi);
        r.lastPeak = buffer.getMagnitude (0, buffer.getNumSamples());
        r.peak = std::max (r.peak, r.lastPeak);
        for (const auto m : midi)
            r.midi.push_back ({ (long long) b * 256 + m.samplePosition, m.getMessage() });
    }
    return r;
}

int countNoteOns (const Played& p)
{
    int n = 0;
    for (const auto& [at, m] : p.midi)
        n += m.isNoteOn() ? 1 : 0;
    return n;
}

/** Raw bytes into a MIDI buffer, as a host hands them over. */
void addRaw (juce::MidiBuffer& midi, std::initializer_list<juce::uint8> bytes, int at)
{
    const std::vector<juce::uint8> b (bytes);
    midi.addEvent (b.data(), (int) b.size(), at);
}

/** Malformed MIDI from the host (a data byte of 0x80 or more) plays nothing and, from the MIDI
    effect, goes out nowhere; the well-formed message after it still does its work. */
void checkMalformedMidi (juce::AudioPluginInstance& plugin, bool midiFx)
{
    play (plugin, 200, [] (int, juce::MidiBuffer&) {}); // earlier notes die away
    const auto bad = play (plugin, 40, [] (int b, juce::MidiBuffer& midi) {
        if (b == 1)
        {
            addRaw (midi, { 0x90, 0x80, 0x64 }, 10);
            addRaw (midi, { 0x90, 0x3C, 0xE4 }, 20);
            addRaw (midi, { 0xB0, 0x81, 0x40 }, 30);
            addRaw (midi, { 0xE0, 0x00, 0x90 }, 40);
        }
    });
    bool sevenBit = true;
    for (const auto& [at, m] : bad.midi)
        for (int i = 1; i < m.getRawDataSize(); ++i)
            sevenBit &= m.getRawData()[i] < 0x80;
    if (midiFx)
        expect (countNoteOns (bad) == 0 && sevenBit, "malformed MIDI (90 80 64 and others) plays no note and is not passed on ("
                                                      + juce::String ((int) bad.midi.size()) + " events out)");
    else
        expect (bad.peak == 0.0f, "malformed MIDI (90 80 64 and others) plays nothing (peak " + juce::String (bad.peak) + ")");
    const auto good = play (plugin, 40, [] (int b, juce::MidiBuffer& midi) {
        if (b == 1)
            addRaw (midi, { 0x90, 45, 100 }, 10);
        if (b == 20)
            addRaw (midi, { 0x80, 45, 0 }, 10);
    });
    expect (midiFx ? countNoteOns (good) == 1 : good.peak > 1e-3f, "a well-formed note after it plays");
}

/** The VST3 plug-in itself, fed an event list of its own: a note event whose pitch is outside
    MIDI's notes (128) plays nothing; pitch 45 plays. JUCE's host could not send the first. */
class EventList final : public Steinberg::Vst::IEventList
{
public:
    std::vector<Steinberg::Vst::Event> events;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return (Steinberg::int32) events.size(); }
    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& e) override
    {
        if (index < 0 || index >= (Steinberg::int32) events.size())
            return Steinberg::kResultFalse;
        e = events[(size_t) index];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event& e) override
    {
        events.push_back (e);
        return Steinberg::kResultOk;
    }
};

void checkVst3PitchOutOfRange (juce::AudioPluginInstance& plugin, bool midiFx)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& c) override { component = c.getIComponentPtr(); }
    } visitor;
    plugin.getExtensions (visitor);
    auto* component = visitor.component;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (component == nullptr
        || component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != Steinberg::kResultOk
        || processor == nullptr)
    {
        expect (false, "the VST3 plug-in's audio processor");
        return;
    }
    const int n = 256;
    std::vector<std::vector<float>> channels (8, std::vector<float> ((size_t) n, 0.0f));
    std::vector<float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    auto buses = [&] (bool input) {
        std::vector<Steinberg::Vst::AudioBusBuffers> b ((size_t) plugin.getBusCount (input));
        int used = 0;
        for (int i = 0; i < (int) b.size(); ++i)
        {
            b[(size_t) i].numChannels = plugin.getChannelCountOfBus (input, i);
            b[(size_t) i].channelBuffers32 = pointers.data() + (input ? 4 : 0) + used;
            used += b[(size_t) i].numChannels;
        }
        return b;
    };
    auto ins = buses (true), outs = buses (false);
    auto run = [&] (int blocks, int pitch) {
        float peak = 0.0f;
        int noteOns = 0;
        for (int blk = 0; blk < blocks; ++blk)
        {
            EventList in, out;
            if (blk == 1 || blk == 20)
            {
                Steinberg::Vst::Event e {};
                e.sampleOffset = 10;
                e.type = blk == 1 ? Steinberg::Vst::Event::kNoteOnEvent : Steinberg::Vst::Event::kNoteOffEvent;
                if (blk == 1)
                {
                    e.noteOn.pitch = (Steinberg::int16) pitch;
                    e.noteOn.velocity = 0.8f;
                    e.noteOn.noteId = -1;
                }
                else
                {
                    e.noteOff.pitch = (Steinberg::int16) pitch;
                    e.noteOff.noteId = -1;
                }
                in.events.push_back (e);
            }
            for (auto& c : channels)
                std::fill (c.begin(), c.end(), 0.0f);
            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = n;
            data.numInputs = (Steinberg::int32) ins.size();
            data.inputs = ins.empty() ? nullptr : ins.data();
            data.numOutputs = (Steinberg::int32) outs.size();
            data.outputs = outs.empty() ? nullptr : outs.data();
            data.inputEvents = &in;
            data.outputEvents = &out;
            processor->process (data);
            for (int c = 0; c < 4; ++c)
                for (float v : channels[(size_t) c])
                    peak = std::max (peak, std::abs (v));
            for (const auto& e : out.events)
                noteOns += e.type == Steinberg::Vst::Event::kNoteOnEvent ? 1 : 0;
        }
        return std::pair { peak, noteOns };
    };
    run (200, 45); // what sounded before dies away (its note-off comes in block 20)
    const auto [badPeak, badOns] = run (40, 128);
    const auto [goodPeak, goodOns] = run (40, 45);
    processor->release();
    if (midiFx)
        expect (badOns == 0 && goodOns == 1, "a VST3 note event with pitch 128 is no note (" + juce::String (badOns)
                                                 + " note-ons out), pitch 45 is one (" + juce::String (goodOns) + ")");
    else
        expect (badPeak == 0.0f && goodPeak > 1e-3f, "a VST3 note event with pitch 128 plays nothing (peak " + juce::String (badPeak)
                                                         + "), pitch 45 plays (peak " + juce::String (goodPeak) + ")");
}

/** A flood: 1000 note pairs in one 256-sample block (2000 events, within the 2048 a VST3 event
    list carries), the note-ons first and every note-off at the block's end, so a host that drops
    what does not fit drops note-offs. Every note-off arrives: the instrument falls silent after
    the block, and what the MIDI effect sends ends every note it starts. */
void checkFlood (juce::AudioPluginInstance& plugin, bool midiFx)
{
    play (plugin, 200, [] (int, juce::MidiBuffer&) {});
    const int pairs = 1000;
    const auto flood = play (plugin, 400, [] (int b, juce::MidiBuffer& midi) {
        if (b != 2)
            return;
        for (int i = 0; i < pairs; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (i * 7) % 48, (juce::uint8) 100), i * 200 / pairs);
        for (int i = 0; i < pairs; ++i)
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (i * 7) % 48), 200 + i * 50 / pairs);
    });
    if (! midiFx)
    {
        expect (flood.peak > 1e-3f && flood.lastPeak == 0.0f, "a flood of 1000 note pairs in one block sounds, then falls silent (peak "
                                                                  + juce::String (flood.peak) + ", at the end "
                                                                  + juce::String (flood.lastPeak) + ")");
        return;
    }
    std::map<int, int> open;
    int ons = 0, offs = 0, stray = 0;
    for (const auto& [at, m] : flood.midi)
    {
        const int key = m.getChannel() * 128 + m.getNoteNumber();
        if (m.isNoteOn())
        {
            ++ons;
            ++open[key];
        }
        else if (m.isNoteOff())
        {
            ++offs;
            stray += open[key] == 0 ? 1 : 0;
            open[key] = std::max (0, open[key] - 1);
        }
    }
    int left = 0;
    for (const auto& [key, count] : open)
        left += count;
    expect (ons >= pairs && left == 0 && stray == 0, "a flood of 1000 note pairs in one block: " + juce::String (ons) + " note-ons and "
                                                          + juce::String (offs) + " note-offs out, " + juce::String (left)
                                                          + " notes left sounding");
}

/** The LV2 host state (Turtle) with `line` as the saved line: the plug-in's chunk is the
    base64 text of its "StateString" property. */
juce::MemoryBlock withSavedLineLv2 (const juce::MemoryBlock& hostState, const juce::String& line)
{
    const auto text = hostState.toString();
    const int key = text.indexOf ("StateString>");
    const int open = key < 0 ? -1 : text.indexOf (key, "\"");
    const int close = open < 0 ? -1 : text.indexOf (open + 1, "\"");
    if (close < 0)
        return {};
    juce::MemoryBlock chunk;
    if (! chunk.fromBase64Encoding (text.substring (open + 1, close)))
        return {};
    const auto newChunk = chunkWithLine (chunk, line);
    if (newChunk.isEmpty())
        return {};
    const auto out = text.substring (0, open + 1) + newChunk.toBase64Encoding() + text.substring (close);
    return { out.toRawUTF8(), out.getNumBytesAsUTF8() };
}

/** The controllers the instrument reads still reach it through VST3, which carries them as
    parameters: the pitch wheel bends a held key (on any channel) and controller 123 silences
    it. The instrument brings in only those controllers, so the host has few parameters to
    go through each block. */
void checkControllers (juce::AudioPluginInstance& plugin)
{
    int emulated = 0;
    for (auto* p : plugin.getParameters())
        emulated += p->getName (100).startsWith ("MIDI CC") ? 1 : 0;
    expect (emulated > 0 && emulated <= 16 * 3 + 1,
            "the controllers 120, 123 and the pitch wheel come in as parameters, no others (" + juce::String (emulated) + ")");

    const double sr = 48000.0;
    const int block = 256, total = 150000;
    struct Event
    {
        int at;
        juce::MidiMessage m;
    };
    const Event events[] = { { 1000, juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100) },
                             { 30000, juce::MidiMessage::pitchWheel (5, 16383) }, // +2 semitones, another channel
                             { 60000, juce::MidiMessage::pitchWheel (5, 8192) },
                             { 90000, juce::MidiMessage::controllerEvent (9, 123, 0) } }; // all notes off, the key still held
    auto buffer = bufferFor (plugin, block);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int start = 0; start < total; start += block)
    {
        buffer.clear();
        midi.clear();
        for (const auto& e : events)
            if (e.at >= start && e.at < start + block)
                midi.addEvent (e.m, e.at - start);
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    plugin.processBlock (buffer, midi = {});
    const double base = 110.0, bent = 110.0 * std::pow (2.0, (16383.0 - 8192.0) / 8192.0 * 2.0 / 12.0);
    const double f0 = pitchOf (out, 15000, sr), f1 = pitchOf (out, 45000, sr), f2 = pitchOf (out, 70000, sr);
    expect (std::abs (f0 / base - 1.0) < 0.015 && std::abs (f1 / bent - 1.0) < 0.015 && std::abs (f2 / base - 1.0) < 0.015,
            "the pitch wheel bends the held key up 2 semitones and back (" + juce::String (f0, 1) + ", " + juce::String (f1, 1) + ", "
                + juce::String (f2, 1) + " Hz)");
    float tail = 0.0f;
    for (int i = 140000; i < total; ++i)
        tail = std::max (tail, std::abs (out[(size_t) i]));
    expect (tail < 1e-3f, "controller 123 silences the held key (peak after " + juce::String (tail) + ")");
}

/** A saved line of four quarter notes plays as MIDI notes on their samples while the host plays. */
void checkSavedLineAsMidi (juce::AudioPluginInstance& plugin, bool lv2)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto withLine = (lv2 ? withSavedLineLv2 : withSavedLine) (state, R"({"bars":1,"swing":0,"notes":[{"step":0,"len":4,"m":40},{"step":4,"len":4,"m":43},)"
                                                R"({"step":8,"len":4,"m":45},{"step":12,"len":4,"m":47}]})");
    expect (withLine.getSize() > 0, "a saved line put into the state");
    plugin.setStateInformation (withLine.getData(), (int) withLine.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    PlayingHead head;
    plugin.setPlayHead (&head);
    plugin.prepareToPlay (48000.0, 256);
    const int block = 256;
    auto buffer = bufferFor (plugin, block);
    juce::MidiBuffer midi;
    struct Got
    {
        long long at;
        juce::MidiMessage m;
    };
    std::vector<Got> got;
    for (head.sample = 0; head.sample < 96000; head.sample += block)
    {
        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);
        for (const auto m : midi)
            got.push_back ({ head.sample + m.samplePosition, m.getMessage() });
    }
    plugin.setPlayHead (nullptr);

    std::vector<Got> ons;
    std::map<int, int> open;
    bool balanced = true;
    for (const auto& g : got)
    {
        if (g.m.isNoteOn())
        {
            ons.push_back (g);
            balanced &= open[g.m.getNoteNumber()]++ == 0;
        }
        else if (g.m.isNoteOff())
            balanced &= --open[g.m.getNoteNumber()] == 0;
    }
    const int pitches[] = { 40, 43, 45, 47 };
    bool placed = ons.size() == 4;
    juce::String seen;
    for (size_t i = 0; i < ons.size(); ++i)
    {
        seen << ons[i].m.getNoteNumber() << "@" << ons[i].at << " ";
        if (i < 4)
            placed &= ons[i].at == (long long) i * 24000 && ons[i].m.getNoteNumber() == pitches[i];
    }
    expect (placed, "the saved line's note-ons at samples 0, 24000, 48000, 72000 (saw " + seen + ")");
    // The last note is still on when the bar ends; every earlier one has its note-off.
    int left = 0;
    for (const auto& [note, count] : open)
        left += count;
    expect (balanced && left <= 1, "every note-on is matched by a note-off");
}


/** The plug-in's own state inside what the host saved: JUCE's VST3 host keeps it in an XML
    element (JUCE's base64, followed by the wrapper's own data), its LV2 host in a quoted
    string of the state's Turtle text. */
struct HostState
{
    juce::String format;
    juce::MemoryBlock saved;

    /** The host's state with the plug-in's block replaced by `block`. */
    juce::MemoryBlock with (const juce::MemoryBlock& block) const
    {
        if (format == "vst3")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            auto* component = xml->getChildByName ("IComponent");
            juce::MemoryBlock mine;
            mine.fromBase64Encoding (component->getAllSubText());
            juce::MemoryBlock joined (block);
            joined.append (static_cast<const char*> (mine.getData()) + ownSize (mine), mine.getSize() - ownSize (mine));
            component->deleteAllTextElements();
            component->addTextElement (joined.toBase64Encoding());
            juce::MemoryBlock out;
            juce::AudioProcessor::copyXmlToBinary (*xml, out);
            return out;
        }
        const auto text = saved.toString();
        const auto [from, to] = literal (text);
        const auto turtle = text.substring (0, from) + block.toBase64Encoding() + text.substring (to);
        return juce::MemoryBlock (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
    }

    /** The plug-in's block as the host saved it. */
    juce::MemoryBlock own() const
    {
        juce::MemoryBlock b;
        if (format == "vst3")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            b.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
            b.setSize (ownSize (b));
        }
        else
        {
            const auto text = saved.toString();
            const auto [from, to] = literal (text);
            b.fromBase64Encoding (text.substring (from, to));
        }
        return b;
    }

private:
    static size_t ownSize (const juce::MemoryBlock& b)
    {
        const auto* d = static_cast<const unsigned char*> (b.getData());
        const size_t len = (size_t) d[4] | ((size_t) d[5] << 8) | ((size_t) d[6] << 16) | ((size_t) d[7] << 24);
        return std::min (b.getSize(), 8 + len + 1);
    }

    /** Where the quoted "<size>.<base64>" literal of the plug-in's block stands. */
    static std::pair<int, int> literal (const juce::String& text)
    {
        for (int q = text.indexOfChar ('"'); q >= 0; q = text.indexOfChar (q + 1, '"'))
        {
            int i = q + 1;
            while (juce::CharacterFunctions::isDigit (text[i]))
                ++i;
            if (i > q + 1 && text[i] == '.')
                return { q + 1, text.indexOfChar (q + 1, '"') };
        }
        return { 0, 0 };
    }
};

juce::String repeated (const juce::String& s, int n)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < n; ++i)
        out << s;
    return out.toString();
}

/** The XML text with one root attribute's written value replaced by `raw`. */
juce::String withAttribute (const juce::String& xml, const juce::String& name, const juce::String& raw)
{
    const auto key = " " + name + "=\"";
    const int at = xml.indexOf (key);
    if (at < 0)
        return xml;
    const int from = at + key.length();
    return xml.substring (0, from) + raw + xml.substring (xml.indexOf (from, "\""));
}

juce::MemoryBlock blockOfXml (const juce::String& xml)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return b;
}

/** Hostile saved states a damaged project could hold, each made from the plug-in's own. */
std::vector<std::pair<juce::String, juce::String>> hostileStates (const juce::String& xml)
{
    std::vector<std::pair<juce::String, juce::String>> cases;
    const auto deep = "{&quot;a&quot;:" + repeated ("[", 60000) + repeated ("]", 60000) + "}";
    for (auto* attribute : { "analysis", "pattern", "studio", "cap", "shape" })
        cases.push_back ({ juce::String ("deep JSON in ") + attribute, withAttribute (xml, attribute, deep) });
    const int firstParam = xml.indexOf ("<PARAM ");
    cases.push_back ({ "XML nested 22,000 deep", xml.substring (0, firstParam) + repeated ("<a>", 22000) + repeated ("</a>", 22000)
                                                   + xml.substring (firstParam) });
    juce::MemoryOutputStream line;
    line << "{&quot;bars&quot;:1,&quot;notes&quot;:[";
    while (line.getDataSize() < (50u << 20))
        line << "{&quot;step&quot;:0,&quot;m&quot;:40},";
    line << "1]}";
    cases.push_back ({ "a 50 MB line", withAttribute (xml, "pattern", line.toString()) });
    juce::MemoryOutputStream attrs;
    for (int i = 0; i < 100000; ++i)
        attrs << " u" << i << "=\"" << i << "\"";
    const int version = xml.indexOf (" version=");
    cases.push_back ({ "100,000 unknown attributes", xml.substring (0, version) + attrs.toString() + xml.substring (version) });
    cases.push_back ({ "duplicate parameters with NaN and Infinity",
                       xml.replace ("</Tarnwell>", R"(<PARAM id="cut" value="NaN"/><PARAM id="vol" value="Infinity"/></Tarnwell>)")
                           .replace (R"(<PARAM id="atk" value=")", R"(<PARAM id="atk" value="nan" x=")") });
    auto wrong = xml;
    for (auto* attribute : { "stemPath", "stemName", "stemIsDemo", "analysis", "cap", "pattern", "studio", "skin", "shape", "shapeName", "w" })
        wrong = withAttribute (wrong, attribute, "[1,{&quot;x&quot;:true},&quot;&#x1F600;&quot;,-1e999]");
    cases.push_back ({ "every attribute of the wrong type", wrong });
    return cases;
}

/** Each hostile state restored through the host: no crash, no hang, finite output; then the
    plug-in's good state restores and plays again. */
void checkHostileStates (juce::AudioPluginInstance& plugin, const juce::String& formatName, const juce::MemoryBlock& hostSaved,
                         juce::AudioProcessorParameter& filter, float savedFilter)
{
    const HostState host { formatName, hostSaved };
    const auto own = host.own();
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (own.getData()) + 8, (int) own.getSize() - 9);
    expect (xml.startsWith ("<?xml") && xml.contains ("<Tarnwell "), "the plug-in's own state found in the host's");
    auto play = [&] {
        return playsFinite (plugin, 20, [] (int b, juce::MidiBuffer& midi) {
            if (b == 1)
                midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        });
    };
    for (const auto& [what, text] : hostileStates (xml))
    {
        const auto state = host.with (blockOfXml (text));
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        const auto ms = juce::Time::getMillisecondCounterHiRes() - t0;
        juce::MemoryBlock again;
        plugin.getStateInformation (again);
        expect (play() && again.getSize() > 0, what + ": restored in " + juce::String (ms, 0) + " ms, output finite, saved again ("
                                                   + juce::String ((int) again.getSize()) + " bytes)");
    }
    filter.setValueNotifyingHost (savedFilter < 0.5f ? 0.9f : 0.1f);
    plugin.setStateInformation (hostSaved.getData(), (int) hostSaved.getSize());
    const bool finite = play();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    if (formatName == "vst3")
        expect (std::abs (filter.getValue() - savedFilter) < 1e-4f && finite, "the next good state restores and plays");
    else
        expect (finite, "the next good state restores and plays");
}

int check (const juce::String& formatName, const juce::String& path, bool midiFx)
{
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (formatName == "vst3")
        format = std::make_unique<juce::VST3PluginFormat>();
    else
        format = std::make_unique<juce::LV2PluginFormat>();
    auto* fmt = format.get();
    formats.addFormat (format.release());

    juce::OwnedArray<juce::PluginDescription> types;
    fmt->findAllTypesForFile (types, path);
    expect (types.size() == 1, "one plug-in type in " + path);
    if (types.isEmpty())
        return 1;
    const auto& desc = *types[0];
    const juce::String wantName = midiFx ? "Tarnwell MIDI" : "Tarnwell";
    expect (desc.name == wantName, "name is " + desc.name);
    expect (desc.manufacturerName == "Marrowby", "maker is " + desc.manufacturerName);
    if (! midiFx)
        expect (desc.isInstrument, "instrument");
    else
        expect (! desc.isInstrument && ! desc.category.containsIgnoreCase ("Instrument"),
                "a MIDI effect, not an instrument (category " + desc.category + ")");

    juce::String error;
    auto plugin = formats.createPluginInstance (desc, 48000.0, 256, error);
    expect (plugin != nullptr, "instantiated " + error);
    if (plugin == nullptr)
        return 1;

    std::cout << "  buses: in " << plugin->getBusCount (true) << " out " << plugin->getBusCount (false)
              << ", channels in " << plugin->getTotalNumInputChannels() << " out " << plugin->getTotalNumOutputChannels() << "\n";
    if (midiFx)
    {
        expect (plugin->getTotalNumInputChannels() == 0, "MIDI effect takes no audio");
        expect (plugin->producesMidi() || formatName == "lv2", "MIDI effect produces MIDI");
    }
    else
    {
        expect (plugin->getTotalNumOutputChannels() == 2, "stereo output");
        expect (plugin->getTotalNumInputChannels() == 2, "stereo side-chain input");
    }
    expect (plugin->acceptsMidi(), "accepts MIDI");

    const auto& ps = plugin->getParameters();
    int named = 0;
    for (auto* p : ps)
        if (p->getName (100) != "Bypass" && ! p->getName (100).startsWith ("MIDI CC"))
            ++named; // VST3 stands in MIDI controllers and bypass as parameters
    expect (named == 37, "37 parameters (saw " + juce::String (named) + ")");
    bool foundDuck = false, foundFilter = false;
    for (auto* p : ps)
    {
        foundDuck |= p->getName (100) == "Duck";
        foundFilter |= p->getName (100) == "Filter";
    }
    expect (foundDuck && foundFilter, "parameters Duck and Filter present");

    plugin->prepareToPlay (48000.0, 256);
    const bool finite = playsFinite (*plugin, 50, [] (int b, juce::MidiBuffer& midi) {
        if (b == 2)
            midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 10);
        if (b == 20)
            midi.addEvent (juce::MidiMessage::noteOff (1, 45), 0);
    });
    expect (finite, "50 blocks processed, output finite");
    // The host's notes play the voice ("Play notes"; with the host stopped they would anyway).
    if (auto* mode = rangedNamed (*plugin, "Logic MIDI"))
        mode->setValueNotifyingHost (mode->convertTo0to1 (0.0f));
    checkMalformedMidi (*plugin, midiFx);
    if (formatName == "vst3")
        checkVst3PitchOutOfRange (*plugin, midiFx);
    checkFlood (*plugin, midiFx);
    if (! midiFx && formatName == "vst3")
    {
        checkLiveKeys (*plugin);
        checkControllers (*plugin);
    }
    if (midiFx)
        checkSavedLineAsMidi (*plugin, formatName == "lv2");

    // A new instance analyses the demo stem at once; its analysis goes into the state.
    juce::MemoryBlock analysed;
    for (int waited = 0; waited < 20000; waited += 20)
    {
        plugin->getStateInformation (analysed);
        if (! holds (analysed, "analysis=\"null\""))
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    if (formatName == "vst3") // JUCE's LV2 host keeps the block in its own encoding
        expect (holds (analysed, "&quot;t0&quot;"), "the demo stem analysed into the state (its notes saved)");

    // Save, change a parameter, restore: the saved value comes back.
    juce::AudioProcessorParameter* filter = nullptr;
    for (auto* p : ps)
        if (p->getName (100) == "Filter")
            filter = p;
    const float before = filter->getValue();
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    expect (state.getSize() > 0, "state saved (" + juce::String ((int) state.getSize()) + " bytes)");
    filter->setValueNotifyingHost (before < 0.5f ? 0.9f : 0.1f);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    // Some formats report restored values to the host from the next block.
    playsFinite (*plugin, 4, [] (int, juce::MidiBuffer&) {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    // JUCE's LV2 host neither reports restored values back nor keeps the
    // plug-in's chunk byte-for-byte, so the round trip is checked through VST3;
    // LV2 must restore without harm and still save.
    if (formatName == "vst3")
    {
        expect (std::abs (filter->getValue() - before) < 1e-4f, "state restored (parameter)");
        expect (again == state, "state restored (saved again, same bytes)");
    }
    else
        expect (again.getSize() > 0, "state restored and saved again");

    // A second instance restores the analysis without analysing again: it saves the same block.
    if (formatName == "vst3")
    {
        auto second = formats.createPluginInstance (desc, 48000.0, 256, error);
        expect (second != nullptr, "second instance " + error);
        if (second != nullptr)
        {
            second->setStateInformation (analysed.getData(), (int) analysed.getSize());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            juce::MemoryBlock restored;
            second->getStateInformation (restored);
            expect (restored == analysed, "the analysis restored in another instance (same bytes)");
        }
    }

    checkHostileStates (*plugin, formatName, state, *filter, before);

    plugin->releaseResources();
    plugin.reset();
    expect (true, "destroyed");
    return failures;
}
} // namespace

/** An LV2 state folder (as jalv's -l reads it) whose plug-in block holds only `line` as its
    saved line: the block is JUCE's, made with JUCE's own functions, as the plug-in reads it. */
static int writeLv2State (const juce::File& folder, const juce::String& uri, const juce::String& line)
{
    juce::XmlElement root ("Tarnwell");
    root.setAttribute ("pattern", line);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    const bool ok = folder.createDirectory().wasOk()
                    && folder.getChildFile ("manifest.ttl")
                           .replaceWithText (prefixes + "<state.ttl> a pset:Preset ;\n\tlv2:appliesTo <" + uri
                                             + "> ;\n\trdfs:seeAlso <state.ttl> .\n")
                    && folder.getChildFile ("state.ttl")
                           .replaceWithText (prefixes + "<> a pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\tstate:state [\n\t\t<"
                                             + uri + ":StateString> \"" + block.toBase64Encoding() + "\"\n\t] .\n");
    std::cout << (ok ? "wrote " : "could not write ") << folder.getFullPathName() << "\n";
    return ok ? 0 : 1;
}

/** The host's event loop, as a VST3 host runs a plug-in's descriptors on it: two descriptors
    ready in one poll, and the first one's callback deletes what owns the second (a host deleting
    the plug-in from its own message queue's callback while the plug-in's socket is ready). The
    second callback, unregistered by then, must not run: it would call into the deleted owner. */
static int checkEventLoop()
{
    struct Owner
    {
        int fds[2] {};
        bool* calledAfterDeletion = nullptr;
        bool alive = true;
        Owner()
        {
            if (pipe (fds) == 0)
                juce::LinuxEventLoop::registerFdCallback (fds[0], [this] (int) {
                    if (! alive)
                        *calledAfterDeletion = true;
                    char c;
                    [[maybe_unused]] auto n = read (fds[0], &c, 1);
                });
        }
        ~Owner()
        {
            juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
            alive = false; // the memory stays, so a stale call is seen rather than crashing
            close (fds[0]);
            close (fds[1]);
        }
    };
    bool calledAfterDeletion = false, deleted = false;
    int hostFds[2] {};
    if (pipe (hostFds) != 0)
        return 1;
    // The host's descriptor is made first, so it has the lower number and is called first.
    auto* owner = new (std::malloc (sizeof (Owner))) Owner(); // freed by hand below, after the check
    owner->calledAfterDeletion = &calledAfterDeletion;
    juce::LinuxEventLoop::registerFdCallback (hostFds[0], [&] (int) {
        char c;
        [[maybe_unused]] auto n = read (hostFds[0], &c, 1);
        owner->~Owner();
        deleted = true;
    });
    const bool ordered = hostFds[0] < owner->fds[0];
    const char byte = 1;
    [[maybe_unused]] auto a = write (owner->fds[1], &byte, 1);
    [[maybe_unused]] auto b = write (hostFds[1], &byte, 1);
    for (int i = 0; i < 500 && ! deleted; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    juce::LinuxEventLoop::unregisterFdCallback (hostFds[0]);
    close (hostFds[0]);
    close (hostFds[1]);
    std::free (owner);
    expect (ordered && deleted, "the host's descriptor came first and deleted the owner of the second");
    expect (! calledAfterDeletion, "the second descriptor's callback, unregistered in the same round, was not called");
    return failures;
}

/** The window width ("w") in the plug-in state that a Standalone saved in its settings file
    (JUCE's properties file; the state is its "filterState" value), or nothing when none. */
static int printStandaloneWidth (const juce::File& settings)
{
    juce::PropertiesFile file (settings, {});
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (file.getValue ("filterState")) || state.isEmpty())
        return 1;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr || ! xml->hasAttribute ("w"))
        return 1;
    std::cout << xml->getIntAttribute ("w") << "\n";
    return 0;
}

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "standalone-width")
        return printStandaloneWidth (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (argc == 2 && juce::String (argv[1]) == "event-loop")
    {
        juce::ScopedJuceInitialiser_GUI init;
        return checkEventLoop() == 0 ? 0 : 1;
    }
    if (argc == 5 && juce::String (argv[1]) == "lv2-state")
        return writeLv2State (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), argv[3], argv[4]);
    if (argc < 4)
    {
        std::cerr << "usage: tw_host_check vst3|lv2 <bundle> instrument|midifx\n"
                     "       tw_host_check lv2-state <folder> <plug-in URI> <line>\n"
                     "       tw_host_check standalone-width <settings file>\n"
                     "       tw_host_check event-loop\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI init;
    const int r = check (argv[1], juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).getFullPathName(),
                         juce::String (argv[3]) == "midifx");
    std::cout << (r == 0 ? "host check passed\n" : "host check FAILED\n");
    return r == 0 ? 0 : 1;
}
