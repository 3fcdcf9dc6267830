// The preset text format: device name + "_PRESET:" + Base64 of a one-entry zip holding the "PRESET"
// element in JUCE's binary XML, + ":END" + display name + "(" tag ")".
//
// Both directions work in memory only. The decoder treats the text as untrusted: every failure is
// one of the load failure codes and nothing larger than the caps below is ever allocated.
#pragma once

#include "docs/xml_document.h"
#include "post_codes.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tessmar::presets
{

// Load failure codes, posted to the editor with the code as the post's command.
enum LoadFailure : int
{
    LOAD_OK = 0,
    LOAD_NO_END_MARKER = PostCode::load_no_end_marker,
    LOAD_BAD_BASE64 = PostCode::load_bad_base64,
    LOAD_NO_ENTRY = PostCode::load_no_entry, // also an archive with more than one entry
    LOAD_ENTRY_UNREADABLE = PostCode::load_entry_unreadable,
    LOAD_NO_ENTRY_STREAM = PostCode::load_no_entry_stream,
    LOAD_EMPTY_ENTRY = PostCode::load_empty_entry,
    LOAD_BAD_XML = PostCode::load_bad_xml, // also an entry above kMaxEntryBytes
    LOAD_NOT_PRESET = PostCode::load_not_preset,
    LOAD_NO_FILE = PostCode::load_no_file, // also a path or name refused for leaving the presets folder
    LOAD_TOO_SHORT = PostCode::load_too_short,
};

constexpr int64_t kMaxEntryBytes = 16 * 1024 * 1024;
// Deflated XML takes a fraction of its size, so no preset that fits the entry cap comes near this.
constexpr int64_t kMaxTextBytes = 16 * 1024 * 1024;

// Decodes a whole preset text into its XML root (not yet checked for "PRESET"). The data field is
// the text between the first and second ":", and "END" must follow the second ":" at once, so a
// display name holding ":" still loads. When `expectedHeader` is not empty, the text before the
// first ":" must equal it (load_no_end_marker otherwise).
int decode_preset_text(const char* data, size_t size, const juce::String& expectedHeader,
                       std::unique_ptr<juce::XmlElement>& xml);
int decode_preset_text(const juce::String& text, const juce::String& expectedHeader,
                       std::unique_ptr<juce::XmlElement>& xml);
// The same into a document that is plain when the text allows (what a preset load reads).
int decode_preset_text(const char* data, size_t size, const juce::String& expectedHeader, sgxml::Document& xml);
// Characters of UTF-8 bytes (every byte that does not continue a sequence counts).
size_t count_characters(const char* data, size_t size);

// The whole text for `preset`; empty when the archive cannot be built.
juce::String encode_preset_text(const juce::String& header, const juce::String& entryName,
                                const juce::XmlElement& preset, const juce::String& displayName,
                                const juce::String& tag);

} // namespace tessmar::presets
