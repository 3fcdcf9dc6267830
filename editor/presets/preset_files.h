// File work of the preset bar's commands: reading a preset file for a load, and renaming the
// display name in a preset text's tail. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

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
// name and tag; line ends become CR LF) and writes the file anew through a temporary file. The bytes
// up to ":END" are kept as they are. False, with nothing written or created, for a missing, unreadable
// or oversized file, one without ":END", or an empty `from`.
bool replace_in_tail(const juce::File& file, const juce::String& from, const juce::String& to);

} // namespace tessmar::presets
