#pragma once

#include <algorithm>
#include <cmath>

namespace vt
{
/** x as an int, truncated toward zero and held at the ends of the int range, or the
    fallback when x is not finite (a plain cast is undefined outside the range). */
inline int wholeNumber (double x, int fallback) noexcept
{
    if (! std::isfinite (x))
        return fallback;
    return (int) std::clamp (x, -2147483648.0, 2147483647.0);
}
} // namespace vt
