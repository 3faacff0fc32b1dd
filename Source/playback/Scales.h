#pragma once

#include <array>

namespace vt
{
/** A scale as semitones above its root. */
struct Scale
{
    const char* name;
    int size;
    std::array<int, 7> steps;
};

/** The eight scales, in the order of the "scale" parameter. */
inline constexpr std::array<Scale, 8> kScales { {
    { "Minor", 7, { 0, 2, 3, 5, 7, 8, 10 } },
    { "Major", 7, { 0, 2, 4, 5, 7, 9, 11 } },
    { "Dorian", 7, { 0, 2, 3, 5, 7, 9, 10 } },
    { "Phrygian", 7, { 0, 1, 3, 5, 7, 8, 10 } },
    { "Mixolydian", 7, { 0, 2, 4, 5, 7, 9, 10 } },
    { "Harmonic minor", 7, { 0, 2, 3, 5, 7, 8, 11 } },
    { "Minor pentatonic", 5, { 0, 3, 5, 7, 10 } },
    { "Major pentatonic", 5, { 0, 2, 4, 7, 9 } },
} };
} // namespace vt
