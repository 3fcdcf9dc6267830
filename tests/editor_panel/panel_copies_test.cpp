// Compact curve copies, the sub-button grid and the cached label tests.
#include "element_fixtures.h"

#include "KALP_SHAPE_Short.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using Segs = std::vector<std::array<float, 4>>;

// Flattens a curve to its end points so that two curves compare with one ==. Control values such
// as c1 and c2 are left out and need checks of their own.
Segs segments_of(const KALP_SHAPE_Short& s)
{
    Segs out;
    for (const auto& g : s.segments)
        out.push_back({ g.x0, g.y0, g.x1, g.y1 });
    return out;
}

// The store keeps pointers, and each one is dereferenced here without a test, so the list must
// hold no null entry when this is called.
Segs segments_of(const KALP_SHAPE_Store& s)
{
    Segs out;
    for (const auto* g : *s.segments)
        out.push_back({ g->x0, g->y0, g->x1, g->y1 });
    return out;
}

// Every case runs the same store through copy_to_short_remove_zero_points and compares the end
// points exactly. In the first case the segment from (0, 0) to (0, 0) goes and only the diagonal
// stays. Settings, ST, SP and tuples are carried over, while the target's own flag is left alone.
TEST(PanelShapeCopies, ZeroLengthSegmentsAreDroppedAndTheSettingsCopied)
{
    struct Case
    {
        Segs store;
        Segs copy;
    };
    const Case cases[] = {
        { { { 0, 0, 0, 0 }, { 0, 0, 1, 1 } }, { { 0, 0, 1, 1 } } },
        // A vertical jump starts and ends at the same x but not the same y: it stays.
        { { { 0, 0, 0.5f, 0.2f }, { 0.5f, 0.2f, 0.5f, 0.9f }, { 0.5f, 0.9f, 0.5f, 0.9f }, { 0.5f, 0.9f, 1, 1 } },
          { { 0, 0, 0.5f, 0.2f }, { 0.5f, 0.2f, 0.5f, 0.9f }, { 0.5f, 0.9f, 1, 1 } } },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<KALP_SHAPE_Store> store(tessmar_test::make_store(c.store));
        // A null entry goes in after the first segment, or becomes the only entry when the case
        // has none. The expected copies hold no trace of it, so the copy has to skip nulls as well
        // as zero lengths.
        store->segments->insert(store->segments->begin() + (store->segments->empty() ? 0 : 1), nullptr);
        store->ST = 0.25f;
        store->SP = 3.0f;
        // Seven different values, 1 to 7, so that checking the first and the last slot also shows
        // a shifted or shortened copy.
        for (int k = 0; k < 7; ++k)
            store->extra_values[k] = static_cast<float>(k + 1);
        store->tuples = { { 0.5f, 0.25f, 2.0, 3.0 } };
        KALP_SHAPE_Short copy;
        copy.segments.resize(5); // whatever the copy held before goes
        // Not one of the copied values: it must still be 1 after the call.
        copy.flag = 1;
        store->copy_to_short_remove_zero_points(&copy);
        EXPECT_EQ(segments_of(copy), c.copy);
        EXPECT_FLOAT_EQ(copy.ST, 0.25f);
        EXPECT_FLOAT_EQ(copy.SP, 3.0f);
        EXPECT_EQ(copy.settings[0], 1.0f);
        EXPECT_EQ(copy.settings[6], 7.0f);
        EXPECT_EQ(copy.tuples, store->tuples);
        EXPECT_EQ(copy.flag, 1);
        // Takes the inserted null out again, so that the store goes out of scope with real
        // segments only.
        std::erase(*store->segments, nullptr);
    }
}

// The way back is not the mirror of the way out: segments, ST, SP and tuples are overwritten, but
// LI and extra_values stay as the store had them.
TEST(PanelShapeCopies, BackToTheStoreKeepsLIAndTheSevenSettings)
{
    // Starts with one segment while the copy brings two, so appending instead of replacing would
    // leave three.
    std::unique_ptr<KALP_SHAPE_Store> store(tessmar_test::make_store({ { 0, 0, 1, 1 } }));
    store->LI = true;
    store->extra_values[3] = 1.0f;
    store->extra_values[6] = 0.5f;
    KALP_SHAPE_Short copy;
    copy.ST = 0.1f;
    copy.SP = 2.0f;
    // Differs from the store's 1 in the same slot; if the settings were copied back, the check on
    // extra_values[3] would read 9.
    copy.settings[3] = 9.0f;
    copy.tuples = { { 1.0f, 2.0f, 3.0, 4.0 } };
    for (const auto& s : Segs { { 0, 1, 0.5f, 0.5f }, { 0.5f, 0.5f, 1, 0 } })
    {
        auto& g = copy.segments.emplace_back();
        g.x0 = s[0];
        g.y0 = s[1];
        g.x1 = s[2];
        g.y1 = s[3];
        g.c1 = 0.2f;
        g.c2 = 0.8f;
    }
    store->copy_from_short(&copy);
    EXPECT_EQ(segments_of(*store), (Segs { { 0, 1, 0.5f, 0.5f }, { 0.5f, 0.5f, 1, 0 } }));
    EXPECT_FLOAT_EQ((*store->segments)[1]->c1, 0.2f);
    EXPECT_FLOAT_EQ((*store->segments)[1]->c2, 0.8f);
    EXPECT_FLOAT_EQ(store->ST, 0.1f);
    EXPECT_FLOAT_EQ(store->SP, 2.0f);
    EXPECT_EQ(store->tuples, copy.tuples);
    EXPECT_TRUE(store->LI);
    EXPECT_EQ(store->extra_values[3], 1.0f);
    EXPECT_EQ(store->extra_values[6], 0.5f);
    // Null sources and targets do nothing.
    store->copy_from_short(nullptr);
    store->copy_to_short_remove_zero_points(nullptr);
    // Still the two segments from the real copy: the null calls have neither cleared nor added
    // anything.
    EXPECT_EQ(store->size(), 2);
}

// Values are set in both the kept and the transient part of one segment. The copy must carry the
// first and start the second at zero, so every probed field is given a non-zero value in the
// source.
TEST(PanelShapeCopies, ADeepCopyKeepsTheKeptEditingStateOnly)
{
    KALP_SHAPE_Short source;
    source.flag = 3;
    source.ST = 0.5f;
    source.settings[2] = 4.0f;
    auto& s = source.segments.emplace_back();
    s.x1 = 1.0f;
    s.y1 = 0.5f;
    s.kept.ints[2] = 7;
    // Too large for 32 bits, so a copy through a narrower type would change it.
    s.kept.wide = 1234567890123;
    s.transient.f[1] = 2.5f;
    s.transient.flag1 = 1;
    const KALP_SHAPE_Short copy(&source);
    ASSERT_EQ(copy.segments.size(), 1u);
    EXPECT_EQ(copy.segments[0].y1, 0.5f);
    EXPECT_EQ(copy.segments[0].kept.ints[2], 7);
    EXPECT_EQ(copy.segments[0].kept.wide, 1234567890123);
    EXPECT_EQ(copy.segments[0].transient.f[1], 0.0f);
    EXPECT_EQ(copy.segments[0].transient.flag1, 0);
    EXPECT_EQ(copy.flag, 3);
    EXPECT_EQ(copy.ST, 0.5f);
    EXPECT_EQ(copy.settings[2], 4.0f);
    EXPECT_TRUE(KALP_SHAPE_Short(nullptr).segments.empty());
}

// The rectangle is cut into columns by R cells, where R counts the rows plus one if there are
// extras. In the first case a cell is 0.2 by 0.2 and a padding of 1 leaves 0.3 of it, 0.06,
// centred: x = 0.1 + 0.07 = 0.17. The lower row, with the larger y, comes first.
TEST(PanelSubButtons, GridsListTheExtraRowThenTheRowsFromTheBottom)
{
    struct Case
    {
        int columns, rows, extra;
        float pad_x, pad_y;
        std::vector<std::array<float, 2>> places; // x, y of each sub-button in order
        // One size for all sub-buttons of a case, extras included: 0.6 / columns by 0.4 / R before
        // padding. Three extras over two columns are therefore 0.2 apart but still 0.3 wide.
        float w, h;
    };
    // The element's rectangle: x 0.1, y 0.2, w 0.6, h 0.4.
    const Case cases[] = {
        { 3,
          2,
          0,
          1.0f,
          1.0f,
          { { 0.17f, 0.47f },
            { 0.37f, 0.47f },
            { 0.57f, 0.47f },
            { 0.17f, 0.27f },
            { 0.37f, 0.27f },
            { 0.57f, 0.27f } },
          0.06f,
          0.06f },
        // R = 2: the extras centred in the lower half, then the upper half's four.
        { 4,
          1,
          2,
          0.0f,
          0.0f,
          { { 0.25f, 0.4f }, { 0.4f, 0.4f }, { 0.1f, 0.2f }, { 0.25f, 0.2f }, { 0.4f, 0.2f }, { 0.55f, 0.2f } },
          0.15f,
          0.2f },
        // As many extras as columns or more: spread over the whole width.
        { 2,
          1,
          3,
          0.0f,
          0.0f,
          { { 0.1f, 0.4f }, { 0.3f, 0.4f }, { 0.5f, 0.4f }, { 0.1f, 0.2f }, { 0.4f, 0.2f } },
          0.3f,
          0.2f },
        { 2, 0, 1, 0.0f, 0.0f, { { 0.25f, 0.2f } }, 0.3f, 0.4f },
    };
    FFX_Element element;
    element.x = 0.1f;
    element.y = 0.2f;
    element.w = 0.6f;
    element.h = 0.4f;
    for (const auto& c : cases)
    {
        std::unique_ptr<std::vector<FFX_Element*>> grid(
            KALP_FINAL_FX_PANEL::get_Button_Sub_Element(&element, c.columns, c.rows, c.extra, c.pad_x, c.pad_y));
        ASSERT_NE(grid, nullptr);
        // Has to stop the test on a mismatch, because the loop below indexes places with the
        // grid's own count.
        ASSERT_EQ(grid->size(), c.places.size()) << c.columns << "x" << c.rows << "+" << c.extra;
        for (size_t k = 0; k < grid->size(); ++k)
        {
            const FFX_Element& b = *(*grid)[k];
            EXPECT_NEAR(b.x, c.places[k][0], 1e-6f) << c.columns << "x" << c.rows << "+" << c.extra << " #" << k;
            EXPECT_NEAR(b.y, c.places[k][1], 1e-6f) << c.columns << "x" << c.rows << "+" << c.extra << " #" << k;
            EXPECT_NEAR(b.w, c.w, 1e-6f);
            EXPECT_NEAR(b.h, c.h, 1e-6f);
        }
        // The unique_ptr would delete the vector but not the elements its pointers lead to, so the
        // list is handed over to free_list.
        tessmar_test::free_list(grid.release());
    }
    // No grid at all, rather than an empty one, when there are no columns, when there are neither
    // rows nor extras, or when a count is negative. An extra row does not make up for negative
    // columns.
    for (const auto& [columns, rows, extra] : { std::array<int, 3> { 0, 2, 0 }, std::array<int, 3> { 3, 0, 0 },
                                                std::array<int, 3> { -2, 2, 1 }, std::array<int, 3> { 2, -1, 0 } })
        EXPECT_EQ(KALP_FINAL_FX_PANEL::get_Button_Sub_Element(&element, columns, rows, extra, 1, 1), nullptr)
            << columns << "x" << rows << "+" << extra;
    EXPECT_EQ(KALP_FINAL_FX_PANEL::get_Button_Sub_Element(nullptr, 2, 2, 0, 1, 1), nullptr);
}

// A one-by-one grid gives a single copy of the source. It takes over the values and texts but not
// the curve, and starts with no label answers, so its label tests have to work from the copied
// label.
TEST(PanelSubButtons, CopiesAnswerLabelTestsFromTheirOwnLabel)
{
    struct Case
    {
        const char* label;
        bool edit;
        bool no_curve;
    };
    // The tag is found in lower case too, but needs its closing colon: "B:noedit:" blocks editing
    // and "B:NOEDIT" does not.
    for (const Case c : { Case { "B:noedit:", false, false }, Case { "B:NOCURVEDRAW:", true, true },
                          Case { "B:SHOWDBVISU:", true, false }, Case { "B:NOEDIT", true, false } })
    {
        constexpr int unnamed = 7; // a layout position the panel gives no meaning to: only copied
        std::unique_ptr<FFX_Element> source(tessmar_test::make_element({ 23, c.label, 0.5f, 0.25f, 4 }));
        source->shape = tessmar_test::make_store({ { 0, 0, 1, 1 } });
        source->params[unnamed] = 0.7f;
        source->colours[12][2] = 99.0f;
        std::strcpy(source->value_text, "12 dB");
        std::unique_ptr<std::vector<FFX_Element*>> grid(
            KALP_FINAL_FX_PANEL::get_Button_Sub_Element(source.get(), 1, 1, 0, 0, 0));
        ASSERT_NE(grid, nullptr);
        FFX_Element* copy = (*grid)[0];
        EXPECT_EQ(copy->shape, nullptr);
        // Has to run before the label tests further down, since those keep their answers.
        for (const int p : copy->props)
            ASSERT_EQ(p, -2);
        EXPECT_EQ(copy->type, 23);
        EXPECT_EQ(copy->preset_index, 4);
        EXPECT_FLOAT_EQ(copy->output, 0.25f);
        EXPECT_FLOAT_EQ(copy->params[unnamed], 0.7f);
        EXPECT_FLOAT_EQ(copy->colours[12][2], 99.0f);
        EXPECT_STREQ(copy->value_text, "12 dB");
        EXPECT_EQ(KALP_FINAL_FX_PANEL::FFX_PROPS_ALLOW_EDIT(copy), c.edit) << c.label;
        EXPECT_EQ(KALP_FINAL_FX_PANEL::FFX_PROPS_NOCURVEDRAW(copy), c.no_curve) << c.label;
        // Computed once: the cached answer is what later calls give.
        copy->label[0] = 0;
        // An empty label holds no tag, so the first case matters most here: its answer stays false
        // although the label no longer says so.
        EXPECT_EQ(KALP_FINAL_FX_PANEL::FFX_PROPS_ALLOW_EDIT(copy), c.edit) << c.label;
        tessmar_test::free_list(grid.release());
    }
    EXPECT_FALSE(KALP_FINAL_FX_PANEL::FFX_PROPS_ALLOW_EDIT(nullptr));
}

} // namespace
