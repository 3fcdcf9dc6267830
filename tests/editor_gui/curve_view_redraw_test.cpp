// The curve view redraws only the layers a press, a drag step or a release marks: the frame drawn
// that way must equal the frame drawn with every layer redrawn.
#include "curve_fixtures.h"
#include "curve_view_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include "curve_view_access.h"

namespace
{

using curve_view_fixture::ViewFixture;
using View = KALP_SG_EDITOR_CURVE_VIEW;

// The first differing pixel, or none.
std::optional<juce::Point<int>> first_difference(const juce::Image& a, const juce::Image& b)
{
    // The rows are compared as raw bytes first, and the slow pixel by pixel search runs just for a
    // row that differs. The size and pixel stride come from the first image alone, so both images
    // must share size and format.
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    // This counts the pixels of a row without any padding at its end, whose bytes carry no
    // picture.
    const auto bytes = static_cast<size_t>(a.getWidth() * da.pixelStride);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), bytes) != 0)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return juce::Point<int>(x, y);
    return std::nullopt;
}

const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);

void press(ViewFixture& f, juce::Point<float> p)
{
    // The press position is kept so that a case can place its drag relative to it.
    f.down = p;
    f.view->mouseDown(f.event(p, left));
}
void drag(ViewFixture& f, juce::Point<float> p)
{
    f.view->mouseDrag(f.event(p, left, 1, true));
}
void release(ViewFixture& f, juce::Point<float> p, bool dragged)
{
    f.view->mouseUp(f.event(p, left, 1, dragged));
}

TEST(CurveViewRedraw, EditsRedrawOnlyTheirLayersWithTheSamePixels)
{
    struct Case
    {
        const char* name;
        // The set-up runs before the reference frame and the edit after it, so only the edit's own
        // redraws are counted.
        std::function<void(ViewFixture&)> set_up, edit;
        bool grid_redrawn; // the edit switches the tool the grid is drawn for
    };
    const std::vector<Case> cases {
        { "drag step with every point selected",
          [](ViewFixture& f)
          {
              // Each inner point is the start of one segment, so marking every start and then the
              // last segment's end selects all points.
              for (auto& s : CurveViewAccess::edited(*f.view)->segments)
                  s->selected_start = true;
              CurveViewAccess::edited(*f.view)->segments.back()->selected_end = true;
          },
          [](ViewFixture& f)
          {
              const auto& s = *CurveViewAccess::edited(*f.view)->segments[3];
              press(f, f.at(s.x1, s.y1));
              drag(f, f.down + juce::Point<float>(0.0f, 30.0f));
          },
          false },
        { "block move step",
          [](ViewFixture& f)
          {
              CurveViewAccess::tools(*f.view).choose(View::Tool::block);
              CurveViewAccess::tools(*f.view).set_block_mode(true);
              // Both ranges take the same value; the press at 0.375 then falls in the middle of
              // the block and the drag moves it by 0.1.
              CurveViewAccess::block(*f.view).range = CurveViewAccess::selection(*f.view).remembered = { 0.25f, 0.5f };
          },
          [](ViewFixture& f)
          {
              press(f, f.at(0.375f, 0.125f));
              drag(f, f.at(0.475f, 0.125f));
          },
          false },
        { "press on the line inserting a point, and its release", [](ViewFixture&) {},
          [](ViewFixture& f)
          {
              const float x = 0.28f;
              // The height is read from the curve at the same x, so the press lands on the line
              // itself.
              const auto p =
                  f.at(x, CurveViewAccess::edited(*f.view)->get_value_at_X_Position(x, &curve_view_fixture::curves()));
              press(f, p);
              release(f, p, false);
          },
          false },
        { "block click that takes the block tool from a pencil's grid",
          [](ViewFixture& f)
          {
              CurveViewAccess::tools(*f.view).choose(View::Tool::step_pencil);
              CurveViewAccess::tools(*f.view).set_block_mode(true);
          },
          [](ViewFixture& f)
          {
              press(f, f.at(0.2f, 0.98f));
              release(f, f.at(0.2f, 0.98f), false);
          },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ViewFixture f(791, 800, tessmar_test::make_store(tessmar_test::wavy_segments(8)).release());
        c.set_up(f);
        // Every layer is drawn afresh after a second of ticks, so running fades have settled and
        // cannot add to the difference the edit makes.
        f.view->mark_all_layers_dirty();
        f.run(1000);
        const auto before = f.paint();
        // This is a copy taken after the reference paint; the counters go on rising in the view.
        const auto redraws = CurveViewAccess::layers(*f.view).redraws();

        c.edit(f);
        const auto edited = f.paint();
        // Comparing the change with the flag fails both ways: on a grid redrawn needlessly and on
        // one left stale.
        EXPECT_EQ(CurveViewAccess::layers(*f.view).redraws()[0] != redraws[0], c.grid_redrawn);
        EXPECT_EQ(CurveViewAccess::layers(*f.view).redraws()[1], redraws[1]) << "the block frame stays";
        // Without this check an edit that did nothing would pass the comparison below.
        EXPECT_TRUE(first_difference(before, edited).has_value()) << "the edit shows";

        // No tick runs between the two paints, so the fades stand at the same values in both
        // frames.
        f.view->mark_all_layers_dirty();
        const auto full = f.paint();
        const auto at = first_difference(edited, full);
        // The message is built only when the check fails, which is when there is a point to read.
        EXPECT_FALSE(at.has_value()) << "differs from the full redraw at " << at->toString();
    }
}

} // namespace

// The area under the curve is written into its mask column by column; each column must carry the
// coverage JUCE's rectangle fill gives the same column, at any window and size.
TEST(CurveViewRedraw, AreaColumnsMatchRectangleFills)
{
    struct Case
    {
        int w, h;
        std::array<float, 2> window;
    };
    for (const auto& c : std::vector<Case> { { 791, 800, { 0.0f, 1.0f } },
                                             { 791, 800, { 0.45f, 0.55f } },
                                             { 300, 37, { 0.0f, 1.0f } },
                                             { 123, 401, { 0.2f, 0.3f } } })
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " window " << c.window[0]);
        ViewFixture f(c.w, c.h, tessmar_test::make_store(tessmar_test::wavy_segments(64)).release());
        auto& v = *f.view;
        CurveViewAccess::zoom(v).current = CurveViewAccess::zoom(v).target = c.window;
        // The mapping has to take in the new window before it is used for drawing and for the
        // expected columns.
        v.update_mapping();
        v.mark_all_layers_dirty();
        f.paint();

        juce::Image expected(juce::Image::SingleChannel, c.w, c.h, true);
        {
            juce::Graphics g(expected);
            g.setColour(juce::Colours::white);
            const float bottom = v.zoom_window().draw_y0() + v.zoom_window().draw_h();
            // Zoomed to 0.45..0.55 at a width of 791, curve x = 0 lies near pixel -3346, so the
            // first column can be far left of the image.
            const auto x_start = static_cast<int64_t>(v.zoom_x(0.0f));
            const int64_t n = static_cast<int64_t>(v.zoom_x(1.0f)) - x_start;
            // The bounds keep the columns that are both on the curve and inside the image; a start
            // of -3345 makes i begin at 3345, which is pixel 0.
            for (int64_t i = std::max<int64_t>(0, -x_start); i <= std::min<int64_t>(n + 1, c.w - 1 - x_start); ++i)
            {
                // Dividing by n + 1 makes the last column exactly x = 1. The division is done in
                // double and rounded to float once.
                const auto x = static_cast<float>(static_cast<double>(i) / static_cast<double>(n + 1));
                if (x < 0.0f || x > 1.0f)
                    continue;
                const float y =
                    v.value_y(CurveViewAccess::edited(v)->get_value_at_X_Position(x, &curve_view_fixture::curves()));
                // Pixel rows grow downwards, so a value on or below the bottom edge leaves nothing
                // to fill.
                if (y < bottom)
                    g.fillRect(juce::Rectangle<float>(static_cast<float>(x_start + i), y, 1.0f, bottom - y));
            }
        }
        const auto at = first_difference(f.layer(4), expected);
        EXPECT_FALSE(at.has_value()) << "differs at " << at->toString();
    }
}
