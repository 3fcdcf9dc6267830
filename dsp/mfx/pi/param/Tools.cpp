/*
 * Chooses and builds the names shown for parameters. The best-fit search walks the variants once,
 * keeping the best candidate so far, then cuts it if it is still too long; get_name_variant adds
 * the descriptors' length convention on top. Limits count characters while the text is stored in
 * bytes, so counting and cutting both step from one lead byte to the next. Nothing is kept between
 * calls.
 */
#include "mfx/pi/param/Tools.h"

#include "fnd/snprintf4all.h"
#include "fnd/txt/utf8/utf8.h"

#include <cstring>

namespace mfx
{
namespace pi
{
namespace param
{

namespace
{

// Length of the character started by byte b, for counting only: any byte that cannot start a
// multi-byte character counts as one.
size_t count_len(uint8_t b)
{
    // 0xC0 and 0xC1 could only begin overlong forms, so they count as one byte, like stray
    // continuation bytes. The result is at least 1, which keeps the loops using it moving forward.
    if (b >= 0xC2 && b <= 0xDF)
    {
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF)
    {
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4)
    {
        return 4;
    }
    return 1;
}

struct Variant
{
    // Points into the caller's text without a terminator of its own; only _nbr_bytes bounds it.
    const char* _ptr;
    size_t _nbr_bytes;
    size_t _nbr_chars;
};

size_t count_chars(const char* ptr, size_t nbr_bytes)
{
    size_t nbr_chars = 0;
    for (size_t pos = 0; pos < nbr_bytes; pos += count_len(uint8_t(ptr[pos])))
    {
        ++nbr_chars;
    }
    return nbr_chars;
}

} // namespace

std::string Tools::print_name_bestfit(unsigned long max_len, const char* txt)
{
    if (txt == nullptr)
    {
        return {};
    }
    bool chosen_flag = false;
    Variant chosen { txt, 0, 0 };
    const char* cur = txt;
    for (;;)
    {
        const char* nl = std::strchr(cur, '\n');
        const size_t nbr_bytes = (nl != nullptr) ? size_t(nl - cur) : std::strlen(cur);
        if (nbr_bytes > 0)
        {
            const Variant cand { cur, nbr_bytes, count_chars(cur, nbr_bytes) };
            if (!chosen_flag)
            {
                chosen = cand;
                chosen_flag = true;
            }
            else
            {
                const bool chosen_fits = chosen._nbr_chars <= max_len;
                const bool cand_fits = cand._nbr_chars <= max_len;
                // With max_len 5 and "Frequency\nFreq\nF", "Freq" replaces the 9-character name
                // that does not fit, then "F" is refused because "Freq" fits. Strict comparisons
                // keep the earlier variant on a tie.
                if ((cand._nbr_chars > chosen._nbr_chars && cand_fits) ||
                    (cand._nbr_chars < chosen._nbr_chars && !chosen_fits))
                {
                    chosen = cand;
                }
            }
        }
        if (nl == nullptr)
        {
            break;
        }
        cur = nl + 1;
    }
    if (!chosen_flag)
    {
        return {};
    }

    // Keep the first max_len whole characters (all of them when the variant fits).
    size_t pos = 0;
    size_t nbr_chars = 0;
    while (pos < chosen._nbr_bytes && nbr_chars < max_len)
    {
        const size_t len = count_len(uint8_t(chosen._ptr[pos]));
        // An incomplete last character is dropped, as its announced length would run into the next
        // variant or past the terminator.
        if (pos + len > chosen._nbr_bytes)
        {
            break;
        }
        pos += len;
        ++nbr_chars;
    }
    return std::string(chosen._ptr, pos);
}

std::string Tools::get_name_variant(const std::string& list, int len)
{
    // Negative lengths must stop here too, since the cast below would turn them into a huge limit.
    if (len <= 0)
    {
        return list;
    }
    return print_name_bestfit((unsigned long)(len), list.c_str());
}

std::string Tools::format_name(const char* name_template, int index)
{
    if (name_template == nullptr)
    {
        return {};
    }
    char raw[1024];
    const int i = index;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    // The index is passed twelve times, so a template may hold up to twelve conversions, all
    // taking an int; printf-style formatting ignores the surplus arguments.
    fnd::snprintf4all(raw, sizeof(raw), name_template, i, i, i, i, i, i, i, i, i, i, i, i);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    // vsnprintf may have cut a character at the end of the buffer: keep whole characters only.
    char clean[1024];
    fnd::txt::utf8::strncpy_0(clean, raw, sizeof(clean));
    return clean;
}

} // namespace param
} // namespace pi
} // namespace mfx
