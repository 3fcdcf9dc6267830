// File work of the preset bar's commands: reading a preset file for a load, and renaming the
// display name in a preset text's tail. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace tessmar::presets
{

// The "PRESET" element a preset file holds, decoded as the engine decodes it, or null: a missing
// or non-regular file (a FIFO never blocks), a text under 10 characters, another device's header,
// a broken Base64 field or archive, an entry above the entry cap.
std::unique_ptr<juce::XmlElement> read_preset_element(const juce::File& file, const char* device_name);

// Whether `file` is a regular file, links followed; stat only, so a pipe is never opened.
bool is_regular_file(const juce::File& file);

// The preset file a ".txt" path names on disk: the path itself when it is a regular file, else the
// file of the same name whose ".txt" is written in other letter case (a pack's "LOUD.TXT"), else the
// path unchanged. The list takes such files, so loads, saves, moves and deletes take them too.
juce::File existing_preset_file(const juce::File& file);

// `text` with every `from` replaced by `to` in its display name only: the part between the last
// ":END" and the last "(" after it (to the end when there is none). A text without ":END" comes back
// unchanged, and the Base64 field never changes.
juce::String rename_in_display_name(const juce::String& text, const juce::String& from, const juce::String& to);

// Replaces every `from` by `to`, ignoring case, in `file`'s text behind its last ":END" (display
// name and tag; line ends become CR LF) and puts the file anew in place in one rename. The bytes up to
// ":END" are kept as they are. False, with nothing written or created, for a missing file or one that
// is no regular file (ENOENT), a folder (EISDIR), an unreadable or oversized file, one without ":END"
// or an empty `from` (EINVAL), or a failed write; `error` then receives the errno value.
bool replace_in_tail(const juce::File& file, const juce::String& from, const juce::String& to, int* error = nullptr);

// Moves the preset file `source` to `destination`, a name no file holds, with every `from` in its
// display name (see rename_in_display_name) replaced by `to`, and also "/" + `from` when
// `from_pack_to_top`: the renamed text is put at `destination` with one rename that takes no name
// another file holds, and only then is `source` removed. False, with both names as they were, when
// any step fails; `error` then receives the errno value (ENOENT: no such source file).
bool move_preset_file(const juce::File& source, const juce::File& destination, const juce::String& from,
                      const juce::String& to, bool from_pack_to_top, int* error = nullptr);

// What a file is on disk, to tell that it was replaced or changed: a state of its own when missing.
struct FileState
{
    bool exists = false;
    juce::uint64 device = 0;
    juce::uint64 inode = 0;
    juce::int64 size = 0;
    juce::int64 modified_ns = 0;
    juce::int64 changed_ns = 0;

    bool operator==(const FileState& other) const = default;
};
FileState file_state(const juce::File& file);

// A digest of a preset file's encoded preset (its bytes before the last ":END"), which a move or a
// tag rewrite leaves as it is and a save of another state changes; none for no regular file.
std::optional<juce::int64> preset_content_digest(const juce::File& file);

// The preset file holding the encoded preset of `digest` that a move (in any instance) took from
// `gone` into the presets folder or a pack: one of the stem of `gone`, or that stem with a number
// after it, as a move names it when the stem is taken there. A default File when there is none.
juce::File find_moved_preset(const juce::File& presets_folder, const juce::File& gone, juce::int64 digest);

// Whether a file name is that of a write's leftover rather than a preset: a staged file or folder, or
// a hidden temporary preset an earlier version staged under (".Name_temp1f2e.txt").
bool is_write_leftover(const juce::String& file_name);
// Whether the library lists a file of this name: ".txt" in any letter case, and no leftover.
bool is_preset_file_name(const juce::String& file_name);

// Cleans, in the presets folder and each folder right below it, what killed writes left there: staged
// files and folders that no live writer holds, and hidden temporary presets of earlier versions; a
// preset file an earlier version's install moved aside (".Name.txt.old1f2e") is put back when its
// name is free again and removed when it is not. Nothing else is touched.
void clean_write_leftovers(const juce::File& presets_folder);

} // namespace tessmar::presets
