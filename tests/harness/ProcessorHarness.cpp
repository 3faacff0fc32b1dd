/*
 * Plays the host for one processor: it prepares it, feeds it blocks and keeps what comes out. Each
 * runBlock fills the input from the sidechain and midiIn callbacks, renders in place, then stores
 * notes, MIDI and audio under absolute sample positions. Only processBlock runs inside the
 * AllocScope, so the harness does its own growing before or after it. Position and transport move
 * on once the block is done.
 */
#include "ProcessorHarness.h"

#include "AllocCounter.h"

namespace twtest
{
juce::Optional<juce::AudioPlayHead::PositionInfo> FakePlayHead::getPosition() const
{
    if (! t.hasPosition)
        return {};
    PositionInfo info;
    info.setBpm (t.bpm);
    info.setPpqPosition (t.ppq);
    info.setPpqPositionOfLastBarStart (t.lastBarStart);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { t.numerator, t.denominator });
    info.setIsPlaying (t.playing);
    return info;
}

ProcessorHarness::ProcessorHarness (double rate, int maxBlock, bool withSidechain)
    : sampleRate (rate), processor (std::make_unique<TarnwellProcessor>())
{
    if (! TarnwellProcessor::isMidiFxBuild && ! withSidechain)
    {
        auto layout = processor->getBusesLayout();
        // The bus is switched off before prepareToPlay, so the processor is prepared with the
        // layout it will run in.
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::disabled();
        processor->setBusesLayout (layout);
    }
    processor->setPlayHead (&playHead);
    processor->setRateAndBufferSizeDetails (rate, maxBlock);
    processor->prepareToPlay (rate, maxBlock);
    processor->setNoteEventSink (this);
    // noteEvent fills this during the counted call, so its room (65536 events) is taken here.
    pendingNotes.reserve (1 << 16);
    const int channels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    buffer.setSize (channels, std::max (maxBlock, 4096) * 2);
    midi.ensureSize (4096);
    // Every render starts in one tone: the demo's, once its analysis is in.
    waitForAnalysis (*processor);
}

bool waitForAnalysis (TarnwellProcessor& p, int timeoutMs)
{
    // Leaving state 1 is all that true reports. The count adds up nominal sleeps, so the real wait
    // can exceed timeoutMs.
    for (int waited = 0; p.analysisState.load() == 1; waited += 2)
    {
        if (waited > timeoutMs)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

ProcessorHarness::~ProcessorHarness()
{
    // The processor is destroyed only after this body, so it must let go of the sink first.
    processor->setNoteEventSink (nullptr);
    processor->releaseResources();
}

void ProcessorHarness::setParam (const juce::String& id, float value)
{
    auto* p = processor->params.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void ProcessorHarness::sendPattern (const juce::String& json, bool atBar)
{
    const auto v = juce::JSON::parse (json);
    if (atBar)
        processor->setPatternAtBar (v);
    else
        processor->setPatternFromVar (v);
}

std::vector<RecordedNote> ProcessorHarness::notesOf (vt::NoteEvent::Kind kind) const
{
    std::vector<RecordedNote> r;
    for (const auto& n : notes)
        if (n.kind == kind)
            r.push_back (n);
    return r;
}

void ProcessorHarness::noteEvent (const vt::NoteEvent& e) noexcept
{
    // Events beyond the reserved room are dropped: growing would count as an allocation of the
    // processor's and could throw out of a noexcept method.
    if (pendingNotes.size() < pendingNotes.capacity())
        pendingNotes.push_back ({ e.kind, blockStart + e.sample, e.note, e.velocity, e.slide });
}

size_t ProcessorHarness::runBlock (int n)
{
    if (buffer.getNumSamples() < n)
        buffer.setSize (buffer.getNumChannels(), n);
    // The view shares the buffer's memory but is exactly n samples long, which is the block size
    // the processor sees.
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    view.clear();
    const int inChannels = processor->getTotalNumInputChannels();
    if (sidechain && inChannels > 0)
        for (int i = 0; i < n; ++i)
        {
            const float s = sidechain (position + i);
            for (int c = 0; c < inChannels; ++c)
                view.setSample (c, i, s);
        }
    midi.clear();
    if (midiIn)
        midiIn (position, n, midi);

    blockStart = position;
    pendingNotes.clear();
    size_t allocations = 0;
    {
        AllocScope scope;
        processor->processBlock (view, midi);
        // Frees count too, so a block that only releases memory still gives a nonzero result.
        allocations = scope.allocations() + scope.frees();
    }
    notes.insert (notes.end(), pendingNotes.begin(), pendingNotes.end());
    for (const auto m : midi)
        midiOut.push_back ({ position + m.samplePosition, m.getMessage() });
    if (recordAudio && view.getNumChannels() > 0)
    {
        audioLeft.insert (audioLeft.end(), view.getReadPointer (0), view.getReadPointer (0) + n);
        // With a single channel, the right recording repeats the left.
        const int r = view.getNumChannels() > 1 ? 1 : 0;
        audioRight.insert (audioRight.end(), view.getReadPointer (r), view.getReadPointer (r) + n);
    }
    position += n;
    if (playHead.t.playing)
    {
        // For example, 512 samples at 48 kHz and 120 BPM add about 0.0213 quarters.
        const double quarters = n / sampleRate * playHead.t.bpm / 60.0;
        playHead.t.ppq += quarters;
        // Bar length in quarters: 4/4 gives 4, 6/8 gives 3. The loop below catches up when one
        // block crosses several bar lines.
        const double barLen = playHead.t.numerator * 4.0 / playHead.t.denominator;
        while (playHead.t.ppq - playHead.t.lastBarStart >= barLen)
            playHead.t.lastBarStart += barLen;
    }
    return allocations;
}

size_t ProcessorHarness::run (long long samples, std::vector<int> blockSizes)
{
    size_t allocations = 0;
    size_t i = 0;
    long long done = 0;
    while (done < samples)
    {
        // The last block is cut to fit: 1000 samples in blocks of 512 run as 512 and 488. The list
        // must hold at least one size, and sizes must be positive for the loop to advance.
        const int n = (int) std::min<long long> (blockSizes[i++ % blockSizes.size()], samples - done);
        allocations += runBlock (n);
        done += n;
    }
    return allocations;
}
} // namespace twtest
