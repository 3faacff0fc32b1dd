#include "io/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "io/ExportFiles.h"
#include "io/ExportItemVar.h"
#include "playback/WholeNumber.h"

namespace tw
{
namespace
{
/** What a checked stream saw: a failed write or flush, and how far it wrote. */
struct StreamRecord
{
    bool failed = false;
    juce::int64 end = 0;
};

/** A file stream that records every failure, so a full disk shows even where the WAV
    writer ignores a result (its header rewrite and the flush in its destructor). */
class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream (const juce::File& f, StreamRecord& r) : out (f, 32768), record (r)
    {
        record.failed = ! out.openedOk();
    }
    ~CheckedFileStream() override
    {
        flush();
    }
    bool openedOk() const { return out.openedOk(); }
    void flush() override
    {
        out.flush();
        note (out.getStatus().wasOk());
    }
    bool setPosition (juce::int64 pos) override { return note (out.setPosition (pos)); }
    juce::int64 getPosition() override { return out.getPosition(); }
    bool write (const void* data, size_t size) override { return note (out.write (data, size)); }

private:
    bool note (bool ok)
    {
        record.failed = record.failed || ! ok;
        record.end = std::max (record.end, out.getPosition());
        return ok;
    }
    juce::FileOutputStream out;
    StreamRecord& record;
};

bool renderInto (const juce::File& file, vt::WavRenderer& renderer, double sampleRate)
{
    StreamRecord record;
    {
        auto stream = std::make_unique<CheckedFileStream> (file, record);
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        std::vector<float> piece ((size_t) vt::WavRenderer::kPiece);
        const float* channels[2] = { piece.data(), piece.data() };
        for (int n; (n = renderer.next (piece.data(), vt::WavRenderer::kPiece)) > 0;)
            if (! writer->writeFromFloatArrays (channels, 2, n))
                return false;
    } // the writer completes the header and closes the stream here
    return ! record.failed && file.getSize() == record.end;
}
} // namespace

int wavBars (const juce::var& item)
{
    const auto& bars = item["bars"];
    if (bars.isVoid() || bars.isUndefined())
        return 4;
    return std::clamp (vt::wholeNumber ((double) bars, 4), 1, 64);
}

juce::File writeWavFile (const juce::var& item, const juce::File& target, const juce::File& midiFolder,
                         vt::RenderSpec spec, juce::String& error)
{
    const auto line = exportItemFromVar (item);
    if (line.notes.empty())
    {
        error = "That line is empty.";
        return {};
    }
    spec.bars = wavBars (item);
    if (! (spec.sampleRate > 0.0))
        spec.sampleRate = 48000.0;
    vt::WavRenderer renderer (line, spec);

    const auto file = exportTarget (target, exportItemName (item), ".wav", midiFolder);
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    if (! renderInto (temp.getFile(), renderer, spec.sampleRate) || ! moveOver (temp.getFile(), file))
    {
        error = "Couldn't write " + file.getFullPathName();
        return {};
    }
    return file;
}
} // namespace tw
