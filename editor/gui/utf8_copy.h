// Texts from the engine into the GUI's fixed-size fields.
#pragma once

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

} // namespace tessmar::gui
