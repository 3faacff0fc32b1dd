#include "library/LibraryService.h"

#include "library/KnowledgeStore.h"
#include "platform/Folders.h"

namespace tw
{
juce::File LibraryService::knowledgeFolder()
{
    return juce::File (productFolders (currentFolderRoots()).appSupport).getChildFile ("Knowledge");
}

juce::var LibraryService::loadJson (const juce::String& key)
{
    return KnowledgeStore (knowledgeFolder()).load (key);
}

int LibraryService::saveChecked (const juce::String& key, juce::var data, int baseRev, int& newRev, juce::var& current,
                                 juce::String& error)
{
    return KnowledgeStore (knowledgeFolder()).saveChecked (key, std::move (data), baseRev, newRev, current, error);
}
} // namespace tw
