#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt
{
/** Median of the values (an even count takes the mean of the two middle ones);
    not a number when empty. Reorders its argument. */
inline double medianInPlace (std::vector<double>& v)
{
    if (v.empty())
        return std::nan ("");
    const size_t mid = v.size() / 2;
    std::nth_element (v.begin(), v.begin() + (long) mid, v.end());
    const double hi = v[mid];
    if (v.size() % 2 != 0)
        return hi;
    const double lo = *std::max_element (v.begin(), v.begin() + (long) mid);
    return (lo + hi) * 0.5;
}

/** Median of a copy of the values. */
inline double median (std::vector<double> v) { return medianInPlace (v); }
} // namespace vt
