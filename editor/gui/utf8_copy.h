// Texts between the engine and the GUI: into the GUI's fixed-size fields, and into posts.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tessmar::gui
{

// Copies at most size - 1 bytes of a UTF-8 text, never cutting a character, and terminates it.
inline void copy_utf8(char* dst, size_t size, const char* src) noexcept
{
    size_t n = std::strlen(src);
    if (n > size - 1)
    {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xc0) == 0x80)
            --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// A post's text buffer (new[], owned by the post): at least 512 bytes, and never cut.
inline char* new_post_text(const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    const size_t n = std::strlen(bytes);
    auto* buffer = new char[std::max<size_t>(512, n + 1)]();
    std::memcpy(buffer, bytes, n);
    return buffer;
}

} // namespace tessmar::gui
