#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "platform/Desktop.h"

namespace tw
{
/** The editor's side of opening a MIDI file as the line: the page's "loadMidi"
    message shows a chooser; a chosen file is read by the processor, which answers
    with "import" or a toast. A chooser answer that arrives after this object is gone
    (the window was closed) does nothing. Message thread only. */
class ImportActions
{
public:
    using Loader = std::function<void (const juce::File&)>;

    ImportActions (Loader loadMidiFile, Desktop& desktop);

    /** "loadMidi": the chooser "Load a bassline from a MIDI file" in the Music folder. */
    void chooseMidi();

    /** Runs one of the page messages above; false for a message of another type. */
    bool handle (const juce::var& message);
    static const juce::StringArray& messageTypes();

private:
    Loader loadMidiFile;
    Desktop& desktop;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ImportActions)
    JUCE_DECLARE_NON_COPYABLE (ImportActions)
};
} // namespace tw
