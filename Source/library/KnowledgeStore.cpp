#include "library/KnowledgeStore.h"

#include "platform/FileLock.h"
#include "platform/RegularFile.h"
#include "playback/WholeNumber.h"
#include "platform/MakeFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tw
{
namespace
{
const char* pathOf (const juce::File& f) { return f.getFullPathName().toRawUTF8(); }

// Only regular files are read: a pipe or device in the folder would block or never end.
juce::var readDocument (const juce::File& f)
{
    if (! isRegularFile (f))
        return {};
    juce::var parsed;
    if (juce::JSON::parse (f.loadFileAsString(), parsed).failed() || ! parsed.isObject())
        return {};
    return parsed;
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

// The whole text on disk (written, flushed to the device) or the system's error text.
juce::String writeDurably (const juce::File& f, const juce::String& text, bool& couldOpen)
{
    ::unlink (pathOf (f));
    const int fd = ::open (pathOf (f), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    couldOpen = fd >= 0;
    if (fd < 0)
        return std::strerror (errno);
    const auto utf8 = text.toUTF8();
    juce::String error;
    if (! writeAll (fd, utf8.getAddress(), utf8.sizeInBytes() - 1) || ::fsync (fd) != 0)
        error = std::strerror (errno);
    if (::close (fd) != 0 && error.isEmpty())
        error = std::strerror (errno);
    return error;
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (pathOf (folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

// The document about to be replaced becomes the backup in one step: a hard link under a
// temporary name renamed over the old backup, so a crash leaves either backup whole.
void keepAsBackup (const juce::File& document, const juce::File& backup)
{
    const auto staged = backup.getSiblingFile (backup.getFileName() + ".tmp");
    ::unlink (pathOf (staged));
    bool ok = ::link (pathOf (document), pathOf (staged)) == 0;
    if (! ok) // a file system without hard links: a copy, made durable first
    {
        bool opened = false;
        ok = writeDurably (staged, document.loadFileAsString(), opened).isEmpty() && opened;
    }
    if (! ok || ::rename (pathOf (staged), pathOf (backup)) != 0)
        ::unlink (pathOf (staged));
}

juce::String oneLine (const juce::var& v)
{
    return juce::JSON::toString (v, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
}
} // namespace

KnowledgeStore::KnowledgeStore (juce::File f, int wait) : folder (std::move (f)), lockWaitMs (wait) {}

bool KnowledgeStore::isDocumentKey (const juce::String& key)
{
    return key == "library" || key == "profiles" || key == "feedback";
}

int KnowledgeStore::revisionOf (const juce::var& document)
{
    if (! document.isObject())
        return 0;
    const auto& rev = document["_rev"];
    const bool numeric = rev.isInt() || rev.isInt64() || rev.isDouble();
    return numeric ? std::max (0, vt::wholeNumber ((double) rev, 0)) : 0;
}

juce::var KnowledgeStore::load (const juce::String& key) const
{
    if (! isDocumentKey (key))
        return {};
    bool fromDocument = false;
    return loadFrom (key, fromDocument);
}

juce::var KnowledgeStore::loadFrom (const juce::String& key, bool& fromDocument) const
{
    fromDocument = false;
    if (auto doc = readDocument (documentFile (key)); doc.isObject())
    {
        fromDocument = true;
        return doc;
    }
    return readDocument (backupFile (key));
}

KnowledgeStore::SaveResult KnowledgeStore::saveChecked (const juce::String& key, juce::var data, int baseRev, int& newRev,
                                                        juce::var& current, juce::String& error) const
{
    current = juce::var();
    if (! isDocumentKey (key))
    {
        error = "Nothing to save.";
        return failed;
    }
    // The lock file lives in the folder, so the folder comes first.
    if (! tw::makeFolders (folder))
    {
        error = "Couldn't create " + folder.getFullPathName();
        return failed;
    }
    const auto cannotWrite = "Couldn't write to " + folder.getFullPathName() + " (read-only or full disk?)";

    FileLock::Scoped lock (FileLock::forFile (lockFile()), lockWaitMs);
    if (lock.result == FileLock::Result::timedOut)
    {
        error = "Another Tarnwell window is saving; try again.";
        return failed;
    }
    if (lock.result == FileLock::Result::cannotOpen)
    {
        error = cannotWrite;
        return failed;
    }

    bool documentReadable = false;
    const auto stored = loadFrom (key, documentReadable);
    const int rev = revisionOf (stored);
    if (stored.isObject())
        current = stored;
    else
    {
        // Nothing readable: the page still needs a document to merge with.
        auto* empty = new juce::DynamicObject();
        empty->setProperty ("_rev", 0);
        current = juce::var (empty);
    }

    if (baseRev != -1 && baseRev != rev)
        return conflict;
    auto* object = data.getDynamicObject();
    if (object == nullptr)
    {
        error = "Nothing to save.";
        return failed;
    }
    newRev = rev < std::numeric_limits<int>::max() ? rev + 1 : rev;
    object->setProperty ("_rev", newRev);

    const auto temp = tempFile (key);
    bool opened = false;
    if (const auto writeError = writeDurably (temp, oneLine (data), opened); writeError.isNotEmpty())
    {
        ::unlink (pathOf (temp));
        error = opened ? writeError : cannotWrite;
        return failed;
    }
    if (! readDocument (temp).isObject())
    {
        ::unlink (pathOf (temp));
        error = "The saved data didn't verify; kept the previous version.";
        return failed;
    }
    // A good backup is never replaced by a document that no longer reads.
    const auto document = documentFile (key);
    if (documentReadable)
        keepAsBackup (document, backupFile (key));
    // One rename over the document: there is never a moment without it.
    if (::rename (pathOf (temp), pathOf (document)) != 0)
    {
        error = "Couldn't replace " + document.getFileName();
        return failed;
    }
    syncFolder (folder);
    return saved;
}
} // namespace tw
