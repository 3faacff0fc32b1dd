#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace tw
{
/** Only a regular file is opened: a FIFO or a device named in a saved state, a stored
    document or a page message must not hang the host (links are followed). */
inline bool isRegularFile (const juce::String& path)
{
    struct stat st {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

inline bool isRegularFile (const juce::File& file) { return isRegularFile (file.getFullPathName()); }
} // namespace tw
