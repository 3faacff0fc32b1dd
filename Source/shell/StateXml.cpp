// A linear, non-recursive reader for the saved state's XML. JUCE's own reader recurses once
// per element level and copies an attribute's text again at every reference, so a hostile
// state could take the host's stack or minutes of its time.
#include "shell/StateXml.h"

#include <cstdint>

namespace tw
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/** The cursor over the text; every step moves forward, so a read is one pass. */
struct Cursor
{
    std::string_view s;
    size_t i = 0;

    bool done() const noexcept { return i >= s.size(); }
    char peek (size_t ahead = 0) const noexcept { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
    bool startsWith (std::string_view t) const noexcept { return s.substr (i, t.size()) == t; }
    void skipSpace() noexcept
    {
        while (! done() && isSpace (s[i]))
            ++i;
    }
    /** Moves past the next `end`; false when the text ends first. */
    bool skipPast (std::string_view end) noexcept
    {
        const auto at = s.find (end, i);
        if (at == std::string_view::npos)
            return false;
        i = at + end.size();
        return true;
    }
    std::string_view name() noexcept
    {
        const size_t from = i;
        while (! done() && ! isSpace (s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=' && s[i] != '<')
            ++i;
        return s.substr (from, i - from);
    }
};

/** A comment, CDATA section, declaration or processing instruction at the cursor ("<!" or
    "<?"), skipped. A declaration's internal subset ("[...]") is skipped with it. */
bool skipMarkup (Cursor& c)
{
    if (c.startsWith ("<!--"))
        return c.skipPast ("-->");
    if (c.startsWith ("<![CDATA["))
        return c.skipPast ("]]>");
    if (c.startsWith ("<?"))
        return c.skipPast ("?>");
    // <!DOCTYPE ...>, possibly with [ ... ] inside.
    int brackets = 0;
    for (++c.i; ! c.done(); ++c.i)
    {
        const char ch = c.s[c.i];
        if (ch == '[')
            ++brackets;
        else if (ch == ']')
            --brackets;
        else if (ch == '>' && brackets <= 0)
        {
            ++c.i;
            return true;
        }
    }
    return false;
}

/** Reads "<name attr="v" ...>" or ".../>" with the cursor on '<'. */
bool readStartTag (Cursor& c, XmlTag& tag, bool& selfClosing)
{
    ++c.i;
    tag.name = c.name();
    if (tag.name.empty())
        return false;
    for (;;)
    {
        c.skipSpace();
        if (c.done())
            return false;
        if (c.peek() == '>')
        {
            ++c.i;
            selfClosing = false;
            return true;
        }
        if (c.peek() == '/' && c.peek (1) == '>')
        {
            c.i += 2;
            selfClosing = true;
            return true;
        }
        const auto attrName = c.name();
        if (attrName.empty())
            return false;
        c.skipSpace();
        if (c.peek() != '=')
            return false;
        ++c.i;
        c.skipSpace();
        const char quote = c.peek();
        if (quote != '"' && quote != '\'')
            return false;
        const size_t from = ++c.i;
        const auto end = c.s.find (quote, from);
        if (end == std::string_view::npos)
            return false;
        tag.attributes.push_back ({ attrName, c.s.substr (from, end - from) });
        c.i = end + 1;
    }
}

void appendUtf8 (std::string& out, std::uint32_t cp)
{
    if (cp == 0)
        return;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80)
        out += (char) cp;
    else if (cp < 0x800)
    {
        out += (char) (0xC0 | (cp >> 6));
        out += (char) (0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += (char) (0xE0 | (cp >> 12));
        out += (char) (0x80 | ((cp >> 6) & 0x3F));
        out += (char) (0x80 | (cp & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (cp >> 18));
        out += (char) (0x80 | ((cp >> 12) & 0x3F));
        out += (char) (0x80 | ((cp >> 6) & 0x3F));
        out += (char) (0x80 | (cp & 0x3F));
    }
}

/** The length of a valid UTF-8 sequence at `s[i]`, or 0. */
size_t validUtf8At (std::string_view s, size_t i) noexcept
{
    const auto b = (unsigned char) s[i];
    size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, cp = b & 0x07;
    else
        return 0;
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
    {
        const auto cb = (unsigned char) s[i + k];
        if ((cb & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cb & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

/** A reference after '&' at `s[i]`: the characters it stands for are appended and its
    length returned; 0 when it is not one this reader knows (the '&' then stands as written). */
size_t readReference (std::string_view s, size_t i, std::string& out)
{
    // Looked for only a few characters ahead, so a run of bare '&' stays linear.
    const auto semi = s.substr (0, i + 14).find (';', i + 1);
    if (semi == std::string_view::npos)
        return 0;
    const auto body = s.substr (i + 1, semi - i - 1);
    auto is = [&] (std::string_view name) {
        if (body.size() != name.size())
            return false;
        for (size_t k = 0; k < name.size(); ++k)
            if ((char) (body[k] | 0x20) != name[k])
                return false;
        return true;
    };
    static constexpr std::pair<std::string_view, char> named[] = {
        { "amp", '&' }, { "quot", '"' }, { "apos", '\'' }, { "lt", '<' }, { "gt", '>' }
    };
    for (const auto& [name, ch] : named)
        if (is (name))
        {
            out += ch;
            return semi - i + 1;
        }
    if (body.size() < 2 || body[0] != '#')
        return 0;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const auto digits = body.substr (hex ? 2 : 1);
    if (digits.empty())
        return 0;
    std::uint32_t cp = 0;
    for (char d : digits)
    {
        int v = -1;
        if (d >= '0' && d <= '9')
            v = d - '0';
        else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f')
            v = (d | 0x20) - 'a' + 10;
        if (v < 0)
            return 0;
        cp = cp * (hex ? 16u : 10u) + (std::uint32_t) v;
        if (cp > 0x10FFFF)
            cp = 0x110000; // held out of range: becomes U+FFFD
    }
    appendUtf8 (out, cp);
    return semi - i + 1;
}
} // namespace

const XmlAttribute* XmlTag::find (std::string_view attributeName) const noexcept
{
    for (const auto& a : attributes)
        if (a.name == attributeName)
            return &a;
    return nullptr;
}

std::optional<StateXml> readStateXml (std::string_view text)
{
    Cursor c { text };
    if (c.startsWith ("\xEF\xBB\xBF"))
        c.i = 3;

    // Before the root: declarations, comments and white space only.
    for (;;)
    {
        c.skipSpace();
        if (c.peek() != '<')
            return std::nullopt;
        if (c.peek (1) == '?' || c.peek (1) == '!')
        {
            if (! skipMarkup (c))
                return std::nullopt;
            continue;
        }
        break;
    }

    StateXml result;
    bool selfClosing = false;
    if (! readStartTag (c, result.root, selfClosing))
        return std::nullopt;
    if (selfClosing)
        return result;

    // The open elements' names, root first; only the root's children are kept.
    std::vector<std::string_view> open { result.root.name };
    while (! open.empty())
    {
        const auto lt = c.s.find ('<', c.i);
        if (lt == std::string_view::npos)
            return std::nullopt;
        c.i = lt;
        if (c.peek (1) == '/')
        {
            c.i += 2;
            const auto name = c.name();
            c.skipSpace();
            if (name != open.back() || c.peek() != '>')
                return std::nullopt;
            ++c.i;
            open.pop_back();
        }
        else if (c.peek (1) == '!' || c.peek (1) == '?')
        {
            if (! skipMarkup (c))
                return std::nullopt;
        }
        else
        {
            XmlTag tag;
            if (! readStartTag (c, tag, selfClosing))
                return std::nullopt;
            if (! selfClosing)
                open.push_back (tag.name);
            if (open.size() == (selfClosing ? 1u : 2u))
                result.children.push_back (std::move (tag));
        }
    }
    return result;
}

std::string decodeXmlText (std::string_view raw)
{
    std::string out;
    out.reserve (raw.size());
    for (size_t i = 0; i < raw.size();)
    {
        const char ch = raw[i];
        if (ch == '&')
        {
            if (const auto used = readReference (raw, i, out))
            {
                i += used;
                continue;
            }
            out += '&';
            ++i;
        }
        else if (ch == '\0')
            ++i;
        else if (const auto n = validUtf8At (raw, i))
        {
            out.append (raw.data() + i, n);
            i += n;
        }
        else
        {
            appendUtf8 (out, 0xFFFD);
            ++i;
        }
    }
    return out;
}
} // namespace tw
