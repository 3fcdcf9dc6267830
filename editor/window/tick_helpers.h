// Small pieces of the editor's tick and opening, apart from the window so they are tested alone.
#pragma once

#include "command_post.h"
#include "host_param_view.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace tessmar::editor
{

// The panel value of a choice parameter at `index` (rounded to the nearest integer, ties to even)
// of `count` choices: k / (count - 1), 0 for the first choice and without choices, 1 for the last
// (an index past the end counts as the last).
float choice_host_value(float index, int count) noexcept;

// Copies every host parameter's value into its panel element (by master index), once per panel:
// float parameters into `knob`, choice parameters into `knob`, `output` and `follow`. Records that
// are null, point outside the list or at a null element, or are inside a gesture are skipped.
void copy_host_values(tessmar::HostParamView records, std::vector<FFX_Element*>* elements);

// Writes the height as its decimal digits alone ("500", no line end). A file in the way is replaced;
// a folder in the way, or a file that cannot be opened, is left as it is. Nothing is reported.
void write_remembered_height(const juce::File& file, int height);

// The number of bytes of `text` (at most `capacity` bytes read, no terminator needed) that fit
// `max_bytes` without cutting a UTF-8 character.
size_t utf8_prefix_length(const char* text, size_t capacity, size_t max_bytes) noexcept;

// Copies a device name into a 128-byte field: at most 127 bytes, whole characters, terminated.
void copy_device_name(char (&field)[128], const char* name, size_t capacity) noexcept;

} // namespace tessmar::editor
