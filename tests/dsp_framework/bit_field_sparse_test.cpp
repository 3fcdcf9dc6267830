// The sparse bit set against a std::set model, plus the layouts it must have.
#include "fnd/BitFieldSparse.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace
{

constexpr int not_found = fnd::BitFieldSparse::_not_found;

// The range is half-open: start can be returned, end cannot. With {70}, a search over [0, 100)
// gives 70 and one over [71, 100) gives not_found.
int model_next(const std::set<int>& model, int start, int end)
{
    const auto it = model.lower_bound(start);
    return (it != model.end() && *it < end) ? *it : not_found;
}

// Every level above 0 must have bit w set exactly when word w of the level below is non-zero.
void check_summary_levels(const fnd::BitFieldSparse& bits)
{
    // The top level has no summary above it, so a one-level set has nothing to check here.
    for (int level = 0; level + 1 < bits.get_nbr_levels(); ++level)
    {
        for (int w = 0; w < bits.get_nbr_words(level); ++w)
        {
            const bool word_set = bits.get_word(level, w) != 0;
            // Word w is summarised by bit w % 32 of word w / 32 one level up. Word 40, for
            // example, maps to bit 8 of word 1.
            const bool summary_set = ((bits.get_word(level + 1, w / 32) >> (w % 32)) & 1u) != 0;
            ASSERT_EQ(word_set, summary_set) << "level " << level << " word " << w;
        }
    }
}

TEST(BitFieldSparse, LevelCountFollowsElementCount)
{
    struct Row
    {
        int n;
        int levels;
    };
    // Each level has one bit per word of the level below, until a single word is left. For 1025
    // elements: 33 words, then 2, then 1, so three levels. The sizes sit on both sides of each
    // power of 32.
    const Row rows[] = { { 0, 1 },    { 1, 1 },    { 2, 1 },     { 32, 1 },   { 33, 2 },
                         { 1024, 2 }, { 1025, 3 }, { 32768, 3 }, { 32769, 4 } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.n);
        fnd::BitFieldSparse bits;
        bits.set_nbr_elt(row.n);
        EXPECT_EQ(bits.get_nbr_levels(), row.levels);
        EXPECT_EQ(bits.get_nbr_elt(), row.n);
        // The top level is one word, except for an empty set, which still reports one level but
        // holds no word.
        EXPECT_EQ(bits.get_nbr_words(bits.get_nbr_levels() - 1), row.n == 0 ? 0 : 1);
    }
}

TEST(BitFieldSparse, EmptySetFindsNothing)
{
    fnd::BitFieldSparse bits;
    bits.set_nbr_elt(0);
    EXPECT_EQ(bits.get_nbr_words(0), 0);
    EXPECT_EQ(bits.get_next_bit_set_from_rec(0, 0, 0), not_found);
    // With no words there is nothing to fill, and the search must still report not_found.
    bits.fill();
    EXPECT_EQ(bits.get_next_bit_set_from(0), not_found);
}

TEST(BitFieldSparse, SingleElementSeventyOfHundred)
{
    fnd::BitFieldSparse bits;
    bits.set_nbr_elt(100);
    bits.set_bit(70);
    EXPECT_EQ(bits.get_next_bit_set_from_rec(0, 0, 100), 70);
    EXPECT_EQ(bits.get_next_bit_set_from_rec(0, 71, 100), not_found);
    // Element 70 lives in word 2 (70 / 32), so bit 2 of the summary word is set.
    EXPECT_EQ(bits.get_word(1, 0), 1u << 2);
    bits.clear_bit(70);
    // Clearing the last element of a word must also clear its summary bit, or searches would
    // descend into an empty word.
    EXPECT_EQ(bits.get_word(1, 0), 0u);
    EXPECT_EQ(bits.get_next_bit_set_from_rec(0, 0, 100), not_found);
}

TEST(BitFieldSparse, FillSetsOnlyTheElementsBits)
{
    fnd::BitFieldSparse bits;
    bits.set_nbr_elt(33);
    bits.fill();
    EXPECT_EQ(bits.get_word(0, 0), 0xFFFFFFFFu);
    // Element 32 is the single valid bit of the second word. If fill set the other 31 bits, a
    // search could return indices past the last element.
    EXPECT_EQ(bits.get_word(0, 1), 1u);
    EXPECT_EQ(bits.get_word(1, 0), 3u);
    bits.set_nbr_elt(33);
    EXPECT_EQ(bits.get_word(0, 0), 0u) << "resizing clears every bit";
}

TEST(BitFieldSparse, RandomSequencesMatchSetModel)
{
    const int sizes[] = { 1, 5, 31, 32, 33, 100, 1023, 1024, 1025, 5000, 40000 };
    // The constant seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (const int n : sizes)
    {
        SCOPED_TRACE(n);
        fnd::BitFieldSparse bits;
        bits.set_nbr_elt(n);
        std::set<int> model;
        std::uniform_int_distribution<int> elt_dist(0, n - 1);
        std::uniform_int_distribution<int> op_dist(0, 99);
        for (int step = 0; step < 3000; ++step)
        {
            // Out of 100 draws, 45 set a bit, 45 clear one, one fills, one clears everything and 8
            // search a random range.
            const int op = op_dist(rng);
            if (op < 45)
            {
                const int e = elt_dist(rng);
                bits.set_bit(e);
                model.insert(e);
            }
            else if (op < 90)
            {
                // Clear mostly elements that are set, so the set also empties out.
                int e = elt_dist(rng);
                // Draws 45 to 79 move e to the next element present, wrapping to the first one.
                // Draws 80 to 89 keep e as it is, so clearing an absent element is covered too.
                if (!model.empty() && op < 80)
                {
                    const auto it = model.lower_bound(e);
                    e = (it != model.end()) ? *it : *model.begin();
                }
                bits.clear_bit(e);
                model.erase(e);
            }
            else if (op == 90)
            {
                bits.fill();
                for (int e = 0; e < n; ++e)
                {
                    model.insert(e);
                }
            }
            else if (op == 91)
            {
                bits.clear();
                model.clear();
            }
            else
            {
                const int start = elt_dist(rng);
                // end runs from start to n inclusive, which covers empty ranges and ranges that
                // reach the end of the set.
                const int end = std::uniform_int_distribution<int>(start, n)(rng);
                ASSERT_EQ(bits.get_next_bit_set_from_rec(0, start, end), model_next(model, start, end))
                    << "start " << start << " end " << end;
            }
            if (step % 97 == 0)
            {
                // Walking the whole set finds exactly the model's elements, in order.
                std::vector<int> found;
                // The loop relies on not_found being negative. After the last element, e + 1 can
                // equal n, so a search starting there must be accepted.
                for (int e = bits.get_next_bit_set_from(0); e >= 0; e = bits.get_next_bit_set_from(e + 1))
                {
                    found.push_back(e);
                }
                ASSERT_EQ(found, std::vector<int>(model.begin(), model.end()));
                check_summary_levels(bits);
            }
        }
    }
}

} // namespace
