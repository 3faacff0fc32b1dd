#pragma once

#include <memory>

#include "io/ExportActions.h"
#include "library/LibraryBridge.h"

class TarnwellProcessor;

namespace tw
{
class EditorCore;

/** The editor's wiring of the processor into the bridges that know nothing of it. */

/** The processor's MIDI and WAV writers, toast queue and MIDI folder, for the export actions. */
ExportActions::Services exportServices (TarnwellProcessor& processor);

/** Makes the editor core's library bridge: its handlers and its timer hook registered on
    `core`, toasts through `processor`. */
std::unique_ptr<LibraryBridge> attachLibrary (EditorCore& core, TarnwellProcessor& processor);
} // namespace tw
