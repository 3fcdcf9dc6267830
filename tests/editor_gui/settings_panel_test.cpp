// The settings panel and its gear button: the shown toggles and their cells, the posts of clicks and
// hovers, the opening animation, the colours drawn, and the gear's posts and turn.
#include "gui/gui_clock.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "post_codes.h"
#include "recording_parent.h"
#include "widgets/settings_panel.h"

#include <gtest/gtest.h>

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar::gui::KALP_PREFERENCE_SHOW;
using tessmar::gui::KALP_SETTINGS;
using tessmar::gui::ManualGuiClock;
using tessmar_test::RecordingParent;

juce::MouseEvent mouse_event(juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, { 5.0f, 5.0f }, now, 1, false);
}

juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), false, 1.0f);
}

struct Posted
{
    int code, flag, a, b, c, d, e, f, g;
    float v1, v2, v3;
    bool has_text, has_payload;
};

std::vector<Posted> take_posts(POST_SENDER& outbox)
{
    std::vector<POST_RECORD*> posts;
    outbox.fill_all_posts(&posts);
    std::vector<Posted> out;
    for (auto* p : posts)
    {
        out.push_back({ p->code, p->flag, p->a, p->b, p->c, p->d, p->e, p->f, p->g, p->val1, p->val2, p->val3,
                        p->text != nullptr, p->payload != nullptr });
        POST_RECORD_delete(p);
    }
    return out;
}

// A 1000 x 100 panel in a recording parent: cells 170 x 40 at x 100, 270, 440, 610, 780 and
// y 1, 30, 59.
struct PanelRig
{
    RecordingParent bar;
    KALP_SETTINGS panel;

    PanelRig()
    {
        bar.setSize(1000, 100);
        bar.addAndMakeVisible(panel);
        panel.setBounds(0, 0, 1000, 100);
    }
};

TEST(SettingsPanel, ShowsFiveTogglesInTheirCells)
{
    PanelRig rig;
    struct Case
    {
        int option;
        juce::Rectangle<int> cell;
        const char* label;
    };
    const Case shown[] = {
        { 13, { 100, 1, 170, 40 }, "Fast Animation" },     { 7, { 270, 1, 170, 40 }, "MouseWheel (MW)" },
        { 18, { 780, 1, 170, 40 }, "Contrast Labels" },    { 10, { 610, 30, 170, 40 }, "Mouse Hide" },
        { 19, { 610, 59, 170, 40 }, "R.Click Knob Menu" },
    };
    int visible = 0;
    for (int i = 0; i < KALP_SETTINGS::options; ++i)
    {
        const auto& toggle = *rig.panel.toggles[static_cast<size_t>(i)];
        EXPECT_EQ(toggle.command_id, i);
        EXPECT_EQ(toggle.help_index, i);
        EXPECT_EQ(toggle.kind, tessmar::gui::KALP_SG_SELECTOR::kind_toggle);
        ASSERT_EQ(toggle.items.size(), 1);
        EXPECT_EQ(toggle.isVisible(), toggle.isEnabled()) << i;
        visible += toggle.isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visible, 5);
    EXPECT_EQ(rig.panel.toggles[0]->items[0], "ESC Exits Editor");
    EXPECT_EQ(rig.panel.toggles[23]->items[0], "Reveal After Rec");
    for (const auto& c : shown)
    {
        const auto& toggle = *rig.panel.toggles[static_cast<size_t>(c.option)];
        EXPECT_TRUE(toggle.isVisible() && toggle.isEnabled()) << c.option;
        EXPECT_EQ(toggle.getBounds(), c.cell) << c.option;
        EXPECT_EQ(toggle.items[0], c.label);
    }

    // A panel of no size lays nothing out and draws nothing.
    KALP_SETTINGS empty;
    empty.setSize(0, 80);
    for (const auto& toggle : empty.toggles)
        EXPECT_TRUE(toggle->getBounds().isEmpty() && !toggle->isVisible());
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(image);
    empty.paint(g);
    EXPECT_EQ(tessmar_test::covered_pixels(image), 0);
}

TEST(SettingsPanel, ClicksPostThePreferenceAndHoverIdsPassThrough)
{
    PanelRig rig;
    auto& toggle = *rig.panel.toggles[7];
    toggle.mouseDown(mouse_event(toggle));
    tessmar_test::deliver_posts();
    toggle.mouseDown(mouse_event(toggle));
    tessmar_test::deliver_posts();
    const auto posts = take_posts(rig.panel);
    ASSERT_EQ(posts.size(), 2u);
    for (size_t i = 0; i < posts.size(); ++i)
    {
        const auto& p = posts[i];
        EXPECT_EQ(p.code, PostCode::set_preference);
        EXPECT_EQ(p.flag, 1);
        EXPECT_EQ(p.a | p.b | p.c | p.d | p.g, 0);
        EXPECT_EQ(p.v1 + p.v2 + p.v3, 0.0f);
        EXPECT_FALSE(p.has_text || p.has_payload);
        EXPECT_EQ(p.e, 7);
        EXPECT_EQ(p.f, i == 0 ? 1 : 0);
    }

    // Hover ids of the toggles go on to the bar; nothing else does.
    toggle.mouseEnter(mouse_event(toggle));
    toggle.mouseExit(mouse_event(toggle));
    for (const int id : { 24, 5133, 5199, 9999, -1, 5134, 5198 })
        rig.panel.postCommandMessage(id);
    tessmar_test::deliver_posts();
    EXPECT_EQ(rig.bar.take(), (std::vector<int> { 5142, 5134, 5134, 5198 }));
    EXPECT_TRUE(take_posts(rig.panel).empty());
}

TEST(SettingsPanel, OpeningTurnsTheGearThenRests)
{
    ManualGuiClock clock;
    PanelRig rig;
    const auto gear = juce::Colour(0xffc0c0c0).withMultipliedBrightness(0.9f).getARGB();
    // At rest the teeth stand every 36 degrees from 0: one centred at 288 degrees, (44, 23) here,
    // none at 270 degrees, (21, 19); the ring passes through (21, 37).
    auto image = snapshot(rig.panel);
    EXPECT_EQ(image.getPixelAt(44, 23).getARGB(), gear);
    EXPECT_EQ(image.getPixelAt(21, 19).getARGB(), 0xff000000);
    EXPECT_EQ(image.getPixelAt(21, 37).getARGB(), gear);
    EXPECT_EQ(image.getPixelAt(21, 60).getARGB(), 0xff000000); // the black hub
    EXPECT_EQ(image.getPixelAt(500, 99).getARGB(), KALP_SETTINGS::outline_argb);
    EXPECT_EQ(image.getPixelAt(999, 50).getARGB(), KALP_SETTINGS::outline_argb);

    EXPECT_FALSE(rig.panel.isTimerRunning());
    rig.panel.restart_opening();
    auto run_for = [&](uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += KALP_SETTINGS::timer_ms)
        {
            clock.advance(KALP_SETTINGS::timer_ms);
            rig.panel.timerCallback();
        }
    };
    run_for(6300);
    EXPECT_LT(rig.panel.opening, 1.0f);
    EXPECT_TRUE(rig.panel.isTimerRunning());
    run_for(900);
    EXPECT_EQ(rig.panel.opening, 1.0f);
    EXPECT_FALSE(rig.panel.isTimerRunning());

    // Turned by 0.7 pi: a tooth now stands at 270 degrees and none at 288.
    image = snapshot(rig.panel);
    EXPECT_EQ(image.getPixelAt(21, 19).getARGB(), gear);
    EXPECT_EQ(image.getPixelAt(44, 23).getARGB(), 0xff000000);

    // Ticks at rest change nothing; showing the panel again replays the turn.
    rig.panel.timerCallback();
    EXPECT_EQ(rig.panel.opening, 1.0f);
    rig.panel.restart_opening();
    EXPECT_EQ(rig.panel.opening, 0.0f);
    EXPECT_TRUE(rig.panel.isTimerRunning());
    run_for(300);
    EXPECT_GT(rig.panel.opening, 0.1f);
}

TEST(GearButton, PostsColoursAndTurn)
{
    ManualGuiClock clock;
    RecordingParent bar;
    KALP_PREFERENCE_SHOW gear;
    bar.addAndMakeVisible(gear);
    gear.setSize(56, 56);
    EXPECT_TRUE(gear.isOpaque());

    gear.mouseEnter(mouse_event(gear));
    EXPECT_TRUE(gear.isTimerRunning());
    for (int i = 0; i < 100; ++i)
    {
        clock.advance(10);
        gear.timerCallback();
    }
    // A quarter of pi per second, in tenths of pi.
    EXPECT_NEAR(gear.angle, 2.5f, 1e-4f);
    gear.mouseDown(mouse_event(gear));
    EXPECT_TRUE(gear.isTimerRunning()); // turning on until the pointer leaves
    gear.mouseDown(mouse_event(gear));
    gear.mouseExit(mouse_event(gear));
    EXPECT_FALSE(gear.isTimerRunning());
    tessmar_test::deliver_posts();
    EXPECT_EQ(bar.take(), (std::vector<int> { 5171, 5095, 5094, 5134 }));

    // Back after ten seconds: the turn goes on from where it stood.
    clock.advance(10000);
    gear.mouseEnter(mouse_event(gear));
    clock.advance(30);
    gear.timerCallback();
    EXPECT_NEAR(gear.angle, 2.575f, 1e-4f);
    gear.mouseExit(mouse_event(gear));

    // The ring at (28, 14), the hub at (28, 28) and the background at (3, 50), for each state.
    struct Case
    {
        bool open;
        bool hovered;
        juce::uint32 ring;
        juce::uint32 fill;
    };
    const Case cases[] = {
        { false, false, 0xff555555, 0xff000000 },
        { false, true, 0xff808080, 0xff000000 },
        { true, false, 0xffd3d3d3, 0xff808080 },
        { true, true, 0xfff8f8f8, 0xff808080 },
    };
    for (const auto& c : cases)
    {
        gear.on = c.open ? 1 : 0;
        gear.hovered = c.hovered ? 1 : 0;
        const auto image = snapshot(gear);
        EXPECT_EQ(image.getPixelAt(28, 14).getARGB(), c.ring) << c.open << c.hovered;
        EXPECT_EQ(image.getPixelAt(28, 28).getARGB(), c.fill) << c.open << c.hovered;
        EXPECT_EQ(image.getPixelAt(3, 50).getARGB(), c.fill) << c.open << c.hovered;
    }

    // Without a parent a click still opens, and posts nothing; no size draws nothing.
    KALP_PREFERENCE_SHOW alone;
    alone.mouseDown(mouse_event(alone));
    EXPECT_EQ(alone.on, 1);
    alone.setSize(0, 30);
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(image);
    alone.paint(g);
    EXPECT_EQ(tessmar_test::covered_pixels(image), 0);
}

} // namespace
