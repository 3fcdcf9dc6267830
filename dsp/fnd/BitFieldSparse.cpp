/*
 * Keeps a bit set in which each level summarises the one below it, 32 bits per word, so that long
 * empty stretches are skipped. Setting or clearing starts at level 0 and climbs only while a word
 * changes between empty and non-empty. Searching goes the other way when its first partial word
 * fails: it asks the level above for the next non-empty word, then scans that word. set_nbr_elt
 * must size the set before any bit is touched.
 */
#include "fnd/BitFieldSparse.h"

#include <algorithm>
#include <bit>

namespace fnd
{

namespace
{

constexpr int _bits_per_word_l2 = 5;
constexpr int _bits_per_word = 1 << _bits_per_word_l2;
constexpr uint32_t _word_mask = _bits_per_word - 1;

// Counts five index bits per level, rounded up, so the top level fits in one word: 32 elements
// need 1 level, 33 need 2 and 1025 need 3.
int compute_nbr_levels(int n)
{
    if (n <= 1)
    {
        return 1;
    }
    const int nbr_bits = std::max(int(std::bit_width(uint32_t(n - 1))), 1);
    return (nbr_bits + _bits_per_word_l2 - 1) / _bits_per_word_l2;
}

} // namespace

void BitFieldSparse::set_nbr_elt(int n)
{
    if (n < 0)
    {
        n = 0;
    }
    const int nbr_levels = compute_nbr_levels(n);
    std::vector<Level> level_arr(static_cast<std::size_t>(nbr_levels));
    int nbr_elt = n;
    for (auto& level : level_arr)
    {
        const int nbr_words = (nbr_elt + _bits_per_word - 1) >> _bits_per_word_l2;
        level._nbr_elt = nbr_elt;
        level._word_arr.assign(std::size_t(nbr_words), 0u);
        nbr_elt = nbr_words;
    }
    // Swapping in the finished levels last leaves the old set intact if an allocation throws.
    _level_arr.swap(level_arr);
}

int BitFieldSparse::get_nbr_elt() const noexcept
{
    return _level_arr.front()._nbr_elt;
}

void BitFieldSparse::set_bit(int elt) noexcept
{
    const int nbr_levels = int(_level_arr.size());
    for (int level = 0; level < nbr_levels; ++level)
    {
        uint32_t& word = _level_arr[std::size_t(level)]._word_arr[std::size_t(elt >> _bits_per_word_l2)];
        const bool was_empty = (word == 0);
        word |= uint32_t(1) << (uint32_t(elt) & _word_mask);
        // A word that already held a bit has its parent bit set, and so do all the levels above.
        if (!was_empty)
        {
            break;
        }
        elt >>= _bits_per_word_l2;
    }
}

void BitFieldSparse::clear_bit(int elt) noexcept
{
    const int nbr_levels = int(_level_arr.size());
    for (int level = 0; level < nbr_levels; ++level)
    {
        uint32_t& word = _level_arr[std::size_t(level)]._word_arr[std::size_t(elt >> _bits_per_word_l2)];
        word &= ~(uint32_t(1) << (uint32_t(elt) & _word_mask));
        // The parent bit may be cleared only once the whole word is empty.
        if (word != 0)
        {
            break;
        }
        elt >>= _bits_per_word_l2;
    }
}

bool BitFieldSparse::get_bit(int elt) const noexcept
{
    const uint32_t word = _level_arr.front()._word_arr[std::size_t(elt >> _bits_per_word_l2)];
    return ((word >> (uint32_t(elt) & _word_mask)) & 1u) != 0;
}

void BitFieldSparse::fill() noexcept
{
    for (auto& level : _level_arr)
    {
        const int nbr_words = int(level._word_arr.size());
        if (nbr_words == 0)
        {
            continue;
        }
        for (int w = 0; w < nbr_words - 1; ++w)
        {
            level._word_arr[std::size_t(w)] = ~uint32_t(0);
        }
        // Counts the elements in the last word: 40 elements give (39 & 31) + 1 = 8, hence mask
        // 0xFF. A full word is handled apart because shifting a 32-bit value by 32 is undefined.
        const int nbr_last = int((uint32_t(level._nbr_elt - 1) & _word_mask) + 1);
        const uint32_t last_mask = (nbr_last == _bits_per_word) ? ~uint32_t(0) : ((uint32_t(1) << nbr_last) - 1);
        level._word_arr[std::size_t(nbr_words - 1)] |= last_mask;
    }
}

void BitFieldSparse::clear() noexcept
{
    for (auto& level : _level_arr)
    {
        std::fill(level._word_arr.begin(), level._word_arr.end(), 0u);
    }
}

// Scans the bits start..end-1 of one level, skipping zero words whole.
int BitFieldSparse::find_in_level(int level, int start, int end) const noexcept
{
    const auto& word_arr = _level_arr[std::size_t(level)]._word_arr;
    int pos = start;
    while (pos < end)
    {
        const int w = pos >> _bits_per_word_l2;
        const uint32_t word = word_arr[std::size_t(w)] >> (uint32_t(pos) & _word_mask);
        if (word == 0)
        {
            pos = (w + 1) << _bits_per_word_l2;
            continue;
        }
        // The word may hold bits at or past end, so the hit is checked against it.
        const int found = pos + std::countr_zero(word);
        return (found < end) ? found : _not_found;
    }
    return _not_found;
}

int BitFieldSparse::get_next_bit_set_from_rec(int level, int start, int end) const noexcept
{
    if (start >= end)
    {
        return _not_found;
    }
    const int top = int(_level_arr.size()) - 1;
    int pos = start;
    if (level < top)
    {
        // Rounds start up to a word boundary, for example 35 to 64. The bits before it are scanned
        // directly, since the parent bit covers the whole word, including bits before start.
        const int aligned = (start + _bits_per_word - 1) & ~int(_word_mask);
        if (aligned > start)
        {
            const int found = find_in_level(level, start, std::min(end, aligned));
            if (found >= 0)
            {
                return found;
            }
            if (aligned >= end)
            {
                return _not_found;
            }
        }
        // The end is rounded up to include a partly covered last word: end 70 gives (69 >> 5) + 1
        // = 3, so words up to 2 are searched.
        const int w =
            get_next_bit_set_from_rec(level + 1, aligned >> _bits_per_word_l2, ((end - 1) >> _bits_per_word_l2) + 1);
        if (w < 0)
        {
            return _not_found;
        }
        pos = w << _bits_per_word_l2;
    }
    // Below the top level, pos starts a non-empty word, so this fails only if that word's set bits
    // all lie at or past end.
    return find_in_level(level, pos, end);
}

int BitFieldSparse::get_next_bit_set_from(int start) const noexcept
{
    return get_next_bit_set_from_rec(0, start, get_nbr_elt());
}

} // namespace fnd
