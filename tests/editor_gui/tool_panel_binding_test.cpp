// The tool panel following the generator it edits: visibility by kind, the pencil mode's tool and post,
// the strip rebuilt at each rebind with its flashes and close buttons kept, the colours, the MORPH knob
// against 555/556 while turned, and the preferences. Posts go to a recording parent.
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SHAPE_DRAW_Data.h"
#include "fast_Bezier.h"
#include "recording_parent.h"
#include "shape_editor/KALP_SG_EDITOR_TOOLS.h"
#include "preview_access.h"
#include "tool_panel_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{

using tessmar_test::deliver_posts;
using tessmar_test::RecordingParent;
using Ids = std::vector<int>;

// The static local is built on the first call and lasts until the program ends, so it outlives
// each panel that is given its address. All rigs in this program share the one evaluator.
fast_Bezier& evaluator()
{
    static fast_Bezier curves;
    return curves;
}

// Builds a generator the caller owns. The shape list is cleared before the pushes, so the count is
// exactly the one asked for, whatever create_new() put there.
std::unique_ptr<SG> generator(int shapes, int mode = 1)
{
    std::unique_ptr<SG> sg(SG::create_new());
    sg->clear_SG_LFO_SHAPE();
    for (int i = 0; i < shapes; ++i)
        sg->SG_LFO_SHAPE->push_back(SG::new_default_shape());
    // Runs after the last push, so the morph update sees the complete list of shapes.
    sg->Update_Morph();
    sg->data->SG_MODE = mode;
    return sg;
}

// Holds a panel inside the recording parent, so a test can compare the posts one action caused.
// The generator is passed as a raw pointer and stays with the test, which declares it before the
// rig so that it is destroyed after it.
struct Rig
{
    explicit Rig(SG* sg)
        : panel(sg, &evaluator())
    {
        parent.setBounds(0, 0, 298, 768);
        parent.addAndMakeVisible(panel);
        panel.setBounds(0, 0, 298, 768);
        // Posts from construction are delivered and thrown away here; otherwise the first rebind()
        // would return them mixed with its own.
        deliver_posts();
        parent.take();
    }
    Ids rebind(SG* sg)
    {
        // Delivery has to come between the update and take(), since the parent can only hand back
        // posts that have reached it.
        panel.update_SG_Current(sg);
        deliver_posts();
        return parent.take();
    }
    // Members are destroyed in reverse order, so the parent must stay declared before the panel:
    // the panel then goes while its parent still exists.
    RecordingParent parent;
    KALP_SG_EDITOR_TOOLS panel;
};

TEST(ToolPanelBinding, KindDecidesTheMorphKnobAndPencilModeTheTool)
{
    auto sg = generator(2);
    Rig rig(sg.get());
    auto& p = rig.panel;
    // Pencil mode -> selected button and post; -1 for none.
    const std::array<std::pair<int, int>, 8> tools {
        { { -1, -1 }, { 0, 0 }, { 1, 1 }, { 2, 3 }, { 3, 4 }, { 4, 2 }, { 5, 5 }, { 6, -1 } }
    };
    // The range runs past the kinds on both sides, and the same panel is reused throughout, so
    // each pass also checks that nothing is left over from the previous combination.
    for (int mode = -1; mode <= 7; ++mode)
        for (const auto& [pencil, button] : tools)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " pencil " << pencil);
            sg->data->SG_MODE = mode;
            sg->data->SG_PENCIL_MODE = pencil;
            const Ids posts = rig.rebind(sg.get());
            // The post code is 5007 plus the button index, not plus the pencil mode: pencil mode 3
            // selects button 4 and posts 5011. Pencil modes -1 and 6 have no button and must post
            // nothing.
            EXPECT_EQ(posts, button >= 0 ? Ids { 5007 + button } : Ids {});
            // When button is -1 no k matches, so all six tool buttons must be off; a selection
            // made by the previous pass has to be cleared.
            for (int k = 0; k <= 5; ++k)
                EXPECT_EQ(ToolPanelAccess::buttons(p)[static_cast<size_t>(k)]->state, k == button ? 1 : 0) << k;
            for (int j = 0; j < KALP_SG_EDITOR_TOOLS::kKnobs; ++j)
            {
                // Modes -1 to 2 show the morph knob and 3 to 7 hide it. The other slot knobs stay
                // hidden and disabled in each mode.
                const bool shown = j == SGC_MORPH && mode < 3;
                EXPECT_EQ(ToolPanelAccess::knobs(p)[static_cast<size_t>(j)]->isVisible(), shown) << j;
                EXPECT_EQ(ToolPanelAccess::knobs(p)[static_cast<size_t>(j)]->isEnabled(), shown) << j;
            }
            for (auto& b : ToolPanelAccess::buttons(p))
                EXPECT_TRUE(b->isVisible());
            EXPECT_TRUE(p.strip().isVisible());
            EXPECT_TRUE(ToolPanelAccess::close_button(p)->isVisible());
            EXPECT_FALSE(ToolPanelAccess::kind_selector(p)->isVisible());
            EXPECT_FALSE(ToolPanelAccess::message_label(p)->isVisible());
            EXPECT_FALSE(ToolPanelAccess::pencil_knobs(p)[0]->isVisible());
            EXPECT_FALSE(ToolPanelAccess::pencil_knobs(p)[1]->isVisible());
        }
}

TEST(ToolPanelBinding, StripIsRebuiltKeepingFlashesAndCloseButtonsAndHoldsTenTiles)
{
    auto one = generator(1);
    Rig rig(one.get());
    auto& p = rig.panel;
    ASSERT_EQ(p.strip().tile_count(), 1);
    // Only tile 0 gets a flash and a close button. After the rebuild, tile 0 shows that both are
    // carried over by position, even to a different generator, while tiles 1 and 2 show that added
    // tiles start without them.
    p.strip_previews()[0]->keep_flash(0.5f);
    p.strip_previews()[0]->show_close(true);

    auto three = generator(3);
    rig.rebind(three.get());
    ASSERT_EQ(p.strip().tile_count(), 3);
    EXPECT_EQ(p.strip_previews()[0]->generator(), three.get());
    EXPECT_FLOAT_EQ(p.strip_previews()[0]->flash_level(), 0.5f);
    EXPECT_TRUE(p.strip_previews()[0]->close_control().isVisible());
    EXPECT_EQ(p.strip_previews()[0]->close_control().hover, 1);
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(p.strip_previews()[i]->generator(), three.get());
        EXPECT_FLOAT_EQ(p.strip_previews()[i]->flash_level(), 0.0f);
        EXPECT_FALSE(p.strip_previews()[i]->close_control().isVisible());
    }
    // The preview array is longer than the strip, and slots past the tile count are null, so code
    // that walks the whole array has to check each entry.
    for (size_t i = 3; i < p.strip_previews().size(); ++i)
        EXPECT_EQ(p.strip_previews()[i], nullptr);

    // A stored generator may hold more shapes than the strip has room for.
    auto twelve = generator(12);
    rig.rebind(twelve.get());
    EXPECT_EQ(p.strip().tile_count(), 10);
    // Going from the full strip back to one shape checks that surplus tiles are removed, not just
    // that new ones are added.
    rig.rebind(one.get());
    EXPECT_EQ(p.strip().tile_count(), 1);
}

TEST(ToolPanelBinding, RebindShowsTheSpeedsAsSetAndDropsTheTitleValue)
{
    auto sg = generator(3);
    Rig rig(sg.get());
    auto& p = rig.panel;
    // The display is switched on first and then off, so the rebuilt tiles have to follow the
    // current setting in both directions.
    for (const bool speeds : { true, false })
    {
        ToolPanelAccess::show_speeds(p, speeds);
        rig.rebind(sg.get());
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(p.strip_previews()[static_cast<size_t>(i)]->speed_shown(), speeds) << i;
            EXPECT_EQ(p.strip_previews()[static_cast<size_t>(i)]->rate_control()->isVisible(), speeds) << i;
        }
    }

    // The speed display turned off while the user types a speed keeps that tile's label open.
    auto& tile = *p.strip_previews()[1];
    // The tile reference is used only up to the next rebind, because a rebind rebuilds the strip.
    tile.follow_speed_display(true);
    ASSERT_TRUE(tile.rate_control()->isVisible());
    tile.rate_control()->label->showEditor();
    ASSERT_TRUE(tile.rate_control()->is_being_edited());
    tile.follow_speed_display(false);
    EXPECT_TRUE(tile.speed_shown());
    EXPECT_TRUE(tile.rate_control()->isVisible());
    // Passing true discards the typed text, so closing the editor does not submit a speed.
    tile.rate_control()->label->hideEditor(true);
    // The earlier request was refused because of the open editor; repeated with nothing being
    // edited, it now hides the control.
    tile.follow_speed_display(false);
    EXPECT_FALSE(tile.rate_control()->isVisible());

    // A value the window shows in the title goes with the next copy of the generator.
    p.show_title_value(true, 0.25f);
    rig.rebind(sg.get());
    EXPECT_FALSE(ToolPanelAccess::title_value_shown(p));
}

TEST(ToolPanelBinding, ColoursAndToggleStatesComeFromTheGenerator)
{
    auto sg = generator(2);
    Rig rig(sg.get());
    auto& p = rig.panel;
    for (auto& b : ToolPanelAccess::buttons(p))
        EXPECT_EQ(b->background, juce::Colour(0xff373642));
    // Button 5 takes its base colour from SG_COLOR_[12], and this green is what it shows while
    // that entry gives no colour. The zero written near the end of the test must bring it back.
    EXPECT_EQ(ToolPanelAccess::buttons(p)[5]->base, juce::Colour(0xff008000));

    auto& d = *sg->data;
    d.SG_COLOR_[3] = 0xffff0000;
    d.SG_COLOR_[12] = 0xff123456;
    d.SG_GRID_SNAP = 1;
    d.SG_GRID_XY_LINK = 2; // only 1 links
    // Morph mode is a state with several values, so 2 must arrive as 2 and not as a plain on. The
    // out-of-range 7 used later must fall back to 0.
    d.SG_SHAPE_MORPH_MODE = 2;
    // The grid sizes are read back from the buttons' value field, not from state as the toggles
    // are.
    d.SG_GRID_X = 12;
    d.SG_GRID_Y = 5;
    rig.rebind(sg.get());
    // Red at saturation 0.5 is (255, 127, 127) within rounding, then each channel / 3.3, truncated.
    const auto half = juce::Colour(0xffff0000).withSaturation(0.5f);
    // Worked through, 255 / 3.3 = 77.27 gives 77, and 127 / 3.3 = 38.48 gives 38. A channel
    // rounded to 128 would give 38.79 and still end as 38, so the rounding of the saturation step
    // does not matter.
    const juce::Colour dark(static_cast<juce::uint8>(half.getRed() / 3.3f),
                            static_cast<juce::uint8>(half.getGreen() / 3.3f),
                            static_cast<juce::uint8>(half.getBlue() / 3.3f));
    // The literal pins one channel, so the comparison below does not rest only on a colour
    // computed by the test itself.
    EXPECT_EQ(dark.getRed(), 77);
    for (auto& b : ToolPanelAccess::buttons(p))
        EXPECT_EQ(b->background, dark);
    EXPECT_EQ(ToolPanelAccess::buttons(p)[5]->accent, juce::Colour(0xff123456));
    EXPECT_EQ(ToolPanelAccess::buttons(p)[5]->base, juce::Colour(0xff123456));
    EXPECT_EQ(ToolPanelAccess::buttons(p)[KALP_SG_EDITOR_BUTTON::kind_snap]->state, 1);
    EXPECT_EQ(ToolPanelAccess::buttons(p)[KALP_SG_EDITOR_BUTTON::kind_grid_link]->state, 0);
    EXPECT_EQ(ToolPanelAccess::buttons(p)[KALP_SG_EDITOR_BUTTON::kind_morph_mode]->state, 2);
    EXPECT_EQ(ToolPanelAccess::buttons(p)[KALP_SG_EDITOR_BUTTON::kind_grid_x]->value, 12);
    EXPECT_EQ(ToolPanelAccess::buttons(p)[KALP_SG_EDITOR_BUTTON::kind_grid_y]->value, 5);

    d.SG_COLOR_[12] = 0;
    d.SG_SHAPE_MORPH_MODE = 7;
    rig.rebind(sg.get());
    EXPECT_EQ(ToolPanelAccess::buttons(p)[5]->base, juce::Colour(0xff008000));
    EXPECT_EQ(ToolPanelAccess::buttons(p)[KALP_SG_EDITOR_BUTTON::kind_morph_mode]->state, 0);
}

TEST(ToolPanelBinding, MorphKnobFollowsUnlessTurnedAndTheStripRepaintsAnyway)
{
    auto sg = generator(4);
    Rig rig(sg.get());
    auto& p = rig.panel;
    auto& host = *ToolPanelAccess::knobs(p)[SGC_MORPH];
    const float inf = std::numeric_limits<float>::infinity();
    // Values outside 0 to 1 and both infinities must pass through unclamped. NaN could not be in
    // this list, because it never compares equal to itself and EXPECT_EQ would fail.
    for (const float v : { 0.25f, 1.0f, -1.0f, 2.0f, inf, -inf })
    {
        sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = v;
        p.reset_SG_SHAPE_SELECT();
        // One message has to update four copies of the value: the host's, the record's, the shown
        // one and the knob's last drag value. A copy left behind would make these disagree.
        EXPECT_EQ(host.value, v);
        EXPECT_EQ(host.record->value, v);
        EXPECT_EQ(host.record->shown_value, v);
        EXPECT_EQ(host.knob->last_drag_value, v);
    }
    // Sets a known value while the knob is at rest, since the loop above ended on minus infinity.
    // The 0.5 expected below is this one.
    sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = 0.5f;
    p.reset_SG_SHAPE_SELECT();
    for (const bool wheel : { false, true })
    {
        // Each pass sets one sign of turning and clears the other, which shows that a drag alone
        // or wheel activity alone is enough to keep the incoming 0.9 out.
        host.knob->dragging = !wheel;
        host.knob->wheel_activity = wheel ? 0.5f : 0.0f;
        sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = 0.9f;
        p.reset_SG_SHAPE_SELECT();
        EXPECT_EQ(host.value, 0.5f) << wheel;
        EXPECT_EQ(host.record->value, 0.5f) << wheel;
    }
    // Dragging is already false from the second pass, so clearing the wheel activity leaves the
    // knob at rest for the rebind.
    host.knob->wheel_activity = 0.0f;

    // A rebind sets the value but leaves the shown value to the next morph message.
    sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = 0.75f;
    rig.rebind(sg.get());
    EXPECT_EQ(host.value, 0.75f);
    EXPECT_EQ(host.record->shown_value, 0.5f);
}

TEST(ToolPanelBinding, RestoreOnlyForToolsZeroToFiveAndPencilSettingsWithoutPost)
{
    auto sg = generator(1);
    Rig rig(sg.get());
    auto& p = rig.panel;
    // The expected 5010 is 5007 + 3, the same code a rebind posts when it selects button 3.
    p.set_current_tool(KALP_SG_EDITOR_BUTTON::kind_decay_pencil);
    p.restore_from_clicked();
    deliver_posts();
    EXPECT_EQ(rig.parent.take(), Ids { 5010 });
    // 6 and -1 lie just outside the tool range on either side. Unlike a rebind with no tool, which
    // clears the selection, restoring such a tool posts nothing and leaves the earlier button on.
    for (const int t : { 6, -1 })
    {
        p.set_current_tool(t);
        p.restore_from_clicked();
        deliver_posts();
        EXPECT_TRUE(rig.parent.take().empty()) << t;
        EXPECT_EQ(ToolPanelAccess::buttons(p)[KALP_SG_EDITOR_BUTTON::kind_decay_pencil]->state, 1) << t;
    }

    // The lengths are written to the knob models only. Update_SHAPE_DRAW has to carry them to the
    // pencil, refresh the shown value and reshape the template.
    ToolPanelAccess::pencil_models(p)[0]->value = 0.25f;
    ToolPanelAccess::pencil_models(p)[1]->value = 0.5f;
    // The mode changes from 1 to 4 without a rebind, so the morph knob can only become hidden
    // through the Update_SHAPE_DRAW call below.
    sg->data->SG_MODE = 4;
    p.Update_SHAPE_DRAW(false);
    deliver_posts();
    EXPECT_TRUE(rig.parent.take().empty());
    EXPECT_FLOAT_EQ(ToolPanelAccess::pencil(p)->attack_length, 0.25f);
    EXPECT_FLOAT_EQ(ToolPanelAccess::pencil(p)->decay_length, 0.5f);
    EXPECT_FLOAT_EQ(ToolPanelAccess::pencil_models(p)[1]->shown_value, 0.5f);
    EXPECT_FALSE(ToolPanelAccess::knobs(p)[SGC_MORPH]->isVisible()); // the visibility rule ran again
    // The template's rise now ends at the attack length.
    ASSERT_NE(ToolPanelAccess::pencil(p)->template_shape, nullptr);
    ASSERT_FALSE(ToolPanelAccess::pencil(p)->template_shape->segments.empty());
    EXPECT_NEAR(ToolPanelAccess::pencil(p)->template_shape->segments[0]->x2, 0.25f, 1e-5f);

    // The argument decides only whether the parent is told: false above applied the settings
    // silently, true adds exactly one post.
    p.Update_SHAPE_DRAW(true);
    deliver_posts();
    EXPECT_EQ(rig.parent.take(), Ids { KALP_SG_EDITOR_TOOLS::id_pencil_changed });
}

TEST(ToolPanelBinding, WheelAndHiddenCursorReachTheSlotKnobsOnly)
{
    auto sg = generator(1);
    Rig rig(sg.get());
    auto& p = rig.panel;
    // The three preferences are switched on together, so this test does not show which number
    // controls the wheel and which the cursor.
    p.set_Preference(7, true);
    p.set_Preference(10, true);
    p.set_Preference(16, true);
    for (auto& host : ToolPanelAccess::knobs(p))
    {
        EXPECT_TRUE(host->knob->wheel_enabled);
        EXPECT_TRUE(host->knob->hide_cursor);
    }
    // The pencil knobs are a separate set from the slot knobs and must keep both options off.
    for (auto& k : ToolPanelAccess::pencil_knobs(p))
    {
        EXPECT_FALSE(k->wheel_enabled);
        EXPECT_FALSE(k->hide_cursor);
    }
}

} // namespace
