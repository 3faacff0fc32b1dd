/*
 * Makes file names from free text and finds one that is not taken. Names are handled as UTF-8
 * bytes: refused characters go first, then whatever is over the byte limit is cut from the base,
 * so that a short extension survives. The numbering builds on the same fitting step, passing
 * number and extension together as the part to keep. Nothing here touches the disk; the caller's
 * predicate says which names exist.
 */
#include "io/ExportNaming.h"

#include <algorithm>
#include <climits>

namespace tw
{
namespace
{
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

std::string cutToBytes (const std::string& s, size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s;
    size_t cut = maxBytes;
    // Bytes of the form 10xxxxxx continue a character, so the cut backs up to a first byte: "aé"
    // (3 bytes) cut to 2 gives "a".
    while (cut > 0 && (static_cast<unsigned char> (s[cut]) & 0xC0) == 0x80)
        --cut;
    return s.substr (0, cut);
}

std::string fileNameChars (const std::string& name)
{
    static const std::string refused = "\"#@,;:<>*^|?\\/";
    std::string s;
    for (char c : name)
        if (refused.find (c) == std::string::npos)
            s += c;
    if (s.size() <= kMaxFileNameBytes)
        return s;
    // File systems count a name's bytes, not its characters: a name of CJK characters
    // takes three bytes a character.
    const auto dot = s.rfind ('.');
    // The 12 counts the dot. A 300-byte name ending in ".mid" keeps those 4 bytes and its first
    // 237.
    if (dot != std::string::npos && dot > 0 && s.size() - dot <= 12)
        return fitFileName (s.substr (0, dot), s.substr (dot));
    return cutToBytes (s, kMaxFileNameBytes);
}

std::string legalFileName (const std::string& name)
{
    auto s = fileNameChars (name);
    // The trim is only a test: outer spaces of a usable name stay.
    if (trimmed (s).empty())
        return kDefaultLineName;
    return s;
}

std::string fitFileName (const std::string& base, const std::string& extension)
{
    const auto room = kMaxFileNameBytes > extension.size() ? kMaxFileNameBytes - extension.size() : 0;
    return cutToBytes (base, room) + extension;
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
    if (const auto plain = fitFileName (base, extension); ! taken (plain))
        return plain;

    long long number = 1;
    std::string prefix = base;
    const auto t = trimmed (prefix);
    if (! t.empty() && t.back() == ')')
    {
        const auto open = prefix.rfind ('(');
        const auto close = prefix.rfind (')');
        if (open != std::string::npos && open > 0 && close > open)
        {
            // A taken "Line(2)" gives the prefix "Line" and the number 2, so the next try is
            // "Line(3)"; empty brackets count as 0.
            const auto digits = prefix.substr (open + 1, close - open - 1);
            if (std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            {
                number = 0;
                // The cap keeps a long run of digits from overflowing.
                for (char c : digits)
                    number = std::min<long long> (number * 10 + (c - '0'), INT_MAX / 2);
                prefix = prefix.substr (0, open);
            }
        }
    }

    // Ends only once `taken` returns false; the number is never cut, so each try is a new name.
    for (;;)
    {
        std::string suffix (1, '(');
        suffix += std::to_string (++number);
        suffix += ')';
        suffix += extension;
        const auto candidate = fitFileName (prefix, suffix);
        if (! taken (candidate))
            return candidate;
    }
}
} // namespace tw
