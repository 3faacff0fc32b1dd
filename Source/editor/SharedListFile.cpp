#include "editor/SharedListFile.h"

#include "io/ExportFiles.h"
#include "library/DocumentText.h"
#include "platform/FileLock.h"
#include "platform/MakeFolders.h"
#include "platform/RegularFile.h"
#include "shell/GuardedJson.h"

#include <algorithm>

namespace tw
{
namespace
{
std::string jsonText (const juce::var& v, bool indented)
{
    if (! indented)
        return oneLineJson (v);
    // JSON strings hold no raw line ends, so every one here is the layout's.
    return juce::JSON::toString (v).replace ("\r\n", "\n").replace ("\n", "\r\n").toStdString();
}

juce::String wholeText (const juce::var& entry) { return "j:" + juce::String (oneLineJson (entry)); }

// A stored list is a few hundred lines: a file far larger is no list of ours.
constexpr juce::int64 kMaxListBytes = 16 << 20;

struct StoredList
{
    FileRead read = FileRead::missing;
    juce::String text;
    juce::var list; ///< the parsed list, void when the text is not one
};

// Read as every stored document is: a regular file only (a FIFO or a device of that name
// would block the window), and parsed only when it is JSON within bounds (a deeply nested
// text would take JUCE's parser down the stack).
StoredList readList (const juce::File& file)
{
    StoredList s;
    juce::MemoryBlock bytes;
    s.read = readRegularFile (file, kMaxListBytes, bytes);
    if (s.read != FileRead::ok)
        return s;
    s.text = bytes.toString();
    JsonLimits limits;
    limits.maxBytes = (size_t) kMaxListBytes;
    if (auto parsed = parseGuardedJson (s.text, limits); parsed.isArray())
        s.list = std::move (parsed);
    return s;
}

// A copy of a file about to be replaced, beside it and never over an earlier copy; none when copying failed.
juce::File keepCopyOf (const juce::File& file)
{
    auto copy = file.getSiblingFile (file.getFileName() + ".bad");
    if (copy.exists())
        copy = copy.getNonexistentSibling (true);
    return file.copyFileTo (copy) ? copy : juce::File();
}
} // namespace

SharedListFile::SharedListFile (Options o) : options (std::move (o)) {}

void SharedListFile::remember (const juce::var& list)
{
    seen.clear();
    if (auto* a = list.getArray())
        for (const auto& entry : *a)
            seen.insert (options.keyOf (entry));
}

juce::var SharedListFile::read (const juce::File& folder)
{
    auto parsed = readList (folder.getChildFile (options.fileName)).list;
    remember (parsed);
    return parsed;
}

juce::Array<juce::var> SharedListFile::merged (const juce::var& pageList, const juce::var& onDisk) const
{
    juce::Array<juce::var> out (*pageList.getArray());
    std::set<juce::String> listed;
    for (const auto& entry : out)
        listed.insert (options.keyOf (entry));
    if (auto* disk = onDisk.getArray())
        for (const auto& entry : *disk)
            if (const auto key = options.keyOf (entry); seen.count (key) == 0 && listed.insert (key).second)
                out.add (entry);
    if (options.timeOf)
        std::stable_sort (out.begin(), out.end(), [this] (const juce::var& a, const juce::var& b) { return options.timeOf (a) > options.timeOf (b); });
    if (options.maxEntries > 0 && out.size() > options.maxEntries)
        out.removeRange (options.maxEntries, out.size() - options.maxEntries);
    return out;
}

SharedListFile::Saved SharedListFile::save (const juce::File& folder, const juce::var& pageList)
{
    Saved result;
    tw::makeFolders (folder);
    const auto file = folder.getChildFile (options.fileName);
    // Two windows (or both builds) saving at once must not both merge with the same old file.
    // A lock that cannot be had within the wait still lets the save go ahead: losing the
    // user's newest list would be worse than the rare merge that misses a neighbour's.
    FileLock::Scoped lock (FileLock::forFile (file.getSiblingFile (options.fileName + ".lock")), lockWaitMs);
    // A FIFO or a device of that name holds no one's entries: the new file simply replaces it.
    const auto stored = readList (file);
    juce::var onDisk = stored.list;
    if (stored.read == FileRead::ok || stored.read == FileRead::tooLarge || stored.read == FileRead::failed)
    {
        const bool isList = onDisk.isArray();
        if (! isList && (stored.read != FileRead::ok || stored.text.trim().isNotEmpty()))
        {
            // Not a list: it may still hold someone's entries, so it is set aside first.
            const auto copy = keepCopyOf (file);
            if (copy == juce::File())
            {
                remember (pageList);
                result.toast = "Your " + options.what + " were not saved: \"" + options.fileName + "\" is damaged and could not be copied aside. Move it out of "
                               + folder.getFullPathName() + " and save again.";
                return result;
            }
            result.toast = "Your " + options.what + " file was damaged, so it was kept as \"" + copy.getFileName()
                           + "\" and your " + options.what + " were saved in a new one.";
        }
    }
    const juce::var list (merged (pageList, onDisk));
    const auto bytes = jsonText (list, options.indented);
    if (replaceFileWithData (file, bytes.data(), bytes.size(), 8192))
        result.written = list;
    remember (pageList);
    return result;
}

SharedListFile::Options userPresetsOptions()
{
    SharedListFile::Options o;
    o.fileName = "User presets.json";
    o.what = "presets";
    o.indented = true;
    o.keyOf = [] (const juce::var& entry) {
        const auto& name = entry["name"];
        return name.isString() ? "n:" + name.toString() : wholeText (entry);
    };
    return o;
}

SharedListFile::Options keptLinesOptions()
{
    SharedListFile::Options o;
    o.fileName = "Kept lines.json";
    o.what = "kept lines";
    o.maxEntries = 300;
    o.keyOf = [] (const juce::var& entry) {
        const auto& id = entry["id"];
        return id.isString() && id.toString().isNotEmpty() ? "i:" + id.toString() : wholeText (entry);
    };
    o.timeOf = [] (const juce::var& entry) {
        const auto& t = entry["t"];
        return t.isInt() || t.isInt64() || t.isDouble() ? (double) t : 0.0;
    };
    return o;
}
} // namespace tw
