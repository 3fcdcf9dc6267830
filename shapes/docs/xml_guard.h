// Guarded parsing of XML that comes from outside (shape files, the shared clipboard, presets, host
// state).
//
// JUCE's XML parser recurses once per nesting level and expands entities declared in a DOCTYPE,
// so a small hostile file can exhaust the stack. Shape documents are three levels deep; the
// guard refuses a document with a DOCTYPE or with more nesting than any shape document needs
// before JUCE sees it. JUCE also enters every element and attribute name into a process-wide
// sorted pool, which grows in quadratic time with the number of distinct names, and each element
// and attribute costs an allocation or two: the guard refuses documents with more of them than
// any document of this program holds (a curve at its segment cap included). The nesting scan follows the parser's own reading of tags, quotes,
// comments, processing instructions and CDATA, so it never counts fewer levels than the parser
// would build (it may count more in documents the parser rejects anyway).
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace sgxml
{

// Deepest element nesting the guard lets through.
constexpr int max_xml_depth = 64;
// Most elements, attributes and distinct element or attribute names a document may hold.
constexpr int max_xml_elements = 131072;
constexpr int max_xml_attributes = 131072;
constexpr int max_xml_names = 20480;

// True when the UTF-8 text holds no DOCTYPE, nests elements at most `max_depth` deep and stays
// within the element, attribute and name counts above.
bool xml_text_is_safe(const char* text, std::size_t size, int max_depth = max_xml_depth);

// The document of a JUCE binary XML block ("VC2!", 32-bit length, UTF-8 text), as
// juce::AudioProcessor::getXmlFromBinary reads it, or null when the block is not one or the guard
// refuses its text.
std::unique_ptr<juce::XmlElement> parse_binary_xml(const void* data, std::size_t size);

} // namespace sgxml
