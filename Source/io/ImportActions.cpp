/*
 * Turns the page's load message into a file chooser and hands the picked file to the loader given
 * at construction. `handle` returns true once the chooser has been requested, whatever the user
 * then picks.
 */
#include "io/ImportActions.h"

namespace tw
{
ImportActions::ImportActions (Loader l, Desktop& d) : loadMidiFile (std::move (l)), desktop (d) {}

const juce::StringArray& ImportActions::messageTypes()
{
    static const juce::StringArray types { "loadMidi" };
    return types;
}

bool ImportActions::handle (const juce::var& message)
{
    if (message["type"].toString() != "loadMidi")
        return false;
    chooseMidi();
    return true;
}

void ImportActions::chooseMidi()
{
    ChooserRequest request;
    request.title = "Load a bassline from a MIDI file";
    request.start = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.patterns = "*.mid;*.midi";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    desktop.choose (request, [self = juce::WeakReference<ImportActions> (this)] (const juce::Array<juce::File>& chosen) {
        // The order matters: emptiness is tested before element 0 is read, and a folder or
        // vanished file is ignored.
        if (self != nullptr && ! chosen.isEmpty() && chosen.getReference (0).existsAsFile())
            self->loadMidiFile (chosen.getReference (0));
    });
}
} // namespace tw
