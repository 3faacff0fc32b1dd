#include "io/DroppedFiles.h"

#include "io/ExportFiles.h"
#include "platform/MakeFolders.h"

namespace tw
{
namespace
{
// The extension with its dot: from the last dot, when something follows it.
juce::String extensionOf (const juce::String& name)
{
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
    const auto legal = juce::File::createLegalFileName (name);
    const auto ext = extensionOf (legal);
    const auto stem = legal.dropLastCharacters (ext.length());
    if (stem.removeCharacters (". ").isEmpty())
        return "Dropped file" + (ext.isEmpty() ? juce::String (".wav") : ext);
    return legal;
}

juce::File droppedFileFolder (const juce::File& musicFolder, const juce::String& storedName)
{
    return isMidiFileName (storedName) ? musicFolder.getChildFile ("MIDI").getChildFile ("Imported") : musicFolder.getChildFile ("Stems");
}

StoredDrop storeDroppedFile (const juce::String& name, const juce::MemoryBlock& bytes, const juce::File& musicFolder)
{
    StoredDrop out;
    const auto fileName = droppedFileName (name);
    out.midi = isMidiFileName (fileName);
    const auto folder = droppedFileFolder (musicFolder, fileName);
    auto target = folder.getChildFile (fileName);
    if (target.exists())
    {
        const auto ext = extensionOf (fileName);
        target = folder.getNonexistentChildFile (fileName.dropLastCharacters (ext.length()), ext, true);
    }
    if (! tw::makeFolders (folder) || ! replaceFileWithData (target, bytes.getData(), bytes.getSize(), 8192))
    {
        out.error = "Couldn't save the dropped file to " + folder.getFullPathName();
        return out;
    }
    out.file = target;
    return out;
}
} // namespace tw
