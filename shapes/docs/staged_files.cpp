// Staged files and folders (see staged_files.h).
#include "docs/staged_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

namespace sgxml
{

namespace
{

constexpr size_t kMaxStemBytes = 200;
// A name is taken, or a cleaner took it between its making and its lock: a few fresh ones are tried.
constexpr int kAttempts = 8;

// "." + the name's first bytes (whole characters) + ".tmp" + 16 hexadecimal digits.
juce::String staged_name(const juce::String& name)
{
    juce::String stem = name;
    while (stem.getNumBytesAsUTF8() > kMaxStemBytes)
        stem = stem.dropLastCharacters(1);
    // Each thread its own generator: the writer thread and the message thread stage at once.
    thread_local std::mt19937_64 random { std::random_device {}() };
    return "." + stem + ".tmp" + juce::String::toHexString(static_cast<juce::int64>(random())).paddedLeft('0', 16);
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock on `fd`, just opened at `path`, and checks that `path` still names it: false when
// a cleaner holds or took it (the caller tries another name). A file system without locks leaves the
// file unlocked, which no cleaner then removes.
bool lock_fresh(int fd, const juce::String& path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR))
        return false;
    struct stat opened
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &opened) == 0 && ::lstat(path.toRawUTF8(), &named) == 0 && same_file(opened, named);
}

bool write_all(int fd, const void* data, size_t size, int& code)
{
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::write(fd, p + done, size - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
        {
            // A short write (full disk, size limit) is a failure.
            code = n < 0 ? errno : ENOSPC;
            return false;
        }
    }
    return true;
}

// Removes what a staging folder holds (only plain entries: it never holds folders).
void empty_folder(int folder_fd)
{
    const int listing = ::dup(folder_fd);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr)
    {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir))
    {
        const juce::String name = entry->d_name;
        if (name != "." && name != "..")
            ::unlinkat(folder_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

int rename_keeping_existing(const char* from, const char* to)
{
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#elif defined(__APPLE__)
    if (::renamex_np(from, to, RENAME_EXCL) == 0)
        return 0;
    if (errno != ENOTSUP)
        return -1;
#endif
    // A file system without such a rename: a link takes only a free name.
    if (::link(from, to) == 0)
    {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    struct stat st
    {
    };
    if (::lstat(to, &st) == 0)
    {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

namespace
{

// An output stream onto a file descriptor, buffered; the first failed write sticks in `code`.
class DescriptorStream final : public juce::OutputStream
{
public:
    DescriptorStream(int descriptor, int& failure)
        : fd(descriptor)
        , code(failure)
    {
    }
    ~DescriptorStream() override { flush(); }

    void flush() override
    {
        if (used > 0 && code == 0)
            write_all(fd, buffer, used, code);
        used = 0;
    }
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }
    bool write(const void* data, size_t size) override
    {
        if (code != 0)
            return false;
        if (used + size > sizeof(buffer))
        {
            flush();
            if (size >= sizeof(buffer))
            {
                position += juce::int64(size);
                return write_all(fd, data, size, code);
            }
        }
        std::memcpy(buffer + used, data, size);
        used += size;
        position += juce::int64(size);
        return true;
    }

private:
    int fd;
    int& code;
    char buffer[16384];
    size_t used = 0;
    juce::int64 position = 0;
};

// Stages what `fill` writes into the file descriptor and places it onto `target`.
bool stage_and_place(const juce::File& target, bool sync, Placing placing, int* error,
                     const std::function<bool(int fd, int& code)>& fill)
{
    const auto fail = [error](int code)
    {
        if (error != nullptr)
            *error = code != 0 ? code : EIO;
        return false;
    };
    if (target == juce::File())
        return fail(ENOENT);
    if (target.isDirectory())
        return fail(EISDIR);
    const juce::File folder = target.getParentDirectory();
    if (!folder.isDirectory())
        return fail(folder.exists() ? ENOTDIR : ENOENT);

    juce::String temp;
    int fd = -1;
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt)
    {
        temp = folder.getFullPathName() + "/" + staged_name(target.getFileName());
        fd = ::open(temp.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        if (!lock_fresh(fd, temp))
        {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return fail(EEXIST);

    int code = 0;
    errno = 0;
    if (!fill(fd, code) && code == 0)
        code = errno != 0 ? errno : EIO;
    if (code == 0 && sync && ::fsync(fd) != 0)
        code = errno;
    // The lock stays until the staged name is gone: renamed onto the target, or removed.
    const juce::String to = target.getFullPathName();
    if (code == 0 && (placing == Placing::replace ? std::rename(temp.toRawUTF8(), to.toRawUTF8())
                                                  : rename_keeping_existing(temp.toRawUTF8(), to.toRawUTF8())) != 0)
        code = errno;
    if (code != 0)
        ::unlink(temp.toRawUTF8());
    ::close(fd);
    return code == 0 || fail(code);
}

} // namespace

bool write_file_staged(const juce::File& target, const void* data, size_t size, bool sync, Placing placing, int* error)
{
    return stage_and_place(target, sync, placing, error,
                           [data, size](int fd, int& code) { return write_all(fd, data, size, code); });
}

bool write_file_staged(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write, bool sync,
                       Placing placing, int* error)
{
    return stage_and_place(target, sync, placing, error,
                           [&write](int fd, int& code)
                           {
                               DescriptorStream out(fd, code);
                               const bool written = write(out);
                               out.flush();
                               return written && code == 0;
                           });
}

bool is_staged_name(const juce::String& file_name)
{
    if (!file_name.startsWithChar('.'))
        return false;
    const int tmp = file_name.lastIndexOf(".tmp");
    if (tmp < 1)
        return false;
    const juce::String digits = file_name.substring(tmp + 4);
    return digits.isNotEmpty() && digits.length() <= 16 && digits.containsOnly("0123456789abcdef");
}

bool remove_abandoned(const juce::File& staged)
{
    if (!is_staged_name(staged.getFileName()))
        return false;
    const juce::String path = staged.getFullPathName();
    struct stat named
    {
    };
    if (::lstat(path.toRawUTF8(), &named) != 0 || !(S_ISREG(named.st_mode) || S_ISDIR(named.st_mode)))
        return false;
    const bool folder = S_ISDIR(named.st_mode);
    const int fd =
        ::open(path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    struct stat opened
    {
    };
    struct stat again
    {
    };
    bool removed = false;
    // Locked only when no writer holds it; still at its name once locked, it is the one looked at.
    if (::fstat(fd, &opened) == 0 && same_file(opened, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.toRawUTF8(), &again) == 0 && same_file(again, named))
    {
        if (folder)
        {
            empty_folder(fd);
            removed = ::rmdir(path.toRawUTF8()) == 0;
        }
        else
            removed = ::unlink(path.toRawUTF8()) == 0;
    }
    ::close(fd);
    return removed;
}

StagingFolder::StagingFolder(const juce::File& parent, const juce::String& stem)
{
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt)
    {
        const juce::String name = parent.getFullPathName() + "/" + staged_name(stem);
        if (::mkdir(name.toRawUTF8(), 0700) != 0)
        {
            if (errno == EEXIST)
                continue;
            made_error = errno;
            return;
        }
        fd = ::open(name.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && !lock_fresh(fd, name))
        {
            ::close(fd);
            fd = -1;
            continue;
        }
        if (fd < 0)
        {
            made_error = errno;
            ::rmdir(name.toRawUTF8());
            return;
        }
        path = juce::File(name);
    }
    if (fd < 0 && made_error == 0)
        made_error = EEXIST;
}

StagingFolder::~StagingFolder()
{
    if (fd < 0)
        return;
    empty_folder(fd);
    ::rmdir(path.getFullPathName().toRawUTF8());
    ::close(fd);
}

juce::File StagingFolder::item(const char* kind, int index) const
{
    return juce::File(path.getFullPathName() + "/" + kind + "-" + juce::String(index));
}

} // namespace sgxml
