// Guarded parsing of XML that comes from outside (shape files, the shared clipboard, presets, host
// state).
//
// JUCE's XML parser recurses once per nesting level and expands entities declared in a DOCTYPE,
// so a small hostile file can exhaust the stack. Shape documents are three levels deep; the
// guard refuses a document with a DOCTYPE or with more nesting than any shape document needs
// before JUCE sees it. JUCE also enters every element and attribute name into a process-wide
// sorted pool, which grows in quadratic time with the number of distinct names, and each element
// and attribute costs an allocation or two (an element about four times what an attribute does,
// an attribute about what 64 bytes of its value do): the guard refuses documents that hold more
// of them, counted together, than a document of this program does (a preset text of about 1 MB of
// drawn curves, or a curve at its segment cap), so that no document under the caps takes long to
// parse. The nesting scan follows the parser's own reading of tags, quotes, comments, processing
// instructions and CDATA, so it never counts fewer levels than the parser would build (it may
// count more in documents the parser rejects anyway).
#pragma once

#include "docs/xml_document.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace sgxml
{

// Deepest element nesting the guard lets through.
constexpr int max_xml_depth = 64;
// Most a document may hold: attributes, elements and attribute text counted together (each
// attribute counts one, each element, CDATA section or text block that is not blank four, and
// every 64 bytes of attribute values one), and distinct element or attribute names.
constexpr int max_xml_count = 524288;
constexpr int xml_element_count = 4;
constexpr int xml_value_bytes_per_count = 64;
constexpr int max_xml_names = 20480;

// Whether the bytes are strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF). A
// juce::String holding a broken sequence can make JUCE's string walkers step past its end.
bool is_valid_utf8_text(const char* text, std::size_t size) noexcept;
// The same for the bytes a string holds (counted to their terminating zero, not with JUCE's
// decoder, which may step past it).
bool is_valid_utf8_text(const juce::String& text) noexcept;

// True when the UTF-8 text holds no DOCTYPE, nests elements at most `max_depth` deep and stays
// within the counts above.
bool xml_text_is_safe(const char* text, std::size_t size, int max_depth = max_xml_depth);

// The document of a JUCE binary XML block ("VC2!", 32-bit length, UTF-8 text), as
// juce::AudioProcessor::getXmlFromBinary reads it, or null when the block is not one or the guard
// refuses its text.
std::unique_ptr<juce::XmlElement> parse_binary_xml(const void* data, std::size_t size);

// The same reading and guard, into a plain document that keeps `block` when the text is in the
// plain form this program writes, else into the tree parse_binary_xml gives; empty when refused.
Document read_binary_document(juce::MemoryBlock&& block);

} // namespace sgxml
