#pragma once

#include "platform/RegularFile.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

#include "listening/Stem.h"

namespace tw
{
/** What reading a stem gives: the stem, or none and the sentence for the user. */
struct StemRead
{
    std::shared_ptr<vt::StemData> stem;
    juce::String error;
};

/** The readers a stem is read with: JUCE's WAV, AIFF, FLAC, Ogg Vorbis and MP3 and the
    system's formats, and on Linux, where the system reads neither, FFmpeg for M4A and CAF. */
void registerStemFormats (juce::AudioFormatManager& formats);

/** The longest stretch of a file that is kept, in seconds. */
inline constexpr double kMaxStemSeconds = 90.0;

/** Reads an audio file as a mono stem: at most the first 90 s, the channels averaged,
    read in short chunks so a long many-channel file never sits in memory whole. */
StemRead readStemFile (const juce::File& file, juce::AudioFormatManager& formats);

/** The built-in demo stem: the same samples on every call. */
std::shared_ptr<vt::StemData> demoStem();

/** The demo stem's display name. */
juce::String demoStemName();
} // namespace tw
