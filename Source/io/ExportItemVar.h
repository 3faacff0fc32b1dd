#pragma once

#include <juce_core/juce_core.h>

#include "io/MidiWriter.h"

namespace tw
{
/** Reads the page's export item {notes [{s, l, m, v, sl, nd, ti}], swing, push,
    bars, name}. Missing keys take their defaults; a value that is not a finite
    number counts as missing. `notes` that is absent or not an array gives no notes. */
vt::ExportItem exportItemFromVar (const juce::var& item);

/** The item's `name`, or "Tarnwell line" when it has none. */
juce::String exportItemName (const juce::var& item);
} // namespace tw
