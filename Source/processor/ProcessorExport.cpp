// The processor's file writers live with the export code; the processor only
// supplies the host tempo, its folders and (for audio) its rate and voice set-up.
#include "processor/TarnwellProcessor.h"
#include "playback/ToneHarmonics.h"

#include "io/ExportFiles.h"
#include "io/WavFile.h"

juce::File TarnwellProcessor::writeMidi (const juce::var& item, const juce::File& target, juce::String& error)
{
    return tw::writeMidiFile (item, target, midiFolder(), hostBpm.load(), error);
}

juce::File TarnwellProcessor::writeWav (const juce::var& item, const juce::File& target, juce::String& error)
{
    if (isMidiFxBuild)
    {
        const auto* notes = item["notes"].getArray();
        error = notes != nullptr && ! notes->isEmpty()
                    ? "Tarnwell MIDI plays your synth, so it can't render audio. Drag the MIDI, or bounce the track in Logic."
                    : "That line is empty.";
        return {};
    }
    vt::RenderSpec spec;
    spec.sampleRate = sampleRateNow;
    spec.bpm = hostBpm.load();
    spec.setup = voiceSetup();
    // The file plays in the tone the voice has now: the same table the callback gives it.
    if (const auto shape = toneShape.load())
        spec.setup.harmonics = vt::toneHarmonics (*shape, spec.setup.params.tilt);
    return tw::writeWavFile (item, target, midiFolder(), spec, error);
}

juce::File TarnwellProcessor::exportTarget (const juce::File& target, const juce::String& name, const juce::String& extension)
{
    return tw::exportTarget (target, name, extension, midiFolder());
}
