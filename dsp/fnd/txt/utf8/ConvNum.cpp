/*
 * Parses a signed decimal integer in one pass: decoded characters are skipped by Unicode category,
 * then the sign and ASCII digits are read as bytes.
 */
#include "fnd/txt/utf8/ConvNum.h"

#include "fnd/txt/unicode/CharData.h"
#include "fnd/txt/utf8/utf8.h"

#include <limits>

namespace fnd
{
namespace txt
{
namespace utf8
{

bool ConvNum::conv_str_to_int64(long long& val, const char* txt, int /*base*/, long* stop_pos) noexcept
{
    val = 0;
    if (stop_pos != nullptr)
    {
        *stop_pos = 0;
    }
    const char* p = txt;
    for (;;)
    {
        char32_t c = 0;
        const int len = decode_char(c, p);
        // The zero must be tested here: it is a control character, so the category test would skip
        // it and read past the end.
        if (len <= 0 || c == 0)
        {
            break;
        }
        const auto categ = unicode::CharData::get_categ(c);
        if (categ != unicode::CharData::Categ_SEPARATOR && categ != unicode::CharData::Categ_OTHER)
        {
            break;
        }
        p += len;
    }

    bool neg = false;
    if (*p == '+' || *p == '-')
    {
        neg = (*p == '-');
        ++p;
    }
    // Without a digit stop_pos stays 0, even if spaces or a sign were passed.
    if (*p < '0' || *p > '9')
    {
        return false;
    }

    bool overflow = false;
    long long acc = 0;
    while (*p >= '0' && *p <= '9')
    {
        const int digit = *p - '0';
        long long next = 0;
        if (!overflow)
        {
            // Negative numbers are accumulated downwards, so the smallest 64-bit value, whose
            // magnitude has no positive counterpart, is read without overflow.
            const bool ovf =
                __builtin_mul_overflow(acc, 10LL, &next) ||
                (neg ? __builtin_sub_overflow(next, digit, &next) : __builtin_add_overflow(next, digit, &next));
            if (ovf)
            {
                overflow = true;
            }
            else
            {
                acc = next;
            }
        }
        // Digits are still consumed after an overflow, so stop_pos lands behind the whole number.
        ++p;
    }
    if (stop_pos != nullptr)
    {
        *stop_pos = long(p - txt);
    }
    if (overflow)
    {
        val = neg ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
        return false;
    }
    val = acc;
    return true;
}

} // namespace utf8
} // namespace txt
} // namespace fnd
