/*
 * Checks vt::NoteVary::make bit for bit, against a stored golden table and against the page's
 * script run through node. Both comparisons rest on one fixed walk over seeds, amounts, flag sets
 * and steps, whose results are folded into hashes, one per seed and one overall. The overall hash
 * decides whether the two sides agree; the per-seed hashes then narrow a mismatch to one seed,
 * whose full dump is compared line by line. Two further tests check neutral results, clamping,
 * flag independence and how often each variation occurs.
 */
#include <doctest/doctest.h>

#include "playback/NoteVary.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The parity digest: the same inputs, in the same order, as tests/engine/notevary-digest.js.
namespace
{
// Comparing bit patterns instead of floats makes the checks exact: 0.0 and -0.0 count as
// different.
std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, 4);
    return u;
}

std::string hex (std::uint32_t x)
{
    char b[9];
    std::snprintf (b, sizeof b, "%08x", x);
    return b;
}

// 32-bit FNV-1a over the word's four bytes, lowest first. Shifting instead of reading memory keeps
// the result independent of the machine's byte order, and the unsigned multiply wraps modulo 2^32.
std::uint32_t fnv (std::uint32_t h, std::uint32_t w)
{
    for (int b = 0; b < 4; ++b)
    {
        h ^= (w >> (8 * b)) & 0xffu;
        h *= 0x01000193u;
    }
    return h;
}

// Gives 65 seeds: 1, 158, 315 and so on up to 9892, then 9999.
std::vector<int> seeds()
{
    std::vector<int> s;
    for (int i = 0; i < 64; ++i)
        s.push_back (1 + i * 157);
    s.push_back (9999);
    return s;
}

std::vector<float> amounts()
{
    std::vector<float> a;
    // Each amount is divided out afresh, so no rounding error builds up: 34 values from 0 to 0.99.
    // The values added below include two outside 0..1.
    for (int k = 0; k < 100; k += 3)
        a.push_back ((float) k / 100.0f);
    a.insert (a.end(), { 1.0f, 1.5f, -0.25f });
    return a;
}

// Columns are on, tone, drive, len, oct, slide, as settings() reads them. The row index is what
// the dump lines and golden rows give as "flags", so reordering rows changes the meaning of stored
// cases.
const int kFlags[4][6] = { { 1, 1, 1, 1, 1, 1 }, { 0, 1, 1, 1, 1, 1 }, { 1, 0, 1, 1, 1, 1 }, { 1, 1, 0, 0, 1, 0 } };

vt::VarySettings settings (int seed, float amt, int fi)
{
    const auto* f = kFlags[fi];
    vt::VarySettings s;
    s.on = f[0];
    s.tone = f[1];
    s.drive = f[2];
    s.len = f[3];
    s.oct = f[4];
    s.slide = f[5];
    s.amt = amt;
    s.seed = seed;
    return s;
}

// The order of these six words is part of the digest; the golden rows list their values in the
// same order.
std::array<std::uint32_t, 6> words (const vt::NoteVary& r)
{
    return { bitsOf (r.tone), bitsOf (r.drive), bitsOf (r.len), bitsOf (r.pick), (std::uint32_t) r.oct, r.slide ? 1u : 0u };
}

// The nesting order matters because the hashes depend on sequence. One seed makes 37 amounts x 4
// flag sets x 513 steps = 75924 visits, step -1 included.
void forSeed (int seed, const std::function<void (float, int, int, const vt::NoteVary&)>& visit)
{
    for (float amt : amounts())
        for (int fi = 0; fi < 4; ++fi)
            for (int step = -1; step <= 511; ++step)
                visit (amt, fi, step, vt::NoteVary::make (settings (seed, amt, fi), step));
}

struct Digest
{
    long count = 0;
    std::string all;
    std::vector<std::string> perSeed;
};

Digest digest()
{
    Digest d;
    std::uint32_t all = 0x811c9dc5u;
    for (int seed : seeds())
    {
        // Restarts for each seed while the overall hash runs on, so a difference in one seed
        // leaves the other seeds' hashes equal.
        std::uint32_t h = 0x811c9dc5u;
        forSeed (seed, [&] (float, int, int, const vt::NoteVary& r) {
            for (auto w : words (r))
            {
                h = fnv (h, w);
                all = fnv (all, w);
            }
            ++d.count;
        });
        d.perSeed.push_back (hex (h));
    }
    d.all = hex (all);
    return d;
}

std::vector<std::string> dumpLines (int seed)
{
    std::vector<std::string> out;
    forSeed (seed, [&] (float amt, int fi, int step, const vt::NoteVary& r) {
        std::string line = "seed " + std::to_string (seed) + " amt " + hex (bitsOf (amt)) + " flags " + std::to_string (fi)
                           + " step " + std::to_string (step) + " ->";
        for (auto w : words (r))
            line += " " + hex (w);
        out.push_back (line);
    });
    return out;
}

// Appends to the caller's string without clearing it, and keeps what was read even when the
// command fails. True only if the command exits with status 0.
bool runCommand (const std::string& cmd, std::string& out)
{
    FILE* p = popen (cmd.c_str(), "r");
    if (p == nullptr)
        return false;
    char buf[4096];
    size_t n;
    while ((n = fread (buf, 1, sizeof buf, p)) > 0)
        out.append (buf, n);
    return pclose (p) == 0;
}

// A plain text search, not a JSON parser: it needs the value right after the colon. The 3 skips
// the key's two quotes and the colon. A missing key gives an empty string.
std::string field (const std::string& json, const std::string& key)
{
    const auto k = json.find ("\"" + key + "\":");
    if (k == std::string::npos)
        return {};
    auto s = k + key.size() + 3;
    if (json[s] == '"')
        return json.substr (s + 1, json.find ('"', s + 1) - s - 1);
    return json.substr (s, json.find_first_of (",}", s) - s);
}

std::vector<std::string> perSeedOf (const std::string& json)
{
    std::vector<std::string> v;
    auto p = json.find ("\"perSeed\":[");
    if (p == std::string::npos)
        return v;
    // 11 is the length of the searched text, up to and including the bracket. Each item then loses
    // its surrounding quotes, so the list must have no spaces between items.
    std::istringstream in (json.substr (p + 11, json.find (']', p) - p - 11));
    std::string item;
    while (std::getline (in, item, ','))
        v.push_back (item.substr (1, item.size() - 2));
    return v;
}

struct GoldenRow
{
    int seed, flags, step;
    std::uint32_t amtBits;
    std::array<std::uint32_t, 6> w;
};

struct Golden
{
    std::string digest;
    long count = 0;
    std::vector<GoldenRow> rows;
};

// Reads "digest" lines (hash, count) and "case" lines (seed, amount, flags, step, an arrow, six
// hex words); other lines are ignored. If the file can't be opened the result stays empty, which
// the golden test's REQUIRE lines catch.
Golden readGolden()
{
    Golden g;
    std::ifstream in (TW_TEST_DATA "/notevary-golden.txt");
    std::string line;
    while (std::getline (in, line))
    {
        std::istringstream s (line);
        std::string kind;
        s >> kind;
        if (kind == "digest")
            s >> g.digest >> g.count;
        else if (kind == "case")
        {
            GoldenRow r {};
            std::string amt, arrow;
            s >> r.seed >> amt >> r.flags >> r.step >> arrow;
            // The amount is stored as its bit pattern, so no decimal conversion can alter it.
            r.amtBits = (std::uint32_t) std::stoul (amt, nullptr, 16);
            for (auto& w : r.w)
            {
                std::string h;
                s >> h;
                w = (std::uint32_t) std::stoul (h, nullptr, 16);
            }
            g.rows.push_back (r);
        }
    }
    return g;
}
} // namespace

TEST_CASE ("note vary: neutral results")
{
    const vt::NoteVary neutral;
    vt::VarySettings s;
    s.on = true;
    s.amt = 1.0f;
    struct Case
    {
        bool on;
        float amt;
        int step;
    };
    // Four ways to get no variation: switched off, zero amount, negative amount, and a step below
    // 0.
    const Case cases[] = { { false, 1.0f, 3 }, { true, 0.0f, 3 }, { true, -0.5f, 3 }, { true, 1.0f, -1 } };
    for (const auto& c : cases)
    {
        s.on = c.on;
        s.amt = c.amt;
        CHECK (words (vt::NoteVary::make (s, c.step)) == words (neutral));
    }
}

TEST_CASE ("note vary: amounts above 1 act as 1, the one keeps its length and octave, flags are independent")
{
    vt::VarySettings s;
    s.on = true;
    s.seed = 77;
    int octs = 0, slides = 0, shortened = 0, offOne = 0;
    for (int step = 0; step < 4096; ++step)
    {
        s.amt = 1.0f;
        const auto full = vt::NoteVary::make (s, step);
        s.amt = 3.0f;
        CHECK (words (vt::NoteVary::make (s, step)) == words (full));
        CHECK (full.pick >= 0.6f);
        CHECK (full.pick <= 1.4f);
        if (step % 16 == 0)
        {
            CHECK (full.len == 1.0f);
            CHECK (full.oct == 0);
        }
        else
        {
            ++offOne;
            shortened += full.len < 1.0f;
        }
        octs += full.oct == 12;
        slides += full.slide;

        s.amt = 1.0f;
        s.tone = false;
        auto noTone = vt::NoteVary::make (s, step);
        s.tone = true;
        CHECK (noTone.tone == 0.0f);
        // With the tone put back, all six values must match: switching tone off must not shift the
        // values of the others.
        noTone.tone = full.tone;
        CHECK (words (noTone) == words (full));
    }
    // Steps divisible by 16 never get an octave, hence the 15/16: about 614 expected of 4096. The
    // seed is fixed, so the counts repeat from run to run; the tolerance only covers the spread of
    // this one sample.
    CHECK (octs == doctest::Approx (0.16 * 4096 * 15 / 16).epsilon (0.2));
    CHECK (slides == doctest::Approx (0.22 * 4096).epsilon (0.15));
    CHECK (shortened == doctest::Approx (0.5 * offOne).epsilon (0.1));
}

TEST_CASE ("note vary: the golden table and the digest")
{
    const auto g = readGolden();
    REQUIRE (! g.digest.empty());
    REQUIRE (g.rows.size() >= 8);
    // The rows name the exact failing input, which the digest below can't do, though it covers far
    // more inputs.
    for (const auto& r : g.rows)
    {
        float amt;
        std::memcpy (&amt, &r.amtBits, 4);
        CHECK_MESSAGE (words (vt::NoteVary::make (settings (r.seed, amt, r.flags), r.step)) == r.w,
                       "seed " << r.seed << " amt " << hex (r.amtBits) << " flags " << r.flags << " step " << r.step);
    }
    const auto d = digest();
    CHECK (d.count == g.count);
    CHECK (d.all == g.digest);
}

TEST_CASE ("note vary: the page's noteVary gives the same bits")
{
    const std::string script = TW_TEST_DATA "/../engine/notevary-digest.js";
    std::string out;
    if (! runCommand ("node '" + script + "' 2>&1", out))
    {
        // The node test layer checks the same golden digest on its side.
        if (! runCommand ("command -v node >/dev/null 2>&1", out))
        {
            WARN_MESSAGE (false, "node is not installed: the live comparison is skipped");
            return;
        }
        FAIL ("the digest script failed: " << out);
    }
    const auto mine = digest();
    CHECK (field (out, "count") == std::to_string (mine.count));
    if (field (out, "digest") == mine.all)
        return;
    // Find the first input whose six values differ.
    const auto theirs = perSeedOf (out);
    const auto all = seeds();
    for (size_t i = 0; i < all.size() && i < theirs.size(); ++i)
    {
        // Only a seed whose hash differs is dumped, which avoids comparing nearly five million
        // lines.
        if (theirs[i] == mine.perSeed[i])
            continue;
        std::string dump;
        runCommand ("node '" + script + "' dump " + std::to_string (all[i]), dump);
        std::istringstream in (dump);
        for (const auto& line : dumpLines (all[i]))
        {
            std::string other;
            // If the script's dump is shorter, the string stays empty and the missing line is
            // reported as the difference.
            std::getline (in, other);
            if (other != line)
                FAIL ("first difference\n  native: " << line << "\n  page:   " << other);
        }
    }
    // Reached when the overall digests differ but no differing line was found, for example when
    // the output held no per-seed list.
    FAIL ("digests differ: native " << mine.all << ", page " << field (out, "digest"));
}
