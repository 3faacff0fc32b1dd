// Min and median of several timed runs: the machine is shared, so one run says little;
// the minimum is the figure least disturbed by other work.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace twbench
{
constexpr int kRuns = 5;

struct Runs
{
    double min = 0.0, median = 0.0; // seconds
};

inline Runs summarise (std::vector<double> t)
{
    std::sort (t.begin(), t.end());
    const size_t n = t.size();
    return { t.front(), n % 2 ? t[n / 2] : 0.5 * (t[n / 2 - 1] + t[n / 2]) };
}

/** Times f() kRuns times; f may return the seconds to count (when it times only part of
    its work) or nothing (the whole call is counted). */
template <typename F>
Runs timeRuns (F&& f, int runs = kRuns)
{
    std::vector<double> t;
    for (int r = 0; r < runs; ++r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if constexpr (std::is_same_v<decltype (f()), double>)
            t.push_back (f());
        else
        {
            f();
            t.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        }
    }
    return summarise (t);
}

/** One line: the real-time factor (audio seconds per CPU second) of the fastest and the
    median run, and the aim when there is one. */
inline void printFactor (const char* what, int block, double audioSeconds, const Runs& r, const char* aim = "")
{
    std::printf ("%-38s block %4d  %8.0fx min-time  %8.0fx median  real time  %s\n", what, block, audioSeconds / r.min,
                 audioSeconds / r.median, aim);
}
} // namespace twbench
