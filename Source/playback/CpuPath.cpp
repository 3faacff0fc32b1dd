#include "playback/CpuPath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vt::cpu
{
namespace
{
bool cpuHasAvx2() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

Path detect() noexcept
{
    const char* env = std::getenv ("TARNWELL_CPU");
    if (env != nullptr && std::strcmp (env, "baseline") == 0)
        return Path::baseline;
    return cpuHasAvx2() ? Path::avx2 : Path::baseline;
}

// Both made when the library loads, so the audio thread only ever loads an atomic (no
// first-call guard). Read before that, they are zero: the baseline, which every CPU runs.
const Path detectedPath = detect();
std::atomic<int> chosen { (int) detectedPath };
} // namespace

Path detected() noexcept { return detectedPath; }

Path current() noexcept { return (Path) chosen.load (std::memory_order_relaxed); }

std::vector<Path> runnablePaths()
{
    std::vector<Path> r { Path::baseline };
    if (cpuHasAvx2())
        r.push_back (Path::avx2);
    return r;
}

void force (Path p) noexcept
{
    chosen.store ((int) (p == Path::avx2 && ! cpuHasAvx2() ? Path::baseline : p), std::memory_order_relaxed);
}

const char* name (Path p) noexcept { return p == Path::avx2 ? "AVX2" : "SSE2 baseline"; }
} // namespace vt::cpu
