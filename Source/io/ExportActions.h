#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "platform/Desktop.h"

namespace tw
{
/** The editor's side of getting a line out of the plug-in: the page's "export",
    "drag", "dragAudio", "saveAudio" and "reveal" messages. Every outcome reaches
    the user as a toast. Chooser answers that arrive after this object is gone
    (the window was closed) do nothing. Message thread only. */
class ExportActions
{
public:
    /** Writes an export item to a folder or a file; returns the written file, or
        an empty file and the user's error text. */
    using Writer = std::function<juce::File (const juce::var& item, const juce::File& target, juce::String& error)>;

    /** What the actions use of the plug-in (the editor gives the processor's). */
    struct Services
    {
        Writer writeMidi;
        Writer writeWav; // the MIDI-effect build's answers with its refusal; empty: the audio messages do nothing
        std::function<void (const juce::String&)> toast;
        std::function<juce::File()> midiFolder;
    };

    ExportActions (Services services, Desktop& desktop);

    /** "export": `items` written by `how`: "quick" straight into the MIDI folder,
        "folder" into a chosen folder, "file" (or anything else, for one item) to a
        chosen file; any other `how` with two or more items asks for a folder. */
    void exportItems (const juce::var& items, const juce::String& how);
    /** "drag" / "dragAudio": writes the item into the drag folder and drags it out. */
    void dragItem (const juce::var& item, bool audio);
    /** "saveAudio": renders the item into the audio folder and shows it. */
    void saveAudio (const juce::var& item);
    /** "reveal": shows the MIDI folder, made first when missing. */
    void reveal();

    /** Runs one of the page messages above; false for a message of another type. */
    bool handle (const juce::var& message);
    /** The message types `handle` runs. */
    static const juce::StringArray& messageTypes();

    juce::File dragFolder() const { return services.midiFolder().getChildFile ("Dragged"); }
    juce::File audioFolder() const { return services.midiFolder().getChildFile ("Audio"); }

private:
    void quickExport (const juce::Array<juce::var>& items);
    void chooseFolderFor (const juce::Array<juce::var>& items);
    void chooseFileFor (const juce::var& item);
    void saveChosenFile (const juce::var& item, const juce::File& chosen);
    void writeChosenFile (const juce::var& item, const juce::File& file);

    Services services;
    Desktop& desktop;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExportActions)
    JUCE_DECLARE_NON_COPYABLE (ExportActions)
};
} // namespace tw
