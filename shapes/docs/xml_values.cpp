// Attribute readers for the shape documents (see xml_values.h).
#include "docs/xml_values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <locale.h>
#include <stdlib.h>

namespace sgxml
{

int parse_int(const char* text) noexcept
{
    // Blanks are skipped as JUCE skips them (any Unicode blank); text that starts with a digit or a
    // sign has none. Digits are ASCII, so the rest is read byte by byte.
    const char* p = text;
    if (!((*p >= '0' && *p <= '9') || *p == '-'))
        p = juce::CharPointer_UTF8(text).findEndOfWhitespace().getAddress();
    const bool neg = (*p == '-');
    if (neg)
        ++p;
    // Accumulate with a ceiling so a long run of digits saturates instead of wrapping.
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<int>::max()) + 1;
    std::int64_t v = 0;
    for (;;)
    {
        const char c = *p++;
        if (c < '0' || c > '9')
            break;
        v = v * 10 + (c - '0');
        if (v > limit)
            v = limit;
    }
    if (neg)
        return v >= limit ? std::numeric_limits<int>::min() : int(-v);
    return v >= limit ? std::numeric_limits<int>::max() : int(v);
}

namespace
{

// JUCE's reader accumulates exponent digits in an int: an exponent of more than six significant
// digits, which no double can hold, is settled here before it reaches it. `p` is the number's first
// character after any blanks (ASCII tests on the bytes, as on the characters). True with `result`
// set when the exponent was settled.
bool settle_huge_exponent(const char* p, double& result) noexcept
{
    bool neg = false;
    if (*p == '-' || *p == '+')
    {
        neg = (*p == '-');
        ++p;
    }
    bool nonzero_digit = false;
    bool any_digit = false;
    bool point = false;
    // A second point ends the number, as it ends it for the reader: an exponent after it is junk.
    while ((*p >= '0' && *p <= '9') || (*p == '.' && !point))
    {
        if (*p == '.')
            point = true;
        else
        {
            any_digit = true;
            nonzero_digit = nonzero_digit || *p != '0';
        }
        ++p;
    }
    if (!any_digit || (*p != 'e' && *p != 'E'))
        return false;
    ++p;
    bool exp_neg = false;
    if (*p == '-' || *p == '+')
    {
        exp_neg = (*p == '-');
        ++p;
    }
    while (*p == '0')
        ++p;
    int significant = 0;
    while (*p >= '0' && *p <= '9')
    {
        ++significant;
        ++p;
    }
    if (significant <= 6)
        return false;
    if (exp_neg || !nonzero_digit)
        result = neg ? -0.0 : 0.0;
    else
        result = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
}

// The general reader: any leading blanks, "nan", "inf" and the like.
double parse_double_general(const char* text) noexcept
{
    const juce::CharPointer_UTF8 p(text);
    double settled = 0.0;
    if (settle_huge_exponent(p.findEndOfWhitespace().getAddress(), settled))
        return settled;
    return p.getDoubleValue(); // what juce::String::getDoubleValue reads
}

// JUCE's own reading of decimal text: at most 18 significant digits (later integer digits raise the
// exponent, later fraction digits are dropped) gathered into a short buffer with its exponent. JUCE
// converts that buffer with strtod_l in the C locale; from_chars gives the same correctly rounded
// double for it, and the rare buffers it does not take whole (out of range, odd exponent text) still
// go to strtod_l. `p` starts with a sign, a digit or a point.
double read_decimal(const char* p) noexcept
{
    constexpr int max_significant = 18;
    char buffer[max_significant + 8] = {};
    char* w = buffer;
    if (*p == '-')
        *w++ = *p++;
    else if (*p == '+')
        ++p;

    int significant = 0;
    int extra_exponent = 0;
    bool point = false;
    bool leading_zeros = false;
    for (;;)
    {
        const char c = *p;
        if (c >= '0' && c <= '9')
        {
            ++p;
            if (point)
            {
                if (significant >= max_significant)
                    continue;
            }
            else
            {
                if (significant >= max_significant)
                {
                    ++extra_exponent;
                    continue;
                }
                if (significant == 0 && c == '0')
                {
                    leading_zeros = true;
                    continue;
                }
            }
            *w++ = c;
            ++significant;
        }
        else if (!point && c == '.')
        {
            ++p;
            *w++ = '.';
            point = true;
        }
        else
            break;
    }
    if (!leading_zeros && significant == 0)
        return 0.0;

    // Three exponent digits as JUCE writes them (a digit above 9 is written as it falls).
    const auto write_exponent = [](int e, char* d)
    {
        for (int div = 100; div > 1; div /= 10)
        {
            const int digit = e / div;
            *d++ = char('0' + digit);
            e -= digit * div;
        }
        *d++ = char('0' + e);
        return d;
    };
    if (*p == 'e' || *p == 'E')
    {
        *w++ = 'e';
        ++p;
        bool positive = true;
        if (*p == '-' || *p == '+')
        {
            positive = (*p == '+');
            ++p;
        }
        // The caller has settled exponents of more than six significant digits.
        int e = 0;
        while (*p >= '0' && *p <= '9')
        {
            const int digit = *p++ - '0';
            if (digit != 0 || e != 0)
                e = e * 10 + digit;
        }
        e = extra_exponent + (positive ? e : -e);
        if (e < 0)
        {
            if (e < std::numeric_limits<double>::min_exponent10 - 1)
                return buffer[0] == '-' ? -0.0 : 0.0;
            *w++ = '-';
            e = -e;
        }
        else if (e > std::numeric_limits<double>::max_exponent10 + 1)
            return buffer[0] == '-' ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
        w = write_exponent(e, w);
    }
    else if (extra_exponent > 0)
    {
        *w++ = 'e';
        w = write_exponent(extra_exponent, w);
    }

    if (w == buffer)
        return 0.0; // nothing to convert, as strtod gives
    double v = 0.0;
    const auto [end, ec] = std::from_chars(buffer, w, v);
    if (ec == std::errc() && end == w)
        return v;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(buffer, nullptr, c_locale);
}

} // namespace

double parse_double(const char* text) noexcept
{
    // Text that starts with a sign, digit or point has no blanks to skip and is no "nan" or "inf":
    // read it here, byte by byte. Everything else takes the general reader.
    const char* s = text;
    const char* q = s;
    bool neg = false;
    if (*q == '-' || *q == '+')
    {
        neg = (*q == '-');
        ++q;
    }
    if (!((*q >= '0' && *q <= '9') || *q == '.'))
        return parse_double_general(text);

    // Short decimals as they are written ("64.0", "100000.0", "12.34375"): up to 15 digits are an exact
    // integer and a power of ten up to 1e15 is exact, so one division rounds correctly, as the reader
    // below does. Zero is left to it (JUCE reads "-0" as +0 but "-0.0" as -0).
    {
        static constexpr double powers[] = { 1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
        const char* r = q;
        std::uint64_t digits_value = 0;
        int digits = 0;
        int fraction = 0;
        while (*r >= '0' && *r <= '9' && digits <= 15)
        {
            digits_value = digits_value * 10 + std::uint64_t(*r - '0');
            ++digits;
            ++r;
        }
        if (*r == '.')
        {
            const char* f = ++r;
            while (*r >= '0' && *r <= '9')
                ++r;
            // Trailing zeros change nothing.
            const char* last = r;
            while (last > f && last[-1] == '0')
                --last;
            for (; f != last && digits <= 15; ++f)
            {
                digits_value = digits_value * 10 + std::uint64_t(*f - '0');
                ++digits;
                ++fraction;
            }
            if (f != last)
                digits = 16; // more than an exact integer holds
        }
        const char c = *r;
        if (digits > 0 && digits <= 15 && digits_value != 0 && !(c >= '0' && c <= '9') && c != '.' && c != 'e' &&
            c != 'E')
        {
            const double v = double(digits_value) / powers[fraction];
            return neg ? -v : v;
        }
    }

    double settled = 0.0;
    if (settle_huge_exponent(s, settled))
        return settled;
    return read_decimal(s);
}

bool parse_bool(const char* text) noexcept
{
    const auto c = *juce::CharPointer_UTF8(text).findEndOfWhitespace();
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

int parse_int(const juce::String& text) noexcept
{
    return parse_int(text.toRawUTF8());
}

double parse_double(const juce::String& text) noexcept
{
    return parse_double(text.toRawUTF8());
}

bool parse_bool(const juce::String& text) noexcept
{
    return parse_bool(text.toRawUTF8());
}

int AttrReader::read_int(juce::StringRef name, int def) const noexcept
{
    const auto* v = find(name);
    return v == nullptr ? def : parse_int(v);
}

bool AttrReader::read_bool(juce::StringRef name, bool def) const noexcept
{
    const auto* v = find(name);
    return v == nullptr ? def : parse_bool(v);
}

juce::String AttrReader::read_text(juce::StringRef name) const
{
    return _e.string_attribute(name.text.getAddress());
}

double AttrReader::read_double(juce::StringRef name, double def) const noexcept
{
    const auto* text = find(name);
    if (text == nullptr)
        return def;
    const double v = parse_double(text);
    return std::isfinite(v) ? v : def;
}

float AttrReader::read_frac(juce::StringRef name, float def) const noexcept
{
    const auto* text = find(name);
    if (text == nullptr)
        return def;
    double v = 0.0;
    if (_short)
    {
        const int scaled = parse_int(text);
        if (scaled == -1)
            return def;
        v = double(scaled) / 100000.0;
    }
    else
        v = parse_double(text);
    // A finite double beyond the float range would still become infinite.
    if (!std::isfinite(v) || std::abs(v) > double(std::numeric_limits<float>::max()))
        return def;
    return float(v);
}

std::uint32_t AttrReader::read_colour(juce::StringRef name, std::uint32_t def) const noexcept
{
    const auto* text = find(name);
    if (text == nullptr)
        return def;
    const double v = parse_double(text);
    if (!std::isfinite(v))
        return def;
    if (v <= 0.0)
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return std::uint32_t(v); // truncation toward zero
}

Element find_child_ignore_case(Element parent, const char* tag) noexcept
{
    for (Element c = parent.first_child(); c; c = c.next_sibling())
        if (c.tag_is_ignoring_case(tag))
            return c;
    return {};
}

juce::XmlElement* find_child_ignore_case(const juce::XmlElement* parent, const char* tag) noexcept
{
    return find_child_ignore_case(Element(parent), tag).xml();
}

std::uint32_t AttrIndex::hash(const char* name, std::uint32_t length) noexcept
{
    std::uint32_t h = 2166136261u; // FNV-1a
    for (std::uint32_t i = 0; i < length; ++i)
        h = (h ^ std::uint8_t(name[i])) * 16777619u;
    return h;
}

AttrIndex::AttrIndex(Element e) noexcept
{
    const int count = e.attribute_count();
    if (count <= 0 || count > kEntries)
        return;
    std::memset(_slots, 0, sizeof _slots);
    int entries = 0;
    e.for_each_attribute(
        [&](const char* name, std::uint32_t length, const char* value)
        {
            std::uint32_t at = hash(name, length) & (kSlots - 1);
            while (_slots[at] != 0)
            {
                const Entry& other = _entries[_slots[at] - 1];
                if (other.length == length && std::memcmp(other.name, name, length) == 0)
                    return true; // the first of a name stays
                at = (at + 1) & (kSlots - 1);
            }
            _entries[entries] = { name, value, length };
            _slots[at] = std::uint16_t(++entries);
            return true;
        });
    _indexed = true;
}

const char* AttrIndex::find(const char* name) const noexcept
{
    const auto length = std::uint32_t(std::strlen(name));
    std::uint32_t at = hash(name, length) & (kSlots - 1);
    while (_slots[at] != 0)
    {
        const Entry& e = _entries[_slots[at] - 1];
        if (e.length == length && std::memcmp(e.name, name, length) == 0)
            return e.value;
        at = (at + 1) & (kSlots - 1);
    }
    return nullptr;
}

IndexedChildren::IndexedChildren(Element parent, const char* prefix)
{
    // ASCII lowered here: the prefixes hold no 'I', the one letter a locale may lower otherwise.
    const auto lower = [](char c) noexcept
    {
        const auto u = juce::uint8(c);
        if (u < 0x80)
            return juce::juce_wchar(u >= 'A' && u <= 'Z' ? u + 32 : u);
        return juce::CharacterFunctions::toLowerCase(juce::juce_wchar(u));
    };
    if (!parent)
        return;
    // One walk of the child list: the matches first, then each in its place.
    std::vector<std::pair<int, Element>> found;
    size_t children = 0;
    const int plen = int(std::strlen(prefix));
    for (Element c = parent.first_child(); c; c = c.next_sibling())
    {
        ++children;
        const auto tag = c.tag();
        const auto* s = tag.data();
        const int len = int(tag.size());
        // The tag must read back as prefix + String(index): no sign, no leading zeros.
        if (len <= plen || len > plen + 10)
            continue;
        bool ok = true;
        for (int i = 0; i < plen && ok; ++i)
            ok = lower(s[i]) == lower(prefix[i]);
        if (!ok)
            continue;
        if (s[plen] == '0' && len > plen + 1)
            continue;
        std::int64_t v = 0;
        for (int i = plen; i < len && ok; ++i)
        {
            ok = (s[i] >= '0' && s[i] <= '9');
            v = v * 10 + (s[i] - '0');
        }
        if (!ok || v > std::numeric_limits<int>::max())
            continue;
        found.emplace_back(int(v), c);
    }
    // The first child per index is kept.
    _dense.assign(children, Element());
    for (const auto& [v, c] : found)
    {
        if (size_t(v) < children)
        {
            if (!_dense[size_t(v)])
                _dense[size_t(v)] = c;
        }
        else
            _sparse.emplace(v, c);
    }
}

Element IndexedChildren::get(int index) const noexcept
{
    if (index >= 0 && size_t(index) < _dense.size())
        return _dense[size_t(index)];
    const auto it = _sparse.find(index);
    return it == _sparse.end() ? Element() : it->second;
}

} // namespace sgxml
