// The page host: the processor and the editor core with no window. It reads page
// messages and commands as JSON lines on stdin and writes every emitted event as a
// JSON line on stdout, so browser tests can talk to the real native side.
//
//   {"tw": {...}}                       a page message on the "tw" channel
//   {"mblook": {...}}                   a page message on the looks channel "mblook"
//   {"cmd": "tick", "n": 3}             run the 33 ms timer n times
//   {"cmd": "visible", "on": false}     page visibility
//   {"cmd": "resource", "path": "/x"}   {"resource": "/x", "mime": ..., "base64": ...} or "missing": true
//   {"cmd": "process", "seconds": 2, "playing": true, "bpm": 120, "ppq": 0, "block": 512}  (at 48 kHz)
//                                       optional: "midi": [{"ppq", "len" (quarters), "note", "vel" (0..1)}] as host MIDI
//                                       (ppq from the song's start); "sidechain": {"chords": [[MIDI notes] per bar],
//                                       "kick": true} as a song on the side chain; "paceMs": a pause after every
//                                       block, so the chroma worker keeps up as it would in real time
//                                       {"processed": ..., "notes": [{"kind","sample","note","velocity","slide"}]}
//                                       with "audio": true also "meanHz", the output's mean frequency
//   {"cmd": "pageText", "which": "studio", "text": "..."}   sets it when "text" is given;
//                                       {"pageText": the stored text} ("cap", "studio" or "skin")
//   {"cmd": "state"}                    {"state": {attribute: value}}: the saved plug-in state's own
//                                       values (stemPath, stemName ...), as the host would store them
//   {"cmd": "desktop"}                  {"reveals": [paths], "drags": [[paths]], "choosers": [titles]}: what the
//                                       editor core asked of the (recording) desktop so far
//   {"cmd": "choose", "path": "/x"}     answers the latest chooser with that file (no path or "": cancelled)
//   {"cmd": "quit"}
// Every desktop call (reveal, chooser, drag ...) is written as {"desktop": call, "paths": [...]}.
// The main thread stands for the message thread: between lines it runs what other threads
// post to it (the Knowledge Library's answers), so those arrive without a command.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "FakeEditorHost.h"
#include "ProcessorHarness.h"
#include "editor/EditorCore.h"
#include "editor/ResourceProvider.h"
#include "library/LibraryBridge.h"
#include "marrowby/LooksBridge.h"
#include "marrowby/UserLogo.h"

namespace
{
void writeLine (const juce::var& v)
{
    std::cout << juce::JSON::toString (v, true).toStdString() << "\n" << std::flush;
}

juce::var object()
{
    return juce::var (new juce::DynamicObject());
}

/** The RMS of the signal's slope against its RMS, in Hz: it rises with brightness. */
double meanFrequency (const std::vector<float>& x, double rate)
{
    double d = 0, s = 0;
    for (size_t i = 1; i < x.size(); ++i)
    {
        d += ((double) x[i] - x[i - 1]) * ((double) x[i] - x[i - 1]);
        s += (double) x[i] * x[i];
    }
    return s > 0 ? std::sqrt (d / s) * rate / juce::MathConstants<double>::twoPi : 0.0;
}

/** Host MIDI from {"ppq", "len", "note", "vel"} items: note-ons and note-offs at absolute samples. */
std::vector<std::pair<long long, juce::MidiMessage>> hostMidi (const juce::var& list, double rate, double bpm)
{
    std::vector<std::pair<long long, juce::MidiMessage>> out;
    const double perQuarter = rate * 60.0 / bpm;
    if (auto* a = list.getArray())
        for (const auto& n : *a)
        {
            const int note = juce::jlimit (0, 127, (int) n["note"]);
            const double at = (double) n["ppq"], len = (double) n.getProperty ("len", 1.0);
            out.emplace_back ((long long) std::llround (at * perQuarter), juce::MidiMessage::noteOn (1, note, (float) (double) n.getProperty ("vel", 0.8)));
            out.emplace_back ((long long) std::llround ((at + len) * perQuarter), juce::MidiMessage::noteOff (1, note));
        }
    return out;
}

/** A song for the side chain: the bar's chord as sines and, when asked, a kick on every beat. */
std::function<float (long long)> songOnSidechain (const juce::var& spec, double rate, double bpm)
{
    std::vector<std::vector<double>> bars;
    if (auto* a = spec["chords"].getArray())
        for (const auto& chord : *a)
        {
            std::vector<double> hz;
            if (auto* notes = chord.getArray())
                for (const auto& m : *notes)
                    hz.push_back (440.0 * std::pow (2.0, ((double) m - 69.0) / 12.0));
            bars.push_back (hz);
        }
    const bool kick = (bool) spec.getProperty ("kick", false);
    const double beatSec = 60.0 / bpm;
    return [bars, kick, rate, beatSec] (long long i) {
        const double t = (double) i / rate;
        double v = 0.0;
        if (! bars.empty())
            for (double f : bars[(size_t) ((long long) (t / (beatSec * 4.0)) % (long long) bars.size())])
                v += 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * f * t);
        if (kick)
        {
            const double b = std::fmod (t, beatSec);
            v += 0.6 * std::exp (-b / 0.03) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * b);
        }
        return (float) v;
    };
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto harness = std::make_unique<twtest::ProcessorHarness> (48000.0, 512);
    twtest::FakeEditorHost host;
    host.onEmit = [] (const twtest::FakeEditorHost::Event& e) {
        auto line = object();
        line.getDynamicObject()->setProperty ("event", e.id);
        line.getDynamicObject()->setProperty ("payload", e.payload);
        writeLine (line);
    };
    host.fakeDesktop.onCall = [] (const juce::String& call, const juce::StringArray& paths) {
        auto line = object();
        juce::Array<juce::var> list;
        for (const auto& p : paths)
            list.add (p);
        line.getDynamicObject()->setProperty ("desktop", call);
        line.getDynamicObject()->setProperty ("paths", list);
        writeLine (line);
    };
    tw::EditorCore core (harness->proc(), host);
    auto& desktop = host.fakeDesktop; // records instead of opening windows
    marrowby::looks::WebLooksBridge looks ("Tarnwell");
    looks.setEmit ([] (const juce::var& v) {
        auto line = object();
        line.getDynamicObject()->setProperty ("event", marrowby::looks::WebLooksBridge::eventId.toString());
        line.getDynamicObject()->setProperty ("payload", v);
        writeLine (line);
    });

    // The main thread is the message thread: it runs the page's lines and, between them,
    // what other threads hand to it (the library's answers), in the order they came. The
    // queue outlives main's locals: the reader may still be blocked on stdin at the end.
    struct Queue
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> posted;
        std::deque<std::string> lines;
        bool inputEnded = false;
    };
    auto queue = std::make_shared<Queue>();
    core.library().setPost ([queue] (std::function<void()> call) {
        const std::lock_guard<std::mutex> guard (queue->mutex);
        queue->posted.push_back (std::move (call));
        queue->wake.notify_one();
    });
    std::thread ([queue] {
        std::string line;
        while (std::getline (std::cin, line))
        {
            const std::lock_guard<std::mutex> guard (queue->mutex);
            queue->lines.push_back (std::move (line));
            queue->wake.notify_one();
        }
        const std::lock_guard<std::mutex> guard (queue->mutex);
        queue->inputEnded = true;
        queue->wake.notify_one();
    }).detach();

    for (;;)
    {
        std::function<void()> call;
        std::string text;
        {
            std::unique_lock<std::mutex> lock (queue->mutex);
            queue->wake.wait (lock, [&] { return ! queue->posted.empty() || ! queue->lines.empty() || queue->inputEnded; });
            if (! queue->posted.empty())
            {
                call = std::move (queue->posted.front());
                queue->posted.pop_front();
            }
            else if (! queue->lines.empty())
            {
                text = std::move (queue->lines.front());
                queue->lines.pop_front();
            }
            else
                break;
        }
        if (call)
        {
            call();
            continue;
        }
        juce::var in;
        if (juce::JSON::parse (juce::String (text), in).failed() || ! in.isObject())
            continue;
        if (in.hasProperty ("tw"))
        {
            core.handleUi (in["tw"]);
            continue;
        }
        if (in.hasProperty ("mblook"))
        {
            looks.handle (in["mblook"]);
            continue;
        }
        const auto cmd = in["cmd"].toString();
        if (cmd == "quit")
            break;
        if (cmd == "tick")
            for (int i = 0, n = juce::jmax (1, (int) in["n"]); i < n; ++i)
                core.tick();
        else if (cmd == "visible")
            host.visible = (bool) in["on"];
        else if (cmd == "resource")
        {
            auto out = object();
            auto* o = out.getDynamicObject();
            o->setProperty ("resource", in["path"]);
            if (auto r = tw::serveResource (in["path"].toString(), [] { return marrowby::findLogo (TarnwellProcessor::brandFolder()); }))
            {
                o->setProperty ("mime", r->mimeType);
                o->setProperty ("base64", juce::Base64::toBase64 (r->data.data(), r->data.size()));
            }
            else
                o->setProperty ("missing", true);
            writeLine (out);
        }
        else if (cmd == "state")
        {
            juce::MemoryBlock saved;
            harness->proc().getStateInformation (saved);
            auto values = object();
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
                for (int i = 0; i < xml->getNumAttributes(); ++i)
                    values.getDynamicObject()->setProperty (xml->getAttributeName (i), xml->getAttributeValue (i));
            auto out = object();
            out.getDynamicObject()->setProperty ("state", values);
            writeLine (out);
        }
        else if (cmd == "desktop")
        {
            auto out = object();
            juce::Array<juce::var> reveals, drags, choosers;
            for (const auto& f : desktop.reveals)
                reveals.add (f.getFullPathName());
            for (const auto& d : desktop.drags)
                drags.add (juce::var (d));
            for (const auto& c : desktop.choosers)
                choosers.add (c.request.title);
            out.getDynamicObject()->setProperty ("reveals", reveals);
            out.getDynamicObject()->setProperty ("drags", drags);
            out.getDynamicObject()->setProperty ("choosers", choosers);
            writeLine (out);
        }
        else if (cmd == "choose")
        {
            if (! desktop.choosers.empty())
                desktop.answerChooser (in["path"].toString().isEmpty() ? juce::File() : juce::File (in["path"].toString()));
        }
        else if (cmd == "pageText")
        {
            using PT = TarnwellProcessor::PageText;
            const auto which = in["which"].toString();
            const PT kind = which == "cap" ? PT::cap : which == "skin" ? PT::skin : PT::studio;
            if (in.hasProperty ("text"))
                harness->proc().setPageText (kind, in["text"].toString());
            auto out = object();
            out.getDynamicObject()->setProperty ("pageText", harness->proc().pageText (kind));
            writeLine (out);
        }
        else if (cmd == "process")
        {
            auto& t = harness->playHead.t;
            if (in.hasProperty ("bpm"))
                t.bpm = (double) in["bpm"];
            if (in.hasProperty ("ppq"))
                t.ppq = t.lastBarStart = (double) in["ppq"];
            if (in.hasProperty ("playing"))
                t.playing = (bool) in["playing"];
            harness->notes.clear();
            harness->audioLeft.clear();
            harness->audioRight.clear();
            harness->recordAudio = (bool) in.getProperty ("audio", false);
            const auto rate = harness->sampleRate;
            const auto start = harness->position;
            // Host MIDI and side-chain songs are timed from where the song stood at this command.
            const long long songStart = start - (long long) std::llround (t.ppq * rate * 60.0 / t.bpm);
            const auto midi = hostMidi (in["midi"], rate, t.bpm);
            harness->midiIn = [&midi, songStart] (long long from, int n, juce::MidiBuffer& out) {
                for (const auto& [at, m] : midi)
                    if (at + songStart >= from && at + songStart < from + n)
                        out.addEvent (m, (int) (at + songStart - from));
            };
            if (in.hasProperty ("sidechain"))
            {
                auto song = songOnSidechain (in["sidechain"], rate, t.bpm);
                harness->sidechain = [song, songStart] (long long i) { return song (i - songStart); };
            }
            else
                harness->sidechain = nullptr;
            const long long total = (long long) ((double) in.getProperty ("seconds", 1.0) * rate);
            const int block = juce::jmax (1, (int) in.getProperty ("block", 512));
            const int paceMs = (int) in.getProperty ("paceMs", 0);
            for (long long done = 0; done < total;)
            {
                const int n = (int) std::min<long long> (block, total - done);
                harness->runBlock (n);
                done += n;
                if (paceMs > 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (paceMs));
            }
            harness->midiIn = nullptr;
            auto out = object();
            juce::Array<juce::var> notes;
            for (const auto& n : harness->notes)
            {
                auto e = object();
                e.getDynamicObject()->setProperty ("kind", n.kind == vt::NoteEvent::on ? "on" : "off");
                e.getDynamicObject()->setProperty ("sample", (juce::int64) (n.sample - start));
                e.getDynamicObject()->setProperty ("note", n.note);
                e.getDynamicObject()->setProperty ("velocity", n.velocity);
                e.getDynamicObject()->setProperty ("slide", n.slide);
                notes.add (e);
            }
            out.getDynamicObject()->setProperty ("processed", (juce::int64) (harness->position - start));
            out.getDynamicObject()->setProperty ("notes", notes);
            if (harness->recordAudio)
                out.getDynamicObject()->setProperty ("meanHz", meanFrequency (harness->audioLeft, rate));
            writeLine (out);
        }
    }
    return 0;
}
