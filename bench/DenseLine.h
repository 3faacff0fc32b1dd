// The benches' dense line: 32 bars of 16ths (512 notes), lengths 1.5 and 0.8 steps, a
// slide every fourth note, 20 % swing; as the "pattern" message and the saved state carry it.
#pragma once

#include <string>

namespace twbench
{
inline std::string denseLineJson()
{
    std::string line = R"({"bars":32,"swing":0.2,"notes":[)";
    for (int s = 0; s < 512; ++s)
        line += std::string (s ? "," : "") + R"({"step":)" + std::to_string (s) + R"(,"len":)" + (s % 3 == 0 ? "1.5" : "0.8")
                + R"(,"m":)" + std::to_string (28 + (s * 7) % 24) + R"(,"lockSlide":)" + (s % 4 == 1 ? "1" : "0") + "}";
    return line + "]}";
}
} // namespace twbench
