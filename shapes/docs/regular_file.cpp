// The capped reader of regular files (see shape_files.h). On its own so that tools built on another
// JUCE configuration compile it too.
#include "docs/shape_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sgxml
{

namespace
{

// Opens a regular file without blocking; -1 for anything else. Size and kind are taken from the
// opened file itself, so a file replaced meanwhile is read whole or not at all.
int open_regular(const juce::File& file, juce::int64& size)
{
    // Non-blocking open so a pipe at the path cannot stall the caller.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
    {
        ::close(fd);
        return -1;
    }
    size = st.st_size;
    return fd;
}

// Fills `out` from the file's start; false when the file ends early or a read fails.
bool read_into(int fd, juce::MemoryBlock& out)
{
    size_t done = 0;
    while (done < out.getSize())
    {
        const auto n = ::read(fd, static_cast<char*>(out.getData()) + done, out.getSize() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false; // error, or the file shrank under us
    }
    return true;
}

} // namespace

bool read_regular_file(const juce::File& file, juce::int64 max_bytes, juce::MemoryBlock& out)
{
    out.reset();
    juce::int64 size = 0;
    const int fd = open_regular(file, size);
    if (fd < 0)
        return false;
    bool ok = size <= max_bytes;
    if (ok)
    {
        out.setSize(size_t(size), true);
        ok = read_into(fd, out);
    }
    ::close(fd);
    if (!ok)
        out.reset();
    return ok;
}

bool read_regular_file_start(const juce::File& file, juce::int64 max_bytes, juce::MemoryBlock& out, bool& whole)
{
    out.reset();
    whole = false;
    juce::int64 size = 0;
    const int fd = open_regular(file, size);
    if (fd < 0)
        return false;
    whole = size <= max_bytes;
    out.setSize(size_t(std::min(size, max_bytes)), true);
    const bool ok = read_into(fd, out);
    ::close(fd);
    if (!ok)
        out.reset();
    return ok;
}

} // namespace sgxml
