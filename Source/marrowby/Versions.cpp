/*
 * Builds the maker's web addresses and orders version texts for update checks. Page addresses go
 * through siteBase, which the environment can redirect, while makerDomain uses the compiled-in
 * site alone. For versions, splitVersion yields numbers and a suffix, compareVersions weighs the
 * numbers first and the suffixes second, and isNewerVersion accepts an answer only when both
 * directions agree. Nothing is cached, so each call reads the environment again.
 */
#include "marrowby/Versions.h"

#include <climits>
#include <cstdlib>

#ifndef MARROWBY_SITE
 // A build may define its own value, but it must contain "://": makerDomain takes what follows
 // that and is empty without it.
 #define MARROWBY_SITE "https://marrowby.audio"
#endif

namespace marrowby
{
juce::String envValue (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? juce::String::fromUTF8 (v) : juce::String();
}

static juce::String withoutTrailingSlashes (juce::String s)
{
    while (s.endsWithChar ('/'))
        s = s.dropLastCharacters (1);
    return s;
}

juce::String builtInSite() { return MARROWBY_SITE; }

juce::String siteBase()
{
    const auto fromEnv = envValue ("MARROWBY_SITE_URL");
    return withoutTrailingSlashes (fromEnv.isNotEmpty() ? fromEnv : builtInSite());
}

juce::String makerDomain()
{
    return withoutTrailingSlashes (builtInSite().fromFirstOccurrenceOf ("://", false, false)).toLowerCase();
}

juce::String pageUrl (const juce::String& slug)
{
    // The length test is needed because containsOnly accepts an empty text. The narrow character
    // set keeps "/", "." and "?" out of the address, so a slug cannot alter the path around it.
    const bool plain = slug.isNotEmpty() && slug.length() <= 40
                       && slug.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-");
    return plain ? siteBase() + "/plugins/" + slug + ".html" : siteBase() + "/";
}

/** atoi's reading (white space, a sign, digits up to the first other character)
    with the value held in the int range. */
static int boundedAtoi (const juce::String& piece)
{
    auto p = piece.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    // Capping at each digit keeps the product far inside long long, however many digits follow.
    // The cap is one above INT_MAX so that -2147483648 can still be reached; "99999999999" stops
    // at 2147483648 and is returned as 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (value * 10 + (*p - '0'), (long long) INT_MAX + 1);
    if (negative)
        return (int) juce::jmax (-value, (long long) INT_MIN);
    return (int) juce::jmin (value, (long long) INT_MAX);
}

void splitVersion (const juce::String& text, juce::Array<int>& numbers, juce::String& suffix)
{
    numbers.clearQuick();
    auto t = text.trim();
    if (t.startsWithChar ('v') || t.startsWithChar ('V'))
        t = t.substring (1);
    const int cut = t.indexOfAnyOf ("-+ ");
    juce::String numeric = t;
    suffix = {};
    if (cut >= 0)
    {
        suffix = t.substring (cut + 1).trim();
        numeric = t.substring (0, cut);
    }
    if (numeric.isEmpty())
        return;
    int start = 0;
    for (;;)
    {
        const int dot = numeric.indexOfChar (start, '.');
        // An empty piece reads as 0, so "1..2" gives 1, 0, 2 and "1." gives 1, 0.
        numbers.add (boundedAtoi (numeric.substring (start, dot < 0 ? numeric.length() : dot)));
        if (dot < 0)
            break;
        start = dot + 1;
    }
}

/** The run of decimal digits that ends a suffix, and what stands before it. */
static void splitTrailingDigits (const juce::String& s, juce::String& head, juce::String& digits)
{
    int i = s.length();
    while (i > 0 && juce::CharacterFunctions::isDigit (s[i - 1]))
        --i;
    head = s.substring (0, i);
    digits = s.substring (i);
}

/** Compares two runs of digits by value without overflowing: leading zeros go,
    then the longer run is larger, then the text decides. */
static int compareDigitRuns (juce::String a, juce::String b)
{
    // "007" against "12" becomes "7" against "12", and the shorter is smaller. "0" becomes empty,
    // so "rc0" equals "rc".
    a = a.trimCharactersAtStart ("0");
    b = b.trimCharactersAtStart ("0");
    if (a.length() != b.length())
        return a.length() < b.length() ? -1 : 1;
    const int c = a.compare (b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::Array<int> na, nb;
    juce::String sa, sb;
    splitVersion (a, na, sa);
    splitVersion (b, nb, sb);
    for (int i = 0; i < juce::jmax (na.size(), nb.size()); ++i)
    {
        // Missing numbers count as 0, so "1.6" equals "1.6.0".
        const int x = i < na.size() ? na[i] : 0, y = i < nb.size() ? nb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (sa.isEmpty() != sb.isEmpty())
        return sa.isNotEmpty() ? -1 : 1; // a pre-release is older than its release
    if (sa == sb)
        return 0;
    juce::String ha, da, hb, db;
    splitTrailingDigits (sa, ha, da);
    splitTrailingDigits (sb, hb, db);
    // Different words decide by natural order, so "beta2" is older than "rc1". With equal words
    // only the digits count: "rc9" is older than "rc10".
    if (ha != hb)
        return sa.compareNatural (sb) < 0 ? -1 : 1;
    return compareDigitRuns (da, db);
}

bool isNewerVersion (const juce::String& candidate, const juce::String& installed)
{
    // For "1.0-RC1" and "1.0-rc1" both comparisons give +1, so neither counts as an update of the
    // other.
    return compareVersions (installed, candidate) < 0 && compareVersions (candidate, installed) > 0;
}

juce::String currentMacOSVersion()
{
    // Tested before the platform branch, so the override works on other systems too; an empty
    // value counts as unset.
    if (const char* v = std::getenv ("MARROWBY_TEST_MACOS"); v != nullptr && *v != 0)
        return juce::String::fromUTF8 (v);
   #if JUCE_MAC
    return juce::SystemStats::getOperatingSystemName().fromLastOccurrenceOf (" ", false, false).trim();
   #else
    return {};
   #endif
}
} // namespace marrowby
