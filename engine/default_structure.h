// The default effect structure every new instance builds its tree from.
//
// resources/default_structure.xml is encoded at build time (tools/structure/embed_structure.py) into
// Base64 chunks of JUCE's binary XML wrapper; the chunks joined in order decode to that wrapper.
#pragma once

#include "docs/xml_document.h"

#include <juce_core/juce_core.h>

#include <memory>

extern const char* const HEXFILETOLOAD_HASH[];
extern const int HEXFILETOLOAD_HASH_COUNT;

// The decoded document (root "KFX"), or null when the embedded data does not decode.
std::unique_ptr<juce::XmlElement> default_structure_document();

// The same document, decoded once per process and only read from then on (every instance builds
// its tree from it); empty when the embedded data does not decode.
const sgxml::Document& default_structure();

// A structure document in JUCE's binary XML wrapper, or null. A block shorter than its own length
// field says is refused: a cut document never loads as a smaller structure.
std::unique_ptr<juce::XmlElement> decode_structure_document(const void* data, std::size_t size);
