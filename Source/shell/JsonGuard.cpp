// The strict JSON check run before JUCE's recursive parser sees outside text.
#include "shell/JsonGuard.h"

#include <unordered_set>
#include <vector>

namespace tw
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isHex (char c) noexcept { return isDigit (c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

struct Scanner
{
    std::string_view s;
    const JsonLimits& limits;
    size_t i = 0;

    void skipSpace() noexcept
    {
        while (i < s.size() && isSpace (s[i]))
            ++i;
    }

    /** A string at the cursor's '"'; on success the cursor is past its closing quote. */
    bool string()
    {
        for (++i; i < s.size(); ++i)
        {
            const auto c = (unsigned char) s[i];
            if (c == '"')
            {
                ++i;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\')
            {
                if (++i >= s.size())
                    return false;
                const char e = s[i];
                if (e == 'u')
                {
                    for (int k = 0; k < 4; ++k)
                        if (++i >= s.size() || ! isHex (s[i]))
                            return false;
                }
                else if (std::string_view ("\"\\/bfnrt").find (e) == std::string_view::npos)
                    return false;
            }
        }
        return false;
    }

    /** A number; `longInt` is set when its integer part has too many digits. */
    bool number (bool& longInt)
    {
        if (s[i] == '-')
            ++i;
        const size_t from = i;
        if (i < s.size() && s[i] == '0')
            ++i;
        else if (i < s.size() && isDigit (s[i]))
            while (i < s.size() && isDigit (s[i]))
                ++i;
        else
            return false;
        longInt = i - from > limits.maxIntDigits;
        if (i < s.size() && s[i] == '.')
        {
            if (++i >= s.size() || ! isDigit (s[i]))
                return false;
            while (i < s.size() && isDigit (s[i]))
                ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
        {
            if (++i < s.size() && (s[i] == '+' || s[i] == '-'))
                ++i;
            if (i >= s.size() || ! isDigit (s[i]))
                return false;
            while (i < s.size() && isDigit (s[i]))
                ++i;
        }
        return true;
    }

    bool word (std::string_view w)
    {
        if (s.substr (i, w.size()) != w)
            return false;
        i += w.size();
        return true;
    }
};
} // namespace

JsonCheck checkJson (std::string_view text, const JsonLimits& limits)
{
    if (text.size() > limits.maxBytes)
        return JsonCheck::tooLarge;

    Scanner sc { text, limits };
    // The open containers: true for an object; with each its member count.
    struct Open
    {
        bool object;
        size_t members;
    };
    std::vector<Open> open;
    std::unordered_set<std::string_view> names;
    enum class Want
    {
        value,      // a value (or, just after '[', the closing ']')
        key,        // a member name (or, just after '{', the closing '}')
        afterValue, // ',' or the container's end
    };
    Want want = Want::value;
    bool justOpened = false;

    for (;;)
    {
        sc.skipSpace();
        if (sc.i >= text.size())
            return open.empty() && want == Want::afterValue ? JsonCheck::ok : JsonCheck::malformed;
        const char c = text[sc.i];

        if (want == Want::afterValue)
        {
            if (open.empty())
                return JsonCheck::malformed; // something after the one value
            if (c == ',')
            {
                ++sc.i;
                want = open.back().object ? Want::key : Want::value;
                justOpened = false;
                continue;
            }
            if (c == (open.back().object ? '}' : ']'))
            {
                ++sc.i;
                open.pop_back();
                continue;
            }
            return JsonCheck::malformed;
        }

        if (justOpened && c == (want == Want::key ? '}' : ']'))
        {
            ++sc.i;
            open.pop_back();
            want = Want::afterValue;
            justOpened = false;
            continue;
        }
        justOpened = false;

        if (want == Want::key)
        {
            if (c != '"')
                return JsonCheck::malformed;
            const size_t from = sc.i;
            if (! sc.string())
                return JsonCheck::malformed;
            if (++open.back().members > limits.maxMembers)
                return JsonCheck::tooLarge;
            names.insert (text.substr (from, sc.i - from));
            if (names.size() > limits.maxNames)
                return JsonCheck::tooLarge;
            sc.skipSpace();
            if (sc.i >= text.size() || text[sc.i] != ':')
                return JsonCheck::malformed;
            ++sc.i;
            want = Want::value;
            continue;
        }

        // A value.
        if (c == '{' || c == '[')
        {
            if ((int) open.size() >= limits.maxDepth)
                return JsonCheck::tooLarge;
            open.push_back ({ c == '{', 0 });
            ++sc.i;
            want = c == '{' ? Want::key : Want::value;
            justOpened = true;
            continue;
        }
        bool ok = false, longInt = false;
        if (c == '"')
            ok = sc.string();
        else if (c == '-' || isDigit (c))
            ok = sc.number (longInt);
        else
            ok = sc.word ("true") || sc.word ("false") || sc.word ("null");
        if (! ok)
            return JsonCheck::malformed;
        if (longInt)
            return JsonCheck::tooLarge;
        want = Want::afterValue;
    }
}
} // namespace tw
