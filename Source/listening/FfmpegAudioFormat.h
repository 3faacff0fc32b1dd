#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tw
{
/** M4A and CAF files read with FFmpeg's libavformat and libavcodec, where the system has
    no reader of its own for them (Linux; on macOS the system formats read them). Only the
    content those extensions promise is opened: the file's bytes, read through the stream
    given and no other way, must probe as an MPEG-4 or a CAF file holding an audio stream;
    its first audio stream is decoded to float. Reads run from the start on; reading back
    starts the decoding again. */
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr; // a reader only
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace tw
