// The curve view and the shape browser following a new copy of the edited generator or its morph
// position: the nearest shape, the zoom kept for the same generator only, undo dropped with the
// shape, the colours and the label tags; the browser's row rebuilt with its close buttons hidden.
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "fast_Bezier.h"
#include "shape_editor/KALP_SG_EDITOR_CURVE_VIEW.h"
#include "shape_editor/KALP_SG_EDITOR_BROWSER.h"
#include "shape_editor/level_colours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include "curve_view_access.h"
#include "preview_access.h"

namespace
{

// One evaluator shared by the views and the browser, made on first use; being static, it outlives
// each of them.
fast_Bezier& evaluator()
{
    static fast_Bezier curves;
    return curves;
}

// n shapes, shape i flat at height (i + 1) / 16 so the edited copy tells which one was taken.
std::unique_ptr<SG> generator(int n, float p, int sg_id = 0)
{
    // The caller owns the generator. Its initial shapes are cleared first, so that it holds
    // exactly n and shape i has the known height (i + 1) / 16.
    std::unique_ptr<SG> sg(SG::create_new());
    sg->clear_SG_LFO_SHAPE();
    for (int i = 0; i < n; ++i)
    {
        auto* s = SG::new_default_shape();
        for (auto* seg : *s->segments)
            seg->y0 = seg->y1 = static_cast<float>(i + 1) / 16.0f;
        sg->SG_LFO_SHAPE->push_back(s);
    }
    sg->Update_Morph();
    sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = p;
    // This id is what makes two separate copies count as the same generator in the zoom test.
    sg->data->ID_SG = sg_id;
    return sg;
}

// Reads the view's own edited copy. The shapes are flat, so one point of the first segment tells
// the height.
float shown_height(const KALP_SG_EDITOR_CURVE_VIEW& view)
{
    return view.edited_shape().segments[0]->y2;
}

TEST(CurveViewRebind, NearestShapeOfTheMorphPosition)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int n;
        float p;
        int shape;
    };
    // The expected index is p * (n - 1) rounded to the nearest, halves up: with 4 shapes 0.16
    // gives 0.48 and shape 0, 0.17 gives 0.51 and shape 1. Values outside 0 to 1 and infinities
    // end at the first or last shape, and NaN at shape 0.
    const Case cases[] = { { 4, 0.16f, 0 }, { 4, 0.17f, 1 }, { 4, 0.84f, 3 }, { 4, 1.0f, 3 }, { 4, 2.0f, 3 },
                           { 4, 0.0f, 0 },  { 4, -1.0f, 0 }, { 2, 0.49f, 0 }, { 2, 0.5f, 1 }, { 1, 0.7f, 0 },
                           { 4, nan, 0 },   { 4, inf, 3 },   { 4, -inf, 0 },  { 10, inf, 9 }, { 10, nan, 0 },
                           { 1, inf, 0 },   { 1, nan, 0 } };
    // Declared before the view, so it is still alive when the view is destroyed, and it serves as
    // a resting place between the short-lived generators.
    auto first = generator(1, 0.0f);
    KALP_SG_EDITOR_CURVE_VIEW view(first.get(), &evaluator());
    view.setBounds(0, 0, 600, 400);
    for (const auto& c : cases)
    {
        auto sg = generator(c.n, c.p);
        view.update_SG_Current(sg.get());
        EXPECT_EQ(view.shown_shape_index(), c.shape) << c.n << " shapes at " << c.p;
        EXPECT_FLOAT_EQ(shown_height(view), static_cast<float>(c.shape + 1) / 16.0f) << c.n << " at " << c.p;
        // The same through a morph message.
        view.update_SG_Current(first.get());
        view.update_SG_Current(sg.get());
        // Goes to position 0 first, so that the second message has a real change to follow
        // wherever the case expects another shape.
        sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = 0.0f;
        view.reset_SG_SHAPE_SELECT();
        sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = c.p;
        view.reset_SG_SHAPE_SELECT();
        EXPECT_EQ(view.shown_shape_index(), c.shape) << c.n << " shapes at " << c.p << " (morph message)";
        // The case's generator dies at the end of this pass, so the view is moved off it first.
        view.update_SG_Current(first.get());
    }
}

TEST(CurveViewRebind, ZoomStaysForTheSameGeneratorAndUndoForTheSameShape)
{
    auto a = generator(4, 0.0f, 3);
    KALP_SG_EDITOR_CURVE_VIEW view(a.get(), &evaluator());
    view.setBounds(0, 0, 600, 400);
    view.update_SG_Current(a.get());
    view.set_zoom_window({ 0.2f, 0.4f }, { 0.2f, 0.4f }, false);
    const auto zoomed = view.zoom_window().target();
    // Another object with the same id 3: the zoom has to survive although the pointer changed.
    auto same = generator(4, 0.0f, 3); // a new copy of the same generator
    view.update_SG_Current(same.get());
    EXPECT_EQ(view.zoom_window().target(), zoomed);
    auto other = generator(4, 0.0f, 4);
    view.update_SG_Current(other.get());
    EXPECT_EQ(view.zoom_window().target(), (std::array<float, 2> { 0.0f, 1.0f }));
    // The current window must match the target at once, so a new generator starts at full view
    // with no glide from the old zoom.
    EXPECT_EQ(view.zoom_window().current(), (std::array<float, 2> { 0.0f, 1.0f }));

    struct Case
    {
        float p;
        uint8_t keep_undo;
        bool kept;
    };
    // With 4 shapes, 0.1 stays on shape 0 and keeps the undo steps, 0.5 (1.5 rounded up) moves to
    // shape 2 and drops them, and 1.0 moves to shape 3 but keeps them because the flag is set.
    for (const auto& c : { Case { 0.1f, 0, true }, Case { 0.5f, 0, false }, Case { 1.0f, 1, true } })
    {
        // Each pass adds a step of its own, so a count of 0 afterwards can come only from the
        // rebind.
        CurveViewAccess::history(view).AddPrevValue(new KALP_SHAPE(CurveViewAccess::edited(view).get()));
        CurveViewAccess::morph_view(view) = c.keep_undo;
        other->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = c.p;
        view.reset_SG_SHAPE_SELECT();
        EXPECT_EQ(view.shape_history().undo_count() > 0, c.kept) << c.p;
    }
}

TEST(CurveViewRebind, ColoursAndLabelTags)
{
    auto sg = generator(1, 0.0f);
    KALP_SG_EDITOR_CURVE_VIEW view(sg.get(), &evaluator());
    auto& d = *sg->data;
    using C = juce::Colour;
    // Binding the same generator again makes the view read its colours anew. The array order here
    // is the order of the expected lists below.
    auto colours = [&]
    {
        view.update_SG_Current(sg.get());
        return std::array<C, 8> { CurveViewAccess::colours(view).background, CurveViewAccess::colours(view).grid,
                                  CurveViewAccess::colours(view).snap_grid,  CurveViewAccess::colours(view).fill,
                                  CurveViewAccess::colours(view).accent,     CurveViewAccess::colours(view).curve,
                                  CurveViewAccess::colours(view).playhead,   CurveViewAccess::colours(view).level };
    };
    const std::array<C, 8> fixed { C(0xff0d0d0d), C(0xff2d2d2d), C(0xff808080), C(0xff2e8b57),
                                   C(0xff2e8b57), C(0xffffffff), C(0xff008000), C(0x80555555) };
    d.SG_COLOR_[0] = 0xff111111; // ignored unless the generator shows as kind 5
    EXPECT_EQ(colours(), fixed);
    EXPECT_TRUE(CurveViewAccess::colours(view).fill_is_level);

    d.SG_GUI_SHOWS_AS = 5;
    d.SG_COLOR_DEFAULT = 2;
    const C level = tessmar::editor::_get_Level_Color(2);
    EXPECT_EQ(colours(), (std::array<C, 8> { C(0xff000000), level, level, level, level, C(0xffdddddd), C(0xff008000),
                                             C(0x80555555) }));
    EXPECT_TRUE(CurveViewAccess::colours(view).fill_is_level);
    // Each slot's colour carries its own number in the low byte, so a wrong mapping shows which
    // slot was read: 0xff00010c in the accent place is slot 12. Slot 0 still holds 0xff111111 from
    // above.
    for (const int slot : { 1, 3, 4, 5, 6, 8, 9, 12 })
        d.SG_COLOR_[slot] = 0xff000100u + static_cast<uint32_t>(slot);
    EXPECT_EQ(colours(), (std::array<C, 8> { C(0xff111111), C(0xff000108), C(0xff000109), C(0xff000103), C(0xff00010c),
                                             C(0xff000104), C(0xff000106), C(0xff000105) }));
    EXPECT_FALSE(CurveViewAccess::colours(view).fill_is_level);
    d.SG_COLOR_[0] = 0; // a set slot 1 takes slot 0 even when it is 0
    EXPECT_EQ(colours()[0], C(0x00000000));

    struct Tag
    {
        const char* label;
        bool echo, dynamic, unison;
    };
    // The echo tag must be in upper case, while the other two match in any case. "A:IsDyna" fails
    // because the closing colon is missing.
    for (const auto& t : { Tag { "A:OUTVISU:ISDYNA:ISUNISON:", true, true, true },
                           Tag { "a:outvisu:isdyna:isunison:", false, true, true },
                           Tag { "A:IsDyna", false, false, false }, Tag { "", false, false, false } })
    {
        // strncpy fills the rest of the range with zeros, so nothing of a longer earlier label
        // remains behind a shorter one.
        std::strncpy(d.SG_FINAL_LABEL, t.label, sizeof(d.SG_FINAL_LABEL) - 1);
        view.update_SG_Current(sg.get());
        EXPECT_EQ(CurveViewAccess::echo_display(view), t.echo) << t.label;
        EXPECT_EQ(CurveViewAccess::dynamics(view), t.dynamic) << t.label;
        EXPECT_EQ(CurveViewAccess::unison(view), t.unison) << t.label;
    }
}

TEST(BrowserRebind, RowHasOneTilePerShapeUpToTenWithCloseButtonsHidden)
{
    auto one = generator(1, 0.0f);
    KALP_SG_EDITOR_BROWSER browser(one.get(), &evaluator());
    browser.setBounds(0, 0, 1000, 300);
    // The counts grow, pass the limit of ten and then shrink, so the last pass also checks that
    // surplus tiles are removed.
    for (const int n : { 1, 3, 12, 2 })
    {
        auto sg = generator(n, 0.0f);
        // Shows a close button on the row from the pass before, so that the check below proves the
        // rebuild hides it.
        if (browser.strip_previews()[0] != nullptr)
            browser.strip_previews()[0]->show_close(true);
        browser.update_SG_Current(sg.get());
        const int shown = std::min(n, 10);
        EXPECT_EQ(browser.strip().tile_count(), shown) << n;
        for (int k = 0; k < KALP_SG_EDITOR_BROWSER::strip_slots; ++k)
        {
            auto& tile = browser.strip_previews()[static_cast<size_t>(k)];
            // Slots past the shown count must be empty, not merely hidden: with 3 shapes, slots 0
            // to 2 hold tiles and the rest are null.
            ASSERT_EQ(tile != nullptr, k < shown) << n << " shapes, tile " << k;
            if (tile == nullptr)
                continue;
            EXPECT_EQ(tile->generator(), sg.get());
            EXPECT_FALSE(tile->close_control().isVisible());
            EXPECT_FLOAT_EQ(tile->column_values()[0], static_cast<float>(k + 1) / 16.0f) << k;
        }
        browser.update_SG_Current(one.get()); // before sg goes
    }
}

} // namespace
