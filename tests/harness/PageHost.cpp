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
//                                       {"processed": ..., "notes": [{"kind","sample","note","velocity","slide"}]}
//                                       with "audio": true also "meanHz", the output's mean frequency
//   {"cmd": "pageText", "which": "studio", "text": "..."}   sets it when "text" is given;
//                                       {"pageText": the stored text} ("cap", "studio" or "skin")
//   {"cmd": "desktop"}                  {"reveals": [paths], "drags": [[paths]], "choosers": [titles]}: what the
//                                       editor core asked of the (recording) desktop so far
//   {"cmd": "choose", "path": "/x"}     answers the latest chooser with that file (no path or "": cancelled)
//   {"cmd": "quit"}
// Every desktop call (reveal, chooser, drag ...) is written as {"desktop": call, "paths": [...]}.
#include <iostream>
#include <string>

#include "FakeEditorHost.h"
#include "ProcessorHarness.h"
#include "editor/EditorCore.h"
#include "editor/ResourceProvider.h"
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

    std::string text;
    while (std::getline (std::cin, text))
    {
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
            harness->run ((long long) ((double) in.getProperty ("seconds", 1.0) * rate), { (int) in.getProperty ("block", 512) });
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
