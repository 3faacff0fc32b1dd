#pragma once

#include <juce_core/juce_core.h>

#include "platform/Folders.h"

namespace tw
{
/** makeFolders for a juce::File: used instead of File::createDirectory wherever two
    windows may make the same folder at once. */
inline bool makeFolders (const juce::File& folder) { return makeFolders (folder.getFullPathName().toStdString()); }
} // namespace tw
