// The shape editor's curve view on its own, under a recording parent and a hand clock: geometry,
// the zoom animation and the timer's fades, the visualiser images, the snap grids and the nine
// cached layers read back from their masks and from the composite.
#include "../editor/post_fixtures.h"
#include "fast_Bezier.h"
#include "gui/gui_clock.h"
#include "posts/curve_visualiser.h"
#include "posts/post_payloads.h"
#include "curve_view_fixture.h"
#include "shape_editor/KALP_SG_EDITOR_CURVE_VIEW.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include "curve_view_access.h"

namespace
{

using namespace curve_view_fixture;
using Window = std::array<float, 2>;


// Covered width in pixels of the mask along row y between two columns (antialiased edges add up).
float coverage(const juce::Image& mask, int y, int x_from, int x_to)
{
    float sum = 0.0f;
    // The range is clipped to the mask, so a probe near an edge may reach past it.
    for (int x = std::max(0, x_from); x <= std::min(mask.getWidth() - 1, x_to); ++x)
        sum += static_cast<float>(alpha(mask, x, y)) / 255.0f;
    return sum;
}

// An image without any size counts as empty too, since the loops then read no pixel.
bool empty(const juce::Image& mask)
{
    for (int y = 0; y < mask.getHeight(); ++y)
        for (int x = 0; x < mask.getWidth(); ++x)
            if (alpha(mask, x, y) != 0)
                return false;
    return true;
}

// Runs of covered rows in column x.
int row_runs(const juce::Image& mask, int x)
{
    int runs = 0;
    bool in = false;
    for (int y = 0; y < mask.getHeight(); ++y)
    {
        // Any coverage counts, so a line spread over two antialiased rows stays one run.
        const bool on = alpha(mask, x, y) > 0;
        // A run is counted where it begins: rows off, on, on, off, on give 2.
        runs += on && !in ? 1 : 0;
        in = on;
    }
    return runs;
}

} // namespace

TEST(CurveView, DrawingAreaZoomBarAndButton)
{
    ViewFixture f(1000, 600);
    auto& v = *f.view;
    EXPECT_FLOAT_EQ(v.zoom_window().draw_w(), 946.0f);
    // The margin is 0.027 of the width on every side, here 27 pixels, so the height keeps 600 - 54
    // = 546, which is the 0.91 checked below.
    EXPECT_NEAR(v.zoom_window().draw_h(), 546.0f, 1e-3f);
    EXPECT_NEAR(v.zoom_window().draw_x0(), 27.0f, 1e-3f);
    EXPECT_NEAR(v.zoom_window().draw_y0(), 27.0f, 1e-3f);
    EXPECT_NEAR(v.zoom_window().display_factor_y(), 0.91f, 1e-5f);
    // The sensitivity is a distance of 8 pixels expressed as a part of the drawn height.
    EXPECT_NEAR(v.zoom_window().grab_sensitivity(), 8.0f / 546.0f, 1e-6f);
    // At zoom position 0 the bar is the square at the button's left.
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).area().getX(), 978.1f, 0.01f);
    // The bar ends at 577.99 + 19.79 = 597.78, while the taller button reaches the view's bottom
    // at 575.77 + 24.24 = 600.
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).area().getY(), 577.99f, 0.01f);
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).area().getWidth(), 19.79f, 0.01f);
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).area().getHeight(), 19.79f, 0.01f);
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).button().getX(), 978.1f, 0.01f);
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).button().getY(), 575.77f, 0.01f);
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).button().getWidth(), 19.79f, 0.01f);
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).button().getHeight(), 24.24f, 0.01f);
    // At position 1 it runs from the left edge to 0.998 of the width.
    v.lay_out_zoom_bar(1.0f);
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).area().getX(), 0.0f, 1e-3f);
    // The right edge is where it was at position 0, as 978.1 + 19.79 = 997.89: the bar grows to
    // the left.
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).area().getRight(), 997.9f, 0.01f);

    // A pixel position through the zoom, and the widened narrow windows.
    CurveViewAccess::zoom(v).current = { 0.25f, 0.75f };
    v.update_mapping();
    // 0.5 is the middle of the window 0.25..0.75, so it maps to the left margin plus half of 946.
    EXPECT_NEAR(v.zoom_x(0.5f), 27.0f + 473.0f, 1e-3f);
    // The window is held at least 0.01 wide. 0.3..0.302 grows to the right and 0.7..0.702 to the
    // left, so neither is pushed towards the nearer end of the curve. A bound that is not finite
    // gives the whole range.
    const std::pair<Window, Window> cases[] = {
        { { 0.3f, 0.302f }, { 0.3f, 0.31f } },  { { 0.7f, 0.702f }, { 0.692f, 0.702f } },
        { { 0.5f, 0.5f }, { 0.49f, 0.5f } },    { { NAN, 0.5f }, { 0.0f, 1.0f } },
        { { 0.2f, INFINITY }, { 0.0f, 1.0f } },
    };
    for (const auto& [in, want] : cases)
    {
        CurveViewAccess::zoom(v).current = in;
        v.update_mapping();
        EXPECT_NEAR(v.zoom_window().current()[0], want[0], 1e-6f) << in[0] << " " << in[1];
        EXPECT_NEAR(v.zoom_window().current()[1], want[1], 1e-6f) << in[0] << " " << in[1];
        // The allowance covers float rounding of the two bounds, such as 0.702 - 0.692.
        EXPECT_GE(v.zoom_window().span(), 0.01f - 1e-6f);
        // The inverse is finite because the span can no longer be zero, even for the case
        // 0.5..0.5.
        EXPECT_TRUE(std::isfinite(v.zoom_window().inv_span()));
    }
}

TEST(CurveView, TinyViewsKeepTheirLayoutOrTakeTheFormulas)
{
    ViewFixture f(1000, 600);
    auto& v = *f.view;
    // The width is read before the view collapses, to compare with afterwards.
    const float w = v.zoom_window().draw_w();
    v.setBounds(0, 0, 0, 0);
    EXPECT_EQ(v.zoom_window().draw_w(), w) << "a view of 0 x 0 keeps the previous layout";
    f.paint();
    // Nothing was painted at the first size either, so the layer has never had an image.
    EXPECT_FALSE(CurveViewAccess::layers(v).layer(0).isValid()) << "and draws nothing";
    v.setBounds(0, 0, 1, 1);
    EXPECT_NEAR(v.zoom_window().draw_w(), 0.946f, 1e-6f);
    // The margin follows the width, so a 1 x 1 view keeps 1 - 2 * 0.027 = 0.946 of its height,
    // unlike the 0.91 of the 1000 x 600 view.
    EXPECT_NEAR(v.zoom_window().draw_h(), 0.946f, 1e-6f);
    f.paint();
    EXPECT_EQ(CurveViewAccess::layers(v).layer(0).getWidth(), 1);
    // Some of these come from dividing by the drawn size; the grab distance, for one, is 8 / 0.946
    // here, large but finite.
    for (float x : { v.zoom_window().draw_x0(), v.zoom_window().draw_y0(), CurveViewAccess::zoom_bar(v).area().getX(),
                     CurveViewAccess::zoom_bar(v).button().getY(), v.zoom_window().grab_sensitivity() })
        EXPECT_TRUE(std::isfinite(x));
}

TEST(CurveView, ZoomInEasesOutAndZoomOutEasesIn)
{
    // Halfway through (position 0.25) the window is [0.225, 0.775].
    {
        ViewFixture g;
        CurveViewAccess::zoom(*g.view).target = { 0.45f, 0.55f };
        CurveViewAccess::zoom(*g.view).on = true;
        // The position rises by 7.3 per second, so the tick of 10 ms adds 0.073 and lands on 0.25.
        CurveViewAccess::zoom(*g.view).position = 0.25f - 7.3f * 0.01f;
        g.tick(10);
        EXPECT_NEAR(g.view->zoom_window().position(), 0.25f, 1e-6f);
        // The window follows the square root of the position: sqrt(0.25) = 0.5 gives 0.5 * 0.45 =
        // 0.225 on the left and 1 - 0.5 + 0.5 * 0.55 = 0.775 on the right.
        EXPECT_NEAR(g.view->zoom_window().current()[0], 0.225f, 1e-6f);
        EXPECT_NEAR(g.view->zoom_window().current()[1], 0.775f, 1e-6f);
    }
    ViewFixture f;
    auto& v = *f.view;
    CurveViewAccess::zoom(v).target = { 0.45f, 0.55f };
    CurveViewAccess::zoom(v).on = true;
    f.tick(5);
    // The first 5 ms are already run, so the loop checks the states from 5 to 130 ms and leaves
    // the clock at 135.
    for (int t = 5; t < 135; t += 5)
    {
        // The expected window is derived from the view's own position, so this checks the easing;
        // the speed is checked by the two single ticks after the loop.
        const float q = std::sqrt(v.zoom_window().position());
        EXPECT_NEAR(v.zoom_window().current()[0], q * 0.45f, 1e-6f);
        EXPECT_NEAR(v.zoom_window().current()[1], 1.0f - q + q * 0.55f, 1e-6f);
        f.tick(5);
    }
    f.tick(1); // 136 ms
    // 136 ms * 7.3 per second = 0.993, and one millisecond more gives 1.0001, which is held at 1.
    EXPECT_LT(v.zoom_window().position(), 1.0f);
    f.tick(1); // 137 ms
    EXPECT_EQ(v.zoom_window().position(), 1.0f);
    // The end is compared exactly: the window has to take the target itself, not a rounded
    // interpolation of it.
    EXPECT_EQ(v.zoom_window().current(), (Window { 0.45f, 0.55f }));
    EXPECT_EQ(v.zoom_window().target(), (Window { 0.45f, 0.55f }));
    EXPECT_EQ(CurveViewAccess::visualiser_window(v), (Window { 0.45f, 0.55f }));
    // This is the layout the bar has at position 1.
    EXPECT_NEAR(CurveViewAccess::zoom_bar(v).area().getX(), 0.0f, 1e-3f);

    // Out again: about 0.27 s, ending with target = current = 0..1.
    CurveViewAccess::zoom(v).on = false;
    // At 270 ms the window already looks whole, within 1e-5, but the position is still above zero;
    // the next millisecond puts both on their exact end values.
    f.run(270);
    EXPECT_GT(v.zoom_window().position(), 0.0f);
    EXPECT_NEAR(v.zoom_window().current()[0], 0.0f, 1e-5f);
    f.tick(1);
    EXPECT_EQ(v.zoom_window().position(), 0.0f);
    EXPECT_EQ(v.zoom_window().current(), (Window { 0.0f, 1.0f }));
    EXPECT_EQ(v.zoom_window().target(), (Window { 0.0f, 1.0f }));
    EXPECT_GT(v.zoom_window().animation_trigger(), 0.99f); // set to 1, and the same tick lowers it
    // The trigger counts down to exactly zero within this time, and what happens at its end must
    // leave the target at the whole range.
    f.run(150);
    EXPECT_EQ(v.zoom_window().animation_trigger(), 0.0f);
    EXPECT_EQ(v.zoom_window().target(), (Window { 0.0f, 1.0f }));
}

TEST(CurveView, TheEnginesZoomWindowIsReachedAndKept)
{
    // The trigger that follows the engine's window must not take a window still moving as target.
    for (uint32_t step : { 3u, 7u, 5u, 11u })
    {
        ViewFixture f;
        auto& v = *f.view;
        // The target equals the requested window, but the view still has to travel there from the
        // whole range.
        v.set_zoom_window({ 0.45f, 0.55f }, { 0.45f, 0.55f }, true);
        EXPECT_TRUE(v.zoom_window().auto_close());
        // 300 ms is more than twice the 137 ms the opening takes. Steps of 7 and 11 do not divide
        // it, so the opening and the trigger end at different points within a tick.
        f.run(300, step);
        EXPECT_EQ(v.zoom_window().target(), (Window { 0.45f, 0.55f })) << step;
        EXPECT_EQ(v.zoom_window().current(), (Window { 0.45f, 0.55f })) << step;
        // The trigger has run out, so the window above is the one that stays.
        EXPECT_EQ(v.zoom_window().animation_trigger(), 0.0f);
    }
}

TEST(CurveView, FadesAreTheSameAtAnyTickPeriod)
{
    ViewFixture a, b;
    // Both views start in the same state with the zoom, the flashes, the block tool, the caption
    // and a selection all in motion.
    for (auto* f : { &a, &b })
    {
        auto& v = *f->view;
        CurveViewAccess::zoom(v).target = { 0.2f, 0.3f };
        CurveViewAccess::zoom(v).on = true;
        v.flash(0);
        v.flash(1);
        CurveViewAccess::tools(v).set_block_mode(true);
        CurveViewAccess::overlay(v).caption_target = 3;
        CurveViewAccess::edited(v)->segments[0]->selected_start = true;
        // The highlight fades run while this flag is set; selecting the point directly in the
        // shape does not set it.
        CurveViewAccess::selection(v).animation = true;
    }
    // 40 rounds of 20 ms make 0.8 s, which covers the zoom's 137 ms and the end of both flashes.
    for (int t = 0; t < 40; ++t)
    {
        // The two views share one clock: a takes four ticks of 5 ms, and b then covers the same 20
        // ms in one.
        a.run(20, 5);
        b.tick(0); // the clock moved on by 20 ms since b's last tick
        auto& x = *a.view;
        auto& y = *b.view;
        // The small tolerance is for rounding, as one view adds four small steps where the other
        // adds a single large one.
        EXPECT_NEAR(x.zoom_window().position(), y.zoom_window().position(), 1e-5f) << t;
        EXPECT_NEAR(x.zoom_window().current()[0], y.zoom_window().current()[0], 1e-5f) << t;
        EXPECT_NEAR(CurveViewAccess::overlay(x).green_flash, CurveViewAccess::overlay(y).green_flash, 1e-5f) << t;
        EXPECT_NEAR(CurveViewAccess::overlay(x).violet_flash, CurveViewAccess::overlay(y).violet_flash, 1e-5f) << t;
        EXPECT_NEAR(CurveViewAccess::fades(x).block_tool, CurveViewAccess::fades(y).block_tool, 1e-5f) << t;
        EXPECT_NEAR(CurveViewAccess::overlay(x).caption_fade, CurveViewAccess::overlay(y).caption_fade, 1e-5f) << t;
        EXPECT_NEAR(x.edited_shape().segments[0]->selection_highlight_start,
                    y.edited_shape().segments[0]->selection_highlight_start, 1e-5f)
            << t;
    }
    EXPECT_EQ(CurveViewAccess::overlay(*a.view).green_flash, 0.0f); // 1.7 per second: gone after 0.59 s
    EXPECT_NEAR(CurveViewAccess::overlay(*a.view).violet_flash, 0.0f, 1e-6f);
}

TEST(CurveView, TimerTakesOverTheGridAndRunsTheFades)
{
    ViewFixture f;
    auto& v = *f.view;
    f.paint();
    // This copy is what the counters are compared with after the grid change.
    const auto drawn = CurveViewAccess::layers(v).redraws();

    // Grid X 16 -> 8: the grid number flashes, both snap grids are rebuilt, layer 0 alone is drawn again.
    f.sg->data->SG_GRID_X = 8;
    // The count was written straight into the data, so it is the timer tick that notices it and
    // starts everything below.
    f.tick(5);
    EXPECT_EQ(CurveViewAccess::grid_x(v), 8);
    EXPECT_EQ(CurveViewAccess::overlay(v).shown_caption, 32);
    EXPECT_EQ(CurveViewAccess::overlay(v).caption_target, -1);
    // The caption starts at 1 and falls by 2.9 per second from the very tick that showed it:
    // 0.9855 after 5 ms.
    EXPECT_NEAR(CurveViewAccess::overlay(v).caption_fade, 1.0f - 2.9f * 0.005f, 1e-6f);
    // 8 cells have 9 lines, both ends included. The default shape's points fall on them and add no
    // entries.
    EXPECT_EQ(CurveViewAccess::select_grid(v).size(), 9);
    EXPECT_EQ(CurveViewAccess::block_grid(v).size(), 9);
    f.paint();
    // The paint, not the tick, does the redraw, so the counters are read after it.
    EXPECT_EQ(CurveViewAccess::layers(v).redraws()[0], drawn[0] + 1);
    for (size_t i = 1; i < 9; ++i)
        EXPECT_EQ(CurveViewAccess::layers(v).redraws()[i], drawn[i]) << i;
    f.run(100);
    // The time counts from the change: 5 + 100 ms, so 1 - 0.3045.
    EXPECT_NEAR(CurveViewAccess::overlay(v).caption_fade, 1.0f - 2.9f * 0.105f, 1e-5f);

    // The repeat counter of consecutive presses times out after 1/0.76 s.
    CurveViewAccess::repeat(v).counter = 2;
    CurveViewAccess::repeat(v).timeout = 1.0f;
    // 1 / 0.76 is 1.316 s, so the counter is still held at 1.3 s and is reset to -1 by 1.32 s.
    f.run(1300);
    EXPECT_EQ(CurveViewAccess::repeat(v).counter, 2);
    f.run(20);
    EXPECT_EQ(CurveViewAccess::repeat(v).counter, -1);

    // Selection fades rise at 8 and fall at 4 per second; hover indices light them too.
    auto& s = *CurveViewAccess::edited(v)->segments[0];
    s.selected_start = true;
    // The first index names the segment, here the one whose start is selected, so its start and
    // handle light up for different reasons.
    CurveViewAccess::selection(v).hover_handle = { 0, -1 };
    CurveViewAccess::selection(v).animation = true;
    f.run(50);
    // 8 per second over 50 ms gives 0.4, for the selected start and the hovered handle alike.
    EXPECT_NEAR(s.selection_highlight_start, 0.4f, 1e-5f);
    EXPECT_NEAR(s.selection_highlight_handle, 0.4f, 1e-5f);
    // The end is neither selected nor hovered and must not follow its neighbours.
    EXPECT_EQ(s.selection_highlight_end, 0.0f);
    // The fades change what the handle and ring layers show, so both have to be marked.
    EXPECT_TRUE(CurveViewAccess::layers(v).dirty(7) && CurveViewAccess::layers(v).dirty(8));
    s.selected_start = false;
    // The flag is set again because the point was deselected directly in the shape.
    CurveViewAccess::selection(v).animation = true;
    f.run(50);
    // Falling at 4 per second, the start loses 0.2 of its 0.4 in 50 ms.
    EXPECT_NEAR(s.selection_highlight_start, 0.2f, 1e-5f);
    // The start needs another 50 ms to reach 0. The handle is still hovered and needs 75 ms in all
    // to climb from 0.4 to 1, so both have settled before this run ends.
    f.run(100);
    EXPECT_EQ(s.selection_highlight_start, 0.0f);
    EXPECT_FALSE(CurveViewAccess::selection(v).animation) << "stops once nothing moves";

    // Nothing runs while the window is hidden.
    f.parent.setVisible(false);
    v.flash(0);
    f.sg->data->SG_GRID_X = 4;
    f.run(100);
    // The flash starts at 1 and would have lost 0.17 in 100 ms; exactly 1 shows that no fade ran.
    EXPECT_EQ(CurveViewAccess::overlay(v).green_flash, 1.0f);
    // The new count of 4 is not taken over either, as that is also the timer's work.
    EXPECT_EQ(CurveViewAccess::grid_x(v), 8);
}

TEST(CurveView, DragDistanceInGridSteps)
{
    ViewFixture f;
    auto& v = *f.view;
    // Each call returns the ids posted since the previous one, so this drops what the construction
    // posted.
    f.posted();
    CurveViewAccess::pointer(v).drag_step = true;
    CurveViewAccess::selection(v).rubber_band = true;
    // On the default grid of 16 the range 0.25..0.5 is 0.25 * 16 = 4 steps wide.
    CurveViewAccess::block(v).range = { 0.25f, 0.5f };
    f.tick(5);
    // During a rubber band drag the tick posts 5102 and measures the block range.
    EXPECT_EQ(f.posted(), (Ids { 5102 }));
    EXPECT_EQ(v.drag_distance(), 4.0f);
    CurveViewAccess::selection(v).rubber_band = false;
    CurveViewAccess::block(v).pending = KALP_SG_EDITOR_CURVE_VIEW::BlockZone::move;
    // A block move is measured from its own operation range and announced with a different id,
    // 5103.
    CurveViewAccess::block(v).operation_range = { 0.25f, 0.5f };
    f.tick(5);
    EXPECT_EQ(f.posted(), (Ids { 5103 }));
    // The flag stays set from tick to tick, and without it the pending move posts nothing.
    CurveViewAccess::pointer(v).drag_step = false;
    f.tick(5);
    EXPECT_EQ(f.posted(), Ids {});
}

TEST(CurveView, VisualiserImagesFollowTheShownPart)
{
    ViewFixture f(1000, 600);
    auto& v = *f.view;
    // Before any visualiser states, the first layout asks for them once.
    EXPECT_EQ(f.posted(), (Ids { 5004 }));
    v.setBounds(0, 0, 900, 600);
    // The second layout asks for nothing, although there are still no states.
    EXPECT_EQ(f.posted(), Ids {});

    v.set_visualiser_states({ juce::Colours::red, juce::Colours::blue }, { 1, 1 });
    // One post goes out for each image switched on.
    EXPECT_EQ(f.posted(), (Ids { 5003, 5003 }));
    // At a width of 900 the margin is 24.3, so the drawn height is 600 - 48.6 = 551.4, rounded to
    // 551.
    const int h = juce::roundToInt(v.zoom_window().draw_h());
    // The bounds are whole pixels: 24.3 becomes 24 and 0.946 * 900 = 851.4 becomes 851.
    EXPECT_EQ(v.visualiser_canvas()->bounds, juce::Rectangle<float>(24.0f, 24.0f, 851.0f, static_cast<float>(h)));
    // The images have their own origin; their place in the view is held by the canvas bounds
    // alone.
    for (const auto& image : v.visualiser_canvas()->images)
        EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 851, h));

    // Zoomed to (0.45, 0.55): the images cover the visible part, the view range has the margins.
    CurveViewAccess::zoom(v).target = { 0.45f, 0.55f };
    CurveViewAccess::zoom(v).on = true;
    // 200 ms is past the 137 ms of the opening. The images are asked for again once, not for every
    // step of the animation.
    f.run(200);
    EXPECT_EQ(f.posted(), (Ids { 5003, 5003 }));
    // When zoomed, the curve runs on through the side margins, so the images span the whole width
    // of the view.
    EXPECT_EQ(v.visualiser_canvas()->bounds.getX(), 0.0f);
    EXPECT_EQ(v.visualiser_canvas()->bounds.getWidth(), 900.0f);
    // The range is wider than the window by 0.027 of its 0.1 on each side, for the curve seen in
    // the margins.
    EXPECT_NEAR(v.visualiser_range()[0], 0.45f - 0.0027f, 1e-5f);
    EXPECT_NEAR(v.visualiser_range()[1], 0.55f + 0.0027f, 1e-5f);

    // Traces land only in an image of the bounds they were made for.
    const auto b = v.visualiser_canvas()->bounds.toNearestInt();
    const auto draw = [&](int w)
    {
        // The block carries the bounds it was made for, and just its width varies between the two
        // calls.
        auto* block = tessmar_test::make_visualiser(0, b.getX(), b.getY(), w, b.getHeight(), 0, 40, 20, 1, 0.5f, 0.5f);
        tessmar::editor::draw_curve_visualiser(*v.visualiser_canvas(), *block);
        // The drawing call leaves the block with its caller, so it is released here.
        free_post_payload(PostPayload::visualiser, block);
    };
    // A single pixel of extra width is enough for the block to be ignored.
    draw(b.getWidth() + 1);
    EXPECT_TRUE(empty(v.visualiser_canvas()->images[0]));
    draw(b.getWidth());
    EXPECT_FALSE(empty(v.visualiser_canvas()->images[0]));

    // With both images off nothing is posted and the images go.
    v.set_visualiser_states({ juce::Colours::red, juce::Colours::blue }, { 0, 0 });
    // The new size forces another layout, which with an image switched on would ask for it.
    v.setBounds(0, 0, 800, 600);
    EXPECT_EQ(f.posted(), Ids {});
    EXPECT_FALSE(v.visualiser_canvas()->images[0].isValid());
    EXPECT_FALSE(v.visualiser_canvas()->images[1].isValid());
    // One image on: one post, one image.
    v.set_visualiser_states({ juce::Colours::red, juce::Colours::blue }, { 0, 1 });
    EXPECT_EQ(f.posted(), (Ids { 5003 }));
    EXPECT_FALSE(v.visualiser_canvas()->images[0].isValid());
    EXPECT_TRUE(v.visualiser_canvas()->images[1].isValid());
}

TEST(CurveView, SnapGrids)
{
    struct Case
    {
        const char* name;
        std::vector<float> inner_points;
        float mouse_x;
        bool with_grab;
        Window block;
        // An empty block_grid means that the case does not compare the contents of the block list.
        std::vector<float> select, block_grid;
        bool exact = true; // the lists hold these values and no near-duplicates
    };
    // With 4 cells the plain lines are the quarters. A grab at 0.375 lies 0.125 past a line and
    // adds 0.125, 0.375, 0.625 and 0.875. One 0.00005 past a line adds nothing, while one the same
    // distance below a line adds its own set beside the quarters.
    const Case cases[] = {
        { "two points", {}, 0.0f, false, { 0.0f, 0.0f }, { 0, 0.25f, 0.5f, 0.75f, 1 }, { 0, 0.25f, 0.5f, 0.75f, 1 } },
        { "inner point", { 0.375f }, 0.0f, false, { 0.0f, 0.0f }, { 0, 0.25f, 0.375f, 0.5f, 0.75f, 1 }, {} },
        { "grab through the point",
          { 0.375f },
          0.375f,
          true,
          { 0.0f, 0.0f },
          { 0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1 },
          {} },
        { "block on the grid",
          {},
          0.0f,
          false,
          { 0.25f, 0.5f },
          { 0, 0.25f, 0.5f, 0.75f, 1 },
          { 0, 0.25f, 0.5f, 0.75f, 1 } },
        { "grab just above a line", {}, 0.25005f, true, { 0.0f, 0.0f }, { 0, 0.25f, 0.5f, 0.75f, 1 }, {} },
        { "grab just below a line",
          {},
          0.24995f,
          true,
          { 0.0f, 0.0f },
          { 0, 0.24995f, 0.25f, 0.49995f, 0.5f, 0.74995f, 0.75f, 0.99995f, 1 },
          {} },
        { "block off the grid",
          { 0.6f },
          0.0f,
          false,
          { 0.1f, 0.2f },
          { 0, 0.1f, 0.2f, 0.25f, 0.35f, 0.45f, 0.5f, 0.6f, 0.7f, 0.75f, 0.85f, 0.95f, 1 },
          { 0, 0.1f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.5f, 0.6f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 1 },
          false },
    };
    for (const auto& c : cases)
    {
        ViewFixture f;
        auto& v = *f.view;
        CurveViewAccess::grid_x(v) = 4;
        auto& shape = *CurveViewAccess::edited(v);
        // The default shape's points would add their own entries to the lists.
        shape.segments.clear();
        float x = 0.0f;
        for (float p : c.inner_points)
        {
            // Each segment starts where the one before it ended, so the points form one unbroken
            // chain.
            shape.push_segment(new KALP_SHAPE_SEGMENT(x, 0.0f, 0.5f, 0.5f, p, 1.0f));
            x = p;
        }
        // The last segment closes the shape at x = 1; with no inner points it is the whole shape.
        shape.push_segment(new KALP_SHAPE_SEGMENT(x, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
        CurveViewAccess::pointer(v).curve_x = c.mouse_x;
        CurveViewAccess::block(v).range = c.block;
        // Both lists are built from the fields set above, so the calls come after the grid count,
        // the shape, the pointer and the block.
        v.Generate_Move_All_Select_Grid(c.with_grab);
        v.Generate_Move_All_Block_Grid();
        // Values reached by different roundings may stay apart; those compare by nearness.
        const auto near_unique = [](std::vector<float> list)
        {
            // Only neighbours are compared, which finds all close values because the list is
            // sorted; the first of a close group is kept.
            list.erase(std::unique(list.begin(), list.end(), [](float a, float b) { return std::abs(a - b) < 1e-6f; }),
                       list.end());
            return list;
        };
        const auto check = [&](const juce::Array<float>& got, const std::vector<float>& want, const char* which)
        {
            std::vector<float> list(got.begin(), got.end());
            // The raw length is checked before the thinning, which would otherwise hide a
            // near-duplicate.
            if (c.exact)
            {
                EXPECT_EQ(list.size(), want.size()) << c.name << " " << which;
            }
            list = near_unique(list);
            // A failed assertion leaves just this lambda: the loop below never indexes past the
            // shorter list, and the remaining checks of the case still run.
            ASSERT_EQ(list.size(), want.size()) << c.name << " " << which;
            for (size_t i = 0; i < list.size(); ++i)
                EXPECT_NEAR(list[i], want[i], 1e-6f) << c.name << " " << which << " " << i;
        };
        check(CurveViewAccess::select_grid(v), c.select, "selection");
        // Exact duplicates are ruled out in every case, including the one where close values may
        // stay apart.
        EXPECT_TRUE(std::adjacent_find(CurveViewAccess::select_grid(v).begin(),
                                       CurveViewAccess::select_grid(v).end()) == CurveViewAccess::select_grid(v).end())
            << c.name;
        EXPECT_TRUE(std::adjacent_find(CurveViewAccess::block_grid(v).begin(), CurveViewAccess::block_grid(v).end()) ==
                    CurveViewAccess::block_grid(v).end())
            << c.name;
        EXPECT_TRUE(std::is_sorted(CurveViewAccess::block_grid(v).begin(), CurveViewAccess::block_grid(v).end()))
            << c.name;
        if (!c.block_grid.empty())
            check(CurveViewAccess::block_grid(v), c.block_grid, "block");
    }
}

TEST(CurveView, GridCountsOutsideTheLadderAreHeldForDrawingAndSnapping)
{
    // Counts below the range act as 1 cell, giving 2 lines, and counts above it as 64 cells,
    // giving 65.
    for (int stored : { 0, -5, 100000 })
    {
        ViewFixture f;
        auto& v = *f.view;
        f.sg->data->SG_GRID_X = stored;
        f.sg->data->SG_GRID_Y = stored;
        f.tick(5);
        EXPECT_EQ(CurveViewAccess::grid_x(v), stored) << "the stored value stays";
        EXPECT_EQ(CurveViewAccess::select_grid(v).size(), stored > 64 ? 65 : 2) << stored;
        f.paint();
        // This is half a cell to the right of the middle line at 64 cells, so the column meets
        // horizontal lines but no vertical one.
        const int between_lines = static_cast<int>(v.zoom_x(0.5f + 0.5f / 64.0f));
        EXPECT_EQ(row_runs(f.layer(0), between_lines), stored > 64 ? 65 : 2) << stored;
        // Painting must not write the held count back into the data.
        EXPECT_EQ(f.sg->data->SG_GRID_X, stored);
    }
}

TEST(CurveView, GridLinesAndShading)
{
    ViewFixture f(1000, 600);
    auto& v = *f.view;
    // A row between the horizontal lines, and the width of a line around column X(k/N).
    const int row = juce::roundToInt(v.value_y(0.52f));
    const auto width_at = [&](float x)
    {
        // Five pixels to each side take in a whole line and no neighbour: at 16 cells the lines
        // are 946 / 16 = 59 pixels apart.
        const int px = static_cast<int>(v.zoom_x(x));
        return coverage(f.layer(0), row, px - 5, px + 5);
    };
    f.paint();
    // A plain line is 0.0007 of the drawn width, here 0.66 pixels, which is why widths are summed
    // from alpha and not counted in pixels.
    const float u = 0.0007f * 946.0f;
    EXPECT_NEAR(width_at(1.0f / 16.0f), u, 0.05f);
    // The lines at the quarters are 3.7 times as wide, about 2.45 pixels.
    for (int k : { 4, 8, 12 })
        EXPECT_NEAR(width_at(static_cast<float>(k) / 16.0f) / width_at(1.0f / 16.0f), 3.7f, 0.15f) << k;
    f.sg->data->SG_GRID_X = 10;
    f.tick(5);
    f.paint();
    // With 10 cells no line is emphasised, not even the middle one.
    for (int k = 1; k < 10; ++k)
        EXPECT_NEAR(width_at(static_cast<float>(k) / 10.0f), u, 0.05f) << k;

    // Horizontal lines: all 17 with the point editor, the top and bottom only with a pencil and no snap.
    const int column = static_cast<int>(v.zoom_x(0.55f));
    // The column at 0.55 lies midway between two of the ten vertical lines; 16 rows have 17 lines.
    EXPECT_EQ(row_runs(f.layer(0), column), 17);
    CurveViewAccess::tools(v).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::line_pencil);
    // The tool was changed behind the view's back, so the grid layer has to be marked here to be
    // drawn again.
    v.mark_layer_dirty(0);
    f.paint();
    EXPECT_EQ(row_runs(f.layer(0), column), 2);
    // With snapping on, the pencil needs the lines it snaps to, and all of them return.
    CurveViewAccess::snap_to_grid(v) = true;
    v.mark_layer_dirty(0);
    f.paint();
    EXPECT_EQ(row_runs(f.layer(0), column), 17);

    // Bar shading from the rate input: first and third quarters at 0, none at 1.
    const auto shade = [&](float rate, float x)
    {
        // The rate is read while the grid layer is drawn, so the layer is marked after each
        // change.
        f.sg->data->SGC_GUI_CURRENT_IN[SGC_RATE] = rate;
        v.mark_layer_dirty(0);
        f.paint();
        return alpha(f.layer(0), static_cast<int>(v.zoom_x(x)), row);
    };
    // The probes at 0.15, 0.35, 0.65 and 0.85 fall one into each quarter and midway between grid
    // lines, so the alpha is the shading's alone.
    EXPECT_EQ(shade(0.0f, 0.15f), 0x3b);
    EXPECT_EQ(shade(0.0f, 0.35f), 0);
    EXPECT_EQ(shade(0.0f, 0.65f), 0x3b);
    EXPECT_EQ(shade(0.0f, 0.85f), 0);
    EXPECT_EQ(shade(1.0f, 0.15f), 0);
    // A rate that is not a number must give no shading.
    EXPECT_EQ(shade(NAN, 0.15f), 0);
    EXPECT_EQ(shade(0.04f, 0.15f), 0x3b); // j = 1: first and last thirds
    // 0.45 lies in the middle third, between the two shaded ones.
    EXPECT_EQ(shade(0.04f, 0.45f), 0);
    EXPECT_EQ(shade(0.04f, 0.95f), 0x3b);
}

TEST(CurveView, HandlesOnlyForSteepEnoughSegments)
{
    struct Case
    {
        float dx, dy;
        Window zoom; // target window; zoom on when narrower than the whole
        bool handle;
    };
    // What counts is the width on screen. 0.007 of 946 pixels is 6.6 and gets a handle, 0.0049 is
    // 4.6 and gets none; in a window a tenth as wide, 0.0007 and 0.00049 come to the same pixel
    // widths. A rise of 0.002, about 1 pixel, counts as flat.
    const Case cases[] = {
        { 0.5f, 0.002f, { 0.0f, 1.0f }, false }, // flat
        { 0.5f, 0.5f, { 0.0f, 1.0f }, true },      { 0.0049f, 0.5f, { 0.0f, 1.0f }, false },
        { 0.007f, 0.5f, { 0.0f, 1.0f }, true },    { 0.00049f, 0.5f, { 0.45f, 0.55f }, false },
        { 0.0007f, 0.5f, { 0.45f, 0.55f }, true },
    };
    for (const auto& c : cases)
    {
        ViewFixture f(
            1000, 600,
            store_through({ { 0.0f, 0.2f }, { 0.5f, 0.2f }, { 0.5f + c.dx, 0.2f + c.dy }, { 1.0f, 0.2f + c.dy } }));
        auto& v = *f.view;
        // With dx = 0.5 the third point also lies at x = 1, and the last segment has no width but
        // must still be there.
        ASSERT_EQ(v.edited_shape().get_segment_count(), 3);
        // The whole range is the starting window, so those cases need no animation; the others get
        // 200 ms, more than the 137 ms of the opening.
        if (c.zoom[1] - c.zoom[0] < 1.0f)
        {
            CurveViewAccess::zoom(v).target = c.zoom;
            CurveViewAccess::zoom(v).on = true;
            f.run(200);
        }
        // Only the middle segment can have a handle: the others are flat.
        f.paint();
        EXPECT_EQ(!empty(f.layer(7)), c.handle) << c.dx << " " << c.dy;
    }
}

TEST(CurveView, MorphViewWithoutSnapShowsGridAreaAndLineOnly)
{
    ViewFixture f(1000, 600, store_through({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }));
    auto& v = *f.view;
    // A highlight is needed for the ring layer to have anything to draw.
    CurveViewAccess::edited(v)->segments[0]->selection_highlight_start = 1.0f;
    f.paint();
    for (int i : { 0, 4, 5, 6, 7, 8 })
        EXPECT_FALSE(empty(f.layer(i))) << i;
    std::unique_ptr<KALP_SHAPE_Store> blend(store_through({ { 0.0f, 0.5f }, { 0.3f, 1.0f }, { 1.0f, 0.2f } }));
    // The edited shape and its highlight stay as they are, so the layers that go empty below do so
    // because of the morph view.
    v.take_engine_shape(*blend, true);
    f.paint();
    for (int i : { 0, 4, 5 })
        EXPECT_FALSE(empty(f.layer(i))) << i;
    for (int i : { 1, 2, 3, 6, 7, 8 })
        EXPECT_TRUE(empty(f.layer(i))) << i;
    // The line follows the blend, not the edited shape.
    EXPECT_GT(alpha(f.layer(5), static_cast<int>(v.zoom_x(0.3f)), static_cast<int>(v.value_y(1.0f))), 0);
    // With snapping on, the points and handles are drawn again while the blend is still shown.
    CurveViewAccess::snap_to_grid(v) = true;
    v.mark_all_layers_dirty();
    f.paint();
    EXPECT_FALSE(empty(f.layer(6)));
    EXPECT_FALSE(empty(f.layer(7)));
}

TEST(CurveView, SelectionRingsShrinkWithTheirFade)
{
    ViewFixture f(1000, 600, store_through({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 0.0f } }));
    auto& v = *f.view;
    // The start of the second segment is the shape's middle point, at 0.5 in both directions.
    auto& s = *CurveViewAccess::edited(v)->segments[1];
    const int y = juce::roundToInt(v.value_y(0.5f));
    // Outer width of the ring along its centre row.
    const auto ring_width = [&](float fade)
    {
        s.selection_highlight_start = fade;
        v.mark_layer_dirty(8);
        f.paint();
        int left = -1, right = -1;
        // Keeping the outermost pixels more than half covered measures the outer width even though
        // the ring is hollow.
        for (int x = 0; x < v.getWidth(); ++x)
            if (alpha(f.layer(8), x, y) > 127)
            {
                left = left < 0 ? x : left;
                right = x;
            }
        // Both end pixels belong to the ring, hence the + 1.
        return left < 0 ? 0.0f : static_cast<float>(right - left + 1);
    };
    // At this size the full ring is 18.6 pixels across and its stroke 2.25, half of which lies
    // outside on each side.
    const float d = 0.034f * v.zoom_window().draw_h();
    const float stroke = 3.4f * 0.0007f * v.zoom_window().draw_w();
    EXPECT_NEAR(ring_width(1.0f), d + stroke, 1.5f);
    // The diameter is scaled by 0.4 + 0.6 * fade, so a half fade gives 0.7 * 18.6 + 2.25 = 15.2
    // pixels.
    EXPECT_NEAR(ring_width(0.5f), 0.7f * d + stroke, 1.5f);
    EXPECT_EQ(ring_width(0.0f), 0.0f) << "no ring";
    // Hovering draws the ring even at fade 0, where the same scaling leaves 0.4 of the diameter.
    CurveViewAccess::selection(v).hover_start = { 1, -1 };
    EXPECT_NEAR(ring_width(0.0f), 0.4f * d + stroke, 1.5f) << "a hovered point's ring";
}

TEST(CurveView, CompositeColoursAndCaching)
{
    ViewFixture f(1000, 600, store_through({ { 0.0f, 0.5f }, { 1.0f, 0.5f } }));
    auto& v = *f.view;
    auto image = f.paint();
    // Background where nothing is drawn: black brightened, opaque RGB 9, 9, 9.
    EXPECT_EQ(image.getPixelAt(3, 3).getARGB(), 0xff090909u);
    // The curve line is white through its middle.
    const int mid = juce::roundToInt(v.value_y(0.5f));
    // 0.53 lies between the grid lines at 8/16 and 9/16, so no vertical line mixes into the probe.
    const int x = static_cast<int>(v.zoom_x(0.53f));
    for (auto c :
         { image.getPixelAt(x, mid).getRed(), image.getPixelAt(x, mid).getGreen(), image.getPixelAt(x, mid).getBlue() })
        EXPECT_GT(c, 230);
    // Under the line the area's gradient of seagreen over the background, and the grid's grey on
    // its lines.
    const int y = juce::roundToInt(v.value_y(0.3f));
    // t runs from 0 at the top of the drawing area to 1 at its bottom. At the value 0.3 it is
    // about 0.7, so the opacity is 0.776 * 0.3 + 0.37 * 0.7 = 0.49.
    const float t = (static_cast<float>(y) - v.zoom_window().draw_y0()) / v.zoom_window().draw_h();
    const float a = (0xc6 / 255.0f) * (1.0f - t) + 0.37f * t;
    const auto want = juce::Colour(9, 9, 9).interpolatedWith(juce::Colours::seagreen, a);
    const auto got = image.getPixelAt(x, y);
    // The margin of 3 takes up the rounding of the gradient and of the blending.
    EXPECT_NEAR(got.getRed(), want.getRed(), 3);
    EXPECT_NEAR(got.getGreen(), want.getGreen(), 3);
    EXPECT_NEAR(got.getBlue(), want.getBlue(), 3);
    // The probe is on the grid line at 4/16 and above the flat curve, so the area's green is not
    // in it and the grey stays neutral.
    const auto line = image.getPixelAt(static_cast<int>(v.zoom_x(0.25f)), juce::roundToInt(v.value_y(0.8f)));
    EXPECT_GT(line.getRed(), 9);
    EXPECT_EQ(line.getRed(), line.getGreen());
    // The handle colour.
    std::unique_ptr<KALP_SHAPE_Store> steep(store_through({ { 0.0f, 0.0f }, { 1.0f, 1.0f } }));
    v.take_current_shape(*steep);
    image = f.paint();
    // The only segment is straight, so its handle sits at its middle.
    const auto handle = juce::Point<float>(v.zoom_x(0.5f), v.value_y(0.5f));
    // The radius is half of 0.017 * 546, about 4.6 pixels, which puts the probe on the ring and
    // not in its centre.
    const float r = 0.017f * v.zoom_window().draw_h() / 2.0f;
    const auto ring = image.getPixelAt(juce::roundToInt(handle.x + r), juce::roundToInt(handle.y));
    // The ring is thin and antialiased where it is probed, hence the wide margin.
    EXPECT_NEAR(ring.getRed(), 204, 40);
    EXPECT_GT(ring.getRed(), ring.getGreen());

    // Block mode: the frame in the accent colour at 5/7, the block range in light green mixed toward
    // royal blue at 0.22 over the ground, above the curve.
    v.take_current_shape(*std::unique_ptr<KALP_SHAPE_Store>(store_through({ { 0.0f, 0.5f }, { 1.0f, 0.5f } })));
    CurveViewAccess::tools(v).set_block_mode(true);
    CurveViewAccess::block(v).range = { 0.25f, 0.5f };
    // The fades are set to their end values directly, so no tick is needed and the colours are
    // exact.
    CurveViewAccess::fades(v).block_tool = CurveViewAccess::fades(v).block_tint = 1.0f;
    CurveViewAccess::fades(v).selection_shown = 0.0f;
    v.mark_all_layers_dirty();
    image = f.paint();
    // A row at 0.8 is above the flat curve at 0.5, so the area is not mixed into the probes.
    const int above = juce::roundToInt(v.value_y(0.8f));
    const auto near = [](juce::Colour seen, juce::Colour expected)
    {
        // Mixing in 8 bits may round differently at each stage, so every channel is allowed to be
        // 2 off.
        return std::abs(seen.getRed() - expected.getRed()) <= 2 &&
               std::abs(seen.getGreen() - expected.getGreen()) <= 2 &&
               std::abs(seen.getBlue() - expected.getBlue()) <= 2;
    };
    // The integer division gives 32, 99 and 62: seagreen at 5/7.
    const auto frame = juce::Colour(46 * 5 / 7, 139 * 5 / 7, 87 * 5 / 7);
    // Probed on the right side: block mode draws the start marker over the left one.
    EXPECT_TRUE(near(image.getPixelAt(static_cast<int>(v.zoom_x(1.0f)), above), frame))
        << image.getPixelAt(static_cast<int>(v.zoom_x(1.0f)), above).toDisplayString(true);
    // Light green mixed 0.64 toward royal blue is about (93, 153, 196); 0.22 of that over the
    // ground gives about (28, 41, 50).
    const auto range = juce::Colour(9, 9, 9).interpolatedWith(
        juce::Colours::lightgreen.interpolatedWith(juce::Colours::royalblue, 0.64f), 0.22f);
    EXPECT_TRUE(near(image.getPixelAt(static_cast<int>(v.zoom_x(0.4f)), above), range))
        << image.getPixelAt(static_cast<int>(v.zoom_x(0.4f)), above).toDisplayString(true);
    CurveViewAccess::tools(v).set_block_mode(false);
    // All the fades return to their defaults, so the block mode leaves nothing in the frame
    // compared below.
    CurveViewAccess::fades(v) = {};
    v.take_current_shape(*steep);
    image = f.paint();

    // A paint with nothing dirty redraws no layer and draws the same picture.
    const auto counts = CurveViewAccess::layers(v).redraws();
    const auto again = f.paint();
    EXPECT_EQ(CurveViewAccess::layers(v).redraws(), counts);
    EXPECT_EQ(again.getPixelAt(x, mid), image.getPixelAt(x, mid));
    // A paint after a tick with nothing moving also redraws nothing.
    f.tick(5);
    // The tick itself must not mark a layer when no fade or setting has changed.
    f.paint();
    EXPECT_EQ(CurveViewAccess::layers(v).redraws(), counts);
}

TEST(CurveView, ModesWithoutACurveAndDamagedShapes)
{
    ViewFixture f;
    auto& v = *f.view;
    f.paint();
    for (int mode : { 4, 5, 6 })
    {
        f.sg->data->SG_MODE = mode;
        f.tick(5);
        // The counters are read after the tick, so what is checked is that the paint leaves every
        // layer alone.
        const auto counts = CurveViewAccess::layers(v).redraws();
        const auto image = f.paint();
        EXPECT_EQ(CurveViewAccess::layers(v).redraws(), counts) << mode;
        // The centre stays fully transparent: not even the background is drawn in these modes.
        EXPECT_EQ(image.getPixelAt(500, 300).getAlpha(), 0) << mode;
    }
    // Back in a mode with a curve, since otherwise the paints below would not reach the drawing of
    // the empty shape.
    f.sg->data->SG_MODE = 1;

    // A shape without segments, and speeds that are not numbers.
    std::unique_ptr<KALP_SHAPE_Store> none(new KALP_SHAPE_Store());
    v.take_current_shape(*none);
    // Neither the grids nor the paint may rely on a first or last segment; getting through these
    // calls is the check.
    v.Generate_Move_All_Select_Grid(true);
    v.Generate_Move_All_Block_Grid();
    f.paint();
    for (float sp : { NAN, INFINITY, -INFINITY })
    {
        v.set_shape_speed(sp);
        f.tick(5);
        // A speed that is not finite is shown as the neutral 1.
        EXPECT_EQ(CurveViewAccess::ticks(v).shown_speed, 1.0f);
    }
}

TEST(CurveView, AnIdleViewAsksNoRepaint)
{
    ViewFixture f;
    auto& v = *f.view;
    f.paint();
    f.run(1000); // the pointer-outside fade settles
    // The count is taken after everything has settled, and the checks below are relative to it.
    const auto asked = CurveViewAccess::ticks(v).repaints;
    f.run(1000);
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, asked);

    // What moves asks for one: a layer marked by a post, a trace the frame drew, a flash.
    std::unique_ptr<KALP_SHAPE_Store> shape(store_through({ { 0.0f, 0.2f }, { 1.0f, 0.8f } }));
    v.take_current_shape(*shape);
    f.tick(5);
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, asked + 1);
    // The paint clears the layers' marks; with them still set, the following ticks would ask
    // again.
    f.paint();
    f.run(100);
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, asked + 1);
    // Writing the position stands in for a trace having been drawn; it earns one repaint and not
    // one per tick.
    v.visualiser_canvas()->last_x[0] = 12.0f;
    f.run(100);
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, asked + 2);
    v.flash(1);
    f.run(1000);
    // 0.4 s of ticks of 5 ms make 80 repaints; the margin of 1 is for the tick on which the fade
    // reaches zero.
    EXPECT_NEAR(CurveViewAccess::ticks(v).repaints, asked + 2 + 80, 1) << "0.4 s of the violet flash's fade";

    // Without skipping, every tick repaints.
    const auto before = CurveViewAccess::ticks(v).repaints;
    // The switch is static and holds for every view, so it is turned on again before anything else
    // runs.
    KALP_SG_EDITOR_CURVE_VIEW::set_unchanged_frame_skipping(false);
    f.run(50);
    KALP_SG_EDITOR_CURVE_VIEW::set_unchanged_frame_skipping(true);
    // 50 ms are 10 ticks, each with a repaint although nothing moves.
    EXPECT_EQ(CurveViewAccess::ticks(v).repaints, before + 10);
}

// A shape of 8000 segments is drawn from a few points per pixel column: its line lies where the
// same curve of two segments draws it, and a spike one segment wide still reaches its height.
TEST(CurveView, AShapeOfThousandsOfSegmentsDrawsTheSameLineAndKeepsANarrowSpike)
{
    const auto triangle = [](float x) { return x < 0.5f ? 2.0f * x : 2.0f - 2.0f * x; };
    std::vector<std::pair<float, float>> dense;
    // Both ends are included, so 8001 points make 8000 segments, each about 946 / 8000 = 0.12
    // pixels wide.
    for (int i = 0; i <= 8000; ++i)
    {
        const float x = static_cast<float>(i) / 8000.0f;
        dense.push_back({ x, triangle(x) });
    }
    // Here the triangle has the value 0.5, so the spike stands up to the full height over one
    // single point.
    dense[2000].second = 1.0f; // at x = 0.25
    ViewFixture simple(1000, 600, store_through({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }));
    ViewFixture big(1000, 600, store_through(dense));
    simple.paint();
    big.paint();
    const auto& a = simple.layer(5);
    const auto& b = big.layer(5);
    const auto centre = [](const juce::Image& mask, int x)
    {
        // The mean row weighted by alpha finds the line's middle to a fraction of a pixel. A
        // column without any line gives -100, so a gap in one of the two images alone cannot pass
        // the comparison.
        float sum = 0.0f, weight = 0.0f;
        for (int y = 0; y < mask.getHeight(); ++y)
        {
            const auto w = static_cast<float>(alpha(mask, x, y));
            sum += w * static_cast<float>(y);
            weight += w;
        }
        return weight > 0.0f ? sum / weight : -100.0f;
    };
    const auto& v = *big.view;
    const int spike = static_cast<int>(std::lround(v.zoom_x(0.25f)));
    const int peak = static_cast<int>(std::lround(v.zoom_x(0.5f)));
    for (int x = static_cast<int>(v.zoom_x(0.02f)); x < static_cast<int>(v.zoom_x(0.98f)); ++x)
    {
        // Near the spike the two curves differ by design, and at the peak the two sides of the
        // line meet in a corner.
        if (std::abs(x - spike) <= 4 || std::abs(x - peak) <= 4)
            continue;
        EXPECT_NEAR(centre(a, x), centre(b, x), 1.0f) << x;
        // Both masks are read along the same row, so a line that is shifted or of another
        // thickness shows up as a different coverage.
        EXPECT_NEAR(coverage(a, static_cast<int>(centre(a, x)), x - 2, x + 2),
                    coverage(b, static_cast<int>(centre(a, x)), x - 2, x + 2), 1.5f)
            << x;
    }
    // Starting from the height makes the check fail if no pixel of the spike is found.
    int top = b.getHeight();
    // The spike is about a quarter of a pixel wide at its foot, so rounding may put it into a
    // neighbouring column; the first row found is its highest.
    for (int y = 0; y < b.getHeight(); ++y)
        if (alpha(b, spike, y) > 0 || alpha(b, spike - 1, y) > 0 || alpha(b, spike + 1, y) > 0)
        {
            top = y;
            break;
        }
    EXPECT_LE(static_cast<float>(top), v.value_y(1.0f));
}
