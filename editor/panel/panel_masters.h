// Which panel elements switch a main module on and off (masters) and which depend on one (slaves):
// read-only data indexed by the element's place in the list. A slave is active only while every
// master it depends on is on; an inverse slave only while they are off (no element is one today).
#pragma once

#include <array>
#include <cstdint>

namespace tessmar::panel
{

constexpr uint16_t kNoMaster = 0xFFFF;

using MasterRow = std::array<uint16_t, 32>;

namespace detail
{
constexpr std::array<uint16_t, 256> make_all_master()
{
    std::array<uint16_t, 256> t {};
    for (auto& v : t)
        v = kNoMaster;
    t[25] = 2;
    t[26] = 1;
    t[27] = 0;
    t[31] = 3;
    return t;
}

constexpr std::array<MasterRow, 256> make_all_slave(bool inverse)
{
    std::array<MasterRow, 256> t {};
    for (auto& row : t)
        for (auto& v : row)
            v = kNoMaster;
    if (inverse)
        return t;
    constexpr int slaves[4][4] = { { 10, 17, 23, -1 }, { 9, 16, 24, -1 }, { 8, 13, 14, 15 }, { 18, 22, 32, -1 } };
    for (int slot = 0; slot < 4; ++slot)
        for (const int element : slaves[slot])
            if (element >= 0)
                t[static_cast<size_t>(element)][static_cast<size_t>(slot)] = static_cast<uint16_t>(slot);
    return t;
}
} // namespace detail

// Master slot of each element, or kNoMaster.
inline constexpr std::array<uint16_t, 256> ALL_MASTER = detail::make_all_master();
// [element][slot] != kNoMaster: the element depends on that master slot.
inline constexpr std::array<MasterRow, 256> ALL_SLAVE = detail::make_all_slave(false);
inline constexpr std::array<MasterRow, 256> ALL_SLAVE_INV = detail::make_all_slave(true);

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
