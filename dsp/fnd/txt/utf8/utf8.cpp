/*
 * Handles zero-terminated UTF-8 one character at a time, with the lead byte giving the length.
 * Both bounded copies share copy_chars, which decides where to cut. The search validates both
 * texts first, then compares decoded code points.
 */
#include "fnd/txt/utf8/utf8.h"

#include "fnd/Err.h"
#include "fnd/txt/unicode/CharData.h"

#include <cstring>

namespace fnd
{
namespace txt
{
namespace utf8
{

int get_char_len(uint8_t lead) noexcept
{
    if (lead < 0x80)
    {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; leads
    // above 0xF4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4)
    {
        return 4;
    }
    return 0;
}

int decode_char(char32_t& c, const char* src) noexcept
{
    const auto lead = uint8_t(src[0]);
    const int len = get_char_len(lead);
    if (len == 0)
    {
        return Err_CHAR_OUT_OF_RANGE;
    }
    // Indexed by length, the mask keeps the lead's payload bits. For C3 A9, 0x03 shifted left by 6
    // and joined with 0x29 gives U+00E9.
    static constexpr uint8_t lead_mask[5] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    char32_t val = lead & lead_mask[len];
    for (int k = 1; k < len; ++k)
    {
        const auto cont = uint8_t(src[k]);
        // A terminating zero fails this test too, so decoding doesn't run past the end of the
        // text. c is left unchanged on failure.
        if ((cont & 0xC0) != 0x80)
        {
            return Err_TRUNCATED_CHAR;
        }
        val = (val << 6) | (cont & 0x3Fu);
    }
    c = val;
    return len;
}

namespace
{

// Copies whole characters of src to dst, at most room - 1 bytes, then the terminating zero.
void copy_chars(char* dst, const char* src, size_t room) noexcept
{
    size_t pos = 0;
    while (src[pos] != '\0')
    {
        const size_t len = size_t(get_char_len(uint8_t(src[pos])));
        // Keeps a byte for the zero: with room 4, a first two-byte character fits (0 + 2 < 4) but
        // a second does not (2 + 2 >= 4). The caller must pass a room of at least 1.
        if (len == 0 || pos + len >= room)
        {
            break;
        }
        // A character cut short by the end of the source stops the copy: never read past the zero.
        size_t k = 1;
        while (k < len && src[pos + k] != '\0')
        {
            ++k;
        }
        if (k < len)
        {
            break;
        }
        std::memcpy(dst + pos, src + pos, len);
        pos += len;
    }
    dst[pos] = '\0';
}

// Validates a whole text: 0, or the error of its first bad character.
int check_text(const char* txt) noexcept
{
    char32_t c = 0;
    while (*txt != '\0')
    {
        const int len = decode_char(c, txt);
        if (len < 0)
        {
            return len;
        }
        txt += len;
    }
    return 0;
}

} // namespace

void strncpy_0(char* dst, const char* src, size_t size) noexcept
{
    if (size == 0)
    {
        return;
    }
    copy_chars(dst, src, size);
}

void strncat_0(char* dst, const char* src, size_t size) noexcept
{
    const size_t len = strnlen(dst, size);
    // No zero was found within size bytes, so there is no end to append at.
    if (len >= size)
    {
        return;
    }
    copy_chars(dst + len, src, size - len);
}

int strstr_ci(const char* str, const char* sub, long& pos) noexcept
{
    if (*sub == '\0')
    {
        pos = 0;
        return Err_OK;
    }
    pos = -1;
    // Checking both texts up front means the decodes in the loop below can't fail, so their
    // lengths are used without a test.
    const int err_str = check_text(str);
    if (err_str != 0)
    {
        return err_str;
    }
    const int err_sub = check_text(sub);
    if (err_sub != 0)
    {
        return err_sub;
    }

    using unicode::CharData;
    for (const char* start = str; *start != '\0';)
    {
        const char* s = start;
        const char* t = sub;
        bool match = true;
        while (*t != '\0')
        {
            if (*s == '\0')
            {
                // The text ended before sub did: no later start can match either.
                return Err_VALUE_NOT_FOUND;
            }
            char32_t cs = 0;
            char32_t ct = 0;
            const int len_s = decode_char(cs, s);
            const int len_t = decode_char(ct, t);
            // The two cursors advance by their own lengths, because characters that match through
            // case mapping may differ in byte size.
            if (CharData::to_upper(cs) != CharData::to_upper(ct))
            {
                match = false;
                break;
            }
            s += len_s;
            t += len_t;
        }
        if (match)
        {
            pos = long(start - str);
            return Err_OK;
        }
        // Moves by a whole character so that a match can't begin inside one. Searching "DB" in "5
        // dB" tries offsets 0 and 1, then returns 2.
        start += get_char_len(uint8_t(*start));
    }
    return Err_VALUE_NOT_FOUND;
}

} // namespace utf8
} // namespace txt
} // namespace fnd
