#include "editor/SharedListFile.h"

#include "io/ExportFiles.h"
#include "library/DocumentText.h"
#include "platform/FileLock.h"
#include "platform/MakeFolders.h"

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
    juce::var parsed;
    const auto file = folder.getChildFile (options.fileName);
    if (! file.existsAsFile() || juce::JSON::parse (file.loadFileAsString(), parsed).failed())
        parsed = juce::var();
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
    juce::var onDisk;
    if (file.existsAsFile())
    {
        const auto text = file.loadFileAsString();
        const bool unreadable = text.isEmpty() && file.getSize() > 0;
        const bool isList = ! unreadable && juce::JSON::parse (text, onDisk).wasOk() && onDisk.isArray();
        if (! isList && (unreadable || text.trim().isNotEmpty()))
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
        if (! isList)
            onDisk = juce::var();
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
