// Files brought into the plug-in: the processor stores them and hands them to the
// readers in this folder; it keeps only the last import for the editor's timer.
#include "processor/TarnwellProcessor.h"

#include "io/DroppedFiles.h"
#include "io/MidiImport.h"

#include <utility>

void TarnwellProcessor::saveDroppedFile (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto stored = tw::storeDroppedFile (name, bytes, musicFolder());
    if (stored.error.isNotEmpty())
    {
        toast (stored.error);
        return;
    }
    if (stored.midi)
        loadMidiFile (stored.file);
    else
        loadStemFile (stored.file, true); // replaces the stem and analyses it, or says why not
}

void TarnwellProcessor::loadMidiFile (const juce::File& file)
{
    auto result = tw::readMidiImportFile (file);
    if (result.error.isNotEmpty())
    {
        toast (result.error);
        return;
    }
    {
        const juce::ScopedLock sl (importLock);
        importVar = std::move (result.import);
    }
    importGen += 1; // after the value: the timer that sees the count finds it stored
}

juce::var TarnwellProcessor::takeImport()
{
    const juce::ScopedLock sl (importLock);
    return std::exchange (importVar, juce::var());
}
