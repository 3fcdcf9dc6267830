// The main frame: layout, the cover fade, the command ids its children post, the pack list and the
// preset state it shows.
#include "gui_command_ids.h"
#include "KALP_GUI_MAIN.h"
#include "gui/gui_clock.h"
#include "launcher.h"
#include "gui_test_support.h"
#include "platform_paths.h"
#include "panel/user_lock_file.h"
#include "panel_access.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

namespace
{

// The integer part of a POST_RECORD, in a form that can be compared and listed in tables. The
// fields after the code are a to f in that order, so { code, 0, 0, 0, 0, 1, 0 } has e = 1.
struct Posted
{
    int code, a, b, c, d, e, f;
    bool operator==(const Posted&) const = default;
};

// Googletest finds this operator through the argument's namespace and prints the fields of a
// mismatch instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Posted& p)
{
    return os << '{' << p.code << " a" << p.a << " b" << p.b << " c" << p.c << " d" << p.d << " e" << p.e << " f" << p.f
              << '}';
}

class Frame : public testing::Test
{
protected:
    Frame()
        : frame(keyboard)
    {
        // With both timers stopped, time passes for the frame only where a test calls
        // timerCallback() itself, which makes the fade values repeatable.
        frame.stopTimer();
        frame.panel->stopTimer();
        frame.setSize(1000, 200);
    }

    // Takes the frame's outbox; every post the frame sends is an editor post (flag 1).
    std::vector<Posted> take_posts()
    {
        // The records arrive as owning raw pointers: each is copied into a Posted and then deleted
        // here. Taking them also empties the outbox, so the next call sees new posts only.
        std::vector<POST_RECORD*> posts;
        frame.fill_all_posts(&posts);
        std::vector<Posted> out;
        for (auto* p : posts)
        {
            EXPECT_EQ(p->flag, 1);
            out.push_back({ p->code, p->a, p->b, p->c, p->d, p->e, p->f });
            POST_RECORD_delete(p);
        }
        return out;
    }

    // The order of these members matters: the keyboard state and the clock are constructed before
    // the frame that uses them, and destroyed after it.
    juce::MidiKeyboardState keyboard;
    tessmar::gui::ManualGuiClock clock { 1000 };
    KALP_GUI_MAIN frame;
};

TEST_F(Frame, LayoutTable)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> panel, bar;
    };
    // The panel's height is the width / 6.5, cut to an integer, and it sits at the bottom: 1000 /
    // 6.5 gives 153, so it starts at 200 - 153 = 47. The bar takes the room above up to width /
    // 25, here 40. A negative remainder, as in the last row, gives the full 26 and not 0.
    const Case cases[] = {
        { 650, 120, { 0, 20, 650, 100 }, { 0, 0, 650, 20 } },
        { 650, 150, { 0, 50, 650, 100 }, { 0, 0, 650, 26 } }, // the bar is at most 1/25 of the width
        { 1000, 200, { 0, 47, 1000, 153 }, { 0, 0, 1000, 40 } },
        { 650, 100, { 0, 0, 650, 100 }, { 0, 0, 650, 0 } },   // no room left: a bar of 0 stays 0
        { 650, 80, { 0, -20, 650, 100 }, { 0, 0, 650, 26 } }, // panel taller than the frame
    };
    for (const auto& c : cases)
    {
        frame.setSize(c.w, c.h);
        EXPECT_EQ(frame.panel->getBounds(), c.panel) << c.w << 'x' << c.h;
        EXPECT_EQ(frame.preset_bar->getBounds(), c.bar) << c.w << 'x' << c.h;
        EXPECT_TRUE(frame.panel->isVisible() && frame.panel->isEnabled());
        EXPECT_TRUE(frame.preset_bar->isVisible() && frame.preset_bar->isEnabled());
        EXPECT_FALSE(frame.keyboard.isVisible());
    }
    EXPECT_FLOAT_EQ(frame.layout_ratio, 6.5f);

    // A broken ratio from the engine gives no panel rather than an undefined size.
    for (const float ratio : { 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        // The panel's height becomes 0, so all 150 pixels are left over and the bar gets its limit
        // of 650 / 25 = 26.
        const auto layout = KALP_GUI_MAIN::compute_layout(650, 150, ratio);
        EXPECT_EQ(layout.panel.getHeight(), 0);
        EXPECT_EQ(layout.bar, juce::Rectangle<int>(0, 0, 650, 26));
    }
}

TEST_F(Frame, ZeroSizesLayOutAndPaintNothing)
{
    // This valid layout comes first so that the checks in the loop can show that a zero size
    // leaves the children's old bounds in place.
    frame.setSize(650, 120);
    for (const auto size : { juce::Point<int>(0, 120), juce::Point<int>(650, 0), juce::Point<int>(0, 0) })
    {
        frame.setSize(size.x, size.y);
        EXPECT_EQ(frame.panel->getBounds(), juce::Rectangle<int>(0, 20, 650, 100));
        EXPECT_EQ(frame.preset_bar->getBounds(), juce::Rectangle<int>(0, 0, 650, 20));
        juce::Image image(juce::Image::ARGB, 8, 8, true);
        juce::Graphics g(image);
        // No tick has run, so the cover is still opaque; an empty image shows that paint() stops
        // before drawing it. It is called directly because JUCE would not paint a component of
        // zero size.
        frame.paint(g);
        EXPECT_EQ(tessmar_test::covered_pixels(image), 0);
    }
}

TEST_F(Frame, VisibleShapeEditorHidesAndDisablesPanelAndBar)
{
    frame.create_shape_editor_window();
    ASSERT_NE(frame.shape_editor, nullptr);
    frame.shape_editor->setVisible(true);
    // The new size triggers resized(), which reads the shape editor's visibility and shares out
    // the window accordingly. Changing the visibility alone is not relied on here.
    frame.setSize(650, 120);
    EXPECT_EQ(frame.shape_editor->getBounds(), juce::Rectangle<int>(0, 0, 650, 120));
    EXPECT_TRUE(frame.shape_editor->isEnabled());
    EXPECT_FALSE(frame.panel->isVisible() || frame.panel->isEnabled());
    EXPECT_FALSE(frame.preset_bar->isVisible() || frame.preset_bar->isEnabled());

    frame.shape_editor->setVisible(false);
    // The size has not changed since the last layout, and JUCE calls resized() only on a change,
    // so the layout has to be requested by hand.
    frame.resized();
    EXPECT_FALSE(frame.shape_editor->isEnabled());
    EXPECT_TRUE(frame.panel->isVisible() && frame.panel->isEnabled());
    EXPECT_TRUE(frame.preset_bar->isVisible() && frame.preset_bar->isEnabled());
}

TEST_F(Frame, CoverFadesOutFromThreeSeconds)
{
    // Opaque while the cover falls from 10 to 1, clear a third of a second later.
    auto run_to = [&](uint32_t ms_after_start)
    {
        // Time moves in steps of 5 ms with one tick each. The target is absolute, counted from the
        // clock's start at 1000, so calls must use rising values; an earlier target runs no tick.
        while (clock.now() < 1000 + ms_after_start)
        {
            clock.advance(5);
            frame.timerCallback();
        }
        return KALP_GUI_MAIN::cover_alpha(frame.cover);
    };
    EXPECT_EQ(KALP_GUI_MAIN::cover_alpha(frame.cover), 255);
    EXPECT_EQ(run_to(2990), 255);
    // The frame's cover is still slightly above 1 here, but the panel is handed a value limited to
    // 1.
    EXPECT_FLOAT_EQ(PanelAccess::fades(*frame.panel).Cover_Fade, 1.0f);
    // From 10 to 1 in three seconds is about 3 per second. After 3170 ms the cover is near 10 -
    // 9.51 = 0.49, an alpha of about 125; the wide limits leave room for the 5 ms steps.
    const auto mid = run_to(3170);
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 200);
    EXPECT_NEAR(PanelAccess::fades(*frame.panel).Cover_Fade, frame.cover, 1e-6f);
    EXPECT_FLOAT_EQ(PresetBarAccess::cover(*frame.preset_bar), PanelAccess::fades(*frame.panel).Cover_Fade);
    EXPECT_EQ(run_to(3340), 0);
    // Exactly 0: the last step would go below zero, and the cover is held there instead.
    EXPECT_EQ(frame.cover, 0.0f);

    // 5000 and 5079 restart the fade from 1.0.
    for (const int id : { 5000, 5079 })
    {
        // run_to() adds 1000 to its argument, so it is taken off here; start + 170 then means 170
        // ms after the command.
        const uint32_t start = clock.now() - 1000;
        frame.handleCommandMessage(id);
        EXPECT_EQ(KALP_GUI_MAIN::cover_alpha(frame.cover), 255) << id;
        const auto half = run_to(start + 170);
        EXPECT_GT(half, 60) << id;
        EXPECT_LT(half, 200) << id;
        EXPECT_EQ(run_to(start + 340), 0) << id;
    }

    // What is painted: black over the children, then the children (the panel's grey top line).
    frame.setSize(200, 60);
    // At 200 x 60 the panel is 30 high and starts at y = 30. This is its top row, where its line
    // makes the pixel differ from black once the cover is gone.
    const int top = frame.panel->getY();
    frame.cover = 10.0f;
    const auto covered = frame.createComponentSnapshot(frame.getLocalBounds());
    EXPECT_EQ(covered.getPixelAt(100, top).getARGB(), 0xff000000u);
    frame.cover = 0.0f;
    const auto clear = frame.createComponentSnapshot(frame.getLocalBounds());
    EXPECT_NE(clear.getPixelAt(100, top).getARGB(), 0xff000000u);
}

TEST_F(Frame, CoverAlphaByte)
{
    struct Case
    {
        float cover;
        int alpha;
    };
    // The cover is limited to 0..1, multiplied by 255 and rounded to the nearest integer: 0.002
    // gives 0.51 and so 1, while 0.001 gives 0.255 and so 0.
    const Case cases[] = { { 10.0f, 255 }, { 1.0f, 255 },  { 0.5f, 128 }, { 0.0f, 0 },
                           { -1.0f, 0 },   { 1.05f, 255 }, { 0.002f, 1 }, { 0.001f, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(KALP_GUI_MAIN::cover_alpha(c.cover), c.alpha) << c.cover;
}

TEST_F(Frame, CommandIdsPostAndSetTheirFields)
{
    // In both posts e carries the state: 0 or 1 for MIDI learn, -1 for no lock, and 0 to 3 for the
    // lock modes.
    const Posted learn_off { PostCode::midi_learn_mode, 0, 0, 0, 0, 0, 1 };
    const Posted lock_off { PostCode::set_lock_mode, 0, 0, 0, 0, -1, 0 };
    struct Case
    {
        int id;
        std::vector<Posted> posts;
        bool lock_mode, lock_alt;
        int bar_lock;
    };
    // The order of the posts is compared too: the MIDI-learn ids post learn before lock, the lock
    // ids lock before learn. From 5115 on, e is the id minus 5115. Mode 0 sets only the
    // alternative flag, modes 1 and 3 set Lock_Mode, and mode 2 sets neither, though the bar shows
    // 2 for it.
    const Case cases[] = {
        { 5089, { learn_off, lock_off }, false, false, 0 },
        { 5090, { { PostCode::midi_learn_mode, 0, 0, 0, 0, 1, 1 }, lock_off }, false, false, 0 },
        { 5092, { learn_off, lock_off }, false, false, 0 },
        { 5093, { learn_off, lock_off }, false, false, 0 },
        { 5094, { learn_off, lock_off }, false, false, 0 },
        { 5095, { learn_off, lock_off }, false, false, 0 },
        { 5114, { lock_off, learn_off }, false, false, 0 },
        { 5115, { { PostCode::set_lock_mode, 0, 0, 0, 0, 0, 0 }, learn_off }, false, true, 1 },
        { 5116, { { PostCode::set_lock_mode, 0, 0, 0, 0, 1, 0 }, learn_off }, true, false, 2 },
        { 5117, { { PostCode::set_lock_mode, 0, 0, 0, 0, 2, 0 }, learn_off }, false, false, 2 },
        { 5118, { { PostCode::set_lock_mode, 0, 0, 0, 0, 3, 0 }, learn_off }, true, false, 2 },
    };
    for (const auto& c : cases)
    {
        // Start from the opposite state, with MIDI learn on.
        frame.panel->set_lock_mode(!c.lock_mode, !c.lock_alt);
        // No row expects 7, so a bar that was not updated fails the check.
        frame.preset_bar->set_lock_state(7);
        frame.panel->set_midi_learn_mode(true);
        // Element 12 is a marker: it turns to 0 when the panel leaves learn mode and stays 12
        // otherwise.
        PanelAccess::arm_midi_learn(*frame.panel, 12);
        frame.handleCommandMessage(c.id);
        EXPECT_EQ(take_posts(), c.posts) << c.id;
        EXPECT_EQ(PanelAccess::locks(*frame.panel).Lock_Mode, c.lock_mode) << c.id;
        EXPECT_EQ(PanelAccess::locks(*frame.panel).Lock_Mode_Alt, c.lock_alt) << c.id;
        EXPECT_EQ(frame.preset_bar->lock_mode(), c.bar_lock) << c.id;
        // Entering a lock state ends MIDI learn on the panel; the others leave it to the engine.
        const bool learn_cleared = c.id >= GuiCommand::lock_on && c.id <= GuiCommand::lock_user;
        // Even the ids that post learn off leave the panel's own flag on; set_PRESET() is where
        // the engine's answer changes it.
        EXPECT_EQ(frame.panel->midi_learn_on(), !learn_cleared) << c.id;
        EXPECT_EQ(PanelAccess::midi_learn(*frame.panel).MIDI_Learn_Element, learn_cleared ? 0 : 12) << c.id;
    }
}

TEST_F(Frame, SwitchingLockModeOnReadsTheUserLocks)
{
    // Only entry 3 is set. Finding 3 on and 4 off later proves that the panel took its locks from
    // the stored list and not from a uniform default.
    std::array<bool, 256> locks {};
    locks[3] = true;
    _TORV_set_all_lock_user(locks.data());
    auto& panel = *frame.panel;
    // Marks the panel's copy as stale, so the next switch to a mode that needs the user locks has
    // to read them again.
    PanelAccess::forget_user_locks(panel);
    frame.handleCommandMessage(GuiCommand::lock_on); // the other lock mode reads nothing
    EXPECT_TRUE(PanelAccess::locks(panel).User_Lock_Reload);
    frame.handleCommandMessage(GuiCommand::lock_mode_1);
    EXPECT_FALSE(PanelAccess::locks(panel).User_Lock_Reload);
    EXPECT_TRUE(PanelAccess::locks(panel).User_Lock[3]);
    EXPECT_FALSE(PanelAccess::locks(panel).User_Lock[4]);
    // Takes and frees the posts of the two commands; their contents are covered by the table of
    // command ids.
    take_posts();
}

TEST_F(Frame, CommandIdsOfTheOtherChildren)
{
    // 5000: the shape editor closed.
    frame.cover = 0.0f;
    // The cover starts at 0 so that the restart of the fade to 1.0 can be seen.
    frame.handleCommandMessage(GuiCommand::close_editor);
    EXPECT_EQ(take_posts(), (std::vector<Posted> { { PostCode::close_shape_editor, -1, -1, -1, -1, 0, 0 } }));
    EXPECT_EQ(frame.cover, 1.0f);

    // 5078: an edit; preset_modified every time, the selector marked once.
    for (int i = 0; i < 2; ++i)
    {
        frame.handleCommandMessage(GuiCommand::panel_value_changed);
        EXPECT_EQ(take_posts(), (std::vector<Posted> { { PostCode::preset_modified, 0, 0, 0, 0, 1, 0 } }));
        EXPECT_TRUE(frame.preset_bar->selector().is_edited);
    }

    // 5080: the panel's help text reaches the bar's help line, once help mode is on.
    PanelAccess::show_element_help(*frame.panel, 17, "Drive::Amount of drive");
    frame.handleCommandMessage(GuiCommand::panel_help_changed);
    EXPECT_EQ(frame.preset_bar->help_line().current_text, "");
    frame.preset_bar->handleCommandMessage(GuiCommand::help_on);
    frame.handleCommandMessage(GuiCommand::panel_help_changed);
    // The help line adds the closing full stop itself; the panel's text comes without one.
    EXPECT_EQ(frame.preset_bar->help_line().current_text, "Drive::Amount of drive.");
    EXPECT_EQ(frame.preset_bar->help_line().shown_index, 17);
    frame.preset_bar->handleCommandMessage(GuiCommand::help_off);
    EXPECT_EQ(frame.preset_bar->help_line().help_on, 0);

    // 5087 toggles the about view; 5091 flashes the bar's MIDI-learn mark.
    frame.handleCommandMessage(GuiCommand::toggle_about);
    EXPECT_TRUE(frame.panel->about_open());
    frame.handleCommandMessage(GuiCommand::toggle_about);
    EXPECT_FALSE(frame.panel->about_open());
    frame.handleCommandMessage(GuiCommand::midi_learn_flash);
    EXPECT_EQ(PresetBarAccess::fade(*frame.preset_bar, PresetBarAccess::Fade::midi_learn_flash), 1.0f);

    // Hover ids: an item entered is wanted and shown; leaving keeps the shown one; repeats do nothing.
    frame.handleCommandMessage(GuiCommand::hover_first + 5);
    EXPECT_EQ(frame.panel->bar_help_item(), 5);
    EXPECT_EQ(PanelAccess::help(*frame.panel).Bar_Help_Shown, 5);
    frame.handleCommandMessage(GuiCommand::hover_leave);
    EXPECT_EQ(frame.panel->bar_help_item(), -1);
    EXPECT_EQ(PanelAccess::help(*frame.panel).Bar_Help_Shown, 5);
    frame.handleCommandMessage(GuiCommand::hover_last);
    // The first and last hover ids span items 0 to 63, and -1 stands for no item.
    EXPECT_EQ(frame.panel->bar_help_item(), 63);
    EXPECT_TRUE(take_posts().empty());

    // Ids nobody handles change nothing.
    frame.cover = 0.25f;
    frame.panel->hover_bar_item(3, false);
    // Several of these ids lie directly beside handled ones, such as 4999 and 5001 around 5000, to
    // catch a range that is one too wide. The cover of 0.25 and hover item 3 are values that no
    // reset would leave behind.
    for (const int id : { -1, 0, 23, 4999, 5001, 5077, 5083, 5088, 5113, 5119, 5133, 5199, 5261, 5263, 99999 })
    {
        frame.handleCommandMessage(id);
        EXPECT_TRUE(take_posts().empty()) << id;
        EXPECT_EQ(frame.cover, 0.25f) << id;
        EXPECT_EQ(frame.panel->bar_help_item(), 3) << id;
        EXPECT_FALSE(frame.panel->about_open()) << id;
    }
}

// In help mode the help line explains the bar's own controls as well as the panel's elements.
TEST_F(Frame, BarItemsReachTheHelpLineInHelpMode)
{
    auto& line = frame.preset_bar->help_line();
    frame.handleCommandMessage(GuiCommand::hover_star);
    EXPECT_EQ(line.current_text, "") << "help mode is off";
    frame.handleCommandMessage(GuiCommand::hover_leave);

    frame.preset_bar->handleCommandMessage(GuiCommand::help_on);
    // The runs of spaces belong to the expected texts, since the comparison is exact.
    const struct
    {
        int id;
        const char* text;
    } items[] = {
        { 5161, "Mark this preset as favorite.                 Favorites appear in a separate list." },
        { 5165, "Preset list - click to browse." },
        { 5169, "LOCK controls when loading preset.                Right-click to access USER LOCK." },
    };
    for (const auto& item : items)
    {
        frame.handleCommandMessage(item.id);
        EXPECT_EQ(line.current_text, item.text) << item.id;
        // Bar items get their own indexes, offset by kBarItemHelpIndex: id 5161 is item 26, so the
        // line shows kBarItemHelpIndex + 26.
        EXPECT_EQ(line.shown_index, KALP_GUI_MAIN::kBarItemHelpIndex + item.id - GuiCommand::hover_first);
        EXPECT_EQ(line.text_active, 1);
        // Leaving the control fades its text out.
        frame.handleCommandMessage(GuiCommand::hover_leave);
        EXPECT_EQ(line.text_active, 0) << item.id;
    }

    // A panel element hovered before the bar is offered again when the pointer comes back to it.
    PanelAccess::show_element_help(*frame.panel, 40, "Sets slide time when curve goes up");
    frame.handleCommandMessage(GuiCommand::panel_help_changed);
    EXPECT_EQ(line.shown_index, 40);
    frame.handleCommandMessage(GuiCommand::hover_star);
    // Entering a bar control makes the panel forget its element. Without that, hovering element 40
    // again would count as no change and its text would not be offered.
    EXPECT_EQ(frame.panel->help_element(), -1);
    // The bar's leave id does not fade a panel element's text out.
    frame.handleCommandMessage(GuiCommand::hover_leave);
    PanelAccess::show_element_help(*frame.panel, 40, "Sets slide time when curve goes up");
    frame.handleCommandMessage(GuiCommand::panel_help_changed);
    EXPECT_EQ(line.current_text, "Sets slide time when curve goes up.");
    frame.handleCommandMessage(GuiCommand::hover_leave);
    // The leave id fades the text only while the line shows a bar item; here it shows element 40
    // of the panel.
    EXPECT_EQ(line.text_active, 1);
    // Leaving a bar control for the panel: the panel's text may come before the bar's leave id.
    frame.handleCommandMessage(GuiCommand::hover_help);
    PanelAccess::show_element_help(*frame.panel, 27, "Main output volume");
    frame.handleCommandMessage(GuiCommand::panel_help_changed);
    // This leave id belongs to the help control but arrives after the panel's text, which must
    // stay active.
    frame.handleCommandMessage(GuiCommand::hover_leave);
    EXPECT_EQ(line.current_text, "Main output volume.");
    EXPECT_EQ(line.text_active, 1);
}

TEST_F(Frame, WebPageOpensThroughTheLauncher)
{
    const auto dir = juce::File::createTempFile("web");
    ASSERT_TRUE(dir.createDirectory());
    const auto out = dir.getChildFile("address.txt");
    const auto script = dir.getChildFile("opener.sh");
    ASSERT_TRUE(script.replaceWithText("#!/bin/sh\nprintf '%s' \"$1\" > '" + out.getFullPathName() + "'\n", false,
                                       false, "\n"));
    ASSERT_TRUE(script.setExecutePermission(true));
    tessmar::gui::Launcher::set_program(script.getFullPathName());
    frame.handleCommandMessage(GuiCommand::open_maker_page);
    // The launcher runs the script as a separate process, so the result has to be polled for. A
    // file that does not exist yet reads as empty and keeps the wait going.
    EXPECT_TRUE(tessmar_test::pump_until([&] { return out.loadFileAsString().isNotEmpty(); }, 5000));
    EXPECT_EQ(out.loadFileAsString(), "https://torv-audio.example/");
    // The program is a setting of the whole process and must be cleared, or later tests would
    // launch a deleted script. The wait below lets the child finish before its folder goes.
    tessmar::gui::Launcher::set_program({});
    tessmar_test::pump_until([] { return tessmar::gui::Launcher::running() == 0; }, 5000);
    dir.deleteRecursively();
}

TEST_F(Frame, PackListAndTheHoverOfThePlusTile)
{
    juce::String presets;
    juce::String unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(presets, unused);
    const juce::File folder(presets);
    // The test works in the plugin's real preset folder and empties it first, so that packs left
    // by another run cannot change the list.
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());

    // False means that no pack folder was found; the list still has its fixed first entry.
    EXPECT_FALSE(frame.REFRESH_PRESET_PACK());
    EXPECT_EQ(frame.pack_list, juce::StringArray { "All Presets" });

    // "A" and "a" are two folders only on a case-sensitive file system. They are created out of
    // order to show that the list is sorted, without regard to case first and with "A" before "a".
    for (const char* name : { "b", "A", "a" })
        ASSERT_TRUE(folder.getChildFile(name).createDirectory());
    ASSERT_TRUE(folder.getChildFile("INIT.txt").replaceWithText("not a folder"));
    EXPECT_TRUE(frame.REFRESH_PRESET_PACK());
    EXPECT_EQ(frame.pack_list, (juce::StringArray { "All Presets", "A", "a", "b" }));

    // 5166 refreshes only while the list is empty, then hands a copy to the bar.
    frame.pack_list.clear();
    frame.handleCommandMessage(GuiCommand::hover_plus);
    EXPECT_TRUE(frame.panel->packs_exist());
    EXPECT_EQ(PresetBarAccess::move_targets(*frame.preset_bar), (juce::StringArray { "All Presets", "A", "a", "b" }));
    EXPECT_EQ(frame.panel->bar_help_item(), 31);
    // The list is no longer empty, so the next hover does not read the folder again: it stays at 4
    // entries although "c" now exists.
    ASSERT_TRUE(folder.getChildFile("c").createDirectory());
    frame.handleCommandMessage(GuiCommand::hover_plus);
    EXPECT_EQ(frame.pack_list.size(), 4);
    folder.deleteRecursively();
}

TEST_F(Frame, ChosenPacksMustBePackArchives)
{
    const auto dir = juce::File::createTempFile("packs");
    ASSERT_TRUE(dir.createDirectory());
    const auto good = dir.getChildFile("TORV Tessmar_PACK_Drums.zip");
    const auto wrong_name = dir.getChildFile("Drums.zip");
    const auto wrong_ext = dir.getChildFile("TORV Tessmar_PACK_Drums.txt");
    const auto folder = dir.getChildFile("TORV Tessmar_PACK_Folder.zip");
    for (const auto& f : { good, wrong_name, wrong_ext })
        ASSERT_TRUE(f.replaceWithText("PK"));
    ASSERT_TRUE(folder.createDirectory());
    // Of five candidates one passes: the others fail on the prefix, the extension, being a folder,
    // and not existing. The accepted file holds just two bytes, so its contents play no part in
    // the choice.
    EXPECT_EQ(KALP_GUI_MAIN::chosen_pack_archives(
                  { good, wrong_name, wrong_ext, folder, dir.getChildFile("TORV Tessmar_PACK_Gone.zip") }),
              juce::StringArray { good.getFullPathName() });
    dir.deleteRecursively();
}

TEST_F(Frame, PresetStateLockAndLearnRules)
{
    struct Case
    {
        int lock_mode;
        bool learn_before, learn;
        bool lock, alt, learn_after;
        float flash;
    };
    // The lock argument is the engine's mode plus one, so 0 to 4 stand for -1 to 3. The panel
    // flags follow the same pattern as for the lock command ids.
    const Case cases[] = {
        { 0, false, false, false, false, false, 0.0f }, // engine lock -1: nothing
        { 1, false, false, false, true, false, 0.0f },  // lock mode 0: the alternative lock view
        { 2, false, false, true, false, false, 0.0f },
        { 3, false, false, false, false, false, 0.0f },
        { 4, false, false, true, false, false, 0.0f },
        { 0, false, true, false, false, true, 1.0f }, // learning switched on flashes
        { 2, true, true, true, false, true, 1.0f },   // a lock mode ends learning, the engine's flag restarts it
        { 0, true, false, false, false, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        frame.panel->set_midi_learn_mode(c.learn_before);
        PanelAccess::set_fade(*frame.panel, &tessmar::panel::PanelFades::MIDI_Learn_Flash, 0.0f);
        // The element is armed after the learn mode is set, because a change of mode clears it.
        PanelAccess::arm_midi_learn(*frame.panel, 9);
        frame.set_PRESET("Pad", true, true, false, 0, c.lock_mode, c.learn, false);
        EXPECT_EQ(frame.preset_bar->selector().displayed_name, "Pad");
        EXPECT_TRUE(frame.preset_bar->selector().is_edited);
        EXPECT_EQ(PanelAccess::locks(*frame.panel).Lock_Mode, c.lock) << c.lock_mode;
        EXPECT_EQ(PanelAccess::locks(*frame.panel).Lock_Mode_Alt, c.alt) << c.lock_mode;
        EXPECT_EQ(frame.panel->midi_learn_on(), c.learn_after) << c.lock_mode;
        EXPECT_EQ(PanelAccess::fades(*frame.panel).MIDI_Learn_Flash, c.flash) << c.lock_mode;
        // The marker is cleared when learning changes, and also when a lock mode ended it and the
        // engine's flag switched it on again. In that row learning is on before and after, yet the
        // element is 0.
        const bool changed = c.learn_before != c.learn_after || (c.learn_before && c.lock_mode >= 1);
        EXPECT_EQ(PanelAccess::midi_learn(*frame.panel).MIDI_Learn_Element, changed ? 0 : 9) << c.lock_mode;
    }
    frame.set_PRESET("Lead", false, false, false, 0, 0, false, false);
    EXPECT_FALSE(frame.preset_bar->selector().is_edited);
    // State that comes from the engine is only shown; posting it back would send the engine its
    // own changes.
    EXPECT_TRUE(take_posts().empty());
}

TEST_F(Frame, PanelStateStartsAsSpecifiedAndIgnoresZeroSizesAndKeys)
{
    // Counts the visualiser recomputations that a resize asks for.
    struct CountingPanel : KALP_FINAL_FX_PANEL
    {
        // Replaces the recomputation with a record of the requested slots, so the test can count
        // the requests and see which slot each one names.
        void VISUALIZER_Update_States(int32_t slot) override { slots.push_back(slot); }
        std::vector<int> slots;
    } panel;
    EXPECT_TRUE(PanelAccess::prefs(panel).Pref_Fast_Animation);
    EXPECT_EQ(panel.getTimerInterval(), KALP_FINAL_FX_PANEL::kTimerMs);
    EXPECT_EQ(panel.getTimerInterval(), 5);
    EXPECT_FLOAT_EQ(PanelAccess::stage(panel).Aspect_Ratio, 3.0f);
    EXPECT_FLOAT_EQ(PanelAccess::fades(panel).Cover_Fade, 1.0f);
    EXPECT_FALSE(PanelAccess::host_links(panel).HOST_PARAM_List.attached());
    ASSERT_NE(PanelAccess::model(panel).FFX_List, nullptr);
    EXPECT_TRUE(PanelAccess::model(panel).FFX_List->empty());
    // The assertions are fatal, so a wrong default stops at the first element instead of being
    // reported for every one.
    for (int i = 0; i < tessmar::panel::kElements; ++i)
    {
        ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Target[std::size_t(i)], -1);
        ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Kind[std::size_t(i)], -1);
        ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Id[std::size_t(i)], -1);
        ASSERT_EQ(PanelAccess::links(panel).Visual_Slot[std::size_t(i)], -1);
        ASSERT_TRUE(PanelAccess::masters(panel).FFX_Active[std::size_t(i)]);
        ASSERT_TRUE(PanelAccess::marks(panel).FFX_Dirty[std::size_t(i)]);
    }

    // Each real size recomputes the visualiser mode (slot -1); a zero size changes nothing.
    panel.setSize(600, 200);
    // 600 / 200 equals the starting ratio of 3, so it is the recorded slot that proves this resize
    // was handled.
    EXPECT_FLOAT_EQ(PanelAccess::stage(panel).Aspect_Ratio, 3.0f);
    EXPECT_EQ(panel.slots, std::vector<int> { -1 });
    panel.setSize(650, 100);
    EXPECT_FLOAT_EQ(PanelAccess::stage(panel).Aspect_Ratio, 6.5f);
    EXPECT_EQ(panel.slots, (std::vector<int> { -1, -1 }));
    for (const auto size : { juce::Point<int>(0, 100), juce::Point<int>(650, 0), juce::Point<int>(0, 0) })
    {
        panel.setSize(size.x, size.y);
        EXPECT_FLOAT_EQ(PanelAccess::stage(panel).Aspect_Ratio, 6.5f);
    }
    // Still the two entries of the real sizes: none of the zero sizes asked for a recomputation.
    EXPECT_EQ(panel.slots.size(), 2u);

    for (const auto& key : { juce::KeyPress('a'), juce::KeyPress(juce::KeyPress::spaceKey),
                             juce::KeyPress(juce::KeyPress::pageUpKey, juce::ModifierKeys::shiftModifier, 0) })
        EXPECT_TRUE(panel.keyPressed(key));
    EXPECT_TRUE(panel.keyStateChanged(true));
    EXPECT_TRUE(panel.keyStateChanged(false));
    EXPECT_FALSE(PanelAccess::locks(panel).Lock_Mode);
    std::vector<POST_RECORD*> posts;
    // The keys were swallowed without effect: no lock mode was switched and nothing waits in the
    // outbox.
    panel.fill_all_posts(&posts);
    EXPECT_TRUE(posts.empty());
}

} // namespace
