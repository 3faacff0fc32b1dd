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

// -1 until first asked; the detection is idempotent, so a race only repeats it.
std::atomic<int> chosen { -1 };
} // namespace

Path detected() noexcept
{
    static const Path p = detect();
    return p;
}

Path current() noexcept
{
    int c = chosen.load (std::memory_order_relaxed);
    if (c < 0)
    {
        c = (int) detected();
        chosen.store (c, std::memory_order_relaxed);
    }
    return (Path) c;
}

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
