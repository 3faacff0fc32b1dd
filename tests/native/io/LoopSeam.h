#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace twtest
{
/** The largest step between neighbouring samples within `reach` of `at` (the step into
    `at` included) in a sound played round: at 0 it spans the seam of a loop. A sound's
    own steps depend on where in its cycle a boundary falls, so a seam is compared with
    the largest of them near the same boundary where the music goes on. */
inline double largestStepNear (const std::vector<float>& x, std::int64_t at, int reach)
{
    const auto n = (std::int64_t) x.size();
    double worst = 0.0;
    for (std::int64_t i = at - reach; i <= at + reach; ++i)
    {
        const auto here = ((i % n) + n) % n, before = ((i - 1) % n + n) % n;
        worst = std::max (worst, (double) std::abs (x[(size_t) here] - x[(size_t) before]));
    }
    return worst;
}
} // namespace twtest
