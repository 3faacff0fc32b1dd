/*
 * Checks how applyDepth scales tilt, pick and level across the depth range, with doctest
 * rebuilding the base values for each subcase.
 */
#include <doctest/doctest.h>

#include <initializer_list>
#include <limits>

#include "playback/VoiceParams.h"

TEST_CASE ("depth macro")
{
    vt::VoiceParams base;
    base.tilt = 0.9f;
    base.pick = 0.8f;
    base.vol = 0.8f;

    SUBCASE ("within +-0.0001 returns the values exactly")
    {
        for (float d : { 0.0f, 0.0001f, -0.0001f })
        {
            // Exact comparison is intended: the dead zone includes both its ends.
            auto p = vt::applyDepth (base, d);
            CHECK (p.tilt == base.tilt);
            CHECK (p.vol == base.vol);
            CHECK (p.pick == base.pick);
        }
    }
    SUBCASE ("full depth limits tilt and pick, raises the level 3.5 dB")
    {
        auto p = vt::applyDepth (base, 1.0f);
        CHECK (p.tilt == 1.0f);
        CHECK (p.pick == 1.0f);
        CHECK (p.vol / base.vol == doctest::Approx (1.496).epsilon (0.001));
        CHECK (p.cut == base.cut); // other fields untouched
    }
    SUBCASE ("the opposite end lowers tilt, level 2.5 dB and halves pick")
    {
        auto p = vt::applyDepth (base, -1.0f);
        // Tilt drops by 0.3, from 0.9 to 0.6; a loss of 2.5 dB is a factor of 0.750.
        CHECK (p.tilt == doctest::Approx (0.6));
        CHECK (p.vol / base.vol == doctest::Approx (0.750).epsilon (0.001));
        CHECK (p.pick == doctest::Approx (0.4));
    }
    SUBCASE ("out-of-range and non-finite depth are limited")
    {
        // A depth of 5 acts as 1.
        CHECK (vt::applyDepth (base, 5.0f).vol == vt::applyDepth (base, 1.0f).vol);
        // NaN acts as no depth, so the level stays unchanged instead of turning into NaN.
        CHECK (vt::applyDepth (base, std::numeric_limits<float>::quiet_NaN()).vol == base.vol);
    }
}
