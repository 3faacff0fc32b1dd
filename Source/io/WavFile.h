#pragma once

#include <juce_core/juce_core.h>

#include "io/WavRenderer.h"

namespace tw
{
/** The loop length a WAV render of the page's export item takes: its "bars", 4 when
    absent, held to 1..64. */
int wavBars (const juce::var& item);

/** Renders the page's export item into a 24-bit stereo WAV file (both channels the
    same, exactly one loop of frames), written as it renders through a temporary file
    that replaces the target only when every write, the flush and the length on disk
    check out. `spec` gives rate, tempo and voice; its bars come from the item.
    Returns the written file, or an empty file and `error` ("That line is empty." or
    "Couldn't write " and the path). */
juce::File writeWavFile (const juce::var& item, const juce::File& target, const juce::File& midiFolder,
                         vt::RenderSpec spec, juce::String& error);
} // namespace tw
