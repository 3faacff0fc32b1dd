/*
 * Carries out the page's export messages: MIDI files saved directly or through a chooser, files
 * dragged out of the window, and audio files. handle picks the route by message type, and
 * exportItems splits exports by destination and item count. The services callbacks do the writing
 * and fill in an error text, and the routes that write check the disk before they report success.
 * Chooser and replace answers arrive in callbacks that hold a weak reference, since this object
 * may be gone by then.
 */
#include "io/ExportActions.h"

#include "io/ExportItemVar.h"
#include "io/ExportNaming.h"
#include "platform/ChildFile.h"
#include "platform/MakeFolders.h"

namespace tw
{
namespace
{
// Success is judged by what is on disk, not by the error text. A default juce::File or a directory
// counts as not written.
bool written (const juce::File& f) { return f.existsAsFile(); }
} // namespace

ExportActions::ExportActions (Services s, Desktop& d) : services (std::move (s)), desktop (d) {}

const juce::StringArray& ExportActions::messageTypes()
{
    // handle compares against these same strings one by one, so a type added here needs a branch
    // there too.
    static const juce::StringArray types { "export", "drag", "dragAudio", "saveAudio", "reveal" };
    return types;
}

bool ExportActions::handle (const juce::var& message)
{
    // The result says only whether the type was recognised: an export that fails or has no items
    // still returns true.
    const auto type = message["type"].toString();
    if (type == "export")
    {
        // A message without "how" is treated as "file". With two items it still reaches the folder
        // chooser, because exportItems also looks at the count.
        const auto& how = message["how"];
        exportItems (message["items"], (how.isVoid() || how.isUndefined()) ? juce::String ("file") : how.toString());
    }
    else if (type == "drag")
        dragItem (message["item"], false);
    else if (type == "dragAudio")
        dragItem (message["item"], true);
    else if (type == "saveAudio")
        saveAudio (message["item"]);
    else if (type == "reveal")
        reveal();
    else
        return false;
    return true;
}

void ExportActions::exportItems (const juce::var& items, const juce::String& how)
{
    const auto* list = items.getArray();
    if (list == nullptr || list->isEmpty())
        return;
    // Tested before the item count, so a quick export never opens a chooser, however many items it
    // has.
    if (how == "quick")
        quickExport (*list);
    else if (how == "folder" || list->size() >= 2) // several items never go to one file
        chooseFolderFor (*list);
    else
        chooseFileFor (list->getReference (0));
}

void ExportActions::quickExport (const juce::Array<juce::var>& items)
{
    const auto folder = services.midiFolder();
    int count = 0;
    juce::File last;
    juce::String error;
    // A failed item does not stop the rest. If the second of three fails, count ends at 2 and last
    // is the third file.
    for (const auto& item : items)
    {
        const auto f = services.writeMidi (item, folder, error);
        if (written (f))
        {
            ++count;
            last = f;
        }
    }
    if (count == 0)
    {
        services.toast (error);
        return;
    }
    // last is set by now, because a count of 0 has already returned.
    desktop.reveal (last);
    services.toast (juce::String (count) + (count == 1 ? " MIDI file" : " MIDI files")
                    + " saved. Drag from " + fileBrowserName() + " onto a Logic track.");
}

void ExportActions::chooseFolderFor (const juce::Array<juce::var>& items)
{
    ChooserRequest request;
    request.title = "Choose a folder for the MIDI files";
    request.start = services.midiFolder();
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    // The items are captured by value, as the callback may run after the caller's array is gone.
    desktop.choose (request, [self = juce::WeakReference<ExportActions> (this), items] (const juce::Array<juce::File>& chosen) {
        // The empty test must precede getReference, which needs an element to refer to.
        if (self == nullptr || chosen.isEmpty() || ! chosen.getReference (0).isDirectory())
            return;
        const auto folder = chosen.getReference (0);
        int count = 0;
        juce::String error;
        for (const auto& item : items)
            if (written (self->services.writeMidi (item, folder, error)))
                ++count;
        self->services.toast (count > 0 ? juce::String (count) + " MIDI files saved to " + folder.getFileName() + "." : error);
    });
}

void ExportActions::chooseFileFor (const juce::var& item)
{
    const auto folder = services.midiFolder();
    // Made before the chooser opens, because the suggested path lies inside this folder.
    tw::makeFolders (folder);
    const auto legal = fitFileName (legalFileName (exportItemName (item).toStdString()), ".mid");
    ChooserRequest request;
    request.title = "Save as MIDI";
    request.start = childFile (folder, juce::String::fromUTF8 (legal.c_str()));
    request.patterns = "*.mid";
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting;
    desktop.choose (request, [self = juce::WeakReference<ExportActions> (this), item] (const juce::Array<juce::File>& chosen) {
        if (self == nullptr || chosen.isEmpty() || chosen.getReference (0) == juce::File())
            return;
        self->saveChosenFile (item, chosen.getReference (0));
    });
}

void ExportActions::saveChosenFile (const juce::var& item, const juce::File& chosen)
{
    const auto name = chosen.getFileName().toStdString();
    if (hasExtension (name, ".mid"))
    {
        writeChosenFile (item, chosen);
        return;
    }
    // The chooser checked the name as typed; the file written is another one, so
    // its own overwrite question is asked here before anything is replaced.
    const auto typed = withExtension (name, ".mid");
    // Dropping 4 characters relies on typed ending in ".mid": "Song.mid" goes back to "Song", and
    // fitFileName takes the stem and the extension separately. Fitting can change the name again,
    // so the existence test below uses this final file.
    const auto file = childFile (chosen.getParentDirectory(),
                                 juce::String::fromUTF8 (fitFileName (typed.substr (0, typed.size() - 4), ".mid").c_str()));
    if (! file.exists())
    {
        writeChosenFile (item, file);
        return;
    }
    // Nothing is written until the answer comes, and a refusal leaves the existing file alone and
    // shows no message.
    desktop.confirmReplace (file, [self = juce::WeakReference<ExportActions> (this), item, file] (bool replace) {
        if (self != nullptr && replace)
            self->writeChosenFile (item, file);
    });
}

void ExportActions::writeChosenFile (const juce::var& item, const juce::File& file)
{
    juce::String error;
    // writeMidi gets the target file itself here, while quickExport, chooseFolderFor and dragItem
    // pass it a folder.
    const auto f = services.writeMidi (item, file, error);
    services.toast (written (f) ? "Saved " + file.getFileName() + ". Drag it from " + fileBrowserName() + " onto a Logic track." : error);
}

void ExportActions::dragItem (const juce::var& item, bool audio)
{
    const auto& write = audio ? services.writeWav : services.writeMidi;
    // An unset writer ends the request without a message.
    if (! write)
        return;
    const auto folder = dragFolder();
    tw::makeFolders (folder);
    juce::String error;
    const auto f = write (item, folder, error);
    if (! written (f))
    {
        services.toast (error);
        return;
    }
    // Only the path is handed over, so the file must be on disk before the drag starts. When the
    // drag is not taken, the file stays there and the folder is opened instead.
    if (desktop.dragFilesOut (juce::StringArray { f.getFullPathName() }))
        return;
    desktop.reveal (folder);
    services.toast ("Logic didn't accept a drag from here, so the file is open in " + fileBrowserName() + ": drag " + f.getFileName()
                    + " onto a track.");
}

void ExportActions::saveAudio (const juce::var& item)
{
    if (! services.writeWav)
        return;
    const auto folder = audioFolder();
    tw::makeFolders (folder);
    juce::String error;
    const auto f = services.writeWav (item, folder, error);
    if (! written (f))
    {
        services.toast (error);
        return;
    }
    // Reached only after the disk check, so there is a file to show.
    desktop.reveal (f);
    services.toast ("Saved " + f.getFileName() + ". Drag it from " + fileBrowserName() + " onto an audio track.");
}

void ExportActions::reveal()
{
    const auto folder = services.midiFolder();
    // Creating the folder first gives the file browser something to open even before any export.
    tw::makeFolders (folder);
    desktop.reveal (folder);
}
} // namespace tw
