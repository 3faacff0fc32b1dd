// What a hosting program needs to give a built plug-in its transport and a saved line.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace twhost
{
/** A host's transport: playing from the start at 120 BPM in 4/4 (unless stopped). */
class PlayingHead : public juce::AudioPlayHead
{
public:
    double sampleRate = 48000.0;
    long long sample = 0;
    bool playing = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double ppq = (double) sample / sampleRate * 2.0;
        info.setBpm (120.0);
        info.setTimeInSamples ((juce::int64) sample);
        info.setTimeInSeconds ((double) sample / sampleRate);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setIsPlaying (playing);
        return info;
    }
};

/** The plug-in's own state chunk with `line` as its saved line (empty when unreadable). */
inline juce::MemoryBlock chunkWithLine (const juce::MemoryBlock& chunk, const juce::String& line)
{
    auto own = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (own == nullptr)
        return {};
    own->setAttribute ("pattern", line);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*own, out);
    return out;
}

/** The VST3 host state with `line` as the saved line: the plug-in's own chunk inside the
    host's IComponent, its "pattern" replaced. */
inline juce::MemoryBlock withSavedLine (const juce::MemoryBlock& hostState, const juce::String& line)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return {};
    auto* component = head->getChildByName ("IComponent");
    juce::MemoryBlock chunk;
    chunk.fromBase64Encoding (component->getAllSubText());
    const auto newChunk = chunkWithLine (chunk, line);
    if (newChunk.isEmpty())
        return {};
    component->deleteAllTextElements();
    component->addTextElement (newChunk.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*head, out);
    return out;
}

} // namespace twhost
