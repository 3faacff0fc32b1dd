#include <doctest/doctest.h>

#include "playback/LineScheduler.h"

#include <cmath>
#include <vector>

namespace
{
struct Played
{
    bool on;
    long long sample;
    int pitch;
    bool slide, tie;
    float vel;
};

/** Records what the scheduler plays, with absolute sample positions. */
struct FakeVoice : vt::LineVoice
{
    long long blockStart = 0;
    std::vector<Played> events;
    int varyCalls = 0;
    void lineNoteOn (int s, int, int pitch, float vel, bool slide, const vt::VoiceParams&, bool tie) override
    {
        events.push_back ({ true, blockStart + s, pitch, slide, tie, vel });
    }
    void lineRelease (int s, int, float) override { events.push_back ({ false, blockStart + s, 0, false, false, 0.0f }); }
    void lineVary (int, int, bool, const vt::NoteVary&) override { ++varyCalls; }

    std::vector<Played> ons() const
    {
        std::vector<Played> r;
        for (auto& e : events)
            if (e.on)
                r.push_back (e);
        return r;
    }
    std::vector<long long> offsAfter (long long from) const
    {
        std::vector<long long> r;
        for (auto& e : events)
            if (! e.on && e.sample > from)
                r.push_back (e.sample);
        return r;
    }
};

struct RootAt : vt::FollowRoots
{
    int root = -1;
    int rootForBar (long long) const override { return root; }
};

vt::RawNote rn (int step, double len, int m)
{
    vt::RawNote n;
    n.step = step;
    n.len = len;
    n.m = m;
    return n;
}

std::shared_ptr<const vt::Pattern> line (std::vector<vt::RawNote> notes, int bars = 1, double swing = 0, double gate = 1,
                                         double push = 0)
{
    vt::RawPattern r;
    r.bars = bars;
    r.swing = swing;
    r.gate = gate;
    r.push = push;
    r.notes = std::move (notes);
    return vt::buildPattern (r, {}, {}, [] { return 0.5f; });
}

/** Drives the scheduler like the audio callback: blocks of `block` samples split into
    sub-blocks of 32, the host playing from `ppq0` at `bpm`. */
struct Drive
{
    vt::LineScheduler s;
    FakeVoice voice;
    vt::FastRandom rng { 1 };
    vt::LineContext ctx;
    double ppq = 0.0;
    long long pos = 0;

    Drive()
    {
        ctx.playing = true;
        ctx.sampleRate = 48000.0;
        ctx.bpm = 120.0;
        ctx.human = 0.0f;
    }
    void run (long long samples, int block = 512)
    {
        for (long long done = 0; done < samples; done += block)
        {
            const int n = (int) std::min<long long> (block, samples - done);
            ctx.ppq = ppq;
            voice.blockStart = pos;
            for (int st = 0; st < n; st += 32)
                s.chunk (st, std::min (32, n - st), ctx, vt::LineScheduler::kNoLimit, voice, rng);
            pos += n;
            ppq += n / ctx.sampleRate * ctx.bpm / 60.0;
        }
    }
};
} // namespace

TEST_CASE ("scheduler: a one-bar one-note line at 48 kHz and 120 BPM")
{
    struct Case
    {
        double len;
        long long off; // note-off sample after the first note-on
    };
    // 4 ms = 192 samples before step 1, or before the next cycle's note-on.
    for (auto c : { Case { 1.0, 6000 - 192 }, Case { 20.0, 96000 - 192 } })
    {
        Drive d;
        d.s.install (line ({ rn (0, c.len, 40) }));
        d.run (96000 * 2 + 100);
        auto ons = d.voice.ons();
        REQUIRE (ons.size() == 3);
        CHECK (ons[0].sample == 0);
        CHECK (ons[1].sample == doctest::Approx (96000).epsilon (32.0 / 96000));
        CHECK (std::llabs (ons[2].sample - 192000) <= 32);
        auto offs = d.voice.offsAfter (0);
        REQUIRE (! offs.empty());
        CHECK (std::llabs (offs[0] - c.off) <= 32);
    }
}

TEST_CASE ("scheduler: a note on a sub-block's first sample plays in that sub-block, not the one before")
{
    // At 120 BPM and 48 kHz a 16th lasts 6000 samples, so every even step starts a 32-sample
    // sub-block; an odd step falls inside one and plays at its start.
    Drive d;
    d.s.install (line ({ rn (0, 1, 40), rn (1, 1, 41), rn (2, 1, 42), rn (8, 1, 43), rn (15, 1, 44) }));
    d.run (96000);
    const auto ons = d.voice.ons();
    REQUIRE (ons.size() == 5);
    const long long expected[] = { 0, 5984, 12000, 48000, 89984 };
    for (size_t i = 0; i < ons.size(); ++i)
    {
        CAPTURE (i);
        CHECK (ons[i].sample == expected[i]);
    }
}

TEST_CASE ("scheduler: swing, push and gate")
{
    struct Case
    {
        const char* what;
        double swing, push, gate;
        int step;
        long long on, off;
    };
    const Case cases[] = {
        { "swing 0.5 delays step 1 by half a 16th", 0.5, 0, 1, 1, 9000, -1 },
        { "swing leaves step 2 on time", 0.5, 0, 1, 2, 12000, -1 },
        { "push 5 ms plays 240 samples early", 0, 5, 1, 1, 6000 - 240, -1 },
        { "gate 0.5 halves the length", 0, 0, 0.5, 2, 12000, 12000 + 3000 - 192 },
        { "gate 1.5 still ends 4 ms before the next note", 0, 0, 1.5, 2, 12000, 18000 - 192 },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        Drive d;
        d.s.install (line ({ rn (c.step, 1, 40), rn (c.step + 1, 1, 43) }, 1, c.swing, c.gate, c.push));
        d.run (30000);
        auto ons = d.voice.ons();
        REQUIRE (ons.size() >= 1);
        CHECK (std::llabs (ons[0].sample - c.on) <= 32);
        if (c.off >= 0)
        {
            auto offs = d.voice.offsAfter (ons[0].sample);
            REQUIRE (! offs.empty());
            CHECK (std::llabs (offs[0] - c.off) <= 32);
        }
    }
}

TEST_CASE ("scheduler: a pushed line still plays the note on the current step when it starts")
{
    Drive d;
    d.s.install (line ({ rn (0, 1, 40) }, 1, 0, 1, 5));
    d.run (512);
    auto ons = d.voice.ons();
    REQUIRE (ons.size() == 1);
    CHECK (ons[0].sample == 0);
}

TEST_CASE ("scheduler: ties and slides")
{
    SUBCASE ("a tie into another pitch: no note-off, no new attack")
    {
        auto a = rn (0, 3, 40);
        a.tie = 1;
        Drive d;
        d.s.install (line ({ a, rn (2, 1, 43) }));
        d.run (6000 * 3);
        auto ons = d.voice.ons();
        REQUIRE (ons.size() == 2);
        CHECK_FALSE (ons[0].tie);
        CHECK (ons[1].tie);
        CHECK (d.voice.offsAfter (0).size() == 1); // only the second note's end
        CHECK (d.voice.offsAfter (0)[0] > ons[1].sample);
    }
    SUBCASE ("a tie into the same pitch retriggers")
    {
        auto a = rn (0, 3, 40);
        a.tie = 1;
        Drive d;
        d.s.install (line ({ a, rn (2, 1, 40) }));
        d.run (6000 * 3);
        auto ons = d.voice.ons();
        REQUIRE (ons.size() == 2);
        CHECK_FALSE (ons[1].tie);
        auto offs = d.voice.offsAfter (0);
        REQUIRE (! offs.empty());
        CHECK (std::llabs (offs[0] - (12000 - 192)) <= 32);
    }
    SUBCASE ("a slide: the previous note gets no note-off and the voice glides")
    {
        auto b = rn (1, 1, 43);
        b.hasLockSlide = true;
        b.lockSlide = 1;
        Drive d;
        d.s.install (line ({ rn (0, 1, 40), b }));
        d.run (6000 * 2 + 100);
        auto ons = d.voice.ons();
        REQUIRE (ons.size() == 2);
        CHECK (ons[1].slide);
        for (auto off : d.voice.offsAfter (0))
            CHECK (off > ons[1].sample);
    }
}

TEST_CASE ("scheduler: two notes on one step, a loop jump, a limit")
{
    {
        Drive d;
        d.s.install (line ({ rn (4, 1, 40), rn (4, 1, 47) }));
        d.run (6000 * 5);
        auto ons = d.voice.ons();
        REQUIRE (ons.size() == 2);
        CHECK (ons[0].sample == ons[1].sample);
        CHECK (ons[1].pitch == 47); // the later one in the array is heard
    }
    {
        // The host loops back to the start: the voice is released and step 0 plays again.
        Drive d;
        d.s.install (line ({ rn (0, 8, 40), rn (8, 8, 45) }));
        d.run (6000 * 10);
        const auto before = d.voice.events.size();
        d.ppq = 0.0;
        d.run (2048);
        REQUIRE (d.voice.events.size() == before + 2);
        CHECK_FALSE (d.voice.events[before].on);
        CHECK (d.voice.events[before + 1].on);
        CHECK (d.voice.events[before + 1].pitch == 40);
    }
    {
        vt::LineScheduler s;
        FakeVoice v;
        vt::FastRandom rng;
        vt::LineContext ctx;
        ctx.playing = true;
        ctx.ppq = 0.0;
        s.install (line ({ rn (0, 1, 40) }));
        s.chunk (0, 32, ctx, 0.0, v, rng); // nothing at or after position 0
        CHECK (v.ons().empty());
    }
}

TEST_CASE ("scheduler: without a host position the line runs free")
{
    Drive d;
    d.ctx.playing = false;
    d.s.install (line ({ rn (0, 1, 40) }));
    d.run (96000 * 2);
    CHECK (d.voice.ons().size() == 2);
    // Two whole cycles: back at the line start (within rounding), always inside 0..16.
    const double pos = d.s.playPosition();
    CHECK (pos >= 0.0);
    CHECK (pos < 16.0);
    CHECK ((pos < 1e-6 || pos > 16.0 - 1e-6));
}

TEST_CASE ("scheduler: a dense line stays within the event cap and every note-on is followed by its note-off")
{
    std::vector<vt::RawNote> notes;
    for (int s = 0; s < 512; ++s)
        notes.push_back (rn (s, 0.5, 30 + s % 24));
    Drive d;
    d.s.install (line (notes, 32));
    d.run (96000 * 33, 4096);
    const auto ons = d.voice.ons();
    CHECK (ons.size() == 512 * 33 / 32);
    int open = 0;
    bool ok = true;
    for (auto& e : d.voice.events)
    {
        open += e.on ? 1 : -1;
        ok = ok && open >= -1 && open <= 1;
        open = std::max (open, 0);
    }
    CHECK (ok);
}

TEST_CASE ("scheduler: per-note variation and velocity variation")
{
    Drive d;
    d.ctx.vary.on = true;
    d.ctx.vary.amt = 1.0f;
    d.ctx.vary.seed = 3;
    d.ctx.human = 50.0f;
    std::vector<vt::RawNote> notes;
    for (int s = 0; s < 16; ++s)
        notes.push_back (rn (s, 1, 40));
    d.s.install (line (notes));
    d.run (96000);
    const auto ons = d.voice.ons();
    REQUIRE (ons.size() == 16);
    CHECK (d.voice.varyCalls == 16);
    for (size_t i = 0; i < ons.size(); ++i)
    {
        const auto v = vt::NoteVary::make (d.ctx.vary, (int) i);
        CHECK (ons[i].pitch == 40 + v.oct);
        CHECK (ons[i].vel <= 0.85f);
        CHECK (ons[i].vel >= 0.85f * 0.5f);
    }
}

TEST_CASE ("scheduler: the variation follows a new seed and a new line while the host plays on")
{
    Drive d;
    d.ctx.vary.on = true;
    d.ctx.vary.amt = 1.0f;
    d.ctx.vary.seed = 3;
    std::vector<vt::RawNote> every, odd;
    for (int s = 0; s < 16; ++s)
    {
        every.push_back (rn (s, 1, 40));
        if (s % 2 == 1)
            odd.push_back (rn (s, 1, 40));
    }
    auto expected = [] (const vt::VarySettings& vs, std::vector<int> steps) {
        std::vector<int> r;
        for (int st : steps)
            r.push_back (40 + vt::NoteVary::make (vs, st).oct);
        return r;
    };
    auto playedFrom = [&d] (size_t first) {
        std::vector<int> r;
        const auto ons = d.voice.ons();
        for (size_t i = first; i < ons.size(); ++i)
            r.push_back (ons[i].pitch);
        return r;
    };
    // One bar lasts 96000 samples (120 BPM, 4/4), a 16th 6000; each change comes half a
    // 16th after a bar line, so the next notes are steps 1 to 15 and the next bar's 0.
    const long long bar = 96000, half16 = 3000;
    std::vector<int> all, fromOne;
    for (int s = 0; s < 16; ++s)
        all.push_back (s);
    for (int s = 1; s < 16; ++s)
        fromOne.push_back (s);
    fromOne.push_back (0);

    d.s.install (line (every));
    d.run (bar + half16);
    std::vector<int> first = all;
    first.push_back (0);
    CHECK (playedFrom (0) == expected (d.ctx.vary, first));

    vt::VarySettings other = d.ctx.vary;
    other.seed = 7;
    REQUIRE (expected (other, all) != expected (d.ctx.vary, all)); // the two seeds must sound apart
    d.ctx.vary = other;
    d.run (bar);
    CHECK (playedFrom (17) == expected (other, fromOne));

    d.s.install (line (odd));
    d.run (bar);
    CHECK (playedFrom (33) == expected (other, { 1, 3, 5, 7, 9, 11, 13, 15 }));
}

TEST_CASE ("scheduler: follow the region's notes transposes by the heard root")
{
    for (auto [root, shift] : { std::pair { 45, 5 }, std::pair { 47, -5 }, std::pair { -1, 0 } })
    {
        RootAt roots;
        roots.root = root;
        vt::RawPattern r;
        r.bars = 1;
        r.anchors = { 40 };
        r.notes = { rn (0, 1, 40) };
        Drive d;
        d.s.install (vt::buildPattern (r, {}, {}, [] { return 0.5f; }));
        d.ctx.followTranspose = true;
        d.ctx.roots = &roots;
        d.run (512);
        REQUIRE (d.voice.ons().size() == 1);
        CHECK (d.voice.ons()[0].pitch == 40 + shift);
        CHECK (d.s.followNote.shift == shift);
        CHECK (d.s.followNote.base == 40);
    }
}
