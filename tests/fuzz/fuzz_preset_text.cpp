// Fuzz target for the preset-text decoder: header, end marker, Base64, zip and binary XML, all taken
// from untrusted bytes. Besides crashes and sanitizer reports it stops when the decoder returns a
// code outside the load failure codes, or claims success without an element.
//
// Inputs that start with "Z" are treated as raw archive bytes and wrapped in a valid text first,
// so the zip and binary XML readers get reached without the fuzzer having to learn Base64.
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
    const int code =
        decode_preset_text(text.data(), text.size(), size % 2 == 0 ? juce::String("Dev_PRESET") : juce::String(), xml);
    const bool known = code == LOAD_OK || (code >= LOAD_NO_END_MARKER && code <= LOAD_TOO_SHORT);
    if (!known || (code == LOAD_OK) != (xml != nullptr))
    {
        std::fprintf(stderr, "broken promise: code %d, element %p\n", code, static_cast<void*>(xml.get()));
        std::abort();
    }
    return 0;
}
