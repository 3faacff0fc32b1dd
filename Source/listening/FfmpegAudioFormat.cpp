#include "listening/FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace tw
{
namespace
{
constexpr int kIoBuffer = 32768;
// More channels than any stem has (the stem reader refuses more than 256 as well).
constexpr int kMostChannels = 256;
constexpr juce::int64 kCountedSeconds = 120;

// FFmpeg reads only through these, from the stream the reader was given: no file names,
// no protocols, nothing a crafted file could point it at.
int readPacket (void* opaque, uint8_t* buf, int size)
{
    auto* in = static_cast<juce::InputStream*> (opaque);
    const int n = in->read (buf, size);
    return n > 0 ? n : AVERROR_EOF;
}

int64_t seekStream (void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (opaque);
    if ((whence & AVSEEK_SIZE) != 0)
        return in->getTotalLength();
    whence &= ~AVSEEK_FORCE;
    const juce::int64 to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? in->getPosition() + offset
                          : whence == SEEK_END ? in->getTotalLength() + offset : -1;
    return to >= 0 && in->setPosition (to) ? to : -1;
}

// What each extension promises, as FFmpeg names the demuxer that reads it.
bool promised (const char* demuxer, const juce::String& extension)
{
    const juce::String name (demuxer);
    if (extension == ".caf")
        return name == "caf";
    return name.startsWith ("mov,mp4,m4a");
}

class FfmpegReader : public juce::AudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* in, const juce::String& extension) : juce::AudioFormatReader (in, "FFmpeg")
    {
        usesFloatingPointData = true;
        bitsPerSample = 32;
        ok = open (extension);
    }

    ~FfmpegReader() override { close(); }

    bool ok = false;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        if (startSampleInFile < position && ! rewind())
            return false;
        while (numSamples > 0)
        {
            if (position + (juce::int64) pending() <= startSampleInFile)
            {
                // Before the wanted samples: what is decoded is passed over.
                position += (juce::int64) pending();
                taken = decodedFrames;
                if (! decodeMore())
                    break;
                continue;
            }
            const auto skip = (int) (startSampleInFile - position);
            taken += skip;
            position += skip;
            const int n = std::min (numSamples, pending());
            for (int c = 0; c < numDestChannels; ++c)
                if (auto* dest = reinterpret_cast<float*> (destChannels[c]))
                {
                    if (c < (int) numChannels)
                        std::memcpy (dest + startOffsetInDestBuffer, planes[(size_t) c].data() + taken, (size_t) n * sizeof (float));
                    else
                        std::memset (dest + startOffsetInDestBuffer, 0, (size_t) n * sizeof (float));
                }
            taken += n;
            position += n;
            startSampleInFile += n;
            startOffsetInDestBuffer += n;
            numSamples -= n;
        }
        // Past the end (a length read from the container can run long): silence.
        for (int c = 0; c < numDestChannels && numSamples > 0; ++c)
            if (auto* dest = reinterpret_cast<float*> (destChannels[c]))
                std::memset (dest + startOffsetInDestBuffer, 0, (size_t) numSamples * sizeof (float));
        return true;
    }

private:
    bool open (const juce::String& extension)
    {
        auto* buffer = static_cast<unsigned char*> (av_malloc (kIoBuffer));
        if (buffer == nullptr)
            return false;
        io = avio_alloc_context (buffer, kIoBuffer, 0, input, readPacket, nullptr, seekStream);
        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }
        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Judged by content: the bytes must probe as what the extension says. Only those two
        // demuxers may open the file, and no other protocol or file than our stream.
        AVDictionary* options = nullptr;
        av_dict_set (&options, "format_whitelist", extension == ".caf" ? "caf" : "mov", 0);
        av_dict_set (&options, "protocol_whitelist", "none", 0);
        const int opened = avformat_open_input (&format, nullptr, nullptr, &options);
        av_dict_free (&options);
        if (opened < 0)
        {
            format = nullptr; // freed by the failed open
            return false;
        }
        if (format->iformat == nullptr || ! promised (format->iformat->name, extension) || avformat_find_stream_info (format, nullptr) < 0)
            return false;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (streamIndex < 0)
            return false;
        auto* stream = format->streams[streamIndex];
        const auto* codec = avcodec_find_decoder (stream->codecpar->codec_id);
        if (codec == nullptr || (decoder = avcodec_alloc_context3 (codec)) == nullptr
            || avcodec_parameters_to_context (decoder, stream->codecpar) < 0 || avcodec_open2 (decoder, codec, nullptr) < 0)
            return false;
        const int channels = decoder->ch_layout.nb_channels;
        if (decoder->sample_rate <= 0 || channels < 1 || channels > kMostChannels)
            return false;
        // Every sample format the decoder gives becomes planar float at the same rate.
        if (swr_alloc_set_opts2 (&convert, &decoder->ch_layout, AV_SAMPLE_FMT_FLTP, decoder->sample_rate, &decoder->ch_layout,
                                 decoder->sample_fmt, decoder->sample_rate, 0, nullptr)
                < 0
            || swr_init (convert) < 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || frame == nullptr)
            return false;

        sampleRate = decoder->sample_rate;
        numChannels = (unsigned int) channels;
        planes.assign ((size_t) channels, {});
        // The container's length and the decoder's can differ either way: an MPEG-4 file's edit
        // list ends its audio before the encoder's last padded frame, while an ALAC file in CAF
        // counts its last frame whole and the decoder gives what it holds; and a length can be a
        // guess from the bit rate. A file up to two minutes is decoded through once and the
        // shorter of the two kept; a longer one is taken at its word (a stem keeps 90 s of it).
        juce::int64 claimed = 0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            claimed = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, decoder->sample_rate });
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            claimed = av_rescale (format->duration, decoder->sample_rate, AV_TIME_BASE);
        const bool guessed = claimed <= 0 || format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
        if (! guessed && claimed > kCountedSeconds * decoder->sample_rate)
            lengthInSamples = claimed;
        else
        {
            const auto counted = countSamples();
            lengthInSamples = guessed ? counted : std::min (claimed, counted);
        }
        return lengthInSamples > 0 && rewind();
    }

    // The samples the file decodes to, decoded once through.
    juce::int64 countSamples()
    {
        juce::int64 n = 0;
        while (decodeMore())
            n += decodedFrames;
        return n;
    }

    void close()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&convert);
        avcodec_free_context (&decoder);
        if (format != nullptr)
            avformat_close_input (&format);
        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }

    int pending() const { return decodedFrames - taken; }

    bool rewind()
    {
        if (av_seek_frame (format, streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers (decoder);
        finished = false;
        position = 0;
        taken = decodedFrames = 0;
        return true;
    }

    // Replaces what is decoded with the next frame's samples; false at the end or on an error.
    bool decodeMore()
    {
        taken = decodedFrames = 0;
        while (! finished)
        {
            const int got = avcodec_receive_frame (decoder, frame);
            if (got == 0)
            {
                const bool kept = keepFrame();
                av_frame_unref (frame);
                if (! kept)
                    return false;
                if (decodedFrames > 0)
                    return true;
                continue;
            }
            if (got == AVERROR_EOF)
                finished = true;
            else if (got != AVERROR (EAGAIN) || ! sendPacket())
                finished = true;
        }
        return false;
    }

    // The next packet of our stream to the decoder (the decoder is drained at the file's end).
    bool sendPacket()
    {
        for (;;)
        {
            const int read = av_read_frame (format, packet);
            if (read < 0)
                return avcodec_send_packet (decoder, nullptr) >= 0;
            const bool ours = packet->stream_index == streamIndex;
            const int sent = ours ? avcodec_send_packet (decoder, packet) : 0;
            av_packet_unref (packet);
            if (ours)
                return sent >= 0 || sent == AVERROR_INVALIDDATA; // a damaged packet is passed over
        }
    }

    bool keepFrame()
    {
        if (frame->nb_samples <= 0 || frame->ch_layout.nb_channels != (int) numChannels)
            return frame->nb_samples <= 0;
        const int room = swr_get_out_samples (convert, frame->nb_samples);
        if (room <= 0)
            return false;
        std::vector<uint8_t*> out (numChannels);
        for (size_t c = 0; c < planes.size(); ++c)
        {
            planes[c].resize ((size_t) room);
            out[c] = reinterpret_cast<uint8_t*> (planes[c].data());
        }
        const int n = swr_convert (convert, out.data(), room, const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);
        if (n < 0)
            return false;
        decodedFrames = n;
        return true;
    }

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* convert = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool finished = false;
    std::vector<std::vector<float>> planes;
    int decodedFrames = 0, taken = 0; ///< the decoded frame's samples, and how many are used
    juce::int64 position = 0;         ///< the file's sample at `taken`
};
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat() : juce::AudioFormat ("FFmpeg M4A and CAF", juce::StringArray { ".m4a", ".caf" }) {}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    // The extension the manager matched: a file stream knows its file.
    juce::String extension = ".m4a";
    if (auto* file = dynamic_cast<juce::FileInputStream*> (sourceStream))
        extension = file->getFile().getFileExtension().toLowerCase();
    auto reader = std::make_unique<FfmpegReader> (sourceStream, extension);
    if (reader->ok)
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the stream stays the caller's
    return nullptr;
}
} // namespace tw
