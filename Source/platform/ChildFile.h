#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** The file called `name` inside `folder`. A name a user or a file gives is only ever a
    name: JUCE's getChildFile reads a leading "~" as a home folder ("~nobody" is that
    user's home), a leading "/" as the root and "../" as the folder above. The name must
    already be a file name: one with a separator, "", "." or ".." names no file (an empty
    File, which every write refuses). */
inline juce::File childFile (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsChar ('/')
        || name.containsChar (juce::File::getSeparatorChar()))
        return {};
    auto path = folder.getFullPathName();
    if (! path.endsWithChar (juce::File::getSeparatorChar()))
        path += juce::File::getSeparatorString();
    return juce::File::createFileWithoutCheckingPath (path + name); // the name is not parsed
}
} // namespace tw
