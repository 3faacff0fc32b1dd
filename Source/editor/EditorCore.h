#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

#include "editor/EditorHost.h"
#include "editor/SharedListFile.h"

class TarnwellProcessor;

namespace tw
{
class LibraryBridge;
class ExportActions;
class ImportActions;

/** The editor without its web view: the dispatcher of page messages and the
    33 ms state push. Everything runs on the message thread. */
class EditorCore
{
public:
    using Handler = std::function<void (const juce::var& message)>;

    EditorCore (TarnwellProcessor&, EditorHost&);
    ~EditorCore();

    /** The "tw" listener: one page message. Malformed messages do nothing. */
    void handleUi (const juce::var& message);

    /** Features register their message types here as they are built. */
    void setHandler (const juce::String& type, Handler);
    bool hasHandler (const juce::String& type) const { return handlers.count (type) > 0; }

    /** Sends one native message on "twState" (dropped while the page is hidden). */
    void send (const juce::String& type, juce::DynamicObject::Ptr object);

    /** The timer's tick. */
    void tick();
    void sendInit();
    juce::var paramsVar (bool onlyChanged);
    juce::var tickVar() const;

    /** Upload limits of the page (its "250 MB" and "20 MB" count in 1024s): beyond these an
        upload is refused; a file the page lets through must never be refused here. */
    static constexpr juce::int64 maxDropBytes = 250LL * 1024 * 1024;
    static constexpr juce::int64 maxLibraryDropBytes = 20LL * 1024 * 1024;

    /** Called at "dropEnd" with a whole upload (already checked). */
    using DropSink = std::function<void (const juce::String& name, const juce::String& purpose, const juce::MemoryBlock& bytes)>;
    void setDropSink (DropSink s) { dropSink = std::move (s); }

    /** The build date as "Mmm dd yyyy hh:mm:ss". */
    static juce::String buildStamp();

    /** Messages of features that arrive later: each is sent by its hook on its tick. */
    struct TickHooks
    {
        std::function<void()> progress, analysis, analysisEmpty, recorded, import, kick, hits, chroma, library;
    };
    TickHooks tickHooks;

    /** Watchers of the traffic both ways (the web view smoke test uses them). */
    std::function<void (const juce::var& message)> onPageMessage;
    std::function<void (const juce::String& type)> onSent;

    /** The Knowledge Library's messages and import job. */
    LibraryBridge& library() { return *libraryBridge; }

    bool helloWasReceived() const { return helloReceived; }
    int ticks() const { return tickCount; }

private:
    void registerCoreHandlers();
    void registerStemMessages();
    /** The analysis for a message about to go out, with its fresh flag and the stem name. */
    juce::var takeAnalysis (bool& fresh, juce::String& stemName);
    void storePageText (int which, const juce::String& text);
    void handleResize (const juce::var& m);
    void saveList (SharedListFile& file, const juce::var& list);
    void dropBegin (const juce::var& m);
    void dropChunk (const juce::var& m);
    void dropEnd();

    TarnwellProcessor& processor;
    EditorHost& host;
    std::map<juce::String, Handler> handlers;
    // "export", "drag", "dragAudio", "saveAudio" and "reveal", through the host's desktop
    std::unique_ptr<ExportActions> exportActions;
    // "loadMidi": the chooser for a MIDI file to take as the line
    std::unique_ptr<ImportActions> importActions;
    DropSink dropSink;

    juce::MemoryOutputStream dropBuffer;
    juce::String dropName, dropPurpose;
    bool dropActive = false, dropFailed = false, dropTooLarge = false;
    juce::int64 dropSize = -1;

    std::map<juce::String, float> paramCache;
    // The per-user lists every window saves into, each knowing what this window's page has seen.
    SharedListFile presetsFile { userPresetsOptions() };
    SharedListFile keptFile { keptLinesOptions() };
    int tickCount = 0;
    int lastStateGen = 0, lastAnalysisGen = -1, lastAnalysisState = -1, lastNoteGen = -1, lastRecGen = -1,
        lastImportGen = -1, lastKickGen = -1, lastHitsGen = -1, lastChromaGen = -1;
    bool reloading = false;
    bool helloReceived = false;
    bool firstClickDone = false;
    std::unique_ptr<LibraryBridge> libraryBridge; // last: it stops its import before the rest goes
};

/** The check at the end of an upload: empty when it is whole, else the sentence for the user. */
juce::String checkDrop (const juce::String& name, size_t received, juce::int64 expected, bool decodeFailed);
} // namespace tw
