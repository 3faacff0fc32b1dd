/*
 * Reads a file in two rounds: a check by path turns away unsuitable files before they are opened,
 * then the same checks run on the open descriptor, whose size alone sets the buffer and the number
 * of bytes read.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tw
{
FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    out.reset();
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &st) != 0 || S_ISDIR (st.st_mode))
        return FileRead::missing;
    if (! S_ISREG (st.st_mode))
        return FileRead::notRegular;
    if ((juce::int64) st.st_size > maxBytes)
        return FileRead::tooLarge;

    // O_NONBLOCK lets the open return at once if the path has become a FIFO since the stat;
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FileRead::failed;
    auto result = FileRead::ok;
    if (::fstat (fd, &st) != 0)
        result = FileRead::failed;
    else if (! S_ISREG (st.st_mode))
        result = FileRead::notRegular;
    else if ((juce::int64) st.st_size > maxBytes)
        result = FileRead::tooLarge;
    else
    {
        out.setSize ((size_t) st.st_size);
        // One read may give fewer bytes than asked, so the loop continues from got. An empty file
        // skips it and is ok.
        for (size_t got = 0; got < out.getSize() && result == FileRead::ok;)
        {
            const auto n = ::read (fd, static_cast<char*> (out.getData()) + got, out.getSize() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                result = FileRead::failed; // shorter than it said: cut while being read
            else
                got += (size_t) n;
        }
    }
    ::close (fd);
    if (result != FileRead::ok)
        out.reset();
    return result;
}
} // namespace tw
