/*
 * Joins the text chunks of HEXFILETOLOAD_HASH, decodes them from Base64 and reads the bytes as a
 * binary XML document. One function gives each caller a JUCE tree of its own, null on failure; the
 * other keeps one shared read-only document, empty on failure.
 */
#include "default_structure.h"

#include "docs/xml_guard.h"

#include <string>

std::unique_ptr<juce::XmlElement> default_structure_document()
{
    juce::String joined;
    for (int i = 0; i < HEXFILETOLOAD_HASH_COUNT; ++i)
        joined += HEXFILETOLOAD_HASH[i];
    juce::MemoryOutputStream bytes;
    if (!juce::Base64::convertFromBase64(bytes, joined))
        return nullptr;
    return decode_structure_document(bytes.getData(), bytes.getDataSize());
}

const sgxml::Document& default_structure()
{
    // Built once, on the first call, even when threads race; a failed decode is kept too.
    static const sgxml::Document document = []
    {
        std::string joined;
        for (int i = 0; i < HEXFILETOLOAD_HASH_COUNT; ++i)
            joined += HEXFILETOLOAD_HASH[i];
        juce::MemoryOutputStream bytes;
        if (!juce::Base64::convertFromBase64(bytes, juce::String(joined.data(), joined.size())))
            return sgxml::Document();
        juce::MemoryBlock block = bytes.getMemoryBlock();
        // A block shorter than its own length field is refused, as decode_structure_document does.
        if (block.getSize() <= 8 ||
            std::uint64_t(juce::ByteOrder::littleEndianInt(block.begin() + 4)) + 8u > block.getSize())
            return sgxml::Document();
        return sgxml::read_binary_document(std::move(block));
    }();
    return document;
}

std::unique_ptr<juce::XmlElement> decode_structure_document(const void* data, std::size_t size)
{
    if (data == nullptr || size <= 8)
        return nullptr;
    const std::uint32_t length = juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4);
    // A length of 100 needs 108 bytes. The sum is made in 64 bits because 0xFFFFFFFF + 8 would
    // wrap to 7 in 32 bits and pass.
    if (std::uint64_t(length) + 8u > size)
        return nullptr;
    return sgxml::parse_binary_xml(data, size);
}
