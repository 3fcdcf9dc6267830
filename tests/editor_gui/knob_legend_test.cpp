// The tool panel's slot legends: texts and where they are drawn, the knob's place, the ids posted.
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "shape_editor/KALP_KNOB_SHOW.h"
#include "shape_editor/KALP_SG_EDITOR_TOOLS.h"

#include "SG_Process_Context.h"
#include "tool_panel_access.h"

#include <gtest/gtest.h>

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

struct Recorder : juce::Component
{
    std::vector<int> ids;
    void handleCommandMessage(int id) override { ids.push_back(id); }
};

juce::MouseEvent mouse_event(juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            { 5.0f, 5.0f }, now, 1, false);
}

std::unique_ptr<KALP_KNOB_SHOW> make_legend(int slot)
{
    return std::make_unique<KALP_KNOB_SHOW>(5200 + slot, 5219 + slot, 5238 + slot, slot);
}

juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), false, 1.0f);
}

// The legend's own drawing, without its knob.
juce::Image legend_only(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paint(g);
    return image;
}

// The middle row of the drawn text (mean of the first and last rows with ink); -1 without ink.
double text_middle(const juce::Image& image)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
            {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return first < 0 ? -1.0 : 0.5 * (first + last);
}

TEST(KnobLegend, TextsAndTheirPlaces)
{
    const char* expected[] = { "In",     "Up", "Down", "Inertia", "MORPH", "Rate", "Sync",  "REC",  "Retrig",
                               "Resync", "A",  "D",    "S",       "R",     "Trig", "Other", "Proc", "Mixer" };
    for (int slot = 0; slot < 18; ++slot)
        EXPECT_STREQ(KALP_KNOB_SHOW::legend(slot), expected[slot]) << slot;
    for (const int slot : { -1, 18, 19, 1000 })
        EXPECT_STREQ(KALP_KNOB_SHOW::legend(slot), "") << slot;

    // 80 x 100: text 20 px high in the top 30 rows, MORPH's rows 11 lower; white at 0x66.
    auto plain = make_legend(0);
    auto morph = make_legend(4);
    auto beyond = make_legend(18);
    for (auto* legend : { plain.get(), morph.get(), beyond.get() })
        legend->setSize(80, 100);
    const auto plain_image = legend_only(*plain);
    const double plain_middle = text_middle(plain_image);
    EXPECT_NEAR(plain_middle, 15.0, 3.0);
    EXPECT_NEAR(text_middle(legend_only(*morph)) - plain_middle, 11.0, 1.0);
    EXPECT_EQ(tessmar_test::covered_pixels(legend_only(*beyond)), 0);
    int strongest = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            strongest = std::max(strongest, static_cast<int>(plain_image.getPixelAt(x, y).getAlpha()));
    EXPECT_EQ(strongest, 0x66);

    // The knob: a square of 0.82 H centred, then 0.19 H lower.
    EXPECT_EQ(plain->knob->getBounds(), juce::Rectangle<int>(-1, 28, 82, 82));
}

TEST(KnobLegend, KnobMessagesBecomeSlotIds)
{
    for (const int slot : { 0, 4, 17 })
    {
        Recorder panel;
        auto legend = make_legend(slot);
        panel.addAndMakeVisible(*legend);
        legend->record->value = 0.625f;
        // As the knob posts them: 1 at a press, 0 for each change, 2 at the release.
        for (const int message : { 1, 0, 0, 2, 7 })
            legend->postCommandMessage(message);
        ASSERT_TRUE(tessmar_test::pump_until([&] { return panel.ids.size() >= 3; })) << slot;
        tessmar_test::pump_messages(20);
        EXPECT_EQ(panel.ids, (std::vector<int> { 5200 + slot, 5200 + slot, 5238 + slot })) << slot;
        EXPECT_EQ(legend->value, 0.625f);
    }
}

TEST(KnobLegend, HoverAndPressesAndStoredFlags)
{
    Recorder panel;
    auto legend = make_legend(4);
    panel.addAndMakeVisible(*legend);
    legend->setSize(80, 100);
    const auto before = snapshot(*legend);

    legend->mouseEnter(mouse_event(*legend));
    legend->mouseDown(mouse_event(*legend));
    legend->mouseExit(mouse_event(*legend));
    legend->press_ignore = 1;
    legend->mouseDown(mouse_event(*legend));
    ASSERT_TRUE(tessmar_test::pump_until([&] { return panel.ids.size() >= 2; }));
    tessmar_test::pump_messages(20);
    EXPECT_EQ(panel.ids, (std::vector<int> { 5029, 5223 }));
    EXPECT_EQ(legend->toggled, 1);

    // The flags are kept for the tool panel; the drawing stays the same.
    legend->connected = true;
    const auto after = snapshot(*legend);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(after.getPixelAt(x, y).getARGB(), before.getPixelAt(x, y).getARGB()) << x << "," << y;

    // A zero-size legend draws and lays out nothing.
    const auto knob_bounds = legend->knob->getBounds();
    legend->setSize(0, 100);
    EXPECT_EQ(legend->knob->getBounds(), knob_bounds);
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(image);
    legend->paint(g);
    EXPECT_EQ(tessmar_test::covered_pixels(image), 0);
}

TEST(KnobLegend, ToolPanelHoldsOneHiddenLegendPerSlot)
{
    KALP_SG_EDITOR_TOOLS tools(nullptr, nullptr);
    for (int i = 0; i < KALP_SG_EDITOR_TOOLS::kKnobs; ++i)
    {
        const auto& legend = *ToolPanelAccess::knobs(tools)[static_cast<size_t>(i)];
        EXPECT_EQ(legend.slot, i);
        EXPECT_EQ(legend.value_command_id, 5200 + i);
        EXPECT_EQ(legend.click_command_id, 5219 + i);
        EXPECT_EQ(legend.release_command_id, 5238 + i);
        EXPECT_EQ(legend.getParentComponent(), &tools);
        EXPECT_FALSE(legend.isVisible());
    }

    // The engine's knob state reaches the legends and their knobs, except a knob being dragged.
    SG_EDITOR_SGC_FOR_GUI_UPDATE state {};
    state.slot_values[3] = 0.4f;
    state.slot_values[5] = 0.9f;
    ToolPanelAccess::knobs(tools)[5]->knob->dragging = true;
    tools.take_knob_state(state);
    EXPECT_EQ(ToolPanelAccess::knobs(tools)[3]->value, 0.4f);
    EXPECT_EQ(ToolPanelAccess::knobs(tools)[3]->record->value, 0.4f);
    EXPECT_EQ(ToolPanelAccess::knobs(tools)[5]->value, 0.0f);
}

} // namespace
