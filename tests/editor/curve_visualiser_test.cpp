// The engine's visualiser traces drawn into the curve view's two images.
// Probes are taken against the vertical layouts of the four modes on a 200 x 100 image.
#include "post_fixtures.h"
#include "posts/curve_visualiser.h"
#include "posts/post_payloads.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

using namespace tessmar_test;

constexpr int kW = 200;
constexpr int kH = 100;

struct CurveVisualiser : public ::testing::Test
{
    void SetUp() override
    {
        canvas.bounds = { 0.0f, 0.0f, static_cast<float>(kW), static_cast<float>(kH) };
        canvas.colours = { juce::Colour(0xffff0000), juce::Colour(0xff0000ff) };
        canvas.remake_images();
    }

    const juce::Image& image(int slot = 0) { return canvas.images[static_cast<size_t>(slot)]; }
    int alpha(int x, int y, int slot = 0) { return image(slot).getPixelAt(x, y).getAlpha(); }

    // Draws one block, which the caller no longer holds.
    void send(VISUALIZER_for_WTS_Structure* record)
    {
        tessmar::editor::draw_curve_visualiser(canvas, *record);
        free_post_payload(PostPayload::visualiser, record);
    }

    // A record for this view: slot 0, the given mode, start and count, one column per sample.
    void send_trace(int mode, int start, int count = 20, float first = 0.5f, float second = -0.5f, int slot = 0)
    {
        send(make_visualiser(slot, 0, 0, kW, kH, mode, start, count, 1, first, second));
    }

    std::vector<juce::uint32> pixels(int slot = 0)
    {
        std::vector<juce::uint32> out;
        const juce::Image::BitmapData data(image(slot), juce::Image::BitmapData::readOnly);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out.push_back(data.getPixelColour(x, y).getARGB());
        return out;
    }

    tessmar::editor::CurveVisualiserCanvas canvas;
};

// Per mode: rows (at column 20, inside the block) that must be drawn and rows that must stay clear.
TEST_F(CurveVisualiser, EachModeDrawsItsLayoutAtTheBlocksColumns)
{
    struct Case
    {
        int mode;
        std::vector<int> drawn;
        std::vector<int> clear;
        bool faint; // modes 1 and 3 draw at 0.17 of the colour's alpha
    };
    const Case cases[] = {
        { 0, { 75 }, { 10, 25, 50, 90 }, false },       // one line at H/2 + H/2 x 0.5
        { 1, { 55, 70, 95 }, { 10, 40, 45 }, true },    // a bar from H up to 2H - (H + H x 0.5)
        { 2, { 87, 12 }, { 30, 50, 70, 98 }, false },   // lines at 3H/4 + H/4 x 0.5 and H/4 - H/4 x 0.5
        { 3, { 80, 95, 5, 20 }, { 35, 50, 65 }, true }, // bars: H down to 75, and 0 down to 25
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        canvas.remake_images();
        send_trace(c.mode, 10);
        for (const int y : c.drawn)
        {
            EXPECT_GT(alpha(20, y), 0) << "row " << y;
            if (c.faint)
                EXPECT_LE(alpha(20, y), 90) << "row " << y;
            else
                EXPECT_GE(alpha(20, y), 150) << "row " << y;
            EXPECT_GT(image().getPixelAt(20, y).getRed(), image().getPixelAt(20, y).getBlue());
        }
        for (const int y : c.clear)
            EXPECT_EQ(alpha(20, y), 0) << "row " << y;
        // Nothing before the block's first sample or after its last.
        for (int y = 0; y < kH; ++y)
        {
            EXPECT_EQ(alpha(5, y), 0);
            EXPECT_EQ(alpha(40, y), 0);
        }
        EXPECT_TRUE(image(1).isValid());
        for (int y = 0; y < kH; ++y)
            EXPECT_EQ(alpha(20, y, 1), 0); // slot 1 untouched
    }
}

TEST_F(CurveVisualiser, ARecordForAnotherGeometryLeavesTheImageBitIdentical)
{
    send_trace(0, 10);
    const auto before = pixels();
    const int mismatches[][4] = { { 1, 0, kW, kH }, { 0, 1, kW, kH }, { 0, 0, kW - 1, kH }, { 0, 0, kW, kH + 1 } };
    for (const auto& m : mismatches)
        send(make_visualiser(0, m[0], m[1], m[2], m[3], 0, 30, 20, 1, -0.5f, 0.5f));
    EXPECT_EQ(pixels(), before);
    EXPECT_EQ(canvas.last_x[0], 10.0f);
}

TEST_F(CurveVisualiser, ARepeatedStartClearsItsColumnsAndDrawsNothing)
{
    send_trace(0, 10);
    ASSERT_GT(alpha(20, 75), 0);
    send_trace(0, 10); // the same x again: its columns are cleared, nothing drawn
    EXPECT_EQ(alpha(20, 75), 0);
    send(make_visualiser(0, 0, 0, kW, kH, 0, 10, 20, 1000, 0.5f, 0.5f)); // x = 0.01 differs by more than 0.001
    send(make_visualiser(0, 0, 0, kW, kH, 0, 10, 20, 1001, 0.5f, 0.5f)); // x = 0.00999: within 0.001 of it
    EXPECT_NEAR(canvas.last_x[0], 0.01f, 1e-6f);
    send_trace(0, 11);
    EXPECT_GT(alpha(20, 75), 0);
}

TEST_F(CurveVisualiser, ABlockPastTheRightEdgeWrapsToTheLeft)
{
    send_trace(0, 190);
    EXPECT_GT(alpha(195, 75), 0);
    EXPECT_GT(alpha(5, 75), 0);
    EXPECT_EQ(alpha(15, 75), 0);
}

TEST_F(CurveVisualiser, FarAndBrokenRecordsStayInsideTheImage)
{
    send_trace(0, 50);
    ASSERT_GT(alpha(60, 75), 0);
    // Starting past twice the width: the clearing wraps over the whole image, nothing lands outside.
    send_trace(0, 2 * kW + 50);
    EXPECT_EQ(alpha(60, 75), 0);
    EXPECT_EQ(image().getWidth(), kW);

    const auto before = pixels();
    send(make_visualiser(0, 0, 0, kW, kH, -1, 10, 20, 1, 0.5f, 0.5f)); // negative mode
    send(make_visualiser(0, 0, 0, kW, kH, 0, 10, 20, 0, 0.5f, 0.5f));  // step 0
    send(make_visualiser(0, 0, 0, kW, kH, 0, 10, 20, -3, 0.5f, 0.5f)); // negative step
    send(make_visualiser(5, 0, 0, kW, kH, 0, 10, 20, 1, 0.5f, 0.5f));  // no such slot
    send(make_visualiser(-1, 0, 0, kW, kH, 0, 10, 20, 1, 0.5f, 0.5f));
    EXPECT_EQ(pixels(), before);

    // A huge count over a short sample vector, huge and negative starts: bounded by the samples.
    auto* huge = make_visualiser(0, 0, 0, kW, kH, 0, 30, 20, 1, 0.5f, 0.5f);
    huge->POINT_COUNT = INT_MAX;
    send(huge);
    send(make_visualiser(0, 0, 0, kW, kH, 3, INT_MAX, 20, 1, 0.5f, 0.5f));
    send(make_visualiser(0, 0, 0, kW, kH, 1, INT_MIN, 20, 1, 0.5f, 0.5f));
    auto* no_points = make_visualiser(0, 0, 0, kW, kH, 0, 70, 20, 1, 0.5f, 0.5f);
    delete no_points->POINTS;
    no_points->POINTS = nullptr;
    send(no_points);
    send(make_visualiser(0, 0, 0, kW, kH, 1, 120, 20, 1, 0.0f, 0.0f)); // bars of no height
    send(make_visualiser(0, 0, 0, kW, kH, 3, 140, 20, 1, 0.0f, 0.0f));
    auto* nan_samples = make_visualiser(0, 0, 0, kW, kH, 2, 90, 20, 1, std::nanf(""), INFINITY);
    send(nan_samples);
    EXPECT_EQ(image().getWidth(), kW);
    EXPECT_EQ(image().getHeight(), kH);
}

TEST_F(CurveVisualiser, ItStoresTheCycleLengthAndWidensTheDisplayWindow)
{
    canvas.display_window = { 0.7f, 0.702f };
    send_trace(0, 10);
    EXPECT_EQ(canvas.cycle_seconds, 1.5f);
    EXPECT_NEAR(canvas.display_window[0], 0.692f, 1e-6f);
    EXPECT_NEAR(canvas.display_window[1], 0.702f, 1e-6f);
}

} // namespace
