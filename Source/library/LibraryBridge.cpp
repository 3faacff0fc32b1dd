#include "library/LibraryBridge.h"

#include "library/DocumentText.h"
#include "library/KnowledgeStore.h"
#include "library/LibraryService.h"
#include "platform/RegularFile.h"
#include "shell/GuardedJson.h"
#include "platform/MakeFolders.h"

#include <climits>
#include <cmath>

namespace tw
{
namespace
{
constexpr int importTag = 1;

PageOutbox::Message message (const juce::String& type)
{
    return { type, new juce::DynamicObject(), {}, 0 };
}

PageOutbox::Message itemsMessage (std::string itemsJson, int done, int total, bool finished)
{
    auto m = message ("libraryItems");
    m.texts.emplace_back ("items", std::move (itemsJson));
    m.fields->setProperty ("done", done);
    m.fields->setProperty ("total", total);
    m.fields->setProperty ("finished", finished);
    return m;
}

std::string jsonList (const std::vector<ImportJob::Read>& items)
{
    size_t size = 2;
    for (const auto& r : items)
        size += r.json.size() + 1;
    std::string out;
    out.reserve (size);
    out += '[';
    for (const auto& r : items)
    {
        if (out.size() > 1)
            out += ',';
        out += r.json;
    }
    out += ']';
    return out;
}

// A document the page sends as text: what JUCE reads of it, when it is strict JSON whose
// nesting a worker thread's stack can take. The web view reads a whole message with the
// same parser, so the same text stores the same document.
juce::var documentFromText (const std::string& text)
{
    const JsonLimits limits { .maxBytes = SIZE_MAX, .maxDepth = 64, .maxMembers = SIZE_MAX, .maxNames = SIZE_MAX, .maxIntDigits = 18 };
    if (checkJson (text, limits) != JsonCheck::ok)
        return {};
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
} // namespace

LibraryBridge::LibraryBridge (Services s) : lockWaitMs (KnowledgeStore::waitForAsLongAsItTakes), services (std::move (s))
{
    if (! services.post)
        services.post = [] (std::function<void()> call) { juce::MessageManager::callAsync (std::move (call)); };
    outbox = std::make_unique<PageOutbox> (services.send, [this] (std::function<void()> call) { services.post (std::move (call)); });
}

LibraryBridge::~LibraryBridge()
{
    *alive = false;
    if (pool != nullptr)
    {
        if (job != nullptr)
            job->cancel();
        for (auto& j : stopping)
            j->cancel();
        // A job is never deleted while it runs; it stops after the file it is reading.
        while (! pool->removeAllJobs (true, 5000))
        {
        }
    }
    if (storePool != nullptr)
    {
        // Loads and rereads nobody will see are skipped; every save the page sent is stored.
        closing->store (true);
        while (storePool->getNumJobs() > 0)
            juce::Thread::sleep (1);
    }
}

void LibraryBridge::setPost (std::function<void (std::function<void()>)> p)
{
    services.post = std::move (p);
}

const juce::StringArray& LibraryBridge::messageTypes()
{
    static const juce::StringArray types { "libraryLoad",   "librarySave",        "libraryReveal", "libraryReread",
                                           "libraryChooseFiles", "libraryChooseFolder", "libraryCancel" };
    return types;
}

bool LibraryBridge::handle (const juce::var& m)
{
    const auto type = m["type"].toString();
    if (type == "libraryLoad")
        load (m);
    else if (type == "librarySave")
        save (m);
    else if (type == "libraryReveal")
        reveal();
    else if (type == "libraryReread")
        reread (m);
    else if (type == "libraryChooseFiles")
        chooseFiles();
    else if (type == "libraryChooseFolder")
        chooseFolder (! m.hasProperty ("recursive") || (bool) m["recursive"]);
    else if (type == "libraryCancel")
        cancelImport();
    else
        return false;
    return true;
}

bool LibraryBridge::idle() const
{
    return (storePool == nullptr || storePool->getNumJobs() == 0) && outbox->empty();
}

void LibraryBridge::onStoreThread (std::function<std::vector<PageOutbox::Message>()> work, bool mustFinish)
{
    if (storePool == nullptr)
        storePool = std::make_unique<juce::ThreadPool> (juce::ThreadPoolOptions {}.withThreadName ("Tarnwell library store").withNumberOfThreads (1));
    storePool->addJob ([this, work = std::move (work), mustFinish, closing = closing, alive = alive, post = services.post] {
        if (! mustFinish && closing->load())
            return;
        auto answers = work();
        post ([this, alive, answers = std::move (answers)]() mutable {
            if (*alive)
                deliver (std::move (answers));
        });
    });
}

void LibraryBridge::deliver (std::vector<PageOutbox::Message> answers)
{
    for (auto& a : answers)
    {
        // A refused save also tells the user, at the moment the page hears of it.
        if (a.type == "librarySaveFailed")
            services.toast ("Couldn't save the " + a.fields->getProperty ("key").toString() + ": " + a.fields->getProperty ("error").toString());
        outbox->add (std::move (a));
    }
}

// The documents the page asks for (all three, or those named in `keys`), each as its text.
void LibraryBridge::load (const juce::var& m)
{
    juce::StringArray keys { "library", "profiles", "feedback" };
    if (const auto* asked = m["keys"].getArray())
    {
        juce::StringArray some;
        for (const auto& k : *asked)
            if (k.isString() && keys.contains (k.toString()))
                some.addIfNotAlreadyThere (k.toString());
        keys = some;
    }
    onStoreThread ([folder = services.knowledgeFolder(), keys] {
        const KnowledgeStore store (folder);
        auto answer = message ("libraryLoaded");
        for (const auto& key : keys)
        {
            auto text = store.loadText (key);
            if (text.empty())
                answer.fields->setProperty (key, juce::var());
            else
                answer.texts.emplace_back (key, std::move (text));
        }
        answer.fields->setProperty ("folder", folder.getFullPathName());
        return std::vector<PageOutbox::Message> { std::move (answer) };
    }, false);
}

void LibraryBridge::save (const juce::var& m)
{
    const auto& keyVar = m["key"];
    if (! keyVar.isString() || ! KnowledgeStore::isDocumentKey (keyVar.toString()))
        return;
    const auto key = keyVar.toString();
    // A large document comes as text in pieces: all but the last say there is more.
    juce::var data;
    std::string text;
    bool asText = m["text"].isString();
    if (asText)
    {
        auto& pieces = incoming[key];
        if ((bool) m["start"]) // what came before belongs to a save that never ended
            pieces.clear();
        pieces.append (m["text"].toString().toRawUTF8(), m["text"].toString().getNumBytesAsUTF8());
        if ((bool) m["more"])
            return;
        text = std::move (pieces);
        incoming.erase (key);
    }
    else
    {
        incoming.erase (key);
        data = m["data"];
    }
    // No base means "whatever is stored"; a base that is not a whole revision matches
    // none, so the page gets the stored document to merge with instead of overwriting it.
    const auto& base = m["baseRev"];
    const bool numeric = base.isInt() || base.isInt64() || base.isDouble();
    const double b = numeric ? (double) base : 0.0;
    const int baseRev = base.isVoid() ? -1 : numeric && b == std::floor (b) && b >= -1.0 && b < 2147483647.0 ? (int) b : -2;

    // A chained save (a closing window's, sent while its save before was on its way) is based
    // on the revision that save made, when it made one from the same base.
    const bool chained = (bool) m["chain"];
    onStoreThread ([folder = services.knowledgeFolder(), wait = lockWaitMs, key, baseRev, chained, data, text = std::move (text), asText,
                    lastSaves = lastSaves] {
        const KnowledgeStore store (folder, wait);
        int newRev = 0;
        juce::var current;
        juce::String error;
        std::string conflictText;
        auto base = baseRev;
        if (const auto last = lastSaves->find (key); chained && last != lastSaves->end() && last->second.first == baseRev && last->second.second > 0)
            base = last->second.second;
        const auto result = store.saveChecked (key, asText ? documentFromText (text) : data, base, newRev, current, error, &conflictText);
        (*lastSaves)[key] = { baseRev, result == KnowledgeStore::saved ? newRev : 0 };
        auto answer = message (result == KnowledgeStore::saved ? "librarySaved" : result == KnowledgeStore::conflict ? "libraryConflict" : "librarySaveFailed");
        answer.fields->setProperty ("key", key);
        if (result == KnowledgeStore::saved)
            answer.fields->setProperty ("rev", newRev);
        else if (result == KnowledgeStore::conflict)
            answer.texts.emplace_back ("data", std::move (conflictText));
        else
            answer.fields->setProperty ("error", error);
        return std::vector<PageOutbox::Message> { std::move (answer) };
    }, true);
}

// Only a MIDI file the library knows of (an item's path, or a file this window imported)
// is read again, and only a regular file: the path comes from the page.
bool LibraryBridge::mayReread (const juce::File& file, const std::set<juce::String>& imported) const
{
    if (! ImportJob::isMidiFileName (file) || ! isRegularFile (file))
        return false;
    const auto path = file.getFullPathName();
    if (imported.count (path) > 0)
        return true;
    const auto library = KnowledgeStore (services.knowledgeFolder()).load ("library");
    if (const auto* items = library["items"].getArray())
        for (const auto& item : *items)
            if (item["path"].isString() && item["path"].toString() == path)
                return true;
    return false;
}

void LibraryBridge::reread (const juce::var& m)
{
    const auto& path = m["path"];
    const auto file = path.isString() && juce::File::isAbsolutePath (path.toString()) ? juce::File (path.toString()) : juce::File();
    onStoreThread ([this, file, id = m["id"], key = m["key"], imported = importedPaths] {
        auto answer = message ("libraryReread");
        answer.fields->setProperty ("id", id);
        answer.fields->setProperty ("key", key);
        if (file != juce::File() && mayReread (file, imported))
            answer.texts.emplace_back ("item", oneLineJson (LibraryService::readMidi (file)));
        else
            answer.fields->setProperty ("item", juce::var());
        return std::vector<PageOutbox::Message> { std::move (answer) };
    }, false);
}

void LibraryBridge::reveal()
{
    const auto folder = services.knowledgeFolder();
    tw::makeFolders (folder);
    if (desktop != nullptr)
        desktop->reveal (folder);
}

void LibraryBridge::chooseFiles()
{
    if (desktop == nullptr)
        return;
    ChooserRequest r;
    r.title = "Add bass MIDI files to the library";
    r.start = services.chooserStart();
    r.patterns = "*.mid;*.midi";
    r.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
              | juce::FileBrowserComponent::canSelectMultipleItems;
    desktop->choose (r, [self = juce::WeakReference<LibraryBridge> (this)] (const juce::Array<juce::File>& chosen) {
        if (self != nullptr && ! chosen.isEmpty())
            self->startImport (chosen, {}, false);
    });
}

void LibraryBridge::chooseFolder (bool recursive)
{
    if (desktop == nullptr)
        return;
    ChooserRequest r;
    r.title = "Choose a folder of bass MIDI files";
    r.start = services.chooserStart();
    r.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    desktop->choose (r, [self = juce::WeakReference<LibraryBridge> (this), recursive] (const juce::Array<juce::File>& chosen) {
        if (self != nullptr && chosen.size() == 1 && chosen[0].isDirectory())
            self->startImport ({}, chosen[0], recursive);
    });
}

void LibraryBridge::stopJob (std::unique_ptr<ImportJob>& j, int timeoutMs)
{
    j->cancel();
    if (pool->removeJob (j.get(), true, timeoutMs))
        j.reset();
    else
        stopping.push_back (std::move (j)); // deleted once it has returned
}

void LibraryBridge::startImport (juce::Array<juce::File> files, juce::File folder, bool recursive)
{
    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (1);
    if (job != nullptr)
        stopJob (job, 5000);
    // The page hears only the new import from here on.
    outbox->dropUnstarted (importTag);
    job = std::make_unique<ImportJob> (std::move (files), std::move (folder), recursive);
    job->setReadingWindow (readingWindow);
    lastLibraryDone = -1;
    delivered = lastBatchSize = 0;
    ++imports;
    pool->addJob (job.get(), false);
}

// Reading stops after the file being read; what was read and not yet handed over is
// dropped, and the timer sends the one last message once the job has returned.
void LibraryBridge::cancelImport()
{
    if (job == nullptr)
        return;
    job->cancel();
    if (outbox->dropUnstarted (importTag) > 0)
        delivered -= lastBatchSize;
}

void LibraryBridge::tick()
{
    for (auto it = stopping.begin(); it != stopping.end();)
        it = pool->contains (it->get()) ? std::next (it) : stopping.erase (it);
    if (job == nullptr || outbox->holds (importTag)) // one batch on its way at a time
        return;
    if (job->cancelled.load())
    {
        if (! job->finished.load())
            return;
        auto last = itemsMessage ("[]", delivered, job->total.load(), true);
        last.fields->setProperty ("import", imports);
        last.fields->setProperty ("cancelled", true);
        last.fields->setProperty ("note", job->take (0).note);
        last.tag = importTag;
        outbox->add (std::move (last));
        stopJob (job, 1000);
        return;
    }
    auto batch = job->take (batchFiles, batchBytes);
    const bool finished = batch.finished && batch.left == 0;
    if (batch.items.empty() && batch.done == lastLibraryDone && ! finished)
        return;
    lastLibraryDone = batch.done;
    for (const auto& item : batch.items)
        importedPaths.insert (item.path);
    lastBatchSize = (int) batch.items.size();
    delivered += lastBatchSize;
    auto m = itemsMessage (jsonList (batch.items), delivered, batch.total, finished);
    m.fields->setProperty ("import", imports);
    m.fields->setProperty ("cancelled", false);
    m.fields->setProperty ("note", batch.note);
    m.tag = importTag;
    outbox->add (std::move (m));
    if (finished)
        stopJob (job, 1000);
}

void LibraryBridge::readDropped (const juce::String& name, const juce::MemoryBlock& bytes)
{
    onStoreThread ([name, bytes] {
        auto item = oneLineJson (LibraryService::readMidiData (bytes, name, "(dropped) " + name));
        // Marked as a drop: the page gives it its own summary and leaves a running import's progress alone.
        auto m = itemsMessage ("[" + item + "]", 1, 1, true);
        m.fields->setProperty ("dropped", true);
        return std::vector<PageOutbox::Message> { std::move (m) };
    }, true);
}
} // namespace tw
