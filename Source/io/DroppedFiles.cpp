/*
 * Stores the bytes of a dropped file under a legal name, in a folder picked by its extension.
 * storeDroppedFile cleans the name first, because the MIDI test, the folder and the numbering all
 * work from the cleaned one. It writes only when the name search met no file with the same bytes,
 * and a failure comes back as an error text with no file set.
 */
#include "io/DroppedFiles.h"

#include "io/ExportFiles.h"
#include "io/ExportNaming.h"
#include "platform/ChildFile.h"
#include "platform/MakeFolders.h"
#include "platform/RegularFile.h"

namespace tw
{
namespace
{
// The extension with its dot: from the last dot, when something follows it.
juce::String extensionOf (const juce::String& name)
{
    // "take.1.wav" gives ".wav"; "take." gives nothing, since its dot at 4 is the last character.
    const int dot = name.lastIndexOfChar ('.');
    return dot >= 0 && dot < name.length() - 1 ? name.substring (dot) : juce::String();
}
} // namespace

bool isMidiFileName (const juce::String& fileName)
{
    return fileName.endsWithIgnoreCase (".mid") || fileName.endsWithIgnoreCase (".midi");
}

juce::String droppedFileName (const juce::String& name)
{
    const auto legal = juce::String::fromUTF8 (fileNameChars (name.toStdString()).c_str());
    const auto ext = extensionOf (legal);
    const auto stem = legal.dropLastCharacters (ext.length());
    // A stem of only dots and spaces counts as empty, so a legal name of ".mid" becomes "Dropped
    // file.mid".
    if (stem.removeCharacters (". ").isEmpty())
        return "Dropped file" + (ext.isEmpty() ? juce::String (".wav") : ext);
    return legal;
}

juce::File droppedFileFolder (const juce::File& musicFolder, const juce::String& storedName)
{
    return isMidiFileName (storedName) ? musicFolder.getChildFile ("MIDI").getChildFile ("Imported") : musicFolder.getChildFile ("Stems");
}

namespace
{
bool holdsBytes (const juce::File& f, const juce::MemoryBlock& bytes)
{
    // The cheap tests come first: a file of another length is ruled out without being loaded.
    if (! isRegularFile (f) || f.getSize() != (juce::int64) bytes.getSize())
        return false;
    juce::MemoryBlock stored;
    return f.loadFileAsData (stored) && stored == bytes;
}
} // namespace

StoredDrop storeDroppedFile (const juce::String& name, const juce::MemoryBlock& bytes, const juce::File& musicFolder)
{
    StoredDrop out;
    const auto fileName = droppedFileName (name);
    out.midi = isMidiFileName (fileName);
    const auto folder = droppedFileFolder (musicFolder, fileName);
    const auto ext = extensionOf (fileName);
    // A taken name gets the next number; a file already stored there with the same bytes
    // (the same file dropped again) is used as it is instead of a copy.
    juce::File same;
    // The callback answers whether a name is taken. If "kick.wav" holds other bytes it is taken;
    // if "kick (2).wav" then holds these bytes, it is remembered in same and reported as not
    // taken, so no further number is needed.
    const auto stored = freeFileName (fileName.dropLastCharacters (ext.length()).toStdString(), ext.toStdString(),
                                      [&] (const std::string& n) {
                                          const auto f = childFile (folder, juce::String::fromUTF8 (n.c_str()));
                                          if (same == juce::File() && holdsBytes (f, bytes))
                                          {
                                              same = f;
                                              return false;
                                          }
                                          return f.exists();
                                      });
    if (same != juce::File())
    {
        out.file = same;
        return out;
    }
    const auto target = childFile (folder, juce::String::fromUTF8 (stored.c_str()));
    // The folder has to exist before the write; when it cannot be made, the write is not tried.
    if (! tw::makeFolders (folder) || ! replaceFileWithData (target, bytes.getData(), bytes.getSize(), 8192))
    {
        out.error = "Couldn't save the dropped file to " + folder.getFullPathName();
        return out;
    }
    out.file = target;
    return out;
}
} // namespace tw
