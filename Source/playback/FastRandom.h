#pragma once

#include <cstdint>

namespace vt
{
/** A small seeded generator for the audio thread (no allocation, no lock). */
class FastRandom
{
public:
    explicit FastRandom (std::uint64_t seed = 0x9E3779B97F4A7C15ull) noexcept { setSeed (seed); }
    void setSeed (std::uint64_t seed) noexcept { state = seed != 0 ? seed : 0x9E3779B97F4A7C15ull; }
    /** A uniform float in [0, 1). */
    float nextFloat() noexcept
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (float) (state >> 40) * 5.9604644775390625e-8f;
    }

private:
    std::uint64_t state;
};
} // namespace vt
