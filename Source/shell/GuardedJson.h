#pragma once

#include <juce_core/juce_core.h>

#include "shell/JsonGuard.h"

namespace tw
{
/** checkJson over a JUCE string's UTF-8 text. */
inline JsonCheck checkJsonText (const juce::String& text, const JsonLimits& limits)
{
    return checkJson (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), limits);
}

/** `text` parsed by JUCE only when it is strict JSON within `limits`; otherwise nothing
    (void), with `check` saying why. For every JSON text that comes from outside (a saved
    state, a stored page text). */
inline juce::var parseGuardedJson (const juce::String& text, const JsonLimits& limits, JsonCheck* check = nullptr)
{
    const auto result = checkJsonText (text, limits);
    if (check != nullptr)
        *check = result;
    if (result != JsonCheck::ok)
        return {};
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return {};
    return parsed;
}
} // namespace tw
