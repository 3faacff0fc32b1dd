#include "io/ExportFiles.h"

#include <cstdio>

#include "io/ExportItemVar.h"
#include "io/ExportNaming.h"
#include "io/MidiWriter.h"
#include "platform/ChildFile.h"
#include "platform/MakeFolders.h"

namespace tw
{
juce::File exportTarget (const juce::File& target, const juce::String& name, const juce::String& extension,
                         const juce::File& midiFolder)
{
    const auto ext = extension.toStdString();
    if (! target.isDirectory() && target != juce::File() && hasExtension (target.getFileName().toStdString(), ext))
        return target; // a path the save chooser gave: written exactly there

    const auto folder = target.isDirectory() ? target : midiFolder;
    tw::makeFolders (folder); // a failure shows when the write fails
    const auto fileName = freeFileName (legalFileName (name.toStdString()), ext, [&folder] (const std::string& n) {
        return childFile (folder, juce::String::fromUTF8 (n.c_str())).exists();
    });
    return childFile (folder, juce::String::fromUTF8 (fileName.c_str()));
}

bool writeAndFlush (juce::FileOutputStream& out, const void* data, size_t size)
{
    const bool written = size == 0 || out.write (data, size);
    out.flush();
    // A short write while the stream empties its buffer (a disk that fills up part-way)
    // leaves no status: the length on disk must be where the stream thinks it is.
    return written && out.getStatus().wasOk() && out.getFile().getSize() == out.getPosition();
}

bool moveOver (const juce::File& written, const juce::File& target)
{
    return std::rename (written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

bool replaceFileWithData (const juce::File& file, const void* data, size_t size, int bufferSize)
{
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile(), (size_t) bufferSize);
        if (! out.openedOk() || ! writeAndFlush (out, data, size))
            return false;
    }
    return moveOver (temp.getFile(), file);
}

juce::File writeMidiFile (const juce::var& item, const juce::File& target, const juce::File& midiFolder,
                          double hostBpm, juce::String& error)
{
    const auto line = exportItemFromVar (item);
    if (line.notes.empty())
    {
        error = "That line is empty.";
        return {};
    }
    const auto bytes = vt::midiFileBytes (line, hostBpm);
    const auto file = exportTarget (target, exportItemName (item), ".mid", midiFolder);
    if (! replaceFileWithData (file, bytes.data(), bytes.size(), 16384))
    {
        error = "Couldn't write " + file.getFullPathName();
        return {};
    }
    return file;
}
} // namespace tw
