#pragma once

#include <string>

#include "listening/AnalysisResult.h"

namespace vt
{
/** The analysis as one JSON object (keys "notes", "midi", "hopS", "key", "bpm", "dur",
    "truncated", "profile", "early", "peaks", "onsets", "stats", in that order), the form
    the page and the saved state use. */
std::string analysisJson (const AnalysisResult& r);

/** Rounds half away from zero to the given number of decimal places. */
double roundTo (double v, int decimals);
} // namespace vt
