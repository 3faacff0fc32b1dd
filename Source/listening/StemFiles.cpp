/*
 * Turns audio files into the mono stems the processor keeps, and builds the demo stem in the same
 * form. The caller registers the formats on its manager first, since readStemFile finds a reader
 * only through that manager. A read ends with either a stem or an error sentence, because the stem
 * is handed over only after the last chunk has been read.
 */
#include "listening/StemFiles.h"

#if TW_HAVE_FFMPEG
 #include "listening/FfmpegAudioFormat.h"
#endif

namespace tw
{
namespace
{
constexpr int kChunk = 16384; // samples per channel read at a time
// More channels than any stem has: a file that claims thousands would ask for a chunk of
// each, and JUCE's WAV reader never finishes a frame wider than its read buffer.
constexpr unsigned int kMostChannels = 256;
}

void registerStemFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
#if TW_HAVE_FFMPEG
    formats.registerFormat (new FfmpegAudioFormat(), false);
#endif
}

StemRead readStemFile (const juce::File& file, juce::AudioFormatManager& formats)
{
    StemRead out;
    const auto name = file.getFileName();
    std::unique_ptr<juce::AudioFormatReader> reader;
    // A path that is not a regular file leaves the reader null and ends in the same error as an
    // unknown format.
    if (isRegularFile (file.getFullPathName()))
        reader.reset (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0 || ! std::isfinite (reader->sampleRate) || reader->numChannels < 1
        || reader->numChannels > kMostChannels)
    {
        out.error = "Couldn't read " + name + ". Try WAV, AIFF, MP3 or M4A.";
        return out;
    }
    const double rate = reader->sampleRate;
    const auto cap = (juce::int64) (kMaxStemSeconds * rate);
    const auto length = std::max<juce::int64> (0, reader->lengthInSamples);
    const auto n = std::min (length, cap);
    // The shortest stem is 0.3 s: at 44100 Hz, 13230 samples pass and 13229 do not.
    if (n < (juce::int64) (int) (rate * 0.3))
    {
        out.error = name + " is too short to analyze.";
        return out;
    }

    auto stem = std::make_shared<vt::StemData>();
    stem->sampleRate = rate;
    stem->truncated = length > cap;
    stem->samples.assign ((size_t) n, 0.0f);
    const int channels = (int) reader->numChannels;
    juce::AudioBuffer<float> chunk (channels, kChunk);
    const float scale = 1.0f / (float) channels;
    // At 44100 Hz a full 90 s is 3969000 samples, read as 242 whole chunks and a last one of 4072.
    for (juce::int64 pos = 0; pos < n; pos += kChunk)
    {
        const int len = (int) std::min<juce::int64> (kChunk, n - pos);
        chunk.clear();
        if (! reader->read (&chunk, 0, len, pos, true, true))
        {
            out.error = "Couldn't read " + name + ". Try WAV, AIFF, MP3 or M4A.";
            return out;
        }
        float* dst = stem->samples.data() + pos;
        for (int c = 0; c < channels; ++c)
        {
            const float* src = chunk.getReadPointer (c);
            for (int i = 0; i < len; ++i)
                dst[i] += src[i] * scale;
        }
    }
    out.stem = std::move (stem);
    return out;
}

std::shared_ptr<vt::StemData> demoStem()
{
    // A fixed seed in a fresh generator gives the pick clicks the same noise on every call.
    juce::Random random (1234);
    auto stem = std::make_shared<vt::StemData>();
    stem->samples = vt::synthesiseDemo ([&random] { return random.nextDouble(); });
    stem->sampleRate = vt::kDemoRate;
    stem->truncated = false;
    return stem;
}

juce::String demoStemName()
{
    return juce::String::fromUTF8 ("Demo bass tone \xc2\xb7 picked, 100 BPM");
}
} // namespace tw
