#include "io/ExportNaming.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace tw
{
namespace
{
// Byte offsets where each UTF-8 character starts; names are cut by characters, not bytes.
std::vector<size_t> charStarts (const std::string& s)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char> (s[i]) & 0xC0) != 0x80)
            starts.push_back (i);
    return starts;
}

char lower (char c) { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; }

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trimmed (const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isSpace (s[b]))
        ++b;
    while (e > b && isSpace (s[e - 1]))
        --e;
    return s.substr (b, e - b);
}
} // namespace

std::string legalFileName (const std::string& name)
{
    static const std::string refused = "\"#@,;:<>*^|?\\/";
    std::string s;
    for (char c : name)
        if (refused.find (c) == std::string::npos)
            s += c;

    constexpr size_t maxLength = 128;
    const auto starts = charStarts (s);
    const size_t len = starts.size();
    if (len > maxLength)
    {
        const auto dotByte = s.rfind ('.');
        const size_t lastDot = dotByte == std::string::npos
                                   ? std::string::npos
                                   : (size_t) (std::lower_bound (starts.begin(), starts.end(), dotByte) - starts.begin());
        // Keep an extension of up to 11 characters after the cut.
        if (lastDot != std::string::npos && lastDot + 12 > len && lastDot > 0)
            s = s.substr (0, starts[maxLength - (len - lastDot)]) + s.substr (dotByte);
        else
            s = s.substr (0, starts[maxLength]);
    }

    if (trimmed (s).empty())
        return kDefaultLineName;
    return s;
}

bool hasExtension (const std::string& fileName, const std::string& extension)
{
    if (extension.empty() || fileName.size() < extension.size())
        return false;
    return std::equal (extension.begin(), extension.end(), fileName.end() - (std::ptrdiff_t) extension.size(),
                       [] (char a, char b) { return lower (a) == lower (b); });
}

std::string withExtension (const std::string& fileName, const std::string& extension)
{
    if (hasExtension (fileName, extension))
        return fileName;
    const auto dot = fileName.rfind ('.');
    // A leading dot starts a hidden name, not an extension.
    const auto stem = (dot == std::string::npos || dot == 0) ? fileName : fileName.substr (0, dot);
    return stem + extension;
}

std::string freeFileName (const std::string& base, const std::string& extension,
                          const std::function<bool (const std::string&)>& taken)
{
    if (! taken (base + extension))
        return base + extension;

    long long number = 1;
    std::string prefix = base;
    const auto t = trimmed (prefix);
    if (! t.empty() && t.back() == ')')
    {
        const auto open = prefix.rfind ('(');
        const auto close = prefix.rfind (')');
        if (open != std::string::npos && open > 0 && close > open)
        {
            const auto digits = prefix.substr (open + 1, close - open - 1);
            if (std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            {
                number = 0;
                for (char c : digits)
                    number = std::min<long long> (number * 10 + (c - '0'), INT_MAX / 2);
                prefix = prefix.substr (0, open);
            }
        }
    }

    for (;;)
    {
        const auto candidate = prefix + "(" + std::to_string (++number) + ")" + extension;
        if (! taken (candidate))
            return candidate;
    }
}
} // namespace tw
