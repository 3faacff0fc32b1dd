/*
 * Connects the export actions and the library bridge to the processor and the editor core through
 * callbacks, so that those two need to know neither. The callbacks capture by reference, so the
 * processor and the core must outlive whatever holds them.
 */
#include "editor/ProcessorServices.h"

#include "editor/EditorCore.h"
#include "library/LibraryService.h"
#include "platform/Folders.h"
#include "processor/TarnwellProcessor.h"

namespace tw
{
ExportActions::Services exportServices (TarnwellProcessor& processor)
{
    ExportActions::Services s;
    s.writeMidi = [&processor] (const juce::var& item, const juce::File& target, juce::String& error) {
        return processor.writeMidi (item, target, error);
    };
    s.writeWav = [&processor] (const juce::var& item, const juce::File& target, juce::String& error) {
        return processor.writeWav (item, target, error);
    };
    s.toast = [&processor] (const juce::String& text) { processor.toast (text); };
    s.midiFolder = [] { return TarnwellProcessor::midiFolder(); };
    return s;
}

std::unique_ptr<LibraryBridge> attachLibrary (EditorCore& core, TarnwellProcessor& processor)
{
    LibraryBridge::Services s;
    s.send = [&core] (const juce::String& type, juce::DynamicObject::Ptr o) { core.send (type, std::move (o)); };
    s.toast = [&processor] (const juce::String& text) { processor.toast (text); };
    s.knowledgeFolder = [] { return LibraryService::knowledgeFolder(); };
    s.chooserStart = [] { return juce::File (currentFolderRoots().music); };
    auto bridge = std::make_unique<LibraryBridge> (std::move (s));
    // Returning the unique_ptr moves ownership but not the bridge itself, so this pointer stays
    // good in the handlers and the timer hook. They must not run after the caller has destroyed
    // the bridge.
    auto* b = bridge.get();
    for (const auto& type : LibraryBridge::messageTypes())
        core.setHandler (type, [b] (const juce::var& m) { b->handle (m); });
    core.tickHooks.library = [b] { b->tick(); };
    return bridge;
}
} // namespace tw
