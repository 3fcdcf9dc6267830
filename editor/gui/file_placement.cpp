/*
 * Moves a set of written files onto their target names and, if one move fails, tries to put back
 * what the targets held before. place_all sets old files aside under names from hidden_sibling and
 * deletes them only after the last move has worked. folder_ignores_case uses the same naming for a
 * short-lived probe file.
 */
#include "gui/file_placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tessmar::files
{

juce::File hidden_sibling(const juce::File& file, const char* tag)
{
    const juce::String name = file.getFileName();
    // 17 covers the leading dot and up to 16 hex digits. With the tag ".old", a 234-byte name
    // gives 255 and is kept, while 235 gives 256 and becomes "kept".
    const juce::String stem = name.getNumBytesAsUTF8() + std::strlen(tag) + 17 > 255 ? juce::String("kept") : name;
    for (;;)
    {
        const auto candidate = file.getParentDirectory().getChildFile(
            "." + stem + tag + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        struct stat st
        {
        };
        // lstat does not follow links, so a dangling link also counts as a taken name.
        if (::lstat(candidate.getFullPathName().toRawUTF8(), &st) != 0)
            return candidate;
    }
}

bool folder_ignores_case(const juce::File& folder)
{
    const auto probe = hidden_sibling(folder.getChildFile("tessmar-case-probe"), ".");
    const auto lower = probe.getFullPathName();
    // O_EXCL makes sure the file is new, so the unlink below removes only the probe. A folder that
    // refuses it is reported as not ignoring case.
    const int fd = ::open(lower.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    struct stat a
    {
    };
    struct stat b
    {
    };
    const auto upper = probe.getParentDirectory().getChildFile(probe.getFileName().toUpperCase()).getFullPathName();
    const bool same = ::lstat(lower.toRawUTF8(), &a) == 0 && ::lstat(upper.toRawUTF8(), &b) == 0 &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    ::unlink(lower.toRawUTF8());
    return same;
}

bool place_all(const std::vector<std::pair<juce::File, juce::File>>& moves, const RenameStep& rename_step)
{
    // A given step replaces only the forward renames; putting things back calls ::rename directly.
    const RenameStep rename =
        rename_step ? rename_step : [](const char* from, const char* to) { return ::rename(from, to); };
    struct Placed
    {
        juce::String target;
        juce::File kept; // what the target held, moved aside; none for a new name
    };
    std::vector<Placed> placed;
    const auto undo = [&placed]
    {
        // Newest first: if two moves share a target, the later one set aside the earlier one's
        // file and must be reversed before it.
        for (auto it = placed.rbegin(); it != placed.rend(); ++it)
            if (it->kept != juce::File())
                ::rename(it->kept.getFullPathName().toRawUTF8(), it->target.toRawUTF8());
            else
                ::unlink(it->target.toRawUTF8());
    };
    for (const auto& [written, target] : moves)
    {
        Placed p { target.getFullPathName(), {} };
        struct stat st
        {
        };
        if (::lstat(p.target.toRawUTF8(), &st) == 0)
        {
            // A folder is never moved aside: what holds a folder's name gets no file.
            if (S_ISDIR(st.st_mode))
            {
                undo();
                return false;
            }
            p.kept = hidden_sibling(target, ".old");
            if (rename(p.target.toRawUTF8(), p.kept.getFullPathName().toRawUTF8()) != 0)
            {
                undo();
                return false;
            }
        }
        if (rename(written.getFullPathName().toRawUTF8(), p.target.toRawUTF8()) != 0)
        {
            // This move is not in `placed` yet, so undo would not restore its target.
            if (p.kept != juce::File())
                ::rename(p.kept.getFullPathName().toRawUTF8(), p.target.toRawUTF8());
            undo();
            return false;
        }
        placed.push_back(p);
    }
    for (const auto& p : placed)
        if (p.kept != juce::File())
            ::unlink(p.kept.getFullPathName().toRawUTF8());
    return true;
}

} // namespace tessmar::files
