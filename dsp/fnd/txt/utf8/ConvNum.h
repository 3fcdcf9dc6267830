// Reading decimal integers out of display text typed by a user.
#pragma once

namespace fnd
{
namespace txt
{
namespace utf8
{

class ConvNum
{
public:
    // Skips leading separators and other-class characters (spaces of any kind, controls, format
    // characters...), then reads an optional sign and decimal digits. True with val set on success.
    // No digit: false with val 0. Overflow: false with val at the largest (or, after "-", smallest)
    // 64-bit value. Always decimal: base is not used. stop_pos, when given, receives the byte offset
    // after the last character read (0 when nothing was read).
    static bool conv_str_to_int64(long long& val, const char* txt, int base = 10, long* stop_pos = nullptr) noexcept;
};

} // namespace utf8
} // namespace txt
} // namespace fnd
