// Rendered WAV files from the processor, read back with sox (which shares no code with
// ours), and the audio messages end to end with a recording desktop.
#include <doctest/doctest.h>

#include "editor/ProcessorServices.h"
#include "io/ExportActions.h"
#include "io/WavFile.h"
#include "processor/TarnwellProcessor.h"
#include "FakeDesktop.h"
#include "OutsideParsers.h"
#include "ScopedEnv.h"
#include "SmallDisk.h"
#include "TempFolder.h"

namespace
{
juce::var json (const juce::String& text) { return juce::JSON::parse (text); }

// The second and later notes carry no "v", so the reader's own default applies to them. One test
// cuts out the text "bars":1, exactly as it is spelled here; if the spelling changes, that replace
// finds nothing and the render stays at one bar.
const char* const oneBar = R"({"name":"Tarnwell A","bars":1,"notes":[{"s":0,"l":3,"m":36,"v":0.9},{"s":4,"l":2,"m":43},
    {"s":8,"l":4,"m":40,"sl":true},{"s":12,"l":4,"m":38,"ti":1}]})";

// Debian's sox (scripts/apt-packages.txt), from the path.
const std::string sox = juce::String (twtest::runCapture ("command -v sox")).trim().toStdString();
// Both lookups run once, before any test starts. A tool that isn't found leaves an empty string,
// which the first test case reports.
const std::string soxiTool = juce::String (twtest::runCapture ("command -v soxi")).trim().toStdString();

// The quotes keep a path with spaces, such as "Tarnwell A.wav", one argument in the shell.
std::string quoted (const juce::File& f) { return f.getFullPathName().quoted ('\'').toStdString(); }

std::string soxi (const char* flag, const juce::File& f)
{
    // Error text is dropped, so a file soxi can't read gives an empty string and the caller's
    // comparison fails.
    return juce::String (twtest::runCapture (soxiTool + " " + flag + " " + quoted (f) + " 2>/dev/null")).trim().toStdString();
}

/** sox's "stat" figure of the file after `effects` (e.g. "remix 1,2v-1"). */
double soxStat (const juce::File& f, const std::string& effects, const char* figure)
{
    // sox prints its statistics on the error stream, hence the 2>&1; -n means that no output file
    // is written.
    const juce::String out (twtest::runCapture (sox + " " + quoted (f) + " -n " + effects + " stat 2>&1"));
    for (const auto& row : juce::StringArray::fromLines (out))
        if (row.startsWith (figure))
            return row.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
    // FAIL ends the test case, so the -1 below never reaches a caller.
    FAIL ("sox gave no " << figure << ": " << out);
    return -1.0;
}

/** A processor prepared at a rate, with its folders in a fresh temporary tree. */
struct Fixture
{
    // The order of these three members matters: the folder must exist before its path goes into
    // the variable, and the variable must be set before the processor is built. They are destroyed
    // in reverse, so the processor is gone before the variable is put back and the folder deleted.
    twtest::TempFolder temp;
    twtest::ScopedEnv music { "XDG_MUSIC_DIR", temp.root.getFullPathName() };
    TarnwellProcessor p;
    explicit Fixture (double rate = 48000.0)
    {
        p.prepareToPlay (rate, 512);
        p.hostBpm = 120.0;
    }
};
} // namespace

TEST_CASE ("wav file: one bar at 120 BPM and 48 kHz, read back by sox" * doctest::skip (TarnwellProcessor::isMidiFxBuild))
{
    REQUIRE_MESSAGE ((! sox.empty() && ! soxiTool.empty()), "sox is not installed (scripts/apt-packages.txt)");
    Fixture fx;
    juce::String error;
    // An empty File as the target means the default folder, with the file named after the line.
    const auto f = fx.p.writeWav (json (oneBar), juce::File(), error);
    REQUIRE (error.isEmpty());
    CHECK (f == TarnwellProcessor::midiFolder().getChildFile ("Tarnwell A.wav"));
    // soxi counts samples per channel: four beats at 120 BPM last 2 s, which is 96000 at 48 kHz.
    CHECK (soxi ("-s", f) == "96000");
    CHECK (soxi ("-c", f) == "2");
    CHECK (soxi ("-b", f) == "24");
    CHECK (soxi ("-r", f) == "48000");
    // Both channels are the same sound, which is not silence and never past full scale.
    CHECK (soxStat (f, "remix 1,2v-1", "Maximum amplitude") == 0.0);
    // The check above adds channel 1 to channel 2 inverted, which silence would pass as well; this
    // one rules silence out.
    CHECK (soxStat (f, "", "Maximum amplitude") > 0.1);
    CHECK (soxStat (f, "", "Maximum amplitude") <= 1.0);

    // The same line again: a new numbered file; no "bars" renders four.
    const auto again = fx.p.writeWav (json (juce::String (oneBar).replace ("\"bars\":1,", "")), juce::File(), error);
    CHECK (again.getFileName() == "Tarnwell A(2).wav");
    // Four bars of 96000 samples.
    CHECK (soxi ("-s", again) == "384000");
}

TEST_CASE ("wav file: the render follows the rate and the host tempo" * doctest::skip (TarnwellProcessor::isMidiFxBuild))
{
    Fixture fx (44100.0);
    fx.p.hostBpm = 96.0;
    juce::String error;
    const auto f = fx.p.writeWav (json (oneBar), fx.temp.root, error);
    CHECK (soxi ("-r", f) == "44100");
    // Four beats at 96 BPM take 4 * 60 / 96 = 2.5 s, times 44100.
    CHECK (soxi ("-s", f) == "110250"); // 2.5 s
}

TEST_CASE ("wav file: a failed write is the error and the old file stays" * doctest::skip (TarnwellProcessor::isMidiFxBuild))
{
    Fixture fx;
    const auto target = fx.temp.root.getChildFile ("keep.wav");
    target.replaceWithText ("keep me");
    juce::String error;
    juce::File written;
    {
        // The bar needs 96000 frames of 6 bytes, 576000 in all, so the write breaks off well
        // before its end. The block lifts the limit again before the results are checked.
        const twtest::SmallDisk disk (100000);
        REQUIRE (disk.ok);
        written = fx.p.writeWav (json (oneBar), target, error);
    }
    CHECK (written == juce::File());
    CHECK (error == "Couldn't write " + target.getFullPathName());
    // The old text can only survive if the render doesn't write straight over the target.
    CHECK (target.loadFileAsString() == "keep me");
    CHECK (fx.temp.root.getNumberOfChildFiles (juce::File::findFiles, "*") == 1); // no temporary file left

    // A line without notes is refused with its own message, again with an empty File as the
    // result.
    CHECK (fx.p.writeWav (json (R"({"notes":[]})"), target, error) == juce::File());
    CHECK (error == "That line is empty.");
}

// Unlike the cases above, this one also runs in the MIDI effect build, where both messages must be
// refused.
TEST_CASE ("wav file: saving and dragging audio from the page's messages")
{
    Fixture fx;
    twtest::FakeDesktop desktop;
    tw::ExportActions actions (tw::exportServices (fx.p), desktop);
    auto message = [] (const char* type) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", type);
        o->setProperty ("item", json (oneBar));
        return juce::var (o);
    };
    // handle returns true in both builds: a refused message still counts as handled, and the
    // refusal reaches the user as a toast.
    CHECK (actions.handle (message ("saveAudio")));
    CHECK (actions.handle (message ("dragAudio")));
    const auto audio = TarnwellProcessor::midiFolder().getChildFile ("Audio/Tarnwell A.wav");
    const auto dragged = TarnwellProcessor::midiFolder().getChildFile ("Dragged/Tarnwell A.wav");
    if (TarnwellProcessor::isMidiFxBuild)
    {
        const juce::String refusal = "Tarnwell MIDI plays your synth, so it can't render audio. Drag the MIDI, or bounce the track in Logic.";
        CHECK (fx.p.popToast() == refusal);
        CHECK (fx.p.popToast() == refusal);
        // A refusal must leave nothing behind: no file in the Audio folder and no drag started.
        CHECK_FALSE (audio.exists());
        CHECK (desktop.drags.empty());
        juce::String error;
        fx.p.writeWav (json (R"({"notes":[]})"), juce::File(), error);
        CHECK (error == "That line is empty.");
        return;
    }
    CHECK (fx.p.popToast() == "Saved Tarnwell A.wav. Drag it from the file browser onto an audio track.");
    // Only the save shows its file in the file browser; the drag adds no second entry here.
    CHECK (desktop.reveals == juce::Array<juce::File> { audio });
    // More than the bare sample data, 96000 frames of two 24-bit channels, because the file has a
    // header as well.
    CHECK (audio.getSize() > 96000 * 6);
    REQUIRE (desktop.drags.size() == 1);
    // The drag hands over its own copy in the Dragged folder. As that is a separate folder, the
    // name gets no number although the save used it already.
    CHECK (desktop.drags[0] == juce::StringArray { dragged.getFullPathName() });
}
