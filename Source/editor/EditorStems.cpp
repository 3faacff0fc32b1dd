// The stem's page messages: the dispatcher's "demo", "load" (through the window's desktop,
// which keeps one chooser at a time), "shape" and "shapeClear", and the timer's "progress",
// "analysis" and "analysisEmpty", plus the stem's keys of "init".
#include "editor/EditorCore.h"
#include "platform/Desktop.h"
#include "platform/Folders.h"

#include "processor/TarnwellProcessor.h"

namespace tw
{
void EditorCore::registerStemMessages()
{
    setHandler ("demo", [this] (const juce::var&) { processor.loadDemo (true); });
    setHandler ("load", [this] (const juce::var&) {
        ChooserRequest request;
        request.title = "Load a bass stem (sets Tarnwell's sound)";
        request.start = juce::File (currentFolderRoots().music); // the user's own music folder
        request.patterns = "*.wav;*.aif;*.aiff;*.mp3;*.m4a;*.caf;*.flac";
        request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        // The processor outlives the window, so a late answer still has somewhere to go.
        host.desktop().choose (request, [&proc = processor] (const juce::Array<juce::File>& files) {
            if (files.isEmpty())
                return;
            const auto& file = files.getReference (0);
            if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
                proc.loadStemFile (file, true);
        });
    });
    setHandler ("shape", [this] (const juce::var& m) {
        processor.setToneShape (m["h"], m["name"].isString() ? m["name"].toString() : juce::String(), true);
    });
    setHandler ("shapeClear", [this] (const juce::var&) { processor.clearToneShape (true); });

    tickHooks.progress = [this] {
        auto o = new juce::DynamicObject();
        juce::DynamicObject::Ptr keep (o);
        o->setProperty ("progress", (double) processor.analysisProgress.load());
        o->setProperty ("stemName", processor.stemDisplayName());
        send ("progress", o);
    };
    tickHooks.analysis = [this] {
        bool fresh = false;
        juce::String stemName;
        auto o = new juce::DynamicObject();
        juce::DynamicObject::Ptr keep (o);
        o->setProperty ("analysis", takeAnalysis (fresh, stemName));
        o->setProperty ("fresh", fresh);
        o->setProperty ("stemName", stemName);
        send ("analysis", o);
    };
    tickHooks.analysisEmpty = [this] {
        auto o = new juce::DynamicObject();
        juce::DynamicObject::Ptr keep (o);
        o->setProperty ("stemName", processor.stemDisplayName());
        send ("analysisEmpty", o);
    };
}

juce::var EditorCore::takeAnalysis (bool& fresh, juce::String& stemName)
{
    // A hidden page drops the message: the analysis then stays fresh for the next one, so
    // the sound captured from it is not lost.
    return processor.getAnalysisVar (fresh, stemName, host.pageVisible());
}
} // namespace tw
