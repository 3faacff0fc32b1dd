#include <doctest/doctest.h>

#include <set>

#include "io/ExportNaming.h"

TEST_CASE ("export naming: legal file names")
{
    struct Case
    {
        std::string in, out;
    };
    const Case cases[] = {
        { "Tarnwell Funk: take 2/3?", "Tarnwell Funk take 23" },
        { "a\"#@,;:<>*^|?\\/b", "ab" },
        { "Tarnwell Überbass", "Tarnwell Überbass" },
        { "", "Tarnwell line" },       // nothing left: the default name, never ".mid"
        { "???", "Tarnwell line" },
        { "  ", "Tarnwell line" },
    };
    for (const auto& c : cases)
        CHECK (tw::legalFileName (c.in) == c.out);

    // Over 128 characters: cut by characters (not bytes), keeping a short extension.
    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "ä";
    const auto cut = tw::legalFileName (longName);
    CHECK (cut.size() == 128 * 2);
    const auto cutWithExt = tw::legalFileName (longName + ".take");
    CHECK (cutWithExt.size() == 123 * 2 + 5);
    CHECK (cutWithExt.substr (cutWithExt.size() - 5) == ".take");
}

TEST_CASE ("export naming: extensions")
{
    CHECK (tw::hasExtension ("groove.MID", ".mid"));
    CHECK (tw::hasExtension ("groove.mid", ".mid"));
    CHECK_FALSE (tw::hasExtension ("groove", ".mid"));
    CHECK_FALSE (tw::hasExtension ("groovemid", ".mid"));
    CHECK_FALSE (tw::hasExtension ("mid", ".mid"));

    struct Case
    {
        std::string typed, written;
    };
    const Case cases[] = {
        { "groove", "groove.mid" },
        { "groove.txt", "groove.mid" },
        { "groove.MID", "groove.MID" },
        { "groove.", "groove.mid" },
        { "my.groove.txt", "my.groove.mid" },
        { ".groove", ".groove.mid" },
    };
    for (const auto& c : cases)
        CHECK (tw::withExtension (c.typed, ".mid") == c.written);
}

TEST_CASE ("export naming: the first free name, numbered in brackets")
{
    std::set<std::string> files;
    auto taken = [&files] (const std::string& n) { return files.count (n) > 0; };
    auto next = [&] (const std::string& base) {
        const auto name = tw::freeFileName (base, ".mid", taken);
        files.insert (name);
        return name;
    };
    CHECK (next ("Tarnwell line") == "Tarnwell line.mid");
    CHECK (next ("Tarnwell line") == "Tarnwell line(2).mid");
    CHECK (next ("Tarnwell line") == "Tarnwell line(3).mid");
    // A name that already ends in a bracketed number counts on from it.
    CHECK (next ("Tarnwell line(3)") == "Tarnwell line(4).mid");
    CHECK (next ("take (7)") == "take (7).mid");
    CHECK (next ("take (7)") == "take (8).mid");
    // Brackets at the very start or around no digits are part of the name.
    CHECK (next ("(5)") == "(5).mid");
    CHECK (next ("(5)") == "(5)(2).mid");
    CHECK (next ("mix (a)") == "mix (a).mid");
    CHECK (next ("mix (a)") == "mix (a)(2).mid");
    // The same rule serves every extension.
    CHECK (tw::freeFileName ("Tarnwell line", ".wav", taken) == "Tarnwell line.wav");
}
