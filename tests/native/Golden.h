#pragma once

#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace twtest
{
/** The text with every number in it written to `digits` significant digits, so a golden
    line does not hang on the last bits of floating-point work. */
inline std::string roundNumbers (const std::string& text, int digits = 5)
{
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        const bool starts = (c >= '0' && c <= '9') || (c == '-' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9');
        const bool inWord = i > 0 && (std::isalpha ((unsigned char) text[i - 1]) || text[i - 1] == '_');
        if (! starts || inWord)
        {
            out += c;
            ++i;
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod (text.c_str() + i, &end);
        char buf[40];
        std::snprintf (buf, sizeof buf, "%.*g", digits, v == 0.0 ? 0.0 : v);
        out += buf;
        i = (size_t) (end - text.c_str());
    }
    return out;
}

/** Golden outputs: one line per case, "name<TAB>text", in a file under the test data
    folder. A case compares its text with its line; with TW_UPDATE_GOLDEN=1 in the
    environment it writes its line instead (the switch the engine's digest has too). */
inline void checkGolden (const std::string& fileName, const std::string& name, const std::string& text)
{
    const std::string path = std::string (TW_TEST_DATA) + "/" + fileName;
    std::map<std::string, std::string> lines;
    {
        std::ifstream in (path);
        std::string line;
        while (std::getline (in, line))
            if (const auto tab = line.find ('\t'); tab != std::string::npos)
                lines[line.substr (0, tab)] = line.substr (tab + 1);
    }
    if (const char* update = std::getenv ("TW_UPDATE_GOLDEN"); update != nullptr && std::string (update) == "1")
    {
        lines[name] = text;
        std::ofstream out (path, std::ios::trunc);
        for (const auto& [k, v] : lines)
            out << k << '\t' << v << '\n';
        return;
    }
    const auto it = lines.find (name);
    REQUIRE_MESSAGE (it != lines.end(), "no golden line for " << name << " in " << path << " (re-print with TW_UPDATE_GOLDEN=1)");
    const std::string& want = it->second;
    size_t at = 0;
    while (at < want.size() && at < text.size() && want[at] == text[at])
        ++at;
    const auto around = [at] (const std::string& s) { return s.substr (at < 60 ? 0 : at - 60, 140); };
    CHECK_MESSAGE (text == want, name << " differs at character " << at << "\n  golden: ..." << around (want)
                                      << "\n  now:    ..." << around (text));
}
} // namespace twtest
