#pragma once

#include <juce_core/juce_core.h>

#include "playback/LiveInput.h"

namespace tw
{
/** The "recorded" message of a finished capture or recording (without its type). */
juce::DynamicObject::Ptr recordedMessage (const vt::TakeExchange::Published& take);
} // namespace tw
