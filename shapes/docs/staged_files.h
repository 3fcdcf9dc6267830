// Files replaced in one step, and what a killed writer leaves of them.
//
// A file is written whole under a staged name beside its place first and then renamed onto it, so
// its name holds the old bytes or the new ones, never a part of either. A staged name is hidden and
// ends in no file type a list of the plug-in takes: "." + the file's name (its first 200 bytes) +
// ".tmp" + hexadecimal digits. A writer holds an advisory lock (flock) on what it stages for as long
// as it may still rename it, so any process can tell a staged file or folder that a killed writer
// left from one another writer is still filling, and remove only the first.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace sgxml
{

enum class Placing
{
    replace,      // the file's name gets the new bytes whatever it held
    keep_existing // the file must be new: a name taken meanwhile fails with EEXIST
};

// Writes `size` bytes under a staged name beside `target` (to disk first when `sync`) and renames
// them onto `target`. False, with `target` as it was and nothing left beside it, when `target` is a
// folder, its folder is missing or any step fails; `error` then receives the errno value that
// stopped it.
bool write_file_staged(const juce::File& target, const void* data, size_t size, bool sync, Placing placing,
                       int* error = nullptr);
// The same with the bytes `write` puts out (false from it fails the write).
bool write_file_staged(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write, bool sync,
                       Placing placing, int* error = nullptr);

// Renames `from` onto `to` only when `to` does not exist: 0, or -1 with errno set (EEXIST when it
// does). One rename where the file system offers it.
int rename_keeping_existing(const char* from, const char* to);

// Whether a file name is one the writers above and StagingFolder stage under.
bool is_staged_name(const juce::String& file_name);

// Removes a staged file, or a staging folder with what it holds, that no writer holds any more.
// False, with nothing removed, for anything else: another name, a link, a live writer's, one on a
// file system that keeps no locks.
bool remove_abandoned(const juce::File& staged);

// A staged folder beside the files it serves, for writes that put many files in place together:
// locked while the object lives, removed with its content when it goes.
class StagingFolder
{
public:
    // Made in `parent`, named after `stem`. ok() tells whether it could be.
    StagingFolder(const juce::File& parent, const juce::String& stem);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool ok() const noexcept { return fd >= 0; }
    // The errno value that stopped its making.
    int error() const noexcept { return made_error; }
    const juce::File& folder() const noexcept { return path; }
    // A name in it for the item `index` of kind `kind` ("new", "old"): never a preset's or shape's.
    juce::File item(const char* kind, int index) const;

private:
    juce::File path;
    int fd = -1;
    int made_error = 0;
};

} // namespace sgxml
