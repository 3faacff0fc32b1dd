#include "library/KnowledgeStore.h"

#include "library/DocumentText.h"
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

// A stored document's text with its revision, for a save: the document itself is built
// only when a conflict needs it.
struct StoredText
{
    juce::String text;
    std::optional<int> rev; ///< set when the text reads as a document
};

StoredText readStored (const juce::File& f)
{
    StoredText s;
    if (isRegularFile (f))
    {
        s.text = f.loadFileAsString();
        s.rev = documentRevision (utf8Of (s.text));
    }
    return s;
}

juce::var revisionOnly (int rev)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("_rev", rev);
    return juce::var (o);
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
juce::String writeDurably (const juce::File& f, std::string_view bytes, bool& couldOpen)
{
    ::unlink (pathOf (f));
    const int fd = ::open (pathOf (f), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    couldOpen = fd >= 0;
    if (fd < 0)
        return std::strerror (errno);
    juce::String error;
    if (! writeAll (fd, bytes.data(), bytes.size()) || ::fsync (fd) != 0)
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
        juce::MemoryBlock bytes;
        ok = document.loadFileAsData (bytes)
             && writeDurably (staged, { static_cast<const char*> (bytes.getData()), bytes.getSize() }, opened).isEmpty() && opened;
    }
    if (! ok || ::rename (pathOf (staged), pathOf (backup)) != 0)
        ::unlink (pathOf (staged));
}

// What the temporary holds is exactly the text meant, and that text reads as a document.
bool verifies (const juce::File& temp, const std::string& text)
{
    juce::MemoryBlock back;
    return temp.loadFileAsData (back) && back.getSize() == text.size() && std::memcmp (back.getData(), text.data(), text.size()) == 0
           && documentRevision (text).has_value();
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
    if (auto doc = readDocument (documentFile (key)); doc.isObject())
        return doc;
    return readDocument (backupFile (key));
}

std::string KnowledgeStore::loadText (const juce::String& key) const
{
    if (! isDocumentKey (key))
        return {};
    for (const auto& f : { documentFile (key), backupFile (key) })
        if (isRegularFile (f))
            if (auto text = documentForPage (utf8Of (f.loadFileAsString())))
                return std::move (*text);
    return {};
}

KnowledgeStore::SaveResult KnowledgeStore::saveChecked (const juce::String& key, juce::var data, int baseRev, int& newRev,
                                                        juce::var& current, juce::String& error, std::string* conflictText) const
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

    auto stored = readStored (documentFile (key));
    const bool documentReadable = stored.rev.has_value();
    if (! documentReadable)
        stored = readStored (backupFile (key));
    const int rev = stored.rev.value_or (0);

    if (baseRev != -1 && baseRev != rev)
    {
        // Only a conflict needs the stored document itself: the page merges with it. With
        // nothing readable it still needs a document to merge with.
        if (conflictText != nullptr)
        {
            auto text = stored.rev ? documentForPage (utf8Of (stored.text)) : std::nullopt;
            *conflictText = text ? std::move (*text) : std::string ("{\"_rev\":0}");
            current = revisionOnly (rev);
            return conflict;
        }
        current = stored.rev ? juce::JSON::parse (stored.text) : juce::var();
        if (! current.isObject())
            current = revisionOnly (0);
        return conflict;
    }
    current = revisionOnly (rev);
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
    const auto text = oneLineJson (data);
    if (const auto writeError = writeDurably (temp, text, opened); writeError.isNotEmpty())
    {
        ::unlink (pathOf (temp));
        error = opened ? writeError : cannotWrite;
        return failed;
    }
    if (! verifies (temp, text))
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
