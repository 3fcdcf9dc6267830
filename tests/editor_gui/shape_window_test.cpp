// The shape editor window and its tool panel on their own: layout by the window's split and the
// panel's formulas, painting, the timers, the wheel's grid ladder, the echo toggle, the title and
// the modifier keys. Posts to the engine are read from the outboxes, those to the parent from a
// recording parent.
#include "../editor/post_fixtures.h"
#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "shape_editor/level_colours.h"
#include "post_codes.h"
#include "recording_parent.h"
#include "shape_editor/KALP_SG_EDITOR_WINDOW.h"
#include "gui_command_ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include "curve_view_access.h"
#include "tool_panel_access.h"

namespace
{

using tessmar_test::RecordingParent;
using Ids = std::vector<int>;

// code, a, b, c, d, e of each post taken from an outbox, which is left empty.
std::vector<std::array<int, 6>> drain(POST_SENDER& outbox)
{
    std::vector<POST_RECORD*> posts;
    outbox.fill_all_posts(&posts);
    std::vector<std::array<int, 6>> out;
    // The outbox hands over ownership of the records, so each is freed after its six numbers are
    // copied; the result can then be compared with whole expected lists.
    for (auto* p : posts)
    {
        out.push_back({ p->code, p->a, p->b, p->c, p->d, p->e });
        POST_RECORD_delete(p);
    }
    return out;
}

std::unique_ptr<SG> generator(int shapes, const char* name = "Rate", const char* label = "")
{
    std::unique_ptr<SG> sg(tessmar_test::make_sg(shapes, 1));
    auto& d = *sg->data;
    // These four ids come back as the a, b, c and d of the posts about a generator, which is why
    // expected posts below read 0, 36, 2, 5 before their value.
    d.ID_RK = 0;
    d.ID_LV = 36;
    d.ID_FX = 2;
    d.ID_SG = 5;
    std::strncpy(d.SG_NAME, name, SG_TEXT_SIZE - 1);
    std::strncpy(d.SG_FINAL_LABEL, label, SG_TEXT_SIZE - 1);
    // The grid tests start from this: both counts on 16 and not linked, so a step in x leaves y
    // alone until a test sets the link.
    d.SG_GRID_X = 16;
    d.SG_GRID_Y = 16;
    d.SG_GRID_XY_LINK = 0;
    return sg;
}

juce::MouseEvent mouse_at(juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { x, y }, now,
                            1, false);
}

juce::MouseWheelDetails wheel_of(float dy)
{
    juce::MouseWheelDetails w {};
    w.deltaY = dy;
    return w;
}

// A 298 x 768 tool panel (a quarter of 1200 wide, 0.96 of 800 high) under a recording parent.
struct PanelFixture
{
    explicit PanelFixture(int shapes = 4, const char* name = "Rate", const char* label = "")
        : sg(generator(shapes, name, label))
        , panel(sg.get(), nullptr)
    {
        // Ticks then happen just where a test calls timerCallback, and no post appears that the
        // test did not cause.
        panel.stopTimer();
        panel.set_cover(0.0f);
        parent.setSize(298, 768);
        parent.addAndMakeVisible(panel);
        panel.setBounds(0, 0, 298, 768);
    }
    Ids parent_posts()
    {
        // Posts to the parent are queued, so they are delivered first; taking them empties the
        // record, and each call returns what came since the last one.
        tessmar_test::deliver_posts();
        return parent.take();
    }

    // The order of these members matters: the panel is built last, since it is given sg, and
    // destroyed first, while the generator and the parent it sits in are still alive.
    RecordingParent parent;
    std::unique_ptr<SG> sg;
    KALP_SG_EDITOR_TOOLS panel;
};

} // namespace

// ---- tool panel ---------------------------------------------------------------------------------

TEST(ToolPanel, GridLadder)
{
    struct Step
    {
        int from;
        bool shift;
        int up, down;
    };
    // Without Shift the rungs are 2, 3, 4, 6, 8, 12, 16, 24, 32, 48 and 64, and a value between
    // rungs goes to the nearest one in the wheel's direction: 17 gives 24 or 16. Past either end
    // it wraps, 64 up to 2 and 2 down to 64. Shift moves by one, 16 to 17 or 15, with the same
    // wrap. Stored values outside the ladder are accepted: without Shift, 0 and -5 behave like 2,
    // and 100000 behaves like 64.
    const Step steps[] = {
        { 2, false, 3, 64 },        { 3, false, 4, 2 },    { 4, false, 6, 3 },    { 5, false, 6, 4 },
        { 6, false, 8, 4 },         { 7, false, 8, 6 },    { 8, false, 12, 6 },   { 11, false, 12, 8 },
        { 12, false, 16, 8 },       { 16, false, 24, 12 }, { 17, false, 24, 16 }, { 24, false, 32, 16 },
        { 32, false, 48, 24 },      { 33, false, 48, 32 }, { 48, false, 64, 32 }, { 63, false, 64, 48 },
        { 64, false, 2, 48 },       { 2, true, 3, 64 },    { 16, true, 17, 15 },  { 63, true, 64, 62 },
        { 64, true, 2, 63 },        { 0, false, 3, 64 },   { -5, false, 3, 64 },  { 100000, false, 2, 48 },
        { 100000, true, 2, 99999 }, { 0, true, 1, 64 },
    };
    for (const auto& s : steps)
    {
        EXPECT_EQ(KALP_SG_EDITOR_TOOLS::ladder_up(s.from, s.shift), s.up) << s.from << (s.shift ? " shift" : "");
        EXPECT_EQ(KALP_SG_EDITOR_TOOLS::ladder_down(s.from, s.shift), s.down) << s.from << (s.shift ? " shift" : "");
    }
}

TEST(ToolPanel, WheelAccumulatesAndStepsGridX)
{
    PanelFixture f;
    // Empties the posts made while the panel was built, so that the lists compared below hold just
    // the wheel's.
    drain(f.panel);
    auto wheel = [&](float dy) { f.panel.mouseWheelMove(mouse_at(f.panel, 100, 100), wheel_of(dy)); };
    auto& x = *ToolPanelAccess::buttons(f.panel)[KALP_SG_EDITOR_BUTTON::kind_grid_x];
    auto& y = *ToolPanelAccess::buttons(f.panel)[KALP_SG_EDITOR_BUTTON::kind_grid_y];

    wheel(0.02f); // 0.1 of a step
    EXPECT_EQ(x.value, 16);
    // Turning up makes the accumulator negative, at five times the delta: 0.02 gives -0.1. The 0.2
    // that follows adds -1, and of the -1.1 one whole step is used and -0.1 stays.
    EXPECT_NEAR(ToolPanelAccess::wheel_accumulator(f.panel), -0.1f, 1e-6f);
    EXPECT_TRUE(drain(f.panel).empty());
    EXPECT_EQ(f.parent_posts(), Ids {});

    wheel(0.2f); // a whole step more: one step up, 0.1 kept
    EXPECT_EQ(x.value, 24);
    EXPECT_EQ(f.sg->data->SG_GRID_X, 24);
    EXPECT_EQ(y.value, 16) << "not linked";
    EXPECT_EQ(drain(f.panel), (std::vector<std::array<int, 6>> { { PostCode::set_grid_x, 0, 36, 2, 5, 24 } }));
    EXPECT_EQ(f.parent_posts(), Ids { 5024 });

    // Clears the remainder; with the old -0.1 still there, the next event would leave -4.1 and not
    // -4.
    ToolPanelAccess::settle_wheel(f.panel);
    wheel(1.0f); // never more than one step per event: 4 kept
    EXPECT_EQ(x.value, 32);
    EXPECT_NEAR(ToolPanelAccess::wheel_accumulator(f.panel), -4.0f, 1e-5f);
    wheel(0.0f);
    EXPECT_EQ(x.value, 48) << "the remainder steps again on the next event";

    // Down, linked: both counts and both posts.
    f.sg->data->SG_GRID_XY_LINK = 1;
    // The last event left -3, three upward steps still owed. Without clearing it, the -0.3 below,
    // worth +1.5, would not turn the sum round and the grid would go up to 64.
    ToolPanelAccess::settle_wheel(f.panel);
    drain(f.panel);
    wheel(-0.3f);
    EXPECT_EQ(x.value, 32);
    // The linked y takes over x's new count and does not step by itself: from 16, a step of its
    // own would have given 12.
    EXPECT_EQ(y.value, 32);
    EXPECT_EQ(f.sg->data->SG_GRID_Y, 32);
    EXPECT_EQ(drain(f.panel), (std::vector<std::array<int, 6>> { { PostCode::set_grid_x, 0, 36, 2, 5, 32 },
                                                                 { PostCode::set_grid_y, 0, 36, 2, 5, 32 } }));

    // The wheel-direction preference turns the wheel round; a reversed wheel turns it back.
    ToolPanelAccess::reverse_wheel(f.panel, true);
    ToolPanelAccess::settle_wheel(f.panel);
    // Upward motion now steps down, 32 to 24. The event further on carries isReversed as well, the
    // two turns cancel, and x goes back up to 32.
    wheel(0.3f);
    EXPECT_EQ(x.value, 24);
    auto reversed = wheel_of(0.3f);
    reversed.isReversed = true;
    ToolPanelAccess::settle_wheel(f.panel);
    f.panel.mouseWheelMove(mouse_at(f.panel, 100, 100), reversed);
    EXPECT_EQ(x.value, 32);
}

TEST(ToolPanel, GridValuesOutsideTheLadderAreShownAsStoredAndStepFromThere)
{
    struct Case
    {
        int stored;
        float dy;
        int after;
    };
    const Case cases[] = { { 100000, 0.3f, 2 }, { 100000, -0.3f, 48 }, { 0, 0.3f, 3 }, { 0, -0.3f, 64 } };
    for (const auto& c : cases)
    {
        // Each case gets its own panel, because 0.3 is one and a half steps and the half left over
        // would carry into the next case.
        PanelFixture f;
        f.sg->data->SG_GRID_X = c.stored;
        f.panel.update_SG_Current(f.sg.get());
        EXPECT_EQ(ToolPanelAccess::buttons(f.panel)[KALP_SG_EDITOR_BUTTON::kind_grid_x]->value, c.stored);
        EXPECT_EQ(f.sg->data->SG_GRID_X, c.stored) << "binding leaves the stored value";
        f.panel.mouseWheelMove(mouse_at(f.panel, 100, 100), wheel_of(c.dy));
        EXPECT_EQ(ToolPanelAccess::buttons(f.panel)[KALP_SG_EDITOR_BUTTON::kind_grid_x]->value, c.after)
            << c.stored << " " << c.dy;
    }
}

TEST(ToolPanel, LayoutFollowsTheFormulas)
{
    PanelFixture f;
    auto bounds = [&](int kind) { return ToolPanelAccess::buttons(f.panel)[static_cast<size_t>(kind)]->getBounds(); };
    using R = juce::Rectangle<int>;
    // 298 x 768 with four shapes: T = 53, S = 107.
    const std::pair<int, R> cells[] = {
        { 29, { 7, 116, 66, 63 } },   { 6, { 75, 116, 43, 63 } },   { 30, { 120, 116, 66, 63 } },
        { 7, { 7, 181, 66, 63 } },    { 8, { 75, 181, 43, 63 } },   { 9, { 120, 181, 66, 63 } },
        { 3, { 7, 247, 43, 63 } },    { 0, { 52, 247, 89, 63 } },   { 1, { 143, 247, 43, 63 } },
        { 4, { 7, 312, 43, 63 } },    { 5, { 52, 312, 89, 63 } },   { 2, { 143, 312, 43, 63 } },
        { 15, { 7, 443, 43, 63 } },   { 16, { 52, 443, 43, 63 } },  { 23, { 98, 443, 43, 63 } },
        { 14, { 143, 443, 43, 63 } }, { 17, { 7, 508, 43, 63 } },   { 18, { 52, 508, 43, 63 } },
        { 24, { 98, 508, 43, 63 } },  { 13, { 143, 508, 43, 63 } }, { 21, { 7, 573, 43, 63 } },
        { 22, { 52, 573, 43, 63 } },  { 19, { 98, 573, 43, 63 } },  { 12, { 143, 573, 43, 63 } },
        { 25, { 7, 639, 43, 63 } },   { 26, { 52, 639, 43, 63 } },  { 20, { 98, 639, 43, 63 } },
        { 11, { 143, 639, 43, 63 } }, { 27, { 7, 704, 89, 63 } },   { 28, { 98, 704, 89, 63 } },
        { 10, { 83, 60, 27, 52 } },
    };
    for (const auto& [kind, r] : cells)
        EXPECT_EQ(bounds(kind), r) << "button " << kind;
    EXPECT_EQ(ToolPanelAccess::close_button(f.panel)->getBounds(), R(249, 4, 44, 44));
    // The strip takes the right side below the title: x is 298 - 107 = 191 and the height 768 - 53
    // = 715.
    EXPECT_EQ(f.panel.strip().getBounds(), R(191, 53, 107, 715));
    EXPECT_EQ(f.panel.help_display().getBounds(), R(0, 376, 191, 65));
    EXPECT_TRUE(f.panel.help_display().isVisible());
    EXPECT_NEAR(ToolPanelAccess::echo_area(f.panel).getX(), 3.84f, 1e-4f);
    EXPECT_NEAR(ToolPanelAccess::echo_area(f.panel).getWidth(), 28.416f, 1e-4f);
    EXPECT_EQ(ToolPanelAccess::knobs(f.panel)[4]->getBounds(), R(1, 29, 73, 89));
    EXPECT_EQ(ToolPanelAccess::add_button(f.panel)->getBounds(), R(62, 46, 121, 85));
    EXPECT_FALSE(ToolPanelAccess::kind_selector(f.panel)->isVisible());
    EXPECT_EQ(ToolPanelAccess::message_label(f.panel)->getBounds(), R(3, 115, 119, 46));
    EXPECT_FALSE(ToolPanelAccess::message_label(f.panel)->isVisible());
    EXPECT_EQ(ToolPanelAccess::message_label(f.panel)->getParentComponent(), &f.panel);
    for (const auto& b : ToolPanelAccess::buttons(f.panel))
        EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(ToolPanelAccess::add_button(f.panel)->isVisible());
    // Only the MORPH legend shows, and only below mode 3.
    for (int i = 0; i < KALP_SG_EDITOR_TOOLS::kKnobs; ++i)
        EXPECT_EQ(ToolPanelAccess::knobs(f.panel)[static_cast<size_t>(i)]->isVisible(), i == 4) << "legend " << i;
    for (const auto& [mode, shown] : { std::pair { 0, true }, { 2, true }, { 3, false }, { 6, false }, { -3, true } })
    {
        f.sg->data->SG_MODE = mode;
        // The panel takes mode and colour from the generator while it is bound, so the changes to
        // the data below are each followed by another update_SG_Current.
        f.panel.update_SG_Current(f.sg.get());
        EXPECT_EQ(ToolPanelAccess::knobs(f.panel)[4]->isVisible(), shown) << "mode " << mode;
    }
    // The select button lights in the generator's own colour, else in its level's.
    f.sg->data->SG_COLOR_[12] = 0xff208040;
    f.panel.update_SG_Current(f.sg.get());
    EXPECT_EQ(ToolPanelAccess::buttons(f.panel)[5]->accent.getARGB(), 0xff208040u);
    f.sg->data->SG_COLOR_[12] = 0;
    f.sg->data->SG_COLOR_DEFAULT = 3;
    f.panel.update_SG_Current(f.sg.get());
    EXPECT_EQ(ToolPanelAccess::buttons(f.panel)[5]->accent, tessmar::editor::_get_Level_Color(3));
    f.sg->data->SG_MODE = 1;
    f.panel.update_SG_Current(f.sg.get());

    // Twelve shapes narrow the strip to 1.5 (h - T) / 12; ten tiles, the rest get none.
    PanelFixture twelve(12);
    // Here 1.5 * 715 / 12 is 89.375, so the strip is 89 wide and starts at 298 - 89 = 209.
    EXPECT_EQ(twelve.panel.strip().getBounds(), R(209, 53, 89, 715));
    EXPECT_EQ(twelve.panel.strip().tile_count(), 10);
    EXPECT_EQ(ToolPanelAccess::add_button(twelve.panel)->getBounds(), R(101, 47, 101, 71));
    EXPECT_EQ(ToolPanelAccess::knobs(twelve.panel)[4]->getBounds(), R(3, 32, 60, 74));

    // Too small for the grid (h - 15 % of h below 40): the buttons stay, the rest moves.
    const auto before = bounds(0);
    f.panel.setBounds(0, 0, 100, 45);
    EXPECT_EQ(bounds(0), before);
    EXPECT_EQ(f.panel.strip().getBounds(), R(94, 3, 6, 42));
    EXPECT_EQ(f.panel.help_display().getBounds(), R(0, 22, 94, 4));

    // 0 x 0 and 1 x 1: nothing laid out, nothing painted.
    f.panel.setBounds(0, 0, 298, 768);
    for (const auto& [w, h] : { std::pair { 0, 0 }, { 1, 1 } })
    {
        // Taken before the resize: at 0 x 0 the strip must still be here afterwards, while 1 x 1
        // goes through the layout and gives a strip with no width.
        const auto strip = f.panel.strip().getBounds();
        f.panel.setBounds(0, 0, w, h);
        if (w == 1)
        {
            EXPECT_EQ(f.panel.strip().getBounds(), R(1, 0, 0, 1)) << "laid out at 1 x 1 by the formulas";
        }
        else
        {
            EXPECT_EQ(f.panel.strip().getBounds(), strip);
        }
        // The image starts fully transparent, so an alpha of 0 shows that paint drew nothing.
        juce::Image image(juce::Image::ARGB, 1, 1, true);
        juce::Graphics g(image);
        f.panel.paint(g);
        if (w == 0)
        {
            EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
        }
    }
}

TEST(ToolPanel, Title)
{
    // The order of the two cuts matters. "a_b:c_d" first loses "_d", then ":c", and "A_B" is left;
    // cutting at the colon first would leave "a_b", and the underscore cut would then make it "A".
    const std::pair<const char*, const char*> names[] = {
        { "Rate", "RATE" },     { "Cutoff:Filter_2", "CUTOFF" }, // the suffix after the underscore, then the part after the colon
        { "a_b:c_d", "A_B" },                                    // the last underscore first, then the first colon
        { "Mix:Delay", "MIX" }, { "lfo_shape", "LFO" },          { "", "" },
    };
    for (const auto& [name, title] : names)
        EXPECT_EQ(KALP_SG_EDITOR_TOOLS::title_of(name), title) << name;

    // Drawn in the title band, white over black.
    PanelFixture f(4, "Rate");
    juce::Image image(juce::Image::ARGB, 298, 768, true);
    juce::Graphics g(image);
    // Calling paint directly draws the panel without its child components, so the bright pixels
    // counted below come from the title and not from the buttons.
    f.panel.paint(g);
    int lit = 0;
    for (int y = 0; y < 53; ++y)
        for (int x = 0; x < 298 - 88; ++x)
            lit += image.getPixelAt(x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT(lit, 50);
    // The line under the morph-mode bar: T + round(0.0443 h) = 87, from 0.12 w to 0.95 w.
    EXPECT_GT(image.getPixelAt(150, 87).getBrightness(), 0.3f);
    EXPECT_EQ(image.getPixelAt(20, 87).getBrightness(), 0.0f);
}

TEST(ToolPanel, EchoToggleOnlyForEchoGenerators)
{
    // The icon spans x from about 4 to 32 here, so 10 lies on it and 60 is well beside it.
    const float inside = 10.0f, outside = 60.0f;
    {
        PanelFixture plain(4, "Rate", ":READAHEAD:");
        drain(plain.panel);
        plain.panel.mouseMove(mouse_at(plain.panel, inside, inside));
        plain.panel.mouseDown(mouse_at(plain.panel, inside, inside));
        EXPECT_EQ(plain.parent_posts(), Ids {});
        EXPECT_TRUE(drain(plain.panel).empty());
        EXPECT_EQ(ToolPanelAccess::echo_state(plain.panel), 1);
        EXPECT_EQ(plain.panel.help_display().current_text, "");
    }
    PanelFixture f(4, "Out", "Level:OUTVISU:");
    ASSERT_TRUE(ToolPanelAccess::echo_available(f.panel));
    drain(f.panel);
    f.panel.mouseMove(mouse_at(f.panel, inside, inside));
    EXPECT_EQ(f.panel.operation_under_pointer(), 48);
    EXPECT_TRUE(ToolPanelAccess::echo_hover(f.panel));
    EXPECT_EQ(f.panel.help_display().current_text, "ECHO DISPLAY\n(Echoes Wave Displays)");
    EXPECT_EQ(f.panel.help_display().shown_index, 48);
    // The parent is told 5056 when the pointer enters or leaves the icon, not for moves within it.
    EXPECT_EQ(f.parent_posts(), Ids { 5056 });
    f.panel.mouseMove(mouse_at(f.panel, inside + 1, inside));
    EXPECT_EQ(f.parent_posts(), Ids {}) << "no second post while still inside";

    // The state starts at 1, so the first click switches it off. Either way the parent gets 5003,
    // and 5004 follows when the echo comes on; the post to the engine carries the new state in its
    // last field.
    f.panel.mouseDown(mouse_at(f.panel, inside, inside));
    EXPECT_EQ(ToolPanelAccess::echo_state(f.panel), 0);
    EXPECT_EQ(f.parent_posts(), Ids { 5003 });
    EXPECT_EQ(drain(f.panel), (std::vector<std::array<int, 6>> { { PostCode::editor_display_option, 0, 0, 0, 0, 0 } }));
    f.panel.mouseDown(mouse_at(f.panel, inside, inside));
    EXPECT_EQ(ToolPanelAccess::echo_state(f.panel), 1);
    EXPECT_EQ(f.parent_posts(), (Ids { 5003, 5004 }));
    EXPECT_EQ(drain(f.panel), (std::vector<std::array<int, 6>> { { PostCode::editor_display_option, 0, 0, 0, 0, 1 } }));
    f.panel.mouseDown(mouse_at(f.panel, outside, outside));
    EXPECT_EQ(ToolPanelAccess::echo_state(f.panel), 1) << "a click beside the icon";

    f.panel.mouseMove(mouse_at(f.panel, outside, outside));
    EXPECT_EQ(f.panel.operation_under_pointer(), -1);
    EXPECT_FALSE(ToolPanelAccess::echo_hover(f.panel));
    EXPECT_EQ(f.parent_posts(), Ids { 5056 });
    f.panel.mouseExit(mouse_at(f.panel, outside, outside));
    EXPECT_EQ(f.parent_posts(), Ids { 5056 }) << "every exit posts";
}

TEST(ToolPanel, ModifierKeysLightTheirButtonsWithoutChangingTheTool)
{
    tessmar::gui::ManualGuiClock clock;
    PanelFixture f;
    f.panel.set_current_tool(KALP_SG_EDITOR_BUTTON::kind_attack_pencil);
    auto state = [&](int kind) { return ToolPanelAccess::buttons(f.panel)[static_cast<size_t>(kind)]->state; };
    // Sets the held keys, runs one timer tick by hand and returns the parent posts of that tick
    // alone. The panel finds the keys by polling in the timer, so without the tick nothing would
    // change.
    auto with = [&](juce::ModifierKeys mods)
    {
        clock.set_modifiers(mods);
        f.panel.timerCallback();
        return f.parent_posts();
    };
    EXPECT_EQ(with({}), Ids {});
    // Shift has its own pair of posts, 5014 when pressed and 5015 when let go, and lights button 6
    // without posting a tool.
    EXPECT_EQ(with(juce::ModifierKeys::shiftModifier), Ids { 5014 });
    EXPECT_EQ(state(6), 1);
    EXPECT_EQ(with(juce::ModifierKeys::shiftModifier), Ids {}) << "only changes post";
    EXPECT_EQ(with({}), Ids { 5015 });
    EXPECT_EQ(state(6), 0);

    // A tool is posted as 5007 plus its number. Alt lights button 2 and posts 5009, Ctrl lights
    // button 1 and posts 5008, and release brings back the chosen attack pencil, number 4, with
    // 5011.
    EXPECT_EQ(with(juce::ModifierKeys::altModifier), Ids { 5009 });
    EXPECT_EQ(state(2), 1);
    EXPECT_EQ(state(4), 0);
    EXPECT_EQ(with({}), Ids { 5007 + 4 }) << "the chosen tool comes back";
    EXPECT_EQ(state(4), 1);
    EXPECT_EQ(state(2), 0);

    EXPECT_EQ(with(juce::ModifierKeys::ctrlModifier), Ids { 5008 });
    EXPECT_EQ(state(1), 1);
    EXPECT_EQ(f.panel.current_tool(), KALP_SG_EDITOR_BUTTON::kind_attack_pencil);
    EXPECT_EQ(with({}), Ids { 5011 });

    // A held key that was the chosen tool gives back the point editor.
    f.panel.set_current_tool(KALP_SG_EDITOR_BUTTON::kind_line_pencil);
    // Ctrl stands for the line pencil, the very tool chosen here. With no other tool to return to,
    // release changes the chosen one to the point editor, number 0, hence 5007.
    with(juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ(with({}), Ids { 5007 });
    EXPECT_EQ(f.panel.current_tool(), KALP_SG_EDITOR_BUTTON::kind_point_editor);

    // Nothing while disabled.
    f.panel.setEnabled(false);
    EXPECT_EQ(with(juce::ModifierKeys::shiftModifier), Ids {});
}

// ---- window -------------------------------------------------------------------------------------

TEST(ShapeWindow, SplitDividerAndBrowser)
{
    auto sg = generator(4);
    RecordingParent frame;
    // The window is declared last and so destroyed first, before the frame it sits in and the
    // generator it was given.
    KALP_SG_EDITOR_WINDOW window(sg.get(), 0, 0, 0, 0, nullptr);
    window.stopTimer();
    // 1200 x 481 has the editor's own proportion, where the split is the engine's as sent.
    frame.setSize(1200, 481);
    frame.addAndMakeVisible(window);
    window.setBounds(0, 0, 1200, 481);
    using R = juce::Rectangle<int>;
    EXPECT_FLOAT_EQ(window.curve_view_fraction, 0.75f);
    // With a fraction of 0.75 the curve view is 900 wide; two pixels are left for the divider, so
    // the panel starts at 902 and has 298. Its height is 0.96 of 481, rounded to 462.
    EXPECT_EQ(window.curve_view->getBounds(), R(0, 0, 900, 481));
    EXPECT_EQ(window.tool_panel->getBounds(), R(902, 0, 298, 462));
    EXPECT_TRUE(window.tool_panel->isVisible());
    EXPECT_FALSE(window.browser->isVisible());
    EXPECT_TRUE(window.curve_view->isAlwaysOnTop());

    juce::Image image(juce::Image::ARGB, 1200, 800, true);
    {
        juce::Graphics g(image);
        window.paint(g);
    }
    // The direct call to paint gives the window's own background without the child components, so
    // the places of the views read black and just the divider column stands out.
    EXPECT_EQ(image.getPixelAt(900, 400).getARGB(), juce::Colours::darkgrey.getARGB());
    EXPECT_EQ(image.getPixelAt(899, 400).getARGB(), 0xff000000);
    EXPECT_EQ(image.getPixelAt(901, 10).getARGB(), 0xff000000);

    // With the browser shown it alone is visible and enabled, and there is no divider.
    window.browser_shown = true;
    window.resized();
    EXPECT_TRUE(window.browser->isVisible());
    EXPECT_TRUE(window.browser->isEnabled());
    EXPECT_EQ(window.browser->getBounds(), R(0, 0, 1200, 481));
    EXPECT_FALSE(window.tool_panel->isVisible());
    EXPECT_FALSE(window.curve_view->isVisible());
    EXPECT_FALSE(window.curve_view->isEnabled());
    {
        // Painted into the same image, where column 900 is still dark grey, so black there shows
        // that the background was filled again.
        juce::Graphics g(image);
        window.paint(g);
    }
    EXPECT_EQ(image.getPixelAt(900, 400).getARGB(), 0xff000000);

    // Close: first the browser, then the editor through the frame.
    window.handleCommandMessage(GuiCommand::close_editor);
    EXPECT_FALSE(window.browser_shown);
    EXPECT_TRUE(window.tool_panel->isVisible());
    // Without delivering first, the empty list would prove nothing, as a post might still be in
    // the queue.
    tessmar_test::deliver_posts();
    EXPECT_EQ(frame.take(), Ids {});
    window.handleCommandMessage(GuiCommand::close_editor);
    tessmar_test::deliver_posts();
    EXPECT_EQ(frame.take(), Ids { 5000 });

    // A split from stored state that is not a number, or outside 0..1, is drawn as the default or
    // kept inside the window (and leaves the tool panel its narrowest width).
    for (const auto& [fraction, curve_w] : { std::pair { NAN, 900 }, { INFINITY, 900 }, { 1.5f, 953 }, { -0.2f, 0 } })
    {
        // NAN and INFINITY fall back to 0.75 and 900 pixels. At 1.5 the panel keeps its least
        // width, 0.53 of its height of 462, which rounds to 245: 1200 - 2 - 245 = 953. At -0.2 the
        // curve view shrinks to nothing.
        window.set_curve_view_fraction(fraction);
        EXPECT_EQ(window.curve_view->getWidth(), curve_w) << fraction;
        EXPECT_GE(window.tool_panel->getX(), 2) << fraction;
        EXPECT_LE(window.tool_panel->getRight(), 1202) << fraction;
    }

    // 0 x 0 and 1 x 1 windows: nothing laid out (the parts keep their places), nothing painted.
    window.set_curve_view_fraction(0.5f);
    EXPECT_EQ(window.curve_view->getBounds(), R(0, 0, 600, 481));
    window.setBounds(0, 0, 0, 0);
    EXPECT_EQ(window.curve_view->getBounds(), R(0, 0, 600, 481));
    juce::Image tiny(juce::Image::ARGB, 2, 2, true);
    {
        juce::Graphics g(tiny);
        window.paint(g);
    }
    EXPECT_EQ(tiny.getPixelAt(0, 0).getAlpha(), 0);
    window.setBounds(0, 0, 1, 1);
    EXPECT_EQ(window.curve_view->getBounds(), R(0, 0, 0, 1)) << "laid out: half of one pixel rounds to 0";
}

// Whatever the window's proportion, the tool panel's faces stay whole and apart: no two parts
// overlap, none reaches past the panel's edge, round buttons get a cell at least as wide as tall
// (their rings are painted whole), and the labels fit their faces. Where the window has the
// editor's own proportion, the divider is where the engine's split puts it.
TEST(ShapeWindow, ToolPanelStaysWholeAtEveryWindowSize)
{
    struct Case
    {
        int w, h;
        bool own_shape; // the editor's own proportion (or wider): the engine's split as sent
    };
    const Case cases[] = {
        { 1200, 800, false }, { 1600, 1000, false }, { 1056, 423, true }, { 2110, 846, true }, { 498, 200, true },
        { 640, 480, false },  { 3800, 2100, false }, { 2400, 600, true }, { 400, 400, false },
    };
    constexpr float split = 0.79193f; // the default structure's
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        auto sg = generator(3, "MAIN LFO_1:OUT", ":OUTVISU");
        RecordingParent frame;
        KALP_SG_EDITOR_WINDOW window(sg.get(), 0, 0, 0, 0, nullptr);
        window.stopTimer();
        frame.setSize(c.w, c.h);
        frame.addAndMakeVisible(window);
        window.set_curve_view_fraction(split);
        window.setBounds(0, 0, c.w, c.h);
        auto& panel = *window.tool_panel;
        panel.stopTimer();
        panel.set_cover(0.0f);

        const int divider = window.curve_view->getWidth();
        EXPECT_EQ(panel.getX(), divider + 2);
        EXPECT_EQ(panel.getRight(), c.w);
        if (c.own_shape)
        {
            // For the window 1056 wide this is 0.79193 * 1056 = 836.28, so the divider stands at
            // 836.
            EXPECT_EQ(divider, juce::roundToInt(split * static_cast<float>(c.w)));
        }
        // Narrower than its usual proportion only where the curve view is down to half the window.
        const bool roomy = panel.getWidth() >= juce::roundToInt(0.53f * static_cast<float>(panel.getHeight()));
        // At 400 x 400 the panel is 384 high and would need 204 pixels. With the divider at half,
        // 200, it has 198; that is allowed, whereas a narrow panel with the divider anywhere else
        // fails.
        EXPECT_TRUE(roomy || divider == juce::roundToInt(0.5f * static_cast<float>(c.w)));

        // The parts as drawn: every button, the close X, the strip, the help line, the echo icon and
        // the add button's disc.
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> parts;
        for (const auto& b : ToolPanelAccess::buttons(panel))
        {
            ASSERT_TRUE(b->isVisible());
            parts.emplace_back("button " + juce::String(b->kind), b->getBounds());
        }
        parts.emplace_back("close", ToolPanelAccess::close_button(panel)->getBounds());
        parts.emplace_back("strip", panel.strip().getBounds());
        parts.emplace_back("help", panel.help_display().getBounds());
        parts.emplace_back("echo", ToolPanelAccess::echo_area(panel).getSmallestIntegerContainer());
        // The add button's bounds also cover button 10, so just its painted disc is compared. For
        // bounds 121 wide the disc is 0.8 * 121 / 3 = 32.3 across and centred 88.3 from the left
        // edge.
        const auto add = ToolPanelAccess::add_button(panel)->getBounds().toFloat();
        const float disc = 0.8f * add.getWidth() / 3.0f;
        parts.emplace_back("add", juce::Rectangle<float>(add.getX() + 0.73f * add.getWidth() - 0.5f * disc,
                                                         add.getCentreY() - 0.5f * disc, disc, disc)
                                      .getSmallestIntegerContainer());
        parts.emplace_back("legend", ToolPanelAccess::knobs(panel)[4]->getBounds());
        for (size_t i = 0; i < parts.size(); ++i)
        {
            // The legend is left out of the overlap comparison but still has to lie inside the
            // panel and have some area.
            EXPECT_TRUE(panel.getLocalBounds().contains(parts[i].second)) << parts[i].first << " leaves the panel";
            EXPECT_FALSE(parts[i].second.isEmpty()) << parts[i].first;
            // The legend's box reaches a little into the title band and the first row by its
            // layout; its knob and caption do not.
            for (size_t j = i + 1; j < parts.size() && parts[i].first != "legend"; ++j)
            {
                if (parts[j].first != "legend")
                {
                    EXPECT_FALSE(parts[i].second.intersects(parts[j].second))
                        << parts[i].first << " " << parts[i].second.toString() << " overlaps " << parts[j].first << " "
                        << parts[j].second.toString();
                }
            }
        }

        // The snapshot includes the child components, which the panel's own paint would leave out;
        // the rings belong to the buttons.
        const auto image = panel.createComponentSnapshot(panel.getLocalBounds());
        // The ring's edge can fall between two columns, so the brightest of three neighbours is
        // taken, as a value from 0 to 255.
        auto brightest = [&](int x, int y)
        {
            int v = 0;
            for (int dx = -1; dx <= 1; ++dx)
                v = std::max(v, static_cast<int>(image.getPixelAt(x + dx, y).getBrightness() * 255.0f));
            return v;
        };
        for (const auto& b : ToolPanelAccess::buttons(panel))
        {
            const auto r = b->getBounds();
            if (KALP_SG_EDITOR_BUTTON::is_circle(b->kind))
            {
                EXPECT_GE(r.getWidth(), r.getHeight()) << "button " << b->kind << " is narrower than its ring";
                // The outer ring shows at both ends of its middle row.
                const float radius = 0.45f * static_cast<float>(r.getHeight());
                const float cx = r.toFloat().getCentreX();
                const int cy = r.getCentreY();
                if (roomy)
                {
                    EXPECT_GE(brightest(juce::roundToInt(cx - radius), cy), 0x30) << "button " << b->kind << " left";
                    EXPECT_GE(brightest(juce::roundToInt(cx + radius), cy), 0x30) << "button " << b->kind << " right";
                }
            }
            // One-line labels fit the text box of the face.
            const auto h = static_cast<float>(r.getHeight());
            // The room for text is the face less a margin of 0.05 h on each side, less one inner
            // height: a button of 100 x 60 has 94 - 54 = 40 pixels. These factors and the font
            // below are written here by hand and have to follow the button's own painting, or the
            // check says nothing about it.
            const float inner_w = static_cast<float>(r.getWidth()) - 0.1f * h;
            const float inner_h = 0.9f * h;
            float room = std::max(inner_w - inner_h, 0.0f);
            if (b->kind == 29 || b->kind == 30)
                room += 0.28f * inner_h;
            juce::StringArray labels { b->label() };
            // label() gives one caption, but this button can show any of three, and the longest
            // has to fit too.
            if (b->kind == KALP_SG_EDITOR_BUTTON::kind_morph_mode)
                labels = { "OFF", "SMOOTH", "LINEAR" };
            if (b->kind == 5 || !roomy)
                continue;
            const auto font = tessmar::gui::font("Tahoma", 0.34f * h);
            for (const auto& text : labels)
                EXPECT_LE(font.getStringWidthFloat(text), room) << "button " << b->kind << " \"" << text << "\"";
        }
    }
}

// The title keeps clear of the echo icon: a name too long for its band is cut short of the icon
// instead of being drawn over it, and a short one stays centred where it is without the icon.
TEST(ToolPanel, TitleLeavesTheEchoIconClear)
{
    auto paint = [](const char* name, const char* label)
    {
        PanelFixture f(4, name, label);
        // 0.53 * 768 rounds to 407, the narrowest width at which the panel has its usual
        // proportion.
        f.panel.setBounds(0, 0, 407, 768);
        juce::Image image(juce::Image::ARGB, 407, 768, true);
        juce::Graphics g(image);
        f.panel.paint(g);
        return std::pair { image, ToolPanelAccess::echo_area(f.panel).getSmallestIntegerContainer() };
    };
    // An empty name draws the icon with no title. Any title pixel that strays into the icon then
    // shows as a difference from this picture.
    const auto [icon, echo] = paint("", ":OUTVISU");
    const auto [long_title, echo2] = paint("AN LFO WITH A NAME FAR TOO LONG FOR THE TITLE BAND", ":OUTVISU");
    ASSERT_EQ(echo, echo2);
    int differ = 0;
    for (int y = echo.getY(); y < echo.getBottom(); ++y)
        for (int x = echo.getX(); x < echo.getRight(); ++x)
            differ += long_title.getPixelAt(x, y) != icon.getPixelAt(x, y);
    EXPECT_EQ(differ, 0) << "the title is drawn over the echo icon";
    // Some of the long name is drawn right of the icon.
    int ink = 0;
    for (int x = echo.getRight(); x < 407; ++x)
        ink += long_title.getPixelAt(x, echo.getCentreY()).getBrightness() > 0.5f;
    EXPECT_GT(ink, 0);

    const auto with_icon = paint("MAIN LFO", ":OUTVISU").first;
    const auto without = paint("MAIN LFO", "").first;
    // The comparison starts right of the icon, which the second picture does not have. ASSERT
    // leaves the test at the first differing pixel, where EXPECT could report thousands.
    for (int y = 0; y < 53; ++y)
        for (int x = echo.getRight() + 1; x < 407; ++x)
            ASSERT_EQ(with_icon.getPixelAt(x, y), without.getPixelAt(x, y)) << x << " " << y;
}

TEST(ShapeWindow, ShapeIndexFollowsTheMorphInput)
{
    struct Case
    {
        int shapes;
        float morph;
        int index;
    };
    // The index is the morph input times the number of shapes less one, rounded: 0.17 * 3 = 0.51
    // gives 1, and 1.0 * 11 gives 11. NAN gives 0, INFINITY the last shape, and a generator
    // without shapes 0.
    const Case cases[] = { { 0, 0.7f, 0 }, { 1, 0.9f, 0 },     { 4, 0.17f, 1 }, { 4, 1.0f, 3 },
                           { 4, NAN, 0 },  { 4, INFINITY, 3 }, { 12, 1.0f, 11 } };
    for (const auto& c : cases)
    {
        auto sg = generator(c.shapes);
        sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = c.morph;
        KALP_SG_EDITOR_WINDOW window(sg.get(), 0, 0, 0, 0, nullptr);
        EXPECT_EQ(window.shape_index, c.index) << c.shapes << " shapes at " << c.morph;
        // The strip stops at ten tiles, although the index can go beyond them, to 11 with twelve
        // shapes.
        EXPECT_EQ(window.tool_panel->strip().tile_count(), std::min(c.shapes, 10));
        window.bind(sg.get());
        EXPECT_EQ(window.shape_index, c.index);
    }
}

TEST(ShapeWindow, KindSelectorIsClampedToItsItems)
{
    const std::pair<int, int> modes[] = { { -3, 0 }, { 0, 0 }, { 2, 2 }, { 6, 6 }, { 9, 6 } };
    for (const auto& [mode, item] : modes)
    {
        auto sg = generator(2);
        sg->data->SG_MODE = mode;
        KALP_SG_EDITOR_WINDOW window(sg.get(), 0, 0, 0, 0, nullptr);
        EXPECT_EQ(ToolPanelAccess::kind_selector(*window.tool_panel)->selected_index, item) << "mode " << mode;
    }
}

TEST(ShapeWindow, TimerSendsOneRefreshPerChangeAndMarksTheDice)
{
    auto sg = generator(3);
    KALP_SG_EDITOR_WINDOW window(sg.get(), 0, 0, 0, 0, nullptr);
    EXPECT_EQ(window.getTimerInterval(), 300);
    // The timer clears changed after posting, so several changes between two ticks cost one post.
    // The second tick shows that the refresh is not sent again.
    window.changed = 1;
    window.timerCallback();
    EXPECT_EQ(drain(window), (std::vector<std::array<int, 6>> { { PostCode::refresh_morph, 0, 36, 2, 5, 1 } }));
    EXPECT_EQ(window.changed, 0);
    window.timerCallback();
    EXPECT_TRUE(drain(window).empty());

    auto dice = [&]
    {
        std::vector<int> marks;
        for (int k = 11; k <= 14; ++k)
            marks.push_back(ToolPanelAccess::buttons(*window.tool_panel)[static_cast<size_t>(k)]->step);
        return marks;
    };
    using Tool = KALP_SG_EDITOR_CURVE_VIEW::Tool;
    // The tools are ordered so that the marks go on, off, on and off again, and a mark left over
    // from the tool before would be caught. The choice is made in the curve view, and the buttons
    // pick it up at the next tick.
    for (const auto& [tool, mark] : { std::pair { Tool::decay_pencil, 1 },
                                      { Tool::point, 0 },
                                      { Tool::attack_pencil, 1 },
                                      { Tool::step_pencil, 0 },
                                      { Tool::block, 0 } })
    {
        CurveViewAccess::tools(*window.curve_view).choose(tool);
        window.timerCallback();
        EXPECT_EQ(dice(), std::vector<int>(4, mark)) << "tool " << static_cast<int>(tool);
    }

    // A generator without shapes, and none at all.
    auto empty = generator(0);
    window.bind(empty.get());
    EXPECT_EQ(window.tool_panel->strip().tile_count(), 0);
    // empty was declared after the window and is destroyed before it, so the window lets go of it
    // here. With nothing bound, setting changed must not produce a post.
    window.bind(nullptr);
    window.changed = 1;
    window.timerCallback();
    // Nothing has been drained since the tool loop, so this also shows that its ticks and the
    // binds sent no posts.
    EXPECT_TRUE(drain(window).empty());
}
