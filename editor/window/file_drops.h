// Files dragged onto the editor: what they are, the hint the visual panel shows while they hover,
// and what a drop does.
//
// One dragged file is recognised as an update archive ("TORV Tessmar_UPDATE_<code>.zip", code 101 to
// 199), a preset pack ("TORV Tessmar_PACK_<name>.zip"), a preset text (a ".txt" of this device, or
// any ".txt" with Shift held) or a MIDI file (accepted, ignored on the drop). Only regular files
// count, and a preset text is judged by its first bytes only, so a pipe, a device or a huge file
// never holds up the drag. An update is unpacked into the plug-in's "Updates" folder entry by
// entry, refusing archives that would write anywhere else; a pack goes to the preset bar's import;
// a preset is copied into the presets folder (or the pack the selector shows) and loaded. Message
// thread only.
#pragma once

#include "command_post.h"
#include "posts/post_receivers.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessmar::panel
{
struct DropHints;
}

namespace tessmar::editor::drops
{

// Bytes of a preset text that decide whether it belongs to the device: its name is at most 127.
constexpr int kPresetProbeBytes = 256;
// Largest file an update may unpack.
constexpr juce::int64 kMaxUpdateEntryBytes = 64 * 1024 * 1024;
// The most an update archive may declare: entries, and inflated bytes in all.
constexpr int kMaxUpdateEntries = 20000;
constexpr juce::int64 kMaxUpdateBytes = 256 * 1024 * 1024;

// The classifiers: each needs exactly one dragged file that is a regular file (links followed);
// an update or a pack also needs a path of valid UTF-8.
// The update code, or -1.
int update_code(const juce::StringArray& files);
// The pack name, or empty.
juce::String pack_name(const juce::StringArray& files);
// The preset name, or empty. `device_name` is the device part of this editor's preset texts.
juce::String preset_name(const juce::StringArray& files, const char* device_name, bool shift);
// The file's full path, or empty.
juce::String midi_groove(const juce::StringArray& files);

struct Classified
{
    int update = -1;
    juce::String pack;
    juce::String preset;
    juce::String midi;

    // A text result counts from two characters on.
    bool is_update() const noexcept { return update != -1; }
    bool is_pack() const noexcept { return pack.length() >= 2; }
    bool is_preset() const noexcept { return preset.length() >= 2; }
    bool is_midi() const noexcept { return midi.length() >= 2; }
    bool any() const noexcept { return is_update() || is_pack() || is_preset() || is_midi(); }
};
Classified classify(const juce::StringArray& files, const char* device_name, bool shift);

// The panel's hint for a drag: the first of update, pack, preset; a MIDI file shows none.
void show_hint(panel::DropHints& hints, const Classified& c);
void clear_hints(panel::DropHints& hints);

// What an update install came to.
struct UpdateInstall
{
    enum class Outcome
    {
        installed,
        failed,      // not written: a name that lands on what the folder holds of the other kind, or
                     // on another only as the folder ignores letter case, a folder leading outside, or
                     // a write or rename that fails
        damaged,     // not a zip, an end record or headers that disagree with the directory, a name
                     // that cannot be text, two entries of one path or a file and a folder of one name,
                     // bytes that are not the entry's, or no entry at all
        unsupported, // what the install does not read: `feature` says what
    };
    Outcome outcome = Outcome::failed;
    // unsupported: what the archive uses, for the user ("compression method 14", "encryption",
    // "zip64", "symbolic links", "more than 20000 entries")
    juce::String feature;
    // installed: the files written, as paths below the folder
    juce::StringArray files;
    bool case_ignored = false; // by the folder's file system

    bool ok() const noexcept { return outcome == Outcome::installed; }
    // Whether the install wrote the file at `path` below the folder.
    bool brought(const juce::String& path) const { return files.contains(path, case_ignored); }
};

// How an install meets the file system; the defaults ask the folder and rename with rename(2).
struct UpdateOptions
{
    // Whether names that differ only in letter case are one file in the folder.
    std::optional<bool> ignore_case;
    // Renames `from` to `to`: 0, or -1 with errno set.
    std::function<int(const char* from, const char* to)> rename;
};

// Unpacks an update archive into `folder`, all or nothing. Refused before anything is written: an
// archive that cannot be read, whose end record disagrees with its directory or that holds no
// entry, zip64, more than kMaxUpdateEntries entries or kMaxUpdateBytes in all, an entry above
// kMaxUpdateEntryBytes, an entry with an absolute path, a ".." part, a name that cannot be text
// (names without the archive's UTF-8 flag are code page 437), a symbolic link, an encrypted entry or
// one neither stored nor deflated, a local header that disagrees with the directory, and entries
// that would land on one name (two of one path, a file where another needs a folder, names that
// differ only in case where the folder takes them for one) or on what `folder` holds of the other
// kind. Every file is written beside its place first and checked against its size and CRC-32;
// only when all are written are they renamed into place, what they replace kept aside until the
// last is in and put back on any failure. A folder on the way that leads outside `folder` fails the
// install. A failed install leaves `folder` as it was: no new file or folder, no file replaced.
UpdateInstall install_update(const juce::File& archive, const juce::File& folder, const UpdateOptions& options = {});

// Where the drop's actions go.
struct DropTarget
{
    PresetBarReceiver* bar = nullptr; // null: packs and presets are not handled
    POST_SENDER* outbox = nullptr;    // the preset bar's
    juce::File updates_folder;
    juce::File presets_folder;
};

// What a drop of `files` does: the update, else the pack, else the preset. Failures show their
// message box.
void drop(const juce::StringArray& files, const Classified& c, DropTarget& target);

} // namespace tessmar::editor::drops
