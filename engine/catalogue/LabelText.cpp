#include "catalogue/LabelText.h"

#include <charconv>
#include <cstring>

namespace tessmar::catalogue
{

size_t utf8_fit(std::string_view text, size_t max_bytes) noexcept
{
    if (text.size() <= max_bytes)
        return text.size();
    size_t end = max_bytes;
    // Step back over continuation bytes to the start of the character that does not fit whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

void LabelText::append(std::string_view text) noexcept
{
    const size_t n = utf8_fit(text, static_cast<size_t>(max_len - _len));
    std::memcpy(_buf + _len, text.data(), n);
    _len += static_cast<int>(n);
    _buf[_len] = '\0';
}

void LabelText::append_int(int64_t value) noexcept
{
    char tmp[32];
    const auto res = std::to_chars(tmp, tmp + sizeof(tmp), value);
    append(std::string_view(tmp, static_cast<size_t>(res.ptr - tmp)));
}

void LabelText::append_fixed(double value, int decimals) noexcept
{
    // A float widened to double has at most 39 integer digits; 400 bytes hold any double.
    char tmp[400];
    const auto res = std::to_chars(tmp, tmp + sizeof(tmp), value, std::chars_format::fixed, decimals);
    if (res.ec == std::errc())
        append(std::string_view(tmp, static_cast<size_t>(res.ptr - tmp)));
}

void LabelText::append_general(double value) noexcept
{
    char tmp[64];
    const auto res = std::to_chars(tmp, tmp + sizeof(tmp), value, std::chars_format::general, 6);
    if (res.ec == std::errc())
        append(std::string_view(tmp, static_cast<size_t>(res.ptr - tmp)));
}

} // namespace tessmar::catalogue
