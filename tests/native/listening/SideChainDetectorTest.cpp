#include <doctest/doctest.h>

#include <limits>
#include <string>

#include "SideChainDriver.h"

using namespace twtest;

namespace
{
std::string histText (const std::array<std::atomic<float>, 32>& h)
{
    std::string s;
    for (int i = 0; i < 32; ++i)
        s += std::to_string (i) + ":" + std::to_string (h[(size_t) i].load()) + " ";
    return s;
}

float sumOf (const std::array<std::atomic<float>, 32>& h)
{
    float s = 0.0f;
    for (auto& v : h)
        s += v.load();
    return s;
}
} // namespace

TEST_CASE ("kicks: a kick on every quarter for 8 bars fills only the quarter slots")
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        CAPTURE (sr);
        SideChainDriver d;
        d.sr = sr;
        std::vector<float> s ((size_t) (16.2 * sr), 0.0f);
        for (int q = 0; q < 32; ++q)
            addKick (s, sr, q * 0.5);
        d.run (s);
        INFO (histText (d.det.kickHist));
        CHECK (d.onsets == 32);
        for (int slot = 0; slot < 32; ++slot)
        {
            CAPTURE (slot);
            if (slot % 4 == 0)
                CHECK (d.det.kickHist[(size_t) slot].load() > 3.0f);
            else
                CHECK (d.det.kickHist[(size_t) slot].load() == 0.0f);
        }
        // Detection lags the kick's start by a millisecond or so: well under a 16th.
        for (int slot = 0; slot < 32; slot += 4)
            CHECK (std::abs (d.det.kickOffset[(size_t) slot].load()) < 0.05f);
        CHECK (d.det.kickGen.load() == 32);
        CHECK (d.det.kickLen.load() > 0.02f);
        CHECK (d.det.kickLen.load() < 0.3f);
        CHECK (d.det.kickAgo.load() == doctest::Approx (0.7).epsilon (0.02));
        CHECK (d.det.inputPresent.load());
        // Mid and high bands stay quiet for a pure low kick.
        CHECK (sumOf (d.det.midHits) == 0.0f);
        CHECK (d.det.hitsGen.load() == 0);
    }
}

TEST_CASE ("kicks: onsets closer than 90 ms count once")
{
    struct Case
    {
        double gap;
        int count;
    };
    for (Case c : { Case { 0.080, 1 }, Case { 0.100, 2 } })
    {
        CAPTURE (c.gap);
        SideChainDriver d;
        std::vector<float> s ((size_t) (1.0 * d.sr), 0.0f);
        addKick (s, d.sr, 0.2, 0.08, 0.006, 0.03);
        addKick (s, d.sr, 0.2 + c.gap, 0.08, 0.006, 0.03);
        d.run (s);
        CHECK (d.onsets == c.count);
        CHECK (sumOf (d.det.kickHist) == doctest::Approx (c.count == 1 ? 1.0 : 1.985));
    }
}

TEST_CASE ("kicks: the slot offset starts at the first kick's offset and then moves 15 % of the way")
{
    SideChainDriver d;
    const double s16 = d.secondsPer16th();
    std::vector<float> s ((size_t) (4.0 * d.sr), 0.0f);
    addKick (s, d.sr, 4 * s16);            // on the grid
    addKick (s, d.sr, (4 + 16) * s16 + 0.2 * s16); // a bar later, 0.2 of a 16th late
    d.run (s);
    // The on-grid kick is seen a little after it starts; the late one moves the slot's
    // offset 15 % of the way towards its own.
    const float onGrid = d.det.kickOffset[4].load();
    CHECK (onGrid >= 0.0f);
    CHECK (onGrid < 0.03f);
    // absolute tolerances: a relative one around these small offsets would pass a wrong rate
    CHECK (std::abs (d.det.kickOffset[20].load() - (0.2f + onGrid)) < 0.005f); // its own slot
    CHECK (d.det.kickHist[4].load() == doctest::Approx (0.985f));
    CHECK (d.det.kickHist[20].load() == doctest::Approx (1.0f));

    // Two kicks in one slot: the second (0.2 late) pulls the first's offset 15 % towards it.
    SideChainDriver e;
    std::vector<float> t ((size_t) (9.0 * e.sr), 0.0f);
    addKick (t, e.sr, 4 * s16);
    addKick (t, e.sr, (4 + 32) * s16 + 0.2 * s16); // two bars later: the same slot
    e.run (t);
    const float o = e.det.kickOffset[4].load();
    CHECK (std::abs (o - (onGrid + 0.15f * 0.2f)) < 0.005f);
    CHECK (e.det.kickHist[4].load() == doctest::Approx (1.985f));
}

TEST_CASE ("kicks: positions wrap every 32 16ths, a negative position wraps too")
{
    SideChainDriver d;
    std::vector<float> s ((size_t) (5.0 * d.sr), 0.0f);
    addKick (s, d.sr, 33 * d.secondsPer16th());
    d.run (s);
    CHECK (d.det.kickHist[1].load() == 1.0f);

    SideChainDriver pre; // a pre-roll that starts one 16th before zero
    pre.ppq = -0.25;
    std::vector<float> p ((size_t) (0.5 * pre.sr), 0.0f);
    addKick (p, pre.sr, 0.0);
    pre.run (p);
    CHECK (pre.det.kickHist[31].load() == 1.0f);
}

TEST_CASE ("kicks: with the transport stopped onsets still count and measure, but nothing is placed")
{
    SideChainDriver d;
    d.playing = false;
    std::vector<float> s ((size_t) (2.0 * d.sr), 0.0f);
    for (int k = 0; k < 4; ++k)
    {
        addKick (s, d.sr, k * 0.5);
        addNoiseHit (s, d.sr, k * 0.5 + 0.25, 1000.0, 3000.0);
    }
    d.run (s);
    CHECK (d.onsets == 4);
    CHECK (d.det.kickGen.load() == 4);
    CHECK (d.det.kickAgo.load() < 0.55); // the last kick began at 1.5 s of 2
    CHECK (sumOf (d.det.kickHist) == 0.0f);
    CHECK (sumOf (d.det.midHits) == 0.0f);
    CHECK (d.det.hitsGen.load() == 0);
}

TEST_CASE ("hits: mid-band noise on beats 2 and 4 fills the mid slots 4, 12, 20 and 28")
{
    for (double sr : { 44100.0, 48000.0 })
    {
        CAPTURE (sr);
        SideChainDriver d;
        d.sr = sr;
        std::vector<float> s ((size_t) (8.2 * sr), 0.0f);
        for (int q = 0; q < 16; ++q)
        {
            addKick (s, sr, q * 0.5);
            if (q % 2 == 1)
                addNoiseHit (s, sr, q * 0.5, 1000.0, 3000.0, 0.3, (unsigned) q);
        }
        d.run (s);
        INFO (histText (d.det.midHits));
        for (int slot = 0; slot < 32; ++slot)
        {
            CAPTURE (slot);
            if (slot % 8 == 4)
                CHECK (d.det.midHits[(size_t) slot].load() > 1.5f);
            else
                CHECK (d.det.midHits[(size_t) slot].load() == 0.0f);
        }
        CHECK (d.det.hitsGen.load() >= 8);
        // The kicks themselves still land on every quarter.
        for (int slot = 0; slot < 32; slot += 4)
            CHECK (d.det.kickHist[(size_t) slot].load() > 1.5f);
    }
}

TEST_CASE ("hits: high-band noise lands in the high histogram only")
{
    SideChainDriver d;
    std::vector<float> s ((size_t) (4.2 * d.sr), 0.0f);
    for (int e = 0; e < 16; ++e) // eighth notes over two bars
        addNoiseHit (s, d.sr, e * 0.25, 7000.0, 12000.0, 0.2, (unsigned) e, 0.015);
    d.run (s);
    INFO (histText (d.det.highHits));
    for (int slot = 0; slot < 32; ++slot)
    {
        CAPTURE (slot);
        if (slot % 2 == 0)
            CHECK (d.det.highHits[(size_t) slot].load() > 0.5f);
        else
            CHECK (d.det.highHits[(size_t) slot].load() == 0.0f);
    }
    CHECK (sumOf (d.det.kickHist) == 0.0f);
}

TEST_CASE ("hits: a mid hit under 3 % of the kick envelope is taken for the kick's own click")
{
    SideChainDriver d;
    std::vector<float> s ((size_t) (2.0 * d.sr), 0.0f);
    addKick (s, d.sr, 0.5, 0.9, 0.2, 0.5);               // a long, loud kick
    addNoiseHit (s, d.sr, 0.52, 1000.0, 3000.0, 0.02);   // a faint click on top of it
    addNoiseHit (s, d.sr, 1.5, 1000.0, 3000.0, 0.02);    // the same hit alone
    d.run (s);
    INFO (histText (d.det.midHits));
    CHECK (d.det.midHits[4].load() == 0.0f);
    CHECK (d.det.midHits[12].load() == 1.0f);
}

TEST_CASE ("kicks: a kick that never decays ends its length measurement at half a second")
{
    SideChainDriver d;
    std::vector<float> s ((size_t) (2.0 * d.sr), 0.0f);
    addKick (s, d.sr, 0.1, 0.5, 1e9, 1.5);
    d.run (s);
    CHECK (d.det.kickGen.load() == 1);
    CHECK (d.det.kickLen.load() == doctest::Approx (0.5).epsilon (0.001));
}

TEST_CASE ("side chain: the meter holds the block peak and falls 0.6 dB per 512 samples")
{
    SideChainDriver d;
    std::vector<float> s (512, 0.0f);
    s[100] = 0.5f;
    d.run (s);
    CHECK (d.det.inputPeakDb.load() == doctest::Approx (20.0 * std::log10 (0.5)));
    d.run (std::vector<float> (1024, 0.0f)); // two silent blocks
    CHECK (d.det.inputPeakDb.load() == doctest::Approx (20.0 * std::log10 (0.5) - 1.2).epsilon (1e-4));

    // Without side-chain channels the meter reads -120 and kickAgo holds.
    std::vector<float> k ((size_t) d.sr, 0.0f);
    addKick (k, d.sr, 0.1);
    d.run (k);
    const double ago = d.det.kickAgo.load();
    d.det.noInput();
    CHECK (d.det.inputPeakDb.load() == -120.0f);
    CHECK_FALSE (d.det.inputPresent.load());
    CHECK (d.det.onsetCount() == 0);
    CHECK (d.det.kickAgo.load() == ago);

    // A buffer flagged silent counts as silence for the meter.
    vt::SideChainDetector::Block b;
    b.silent = true;
    const float* ch[1] = { s.data() };
    d.det.process (ch, 1, 512, b);
    CHECK (d.det.inputPeakDb.load() == -120.0f);
}

TEST_CASE ("kicks: at most 16 onsets are listed for one block")
{
    SideChainDriver d;
    d.block = 48000 * 3;
    std::vector<float> s ((size_t) d.block, 0.0f);
    for (int k = 0; k < 20; ++k)
        addKick (s, d.sr, 0.05 + k * 0.14, 0.08, 0.006, 0.03);
    d.run (s);
    CHECK (d.onsets == 16);
    CHECK (d.det.kickGen.load() == 20);
}

TEST_CASE ("side chain: a NaN or an infinity from the host does not leave the detectors deaf")
{
    // A broken plug-in upstream can hand on a non-finite sample; the detectors' filters
    // would keep it for good and never find a kick again.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        CAPTURE (bad);
        SideChainDriver d;
        std::vector<float> s ((size_t) (4.2 * d.sr), 0.0f);
        for (int q = 0; q < 8; ++q)
            addKick (s, d.sr, 0.1 + q * 0.5);
        for (int q = 0; q < 4; ++q)
            addNoiseHit (s, d.sr, 0.35 + q * 1.0, 800.0, 2500.0, 0.3, 11u + (unsigned) q);
        s[100] = bad;
        d.run (s);
        CHECK (d.onsets == 8);
        CHECK (d.det.hitsGen.load() == 4);
        CHECK (std::isfinite (d.det.kickEnvelope()));
        CHECK (std::isfinite (d.det.kickLen.load()));
        for (const auto& v : d.det.kickHist)
            CHECK (std::isfinite (v.load()));
        CHECK (std::isfinite (d.det.inputPeakDb.load()));
    }
}

TEST_CASE ("kicks: 101 s of side chain without a kick still reads no kick yet, then ages from the first one")
{
    SideChainDriver d;
    d.sr = 8000.0; // the age only counts samples; a low rate keeps 101 s quick
    // a quiet high tone: signal on the side chain, nothing in the kick band
    std::vector<float> tone ((size_t) (101.0 * d.sr));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.05f * (float) std::sin (2.0 * 3.14159265358979 * 1500.0 * (double) i / d.sr);
    d.run (tone);
    CHECK (d.onsets == 0);
    CHECK (d.det.kickAgo.load() == vt::SideChainDetector::kNoKickYet);
    d.run (std::vector<float> ((size_t) (5.0 * d.sr), 0.0f)); // silence skips the per-sample work
    CHECK (d.det.kickAgo.load() == vt::SideChainDetector::kNoKickYet);

    std::vector<float> k ((size_t) d.sr, 0.0f);
    addKick (k, d.sr, 0.1);
    d.run (k);
    CHECK (d.onsets == 1);
    // the age is counted per block: within one block (64 ms here) of the kick's time
    const double block = d.block / d.sr;
    CHECK (std::abs (d.det.kickAgo.load() - 0.9) <= block);
    d.run (std::vector<float> ((size_t) (101.0 * d.sr), 0.0f));
    CHECK (std::abs (d.det.kickAgo.load() - 101.9) <= block);
}
