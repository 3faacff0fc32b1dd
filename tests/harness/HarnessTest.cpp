/*
 * Checks the harness against known numbers, then uses it to check that rendering leaves the heap
 * alone. The counter cases make a fixed set of allocations inside an AllocScope and copy its
 * counts out before the scope closes. The others drive a ProcessorHarness and read its transport,
 * or the count that run returns.
 */
#include <doctest/doctest.h>

#include <cstdlib>

#include "AllocCounter.h"
#include "ProcessorHarness.h"

TEST_CASE ("harness: the allocation counter sees allocations made in its scope only")
{
    std::vector<int> outside (10);
    size_t allocs = 0, frees = 0;
    {
        twtest::AllocScope scope;
        // The volatile pointers keep the compiler from removing the unused new/delete and
        // malloc/free pairs, which would leave nothing to count.
        int* volatile p = new int (3);
        void* volatile m = malloc (16);
        allocs = scope.allocations();
        free (m);
        delete p;
        frees = scope.frees();
    }
    CHECK (allocs == 2);
    CHECK (frees == 2);
}

TEST_CASE ("harness: aligned allocations are counted too")
{
    struct alignas (64) Wide
    {
        float x[16];
    };
    size_t allocs = 0, frees = 0;
    {
        twtest::AllocScope scope;
        Wide* volatile w = new Wide();
        void* volatile a = std::aligned_alloc (64, 128);
        void* m = nullptr;
        REQUIRE (posix_memalign (&m, 64, 128) == 0);
        allocs = scope.allocations();
        free (m);
        free (a);
        delete w;
        frees = scope.frees();
    }
    CHECK (allocs == 3);
    CHECK (frees == 3);
}

TEST_CASE ("harness: the fake play head advances with the blocks while playing")
{
    twtest::ProcessorHarness h (48000.0, 512);
    h.playHead.t.playing = true;
    h.run (48000, { 512, 100, 7 });
    CHECK (h.position == 48000);
    CHECK (h.playHead.t.ppq == doctest::Approx (2.0)); // one second at 120 BPM
    CHECK (h.playHead.t.lastBarStart == 0.0);
    // Two more seconds add 4 quarters: ppq reaches about 6, past the bar line at 4.
    h.run (48000 * 2);
    CHECK (h.playHead.t.lastBarStart == 4.0);
}

TEST_CASE ("processor: processBlock allocates nothing at any block size or rate")
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        twtest::ProcessorHarness h (rate, 512);
        h.recordAudio = false;
        h.playHead.t.playing = true;
        // The 4096 block is larger than the 512 given to prepareToPlay.
        CHECK (h.run ((long long) rate, { 1, 7, 32, 100, 512, 4096 }) == 0);
    }
}
