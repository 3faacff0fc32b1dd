#include <doctest/doctest.h>

#include "playback/MidiOutVoice.h"
#include "playback/MidiVoicePlayer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct Msg
{
    int sample, status, d1, d2;
    bool operator== (const Msg& o) const { return sample == o.sample && status == o.status && d1 == o.d1 && d2 == o.d2; }
};

std::string show (const std::vector<Msg>& v)
{
    std::string s;
    char b[48];
    for (const auto& m : v)
    {
        std::snprintf (b, sizeof b, "[%d %02X %d %d] ", m.sample, m.status, m.d1, m.d2);
        s += b;
    }
    return s;
}

struct Recorder : vt::MidiSink
{
    std::vector<Msg> got;
    void midiMessage (int sample, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) noexcept override
    {
        got.push_back ({ sample, status, d1, d2 });
    }
};

/** A voice past its first block's reset, writing into a recorder. */
struct Fixture
{
    vt::MidiOutVoice v;
    Recorder rec;
    vt::VoiceParams p;

    explicit Fixture (int blockLen = 512)
    {
        v.beginBlock (&rec, blockLen);
        rec.got.clear();
    }
    void on (int sample, int note, float vel = 0.8f, bool slide = false, bool tie = false)
    {
        v.moveTo (sample);
        v.noteOn (note, vel, slide, p, tie);
    }
    void nextBlock (int blockLen = 512)
    {
        v.endBlock();
        v.beginBlock (&rec, blockLen);
    }
};

Msg on (int s, int note, int vel, int ch = 1) { return { s, 0x90 + ch - 1, note, vel }; }
Msg off (int s, int note, int ch = 1) { return { s, 0x80 + ch - 1, note, 0 }; }
Msg cc (int s, int num, int val, int ch = 1) { return { s, 0xB0 + ch - 1, num, val }; }
} // namespace

TEST_CASE ("midi voice: velocity and note numbers")
{
    struct Case
    {
        float velocity;
        int note, wantVel, wantNote;
    };
    const Case cases[] = {
        { 0.85f, 40, 108, 40 }, { 0.0f, 40, 1, 40 },    { 1.0f, 40, 127, 40 }, { 1.7f, 40, 127, 40 },
        { -0.3f, 40, 1, 40 },   { 0.5f, 200, 64, 127 }, { 0.5f, -5, 64, 0 },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.velocity);
        CAPTURE (c.note);
        Fixture f;
        f.on (3, c.note, c.velocity);
        CHECK (f.rec.got == std::vector<Msg> { on (3, c.wantNote, c.wantVel) });
        CHECK (f.v.sounding == c.wantNote);
    }
}

TEST_CASE ("midi voice: the note-on orders of fresh, legato and re-attacked notes")
{
    struct Case
    {
        const char* what;
        int at;
        int next;
        bool slide, tie;
        std::vector<Msg> inBlock, nextBlock;
    };
    // A sounds from sample 0; then `next` starts at `at`.
    const int A = 40, B = 43;
    const std::vector<Case> cases = {
        { "a fresh note ends the old one first", 100, B, false, false, { off (100, A), on (100, B, 102) }, {} },
        { "a slide overlaps by one sample", 10, B, true, false, { on (10, B, 102), off (11, A) }, {} },
        { "a tie overlaps too", 10, B, false, true, { on (10, B, 102), off (11, A) }, {} },
        { "a slide on the last sample owes the old note-off", 511, B, true, false, { on (511, B, 102) }, { off (0, A) } },
        { "a slide onto the same pitch re-attacks", 10, A, true, false, { off (10, A), on (10, A, 102) }, {} },
        { "a tie onto the same pitch re-attacks", 511, A, false, true, { off (511, A), on (511, A, 102) }, {} },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        Fixture f;
        f.on (0, A);
        f.rec.got.clear();
        f.on (c.at, c.next, 0.8f, c.slide, c.tie);
        CHECK_MESSAGE (f.rec.got == c.inBlock, show (f.rec.got));
        f.rec.got.clear();
        f.nextBlock();
        CHECK_MESSAGE (f.rec.got == c.nextBlock, show (f.rec.got));
        CHECK (f.v.sounding == c.next);
    }
}

TEST_CASE ("midi voice: an owed note-off never ends a new note of its own pitch")
{
    // A, then a slide to B on the block's last sample (A's off is owed), then at the same
    // sample a slide back onto A: A's owed off goes before A's new note-on.
    {
        Fixture f;
        f.on (0, 40);
        f.on (511, 43, 0.8f, true);
        f.on (511, 40, 0.8f, true);
        f.nextBlock();
        CHECK_MESSAGE (f.rec.got == (std::vector<Msg> { on (0, 40, 102), on (511, 43, 102), off (511, 40), on (511, 40, 102), off (0, 43) }),
                       show (f.rec.got));
    }
    // The same with a fresh note back onto A: its owed off goes now, not after the new note.
    {
        Fixture f;
        f.on (0, 40);
        f.on (511, 43, 0.8f, true);
        f.on (511, 40);
        f.nextBlock();
        CHECK_MESSAGE (f.rec.got == (std::vector<Msg> { on (0, 40, 102), on (511, 43, 102), off (511, 43), off (511, 40), on (511, 40, 102) }),
                       show (f.rec.got));
        CHECK (f.v.carried == -1);
    }
}

TEST_CASE ("midi voice: every note-on is matched by one note-off of its own pitch")
{
    // Random notes, slides, ties, releases and block ends: at every moment each pitch is on
    // at most once, and the reset leaves nothing on.
    std::uint32_t seed = 12345;
    auto rnd = [&] (int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int) ((seed >> 8) % (std::uint32_t) n);
    };
    Fixture f (64);
    std::vector<Msg> all;
    // The voice writes each block in time order (events of one sample in writing order), so
    // what it wrote is what the host's buffer holds.
    auto takeBlock = [&] {
        for (size_t i = 1; i < f.rec.got.size(); ++i)
            CHECK (f.rec.got[i].sample >= f.rec.got[i - 1].sample);
        all.insert (all.end(), f.rec.got.begin(), f.rec.got.end());
        f.rec.got.clear();
    };
    int pos = 0;
    for (int step = 0; step < 4000; ++step)
    {
        const int what = rnd (10);
        if (what == 0)
        {
            takeBlock();
            f.nextBlock (64);
            pos = 0;
            continue;
        }
        // Mostly forward, sometimes back (a line note after a later host note of its sub-block).
        pos = std::clamp (pos + rnd (3) * 20 - 15, 0, 63);
        if (what == 1)
        {
            f.v.moveTo (pos);
            f.v.noteOff();
        }
        else
            f.on (pos, 40 + rnd (3), 0.7f, rnd (2) == 0, rnd (3) == 0);
    }
    takeBlock();
    f.v.reset();
    f.nextBlock (64);
    takeBlock();

    int onCount[128] {};
    for (const auto& m : all)
    {
        if ((m.status & 0xF0) == 0x90)
        {
            CHECK_MESSAGE (onCount[m.d1] == 0, "note " << m.d1 << " started twice");
            onCount[m.d1] += 1;
        }
        else if ((m.status & 0xF0) == 0x80)
        {
            CHECK_MESSAGE (onCount[m.d1] == 1, "note " << m.d1 << " ended while not on");
            onCount[m.d1] = 0;
        }
    }
    for (int n = 0; n < 128; ++n)
        CHECK_MESSAGE (onCount[n] == 0, "note " << n << " left on");
}

TEST_CASE ("midi voice: the channel of new notes, and the channels a reset silences")
{
    Fixture f;
    f.v.channel = 5;
    f.on (0, 40);
    CHECK (f.rec.got == std::vector<Msg> { on (0, 40, 102, 5) });
    CHECK ((f.v.usedChannels >> 5 & 1u) == 1u);
    // The channel moves on: the sounding note still ends on its own.
    f.v.channel = 3;
    f.on (20, 41);
    CHECK (f.rec.got.back() == on (20, 41, 102, 3));
    CHECK (f.rec.got[1] == off (20, 40, 5));
    f.rec.got.clear();

    f.v.reset();
    CHECK (f.v.lastCc74 == -1);
    CHECK_FALSE (f.v.active);
    f.nextBlock();
    CHECK_MESSAGE (f.rec.got == (std::vector<Msg> { off (0, 41, 3), cc (0, 123, 0, 1), cc (0, 123, 0, 3), cc (0, 123, 0, 5) }),
                   show (f.rec.got));
    CHECK (f.v.usedChannels == 1u << 3);
    CHECK (f.v.sounding == -1);
    // Only once.
    f.rec.got.clear();
    f.nextBlock();
    CHECK (f.rec.got.empty());
}

TEST_CASE ("midi voice: the first block after loading silences channel 1")
{
    vt::MidiOutVoice v;
    Recorder rec;
    v.beginBlock (&rec, 256);
    CHECK (rec.got == std::vector<Msg> { cc (0, 123, 0) });
}

TEST_CASE ("midi voice: the note-off step, and messages without a buffer")
{
    Fixture f;
    f.v.moveTo (7);
    f.v.noteOff(); // nothing sounds: nothing sent
    CHECK (f.rec.got.empty());
    f.on (8, 50);
    f.v.moveTo (30);
    f.v.noteOff();
    CHECK (f.rec.got == (std::vector<Msg> { on (8, 50, 102), off (30, 50) }));
    // Outside the callback nothing is written, but the voice still knows what it played.
    f.v.endBlock();
    f.v.noteOn (52, 0.5f, false, f.p, false);
    CHECK (f.v.sounding == 52);
    CHECK (f.rec.got.size() == 2);
}

TEST_CASE ("midi voice: positions stay inside the block and never go back")
{
    Fixture f (100);
    f.v.moveTo (150);
    CHECK (f.v.eventPos == 99);
    f.v.moveTo (-4);
    CHECK (f.v.eventPos == 0);
    f.on (60, 40);
    f.v.moveTo (20); // a line note of the sub-block after a host note later in it
    CHECK (f.v.eventPos == 60);
    f.nextBlock (100);
    f.v.moveTo (20);
    CHECK (f.v.eventPos == 20);
}

TEST_CASE ("midi voice: controller 74 carries the per-note tone")
{
    struct Case
    {
        float tone;
        int want;
    };
    for (const auto& c : { Case { 0.0f, 64 }, Case { 1.2f, 114 }, Case { -1.2f, 14 }, Case { 0.6f, 89 }, Case { 9.0f, 127 }, Case { -9.0f, 0 } })
    {
        CAPTURE (c.tone);
        CHECK (vt::MidiOutVoice::toneValue (c.tone) == c.want);
    }
}

TEST_CASE ("midi player: the line's tone is sent once per change, neutral once when variation stops")
{
    vt::MidiOutVoice v;
    Recorder rec;
    std::atomic<int> a { 0 }, b { 0 }, c { 0 }, g { 0 };
    vt::MidiVoicePlayer player (v, { a, b, c, g });
    v.beginBlock (&rec, 512);
    rec.got.clear();
    vt::VoiceParams p;
    vt::NoteVary bright;
    bright.tone = 1.2f;
    player.lineVary (0, 4, true, bright);
    player.lineNoteOn (0, 4, 40, 0.8f, false, p, false);
    player.lineVary (0, 100, true, bright);
    player.lineNoteOn (0, 100, 41, 0.8f, false, p, false);
    player.lineVary (0, 200, false, vt::NoteVary {});
    player.lineNoteOn (0, 200, 42, 0.8f, false, p, false);
    CHECK_MESSAGE (rec.got == (std::vector<Msg> { cc (4, 74, 114), on (4, 40, 102), off (100, 40), on (100, 41, 102), cc (200, 74, 64), off (200, 41), on (200, 42, 102) }),
                   show (rec.got));
    CHECK (a == 42);
    CHECK (g == 3);
    // Pieces of a block write at block positions.
    player.setSampleBase (256);
    player.release (10, 0.1f);
    CHECK (rec.got.back() == off (266, 42));
}
