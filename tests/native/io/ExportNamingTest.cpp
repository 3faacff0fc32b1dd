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

    // A long name is cut by its bytes, which is what the file system counts (255 with the
    // temporary sibling's "." and "_temp" and eight hex digits), never inside a character.
    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "\xe9\x9f\xb3"; // a CJK character, three bytes
    const auto cut = tw::legalFileName (longName);
    CHECK (cut.size() == 240); // 80 characters: the 81st would pass 241 bytes
    CHECK (cut == longName.substr (0, 240));
    const auto cutWithExt = tw::legalFileName (longName + ".take");
    CHECK (cutWithExt.size() == 234 + 5);
    CHECK (cutWithExt.substr (cutWithExt.size() - 5) == ".take");
    CHECK (tw::legalFileName (std::string (300, 'a')).size() == tw::kMaxFileNameBytes);
    // 80 three-byte characters fit whole, with a numbered name's "(2)" and ".mid" too.
    const auto eighty = longName.substr (0, 80 * 3);
    CHECK (tw::legalFileName (eighty) == eighty);
    CHECK (tw::fitFileName (eighty, ".mid") == longName.substr (0, 79 * 3) + ".mid");
    CHECK (tw::freeFileName (eighty, ".mid", [] (const std::string& n) { return n.find ("(2)") == std::string::npos; })
           == longName.substr (0, 78 * 3) + "(2).mid");
    CHECK (tw::cutToBytes ("a\xc3\xa4", 2) == "a");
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
