/*
 * Exercises a bass stem's whole route through the processor: a file or the built-in demo is read
 * to mono, analysed in the background, and turned into a tone and a note list that the voice
 * plays. A new processor starts analysing the demo by itself, so a test waits for that job before
 * it acts, unless the running job is what it tests. Loads, restores and page messages are then
 * judged by the state they share: the stem, the tone shape, analysisState, analysisGen and the
 * saved block. Pointers are compared where the same object must stay in place, and values where a
 * new object may hold equal data. The later tests follow the same state out to the editor page
 * through a fake host.
 */
#include <doctest/doctest.h>

#include "FakeEditorHost.h"
#include "ProcessorHarness.h"
#include "StateBlocks.h"
#include "editor/EditorCore.h"
#include "listening/BassAnalyzer.h"
#include "listening/StemFiles.h"

#include <cmath>

#ifndef TW_HAVE_FFMPEG
 // With 0 the M4A and CAF test below still compiles, but its skip decorator keeps it from running.
 #define TW_HAVE_FFMPEG 0 // the build reads M4A and CAF with the system's own formats
#endif

namespace
{
// A folder that lives as long as the test. createTempFile just picks an unused name, so the
// constructor has to make the folder. Tests declare it before their processors: locals die in
// reverse order, so the files outlast whatever may still be reading them.
struct TempDir
{
    juce::File root = juce::File::createTempFile ("tw-stems");
    TempDir() { root.createDirectory(); }
    ~TempDir() { root.deleteRecursively(); }
    // Gives a path inside the folder and creates nothing, so a name that was not written first
    // stands for a missing file.
    juce::File operator[] (const char* name) const { return root.getChildFile (name); }
};

/** Writes an audio file with one of JUCE's writers; gen gives channel c's sample i. */
juce::File writeAudio (const juce::File& f, juce::AudioFormat& format, double rate, int channels, juce::int64 n,
                       const std::function<float (int, juce::int64)>& gen)
{
    // JUCE opens an output stream at the end of an existing file, so an old file of this name has
    // to go first or the new audio would be appended to it.
    f.deleteFile();
    std::unique_ptr<juce::OutputStream> out = f.createOutputStream();
    REQUIRE (out != nullptr);
    // 24 bits keep the rounding error far below the tests' tolerances. A format that does not
    // offer 24 gets the last depth it lists.
    const int bits = format.getPossibleBitDepths().contains (24) ? 24 : format.getPossibleBitDepths().getLast();
    auto* w = format.createWriterFor (out.get(), rate, (unsigned) channels, bits, {}, 0);
    REQUIRE (w != nullptr);
    // The writer owns the stream once it has been created, so out must let go of it or it would be
    // deleted twice. When no writer comes back, the REQUIRE above leaves while out still owns the
    // stream.
    out.release();
    std::unique_ptr<juce::AudioFormatWriter> writer (w);
    juce::AudioBuffer<float> buf (channels, 4096);
    // Goes in blocks of 4096 with a shorter last one: 22,050 samples make five full blocks and one
    // of 1570.
    for (juce::int64 pos = 0; pos < n; pos += 4096)
    {
        const int len = (int) std::min<juce::int64> (4096, n - pos);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < len; ++i)
                buf.setSample (c, i, gen (c, pos + i));
        REQUIRE (writer->writeFromAudioSampleBuffer (buf, 0, len));
    }
    // The writer is destroyed as the function returns, which completes the header and closes the
    // file, so the caller gets a path that can be read at once.
    return f;
}

/** A plucked bass note every half second, cycling through a few pitches. */
float bassAt (double t)
{
    static const int notes[] = { 40, 43, 45, 47 };
    // k is the note's number and u the time since it began: t = 0.6 gives k = 1 and u = 0.1, so
    // note 43 at about 98 Hz.
    const int k = (int) (t / 0.5);
    const double u = t - k * 0.5;
    const double f = 440.0 * std::pow (2.0, (notes[k % 4] - 69) / 12.0);
    // The last 0.1 s of each half second is silent, which parts the notes. The two partials add up
    // to at most 0.5 * 1.4 = 0.7, so nothing clips in a file.
    const double env = u < 0.4 ? std::exp (-u * 3.0) : 0.0;
    return (float) (0.5 * env * (std::sin (2 * M_PI * f * t) + 0.4 * std::sin (4 * M_PI * f * t)));
}

/** The signal's mean frequency (the RMS of its slope against its RMS): it rises with brightness. */
double rmsFrequency (const std::vector<float>& x, size_t from, size_t to, double sr)
{
    // For a sine of w radians per sample the slope's RMS is 2 sin(w/2) times the signal's, close
    // to w at low frequencies, so the ratio times sr / 2 pi is its frequency in Hz. Higher
    // partials weigh more in the slope and pull the result up.
    double d = 0, s = 0;
    for (size_t i = from + 1; i < to; ++i)
    {
        d += (x[i] - x[i - 1]) * (double) (x[i] - x[i - 1]);
        s += x[i] * (double) x[i];
    }
    // A silent range gives 0 / 0, and the NaN makes the caller's comparison fail rather than pass.
    return std::sqrt (d / s) * sr / (2 * M_PI);
}

// Counts what the host would be told, with changes of saved state that is not a parameter kept
// apart from parameter moves.
struct HostChanges : juce::AudioProcessorListener
{
    int nonParamChanges = 0, paramChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++paramChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.nonParameterStateChanged)
            ++nonParamChanges;
    }
};

// One note, MIDI 40 (82.4 Hz), held with no second pitch, so a difference in measured brightness
// comes from the tone and not from the melody.
const char* kHeld = R"({"bars":1,"notes":[{"step":0,"len":16,"m":40,"v":0.8}]})";
} // namespace

TEST_CASE ("stems: the demo is 441,000 samples at 44.1 kHz, peaks at 0.8 and never changes")
{
    const auto a = tw::demoStem();
    const auto b = tw::demoStem();
    REQUIRE (a->samples.size() == 441000);
    CHECK (a->sampleRate == 44100.0);
    CHECK_FALSE (a->truncated);
    // An exact comparison of two separate calls: any random or leftover state in the generator
    // would show here.
    CHECK (a->samples == b->samples);
    float peak = 0.0f;
    for (float v : a->samples)
        peak = std::max (peak, std::abs (v));
    CHECK (peak == doctest::Approx (0.8f).epsilon (1e-6));
}

TEST_CASE ("stems: the analysis of the demo finds its table's notes")
{
    // The table is the ground truth: a note counts when one at its pitch starts within
    // 20 ms of its row, early or late.
    const auto demo = tw::demoStem();
    const auto r = vt::analyzeBass (demo->samples.data(), (int) demo->samples.size(), demo->sampleRate, nullptr, nullptr);
    int found = 0;
    for (const auto& row : vt::demoNotes)
    {
        // A row's start counts steps of 0.15 s: start 4 means 0.6 s, so a note of the same pitch
        // from 0.58 to 0.62 s counts.
        const double t0 = row.start * 0.15;
        for (const auto& n : r.notes)
            if (n.m == row.note && std::abs (n.t0 - t0) <= 0.02)
            {
                // Leaving the loop here counts a row once even when two analysed notes fit it.
                ++found;
                break;
            }
    }
    INFO ("found " << found << " of 32; notes analysed: " << r.notes.size());
    CHECK (found >= 30);
}

TEST_CASE ("stems: a new instance analyses the demo and plays in its tone")
{
    TarnwellProcessor p;
    CHECK (p.stemIsDemoStem());
    CHECK (p.stemDisplayName() == tw::demoStemName());
    REQUIRE (twtest::waitForAnalysis (p));
    // The states these tests rely on are 0 for no analysis, 1 for one running and 2 for a result
    // in place. analysisGen goes up when a result is installed, so the first one makes it 1.
    CHECK (p.analysisState == 2);
    CHECK (p.analysisGen == 1);
    const auto shape = p.currentToneShape();
    REQUIRE (shape != nullptr);
    // Harmonics are indexed from 1, so this is the fundamental.
    CHECK ((*shape)[1] > 0.0f);
    CHECK (p.analysisForPage()["notes"].size() >= 28);
    REQUIRE (p.currentResynthesis() != nullptr);
    CHECK (! p.currentResynthesis()->empty());
}

TEST_CASE ("stems: the Bright knob changes the analysed tone clearly")
{
    if (TarnwellProcessor::isMidiFxBuild)
        return; // the MIDI effect plays no audio
    // Each knob setting gets a harness of its own, so no voice or filter state carries over from
    // the dark render to the bright one.
    auto render = [] (float tilt) {
        twtest::ProcessorHarness h { 48000.0, 512 };
        REQUIRE (h.proc().currentToneShape() != nullptr);
        h.setParam ("tilt", tilt);
        h.sendPattern (kHeld);
        h.proc().modeRequest = 3;
        CHECK (h.run (48000) == 0);
        // Measures from 0.1 s to 0.5 s of the one second rendered, which leaves out the note's
        // start.
        return rmsFrequency (h.audioLeft, 4800, 24000, 48000.0);
    };
    const double dark = render (-1.0f), bright = render (1.0f);
    INFO ("dark " << dark << " Hz, bright " << bright << " Hz");
    CHECK (bright > 1.5 * dark);
}

TEST_CASE ("stems: files of every reader load as mono stems, and what cannot be read changes nothing")
{
    TempDir dir;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Case
    {
        const char* name;
        juce::AudioFormat* format;
    };
    for (const auto& c : { Case { "a.wav", &wav }, Case { "a.aiff", &aiff }, Case { "a.flac", &flac }, Case { "a.ogg", &ogg } })
    {
        CAPTURE (c.name);
        writeAudio (dir[c.name], *c.format, 44100.0, 2, 44100, [] (int ch, juce::int64 i) {
            // The right channel is half the left, so each way of mixing gives its own level: the
            // left alone 1, the right alone 0.5, the sum 1.5 and the mean 0.75.
            return ch == 0 ? bassAt (i / 44100.0) : 0.5f * bassAt (i / 44100.0);
        });
        TarnwellProcessor p;
        REQUIRE (twtest::waitForAnalysis (p));
        CHECK (p.loadStemFile (dir[c.name], false));
        const auto s = p.currentStem();
        REQUIRE (s != nullptr);
        CHECK (s->sampleRate == 44100.0);
        REQUIRE (s->samples.size() >= 44100); // a compressed file may pad its end
        // The mean of the channels: 0.75 of the left one.
        CHECK (s->samples[1000] == doctest::Approx (0.75f * bassAt (1000 / 44100.0)).epsilon (0.05));
        CHECK (p.stemDisplayName() == c.name);
        CHECK (p.stemFilePath() == dir[c.name].getFullPathName());
        CHECK_FALSE (p.stemIsDemoStem());
    }

    // Opposite channels cancel out.
    writeAudio (dir["opposite.wav"], wav, 44100.0, 2, 22050, [] (int ch, juce::int64 i) {
        const float v = bassAt (i / 44100.0);
        return ch == 0 ? v : -v;
    });
    // Unreadable: bytes that no reader takes, a format without a reader here, a folder.
    dir["noise.wav"].replaceWithText ("this is not audio at all");
    dir["song.m4a"].replaceWithText ("ftypM4A not really");
    dir["folder.wav"].createDirectory();
    // A well-formed file that is refused for its length: 0.29 s, or about 13,920 frames at 48 kHz.
    writeAudio (dir["short.wav"], wav, 48000.0, 1, (juce::int64) (0.29 * 48000), [] (int, juce::int64 i) { return bassAt (i / 48000.0); });

    TarnwellProcessor p;
    REQUIRE (twtest::waitForAnalysis (p));
    CHECK (p.loadStemFile (dir["opposite.wav"], false));
    for (float v : p.currentStem()->samples)
        REQUIRE (std::abs (v) < 1e-6f); // within the file's quantisation

    // Everything a refused load might disturb, taken once the stem is a loaded file rather than
    // the demo. The stem and the tone are held as pointers, so even a reload of equal data would
    // be noticed.
    const auto stem = p.currentStem();
    const auto shape = p.currentToneShape();
    const int gen = p.analysisGen, state = p.analysisState, stateGen = p.stateGen;
    const auto saved = twtest::saveOf (p);
    const std::pair<const char*, const char*> refused[] = {
        { "noise.wav", "Couldn't read noise.wav. Try WAV, AIFF, MP3 or M4A." },
        { "song.m4a", "Couldn't read song.m4a. Try WAV, AIFF, MP3 or M4A." },
        { "folder.wav", "Couldn't read folder.wav. Try WAV, AIFF, MP3 or M4A." },
        { "missing.wav", "Couldn't read missing.wav. Try WAV, AIFF, MP3 or M4A." },
        { "short.wav", "short.wav is too short to analyze." },
    };
    for (const auto& [name, message] : refused)
    {
        CAPTURE (name);
        CHECK_FALSE (p.loadStemFile (dir[name], true));
        CHECK (p.popToast() == message);
        CHECK (p.currentStem() == stem);
        CHECK (p.currentToneShape() == shape);
        CHECK (p.analysisGen == gen);
        CHECK (p.analysisState == state);
        CHECK (p.stateGen == stateGen);
        // Comparing the whole saved block also catches a change to a stored field that has no
        // check of its own above, such as the stem's path.
        CHECK (twtest::saveOf (p) == saved);
    }
}

namespace
{
// Debian's ffmpeg (scripts/apt-packages.txt) makes the M4A and CAF files: it shares no code
// path with our reader but the libraries.
bool ffmpeg (const juce::StringArray& args)
{
    // The arguments go as a list, so a path with spaces needs no quoting. -y lets ffmpeg overwrite
    // without asking, as a question would leave the test waiting.
    juce::StringArray command { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y" };
    command.addArray (args);
    juce::ChildProcess p;
    // False when the program cannot be started, runs longer than 60 s or reports an error. The
    // exit code is asked for last because it means something only once the process has ended.
    return p.start (command) && p.waitForProcessToFinish (60000) && p.getExitCode() == 0;
}
} // namespace

TEST_CASE ("stems: M4A and CAF files load as mono stems, read by their content" * doctest::skip (! TW_HAVE_FFMPEG))
{
    TempDir dir;
    juce::WavAudioFormat wav;
    const double rate = 44100.0;
    // 88,200 frames are 2 s, which is each of bassAt's four notes once. The pitch list checked
    // further down depends on this length.
    writeAudio (dir["source.wav"], wav, rate, 2, 88200, [rate] (int ch, juce::int64 i) {
        return ch == 0 ? bassAt (i / rate) : 0.5f * bassAt (i / rate);
    });
    const auto src = dir["source.wav"].getFullPathName();
    REQUIRE_MESSAGE (ffmpeg ({ "-i", src, "-c:a", "aac", "-b:a", "192k", dir["aac.m4a"].getFullPathName() }), "ffmpeg is missing (scripts/apt-packages.txt)");
    REQUIRE (ffmpeg ({ "-i", src, "-c:a", "alac", dir["alac.caf"].getFullPathName() }));
    REQUIRE (ffmpeg ({ "-i", src, "-c:a", "pcm_s16le", dir["pcm.caf"].getFullPathName() }));
    REQUIRE (ffmpeg ({ "-i", src, "-c:a", "alac", dir["alac.m4a"].getFullPathName() }));

    struct Case
    {
        // The bounds on one format's error: worst is for a single sample, rms for the whole file.
        const char* name;
        double worst, rms; // AAC is lossy, most at the notes' sharp starts
    };
    // The lossless files get 1e-4, which leaves room for 16-bit rounding, where one step is about
    // 3.1e-5.
    for (const auto c : { Case { "aac.m4a", 0.5, 0.05 }, Case { "alac.caf", 1e-4, 1e-4 }, Case { "pcm.caf", 1e-4, 1e-4 },
                          Case { "alac.m4a", 1e-4, 1e-4 } })
    {
        CAPTURE (c.name);
        TarnwellProcessor p;
        REQUIRE (twtest::waitForAnalysis (p));
        REQUIRE (p.loadStemFile (dir[c.name], true));
        const auto s = p.currentStem();
        REQUIRE (s != nullptr);
        CHECK (s->sampleRate == rate);
        CHECK_FALSE (s->truncated);
        // AAC encoders add priming samples before the sound and padding after it. The exact length
        // shows that both were trimmed, and the comparison by index below would also show a
        // shifted start.
        CHECK (s->samples.size() == 88200);
        // The mean of the channels, sample for sample: 0.75 of the left one.
        double worst = 0.0, sum = 0.0;
        for (size_t i = 0; i < s->samples.size(); ++i)
        {
            const double e = std::abs (s->samples[i] - 0.75f * bassAt ((double) i / rate));
            worst = std::max (worst, e);
            sum += e * e;
        }
        // The worst error catches a lone click that the RMS would average away, and the RMS
        // catches a small error spread over the whole file.
        CHECK (worst <= c.worst);
        CHECK (std::sqrt (sum / 88200.0) <= c.rms);
        CHECK (p.stemDisplayName() == c.name);
        // And it is analysed: its notes are the four the file plays.
        REQUIRE (twtest::waitForAnalysis (p));
        CHECK (p.analysisState == 2);
        std::vector<int> pitches;
        // If notes is not an array, an empty list stands in and the pitch check fails without
        // touching a null pointer. Because that branch is a temporary, the conditional yields a
        // copy of the array, which lives through the loop after the vars it came from are gone.
        for (const auto& n : p.analysisForPage()["notes"].getArray() != nullptr ? *p.analysisForPage()["notes"].getArray() : juce::Array<juce::var>())
            pitches.push_back ((int) n["m"]);
        CHECK (pitches == std::vector<int> { 40, 43, 45, 47 });
    }

    // A long file keeps its first 90 s, as every other format does.
    REQUIRE (ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=82:sample_rate=16000:duration=100", "-c:a", "aac", dir["long.m4a"].getFullPathName() }));
    {
        TarnwellProcessor p;
        REQUIRE (twtest::waitForAnalysis (p));
        REQUIRE (p.loadStemFile (dir["long.m4a"], false));
        // 1,440,000 samples of the 1,600,000 that 100 s at 16 kHz hold.
        CHECK (p.currentStem()->samples.size() == (size_t) (90 * 16000));
        CHECK (p.currentStem()->truncated);
        CHECK (std::abs (p.currentStem()->samples[(size_t) (89.5 * 16000)]) > 0.0f);
    }

    // What the name promises must be what the bytes are.
    dir["source.wav"].copyFileTo (dir["wave.m4a"]);
    // These are sound files under the wrong extension: M4A bytes named .caf here, CAF bytes named
    // .m4a next.
    dir["aac.m4a"].copyFileTo (dir["aac-in.caf"]);
    dir["alac.caf"].copyFileTo (dir["caf-in.m4a"]);
    {
        juce::MemoryBlock half;
        dir["aac.m4a"].loadFileAsData (half);
        // By default ffmpeg writes an M4A's index after the audio data, so the first half of the
        // file holds sound but not the index needed to find it.
        half.setSize (half.getSize() / 2);
        dir["cut.m4a"].replaceWithData (half.getData(), half.getSize());
    }
    TarnwellProcessor p;
    REQUIRE (twtest::waitForAnalysis (p));
    // Damaged files end in a stem or the can't-read message, never a crash or a hang.
    juce::Random rng (33);
    // The fixed seed makes the same edits on each run for the same file bytes, so a failing round
    // can be repeated.
    for (const char* name : { "aac.m4a", "alac.caf" })
    {
        juce::MemoryBlock good;
        dir[name].loadFileAsData (good);
        for (int round = 0; round < 60; ++round)
        {
            // Each round damages a fresh copy, so the damage does not pile up. One to eight bytes
            // are overwritten, perhaps with the value they already had, which is why a successful
            // load is as acceptable as a refusal.
            auto bytes = good;
            for (int e = 0, edits = 1 + rng.nextInt (8); e < edits; ++e)
                static_cast<juce::uint8*> (bytes.getData())[rng.nextInt ((int) bytes.getSize())] = (juce::uint8) rng.nextInt (256);
            // Keeps the original's extension, giving damaged.m4a or damaged.caf. The temporary
            // string lives to the end of this statement, so the raw pointer holds while the path
            // is built.
            const auto damaged = dir[(juce::String ("damaged.") + juce::File (name).getFileExtension().substring (1)).toRawUTF8()];
            damaged.replaceWithData (bytes.getData(), bytes.getSize());
            if (p.loadStemFile (damaged, false))
            {
                // Refers into the stem that p still holds, so it is valid until the next load
                // replaces that stem.
                const auto& got = p.currentStem()->samples;
                CHECK (std::all_of (got.begin(), got.end(), [] (float v) { return std::isfinite (v); }));
            }
            else
            {
                const auto toast = p.popToast();
                // Damage can also leave a file that decodes to too little sound, so either refusal
                // message will do.
                CHECK ((toast.startsWith ("Couldn't read damaged.") || toast.endsWith (" is too short to analyze.")));
            }
        }
    }
    // The random rounds end on an unknown stem. Loading the demo and waiting gives the pointer
    // checks below a fixed one, with no job left running.
    p.loadDemo (true);
    REQUIRE (twtest::waitForAnalysis (p));
    const auto stem = p.currentStem();
    for (const char* name : { "wave.m4a", "aac-in.caf", "caf-in.m4a", "cut.m4a" })
    {
        CAPTURE (name);
        CHECK_FALSE (p.loadStemFile (dir[name], true));
        CHECK (p.popToast() == juce::String ("Couldn't read ") + name + ". Try WAV, AIFF, MP3 or M4A.");
        CHECK (p.currentStem() == stem);
    }
}

TEST_CASE ("stems: a file past 90 s keeps exactly its first 90 s, and the analysis says so")
{
    TempDir dir;
    juce::WavAudioFormat wav;
    const double rate = 8000.0;
    writeAudio (dir["long.wav"], wav, rate, 1, (juce::int64) (100 * rate), [rate] (int, juce::int64 i) { return bassAt (i / rate); });
    TarnwellProcessor p;
    REQUIRE (twtest::waitForAnalysis (p));
    REQUIRE (p.loadStemFile (dir["long.wav"], true));
    // 720,000 samples of the 800,000 written.
    CHECK (p.currentStem()->samples.size() == (size_t) (int) (90 * rate));
    CHECK (p.currentStem()->truncated);
    REQUIRE (twtest::waitForAnalysis (p));
    CHECK (p.analysisState == 2);
    CHECK (p.analysisForPage()["truncated"] == juce::var (true));
}

TEST_CASE ("stems: many channels are mixed down as they are read")
{
    TempDir dir;
    juce::WavAudioFormat wav;
    // Longer than one read so the chunks join without a seam.
    writeAudio (dir["eight.wav"], wav, 44100.0, 8, 50000, [] (int ch, juce::int64 i) { return 0.1f * (float) ch + 0.00001f * (float) (i % 100); });
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto read = tw::readStemFile (dir["eight.wav"], formats);
    REQUIRE (read.stem != nullptr);
    REQUIRE (read.stem->samples.size() == 50000);
    // The channels hold 0, 0.1 and so on to 0.7, whose mean is 0.35, plus a small ramp that is the
    // same in all of them: sample 16384 should be 0.35084. Samples 16383 and 16384 lie on either
    // side of a 16,384-sample boundary, where a gap between chunks would show.
    for (size_t i : { (size_t) 0, (size_t) 16383, (size_t) 16384, (size_t) 49999 })
        CHECK (read.stem->samples[i] == doctest::Approx (0.35f + 0.00001f * (float) (i % 100)).epsilon (1e-4));
}

TEST_CASE ("stems: a file that claims 32,767 channels is refused, not read")
{
    // A PCM WAV header by hand: 32,767 channels of 16 bits at 100 Hz, 40 frames (2.5 MiB). JUCE's
    // reader would never finish a frame that wide, and a chunk of each channel is 2 GiB.
    TempDir dir;
    const int channels = 32767, frames = 40, rate = 100;
    juce::MemoryOutputStream out;
    // 32,767 * 2 * 40 = 2,621,360 bytes.
    const auto dataBytes = (juce::uint32) (channels * 2 * frames);
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 2);
    // A frame is 65,534 bytes, which fits an unsigned 16-bit field but not a signed one. The casts
    // keep the bit pattern that the header needs.
    out.writeShort ((short) (juce::uint16) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    // Writes every sample the header promises, so the refusal cannot be put down to a file cut
    // short.
    for (juce::uint32 i = 0; i < dataBytes / 2; ++i)
        out.writeShort ((short) 1000);
    REQUIRE (dir["wide.wav"].replaceWithData (out.getData(), out.getDataSize()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto read = tw::readStemFile (dir["wide.wav"], formats);
    CHECK (read.stem == nullptr);
    CHECK (read.error == "Couldn't read wide.wav. Try WAV, AIFF, MP3 or M4A.");
}

TEST_CASE ("stems: factory waves and the analysed tone take turns, and the page's choice survives an analysis")
{
    TarnwellProcessor p;
    HostChanges changes;
    p.addListener (&changes);
    REQUIRE (twtest::waitForAnalysis (p));
    const auto analysed = p.currentToneShape();
    REQUIRE (analysed != nullptr);

    p.setToneShape (juce::JSON::parse ("[2, 1]"), "Two", true);
    // The wave is scaled so that its 2 becomes 1 and its 1 becomes 0.5. Harmonics it does not give
    // are 0, while the text for the page keeps the numbers as sent.
    auto shape = p.currentToneShape();
    CHECK ((*shape)[1] == 1.0f);
    CHECK ((*shape)[2] == 0.5f);
    CHECK ((*shape)[3] == 0.0f);
    CHECK (p.toneShapeText() == "[2,1]");
    CHECK (p.toneShapeName() == "Two");
    CHECK (changes.nonParamChanges == 1);

    // A new analysis replaces the analysed profile but leaves the factory wave sounding.
    p.startAnalysis();
    REQUIRE (twtest::waitForAnalysis (p));
    CHECK (p.currentToneShape() == shape);

    // A silent wave clears instead of installing silence.
    p.setToneShape (juce::JSON::parse ("[0, 0, 0]"), "Silent", true);
    CHECK (p.currentToneShape() != shape);
    // The voice is back on the analysed tone. The second analysis may have made a new object, so
    // the value is compared and not the pointer.
    CHECK ((*p.currentToneShape())[1] == doctest::Approx ((*analysed)[1]));
    CHECK (p.toneShapeText().isEmpty());
    CHECK (p.toneShapeName().isEmpty());
    CHECK (changes.nonParamChanges == 2);
    p.clearToneShape (true); // nothing to clear: the host hears nothing
    CHECK (changes.nonParamChanges == 2);

    // Loading a stem drops the factory wave without telling the host.
    p.setToneShape (juce::JSON::parse ("[1]"), "Sine", false);
    p.loadDemo (false);
    CHECK (p.toneShapeName().isEmpty());
    CHECK (changes.nonParamChanges == 2);
    // changes was declared after p and dies first, so p must drop its pointer to it before the
    // test ends.
    p.removeListener (&changes);
}

TEST_CASE ("stems: play mode 1 plays the stem, mode 2 its resynthesis, both without allocating")
{
    if (TarnwellProcessor::isMidiFxBuild)
        return; // the MIDI effect plays no audio
    TempDir dir;
    juce::WavAudioFormat wav;
    // A constant 0.25 for 0.5 s: resampling from 24 to 48 kHz leaves a constant as it is, so the
    // output level can be worked out by hand.
    writeAudio (dir["dc.wav"], wav, 24000.0, 1, 12000, [] (int, juce::int64) { return 0.25f; });
    twtest::ProcessorHarness h { 48000.0, 512 };
    auto& p = h.proc();

    // Mode 2: the analysed demo notes on the voice, the first without a glide.
    const auto events = p.currentResynthesis();
    REQUIRE (events != nullptr);
    size_t ons = 0;
    // Counts the note starts in the 2 s about to be rendered (96,000 samples at 48 kHz). The voice
    // must then start exactly that many notes.
    for (const auto& e : *events)
        ons += e.on && e.time < 2.0 ? 1 : 0;
    p.modeRequest = 2;
    CHECK (h.run (96000) == 0);
    CHECK (p.playMode == 2);
    const auto played = h.notesOf (vt::NoteEvent::on);
    CHECK (played.size() == ons);
    REQUIRE_FALSE (played.empty());
    CHECK_FALSE (played[0].slide);
    // The position trails the 2 s rendered by 0.05 s. The tolerance is about 0.03, so a position
    // of 2.0 would fail.
    CHECK (p.playPos.load() == doctest::Approx (2.0 - 0.05).epsilon (0.01));

    // Mode 1: the stem itself at 0.9, resampled to the host's rate, then idle at its end
    // (after the voice's release and the limiter have settled).
    p.modeRequest = 0;
    h.run (48000);
    REQUIRE (p.loadStemFile (dir["dc.wav"], false));
    p.modeRequest = 1;
    // audioLeft grows from run to run, so it is emptied here to make index 300 count from the
    // start of the stem.
    h.audioLeft.clear();
    CHECK (h.run (512) == 0);
    CHECK (p.playMode == 1);
    // 0.25 * 0.9 = 0.225.
    CHECK (h.audioLeft[300] == doctest::Approx (0.225f).epsilon (0.02));
    // With the 512 before, 24,512 samples are rendered and the stem fills 24,000 of them, so this
    // run passes its end. The mode falls back to 0 and the position stays at 0.5 s.
    CHECK (h.run (24000) == 0);
    CHECK (p.playMode == 0);
    CHECK (p.playPos.load() == doctest::Approx (0.5).epsilon (0.01));
}

TEST_CASE ("stems: a restored analysis installs its tone with no new analysis, and init carries it")
{
    TarnwellProcessor a;
    REQUIRE (twtest::waitForAnalysis (a));
    a.setPageText (TarnwellProcessor::PageText::cap, R"({"tilt":0.2,"cut":5})");
    const auto saved = twtest::saveOf (a);

    TarnwellProcessor b;
    REQUIRE (twtest::waitForAnalysis (b));
    // Gives b a factory wave of its own, so that the restore has something to replace.
    b.setToneShape (juce::JSON::parse ("[1]"), "Sine", false);
    HostChanges changes;
    b.addListener (&changes);
    const int gen = b.analysisGen;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    CHECK (b.analysisState == 2);
    // The generation has already moved when setStateInformation returns, so the stored result is
    // installed directly and not by a background job.
    CHECK (b.analysisGen == gen + 1);
    // Gives a job queued by mistake the time to show itself in the two checks that follow.
    juce::Thread::sleep (50);
    CHECK (b.analysisState == 2); // nothing was queued
    CHECK (b.analysisGen == gen + 1);
    for (size_t k = 0; k < 33; ++k) // the JSON keeps five decimals
        CHECK ((*b.currentToneShape())[k] == doctest::Approx ((*a.currentToneShape())[k]).epsilon (1e-4));
    CHECK (b.toneShapeName().isEmpty());
    CHECK (b.currentResynthesis()->size() == a.currentResynthesis()->size());
    // Saving what was just restored gives the same bytes, so nothing is lost or rounded a second
    // time.
    CHECK (twtest::saveOf (b) == saved);

    twtest::FakeEditorHost host;
    tw::EditorCore core { b, host };
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    REQUIRE (! host.events.empty());
    const auto& init = host.events[0].payload;
    CHECK (init["type"].toString() == "init");
    CHECK (init["analysis"]["notes"].size() == a.analysisForPage()["notes"].size());
    CHECK (init["fresh"] == juce::var (false));
    CHECK (init["stemName"].toString() == tw::demoStemName());
    CHECK ((double) init["cap"]["cut"] == 5.0);
    // b's listener was added after the factory wave was set, so these zeros cover the restore and
    // the page's hello.
    CHECK (changes.nonParamChanges == 0);
    CHECK (changes.paramChanges == 0);
    b.removeListener (&changes);
}

TEST_CASE ("stems: a saved analysis is read field by field, with defaults for what it lacks")
{
    TarnwellProcessor src;
    REQUIRE (twtest::waitForAnalysis (src));
    // Leaves out nearly every field and gives glide as an explicit null, so a missing field and a
    // null one are both covered.
    const auto b = twtest::withProperties (twtest::saveOf (src), { { "analysis", R"({"bpm":97,"stats":{"glide":null}})" } });
    TarnwellProcessor p;
    p.setStateInformation (b.getData(), (int) b.getSize());
    const auto a = p.analysisForPage();
    CHECK ((int) a["bpm"] == 97);
    CHECK ((double) a["hopS"] == doctest::Approx (0.01));
    CHECK ((int) a["key"]["root"] == 0);
    CHECK (a["key"]["minor"] == juce::var (false));
    CHECK ((double) a["stats"]["cutMult"] == doctest::Approx (16.0));
    CHECK ((double) a["stats"]["legato"] == doctest::Approx (0.8));
    CHECK ((double) a["stats"]["density"] == doctest::Approx (0.45));
    // Neither a missing attack nor a null glide gets a made-up number: both reach the page as
    // void.
    CHECK (a["stats"]["attack"].isVoid());
    CHECK (a["stats"]["glide"].isVoid());
    CHECK ((int) a["stats"]["hMax"] == 0);
    CHECK (a["notes"].size() == 0);
    CHECK (a["profile"].size() == 33);
    CHECK (p.analysisState == 2);
    CHECK (p.stemDisplayName() == tw::demoStemName());
    // An analysis without notes still gives the voice its (silent) profile and an empty list.
    CHECK (p.currentResynthesis()->empty());

    twtest::FakeEditorHost host;
    tw::EditorCore core { p, host };
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    CHECK ((int) host.events[0].payload["analysis"]["bpm"] == 97);
    CHECK (host.events[0].payload["stemName"].toString() == tw::demoStemName());
}

TEST_CASE ("stems: a restored stem whose file is gone keeps its stored name, and saves the same block again")
{
    TempDir dir;
    TarnwellProcessor src;
    REQUIRE (twtest::waitForAnalysis (src));
    // Points the saved state at a file that was never written, with the demo's analysis still
    // stored in it.
    const auto first = twtest::withProperties (twtest::saveOf (src), { { "stemPath", dir["Bass.wav"].getFullPathName() },
                                                                        { "stemName", "Bass.wav" },
                                                                        { "stemIsDemo", false } });
    TarnwellProcessor p;
    p.setStateInformation (first.getData(), (int) first.getSize());
    CHECK (p.currentStem() == nullptr);
    CHECK (p.stemDisplayName() == "Bass.wav (file not found, A/B unavailable)");
    CHECK (p.analysisState == 2);
    const auto second = twtest::saveOf (p);
    // The note about the missing file belongs to the displayed name alone. If it were saved too,
    // it would become part of the stored name and be added again at each restore.
    CHECK (twtest::xmlTextOf (second).contains (R"(stemName="Bass.wav")"));
    CHECK (second == first);
    TarnwellProcessor q;
    q.setStateInformation (second.getData(), (int) second.getSize());
    CHECK (twtest::saveOf (q) == first);

    twtest::FakeEditorHost host;
    tw::EditorCore core { q, host };
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    CHECK (host.events[0].payload["stemName"].toString() == "Bass.wav (file not found, A/B unavailable)");

    // Without a stem there is nothing to play: the request stays idle.
    twtest::ProcessorHarness h;
    h.proc().setStateInformation (first.getData(), (int) first.getSize());
    h.proc().modeRequest = 1;
    h.run (512);
    CHECK (h.proc().playMode == 0);
}

TEST_CASE ("stems: a restore that cancels the demo's analysis and starts none ends the analysis")
{
    TempDir dir;
    TarnwellProcessor src;
    REQUIRE (twtest::waitForAnalysis (src));
    // With no stored analysis and no file to analyse, the restore has nothing to install and
    // nothing to start, so the state has to go back to 0 by itself.
    const auto b = twtest::withProperties (twtest::saveOf (src), { { "stemPath", dir["gone.wav"].getFullPathName() },
                                                                    { "stemIsDemo", false },
                                                                    { "analysis", "null" } });
    TarnwellProcessor p; // its demo analysis is still running
    // The test means something only while the demo's job is still running, so the restore follows
    // straight after construction with no wait.
    REQUIRE (p.analysisState == 1);
    p.setStateInformation (b.getData(), (int) b.getSize());
    CHECK (p.analysisState == 0);
    juce::Thread::sleep (50);
    CHECK (p.analysisState == 0); // and the cancelled job published nothing
    CHECK (p.analysisGen == 0);

    // With no analysed tone yet, clearing a factory wave leaves the voice on it.
    CHECK (p.currentToneShape() == nullptr);
    p.setToneShape (juce::JSON::parse ("[1, 0.5]"), "A", false);
    const auto page = p.currentToneShape();
    REQUIRE (page != nullptr);
    // The name is dropped, but the voice keeps the same shape object because there is no analysed
    // tone to fall back to.
    p.clearToneShape (false);
    CHECK (p.currentToneShape() == page);
    CHECK (p.toneShapeName().isEmpty());
}

TEST_CASE ("stems: a fresh analysis stays fresh until a visible page has received it")
{
    TarnwellProcessor p;
    twtest::FakeEditorHost host;
    tw::EditorCore core { p, host };
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    // The analysis finishes while the page is hidden, so the tick's message does not reach it and
    // must not use up the fresh mark.
    host.visible = false;
    REQUIRE (twtest::waitForAnalysis (p));
    core.tick(); // "analysis" goes nowhere
    host.visible = true;
    host.events.clear();
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    REQUIRE (! host.events.empty());
    CHECK (host.events[0].payload["fresh"] == juce::var (true));
    CHECK (host.events[0].payload["analysis"]["notes"].size() >= 28);
    // Delivered once: the next init says it is old.
    host.events.clear();
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    CHECK (host.events[0].payload["fresh"] == juce::var (false));
}

TEST_CASE ("stems: the timer sends progress, then the analysis, with the stem name")
{
    TarnwellProcessor p;
    twtest::FakeEditorHost host;
    tw::EditorCore core { p, host };
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    p.startAnalysis();
    // These ticks come before the wait to catch the analysis under way. The one after the wait
    // sends the result, which must arrive exactly once, while the number of progress messages is
    // left open.
    for (int i = 0; i < 6; ++i)
        core.tick();
    REQUIRE (twtest::waitForAnalysis (p));
    core.tick();
    const auto progress = host.ofType ("progress");
    REQUIRE (! progress.empty());
    CHECK (progress[0].payload["stemName"].toString() == tw::demoStemName());
    const auto analysis = host.ofType ("analysis");
    REQUIRE (analysis.size() == 1);
    CHECK (analysis[0].payload["fresh"] == juce::var (true));
    CHECK (analysis[0].payload["stemName"].toString() == tw::demoStemName());

    // The page's messages of this feature.
    core.handleUi (juce::JSON::parse (R"({"type":"shape","h":[1,0.5,0.25],"name":"Saw-ish"})"));
    CHECK (p.toneShapeName() == "Saw-ish");
    core.handleUi (juce::JSON::parse (R"({"type":"shapeClear"})"));
    CHECK (p.toneShapeName().isEmpty());
    core.handleUi (juce::JSON::parse (R"({"type":"shape","h":"not an array"})"));
    CHECK (p.toneShapeText().isEmpty());
    core.handleUi (juce::JSON::parse (R"({"type":"demo"})"));
    // The state is already 1 when handleUi returns, so the wait below cannot mistake the earlier
    // result for the new one.
    CHECK (p.analysisState == 1);
    REQUIRE (twtest::waitForAnalysis (p));
}
