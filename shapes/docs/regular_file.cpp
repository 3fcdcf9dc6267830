// The capped reader of regular files (see shape_files.h). On its own so that tools built on another
// JUCE configuration compile it too.
#include "docs/shape_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sgxml
{

bool read_regular_file(const juce::File& file, juce::int64 max_bytes, juce::MemoryBlock& out)
{
    out.reset();
    // Non-blocking open so a pipe at the path cannot stall the caller; size and kind are taken
    // from the opened file itself, so a file replaced meanwhile is read whole or not at all.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && st.st_size <= max_bytes;
    if (ok)
    {
        out.setSize(size_t(st.st_size), true);
        size_t done = 0;
        while (ok && done < out.getSize())
        {
            const auto n = ::read(fd, static_cast<char*>(out.getData()) + done, out.getSize() - done);
            if (n > 0)
                done += size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                ok = false; // error, or the file shrank under us
        }
    }
    ::close(fd);
    if (!ok)
        out.reset();
    return ok;
}

} // namespace sgxml
