/*
 * Pins the JSON text of an analysis result by comparing whole strings, so key order, number format
 * and null handling are all part of the test. A hand-filled result covers ordinary values, an
 * untouched default one covers the empty case, and the rounding helper is checked alone. The last
 * case is separate and fixes the layout of the scale table.
 */
#include <doctest/doctest.h>

#include <string>

#include "listening/AnalysisJson.h"
#include "playback/Scales.h"

namespace
{
// Joins n zeros with commas and none at the end, so zeros (30) can close an array after three
// values written by hand, giving 33 entries.
std::string zeros (int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += i == 0 ? "0" : ",0";
    return s;
}
} // namespace

TEST_CASE ("analysis JSON: keys in order, arrays rounded, unmeasured medians as null")
{
    vt::AnalysisResult r;
    vt::Note n;
    n.t0 = 0.25;
    n.t1 = 0.5;
    n.mf = 45.5f;
    n.m = 46;
    n.db = -6.5f;
    n.slide = true;
    n.trans = 0.03;
    r.notes.push_back (n);
    r.midi = { 45.126f, -1.0f, 45.004f };
    r.hopS = 0.5;
    r.fit = 0.75f;
    r.bpm = 120;
    r.dur = 2.5;
    r.truncated = true;
    r.profile[1] = 1.0f;
    r.profile[2] = 0.333333f;
    r.early[1] = 1.0f;
    // Just under half of 0.00001, so at five decimals it becomes the 0 that opens zeros (30) in
    // the expected text.
    r.early[3] = 0.0000049f;
    r.peaks = { -0.12345f, 0.0015f, -0.0015f };
    r.onsets = 3;
    r.sustain = 0.5f;
    r.harmFrames = 2;

    const std::string expect =
        "{\"notes\":[{\"t0\":0.25,\"t1\":0.5,\"mf\":45.5,\"m\":46,\"db\":-6.5,\"slide\":true,\"trans\":0.03}],"
        "\"midi\":[45.13,-1,45],\"hopS\":0.5,"
        "\"key\":{\"root\":4,\"minor\":true,\"fit\":0.75,\"alt\":{\"root\":7,\"minor\":false}},"
        "\"bpm\":120,\"dur\":2.5,\"truncated\":true,"
        "\"profile\":[0,1,0.33333," + zeros (30) + "],"
        "\"early\":[0,1,0," + zeros (30) + "],"
        "\"peaks\":[-0.123,0.002,-0.002],\"onsets\":3,"
        "\"stats\":{\"attack\":null,\"sustain\":0.5,\"decay\":null,\"release\":null,\"glide\":null,"
        "\"legato\":0.8,\"slideRate\":0,\"octRate\":0,\"density\":0.45,\"cutMult\":16,\"envAmt\":0.3,"
        "\"centroid\":1,\"earlyCentroid\":1,\"oddEven\":1,\"hMax\":1,\"harmFrames\":2}}";
    CHECK (vt::analysisJson (r) == expect);
}

TEST_CASE ("analysis JSON: rounding is half away from zero")
{
    // 0.125 and 2.5 are exact in binary, so these are real ties: 12.5 hundredths go to 13, where
    // rounding to even would give 12.
    CHECK (vt::roundTo (0.125, 2) == doctest::Approx (0.13));
    CHECK (vt::roundTo (-0.125, 2) == doctest::Approx (-0.13));
    CHECK (vt::roundTo (2.5, 0) == 3.0);
    CHECK (vt::roundTo (-2.5, 0) == -3.0);
}

TEST_CASE ("analysis JSON: a default result still has 33 profile entries and no NaN text")
{
    const auto text = vt::analysisJson (vt::AnalysisResult {});
    CHECK (text.find ("\"notes\":[]") != std::string::npos);
    CHECK (text.find ("\"profile\":[" + zeros (33) + "]") != std::string::npos);
    CHECK (text.find ("nan") == std::string::npos);
    CHECK (text.find ("inf") == std::string::npos);
}

TEST_CASE ("scales: eight scales in the parameter's order")
{
    REQUIRE (vt::kScales.size() == 8);
    CHECK (std::string (vt::kScales[0].name) == "Minor");
    CHECK (vt::kScales[5].steps[6] == 11); // harmonic minor's raised seventh
    CHECK (vt::kScales[6].size == 5);
    CHECK (vt::kScales[7].steps[4] == 9);
    for (const auto& s : vt::kScales)
        CHECK (s.steps[0] == 0);
}
