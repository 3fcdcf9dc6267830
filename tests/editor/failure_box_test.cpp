// Load and save failures open asynchronous boxes one at a time while the frame behind keeps running.
// The open load_failed box is compared with tests/editor/reference/failure_box_530.png; with
// TESSMAR_UPDATE_REFERENCE set to a folder the snapshot is written there instead.
#include "gui/fonts.h"
#include "post_fixtures.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

namespace
{

using namespace tessmar_test;
using tessmar::gui::AsyncBoxes;

const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

// Pixels whose channels differ by more than `tolerance` anywhere.
int differing_pixels(const juce::Image& a, const juce::Image& b, int tolerance)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            const int d = std::max({ std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                                     std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha()) });
            n += d > tolerance ? 1 : 0;
        }
    return n;
}

TEST(FailureBoxes, OneAtATimeWhileTheFrameKeepsUpdating)
{
    // The editor holds the font look while it is open; the boxes draw with its embedded faces.
    juce::SharedResourcePointer<tessmar::gui::FontLookAndFeel> fonts;
    close_all_boxes();
    juce::MidiKeyboardState keys;
    auto frame = make_frame(keys, false);
    frame->addToDesktop(0);
    frame->setVisible(true);
    frame->startTimer(KALP_GUI_MAIN::kTimerMs);

    dispatch(*frame, { make_post(PostCode::load_failed), make_post(PostCode::load_no_end_marker) });
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    auto* box = AsyncBoxes::showing();
    EXPECT_EQ(AsyncBoxes::showing_options().getMessage(), "Could not load Preset...(error 1)");
    EXPECT_EQ(box->getName(), "Failed to Load...");
    EXPECT_EQ(box->getAlertType(), juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ(AsyncBoxes::queued(), 1); // load_no_end_marker waits
    pump_for(100);                      // let the box finish its first paint

    const auto shot = box->createComponentSnapshot(box->getLocalBounds(), true, 1.0f);
    const auto reference_file =
        juce::File(TESSMAR_TEST_DATA_DIR).getSiblingFile("editor").getChildFile("reference/failure_box_530.png");
    if (const auto out = juce::SystemStats::getEnvironmentVariable("TESSMAR_UPDATE_REFERENCE", {}); out.isNotEmpty())
    {
        const auto file = juce::File(out).getChildFile("failure_box_530.png");
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat().writeImageToStream(shot, stream);
    }
    else
    {
        const auto reference = juce::ImageFileFormat::loadFrom(reference_file);
        ASSERT_TRUE(reference.isValid()) << reference_file.getFullPathName();
        ASSERT_EQ(shot.getBounds(), reference.getBounds());
        // Anti-aliased edges may move by a level or two; the text and layout may not.
        EXPECT_LE(differing_pixels(shot, reference, 24), shot.getWidth() * shot.getHeight() / 500);
    }

    // Behind the box the frame runs on: its cover fades and a meter post raises the peak. The cover is
    // raised again first: on a slow run it may already have faded out completely.
    frame->cover = KALP_GUI_MAIN::kCoverMax;
    const float cover = frame->cover;
    auto* peak = make_post(PostCode::input_meter);
    peak->val1 = 0.8f;
    peak->val2 = 0.4f;
    dispatch_one(*frame, peak);
    EXPECT_EQ(PresetBarAccess::meter_in(*frame->preset_bar).input_peak[0], 0.8f);
    // The idle tick may be tens of milliseconds apart under load: wait for the next fade step.
    EXPECT_TRUE(pump_until_true([&] { return frame->cover < cover; }));
    EXPECT_EQ(AsyncBoxes::showing(), box);

    // Return closes it; the queued load_no_end_marker box comes up.
    EXPECT_TRUE(static_cast<juce::Component*>(box)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_TRUE(pump_until_true(
        [] { return AsyncBoxes::showing_options().getMessage() == "Could not load Preset...(error 2)"; }));
    EXPECT_EQ(AsyncBoxes::queued(), 0);
    close_all_boxes();
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    frame->removeFromDesktop();
}

} // namespace
