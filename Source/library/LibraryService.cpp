/*
 * Works out the Knowledge folder's path again on each call.
 */
#include "library/LibraryService.h"

#include "platform/Folders.h"

namespace tw
{
juce::File LibraryService::knowledgeFolder()
{
    return juce::File (productFolders (currentFolderRoots()).appSupport).getChildFile ("Knowledge");
}
} // namespace tw
