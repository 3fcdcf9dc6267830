// A preset's name, UTF-8, in room of its own: the engine's callback sets, copies and compares it
// without the heap (a name on the heap frees its old text whenever a new one replaces it).
#pragma once

#include "catalogue/LabelText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tessmar
{

class PresetName
{
public:
    // With the terminating zero: a longer name than any path holds is cut at a character's start.
    static constexpr std::size_t kBytes = 4096;

    PresetName() noexcept { _text[0] = 0; }
    PresetName(const char* utf8) noexcept { assign(utf8); }
    PresetName(const juce::String& name) noexcept { assign(name.toRawUTF8()); }
    PresetName(const PresetName& other) noexcept { *this = other; }
    PresetName& operator=(const PresetName& other) noexcept
    {
        if (this != &other)
        {
            std::memcpy(_text, other._text, other._size + 1);
            _size = other._size;
        }
        return *this;
    }
    PresetName& operator=(const char* utf8) noexcept
    {
        assign(utf8);
        return *this;
    }
    PresetName& operator=(const juce::String& name) noexcept
    {
        assign(name.toRawUTF8());
        return *this;
    }

    void assign(const char* utf8) noexcept
    {
        const std::size_t n = utf8 != nullptr ? catalogue::utf8_fit({ utf8, strnlen(utf8, kBytes) }, kBytes - 1) : 0;
        std::memmove(_text, utf8 != nullptr ? utf8 : "", n);
        _text[n] = 0;
        _size = n;
    }

    const char* c_str() const noexcept { return _text; }
    std::size_t size() const noexcept { return _size; }
    // Allocates: not for the callback.
    juce::String to_string() const { return juce::String::fromUTF8(_text, static_cast<int>(_size)); }

    friend bool operator==(const PresetName& a, const PresetName& b) noexcept
    {
        return a._size == b._size && std::memcmp(a._text, b._text, a._size) == 0;
    }
    friend bool operator==(const PresetName& a, const char* b) noexcept
    {
        return std::strcmp(a._text, b != nullptr ? b : "") == 0;
    }

private:
    std::size_t _size = 0;
    // Read only up to the terminator: nothing zeroes the rest on construction.
    char _text[kBytes];
};

} // namespace tessmar
