#include "library/LibraryBridge.h"

#include "library/KnowledgeStore.h"
#include "library/LibraryService.h"
#include "platform/RegularFile.h"
#include "platform/MakeFolders.h"

#include <cmath>

namespace tw
{
namespace
{
juce::DynamicObject::Ptr itemsMessage (const juce::Array<juce::var>& items, int done, int total, bool finished)
{
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("items", items);
    o->setProperty ("done", done);
    o->setProperty ("total", total);
    o->setProperty ("finished", finished);
    return o;
}
} // namespace

LibraryBridge::LibraryBridge (Services s) : lockWaitMs (KnowledgeStore::defaultLockWaitMs), services (std::move (s)) {}

LibraryBridge::~LibraryBridge()
{
    if (pool == nullptr)
        return;
    if (job != nullptr)
        job->cancel();
    for (auto& j : stopping)
        j->cancel();
    // A job is never deleted while it runs; it stops after the file it is reading.
    while (! pool->removeAllJobs (true, 5000))
    {
    }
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
        load();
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
    {
        if (job != nullptr)
            job->cancel();
    }
    else
        return false;
    return true;
}

void LibraryBridge::load()
{
    const KnowledgeStore store (services.knowledgeFolder());
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    for (auto* key : { "library", "profiles", "feedback" })
        o->setProperty (key, store.load (key));
    o->setProperty ("folder", store.folder.getFullPathName());
    services.send ("libraryLoaded", o);
}

void LibraryBridge::save (const juce::var& m)
{
    const auto& keyVar = m["key"];
    if (! keyVar.isString() || ! KnowledgeStore::isDocumentKey (keyVar.toString()))
        return;
    const auto key = keyVar.toString();
    // No base means "whatever is stored"; a base that is not a whole revision matches
    // none, so the page gets the stored document to merge with instead of overwriting it.
    const auto& base = m["baseRev"];
    const bool numeric = base.isInt() || base.isInt64() || base.isDouble();
    const double b = numeric ? (double) base : 0.0;
    const int baseRev = base.isVoid() ? -1 : numeric && b == std::floor (b) && b >= -1.0 && b < 2147483647.0 ? (int) b : -2;

    const KnowledgeStore store (services.knowledgeFolder(), lockWaitMs);
    int newRev = 0;
    juce::var current;
    juce::String error;
    const auto result = store.saveChecked (key, m["data"], baseRev, newRev, current, error);
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("key", key);
    if (result == KnowledgeStore::saved)
    {
        o->setProperty ("rev", newRev);
        services.send ("librarySaved", o);
    }
    else if (result == KnowledgeStore::conflict)
    {
        o->setProperty ("data", current);
        services.send ("libraryConflict", o);
    }
    else
    {
        o->setProperty ("error", error);
        services.send ("librarySaveFailed", o);
        services.toast ("Couldn't save the " + key + ": " + error);
    }
}

// Only a MIDI file the library knows of (an item's path, or a file this window imported)
// is read again, and only a regular file: the path comes from the page.
bool LibraryBridge::mayReread (const juce::File& file) const
{
    if (! ImportJob::isMidiFileName (file) || ! isRegularFile (file))
        return false;
    const auto path = file.getFullPathName();
    if (importedPaths.count (path) > 0)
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
    juce::var item;
    const auto& path = m["path"];
    if (path.isString() && juce::File::isAbsolutePath (path.toString()))
        if (const juce::File file (path.toString()); mayReread (file))
            item = LibraryService::readMidi (file);
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("id", m["id"]);
    o->setProperty ("key", m["key"]);
    o->setProperty ("item", item);
    services.send ("libraryReread", o);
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
    job = std::make_unique<ImportJob> (std::move (files), std::move (folder), recursive);
    lastLibraryDone = -1;
    pool->addJob (job.get(), false);
}

void LibraryBridge::tick()
{
    for (auto it = stopping.begin(); it != stopping.end();)
        it = pool->contains (it->get()) ? std::next (it) : stopping.erase (it);
    if (job == nullptr)
        return;
    auto batch = job->take();
    if (batch.items.isEmpty() && batch.done == lastLibraryDone && ! batch.finished)
        return;
    lastLibraryDone = batch.done;
    for (const auto& item : batch.items)
        importedPaths.insert (item["path"].toString());
    auto o = itemsMessage (batch.items, batch.done, batch.total, batch.finished);
    o->setProperty ("cancelled", batch.cancelled);
    o->setProperty ("note", batch.note);
    services.send ("libraryItems", o);
    if (batch.finished)
        stopJob (job, 1000);
}

void LibraryBridge::readDropped (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto item = LibraryService::readMidiData (bytes, name, "(dropped) " + name);
    // Marked as a drop: the page gives it its own summary and leaves a running import's progress alone.
    auto o = itemsMessage ({ item }, 1, 1, true);
    o->setProperty ("dropped", true);
    services.send ("libraryItems", o);
}
} // namespace tw
