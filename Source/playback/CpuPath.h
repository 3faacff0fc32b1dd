#pragma once

#include <vector>

namespace vt::cpu
{
/** The code paths of the DSP units (the voice, the side-chain detectors): the SSE2
    baseline every x86-64 CPU has, and one built for AVX2 taken only when the CPU has it.
    Both give the same samples. */
enum class Path
{
    baseline,
    avx2
};

/** The path the DSP units take now: the detected one unless forced. Lock-free. */
Path current() noexcept;
/** The best path this CPU runs, less what TARNWELL_CPU=baseline in the environment
    rules out (for trying the baseline inside a host). */
Path detected() noexcept;
/** Every path this CPU can run, baseline first. */
std::vector<Path> runnablePaths();
/** Makes the DSP units take `p` (tests and benchmarks); a path the CPU cannot run is
    refused and the baseline taken. */
void force (Path p) noexcept;
const char* name (Path p) noexcept;
} // namespace vt::cpu
