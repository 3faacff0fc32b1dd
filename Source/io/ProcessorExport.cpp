// The processor's file writers live with the export code; the processor only
// supplies the host tempo and its folders.
#include "shell/TarnwellProcessor.h"

#include "io/ExportFiles.h"

juce::File TarnwellProcessor::writeMidi (const juce::var& item, const juce::File& target, juce::String& error)
{
    return tw::writeMidiFile (item, target, midiFolder(), hostBpm.load(), error);
}

juce::File TarnwellProcessor::exportTarget (const juce::File& target, const juce::String& name, const juce::String& extension)
{
    return tw::exportTarget (target, name, extension, midiFolder());
}
