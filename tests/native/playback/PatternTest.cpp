#include <doctest/doctest.h>

#include "playback/Pattern.h"

#include <random>
#include <thread>

namespace
{
vt::RawNote note (double step, double m = 40)
{
    vt::RawNote n;
    n.step = step;
    n.m = m;
    return n;
}

/** Draws from a fixed list, then repeats the last value; counts the draws. */
struct Draws
{
    std::vector<float> values;
    int used = 0;
    std::function<float()> fn()
    {
        return [this] { return values[(size_t) std::min<int> (used++, (int) values.size() - 1)]; };
    }
};

std::shared_ptr<vt::Pattern> build (const vt::RawPattern& r, const std::vector<vt::PassNote>& prev = {},
                                    vt::PassChances c = {}, std::function<float()> draw = [] { return 0.5f; })
{
    return vt::buildPattern (r, prev, c, draw);
}
} // namespace

TEST_CASE ("pattern: limits and dropped notes")
{
    vt::RawPattern r;
    r.bars = 33;
    vt::RawNote odd = note (0, 5);
    odd.len = 0;
    odd.v = 0;
    odd.nd = 0.8;
    r.notes = { note (512), note (-1), odd };
    auto p = build (r);
    CHECK (p->bars == 32);
    REQUIRE (p->notes.size() == 1);
    CHECK (p->notes[0].len == 0.05f);
    CHECK (p->notes[0].m == 12);
    CHECK (p->notes[0].v == 0.05f);
    CHECK (p->notes[0].nd == 0.5f);

    struct BarsCase
    {
        double in;
        int out;
    };
    for (auto c : { BarsCase { 0, 1 }, BarsCase { 1, 1 }, BarsCase { -4, 1 }, BarsCase { 33, 32 }, BarsCase { 7, 7 } })
    {
        vt::RawPattern b;
        b.bars = c.in;
        CHECK (build (b)->bars == c.out);
    }

    vt::RawPattern e;
    e.bars = 1;
    e.swing = 2;
    e.gate = 0.01;
    e.offset = 99;
    e.push = -3;
    vt::RawNote hi = note (15, 120);
    hi.len = 1000;
    hi.nd = -2;
    hi.v = 2;
    hi.tie = 2;
    e.notes = { note (16), hi };
    p = build (e);
    CHECK (p->swing == 0.7f);
    CHECK (p->gate == 0.2f);
    CHECK (p->offset == 16.0);
    CHECK (p->push == 0.0);
    REQUIRE (p->notes.size() == 1);
    CHECK (p->notes[0].m == 96);
    CHECK (p->notes[0].len == 256.0f);
    CHECK (p->notes[0].nd == -0.5f);
    CHECK (p->notes[0].v == 1.0f);
    CHECK_FALSE (p->notes[0].tie); // only 1 means tied
    CHECK (p->notes[0].lockSlide == -1);
}

TEST_CASE ("pattern: at most 1024 notes, sorted by step")
{
    vt::RawPattern r;
    r.bars = 32;
    for (int i = 0; i < 1100; ++i)
        r.notes.push_back (note (511 - (i % 512)));
    auto p = build (r);
    CHECK (p->notes.size() == 1024);
    CHECK (p->pass.size() == 1024);
    for (size_t i = 1; i < p->notes.size(); ++i)
        CHECK (p->notes[i - 1].step <= p->notes[i].step);
}

TEST_CASE ("pattern: octave moves")
{
    vt::RawPattern r;
    r.bars = 1;
    vt::RawNote n = note (0, 62);
    n.fixed = false;
    r.notes = { n };
    vt::PassChances c;
    c.octChance = 100;
    c.octDir = 2; // up
    auto p = build (r, {}, c);
    CHECK (p->pass[0].oct);
    CHECK (p->pass[0].note == 50); // 74 would leave 16..67: the move goes down instead
    CHECK (p->pass[0].m == 62);

    // A fixed note (the default when the key is missing) never moves and draws nothing.
    Draws d { { 0.0f } };
    r.notes = { note (0, 40) };
    p = build (r, {}, c, d.fn());
    CHECK_FALSE (p->pass[0].oct);
    CHECK (d.used == 0);

    // Both directions: the second draw picks down below 0.5.
    r.notes = { n };
    r.notes[0].m = 40;
    c.octDir = 1;
    Draws down { { 0.1f, 0.2f } };
    CHECK (build (r, {}, c, down.fn())->pass[0].note == 28);
    Draws up { { 0.1f, 0.7f } };
    CHECK (build (r, {}, c, up.fn())->pass[0].note == 52);
}

TEST_CASE ("pattern: a rebuild keeps each octave move, a changed pitch draws again")
{
    vt::RawPattern r;
    r.bars = 1;
    for (int s = 0; s < 16; s += 2)
    {
        vt::RawNote n = note (s, 40 + s);
        n.fixed = false;
        r.notes.push_back (n);
    }
    vt::PassChances c;
    c.octChance = 100;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    auto draw = [&] { return u (rng); };
    auto first = build (r, {}, c, draw);
    auto again = build (r, first->pass, c, draw);
    for (size_t i = 0; i < first->pass.size(); ++i)
        CHECK (again->pass[i].note == first->pass[i].note);

    // Change one pitch: only that note draws again (it never draws with chance 0).
    r.notes[3].m = 60;
    c.octChance = 0;
    auto changed = build (r, again->pass, c, draw);
    CHECK_FALSE (changed->pass[3].oct);
    CHECK (changed->pass[3].note == 60);
    for (size_t i = 0; i < changed->pass.size(); ++i)
        if (i != 3)
            CHECK (changed->pass[i].note == first->pass[i].note);
}

TEST_CASE ("pattern: slides")
{
    vt::RawPattern r;
    r.bars = 1;
    vt::RawNote a = note (0, 40), b = note (1, 43), far = note (8, 45);
    a.len = 1;
    vt::PassChances c;
    c.slideChance = 100;

    // Without lockSlide: by chance, only when the previous note reaches it.
    r.notes = { a, b, far };
    Draws d { { 0.0f } };
    auto p = build (r, {}, c, d.fn());
    CHECK_FALSE (p->pass[0].slide);
    CHECK (p->pass[1].slide);
    CHECK_FALSE (p->pass[2].slide);
    CHECK (d.used == 1); // only the reached note drew

    // lockSlide decides, but never across a gap.
    b.hasLockSlide = far.hasLockSlide = true;
    b.lockSlide = 0;
    far.lockSlide = 1;
    r.notes = { a, b, far };
    p = build (r, {}, c);
    CHECK_FALSE (p->pass[1].slide);
    CHECK_FALSE (p->pass[2].slide);

    // A rebuild keeps a decided slide.
    r.notes = { a, note (1, 43) };
    auto slid = build (r, {}, c, [] { return 0.0f; });
    c.slideChance = 0;
    CHECK (build (r, slid->pass, c)->pass[1].slide);
}

TEST_CASE ("pattern slots: a plain line replaces a waiting bar-line line")
{
    vt::PatternSlots slots;
    auto a = std::make_shared<const vt::Pattern>();
    auto b = std::make_shared<const vt::Pattern>();
    slots.publish (a);
    slots.publishAtBar (b);
    CHECK (slots.hasAtBar());
    CHECK (slots.takeAtBar() == b);
    CHECK (slots.loadPending() == b);
    CHECK_FALSE (slots.hasAtBar());
    CHECK (slots.takeAtBar() == nullptr);

    slots.publishAtBar (a);
    slots.publish (b);
    CHECK_FALSE (slots.hasAtBar());
    CHECK (slots.loadPending() == b);
    slots.clear();
    CHECK (slots.loadPending() == nullptr);
}

TEST_CASE ("pattern slots: the newest line wins when the audio thread takes the bar-line line meanwhile")
{
    // The message thread publishes a waiting line and then a plain line, over and over,
    // while the audio thread takes waiting lines. After each round the pending line must be
    // the plain one: a bar switch must never bring back the older waiting line.
    vt::PatternSlots slots;
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        while (! stop)
            slots.takeAtBar();
    });
    int lost = 0;
    for (int i = 0; i < 20000; ++i)
    {
        auto waiting = std::make_shared<const vt::Pattern>();
        auto plain = std::make_shared<const vt::Pattern>();
        slots.publishAtBar (waiting);
        slots.publish (plain);
        // Let the audio side run a little, then check the outcome.
        for (int k = 0; k < 3; ++k)
            std::this_thread::yield();
        if (slots.loadPending() != plain)
            ++lost;
    }
    stop = true;
    audio.join();
    CHECK (lost == 0);
}
