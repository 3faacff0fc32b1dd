/*
 * Shows JUCE's asynchronous file and replace dialogs and starts external drags. Both dialogs
 * return at once and answer later through a callback that holds only a weak reference to the alive
 * flag, so a pending dialog neither prolongs the flag's life nor reports to its caller once this
 * object is destroyed.
 */
#include "platform/JuceDesktop.h"

namespace tw
{
JuceDesktop::~JuceDesktop()
{
    *alive = false;
}

void JuceDesktop::choose (const ChooserRequest& request, std::function<void (const juce::Array<juce::File>&)> done)
{
    // The previous chooser, if still open, closes here.
    chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns);
    chooser->launchAsync (request.flags, [done = std::move (done), alive = std::weak_ptr<bool> (alive)] (const juce::FileChooser& fc) {
        const auto token = alive.lock();
        if (token == nullptr || ! *token)
            return;
        const auto results = fc.getResults();
        done (results);
    });
}

void JuceDesktop::confirmReplace (const juce::File& file, std::function<void (bool)> done)
{
    // The box reports 1 for Replace and 0 for Cancel, so done gets true only for an explicit yes.
    auto answer = [done = std::move (done), alive = std::weak_ptr<bool> (alive)] (int result) {
        const auto token = alive.lock();
        if (token != nullptr && *token)
            done (result == 1);
    };
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Replace file?",
                                        file.getFileName() + " already exists in " + file.getParentDirectory().getFileName()
                                            + ". Replace it?",
                                        "Replace", "Cancel", source, juce::ModalCallbackFunction::create (std::move (answer)));
}

bool JuceDesktop::dragFilesOut (const juce::StringArray& paths)
{
    // The false forbids the receiver to move the files: a drop leaves the originals in place.
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, source, nullptr);
}
} // namespace tw
