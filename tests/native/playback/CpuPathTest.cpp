#include <doctest/doctest.h>

#include "playback/CpuPath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

TEST_CASE ("cpu: the DSP units take a path this CPU runs, and TARNWELL_CPU=baseline forces the baseline")
{
    const auto paths = vt::cpu::runnablePaths();
    REQUIRE (! paths.empty());
    CHECK (paths.front() == vt::cpu::Path::baseline);
    CHECK (std::find (paths.begin(), paths.end(), vt::cpu::detected()) != paths.end());

    const char* env = std::getenv ("TARNWELL_CPU");
    if (env != nullptr && std::strcmp (env, "baseline") == 0)
    {
        CHECK (vt::cpu::detected() == vt::cpu::Path::baseline);
        CHECK (vt::cpu::current() == vt::cpu::Path::baseline);
    }
    else
        CHECK (vt::cpu::detected() == paths.back()); // the best the CPU has

    // Forcing a path the CPU lacks takes the baseline instead.
    for (const auto p : { vt::cpu::Path::baseline, vt::cpu::Path::avx2 })
    {
        vt::cpu::force (p);
        const bool runs = std::find (paths.begin(), paths.end(), p) != paths.end();
        CHECK (vt::cpu::current() == (runs ? p : vt::cpu::Path::baseline));
    }
    vt::cpu::force (vt::cpu::detected());
}
