#pragma once

#include <juce_core/juce_core.h>

#include "playback/Pattern.h"

namespace vt
{
/** Reads a "pattern" object as the page sends it. Missing keys keep their defaults;
    values convert to doubles as JUCE converts them (non-numbers read as 0); a value that
    is not an object reads as all defaults, a note entry that is not an object is skipped.
    Limits are applied later, by buildPattern. */
RawPattern rawPatternFromVar (const juce::var& v);
} // namespace vt
