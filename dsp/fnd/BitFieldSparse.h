// Hierarchical bit set that finds the next set bit quickly: level 0 holds one bit per element, each
// level above holds one bit per 32-bit word of the level below, set exactly when that word is non-zero.
// A search skips 32 elements per empty word and 1024 per empty word one level up. The parameter state
// set lists its moving parameters with it.
//
// Element indices must lie in 0..n-1; they are not checked (the per-block path calls these).
#pragma once

#include <cstdint>
#include <vector>

namespace fnd
{

class BitFieldSparse
{
public:
    static constexpr int _not_found = -9998;

    // Replaces every level with fresh ones sized for n elements, all bits clear. Allocates.
    void set_nbr_elt(int n);
    int get_nbr_elt() const noexcept;
    int get_nbr_levels() const noexcept { return int(_level_arr.size()); }

    void set_bit(int elt) noexcept;
    void clear_bit(int elt) noexcept;
    bool get_bit(int elt) const noexcept;
    // Sets every element's bit on every level (bits beyond the count stay as they were).
    void fill() noexcept;
    // Clears every bit.
    void clear() noexcept;

    // Smallest element e, start <= e < end, whose bit is set at this level, or _not_found.
    int get_next_bit_set_from_rec(int level, int start, int end) const noexcept;
    // Level-0 search from start to the end of the set.
    int get_next_bit_set_from(int start) const noexcept;

    // Inspection: word w of a level, and a level's word and element counts.
    uint32_t get_word(int level, int word) const noexcept
    {
        return _level_arr[std::size_t(level)]._word_arr[std::size_t(word)];
    }
    int get_nbr_words(int level) const noexcept { return int(_level_arr[std::size_t(level)]._word_arr.size()); }
    int get_nbr_elt_at(int level) const noexcept { return _level_arr[std::size_t(level)]._nbr_elt; }

private:
    struct Level
    {
        std::vector<uint32_t> _word_arr;
        int32_t _nbr_elt = 0;
    };

    int find_in_level(int level, int start, int end) const noexcept;

    std::vector<Level> _level_arr = std::vector<Level>(1);
};

} // namespace fnd
