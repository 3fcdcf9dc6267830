// What the guarded reading of a JUCE binary XML block gave before it had a reader of its own: the
// guard, then JUCE's XmlDocument. Tests compare the reader's trees with it.
#pragma once

#include "docs/xml_guard.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>
#include <string>

namespace xml_reference
{

inline std::string binary_block(const std::string& text)
{
    std::string b = "VC2!";
    const auto n = juce::uint32(text.size());
    for (int i = 0; i < 4; ++i)
        b += char((n >> (8 * i)) & 0xFF);
    return b + text;
}

inline std::unique_ptr<juce::XmlElement> juce_reading(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    if (size <= 8 || std::memcmp(bytes, "VC2!", 4) != 0)
        return nullptr;
    const int length = int(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return nullptr;
    const std::size_t n = strnlen(bytes + 8, std::min(size - 8, std::size_t(length)));
    if (n == 0 || !sgxml::xml_text_is_safe(bytes + 8, n))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(bytes + 8, int(n)));
}

// The plain document's node `node` holds what `e` holds: its name, its attributes in order with
// their exact values, and its children.
inline bool same_node(const sgxml::PlainDocument& doc, std::uint32_t node, const juce::XmlElement* e)
{
    if (node == sgxml::PlainDocument::none || e == nullptr)
        return node == sgxml::PlainDocument::none && e == nullptr;
    const auto& n = doc.nodes[node];
    if (juce::String::fromUTF8(n.tag, int(n.tag_length)) != e->getTagName() ||
        int(n.attributes) != e->getNumAttributes())
        return false;
    for (std::uint32_t i = 0; i < n.attributes; ++i)
    {
        const auto& a = doc.attributes[n.first_attribute + i];
        if (juce::String::fromUTF8(a.name, int(a.name_length)) != e->getAttributeName(int(i)) ||
            juce::String::fromUTF8(a.value) != e->getAttributeValue(int(i)))
            return false;
    }
    std::uint32_t child = n.first_child;
    for (const auto* c = e->getFirstChildElement(); c != nullptr; c = c->getNextElement())
    {
        if (!same_node(doc, child, c))
            return false;
        child = doc.nodes[child].next_sibling;
    }
    return child == sgxml::PlainDocument::none;
}

// Both refused, or the same tree: names, attributes in order with their exact values, children.
// The preset loader's document (plain or tree) agrees too.
inline bool same_reading(const void* data, std::size_t size)
{
    const auto ours = sgxml::parse_binary_xml(data, size);
    const auto juces = juce_reading(data, size);
    juce::MemoryBlock block(data, size);
    const auto doc = sgxml::read_binary_document(std::move(block));
    if (ours == nullptr || juces == nullptr)
        return ours == nullptr && juces == nullptr && !doc;
    if (doc.plain != nullptr)
        return ours->isEquivalentTo(juces.get(), false) && same_node(*doc.plain, 0, juces.get());
    return ours->isEquivalentTo(juces.get(), false) && doc.xml != nullptr &&
           doc.xml->isEquivalentTo(juces.get(), false);
}

// The text as a block that ends with it, and as JUCE writes one, with a zero after it.
inline bool same_reading(const std::string& text)
{
    const auto b = binary_block(text);
    const auto zero_after = b + '\0';
    return same_reading(b.data(), b.size()) && same_reading(zero_after.data(), zero_after.size());
}

// The JUCE binary block inside a preset text ("header:Base64 of a one-entry zip:END..."), read with
// JUCE's own Base64 and zip readers; false when there is none.
inline bool preset_document(const std::string& text, juce::MemoryBlock& document)
{
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    juce::MemoryOutputStream archive;
    if (!juce::Base64::convertFromBase64(archive, text.substr(first + 1, second - first - 1)))
        return false;
    juce::ZipFile zip(new juce::MemoryInputStream(archive.getData(), archive.getDataSize(), false), true);
    std::unique_ptr<juce::InputStream> entry(zip.getNumEntries() == 1 ? zip.createStreamForEntry(0) : nullptr);
    if (entry == nullptr)
        return false;
    entry->readIntoMemoryBlock(document, 64 << 20);
    return true;
}

} // namespace xml_reference
