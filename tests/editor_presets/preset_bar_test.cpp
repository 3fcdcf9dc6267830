// The preset bar alone on the GUI clock: its children's places for every meter mode and panel
// position, the engine's preset state, the timer's animations and the opening blink, and the preset
// list handed to the engine once per change.
#include "gui/gui_clock.h"
#include "preset_info.h"
#include "presets/KALP_GUI_PRESET.h"
#include "gui_command_ids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using tessmar::gui::ManualGuiClock;
using Rect = juce::Rectangle<int>;

int R(double v)
{
    return juce::roundToInt(v);
}

struct Bar : testing::Test
{
    Bar() { bar->setVisible(true); }
    ~Bar() override
    {
        if (bar != nullptr)
            take_lists();
    }

    void tick(uint32_t ms)
    {
        clock.advance(ms);
        bar->timerCallback();
    }
    // The preset-list posts in the bar's outbox, taken out.
    std::vector<std::shared_ptr<juce::Array<PresetInfo>>> take_lists()
    {
        std::vector<COMMAND_POST*> posts;
        bar->fill_all_posts(&posts);
        std::vector<std::shared_ptr<juce::Array<PresetInfo>>> lists;
        for (auto* p : posts)
        {
            if (p->code == PostCode::set_preset_list)
            {
                EXPECT_EQ(p->flag, 1);
                EXPECT_EQ(p->text, nullptr);
                lists.push_back(static_cast<PresetListHolder*>(p->payload)->list);
            }
            COMMAND_POST_delete(p);
        }
        return lists;
    }

    ManualGuiClock clock;
    juce::MidiKeyboardState keys;
    std::unique_ptr<KALP_GUI_PRESET> bar = std::make_unique<KALP_GUI_PRESET>(keys);
};

TEST_F(Bar, ChildrenTakeTheirPlacesForEveryMeterMode)
{
    struct Size
    {
        int w, h;
    };
    for (const Size size : { Size { 1200, 44 }, Size { 1337, 57 }, Size { 1000, 40 } })
        for (const int mode : { 0, 1, 2, 3 })
        {
            const int W = size.w;
            const int H = size.h;
            bar->meter_mode = mode;
            bar->setSize(W, H);
            bar->resized();
            const auto where = testing::Message() << W << "x" << H << " mode " << mode;
            EXPECT_EQ(bar->preset_selector->getBounds(), Rect(R(0.196 * W), R(0.18 * H), R(0.2 * W), R(0.64 * H)))
                << where;
            EXPECT_EQ(bar->fx_load->getBounds(), Rect(R(0.373 * W), 0, R(0.05 * W), H)) << where;
            EXPECT_TRUE(bar->fx_load->isVisible());
            EXPECT_EQ(bar->preferences_button->getBounds(), Rect(W - H, 0, H, H)) << where;
            EXPECT_EQ(bar->help_button->getBounds(), Rect(W - 2 * H, 0, H, H)) << where;
            EXPECT_EQ(bar->lock_area, Rect(W - 4 * H, 0, H, H).toFloat()) << where;
            EXPECT_EQ(bar->midi_learn_area, Rect(W - 3 * H, 0, H, H).toFloat()) << where;
            EXPECT_EQ(bar->undo_redo_area, Rect(R(0.424 * W), 0, 2 * H, H).toFloat()) << where;

            const int X = R(0.55 * W) - H;
            const int M = R(0.45 * W) - 3 * H;
            const Rect full(X, 0, M, H);
            const Rect top(X, 0, M, R(0.5 * H));
            const Rect bottom(X, R(0.5 * H), M, R(0.5 * H));
            const bool in_shown = mode != 2;
            const bool out_shown = mode != 1;
            EXPECT_EQ(bar->meter_in->getBounds(), mode == 1 ? full : top) << where;
            EXPECT_EQ(bar->meter_out->getBounds(), mode == 0 || mode == 3 ? bottom : full) << where;
            EXPECT_EQ(bar->meter_in->isVisible(), in_shown) << where;
            EXPECT_EQ(bar->meter_in->isEnabled(), in_shown) << where;
            EXPECT_EQ(bar->meter_out->isVisible(), out_shown) << where;
            EXPECT_EQ(bar->meter_out->isEnabled(), out_shown) << where;

            // Both panels closed: no width, hidden, at the help button's left edge.
            const int E = R(0.514 * W) - 2 * H + R(0.486 * W);
            EXPECT_EQ(E, W - 2 * H) << where;
            for (juce::Component* panel : { static_cast<juce::Component*>(bar->help_panel.get()),
                                            static_cast<juce::Component*>(bar->settings_panel.get()) })
            {
                EXPECT_EQ(panel->getBounds(), Rect(E, 0, 0, H)) << where;
                EXPECT_FALSE(panel->isVisible()) << where;
            }
        }

    // The numbers of one size, as a check on the formulas above.
    bar->meter_mode = 0;
    bar->setSize(1200, 44);
    EXPECT_EQ(bar->preset_selector->getBounds(), Rect(235, 8, 240, 28));
    EXPECT_EQ(bar->meter_in->getBounds(), Rect(616, 0, 408, 22));
    EXPECT_EQ(bar->meter_out->getBounds(), Rect(616, 22, 408, 22));

    // A bar narrower than a pixel or without height is not laid out.
    for (const Size size : { Size { 1, 0 }, Size { 0, 44 }, Size { 1200, 0 } })
    {
        bar->setSize(size.w, size.h);
        bar->resized();
        EXPECT_EQ(bar->preset_selector->getBounds(), Rect(235, 8, 240, 28)) << size.w << "x" << size.h;
        EXPECT_EQ(bar->meter_out->getBounds(), Rect(616, 22, 408, 22));
    }
}

TEST_F(Bar, PanelsSlideInFromTheRightAndAnOpenPanelHidesTheMeters)
{
    bar->setSize(1200, 44);
    const int A = R(0.514 * 1200) - 88;
    const int E = 1112;
    struct Case
    {
        float help, settings;
        int help_width, settings_width;
        bool meters;
    };
    const Case cases[] = {
        { 0.25f, 0.0f, A / 2, 0, true },
        { 0.0f, 0.25f, 0, A / 2, true },
        { 1.0f, 0.0f, A, 0, false },
        { 0.0f, 1.0f, 0, A, false },
        { 0.999f, 0.0f, static_cast<int>(std::sqrt(0.999f) * static_cast<float>(A)), 0, true },
        { 1.0e-6f, 0.0f, 0, 0, true }, // below a pixel: hidden
    };
    for (const int mode : { 0, 1, 2 })
        for (const auto& c : cases)
        {
            bar->meter_mode = mode;
            bar->help_anim = c.help;
            bar->settings_anim = c.settings;
            bar->resized();
            const auto where = testing::Message()
                               << "help " << c.help << " settings " << c.settings << " mode " << mode;
            EXPECT_EQ(bar->help_panel->getBounds(), Rect(E - c.help_width, 0, c.help_width, 44)) << where;
            EXPECT_EQ(bar->settings_panel->getBounds(), Rect(E - c.settings_width, 0, c.settings_width, 44)) << where;
            EXPECT_EQ(bar->help_panel->isVisible(), c.help_width >= 1) << where;
            EXPECT_EQ(bar->settings_panel->isVisible(), c.settings_width >= 1) << where;
            if (c.help_width >= 1)
            {
                EXPECT_TRUE(bar->help_panel->isAlwaysOnTop());
            }
            const bool in = c.meters && mode != 2;
            const bool out = c.meters && mode != 1;
            EXPECT_EQ(bar->meter_in->isVisible() && bar->meter_in->isEnabled(), in) << where;
            EXPECT_EQ(bar->meter_out->isVisible() && bar->meter_out->isEnabled(), out) << where;
            EXPECT_FALSE(bar->meter_in->isVisible() != bar->meter_in->isEnabled()) << where;
            EXPECT_FALSE(bar->meter_out->isVisible() != bar->meter_out->isEnabled()) << where;
        }
}

TEST_F(Bar, EnginePresetStateShowsOnTheBar)
{
    bar->setSize(1200, 44);
    struct Case
    {
        bool edited, help, settings;
        int meter_mode;
        bool learn, favorite;
    };
    const Case cases[] = {
        { true, true, false, 1, true, false },
        { false, false, true, 2, false, true },
        { false, false, false, 3, false, false },
        { true, true, true, 0, true, true },
    };
    for (const auto& c : cases)
    {
        bar->preferences_button->on = 0;
        bar->preferences_button->hovered = 1;
        bar->preferences_button->angle = 3.0f;
        bar->help_button->hovered = 1;
        bar->set_PRESET("Pad", c.edited, c.help, c.settings, c.meter_mode, 7, c.learn, c.favorite);
        const auto where = testing::Message() << "help " << c.help << " settings " << c.settings;
        EXPECT_EQ(bar->preset_selector->displayed_name, "Pad");
        EXPECT_EQ(bar->preset_selector->is_edited, c.edited) << where;
        EXPECT_EQ(bar->midi_learn_on, c.learn) << where;
        EXPECT_EQ(bar->is_favorite, c.favorite) << where;
        EXPECT_EQ(bar->help_open, c.help) << where;
        EXPECT_EQ(bar->help_anim, c.help ? 1.0f : 0.0f) << where;
        EXPECT_EQ(bar->help_panel->help_on, c.help ? 1 : 0) << where;
        EXPECT_EQ(bar->help_button->on, c.help ? 1 : 0) << where;
        EXPECT_EQ(bar->help_button->hovered, 0) << where;
        EXPECT_EQ(bar->settings_open, c.settings) << where;
        EXPECT_EQ(bar->settings_anim, c.settings ? 1.0f : 0.0f) << where;
        // An open settings panel sets the gear; a closed one leaves it alone.
        EXPECT_EQ(bar->preferences_button->on, c.settings ? 1 : 0) << where;
        EXPECT_EQ(bar->preferences_button->hovered, c.settings ? 0 : 1) << where;
        EXPECT_EQ(bar->preferences_button->angle, c.settings ? 0.0f : 3.0f) << where;
        EXPECT_EQ(bar->meter_mode, c.meter_mode);
        EXPECT_EQ(bar->meter_in->is_selected, c.meter_mode == 1) << where;
        EXPECT_EQ(bar->meter_out->is_selected, c.meter_mode == 2) << where;

        // Laid out at once: the open panel at full width, without a slide.
        const int A = R(0.514 * 1200) - 88;
        EXPECT_EQ(bar->help_panel->getWidth(), c.help ? A : 0) << where;
        EXPECT_EQ(bar->settings_panel->getWidth(), c.settings ? A : 0) << where;
        bar->help_anim = bar->settings_anim = 0.0f;
        bar->resized();
    }
}

// A meter mode looks the same whether clicks on the meters or the engine's stored state (an editor
// opening, a restored host state) brought it: the meters' places, which one shows, which one is
// selected, and their pictures once their highlights have settled.
TEST_F(Bar, AMeterModeLooksTheSameHoweverItWasReached)
{
    struct Row
    {
        const char* what;
        std::vector<int> clicks; // from both meters shown
        int mode;
    };
    const Row rows[] = {
        { "In", { KALP_VUMETER::id_press_in }, 1 },
        { "Out", { KALP_VUMETER::id_press_out }, 2 },
        { "In and back", { KALP_VUMETER::id_press_in, KALP_VUMETER::id_press_in }, 0 },
        { "Out and back", { KALP_VUMETER::id_press_out, KALP_VUMETER::id_press_out }, 0 },
    };
    const auto picture = [](juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds()); };
    const auto same = [](const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    for (const auto& row : rows)
        for (const int start : { 0, 1, 2 })
        {
            SCOPED_TRACE(juce::String(row.what) + " after mode " + juce::String(start));
            KALP_GUI_PRESET clicked(keys);
            KALP_GUI_PRESET stored(keys);
            for (auto* b : { &clicked, &stored })
            {
                b->setSize(1200, 44);
                b->set_PRESET("INIT", false, false, false, start, 0, false, false);
            }
            if (start != 0)
                clicked.handleCommandMessage(KALP_VUMETER::id_press_in);
            for (const int id : row.clicks)
                clicked.handleCommandMessage(id);
            stored.set_PRESET("INIT", false, false, false, row.mode, 0, false, false);
            ASSERT_EQ(clicked.meter_mode, row.mode);
            for (int i = 0; i < 100; ++i)
            {
                clock.advance(30);
                for (auto* b : { &clicked, &stored })
                    for (auto* m : { b->meter_in.get(), b->meter_out.get() })
                        m->timerCallback();
            }
            for (const bool out : { false, true })
            {
                auto& a = out ? *clicked.meter_out : *clicked.meter_in;
                auto& b = out ? *stored.meter_out : *stored.meter_in;
                SCOPED_TRACE(out ? "Out meter" : "In meter");
                EXPECT_EQ(a.getBounds(), b.getBounds());
                EXPECT_EQ(a.isVisible(), b.isVisible());
                EXPECT_EQ(a.is_selected, b.is_selected);
                EXPECT_EQ(a.hover, b.hover);
                EXPECT_TRUE(same(picture(a), picture(b)));
            }
            for (auto* b : { &clicked, &stored })
            {
                std::vector<COMMAND_POST*> posts;
                b->fill_all_posts(&posts);
                for (auto* p : posts)
                    COMMAND_POST_delete(p);
            }
        }
}

// The help and gear buttons set their own flag before they post; the panels exclude each other, and
// closing one panel brings back the other while its button is still on.
TEST_F(Bar, HelpAndGearIdsSetThePanelsSlideTargets)
{
    struct Case
    {
        int id;
        bool help_button_on, gear_on;
        bool help_open, settings_open;
    };
    const Case cases[] = {
        { 5093, true, true, true, false },    // help on
        { 5092, false, true, false, true },   // help off, the gear still on
        { 5092, false, false, false, false }, // help off, the gear off
        { 5095, true, true, false, true },    // settings on
        { 5094, true, false, true, false },   // settings off, help still on
        { 5094, false, false, false, false }, // settings off
    };
    for (const auto& c : cases)
    {
        bar->help_open = !c.help_open;
        bar->settings_open = !c.settings_open;
        bar->help_button->on = c.help_button_on ? 1 : 0;
        bar->preferences_button->on = c.gear_on ? 1 : 0;
        bar->handleCommandMessage(c.id);
        const auto where = testing::Message()
                           << "id " << c.id << " help button " << c.help_button_on << " gear " << c.gear_on;
        EXPECT_EQ(bar->help_open, c.help_open) << where;
        EXPECT_EQ(bar->settings_open, c.settings_open) << where;
        EXPECT_EQ(bar->help_panel->help_on, c.help_open ? 1 : 0) << where;
    }
    // The panel then slides there on the clock.
    bar->setSize(1200, 44);
    bar->help_anim = 0.0f;
    bar->handleCommandMessage(GuiCommand::help_on);
    tick(500);
    EXPECT_EQ(bar->help_anim, 1.0f);
    EXPECT_FALSE(bar->meter_in->isVisible());
}

TEST_F(Bar, AnimationsMoveAtTheirRatesPerSecond)
{
    bar->setSize(1200, 44);
    tick(10);
    bar->help_open = true;
    bar->undo_pressed = true;
    bar->redo_pressed = true;
    bar->lock_state = 2;
    bar->midi_learn_hover = true;
    bar->activity_flash = 1.0f;
    bar->midi_learn_flash = 1.0f;
    tick(100);
    const struct
    {
        const char* name;
        float value;
        float want;
    } after_100_ms[] = {
        { "help", bar->help_anim, 0.49f },
        { "settings", bar->settings_anim, 0.0f },
        { "undo press", bar->undo_press_anim, 0.49f },
        { "redo press", bar->redo_press_anim, 1.0f },
        { "lock", bar->lock_on_anim, 0.49f },
        { "learn hover", bar->midi_learn_hover_anim, 0.49f },
        { "activity", bar->activity_flash, 0.83f },
        { "learn flash", bar->midi_learn_flash, 0.83f },
    };
    for (const auto& c : after_100_ms)
        EXPECT_NEAR(c.value, c.want, 1e-5f) << c.name;
    tick(50);
    EXPECT_NEAR(bar->help_anim, 0.735f, 1e-5f);
    // The help panel widens with the slide.
    const int A = R(0.514 * 1200) - 88;
    EXPECT_EQ(bar->help_panel->getWidth(), static_cast<int>(std::sqrt(bar->help_anim) * static_cast<float>(A)));

    // Falling: 4.9 per second for both presses.
    bar->undo_pressed = bar->redo_pressed = false;
    tick(100);
    EXPECT_NEAR(bar->undo_press_anim, 0.735f - 0.49f, 1e-5f);
    EXPECT_NEAR(bar->redo_press_anim, 0.51f, 1e-5f);
    EXPECT_EQ(bar->help_anim, 1.0f);

    // A hidden bar does not animate, and its next tick after showing again takes the whole time.
    bar->settings_open = true;
    bar->setVisible(false);
    tick(100);
    EXPECT_EQ(bar->settings_anim, 0.0f);
    bar->setVisible(true);
    tick(10);
    EXPECT_NEAR(bar->settings_anim, 0.539f, 1e-5f);
}

TEST_F(Bar, OpeningBlinkRunsOnlyAtItsMinutesAndSeconds)
{
    const struct
    {
        int minute, second;
        bool due;
    } times[] = {
        { 3, 5, true }, { 3, 6, false }, { 0, 1, true }, { 59, 59, false }, { 59, 54, true }, { 0, 0, false }
    };
    for (const auto& t : times)
        EXPECT_EQ(KALP_GUI_PRESET::intro_blink_due(juce::Time(2026, 11, 14, 12, t.minute, t.second)), t.due)
            << t.minute << ":" << t.second;

    bar->setSize(1200, 44);
    // The same blink whether the bar's timer is called every 10 ms or, on an idle editor, every 30.
    for (const int cadence : { 10, 30 })
    {
        bar->intro_delay = 1.0f;
        int start_ms = -1;
        int end_ms = -1;
        int level_changes = 0;
        float last_level = 0.0f;
        for (int t = cadence; t <= 5000; t += cadence)
        {
            tick(static_cast<uint32_t>(cadence));
            if (start_ms < 0 && bar->intro_blink_on)
                start_ms = t;
            if (start_ms >= 0 && end_ms < 0 && !bar->intro_blink_on)
                end_ms = t;
            level_changes += bar->intro_blink_level != last_level ? 1 : 0;
            last_level = bar->intro_blink_level;
        }
        EXPECT_NEAR(start_ms, 2860, 2 * cadence) << "every " << cadence << " ms";
        EXPECT_NEAR(end_ms - start_ms, 1000, 2 * cadence) << "every " << cadence << " ms";
        EXPECT_GE(level_changes, 950 / cadence) << "alternates every tick, every " << cadence << " ms";
        EXPECT_EQ(bar->intro_blink_level, 0.0f);
    }
}

TEST_F(Bar, TheListGoesToTheEngineOncePerChangeAlsoWhileHidden)
{
    bar->setSize(1200, 44);
    tick(10);
    take_lists();

    auto& cache = bar->preset_cache;
    cache.presets.clearQuick();
    cache.presets.add({ "A", "A01", "/x/A.txt" });
    cache.cacheChanged = true;
    cache.presets.add({ "B", "A02", "/x/B.txt" });
    cache.cacheChanged = true;
    tick(10);
    auto lists = take_lists();
    ASSERT_EQ(lists.size(), 1u) << "two changes within one tick, one post";
    ASSERT_EQ(lists[0]->size(), 2);
    EXPECT_EQ((*lists[0])[1].name, "B");
    EXPECT_FALSE(cache.cacheChanged);
    // The bar keeps its own list: the posted copy does not follow it.
    cache.presets.add({ "C", "A03", "/x/C.txt" });
    EXPECT_EQ(lists[0]->size(), 2);
    tick(10);
    EXPECT_TRUE(take_lists().empty()) << "nothing changed since";

    bar->setVisible(false);
    cache.cacheChanged = true;
    tick(10);
    lists = take_lists();
    ASSERT_EQ(lists.size(), 1u) << "a hidden bar publishes too";
    EXPECT_EQ(lists[0]->size(), 3);

    // An empty list reads the cache file first.
    ASSERT_TRUE(cache.cacheFile.replaceWithText(R"([{"name":"F","rank":"A01","path":"/x/F.txt"}])"));
    cache.presets.clearQuick();
    cache.cacheChanged = true;
    tick(10);
    lists = take_lists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0]->size(), 1);
    EXPECT_EQ((*lists[0])[0].name, "F");

    // A change not yet published goes with the bar.
    cache.cacheChanged = true;
    bar.reset();
}

} // namespace
