/*
 * Takes messages from the page and pushes the processor's state back to it. handleUi() looks up a
 * message's "type" in a map of handlers, which the constructor fills from the core, the export and
 * import actions, the stem messages and the library bridge. In the other direction, tick()
 * compares the processor's generation counters with the last values it saw and sends what changed,
 * while sendInit() sends the full state and lines those counters up with it. tick() does nothing
 * until "hello" has arrived, and both directions meet in send(), which drops messages while the
 * page is hidden. An upload is a small state machine of its own: dropBegin(), then dropChunk() for
 * each piece, then dropEnd().
 */
#include "editor/EditorCore.h"
#include "marrowby/WebUpdateBridge.h"

#include "editor/ProcessorServices.h"
#include "io/ExportActions.h"
#include "io/ImportActions.h"
#include "library/LibraryBridge.h"
#include "listening/ListeningMessages.h"
#include "marrowby/UserLogo.h"
#include "playback/LiveMessages.h"
#include "playback/WholeNumber.h"
#include "shell/GuardedJson.h"
#include "processor/TarnwellProcessor.h"

namespace tw
{
namespace
{
const juce::Identifier stateEvent { "twState" };

// A missing property reads as empty text, and numbers and booleans become their text. Undefined is
// tested by hand because JUCE would turn it into the word "undefined".
juce::String textOf (const juce::var& v)
{
    return v.isString() ? v.toString() : (v.isVoid() || v.isUndefined() ? juce::String() : v.toString());
}

// The fallback serves values that are neither number, boolean nor text, such as a missing
// property. Text goes through getDoubleValue(), so "12px" gives 12 and text without a leading
// number gives 0, not the fallback. The result can be NaN or infinite, which is why callers test
// it with std::isfinite.
double numberOf (const juce::var& v, double fallback = 0.0)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return (double) v;
    if (v.isString())
        return v.toString().getDoubleValue();
    return fallback;
}

int intOf (const juce::var& v, int fallback = 0)
{
    return vt::wholeNumber (numberOf (v, (double) fallback), fallback);
}

// Of texts only the exact "true" counts, so "1" and "True" are false. A missing value is false
// too, which makes a "note" or "gesture" message without "on" a release.
bool boolOf (const juce::var& v)
{
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        return (bool) v;
    return v.isString() && v.toString() == "true";
}

juce::String oneLineJson (const juce::var& v)
{
    return juce::JSON::toString (v, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
}

/** The system the plug-in runs on, for the page's words about it (a Mac, this computer, the file browser). */
const char* platformName()
{
#if JUCE_MAC
    return "mac";
#elif JUCE_WINDOWS
    return "windows";
#else
    return "linux";
#endif
}

} // namespace

/** A stored page text as the page reads it: nothing when empty, the parsed value, or the
    text itself when it no longer parses, so the page can tell a damaged project from a
    new one (and keep it) instead of receiving null for both. */
static juce::var storedJson (const juce::String& text)
{
    if (text.isEmpty())
        return {};
    // Only strict JSON within the limits reaches JUCE's recursive parser.
    juce::var parsed;
    if (tw::checkJsonText (text, {}) != tw::JsonCheck::ok
        || juce::JSON::parse (text, parsed).failed())
        return text;
    return parsed;
}

// A negative `expected` means the page announced no size, and then any bytes that decoded well
// count as whole. With 100 expected and 60 received the answer is the "Only part of" sentence, and
// so it is with -1 expected and nothing received. The sentence about an empty file needs both
// counts at 0.
juce::String checkDrop (const juce::String& name, size_t received, juce::int64 expected, bool decodeFailed)
{
    const juce::String label = name.isEmpty() ? juce::String ("the dropped file") : name;
    if (received == 0 && expected == 0)
        return label + " came through empty. Save it to disk first, then drag it in again.";
    if (! decodeFailed && received > 0 && (expected < 0 || (juce::int64) received == expected))
        return {};
    return "Only part of " + label + " arrived. Drag it in again.";
}

// The handlers and hooks set here capture `this` or the processor by reference, so they must not
// be called once either is gone. setHandler() replaces an earlier entry of the same type, so if
// two groups shared a name the one registered later would win.
EditorCore::EditorCore (TarnwellProcessor& p, EditorHost& h)
    : processor (p), host (h), exportActions (std::make_unique<ExportActions> (exportServices (p), h.desktop())),
      importActions (std::make_unique<ImportActions> ([&p] (const juce::File& f) { p.loadMidiFile (f); }, h.desktop()))
{
    registerCoreHandlers();
    for (const auto& type : ExportActions::messageTypes())
        setHandler (type, [this] (const juce::var& m) { exportActions->handle (m); });
    for (const auto& type : ImportActions::messageTypes())
        setHandler (type, [this] (const juce::var& m) { importActions->handle (m); });
    registerStemMessages();
    // What the side-chain listeners have learnt goes out at the pace tick() keeps.
    tickHooks.kick = [this] { send ("kick", kickMessage (processor.sideChain)); };
    tickHooks.hits = [this] { send ("hits", hitsMessage (processor.sideChain)); };
    tickHooks.chroma = [this] { send ("chroma", chromaMessage (processor.chroma)); };
    // A capture and a recording that end close together both arrive, oldest first.
    tickHooks.recorded = [this] {
        for (const auto& take : processor.recTakes.collect())
            send ("recorded", recordedMessage (take));
    };
    tickHooks.import = [this] {
        // When takeImport() returns anything but an object there is nothing to tell the page, and
        // no message goes out.
        if (auto import = processor.takeImport(); import.isObject())
        {
            auto o = new juce::DynamicObject();
            o->setProperty ("import", import);
            send ("import", o);
        }
    };
    // An ordinary drop is stored and loaded as a line or a stem; a library drop is the library's.
    dropSink = [this] (const juce::String& name, const juce::String& purpose, const juce::MemoryBlock& bytes) {
        // dropEnd() already routes library uploads to the bridge, so this test holds the same rule
        // on the sink's side.
        if (purpose != "library")
            processor.saveDroppedFile (name, bytes);
    };
    // attachLibrary() registers the library's handlers on this core and sets tickHooks.library,
    // both pointing at the bridge that libraryBridge then owns.
    libraryBridge = attachLibrary (*this, processor);
    libraryBridge->setDesktop (&h.desktop());
}

// Defined here and not in the header because the unique_ptr members need the complete types of the
// bridge and the two action classes to delete them.
EditorCore::~EditorCore() = default;

void EditorCore::setHandler (const juce::String& type, Handler h)
{
    handlers[type] = std::move (h);
}

// Writes "type" into the object it is given, so callers should pass one made for this message. The
// Ptr parameter takes a reference count, so a freshly allocated raw pointer is released when the
// last holder lets go. A null object goes out as a message with nothing but its type, and onSent
// hears only of messages that were really emitted.
void EditorCore::send (const juce::String& type, juce::DynamicObject::Ptr object)
{
    if (object == nullptr)
        object = new juce::DynamicObject();
    object->setProperty ("type", type);
    if (host.pageVisible())
    {
        host.emitToPage (stateEvent, juce::var (object.get()));
        if (onSent)
            onSent (type);
    }
}

// onPageMessage is called before any checking, so a watcher sees malformed messages and unknown
// types as well, though these reach no handler.
void EditorCore::handleUi (const juce::var& message)
{
    if (onPageMessage)
        onPageMessage (message);
    auto* obj = message.getDynamicObject();
    if (obj == nullptr)
        return;
    const auto& typeVar = obj->getProperty ("type");
    if (! typeVar.isString())
        return;
    auto it = handlers.find (typeVar.toString());
    if (it != handlers.end())
        it->second (message);
}

void EditorCore::registerCoreHandlers()
{
    // helloReceived opens the gate in tick(). If the web view cannot be found yet, firstClickDone
    // stays false and tick() tries again later.
    setHandler ("hello", [this] (const juce::var&) {
        helloReceived = true;
        firstClickDone = host.takeFirstClick();
        sendInit();
    });
    setHandler ("param", [this] (const juce::var& m) {
        auto* p = processor.params.getParameter (textOf (m["id"]));
        if (p == nullptr)
            return;
        const auto& range = p->getNormalisableRange();
        const float v = (float) numberOf (m["v"]);
        // Tested before the limits below because NaN fails every comparison and would pass
        // straight through jlimit.
        if (! std::isfinite (v))
            return;
        // `v` is in the parameter's own units: it is held to the range first, then converted to
        // the 0 to 1 the host expects, and the outer limit catches rounding in the conversion.
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (juce::jlimit (range.start, range.end, v))));
        // Caching the value as read back makes the next paramsVar (true) find no difference, so
        // the page is not sent its own change.
        paramCache[p->paramID] = p->convertFrom0to1 (p->getValue());
    });
    // JUCE expects begin and end in pairs, so the page has to send "on" as true once and then as
    // false once for each drag.
    setHandler ("gesture", [this] (const juce::var& m) {
        auto* p = processor.params.getParameter (textOf (m["id"]));
        if (p == nullptr)
            return;
        if (boolOf (m["on"]))
            p->beginChangeGesture();
        else
            p->endChangeGesture();
    });
    // The page sends objects (and the skin as text): anything else is a malformed message
    // and must not replace what the project stored.
    setHandler ("cap", [this] (const juce::var& m) {
        if (m["cap"].getDynamicObject() != nullptr)
            storePageText (0, oneLineJson (m["cap"]));
    });
    setHandler ("studio", [this] (const juce::var& m) {
        if (m["studio"].getDynamicObject() != nullptr)
            storePageText (1, oneLineJson (m["studio"]));
    });
    setHandler ("skin", [this] (const juce::var& m) {
        if (m["v"].isString())
            storePageText (2, m["v"].toString());
    });
    setHandler ("resize", [this] (const juce::var& m) { handleResize (m); });
    // A key from the page's keyboard or piano roll: held to MIDI's range; no key, no note.
    setHandler ("note", [this] (const juce::var& m) {
        // NaN as the fallback marks a missing key. With the usual 0 a message without "m" would
        // sound MIDI note 0.
        const double key = numberOf (m["m"], std::nan (""));
        if (! std::isfinite (key))
            return;
        const double v = numberOf (m["v"], 0.85);
        // The key is cut to a whole number and then limited, so 60.7 plays 60 and 200 plays 127. A
        // velocity that is missing or not finite becomes 0.85, others are held to 0 to 1.
        processor.auditionNote ((int) juce::jlimit (0.0, 127.0, std::trunc (key)),
                                std::isfinite (v) ? (float) juce::jlimit (0.0, 1.0, v) : 0.85f, boolOf (m["on"]));
    });
    // A line for the plug-in to play: at the next bar line of the playing line when asked, else at once.
    setHandler ("pattern", [this] (const juce::var& m) {
        if (textOf (m["at"]) == "bar")
            processor.setPatternAtBar (m["pattern"]);
        else
            processor.setPatternFromVar (m["pattern"]);
    });
    setHandler ("play", [this] (const juce::var& m) { processor.modeRequest = intOf (m["mode"]); });
    setHandler ("stopAll", [this] (const juce::var&) {
        processor.stopAllRequest = true;
        processor.modeRequest = 0;
    });
    // The bar count is held to 0 to 32, so 40 asks for 32 and a negative count for 0.
    setHandler ("capture", [this] (const juce::var& m) { processor.captureBars = juce::jlimit (0, 32, intOf (m["bars"])); });
    setHandler ("chromaReset", [this] (const juce::var&) { ++processor.chromaReset; });
    setHandler ("phone", [this] (const juce::var& m) { processor.phoneMode = boolOf (m["on"]); });
    setHandler ("quit", [this] (const juce::var&) { host.quitApplication(); });
    // Both files hold lists: anything else is a malformed message and must not replace them.
    setHandler ("kept", [this] (const juce::var& m) {
        if (m["kept"].isArray())
            saveList (keptFile, m["kept"]);
    });
    setHandler ("presets", [this] (const juce::var& m) {
        if (m["presets"].isArray())
            saveList (presetsFile, m["presets"]);
    });
    setHandler ("dropBegin", [this] (const juce::var& m) { dropBegin (m); });
    setHandler ("dropChunk", [this] (const juce::var& m) { dropChunk (m); });
    setHandler ("dropEnd", [this] (const juce::var&) { dropEnd(); });
}

// `which` indexes the table below and must be 0 (cap), 1 (studio) or 2 (skin); the order of the
// table and the numbers in the handlers have to change together. The processor is notified only
// when setPageText() returns true.
void EditorCore::storePageText (int which, const juce::String& text)
{
    using PT = TarnwellProcessor::PageText;
    const PT kinds[] = { PT::cap, PT::studio, PT::skin };
    if (processor.setPageText (kinds[which], text))
        processor.notifyStateChanged();
}

// A message without "w" falls back to the current width and so changes nothing as long as that
// width fits. The limit of a million either way comes before the cast to int, since casting a
// double outside int's range is undefined. If 1800 is the widest that fits, a wish for 3000 gives
// 1800 x 1125, and a wish for 900 gives the narrowest, 1080 x 675.
void EditorCore::handleResize (const juce::var& m)
{
    const double wanted = numberOf (m["w"], (double) host.windowWidth());
    if (! std::isfinite (wanted))
        return;
    // Never larger than the screen the window is on (S to XXL and the grip alike).
    const int w = fitWidth ((int) juce::jlimit (-1.0e6, 1.0e6, std::round (wanted)), host.widestFit());
    // A difference of a single pixel leaves the window alone, so a width that is off by rounding
    // does not cause another resize.
    if (std::abs (w - host.windowWidth()) > 1)
        host.setWindowSize (w, heightForWidth (w));
}

// Other windows (and the other build) save into the same files: what they added since this
// page last looked is kept; what this page knew of and no longer lists was removed here.
void EditorCore::saveList (SharedListFile& file, const juce::var& list)
{
    if (const auto toast = file.save (TarnwellProcessor::appSupportFolder(), list).toast; toast.isNotEmpty())
        processor.toast (toast);
}

// Starting a new upload discards whatever an unfinished one had gathered. A size that is missing,
// negative or not finite becomes -1, meaning "not announced". The upper limit of 9.0e18 lies below
// the largest int64, so the cast cannot overflow.
void EditorCore::dropBegin (const juce::var& m)
{
    dropBuffer.reset();
    dropName = textOf (m["name"]);
    dropPurpose = textOf (m["purpose"]);
    const double size = numberOf (m["size"], -1.0);
    dropSize = std::isfinite (size) ? (juce::int64) juce::jlimit (-1.0, 9.0e18, std::trunc (size)) : -1;
    dropActive = true;
    dropFailed = false;
    // An unannounced size (-1) never trips this; dropChunk() then enforces the limit as the bytes
    // arrive. A library file announced at 30 MB is over its 20 MB, so its chunks are ignored and
    // dropEnd() finds 0 bytes where 30 MB were expected.
    dropTooLarge = dropSize > (dropPurpose == "library" ? maxLibraryDropBytes : maxDropBytes);
}

// Pieces are appended in the order they arrive and carry no index, so the page must send them in
// sequence. Each is decoded separately and has to be complete Base64 by itself. After a bad piece
// later ones are still gathered, but dropFailed makes dropEnd() refuse the whole.
void EditorCore::dropChunk (const juce::var& m)
{
    if (! dropActive || dropTooLarge)
        return;
    const auto& data = m["data"];
    if (! data.isString())
    {
        dropFailed = true;
        return;
    }
    // Decoding goes into a stream of its own, so a piece that breaks off halfway leaves nothing in
    // dropBuffer.
    juce::MemoryOutputStream piece;
    if (! juce::Base64::convertFromBase64 (piece, data.toString()))
    {
        dropFailed = true;
        return;
    }
    const auto limit = dropPurpose == "library" ? maxLibraryDropBytes : maxDropBytes;
    // Never hold more than the page may send, nor more than it announced.
    const auto after = (juce::int64) (dropBuffer.getDataSize() + piece.getDataSize());
    // Checked before the write: with 100 bytes announced and 90 held, a piece of 20 would make 110
    // and is refused. dropTooLarge stops the pieces that follow. dropFailed is needed as well,
    // because a buffer already holding exactly its announced size would otherwise pass checkDrop()
    // as whole.
    if (after > limit || (dropSize >= 0 && after > dropSize))
    {
        dropTooLarge = true;
        dropFailed = true;
        return;
    }
    dropBuffer.write (piece.getData(), piece.getDataSize());
}

void EditorCore::dropEnd()
{
    if (! dropActive)
        return;
    // Cleared first, so a second "dropEnd" or a late chunk does nothing until the next
    // "dropBegin".
    dropActive = false;
    const auto error = checkDrop (dropName, dropBuffer.getDataSize(), dropSize, dropFailed);
    if (error.isEmpty() && dropPurpose == "library")
        libraryBridge->readDropped (dropName, dropBuffer.getMemoryBlock());
    else if (error.isEmpty())
    {
        if (dropSink)
            dropSink (dropName, dropPurpose, dropBuffer.getMemoryBlock());
    }
    else
    {
        if (dropPurpose == "library")
        {
            // A failed library upload still reports a finished job, one of one with no items,
            // while the toast below carries the reason.
            auto o = new juce::DynamicObject();
            o->setProperty ("items", juce::Array<juce::var>());
            o->setProperty ("done", 1);
            o->setProperty ("total", 1);
            o->setProperty ("finished", true);
            o->setProperty ("dropped", true);
            send ("libraryItems", o);
        }
        processor.toast (error);
    }
    // Emptied after success and failure alike. The receivers got the copy that getMemoryBlock()
    // makes, so this does not touch their bytes.
    dropBuffer.reset();
}

// Returns a void value, not an empty object, when there is nothing to report, and tick() tests for
// that with isObject(). Both modes write paramCache, so a call marks the values it returns as
// sent; call it only when they are about to go out.
juce::var EditorCore::paramsVar (bool onlyChanged)
{
    auto obj = new juce::DynamicObject();
    juce::var result (obj);
    bool any = false;
    for (const auto& id : TarnwellProcessor::paramIds())
    {
        auto* p = processor.params.getParameter (id);
        if (p == nullptr)
            continue;
        float value = p->convertFrom0to1 (p->getValue());
        // A host can leave NaN in a parameter: the page shows what plays, the default (and
        // the entry settles instead of going out again every tick).
        if (! std::isfinite (value))
            value = p->convertFrom0to1 (p->getDefaultValue());
        // Differences up to 1e-6, in the parameter's own units, count as unchanged. An id with no
        // cache entry counts as changed.
        if (onlyChanged)
            if (auto it = paramCache.find (id); it != paramCache.end() && std::abs (it->second - value) <= 1e-6f)
                continue;
        obj->setProperty (id, value);
        paramCache[id] = value;
        any = true;
    }
    return any ? result : juce::var();
}

juce::String EditorCore::buildStamp()
{
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank, as the page expects.
    return juce::String (__DATE__) + " " + __TIME__;
}

// Runs on "hello" and again from tick() when the stored state was replaced. The cache is cleared
// so that it ends up holding exactly the values this message carries.
void EditorCore::sendInit()
{
    auto o = new juce::DynamicObject();
    juce::DynamicObject::Ptr keep (o);
    o->setProperty ("version", marrowby::thisPlugin().version);
    o->setProperty ("build", buildStamp());
    paramCache.clear();
    o->setProperty ("params", paramsVar (false));
    using PT = TarnwellProcessor::PageText;
    o->setProperty ("skin", processor.pageText (PT::skin));
    o->setProperty ("cap", tw::parseGuardedJson (processor.pageText (PT::cap), {}));
    o->setProperty ("studio", storedJson (processor.pageText (PT::studio)));
    o->setProperty ("pattern", processor.patternForPage());
    {
        bool fresh = false;
        juce::String stemName;
        // takeAnalysis() fills `fresh` and `stemName` through its references, so it has to run
        // before the two are stored below.
        o->setProperty ("analysis", takeAnalysis (fresh, stemName));
        o->setProperty ("shapeName", processor.toneShapeName());
        o->setProperty ("fresh", fresh);
        o->setProperty ("stemName", stemName);
    }
    o->setProperty ("analysisState", processor.analysisState.load());
    o->setProperty ("bpm", processor.hostBpm.load());
    o->setProperty ("hasLogo", marrowby::findLogo (TarnwellProcessor::brandFolder()).existsAsFile());
    o->setProperty ("brandFolder", TarnwellProcessor::brandFolder().getFullPathName());
    o->setProperty ("midiFolder", TarnwellProcessor::midiFolder().getFullPathName());
    o->setProperty ("presets", presetsFile.read (TarnwellProcessor::appSupportFolder()));
    o->setProperty ("kept", keptFile.read (TarnwellProcessor::appSupportFolder()));
    o->setProperty ("width", host.windowWidth());
    o->setProperty ("midiFx", TarnwellProcessor::isMidiFxBuild);
    o->setProperty ("platform", juce::String (platformName()));
    o->setProperty ("reload", reloading);
    send ("init", o);
    // Lining the counters up with what went out keeps the next tick from repeating it; without
    // lastStateGen, tick() would send "init" over and over. The note, kick, hits and chroma
    // counters are left as they are, because "init" carries none of those.
    lastAnalysisGen = processor.analysisGen.load();
    lastRecGen = processor.recGen.load();
    processor.recTakes.markSeen();
    lastImportGen = processor.importGen.load();
    lastAnalysisState = processor.analysisState.load();
    lastStateGen = processor.stateGen.load();
}

// The values are loaded one after another, not as one locked snapshot, so two of them can stem
// from slightly different moments.
juce::var EditorCore::tickVar() const
{
    auto o = new juce::DynamicObject();
    juce::var v (o);
    o->setProperty ("meter", processor.outputMeter.load());
    o->setProperty ("mode", processor.playMode.load());
    o->setProperty ("pos", processor.playPos.load());
    o->setProperty ("bpm", processor.hostBpm.load());
    o->setProperty ("playing", processor.hostPlaying.load());
    o->setProperty ("auto", processor.autoPlaying.load());
    o->setProperty ("cap", processor.captureState.load());
    o->setProperty ("capProg", processor.captureProgress.load());
    o->setProperty ("ab", processor.abSwitches.load());
    // The "phone" key is present only while phone mode is on.
    if (processor.phoneMode.load())
        o->setProperty ("phone", processor.phoneLevel.load());
    o->setProperty ("ppq", processor.hostPpq.load());
    o->setProperty ("barSteps", processor.barSteps.load());
    o->setProperty ("region", processor.regionActive.load());
    // The choice is held as a float, and rounding keeps a value such as 1.9999 from being cut to
    // 1.
    o->setProperty ("midiMode", (int) std::lround (processor.param (tw::pMidiMode)));
    o->setProperty ("sc", processor.inputPresent.load());
    o->setProperty ("scDb", processor.inputPeakDb.load());
    o->setProperty ("kickAgo", processor.kickAgo.load());
    return v;
}

// The order matters: a state reload comes first and ends the tick, then come the messages about
// changes, then the regular "tick" and at most one toast. The slower messages go out on multiples
// of the tick count, which at 33 ms a tick makes every (3) about 100 ms and every (15) about half
// a second.
void EditorCore::tick()
{
    if (! helloReceived)
        return;
    ++tickCount;
    auto every = [this] (int n) { return tickCount % n == 0; };

    if (! firstClickDone && every (15))
        firstClickDone = host.takeFirstClick();

    // A changed stateGen means the page's whole picture is stale, so it gets a full "init" with
    // "reload" set. The rest of this tick is skipped, since "init" has just covered the parameters
    // and the analysis.
    if (processor.stateGen.load() != lastStateGen)
    {
        reloading = true;
        sendInit();
        reloading = false;
        return;
    }

    // Loaded once so that the tests below agree even if the state moves on meanwhile. Progress is
    // reported while it is 1, and analysisEmpty fires on the change to 3, not on each tick spent
    // there.
    const int analysisState = processor.analysisState.load();
    if (analysisState == 1 && every (3) && tickHooks.progress)
        tickHooks.progress();
    if (const int g = processor.analysisGen.load(); g != lastAnalysisGen)
    {
        lastAnalysisGen = g;
        if (tickHooks.analysis)
            tickHooks.analysis();
    }
    if (analysisState != lastAnalysisState)
    {
        lastAnalysisState = analysisState;
        if (analysisState == 3 && tickHooks.analysisEmpty)
            tickHooks.analysisEmpty();
    }
    // Catches changes that did not come from the page, such as host automation.
    if (auto changed = paramsVar (true); changed.isObject())
    {
        auto o = new juce::DynamicObject();
        o->setProperty ("params", changed);
        send ("params", o);
    }
    // Only the latest note is kept, so three notes between two ticks give one message.
    if (const int g = processor.noteGen.load(); g != lastNoteGen)
    {
        lastNoteGen = g;
        auto o = new juce::DynamicObject();
        o->setProperty ("m", processor.lastNote.load());
        o->setProperty ("src", processor.lastNoteSrc.load());
        o->setProperty ("flags", processor.lastNoteFlags.load());
        send ("note", o);
    }
    if (const int g = processor.recGen.load(); g != lastRecGen)
    {
        lastRecGen = g;
        if (tickHooks.recorded)
            tickHooks.recorded();
    }
    if (const int g = processor.importGen.load(); g != lastImportGen)
    {
        lastImportGen = g;
        if (tickHooks.import)
            tickHooks.import();
    }
    // The counter is taken over only when the message really goes out, so a change between slots
    // waits and is not lost. A kick counted at tick 7 is sent at tick 12, together with any that
    // follow it until then. Hits and chroma work the same way at their own pace.
    if (const int g = processor.kickGen.load(); g != lastKickGen && every (6) && tickHooks.kick)
    {
        lastKickGen = g;
        tickHooks.kick();
    }
    if (const int g = processor.hitsGen.load(); g != lastHitsGen && every (12) && tickHooks.hits)
    {
        lastHitsGen = g;
        tickHooks.hits();
    }
    if (const int g = processor.chromaGen.load(); g != lastChromaGen && every (15) && tickHooks.chroma)
    {
        lastChromaGen = g;
        tickHooks.chroma();
    }
    if (tickHooks.library)
        tickHooks.library();

    {
        // `t` owns the object while send() works with the pointer taken from it.
        auto t = tickVar();
        send ("tick", t.getDynamicObject());
    }

    // exchange() reads and clears the flag in one step, and it stands first so the flag is cleared
    // even when the hint was already shown. bounceHintShown lives in the processor, so reopening
    // the window does not bring the hint back.
    if (processor.bounceDetected.exchange (false) && ! processor.bounceHintShown)
    {
        processor.bounceHintShown = true;
        processor.toast ("Bouncing? Set When Logic plays to Off · play my region, so the bounce ends with your region.");
    }
    // Takes one text per tick, so waiting toasts reach the page on later ticks.
    const auto msg = processor.popToast();
    if (msg.isNotEmpty())
    {
        auto o = new juce::DynamicObject();
        o->setProperty ("msg", msg);
        send ("toast", o);
    }
}
} // namespace tw
