/*
 * Builds small analysis results and detector states by hand, converts them with the message
 * functions and checks the property names, array sizes and values that come out. No audio is
 * played: the chroma tables are filled by analysing a single job directly, and the kick values are
 * stored straight into the detector.
 */
#include <doctest/doctest.h>

#include "listening/ListeningMessages.h"

TEST_CASE ("listening messages: the analysis var keeps the JSON's keys, order and types")
{
    vt::AnalysisResult r;
    vt::Note n;
    n.t0 = 0.1;
    n.t1 = 0.4;
    n.mf = 40.2f;
    n.m = 40;
    r.notes.push_back (n);
    r.bpm = 96;
    r.attack = -1.0f;
    r.decay = 0.25f;
    const auto v = tw::analysisToVar (r);
    REQUIRE (v.isObject());
    const auto& props = v.getDynamicObject()->getProperties();
    // Names are compared by index, so reordering the properties fails just as a missing one does.
    // The count is required first so that the loop stays within the list.
    const char* order[] = { "notes", "midi", "hopS", "key", "bpm", "dur", "truncated", "profile", "early", "peaks", "onsets", "stats" };
    REQUIRE (props.size() == 12);
    for (int i = 0; i < 12; ++i)
        CHECK (props.getName (i).toString() == order[i]);
    CHECK ((int) v["bpm"] == 96);
    CHECK ((int) v["notes"][0]["m"] == 40);
    CHECK ((double) v["notes"][0]["t1"] == doctest::Approx (0.4));
    CHECK (v["profile"].size() == 33);
    // A negative attack comes out as a void value and not as -1, while the decay of 0.25 is passed
    // on.
    CHECK (v["stats"]["attack"].isVoid());
    CHECK ((double) v["stats"]["decay"] == doctest::Approx (0.25));
    // No key was set on the result, so this pins the default, which reads as minor.
    CHECK ((bool) v["key"]["minor"]);
}

TEST_CASE ("listening messages: a 2-bar line's chroma has 4 slots, 8 beats and the whole song span")
{
    vt::ChromaAnalyser c;
    c.prepare (48000.0);
    vt::ChromaJob job;
    // 16384 samples is the full window L at 48 kHz, four times 4096. The frame is silent but still
    // counts as heard.
    job.samples.assign (16384, 0.0f);
    job.lineSteps = 32;
    job.hop16 = 0.3;
    job.pos = 5.0;
    c.analyseFrame (job);
    auto o = tw::chromaMessage (c);
    CHECK ((int) o->getProperty ("slots") == 4);
    // Tables are flat with 12 pitch classes per row: 4 * 12 = 48 here, 8 * 12 = 96 for the beats
    // and 64 * 12 = 768 for the song. Position 5 lies in the first half bar, so one slot is heard.
    CHECK (o->getProperty ("chroma").size() == 48);
    CHECK (o->getProperty ("tonal").size() == 4);
    CHECK ((int) o->getProperty ("heard") == 1);
    CHECK ((int) o->getProperty ("beatSlots") == 8);
    CHECK (o->getProperty ("beats").size() == 96);
    CHECK (o->getProperty ("song").size() == 768);
    CHECK (o->getProperty ("songFrames").size() == 64);
    CHECK (o->getProperty ("songTonal").size() == 64);

    vt::SideChainDetector d;
    d.kickHist[3].store (1.0f);
    d.kickLen.store (0.12f);
    auto k = tw::kickMessage (d);
    CHECK (k->getProperty ("hist").size() == 32);
    CHECK ((double) k->getProperty ("hist")[3] == 1.0);
    CHECK (k->getProperty ("off").size() == 32);
    CHECK ((double) k->getProperty ("len") == doctest::Approx (0.12));
    auto h = tw::hitsMessage (d);
    CHECK (h->getProperty ("mid").size() == 32);
    CHECK (h->getProperty ("hi").size() == 32);
}
