#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <vector>

#include "listening/WorkerWake.h"

namespace vt
{
/** Frame sizes of the side-chain harmony analysis at one sample rate. */
struct ChromaSizes
{
    int K = 1024;  ///< short window
    int L = 4096;  ///< long window, 4K
    int H = 512;   ///< hop, K/2

    /** K = lround (rate x 4096 / 48000), at least 1024 and at most 65536 (768 kHz). */
    static ChromaSizes forRate (double sampleRate) noexcept;
};

/** One hop of side-chain audio with where it sits in the song and in the line. */
struct ChromaJob
{
    std::vector<float> samples;  ///< the last L samples, oldest first
    double pos = 0.0;            ///< host position in 16ths of the window's centre
    double lineOffset = 0.0;     ///< the installed line's offset in 16ths
    double hop16 = 0.0;          ///< the hop length in 16ths
    int lineSteps = 0;           ///< the installed line's length in 16ths
    int resetCount = 0;          ///< the reset counter when the job was made
};

/** Eight job slots between the audio thread (single producer) and the chroma worker
    (single consumer). One slot stays empty, so at most seven jobs wait; a full queue
    makes the producer skip the hop. The consumer sleeps while the queue is empty and a
    published job wakes it (see WorkerWake: real-time safe for the producer). */
class ChromaJobQueue
{
public:
    static constexpr int kSlots = 8;

    /** Sizes every slot for L samples and empties the queue. Neither side may run. */
    void prepare (int L);

    /** Producer: the slot to fill next, or null when the queue is full. */
    ChromaJob* writeSlot() noexcept;
    /** Producer: makes the filled slot visible to the consumer and wakes it. */
    void publish() noexcept;
    /** Consumer: the oldest waiting job, or null when none. */
    ChromaJob* readSlot() noexcept;
    /** Consumer: gives the oldest slot back. */
    void release() noexcept;
    /** Consumer: sleeps until a job is published (at once when one waits) or
        wakeConsumer() is called. */
    void sleepUntilJob();
    /** Wakes a sleeping consumer, or makes its next sleep return at once (to stop it). */
    void wakeConsumer() noexcept { wake.wake(); }
    /** The consumer's sleep, for tests: its wake-ups and whether it sleeps now. */
    const WorkerWake& consumerWake() const noexcept { return wake; }

    /** Hops skipped because the queue was full. */
    std::atomic<int> dropped { 0 };

private:
    std::array<ChromaJob, kSlots> slots;
    std::atomic<int> writeIndex { 0 }, readIndex { 0 };
    WorkerWake wake;
};

/** What the audio thread knows about the transport and the line for this block. */
struct ChromaBlock
{
    bool playing = false;
    std::optional<double> ppq;
    double samplesPer16th = 0.0;
    bool lineInstalled = false;
    double lineOffset = 0.0;
    int lineBars = 0;
    int resetCount = 0;
};

/** The audio thread's side of the harmony analysis: a ring of the last L side-chain
    samples, and every H samples a job for the worker when the host plays, gives a
    position and a line is installed. Never locks, allocates or waits. */
class ChromaFeed
{
public:
    /** Sizes the ring and the queue's slots (message thread, worker stopped). */
    void prepare (const ChromaSizes& sizes, ChromaJobQueue& queue);

    /** Context for the samples of the next block. */
    void beginBlock (const ChromaBlock& block) noexcept { ctx = block; }

    /** One side-chain sample at index i of the block. Inline: it runs per sample inside
        the detectors' loop, and a call there costs more than the ring write. */
    void push (float x, int i) noexcept
    {
        if (ring.empty())
            return;
        ring[(size_t) write] = x;
        if (++write == sz.L) // no division per sample
            write = 0;
        if (++hopCount >= sz.H)
            endHop (i);
    }

    /** n silent samples from index 0 of the block, as n push (0, i) calls would be, in runs
        up to the next hop's end or the ring's end. */
    void pushSilence (int n) noexcept;

    const ChromaSizes& sizes() const noexcept { return sz; }

private:
    /** A hop is complete at sample i: the job for the worker, when one is due. */
    void endHop (int i) noexcept;

    ChromaSizes sz;
    ChromaJobQueue* jobs = nullptr;
    std::vector<float> ring;
    int write = 0, hopCount = 0;
    ChromaBlock ctx;
};
} // namespace vt
