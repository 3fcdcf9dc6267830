// A read-only view of one element, whether it lives in a JUCE tree or in a plain document.
//
// A plain document holds the form this program writes (elements with quoted attributes) as two
// flat lists that point into the document's own text, so reading a large preset costs a few
// allocations rather than one per element, attribute and value. The readers of presets and curves
// take the view, so both kinds read through the same code; a JUCE tree answers every query exactly
// as XmlElement's own getters do.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace sgxml
{

struct PlainDocument
{
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    struct Node
    {
        const char* tag;
        std::uint32_t tag_length;
        std::uint32_t first_attribute, attributes;
        std::uint32_t first_child, next_sibling;
    };
    struct Attribute
    {
        const char* name;
        const char* value; // decoded, ends in a zero
        std::uint32_t name_length;
        std::uint32_t value_length; // as it stands in the text, entities included
    };
    juce::MemoryBlock text;  // what names and values point into
    std::vector<Node> nodes; // in document order, the root first
    std::vector<Attribute> attributes;
};

class Element
{
public:
    Element() noexcept = default;
    Element(std::nullptr_t) noexcept {}
    Element(const juce::XmlElement* e) noexcept
        : _xml(e)
    {
    }
    Element(const PlainDocument* d, std::uint32_t node) noexcept
        : _doc(node != PlainDocument::none ? d : nullptr)
        , _node(node)
    {
    }

    explicit operator bool() const noexcept { return _xml != nullptr || _doc != nullptr; }

    std::string_view tag() const noexcept
    {
        if (_doc != nullptr)
            return { _doc->nodes[_node].tag, _doc->nodes[_node].tag_length };
        if (_xml != nullptr)
            return { _xml->getTagName().toRawUTF8(), _xml->getTagName().getNumBytesAsUTF8() };
        return {};
    }
    juce::String tag_name() const
    {
        if (_xml != nullptr)
            return _xml->getTagName();
        const auto t = tag();
        return juce::String::fromUTF8(t.data(), int(t.size()));
    }
    // Plain documents have ASCII names only.
    bool tag_is_ignoring_case(const char* name) const noexcept
    {
        if (_xml != nullptr)
            return _xml->getTagName().equalsIgnoreCase(name);
        const auto t = tag();
        if (_doc == nullptr || t.size() != std::strlen(name))
            return false;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (juce::CharacterFunctions::toLowerCase(juce::juce_wchar(juce::uint8(t[i]))) !=
                juce::CharacterFunctions::toLowerCase(juce::juce_wchar(juce::uint8(name[i]))))
                return false;
        return true;
    }

    // The value of the first attribute of that name (UTF-8, ends in a zero), or null.
    const char* attribute(const char* name) const noexcept
    {
        if (_doc != nullptr)
        {
            const auto& n = _doc->nodes[_node];
            const std::size_t length = std::strlen(name);
            // Names are short: compared here rather than through a call.
            for (std::uint32_t i = 0; i < n.attributes; ++i)
            {
                const auto& a = _doc->attributes[n.first_attribute + i];
                if (a.name_length != length)
                    continue;
                std::size_t k = 0;
                while (k < length && a.name[k] == name[k])
                    ++k;
                if (k == length)
                    return a.value;
            }
            return nullptr;
        }
        if (_xml == nullptr)
            return nullptr;
        const juce::String& v = _xml->getStringAttribute(name);
        // One walk of the attribute list; only an empty value needs a second to tell it from a missing one.
        if (v.isEmpty() && !_xml->hasAttribute(name))
            return nullptr;
        return v.toRawUTF8();
    }
    // Calls f(name, name length, value) for each attribute in document order while f returns true.
    template <typename F>
    void for_each_attribute(F&& f) const
    {
        if (_doc != nullptr)
        {
            const auto& n = _doc->nodes[_node];
            for (std::uint32_t i = 0; i < n.attributes; ++i)
            {
                const auto& a = _doc->attributes[n.first_attribute + i];
                if (!f(a.name, a.name_length, a.value))
                    return;
            }
        }
        else if (_xml != nullptr)
        {
            const int count = _xml->getNumAttributes();
            for (int i = 0; i < count; ++i)
            {
                const juce::String& name = _xml->getAttributeName(i);
                if (!f(name.toRawUTF8(), std::uint32_t(name.getNumBytesAsUTF8()),
                       _xml->getAttributeValue(i).toRawUTF8()))
                    return;
            }
        }
    }
    int attribute_count() const noexcept
    {
        if (_doc != nullptr)
            return int(_doc->nodes[_node].attributes);
        return _xml != nullptr ? _xml->getNumAttributes() : 0;
    }
    // As XmlElement::getIntAttribute and getStringAttribute read.
    int int_attribute(const char* name, int def) const noexcept
    {
        const char* v = attribute(name);
        return v != nullptr ? juce::CharPointer_UTF8(v).getIntValue32() : def;
    }
    juce::String string_attribute(const char* name) const
    {
        // A tree's own string is shared, not copied.
        if (_doc == nullptr && _xml != nullptr)
            return _xml->getStringAttribute(name);
        const char* v = attribute(name);
        return v != nullptr ? juce::String(juce::CharPointer_UTF8(v)) : juce::String();
    }

    Element first_child() const noexcept
    {
        if (_doc != nullptr)
            return { _doc, _doc->nodes[_node].first_child };
        return _xml != nullptr ? Element(_xml->getFirstChildElement()) : Element();
    }
    Element next_sibling() const noexcept
    {
        if (_doc != nullptr)
            return { _doc, _doc->nodes[_node].next_sibling };
        return _xml != nullptr ? Element(_xml->getNextElement()) : Element();
    }

    // The JUCE element viewed, or null for a plain document's node.
    juce::XmlElement* xml() const noexcept { return const_cast<juce::XmlElement*>(_xml); }

private:
    const juce::XmlElement* _xml = nullptr;
    const PlainDocument* _doc = nullptr;
    std::uint32_t _node = 0;
};

// A parsed document: plain when its text allowed, else a JUCE tree; empty when neither.
struct Document
{
    Document() = default;
    Document(std::nullptr_t) {}
    Document(std::unique_ptr<juce::XmlElement> tree)
        : xml(std::move(tree))
    {
    }

    std::unique_ptr<PlainDocument> plain;
    std::unique_ptr<juce::XmlElement> xml;

    Element root() const noexcept { return plain != nullptr ? Element(plain.get(), 0) : Element(xml.get()); }
    explicit operator bool() const noexcept { return plain != nullptr || xml != nullptr; }
};

} // namespace sgxml
