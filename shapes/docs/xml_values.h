// Attribute readers shared by the shape, all-shapes, structure and preset element readers.
//
// Documents reach these readers from files, presets and host state, so every number is outside
// input. The readers follow JUCE's attribute forms (decimal integer text, double text, JUCE's
// boolean rule) but never produce a value the rest of the shape code cannot hold: integers
// saturate at the int32 range instead of wrapping, a number that is not finite gives the
// attribute's default, and an absurd exponent is settled before it can overflow the parser.
// An absent element gives every attribute its default.
#pragma once

#include "docs/xml_document.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sgxml
{

// Decimal integer text as JUCE reads it (leading blanks, optional '-', digits up to the first other
// character; no digit gives 0), limited to the int32 range.
int parse_int(const char* text) noexcept;
int parse_int(const juce::String& text) noexcept;

// Double text as JUCE reads it ("nan" and "inf" included); huge exponents give +-inf or 0.
double parse_double(const char* text) noexcept;
double parse_double(const juce::String& text) noexcept;

// True when the first non-blank character is '1', 't', 'T', 'y' or 'Y'.
bool parse_bool(const char* text) noexcept;
bool parse_bool(const juce::String& text) noexcept;

// A lookup table of one element's attributes, for a reader that asks for many names (an element of
// the structure document is asked some 300, most of them absent): each lookup costs a hash and a
// probe instead of a walk of the list. Holds the first attribute of each name, as the element's own
// lookup finds it. An element with more attributes than it holds is not indexed.
class AttrIndex
{
public:
    explicit AttrIndex(Element e) noexcept;

    bool indexed() const noexcept { return _indexed; }
    // The value of the first attribute of that name, or null; only when indexed().
    const char* find(const char* name) const noexcept;

private:
    static constexpr int kEntries = 255;
    static constexpr int kSlots = 512; // a power of two, twice the entries at least
    struct Entry
    {
        const char* name;
        const char* value;
        std::uint32_t length;
    };
    static std::uint32_t hash(const char* name, std::uint32_t length) noexcept;

    bool _indexed = false;
    std::uint16_t _slots[kSlots]; // entry number + 1, 0 for an empty slot
    Entry _entries[kEntries];
};

// Readers of one element's attributes (zero-terminated UTF-8 texts above). `e` may be null: every
// read then gives its default.
class AttrReader
{
public:
    AttrReader(Element e, bool shortKeys) noexcept
        : _e(e)
        , _short(shortKeys)
    {
    }

    // The key in use for this element: the short key or the long name.
    const char* key(const char* longName, const char* shortKey) const noexcept { return _short ? shortKey : longName; }

    bool has(juce::StringRef name) const noexcept { return find(name) != nullptr; }

    int read_int(juce::StringRef name, int def) const noexcept;
    bool read_bool(juce::StringRef name, bool def) const noexcept;
    juce::String read_text(juce::StringRef name) const;

    // A double in both naming forms; a value that is not finite gives the default.
    double read_double(juce::StringRef name, double def) const noexcept;

    // A fraction: long form double text, short form an integer scaled by 100000 where -1 keeps
    // the default. A value that is not finite gives the default.
    float read_frac(juce::StringRef name, float def) const noexcept;

    // A colour as double text, truncated toward zero and limited to 0 .. 4294967295; a value that
    // is not finite gives the default.
    std::uint32_t read_colour(juce::StringRef name, std::uint32_t def) const noexcept;

    bool short_keys() const noexcept { return _short; }

    // Lookups go through `index` (of this reader's element, outliving the reader) where it is indexed.
    void use_index(const AttrIndex* index) noexcept { _index = index != nullptr && index->indexed() ? index : nullptr; }

private:
    // The attribute's value, or null when the element has no such attribute.
    const char* find(juce::StringRef name) const noexcept
    {
        return _index != nullptr ? _index->find(name.text.getAddress()) : _e.attribute(name.text.getAddress());
    }

    Element _e;
    bool _short;
    const AttrIndex* _index = nullptr;
};

// First child whose tag equals `tag` (ASCII) ignoring case, or null.
Element find_child_ignore_case(Element parent, const char* tag) noexcept;
juce::XmlElement* find_child_ignore_case(const juce::XmlElement* parent, const char* tag) noexcept;

// The children whose tag is `prefix` followed by a decimal index ("S0", "sh12"), prefix compared
// ignoring case; lookups give the first such child per index in document order. Built once per
// parent, so a reader that walks the indices stays linear in the number of children.
class IndexedChildren
{
public:
    IndexedChildren(Element parent, const char* prefix);
    Element get(int index) const noexcept;

private:
    // Indices below the number of children (all of them in a well-formed list) by position, the
    // rest by key.
    std::vector<Element> _dense;
    std::unordered_map<int, Element> _sparse;
};

} // namespace sgxml
