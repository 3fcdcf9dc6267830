// Attribute readers for the shape documents (see xml_values.h).
#include "docs/xml_values.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace sgxml
{

int parse_int(const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool neg = (*p == '-');
    if (neg)
        ++p;
    // Accumulate with a ceiling so a long run of digits saturates instead of wrapping.
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<int>::max()) + 1;
    std::int64_t v = 0;
    for (;;)
    {
        const auto c = p.getAndAdvance();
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

double parse_double(const juce::String& text) noexcept
{
    // JUCE's reader accumulates the exponent digits in an int; settle exponents that no double
    // can hold here, before they reach it.
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool neg = false;
    if (*p == '-' || *p == '+')
    {
        neg = (*p == '-');
        ++p;
    }
    bool nonzero_digit = false;
    bool any_digit = false;
    auto q = p;
    while (true)
    {
        const auto c = *q;
        if (c >= '0' && c <= '9')
        {
            any_digit = true;
            nonzero_digit = nonzero_digit || c != '0';
            ++q;
        }
        else if (c == '.')
            ++q;
        else
            break;
    }
    if (any_digit && (*q == 'e' || *q == 'E'))
    {
        auto r = q + 1;
        bool exp_neg = false;
        if (*r == '-' || *r == '+')
        {
            exp_neg = (*r == '-');
            ++r;
        }
        while (*r == '0')
            ++r;
        int significant = 0;
        while (*r >= '0' && *r <= '9')
        {
            ++significant;
            ++r;
        }
        if (significant > 6)
        {
            if (exp_neg || !nonzero_digit)
                return neg ? -0.0 : 0.0;
            return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
    }
    return text.getDoubleValue();
}

bool parse_bool(const juce::String& text) noexcept
{
    const auto c = *text.getCharPointer().findEndOfWhitespace();
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

int AttrReader::read_int(const juce::String& name, int def) const noexcept
{
    if (!has(name))
        return def;
    return parse_int(_e->getStringAttribute(name));
}

bool AttrReader::read_bool(const juce::String& name, bool def) const noexcept
{
    if (!has(name))
        return def;
    return parse_bool(_e->getStringAttribute(name));
}

juce::String AttrReader::read_text(const juce::String& name) const
{
    if (_e == nullptr)
        return {};
    return _e->getStringAttribute(name);
}

double AttrReader::read_double(const juce::String& name, double def) const noexcept
{
    if (!has(name))
        return def;
    const double v = parse_double(_e->getStringAttribute(name));
    return std::isfinite(v) ? v : def;
}

float AttrReader::read_frac(const juce::String& name, float def) const noexcept
{
    if (!has(name))
        return def;
    double v = 0.0;
    if (_short)
    {
        const int scaled = parse_int(_e->getStringAttribute(name));
        if (scaled == -1)
            return def;
        v = double(scaled) / 100000.0;
    }
    else
        v = parse_double(_e->getStringAttribute(name));
    // A finite double beyond the float range would still become infinite.
    if (!std::isfinite(v) || std::abs(v) > double(std::numeric_limits<float>::max()))
        return def;
    return float(v);
}

std::uint32_t AttrReader::read_colour(const juce::String& name, std::uint32_t def) const noexcept
{
    if (!has(name))
        return def;
    const double v = parse_double(_e->getStringAttribute(name));
    if (!std::isfinite(v))
        return def;
    if (v <= 0.0)
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return std::uint32_t(v); // truncation toward zero
}

juce::XmlElement* find_child_ignore_case(const juce::XmlElement* parent, const char* tag) noexcept
{
    if (parent == nullptr)
        return nullptr;
    for (auto* c : parent->getChildIterator())
        if (c->getTagName().equalsIgnoreCase(tag))
            return c;
    return nullptr;
}

IndexedChildren::IndexedChildren(const juce::XmlElement* parent, const char* prefix)
{
    if (parent == nullptr)
        return;
    const int plen = int(std::strlen(prefix));
    for (auto* c : parent->getChildIterator())
    {
        const auto tag = c->getTagName();
        const auto* s = tag.toRawUTF8();
        const int len = int(std::strlen(s));
        // The tag must read back as prefix + String(index): no sign, no leading zeros.
        if (len <= plen || len > plen + 10)
            continue;
        bool ok = true;
        for (int i = 0; i < plen && ok; ++i)
            ok = juce::CharacterFunctions::toLowerCase(juce::juce_wchar(juce::uint8(s[i]))) ==
                 juce::CharacterFunctions::toLowerCase(juce::juce_wchar(juce::uint8(prefix[i])));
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
        _by_index.emplace(int(v), c); // keeps the first child per index
    }
}

juce::XmlElement* IndexedChildren::get(int index) const noexcept
{
    const auto it = _by_index.find(index);
    return it == _by_index.end() ? nullptr : it->second;
}

} // namespace sgxml
