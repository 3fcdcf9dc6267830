/*
 * Moves a file into the user's trash, together with a text record of its old path and deletion
 * time. On Linux the steps run in a fixed order: the trash folders are made, a new record claims a
 * free name, the record is filled, and only then does the file move to that name. A failed write
 * or move takes the record away again. Other platforms leave the move to JUCE. A failure reaches
 * the caller as false plus an errno value.
 */
#include "trash.h"

#include "platform_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessmar
{

namespace
{

// Works on UTF-8 bytes, not characters: a space becomes %20 and "é" becomes %C3%A9. A line feed
// turns into %0A, so a file name cannot add a line to the record.
juce::String percent_encoded(const juce::String& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return juce::String(out);
}

#if JUCE_LINUX
// A folder and its missing parents, each new one for the user alone, as the trash keeps them.
bool make_folder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    // The root is its own parent, which ends the recursion.
    if (folder.getParentDirectory() == folder || !make_folder(folder.getParentDirectory()))
        return false;
    // EEXIST with a folder in place means another program made it after the check above, which is
    // as good.
    return ::mkdir(folder.getFullPathName().toRawUTF8(), 0700) == 0 || (errno == EEXIST && folder.isDirectory());
}

bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        // A signal may interrupt the write before any byte goes out, so it is tried again; a short
        // write just continues with the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The file at `target` once `from` has gone there: renamed, or copied and removed across file
// systems (the trash need not lie on the file's own).
bool move_file(const juce::File& from, const juce::File& target, bool regular)
{
    if (::rename(from.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;
    // Only regular files are copied across file systems; for anything else errno stays EXDEV for
    // the caller to report.
    if (errno != EXDEV || !regular)
        return false;
    if (!from.copyFileTo(target))
        return false;
    if (::unlink(from.getFullPathName().toRawUTF8()) == 0)
        return true;
    // The original could not be removed, so the copy goes, or the file would exist in both places.
    target.deleteFile();
    return false;
}
#endif

} // namespace

juce::String trash_record(const juce::String& original_path, const juce::Time& deleted)
{
    return "[Trash Info]\nPath=" + percent_encoded(original_path) +
           "\nDeletionDate=" + deleted.formatted("%Y-%m-%dT%H:%M:%S") + "\n";
}

bool move_to_trash(const juce::File& file, int* error)
{
    const auto fail = [error](int code)
    {
        if (error != nullptr)
            *error = code != 0 ? code : EIO;
        return false;
    };
#if JUCE_LINUX
    const juce::String original = file.getFullPathName();
    struct stat st
    {
    };
    // lstat looks at a link itself, so a link is trashed as a link, even a dangling one.
    if (original.isEmpty() || ::lstat(original.toRawUTF8(), &st) != 0)
        return fail(ENOENT);
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    const juce::File trash = _get_user_trash_folder();
    const juce::File files = trash.getChildFile("files");
    const juce::File info = trash.getChildFile("info");
    if (trash == juce::File())
        return fail(ENOENT);
    errno = 0;
    if (!make_folder(files) || !make_folder(info))
        // Something else holds a trash folder's name.
        return fail(errno == EEXIST ? ENOTDIR : errno);

    const juce::String stem = file.getFileNameWithoutExtension();
    const juce::String extension = file.getFileExtension();
    for (int n = 1; n < 100000; ++n)
    {
        // "report.txt" is tried first, then "report.2.txt", "report.3.txt" and so on.
        const juce::String name = n == 1 ? file.getFileName() : stem + "." + juce::String(n) + extension;
        // The record, made first and only where none is, reserves the name against every other
        // program that trashes at the same moment.
        const juce::File record = info.getChildFile(name + ".trashinfo");
        const int fd =
            ::open(record.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        const juce::File target = files.getChildFile(name);
        struct stat taken
        {
        };
        // rename would silently replace a file already there, so the claim is dropped and the next
        // number tried.
        if (::lstat(target.getFullPathName().toRawUTF8(), &taken) == 0)
        {
            // A trashed file whose record was lost keeps its name.
            ::close(fd);
            ::unlink(record.getFullPathName().toRawUTF8());
            continue;
        }
        const juce::String text = trash_record(original, juce::Time::getCurrentTime());
        errno = 0;
        bool moved = write_all(fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
        // close comes first in the condition so that it runs even after a failed write; its own
        // failure counts too.
        moved = ::close(fd) == 0 && moved;
        moved = moved && move_file(file, target, S_ISREG(st.st_mode));
        // Saved before the unlink below can overwrite errno.
        const int code = errno;
        if (moved)
            return true;
        ::unlink(record.getFullPathName().toRawUTF8());
        return fail(code);
    }
    return fail(EEXIST);
#else
    return (file.moveToTrash() && !file.exists()) || fail(EIO);
#endif
}

} // namespace tessmar
