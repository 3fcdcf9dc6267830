// Which panel elements switch a main module on and off (masters) and which depend on one (slaves).
// An element's label names both with its tags: "MASTERn" makes it the switch of master slot n - 1,
// and each "SLAVEn" makes it depend on that slot. The tags travel with the element wherever the
// engine's list puts it, so the relation holds whatever order the structure gives the list. A slave
// is active only while every master it depends on is on; an inverse slave only while they are off
// (no element is one today).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace tessmar::panel
{

constexpr uint16_t kNoMaster = 0xFFFF;
constexpr int kMasterSlots = 32;

using MasterRow = std::array<uint16_t, 32>;

namespace detail
{
constexpr std::array<MasterRow, 256> make_no_slaves()
{
    std::array<MasterRow, 256> t {};
    for (auto& row : t)
        for (auto& v : row)
            v = kNoMaster;
    return t;
}

constexpr char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The slot (0..31) that a tag of the form <word><n> names, n = 1..32; -1 for any other tag.
constexpr int tag_slot(const char* tag, size_t length, const char* word)
{
    size_t w = 0;
    for (; word[w] != '\0'; ++w)
        if (w >= length || upper(tag[w]) != word[w])
            return -1;
    if (w == length || length - w > 2)
        return -1;
    int n = 0;
    for (size_t k = w; k < length; ++k)
    {
        if (tag[k] < '0' || tag[k] > '9')
            return -1;
        n = n * 10 + (tag[k] - '0');
    }
    return n >= 1 && n <= kMasterSlots ? n - 1 : -1;
}

// Calls each(tag, length) for every tag of the label: the colon-separated words after the title,
// up to the "::" that starts the help text.
template <typename Each>
constexpr void for_each_tag(const char* label, size_t size, Each&& each)
{
    size_t start = 0;
    bool title = true;
    for (size_t i = 0; i <= size; ++i)
    {
        const bool end = i == size || label[i] == '\0';
        if (!end && label[i] != ':')
            continue;
        if (!title && i == start)
            return; // "::": the help text follows
        if (!title)
            each(label + start, i - start);
        title = false;
        if (end)
            return;
        start = i + 1;
    }
}
} // namespace detail

// The master slot that the label's "MASTERn" tag names, or kNoMaster (the last such tag counts).
constexpr uint16_t master_slot_of(const char* label, size_t size)
{
    int slot = -1;
    detail::for_each_tag(label, size,
                         [&](const char* tag, size_t length)
                         {
                             if (const int j = detail::tag_slot(tag, length, "MASTER"); j >= 0)
                                 slot = j;
                         });
    return slot < 0 ? kNoMaster : static_cast<uint16_t>(slot);
}

// Bit j set for every "SLAVEn" tag of the label (j = n - 1).
constexpr uint64_t slave_bits_of(const char* label, size_t size)
{
    uint64_t bits = 0;
    detail::for_each_tag(label, size,
                         [&](const char* tag, size_t length)
                         {
                             if (const int j = detail::tag_slot(tag, length, "SLAVE"); j >= 0)
                                 bits |= uint64_t(1) << j;
                         });
    return bits;
}

// [element][slot] != kNoMaster: the element is active only while that master slot is off.
inline constexpr std::array<MasterRow, 256> ALL_SLAVE_INV = detail::make_no_slaves();

// Bit j set for every slot j that the row names.
constexpr uint64_t master_bits(const MasterRow& row)
{
    uint64_t bits = 0;
    for (size_t j = 0; j < row.size(); ++j)
        if (row[j] != kNoMaster)
            bits |= uint64_t(1) << j;
    return bits;
}

} // namespace tessmar::panel
