// Shape files below the SG interface: the byte-level reader the file loader and the fuzz target
// share, and the file replacement every shape save goes through.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

class KALP_SHAPE_Store;

namespace sgxml
{

// Largest shape file read: a drawn curve of thousands of segments stays far below it.
constexpr juce::int64 max_shape_file_bytes = 1024 * 1024;

// The curve of a shape file's bytes (JUCE binary XML, root "OneShape" in any letter case, its first
// child element read as a shape element), or null. Never returns a curve without segments. The
// caller owns the result.
KALP_SHAPE_Store* read_shape_file_bytes(const void* data, std::size_t size);

// Reads a regular file of at most max_bytes bytes whole into `out` (an empty file gives true and an
// empty block). False (and `out` empty) for anything else: a missing or unreadable file, a folder, a
// pipe or device, an oversized file, a read error. Never blocks on a pipe and never reads past the
// cap, whatever the file system says about the size. Every file reader of the plug-in goes through it.
bool read_regular_file(const juce::File& file, juce::int64 max_bytes, juce::MemoryBlock& out);

// Reads the first bytes of a regular file of any size: at most max_bytes of them into `out`, with
// `whole` telling whether they are the whole file. False (and `out` empty) for anything but a
// regular file, or a read error. Never blocks on a pipe and never reads past the cap.
bool read_regular_file_start(const juce::File& file, juce::int64 max_bytes, juce::MemoryBlock& out, bool& whole);

// Writes `bytes` under a staged name beside `target` (see staged_files.h), flushes it to disk and
// renames it over `target` in one step, so the old file stays whole until the new one is complete. False, with
// `target` untouched, when `target` is a folder, its folder is missing or anything fails; `error`
// then receives the errno value that stopped it.
bool replace_file_contents(const juce::File& target, const juce::MemoryBlock& bytes, int* error = nullptr);

} // namespace sgxml
