// Fuzz target for the preset-text decoder: header, end marker, Base64, zip and binary XML, all taken
// from untrusted bytes. Besides crashes and sanitizer reports it stops when the decoder returns a
// code outside the load failure codes, claims success without an element, or when the document a
// preset load reads disagrees with that element.
//
// Inputs that start with "Z" are treated as raw archive bytes and wrapped in a valid text first,
// so the zip and binary XML readers get reached without the fuzzer having to learn Base64.
#include "juce_xml_reference.h"
#include "preset_text.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tessmar::presets;
    std::string text;
    if (size > 0 && data[0] == 'Z')
        text = ("Dev_PRESET:" + juce::Base64::toBase64(data + 1, size - 1) + ":ENDName(A00)").toStdString();
    else
        text.assign(reinterpret_cast<const char*>(data), size);

    std::unique_ptr<juce::XmlElement> xml;
    const juce::String header = size % 2 == 0 ? juce::String("Dev_PRESET") : juce::String();
    const int code = decode_preset_text(text.data(), text.size(), header, xml);
    const bool known = code == LOAD_OK || (code >= LOAD_NO_END_MARKER && code <= LOAD_TOO_SHORT);
    sgxml::Document doc;
    const int doc_code = decode_preset_text(text.data(), text.size(), header, doc);
    const bool same_document = doc.plain != nullptr ? xml_reference::same_node(*doc.plain, 0, xml.get())
                                                    : (doc.xml == nullptr) == (xml == nullptr) &&
                                                          (xml == nullptr || doc.xml->isEquivalentTo(xml.get(), false));
    if (!known || (code == LOAD_OK) != (xml != nullptr) || doc_code != code || !same_document)
    {
        std::fprintf(stderr, "broken promise: code %d, element %p\n", code, static_cast<void*>(xml.get()));
        std::abort();
    }
    return 0;
}
