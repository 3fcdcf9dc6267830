// The bounded undo histories: ownership, the cap, and the undo and redo steps; the value history
// in fixed room walks the same way once its rings have wrapped.
#include "ChangesManager.h"
#include "ValueHistory.h"

#include <gtest/gtest.h>

namespace
{

// Counts live instances so the test sees what the history deletes.
struct Tracked
{
    static inline int alive = 0;
    int value;
    explicit Tracked(int v)
        : value(v)
    {
        ++alive;
    }
    ~Tracked() { --alive; }
};

struct History : ::testing::Test
{
    void SetUp() override { Tracked::alive = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::alive, 0); }
};

} // namespace

TEST_F(History, CapDropsTheOldestEntries)
{
    for (const int adds : { 169, 170, 400 })
    {
        SCOPED_TRACE(adds);
        ChangesManager<Tracked> h;
        for (int i = 0; i < adds; ++i)
            h.AddPrevValue(new Tracked(i));
        EXPECT_EQ(h.undo_count(), std::min<size_t>(std::size_t(adds), 169));
        EXPECT_EQ(Tracked::alive, std::min(adds, 169));
        // The newest stays; walking back reaches the oldest kept entry.
        auto* current = new Tracked(-1);
        int last = 0;
        while (h.Undo(current))
            last = current->value;
        EXPECT_EQ(last, adds - std::min(adds, 169));
        EXPECT_EQ(h.redo_count(), std::min<size_t>(std::size_t(adds), 169));
        delete current;
    }
}

TEST_F(History, UndoRedoHandBackTheSameObjects)
{
    ChangesManager<Tracked> h;
    auto* a = new Tracked(1);
    auto* b = new Tracked(2);
    h.AddPrevValue(a);
    h.AddPrevValue(b);
    auto* current = new Tracked(3);
    Tracked* const before = current;

    ASSERT_TRUE(h.Undo(current));
    EXPECT_EQ(current, b);
    ASSERT_TRUE(h.Redo(current));
    EXPECT_EQ(current, before);
    EXPECT_EQ(h.undo_count(), 2u);
    EXPECT_EQ(h.next_undo(), b);
    EXPECT_EQ(h.redo_count(), 0u);

    // Nothing to redo: neither list nor the current value moves.
    EXPECT_FALSE(h.Redo(current));
    EXPECT_EQ(current, before);
    delete current;
}

TEST_F(History, NewChangeEndsRedoAndEmptyStepsChangeNothing)
{
    ChangesManager<Tracked> h;
    auto* current = new Tracked(0);
    EXPECT_FALSE(h.Undo(current));
    EXPECT_EQ(current->value, 0);

    for (int i = 1; i <= 3; ++i)
        h.AddPrevValue(new Tracked(i));
    h.Undo(current);
    h.Undo(current);
    EXPECT_EQ(h.redo_count(), 2u);
    h.AddPrevValue(new Tracked(9));
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_FALSE(h.Redo(current));
    EXPECT_EQ(h.undo_count(), 2u);
    EXPECT_EQ(Tracked::alive, 3); // two undo entries and the current value
    h.Clear();
    EXPECT_EQ(Tracked::alive, 1);
    delete current;
}

TEST(ValueHistory, WalksBackAndForthAcrossTheCapAsTheOwnedHistoryDoes)
{
    for (const int adds : { 3, 169, 170, 400 })
    {
        SCOPED_TRACE(adds);
        ValueHistory<int> h;
        for (int i = 0; i < adds; ++i)
            h.add(i);
        const int kept = std::min(adds, 169);
        EXPECT_EQ(h.undo_count(), std::size_t(kept));
        ASSERT_NE(h.next_undo(), nullptr);
        EXPECT_EQ(*h.next_undo(), adds - 1);

        // All the way back, then forth: every value in order, the current one last.
        int current = -1;
        for (int k = 1; k <= kept; ++k)
        {
            ASSERT_TRUE(h.undo(current));
            EXPECT_EQ(current, adds - k);
        }
        EXPECT_FALSE(h.undo(current));
        EXPECT_EQ(current, adds - kept);
        EXPECT_EQ(h.redo_count(), std::size_t(kept));
        for (int k = kept - 2; k >= 0; --k)
        {
            ASSERT_TRUE(h.redo(current));
            EXPECT_EQ(current, adds - 1 - k);
        }
        ASSERT_TRUE(h.redo(current));
        EXPECT_EQ(current, -1);
        EXPECT_FALSE(h.redo(current));

        // A change after two undos ends the redo list.
        h.undo(current);
        h.undo(current);
        h.add(1000);
        EXPECT_EQ(h.redo_count(), 0u);
        EXPECT_EQ(*h.next_undo(), 1000);
        h.clear();
        EXPECT_EQ(h.next_undo(), nullptr);
        EXPECT_EQ(h.undo_count() + h.redo_count(), 0u);
    }
}
