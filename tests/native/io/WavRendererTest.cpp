#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "io/WavRenderer.h"
#include "listening/BassAnalyzer.h"
#include "LoopSeam.h"

namespace
{
vt::ExportNote note (double s, double l, int m, bool sl = false, bool ti = false)
{
    vt::ExportNote n;
    n.s = s;
    n.l = l;
    n.m = m;
    n.sl = sl;
    n.ti = ti;
    return n;
}

vt::ExportItem line (std::vector<vt::ExportNote> notes, double push = 0.0)
{
    vt::ExportItem item;
    item.notes = std::move (notes);
    item.push = push;
    return item;
}

vt::RenderSpec spec (int bars = 1, double sr = 48000.0, double bpm = 120.0)
{
    vt::RenderSpec s;
    s.sampleRate = sr;
    s.bpm = bpm;
    s.bars = bars;
    return s;
}

std::vector<float> render (const vt::ExportItem& item, const vt::RenderSpec& s, int piece = 1000,
                           double settle = vt::WavRenderer::kSettleSeconds)
{
    vt::WavRenderer r (item, s, settle);
    std::vector<float> out ((size_t) r.length());
    for (size_t at = 0; at < out.size();)
        at += (size_t) r.next (out.data() + at, (int) std::min<size_t> ((size_t) piece, out.size() - at));
    return out;
}

std::vector<vt::RenderEvent> ofPass (const std::vector<vt::RenderEvent>& all, std::int64_t from, std::int64_t to)
{
    std::vector<vt::RenderEvent> out;
    for (const auto& e : all)
        if (e.position >= from && e.position < to)
            out.push_back (e);
    return out;
}
} // namespace

TEST_CASE ("wav render: the loop's length")
{
    struct Case
    {
        int bars;
        double sr, bpm;
        std::int64_t frames;
    };
    for (const auto c : { Case { 1, 48000, 120, 96000 }, Case { 200, 48000, 120, 64 * 96000 }, Case { 0, 48000, 120, 96000 },
                          Case { 1, 0, 120, 96000 }, Case { 1, 44100, 1000, 35280 }, Case { 64, 192000, 30, 98304000 } })
    {
        CAPTURE (c.bars);
        CAPTURE (c.bpm);
        CHECK (vt::renderLoopLength (spec (c.bars, c.sr, c.bpm)) == c.frames);
    }
}

TEST_CASE ("wav render: note events over the two passes")
{
    const auto L = vt::renderLoopLength (spec());
    const double s16 = 6000.0, gap = 192.0;

    SUBCASE ("a note followed by a sliding note has no note-off; the first note never slides in")
    {
        const auto ev = renderEvents (line ({ note (0, 4, 40, true), note (4, 4, 43, true) }), spec());
        const auto pass = ofPass (ev, L, 2 * L);
        REQUIRE (pass.size() == 3);
        CHECK ((pass[0].on && ! pass[0].slide && pass[0].note == 40));
        CHECK ((pass[1].on && pass[1].slide && pass[1].note == 43));
        CHECK ((! pass[2].on && pass[2].position == L + (std::int64_t) (8 * s16 - gap)));
    }
    SUBCASE ("a tied note passing the next, different note holds on, and the next starts without an attack")
    {
        const auto ev = renderEvents (line ({ note (0, 6, 40, false, true), note (4, 4, 43) }), spec());
        const auto pass = ofPass (ev, L, 2 * L);
        REQUIRE (pass.size() == 3);
        CHECK ((pass[0].on && pass[1].on && pass[1].tie && ! pass[0].tie));
        CHECK (! pass[2].on);
    }
    SUBCASE ("with a 20 ms push the note at step 0 starts at once, 20 ms before the second pass, and 20 ms before the file's end")
    {
        const auto ev = renderEvents (line ({ note (0, 4, 40) }, 20.0), spec());
        REQUIRE (ev.size() == 5);
        CHECK (ev[0].position == -960);
        CHECK ((ev[2].on && ev[2].position == L - 960));
        // The next loop's start, heard at the file's end as the file's start hears it.
        CHECK ((ev[4].on && ev[4].position == 2 * L - 960));
    }
    SUBCASE ("a note that starts past the loop's end is not played at all")
    {
        const auto ev = renderEvents (line ({ note (0, 4, 40), note (16, 2, 50), note (20, 2, 52) }), spec());
        CHECK (std::none_of (ev.begin(), ev.end(), [] (const vt::RenderEvent& e) { return e.note >= 50; }));
    }
    SUBCASE ("at one position a note-off comes before a note-on")
    {
        const auto ev = renderEvents (line ({ note (0, 16, 40) }), spec());
        const auto pass = ofPass (ev, L - 1000, L + 1);
        REQUIRE (pass.size() == 2);
        CHECK ((! pass[0].on && pass[1].on));
    }
}

TEST_CASE ("wav render: the output in pieces is the same output")
{
    const auto item = line ({ note (0, 3, 36), note (4, 2, 43, true), note (8, 6, 40), note (14, 1, 47) });
    auto s = spec (1);
    s.setup.vary.on = true;
    s.setup.vary.amt = 0.8f;
    s.setup.duck = 0.7f;
    const auto whole = render (item, s, 1 << 20), bits = render (item, s, 37);
    CHECK (whole == bits);
}

TEST_CASE ("wav render: a loud line never exceeds full scale")
{
    auto s = spec (2);
    s.setup.params.vol = 1.0f;
    s.setup.params.drive = 1.0f;
    s.setup.params.sub = 1.0f;
    const auto out = render (line ({ note (0, 8, 28), note (8, 8, 33), note (16, 16, 24) }), s);
    float peak = 0.0f;
    for (float x : out)
        peak = std::max (peak, std::abs (x));
    CHECK (peak <= 1.0f);
    CHECK (peak > 0.3f);
}

TEST_CASE ("wav render: duck 1 dips 6 dB on every quarter within 15 ms")
{
    auto quiet = spec (1);
    quiet.setup.params.vol = 0.15f;
    quiet.setup.params.sus = 1.0f;
    quiet.setup.params.atk = 0.001f;
    const auto item = line ({ note (0, 16, 40) });
    const auto dry = render (item, quiet);
    auto ducked = quiet;
    ducked.setup.duck = 1.0f;
    const auto wet = render (item, ducked);

    // The level over a few cycles around a time, as a ratio of ducked to dry.
    auto ratio = [&] (double seconds) {
        const auto at = (size_t) (seconds * 48000.0);
        double a = 0, b = 0;
        for (size_t i = at - 48; i < at + 48; ++i)
        {
            a += wet[i] * wet[i];
            b += dry[i] * dry[i];
        }
        return std::sqrt (a / b);
    };
    const double six = std::pow (10.0, -6.0 / 20.0);
    for (int beat = 1; beat < 4; ++beat)
    {
        CAPTURE (beat);
        const double t = beat * 0.5;
        CHECK (ratio (t + 0.016) == doctest::Approx (six).epsilon (0.03));
        CHECK (ratio (t + 0.04) == doctest::Approx (six).epsilon (0.03));
        CHECK (ratio (t + 0.2) == doctest::Approx (1.0).epsilon (0.02));
    }
}

TEST_CASE ("wav render: each pass restarts the phases before the attack after the longest quiet")
{
    const auto L = vt::renderLoopLength (spec());
    // The quiet before the note at step 10 (from the note-off at step 3) is the longest.
    const auto plan = vt::renderPlan (line ({ note (0, 3, 36), note (4, 2, 43), note (10, 2, 40), note (13, 3, 38) }), spec());
    REQUIRE (plan.restarts.size() == 2);
    for (int pass = 0; pass < 2; ++pass)
    {
        CAPTURE (pass);
        const auto& r = plan.restarts[(size_t) pass];
        CHECK (r.end == pass * L + 10 * 6000);
        CHECK (r.end - r.start == 480); // 10 ms
    }
    // A slide or a tie has no attack to restart before; a line of nothing else has none.
    CHECK (vt::renderPlan (line ({ note (0, 10, 40, false, true), note (8, 10, 43, false, true) }), spec()).restarts.empty());
    // With a 20 ms push the next loop's restart, before its first note, falls in the file's end.
    const auto pushed = vt::renderPlan (line ({ note (0, 4, 40), note (8, 2, 43) }, 20.0), spec());
    REQUIRE (pushed.restarts.size() == 3);
    CHECK (pushed.restarts[2].end == 2 * L - 960);
}

TEST_CASE ("wav render: the loop's end runs into its start, whatever the line's feel and sound")
{
    // The file is the second pass; played round, its last sample leads into its first. The
    // music that follows it is the third pass, which must begin as the second began: the
    // seam is measured against the same boundary where the two-bar line (the bar twice) goes on.
    struct Case
    {
        const char* what;
        std::vector<vt::ExportNote> bar;
        double push;
        void (*sound) (vt::RenderSpec&);
    };
    const Case cases[] = {
        { "a pushed first note that starts before the loop", { note (0, 3, 36), note (6, 4, 43), note (12, 4, 38) }, 15.0,
          [] (vt::RenderSpec&) {} },
        { "a slide and a tie across the end",
          { note (0, 3, 36), note (4, 2, 43, true), note (8, 2, 40), note (12, 6, 45, false, true) }, 0.0,
          [] (vt::RenderSpec& s) {
              s.setup.params.glide = 0.1f;
              s.setup.params.detune = 0.4f;
          } },
        { "varied notes, a ducked beat and a long release", { note (1, 2, 40), note (6, 2, 33), note (11, 4, 35) }, 0.0,
          [] (vt::RenderSpec& s) {
              s.setup.params.rel = 0.8f;
              s.setup.params.pick = 1.0f;
              s.setup.vary.on = true;
              s.setup.vary.amt = 1.0f;
              s.setup.duck = 1.0f;
          } },
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            CAPTURE (rate);
            CAPTURE (std::string (c.what));
            auto one = spec (1, rate), two = spec (2, rate);
            c.sound (one);
            c.sound (two);
            auto twice = c.bar;
            for (auto n : c.bar)
            {
                n.s += 16.0;
                twice.push_back (n);
            }
            const auto a = render (line (c.bar, c.push), one), b = render (line (twice, c.push), two);
            const auto L = (std::int64_t) a.size();
            const int reach = (int) (rate / 1000.0);
            const double mid = twtest::largestStepNear (b, L, reach);
            MESSAGE ("seam " << std::abs (a.front() - a.back()) << ", mid-file " << mid);
            CHECK (twtest::largestStepNear (a, 0, reach) <= 1.5 * mid + 1.0e-4);
        }
}

TEST_CASE ("wav render: the analyser hears the line's notes")
{
    const std::vector<int> pitches { 36, 43, 40, 38, 45, 41, 36, 33 };
    std::vector<vt::ExportNote> notes;
    for (size_t i = 0; i < pitches.size(); ++i)
        notes.push_back (note (4.0 * (double) i, 3.0, pitches[i]));
    auto s = spec (2);
    s.setup.params.sub = 0.0f; // the sine an octave down would read as the note
    const auto out = render (line (notes), s);
    const auto r = vt::analyzeBass (out.data(), (int) out.size(), 48000.0, nullptr, nullptr);
    REQUIRE (r.notes.size() == pitches.size());
    for (size_t i = 0; i < pitches.size(); ++i)
    {
        CAPTURE (i);
        CHECK (r.notes[i].m == pitches[i]);
        CHECK (r.notes[i].t0 == doctest::Approx ((double) i * 0.5).epsilon (0.05));
    }
}

TEST_CASE ("wav render: a tone shape's harmonics reach the voice")
{
    const auto item = line ({ note (0, 8, 40) });
    auto plain = spec (1);
    auto shaped = plain;
    std::array<float, 33> h {};
    h[1] = 1.0f; // the fundamental alone
    shaped.setup.harmonics = h;
    const auto a = render (item, plain), b = render (item, shaped);
    CHECK (a != b);
    // With no upper harmonics the waveform turns gentler: less change from sample to sample.
    double da = 0, db = 0;
    for (size_t i = 1; i < 24000; ++i)
    {
        da += std::abs (a[i] - a[i - 1]);
        db += std::abs (b[i] - b[i - 1]);
    }
    CHECK (db < da);
}

// Whatever the line and settings, a render is one loop long, finite, within full scale,
// and its events come in the order they apply.
TEST_CASE ("wav render: every kind of line renders safely")
{
    std::uint32_t seed = 99;
    auto rnd = [&seed] (double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (seed >> 8) / 16777216.0;
    };
    for (int run = 0; run < 40; ++run)
    {
        CAPTURE (run);
        vt::ExportItem item;
        item.swing = rnd (-0.5, 1.0);
        item.push = rnd (-5, 30);
        const int count = (int) rnd (1, 12);
        for (int i = 0; i < count; ++i)
        {
            auto n = note (rnd (-2, 40), rnd (-1, 20), (int) rnd (-10, 140), rnd (0, 1) < 0.4, rnd (0, 1) < 0.4);
            n.nd = rnd (-3, 3);
            n.v = (float) rnd (-0.5, 1.5);
            item.notes.push_back (n);
        }
        auto s = spec ((int) rnd (-2, 3), rnd (0, 1) < 0.5 ? 44100.0 : 96000.0, rnd (20, 400));
        s.setup.vary.on = rnd (0, 1) < 0.5;
        s.setup.vary.amt = (float) rnd (0, 1.5);
        s.setup.vary.seed = (std::int32_t) rnd (-1000, 1000);
        s.setup.duck = (float) rnd (-0.5, 1.5);
        const auto events = vt::renderEvents (item, s);
        CHECK (std::is_sorted (events.begin(), events.end(), [] (const vt::RenderEvent& a, const vt::RenderEvent& b) {
            return a.position < b.position;
        }));
        CHECK (std::all_of (events.begin(), events.end(), [] (const vt::RenderEvent& e) {
            return e.note >= 0 && e.note <= 127 && e.velocity >= 0.0f && e.velocity <= 1.0f;
        }));
        const auto out = render (item, s, 777);
        CHECK ((std::int64_t) out.size() == vt::renderLoopLength (s));
        CHECK (std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x) && std::abs (x) <= 1.0f; }));
    }
}

// The first pass is made as sound only for its last seconds; before that the voice only moves
// on. The file must be the one a first pass heard throughout gives: notes held, gliding and
// releasing across the loop's end sound the same at the file's start, and a long loop's start
// is unchanged. Allowed: 2^-20 (120 dB down, 8 steps of the 24-bit file), room for the
// limiter, whose float gain can keep a trace of where it started; these files come out equal.
TEST_CASE ("wav render: a first pass heard only at its end gives the same file")
{
    struct Case
    {
        const char* what;
        vt::ExportItem item;
        vt::RenderSpec spec;
    };
    std::vector<Case> cases;
    {
        // A tied low note held over the end into the first note, a ringing low filter.
        auto s = spec (8, 44100.0, 110.0);
        s.setup.params.res = 14.0f;
        s.setup.params.cut = 1.5f;
        s.setup.params.detune = 0.3f;
        cases.push_back ({ "a note held over the end", line ({ note (0, 4, 28), note (6, 2, 33), note (120, 12, 26, false, true) }, 10.0), s });
    }
    {
        // A one-second release from the loop's last 16th into the file's start.
        auto s = spec (8, 48000.0, 140.0);
        s.setup.params.rel = 1.0f;
        s.setup.params.mids = 0.7f;
        s.setup.duck = 0.6f;
        cases.push_back ({ "a release over the end", line ({ note (4, 2, 36), note (124, 4, 31) }), s });
    }
    {
        // A glide in the loop's last bar, still sounding at the end; varied notes.
        auto s = spec (8, 96000.0, 128.0);
        s.setup.params.glide = 0.5f;
        s.setup.params.phone = 0.6f;
        s.setup.vary.on = true;
        s.setup.vary.amt = 0.9f;
        cases.push_back ({ "a glide over the end", line ({ note (0, 3, 40), note (112, 8, 36), note (120, 8, 43, true) }), s });
    }
    {
        // Loud enough that the limiter works all the time.
        auto s = spec (8);
        s.setup.params.vol = 1.0f;
        s.setup.params.drive = 1.0f;
        s.setup.params.sub = 1.0f;
        std::vector<vt::ExportNote> notes;
        for (int i = 0; i < 32; ++i)
            notes.push_back (note (4 * i, 4, 24 + (i * 5) % 12));
        cases.push_back ({ "the limiter at work", line (notes), s });
    }
    {
        // The longest loop: 64 bars, a note every 16th.
        auto s = spec (64, 48000.0, 300.0);
        s.setup.duck = 1.0f;
        s.setup.vary.on = true;
        std::vector<vt::ExportNote> notes;
        for (int i = 0; i < 64 * 16; ++i)
            notes.push_back (note (i, i % 3 == 0 ? 1.5 : 0.8, 28 + (i * 7) % 24, i % 4 == 1, i % 5 == 0));
        cases.push_back ({ "a 64-bar loop", line (notes), s });
    }
    for (const auto& c : cases)
    {
        CAPTURE (std::string (c.what));
        const auto a = render (c.item, c.spec, 4096), b = render (c.item, c.spec, 4096, 1e9);
        REQUIRE (a.size() == b.size());
        double worst = 0.0, start = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, (double) std::abs (a[i] - b[i]));
        for (size_t i = 0; i < 480; ++i)
            start += (double) a[i] * a[i];
        CHECK (worst <= std::ldexp (1.0, -20));
        CHECK (std::sqrt (start / 480.0) > 0.01); // the first 10 ms sound
    }
}
