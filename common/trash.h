// Moving files into the user's trash.
//
// On Linux the file goes where desktop file managers list and restore deleted files: into
// <trash>/files/, with a record <trash>/info/<name>.trashinfo that names where it came from and
// when it was deleted. JUCE's own move leaves no record (so file managers cannot restore the file)
// and refuses while the trash folders are missing, as on a fresh account. Elsewhere JUCE's move is
// used.
#pragma once

#include <juce_core/juce_core.h>

namespace tessmar
{

// Moves `file` (a regular file or a link, not a folder) into the trash under its own name, or
// "stem.N.ext" with the lowest N from 2 that no trashed file or record takes. Creates the trash,
// files/ and info/ folders when they are missing. False when nothing was moved: the file then stays
// where it was, no record is left behind and `error` (when given) receives the errno value of the
// step that failed.
bool move_to_trash(const juce::File& file, int* error = nullptr);

// The text of a trash record: "[Trash Info]", the original absolute path percent-encoded as a URL
// path (bytes of its UTF-8 form outside A-Z, a-z, 0-9, "-", ".", "_", "~" and "/" as %XX) and the
// deletion time, local, as YYYY-MM-DDThh:mm:ss; one line each, each ending in a line feed.
juce::String trash_record(const juce::String& original_path, const juce::Time& deleted);

} // namespace tessmar
