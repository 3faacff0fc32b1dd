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

/** What reading a file whole gave. */
enum class FileRead
{
    ok,
    missing,    ///< nothing there, or a folder
    notRegular, ///< a FIFO, a device, a socket (or a link to one): never opened for reading
    tooLarge,   ///< larger than the limit: not read
    failed      ///< it could not be opened or read to its end
};

/** Reads a regular file of at most `maxBytes` whole into `out`. Anything else is refused
    before it is read: reading a FIFO waits for a writer for ever, and a device such as
    /dev/zero never ends. The file is opened without blocking and checked again once open,
    in case it was swapped in between, and exactly its size is read, so memory stays at
    the file's size. */
FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out);
} // namespace tw
