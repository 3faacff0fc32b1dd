/*
 * Cuts a sample stream into overlapping windows and hands them to a worker through a ring of
 * preallocated jobs. ChromaFeed fills its own ring, and at each hop endHop copies the last L
 * samples with their musical position into a free slot and publishes it. The queue expects one
 * producer, using writeSlot then publish, and one consumer, using readSlot then release.
 */
#include "listening/ChromaFeed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt
{
ChromaSizes ChromaSizes::forRate (double sampleRate) noexcept
{
    ChromaSizes s;
    // Above 768 kHz the windows stop growing: a host's absurd rate must not size the buffers.
    const double rate = std::isfinite (sampleRate) ? std::min (sampleRate, 768000.0) : 48000.0;
    // 48000 Hz gives K = 4096, L = 16384 and H = 2048; 44100 Hz gives 3763, 15052 and 1881. Zero
    // and negative rates end at the minimum of 1024.
    const long k = std::lround (rate * 4096.0 / 48000.0);
    s.K = k <= 1024 ? 1024 : (int) k;
    s.L = 4 * s.K;
    s.H = s.K / 2;
    return s;
}

// Replaces the buffers and both indexes, so neither side may be using a slot meanwhile.
void ChromaJobQueue::prepare (int L)
{
    for (auto& job : slots)
    {
        job = ChromaJob {};
        job.samples.assign ((size_t) L, 0.0f);
    }
    writeIndex.store (0);
    readIndex.store (0);
    wake.clear();
}

ChromaJob* ChromaJobQueue::writeSlot() noexcept
{
    const int w = writeIndex.load (std::memory_order_relaxed);
    // One slot stays empty, since equal indexes mean an empty queue. The acquire pairs with the
    // store in release, so the consumer is done with the slot.
    if ((w + 1) % kSlots == readIndex.load (std::memory_order_acquire))
        return nullptr;
    return &slots[(size_t) w];
}

void ChromaJobQueue::publish() noexcept
{
    const int w = writeIndex.load (std::memory_order_relaxed);
    // Sequentially consistent, as the consumer's check before it sleeps: either it sees
    // this job or the wake below sees it sleeping.
    writeIndex.store ((w + 1) % kSlots);
    wake.notify();
}

void ChromaJobQueue::sleepUntilJob()
{
    wake.sleepUnless ([this] { return readIndex.load() != writeIndex.load(); });
}

// Does not advance: the same job comes back until release is called.
ChromaJob* ChromaJobQueue::readSlot() noexcept
{
    const int r = readIndex.load (std::memory_order_relaxed);
    if (r == writeIndex.load (std::memory_order_acquire))
        return nullptr;
    return &slots[(size_t) r];
}

void ChromaJobQueue::release() noexcept
{
    const int r = readIndex.load (std::memory_order_relaxed);
    readIndex.store ((r + 1) % kSlots, std::memory_order_release);
}

// Keeps a pointer to the queue, which must outlive its use here.
void ChromaFeed::prepare (const ChromaSizes& sizes, ChromaJobQueue& queue)
{
    sz = sizes;
    jobs = &queue;
    ring.assign ((size_t) sz.L, 0.0f);
    write = 0;
    hopCount = 0;
    queue.prepare (sz.L);
}

void ChromaFeed::pushSilence (int n) noexcept
{
    if (ring.empty())
        return;
    for (int i = 0; i < n;)
    {
        // Each run stops at the hop's end or the ring's end. With H = 2048, hopCount = 2000 and n
        // = 512, it writes 48, ends the hop, then writes 464.
        const int k = std::min ({ n - i, sz.H - hopCount, sz.L - write });
        std::fill (ring.begin() + write, ring.begin() + write + k, 0.0f);
        write += k;
        if (write == sz.L)
            write = 0;
        hopCount += k;
        i += k;
        if (hopCount >= sz.H)
            endHop (i - 1);
    }
}

void ChromaFeed::endHop (int i) noexcept
{
    // Reset before any return, or the next run in pushSilence would have length 0 and not end.
    hopCount = 0;
    if (! (ctx.playing && ctx.ppq.has_value() && ctx.lineInstalled) || ctx.samplesPer16th <= 0.0)
        return;
    ChromaJob* job = jobs->writeSlot();
    // With the queue full, the window is counted and dropped rather than waited for.
    if (job == nullptr)
    {
        jobs->dropped.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    // Unroll the ring, oldest sample first.
    const size_t tail = (size_t) (sz.L - write);
    std::memcpy (job->samples.data(), ring.data() + write, tail * sizeof (float));
    std::memcpy (job->samples.data() + tail, ring.data(), (size_t) write * sizeof (float));
    // Quarter notes become sixteenths, moved back to the window's centre: at 6000 samples per
    // sixteenth and L = 16384, by 1.37.
    job->pos = *ctx.ppq * 4.0 + (i - sz.L / 2) / ctx.samplesPer16th;
    job->lineOffset = ctx.lineOffset;
    job->hop16 = sz.H / ctx.samplesPer16th;
    job->lineSteps = ctx.lineBars * 16;
    job->resetCount = ctx.resetCount;
    jobs->publish();
}
} // namespace vt
