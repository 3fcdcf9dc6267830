// The files beside a shape file that the shape previews read and change: the star rating kept in a
// text file next to each shape file, and the parts of a morph set. These files sit in the user's
// folders and are untrusted: only small regular files are read, numbers saturate, writes replace the
// old file in one step, and a folder is never read, written or deleted. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tessmar::editor
{

// A small decimal text file ("3", " -2", ...) read as atoi would read its whole text, saturating at
// the int range. 0 for a missing file, a file without leading digits, or anything that is not a
// regular file of at most 1 KiB (a folder, FIFO or device, also behind a link). Used for the rating
// files and the shape browser's "SORT.txt".
constexpr size_t kDecimalFileReadLimit = 1024;
int read_decimal_file(const juce::File& file);

// The rating file of a shape file: the path up to its last ".xml" (any case), then ".txt"; a path
// without ".xml" gets ".txt" appended.
juce::File rating_file_for(const juce::String& shape_path);

// Stores rating 1..5 as its bare digits (replacing the old file through a temporary one); any other
// rating removes the file. A folder at the path is left alone. Failures are silent.
void store_rating(const juce::File& rating_file, int rating);

// Deletes the shape files a preview tile's close button stands for: for a path ending in "0.xml"
// (any case) the parts stem + "0".."9" + ".xml" of its morph set, otherwise the file alone; nothing
// for an empty path. Rating files and folders are kept.
void delete_shape_files(const juce::String& shape_path);

// When a regular file was made, in whole milliseconds since 1970: the file system's birth time, or its
// modification time where no birth time is kept. 0 for anything that is not a regular file.
int64_t file_birth_time_ms(const juce::File& file);

} // namespace tessmar::editor
