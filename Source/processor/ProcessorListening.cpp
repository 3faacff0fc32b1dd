// The processor's side-chain listeners: the per-block detector stage of the audio
// callback, and the chroma worker with its lifetime around prepareToPlay.
#include "processor/TarnwellProcessor.h"

void TarnwellProcessor::ChromaWorker::run()
{
    // No polling: with nothing queued the worker sleeps until the audio thread publishes
    // a job (or the processor stops it), so an idle instance costs no wake-ups.
    while (! threadShouldExit())
    {
        while (! threadShouldExit() && owner.chroma.analyseNext (owner.chromaJobs))
        {
        }
        if (! threadShouldExit())
            owner.chromaJobs.sleepUntilJob();
    }
}

void TarnwellProcessor::stopChromaWorker()
{
    // JUCE kills a thread that outlives stopThread's time-out, mid-write into the tables
    // that are rebuilt or freed next: past the 2000 ms, wait on until it has left.
    chromaWorker.signalThreadShouldExit();
    chromaJobs.wakeConsumer();
    while (! chromaWorker.waitForThreadToExit (2000))
        chromaJobs.wakeConsumer();
}

void TarnwellProcessor::prepareListeners()
{
    // The worker is stopped: the tables it reads can be rebuilt for the new rate.
    sideChain.reset();
    chroma.prepare (sampleRateNow);
    chromaFeed.prepare (vt::ChromaSizes::forRate (sampleRateNow), chromaJobs);
    chromaWorker.startThread (juce::Thread::Priority::low);
}

void TarnwellProcessor::stageSideChain (juce::AudioBuffer<float>& buffer, int n, const Transport& t)
{
    if (isMidiFxBuild || getBusCount (true) == 0 || ! getBus (true, 0)->isEnabled())
    {
        sideChain.noInput();
        return;
    }
    const auto side = getBusBuffer (buffer, true, 0);
    const int channels = side.getNumChannels();
    if (channels <= 0)
    {
        sideChain.noInput();
        return;
    }

    vt::ChromaBlock cb;
    cb.playing = t.playing;
    cb.ppq = t.ppq;
    cb.samplesPer16th = samplesPer16th (t);
    if (const auto& line = scheduler.current())
    {
        cb.lineInstalled = true;
        cb.lineOffset = line->offset;
        cb.lineBars = line->bars;
    }
    cb.resetCount = chroma.chromaReset.load();
    chromaFeed.beginBlock (cb);

    vt::SideChainDetector::Block block;
    block.sampleRate = sampleRateNow;
    block.bpm = t.bpm;
    block.playing = t.playing;
    block.ppq = t.ppq;
    block.silent = buffer.hasBeenCleared();
    sideChain.process (side.getArrayOfReadPointers(), channels, n, block, &chromaFeed);
}
