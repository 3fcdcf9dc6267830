#pragma once
// Putting a set of written files into place as one step: the update install and the pack import
// both must leave a folder as it was when any rename fails.

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace tessmar::files
{

// Renames `from` to `to`: 0, or -1 with errno set. Empty: rename(2).
using RenameStep = std::function<int(const char* from, const char* to)>;

// A hidden name beside `file` that nothing holds yet: "." + its name + `tag` + random digits, or a
// fixed stem for a name too long to take them (a file name holds at most 255 bytes).
juce::File hidden_sibling(const juce::File& file, const char* tag);

// Whether the file system of `folder` takes names that differ only in letter case for one name: a
// probe file made in lower case is looked up in upper case. False when no probe can be made.
bool folder_ignores_case(const juce::File& folder);

// Renames each written file (first) onto its place (second), in order. What a place holds is moved
// aside first and removed only once every file is in; a place that holds a folder gets no file. On
// any failure everything done before is put back, newest first, and false is returned: the written
// files stay where they were for the caller to remove.
bool place_all(const std::vector<std::pair<juce::File, juce::File>>& moves, const RenameStep& rename);

} // namespace tessmar::files
