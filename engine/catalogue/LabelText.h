// A value label built in place: fixed capacity, no allocation, so the engine thread can format
// labels while the editor and the host format their own at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessmar::catalogue
{

class LabelText
{
public:
    // Bytes of text, the terminating zero excluded (library texts are limited to 511 bytes too).
    static constexpr int max_len = 511;

    LabelText() noexcept { _buf[0] = '\0'; }

    const char* c_str() const noexcept { return _buf; }
    int size() const noexcept { return _len; }
    bool empty() const noexcept { return _len == 0; }
    std::string_view view() const noexcept { return { _buf, static_cast<size_t>(_len) }; }
    void clear() noexcept
    {
        _len = 0;
        _buf[0] = '\0';
    }

    // Appends UTF-8 text; when it does not fit, stops before the first character whose bytes no
    // longer fit, so a character is never cut.
    void append(std::string_view text) noexcept;
    void append(const char* text) noexcept { append(std::string_view(text != nullptr ? text : "")); }
    void append_char(char c) noexcept { append(std::string_view(&c, 1)); }

    // Plain decimal integer.
    void append_int(int64_t value) noexcept;
    // Fixed notation with exactly `decimals` digits (1..3), rounded to nearest from the exact value,
    // a point as separator and a minus sign for any negative value (so -0.0).
    void append_fixed(double value, int decimals) noexcept;
    // Default stream notation: at most six significant digits, no trailing zeros, exponent form
    // below 1e-4 and from 1e6 on.
    void append_general(double value) noexcept;
    // Fixed notation for decimals >= 1, general form for 0.
    void append_number(double value, int decimals) noexcept
    {
        if (decimals > 0)
            append_fixed(value, decimals);
        else
            append_general(value);
    }

private:
    char _buf[max_len + 1];
    int _len = 0;
};

// Length of the longest prefix of `text` holding at most `max_bytes` bytes and no cut character.
size_t utf8_fit(std::string_view text, size_t max_bytes) noexcept;

} // namespace tessmar::catalogue
