// The strict JSON check run before JUCE's recursive parser sees outside text.
#include "shell/JsonGuard.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace tw
{
namespace
{
// The four characters JSON allows as space; a form feed or no-break space is therefore malformed
// between tokens.
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
// Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f', so one range test serves both cases.
bool isHex (char c) noexcept { return isDigit (c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// A cursor over the text that copies nothing. string() and number() move `i` past their token on
// success and leave it where they stopped on failure, so the caller must then give up; word()
// leaves it unmoved, so words can be tried in turn.
struct Scanner
{
    std::string_view s;
    const JsonLimits& limits;
    size_t i = 0;
    bool oddEscape = false; // a \u escape of NUL or of a surrogate was seen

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
            // Unsigned, because bytes of a UTF-8 sequence may be negative as plain char and would
            // then fall under the control character test below.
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
                    unsigned unit = 0;
                    for (int k = 0; k < 4; ++k)
                    {
                        if (++i >= s.size() || ! isHex (s[i]))
                            return false;
                        unit = unit * 16 + (unsigned) (isDigit (s[i]) ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10);
                    }
                    // Sticky and not an error: the text still passes, even with a proper surrogate
                    // pair, and only `plain` reports it.
                    oddEscape = oddEscape || unit == 0 || (unit >= 0xd800 && unit <= 0xdfff);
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
        // The caller has seen '-' or a digit here, so this index is in range.
        if (s[i] == '-')
            ++i;
        const size_t from = i;
        // A leading zero stands alone. For 012 the scan ends after the 0, and checkJson then
        // refuses the 1 where it wants a comma or an end.
        if (i < s.size() && s[i] == '0')
            ++i;
        else if (i < s.size() && isDigit (s[i]))
            while (i < s.size() && isDigit (s[i]))
                ++i;
        else
            return false;
        // The sign is not counted, as `from` lies after it. The scan goes on, so a long number
        // that is also badly formed is reported as malformed.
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
        // substr shortens at the end of the text, so a cut-off word compares unequal instead of
        // reading past it.
        if (s.substr (i, w.size()) != w)
            return false;
        i += w.size();
        return true;
    }
};
} // namespace

JsonCheck checkJson (std::string_view text, const JsonLimits& limits)
{
    // An empty name never matches, so this form runs the same pass without seeking a member.
    JsonMember none;
    return checkJson (text, limits, none);
}

JsonCheck checkJson (std::string_view text, const JsonLimits& limits, JsonMember& member)
{
    // Reset before the first return, so no result of an earlier call survives; `name` is input and
    // stays.
    member.value = {};
    member.plain = true;
    if (text.size() > limits.maxBytes)
        return JsonCheck::tooLarge;

    Scanner sc { text, limits };
    // The open containers: true for an object; with each its member count.
    struct Open
    {
        bool object;
        size_t members;
    };
    // This stack takes the place of recursion, so deep nesting costs heap entries, at most
    // maxDepth of them, and no call stack.
    std::vector<Open> open;
    std::unordered_set<std::string_view> names;
    enum class Want
    {
        value,      // a value (or, just after '[', the closing ']')
        key,        // a member name (or, just after '{', the closing '}')
        afterValue, // ',' or the container's end
    };
    Want want = Want::value;
    // Tells [] from [1,]: a closing bracket is accepted in place of a value or name only directly
    // after the opening one.
    bool justOpened = false;
    // Where the sought member's value starts, while it is being read.
    constexpr size_t notInMember = std::string_view::npos;
    size_t memberFrom = notInMember;
    bool memberNext = false;
    // A container closed: the sought member's value ends when it was that container.
    auto closed = [&] {
        ++sc.i;
        open.pop_back();
        // Size 1 after the pop means the top-level object is current again. In {"a":[1,[2]]} the
        // inner ] leaves 2 open and is passed over, the outer one leaves 1, and the value is
        // [1,[2]].
        if (memberFrom != notInMember && open.size() == 1)
        {
            member.value = text.substr (memberFrom, sc.i - memberFrom);
            memberFrom = notInMember;
        }
    };
    // Merges the escape flag into `plain` on the way out. `value` may already be set when the
    // verdict is bad, as for {"a":1,}, so check the result before using it.
    auto verdict = [&] (JsonCheck c) {
        member.plain = member.plain && ! sc.oddEscape;
        return c;
    };

    for (;;)
    {
        sc.skipSpace();
        // Empty text ends here still wanting a value, and an unclosed container ends with `open`
        // not empty; both are malformed.
        if (sc.i >= text.size())
            return verdict (open.empty() && want == Want::afterValue ? JsonCheck::ok : JsonCheck::malformed);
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
                closed();
                continue;
            }
            return JsonCheck::malformed;
        }

        if (justOpened && c == (want == Want::key ? '}' : ']'))
        {
            closed();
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
            // Counts every occurrence, so a repeated name uses up this limit each time but enters
            // `names` once.
            if (++open.back().members > limits.maxMembers)
                return JsonCheck::tooLarge;
            const auto quoted = text.substr (from, sc.i - from);
            if (limits.maxNames < SIZE_MAX) // a reader without the limit is spared the set
            {
                names.insert (quoted);
                if (names.size() > limits.maxNames)
                    return JsonCheck::tooLarge;
            }
            const auto name = quoted.substr (1, quoted.size() - 2);
            member.plain = member.plain && ! name.empty();
            if (open.size() == 1)
            {
                // Only top-level names matter here, since nested ones are never compared with the
                // sought name.
                member.plain = member.plain && name.find ('\\') == std::string_view::npos;
                // Decided anew for each top-level name, so a later duplicate overwrites the value
                // found before.
                memberNext = ! member.name.empty() && name == member.name;
            }
            sc.skipSpace();
            if (sc.i >= text.size() || text[sc.i] != ':')
                return JsonCheck::malformed;
            ++sc.i;
            want = Want::value;
            continue;
        }

        // A value.
        if (memberNext)
        {
            // Spaces are already skipped, so the value's text starts at its first character.
            memberFrom = sc.i;
            memberNext = false;
        }
        if (c == '{' || c == '[')
        {
            // Tested before the push: with a limit of 64, the 64th container opens and the 65th is
            // refused.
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
        // Size 1 means this scalar is itself the member's value; one nested inside that value sees
        // a larger stack and leaves the end to closed().
        if (memberFrom != notInMember && open.size() == 1)
        {
            member.value = text.substr (memberFrom, sc.i - memberFrom);
            memberFrom = notInMember;
        }
        want = Want::afterValue;
    }
}
} // namespace tw
