// The plug-in's folders and the Desktop.
//
// One place spells out the folder layout: every other part of the system builds its file paths on
// these helpers. Each helper replaces the caller's string with the full folder path, ending in "/",
// and creates the folder (and its parents) when it is missing. Failures are not reported: the path is
// filled anyway and later file operations fail on their own. Stateless; safe from any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The user's home folder: $HOME when it is an absolute path of valid UTF-8, else the home folder of
// the user's account entry when that is; a default File when neither is. JUCE reads HOME unchecked
// and turns a byte that is no UTF-8 into another character, so the user's data would move to a
// folder of another name.
juce::File _get_home_folder();

// The user data root below which the maker folder lives:
//   macOS: the user application-data folder + "/Application Support"
//   Linux: $XDG_CONFIG_HOME when set, absolute and valid UTF-8, else the home folder + "/.config"
//   (a default File when there is no home folder either)
juce::File _get_user_data_root();

// The Desktop when it exists as a folder, else the home folder. Never creates ~/Desktop.
juce::File _get_Desktop_folder();

// The user's trash folder (Linux): $XDG_DATA_HOME/Trash when XDG_DATA_HOME is set, absolute and
// valid UTF-8, else the home folder + "/.local/share/Trash"; a default File when there is no home
// folder either. Not created here.
juce::File _get_user_trash_folder();

// Replaces a file's whole content through a temporary sibling renamed over it, so a failed write
// never loses the old file. Returns whether the new content is in place. A link at `file` is
// replaced, not followed. The text form writes UTF-8 without a byte-order mark, each line feed as
// `line_endings` when given, and waits until the disk has the bytes; the bytes form does not wait.
bool _write_file_replacing(const juce::File& file, const void* data, size_t size);
// The same with the content written by `write` (false from it keeps the old file). On a failure
// `error`, when given, receives the errno value of the step that failed (EIO when it set none).
bool _write_stream_replacing(const juce::File& file, const std::function<bool(juce::OutputStream&)>& write,
                             int* error = nullptr);
bool _write_text_file_replacing(const juce::File& file, const juce::String& text, const char* line_endings = nullptr,
                                int* error = nullptr);

// Reads a small settings file: a regular file only (links followed), at most `max_bytes` bytes.
// False, with `text` empty, for anything else: a missing or unreadable file, a folder, a FIFO, a
// device, or a file longer than `max_bytes`. Never blocks on a FIFO and never reads past the limit.
// The text is decoded as _text_from_file_bytes does.
bool _read_small_regular_file(const juce::File& file, size_t max_bytes, juce::String& text);

// The children of `folder`, as juce::File::findChildFiles finds them (`what`: findFiles,
// findDirectories or both, with ignoreHiddenFiles; the wildcard and the links handled the same way),
// but a name that is no UTF-8 (a file copied from another system) is left out, and a folder below it
// is not entered: JUCE's own folder reader turns every name into a juce::String unchecked, and such a
// name overruns the string's buffer. Each folder is entered once, known by its real identity: a
// link to a folder (followed unless `follow` is no) or a second way to one is entered only when that
// folder has not been entered yet, and never when it holds `folder` or a folder entered through a
// link. So a walk never goes round a cycle, lists no file twice and never climbs out through a link
// to a parent folder.
juce::Array<juce::File> _find_child_files(const juce::File& folder, int what, bool recursive,
                                          const juce::String& wildcard,
                                          juce::File::FollowSymlinks follow = juce::File::FollowSymlinks::yes);

// Deletes `folder` and everything in it, each folder entered once by its real identity: a link is
// removed, never followed, and a second way into a folder already entered (or into one that holds
// `folder`) is left alone, so nothing outside `folder` goes. Names that are no UTF-8 go too. Returns
// whether the folder is gone.
bool _delete_folder_tree(const juce::File& folder);

// The bytes of a text file as text: UTF-16 with its byte-order mark, strict UTF-8 (its byte-order
// mark dropped), anything else as Windows-1252, so that no overlong or cut-off UTF-8 sequence
// reaches a juce::String.
juce::String _text_from_file_bytes(const char* data, size_t size);

// <root>/TORV Audio/
void _get_path_TORV(juce::String& path);
// <root>/TORV Audio/TORV Tessmar/
void _get_path_TORV_CURRENT_PLUGIN(juce::String& path);
// <plug-in folder>/Preferences/; writes the first-run marker "helpactive.txt" when it creates the folder.
void _get_path_TORV_CURRENT_PLUGIN_Preferences(juce::String& path);
// <plug-in folder>/Updates/; true when the folder existed before the call. `second` is not read.
bool _get_path_TORV_CURRENT_PLUGIN_Updates(juce::String& path, juce::String& second);
// <plug-in folder>/AI Training/
void _get_path_TORV_SHAPES_RORAZUV_DEEP_LEARN(juce::String& path);
// <plug-in folder>/Presets/; true when the folder existed before the call. `second` is not read.
bool _get_path_TORV_CURRENT_PLUGIN_Presets(juce::String& path, juce::String& second);
// The file a preset name from outside (host state, posts, a dropped or listed file) stands for:
// "name" in `presets_folder`, "pack/name" in one pack folder right below it, `extension` appended.
// Anything else gives a default File: an empty, "." or ".." part, a "\", an absolute name, more
// than one folder, or no presets folder.
juce::File _get_preset_file(const juce::File& presets_folder, const juce::String& name,
                            const juce::String& extension = ".txt");
// <preferences folder>/RORAZUV/
void _get_path_TORV_SHAPES_RORAZUV(juce::String& path);

// <maker folder>/Shapes/ and its LFO, SEQ and ENV folders.
void _get_path_TORV_SHAPES(juce::String& path);
void _get_path_TORV_SHAPES_LFO(juce::String& path);
void _get_path_TORV_SHAPES_SEQ(juce::String& path);
void _get_path_TORV_SHAPES_ENV(juce::String& path);
// The shape folder of a generator in `mode`: SEQ for 2, ENV for 3, LFO for every other mode.
void _get_path_TORV_SHAPES_of_mode(juce::String& path, int mode);
