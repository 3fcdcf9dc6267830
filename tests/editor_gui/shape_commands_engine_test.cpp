// The shape editor's commands in a real editor over a real processor, opened on the shipped
// structure's main LFO: each id is posted to the window or the tool panel as its child posts it, and
// what reaches the editor-to-engine ring is read back; the engine runs every post in between.
#include "../editor/post_fixtures.h"
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "make_post.h"
#include "open_editor.h"
#include "post_codes.h"
#include "recording_parent.h"
#include "shape_positions.h"
#include "shape_editor/KALP_SG_EDITOR_WINDOW.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "preview_access.h"
#include "tool_panel_access.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

namespace
{
// Registered during static initialisation, so its set-up runs before the tests; googletest owns
// the object and deletes it.
const auto* const host_x = testing::AddGlobalTestEnvironment(new tessmar_test::HostX);

// A placeholder, because the index is not known while the table is built; the loop swaps it for
// the real one before comparing.
constexpr int kCurrent = INT_MIN; // the current shape index when the id is posted
constexpr int kLfoLevel = 36;

// The parts of a ring post that the test compares. The four identity fields are folded into one
// bool, so a row need not know the generator's numbers.
struct Sent
{
    int code, e, f;
    float x0;
    bool flag;
    bool named; // a..d are the generator's identity, else -1
    // Compares every member, floats exactly. That works because the expected values, such as 0.25,
    // 2.0 and -1.0, have exact binary forms.
    bool operator==(const Sent&) const = default;
};

// Lets googletest print readable posts when two vectors differ; it is found by argument lookup, so
// it must stay in the same namespace as Sent.
std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    return os << "{" << s.code << " e=" << s.e << " f=" << s.f << " x0=" << s.x0 << " flag=" << s.flag
              << " named=" << s.named << "}";
}

struct Rig
{
    Rig()
    {
        tessmar_test::close_all_boxes();
        processor.prepareToPlay(48000.0, 256);
        open = std::make_unique<tessmar_test::OpenEditor>(processor);
        open->editor->setSize(1200, 481);
        // The observer takes a plain function and a context pointer, hence the static record(). It
        // is set only after open is filled, since record() reads the window through it.
        processor.editor_to_engine_ring().set_observer(&Rig::record, this);
        exchange();
        auto* p = tessmar_test::make_sg_post(PostCode::open_shape_editor, 0, kLfoLevel, 0, 0);
        p->val2 = 1.0f;
        processor.editor_to_engine_ring().push(p);
        // Opening may take several round trips, so up to ten are tried. If the window never shows,
        // the loop just ends and the test's own ASSERTs report it.
        for (int i = 0; i < 10 && (window() == nullptr || !window()->isVisible()); ++i)
            exchange();
        // One more round flushes what the opening itself set off, so that clearing seen leaves a
        // clean start.
        exchange();
        seen.clear();
    }
    // Boxes and menus go while the editor still exists, and their last posts are delivered. The
    // observer must be detached before open is reset, because record() would otherwise reach
    // through an empty pointer.
    ~Rig()
    {
        tessmar_test::close_all_boxes();
        juce::PopupMenu::dismissAllActiveMenus();
        tessmar_test::deliver_posts();
        processor.editor_to_engine_ring().set_observer(nullptr, nullptr);
        open.reset();
    }
    static void record(void* self, const POST_RECORD& p)
    {
        auto& rig = *static_cast<Rig*>(self);
        // The editor's own traffic (its height) is not the commands'.
        if (p.code == PostCode::set_editor_height)
            return;
        // Posts can arrive before the window or its generator exists, the opening post among them;
        // those count as unnamed.
        const auto* d =
            rig.window() != nullptr && rig.window()->edited_SG != nullptr ? rig.window()->edited_SG->data : nullptr;
        const bool named = d != nullptr && p.a == d->ID_RK && p.b == d->ID_LV && p.c == d->ID_FX && p.d == d->ID_SG;
        rig.seen.push_back({ p.code, p.e, p.f, p.val1, p.flag != 0, named });
    }
    KALP_SG_EDITOR_WINDOW* window() const { return open->editor->main_frame->shape_editor.get(); }
    // Unchecked: call it only once window() is known to be non-null.
    KALP_SG_EDITOR_TOOLS& panel() const { return *window()->tool_panel; }
    // The editor's tick sends the outboxes, the engine runs the posts, the editor takes the answers.
    void exchange()
    {
        tessmar_test::deliver_posts();
        open->editor->timerCallback();
        processor.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        open->editor->timerCallback();
        tessmar_test::deliver_posts();
    }

    // Declared before open, so that the editor is destroyed before the processor it works on.
    KALPAudioProcessor processor;
    std::unique_ptr<tessmar_test::OpenEditor> open;
    std::vector<Sent> seen;
};

// Defaults cover the common post: named(code, 12) expects e=12, f=0, x0=0, flag set and the
// generator's identity.
Sent named(int code, int e = 0, int f = 0, float x0 = 0.0f, bool flag = true)
{
    return { code, e, f, x0, flag, true };
}
Sent unnamed(int code)
{
    return { code, 0, 0, 0.0f, true, false };
}
} // namespace

TEST(ShapeCommandsWithEngine, EveryCommandReachesTheRing)
{
    Rig rig;
    ASSERT_NE(rig.window(), nullptr);
    ASSERT_TRUE(rig.window()->isVisible());
    const int shapes = rig.window()->edited_SG->shape_count();
    // Some rows select or delete the shape at index 1, so two are the minimum.
    ASSERT_GE(shapes, 2);
    auto& panel = rig.panel();

    // before runs ahead of the clearing of seen, so posts it causes are not counted. after runs
    // once the command is delivered but ahead of the last exchange, so posts it causes are
    // counted.
    struct Row
    {
        bool to_window;
        int id;
        std::vector<Sent> sent;
        std::function<void()> before = {};
        std::function<void()> after = {};
    };
    // With shift held, 5059 expects one replace_shape per shape in index order, carrying the grid
    // width read here. Two shapes and a width of 8 give (0, 8) and (1, 8). The row must therefore
    // run before those that change the grid.
    std::vector<Sent> chops;
    for (int k = 0; k < shapes; ++k)
        chops.push_back(named(PostCode::replace_shape, k, rig.window()->edited_SG->data->SG_GRID_X));
    const auto saved_mods = juce::ModifierKeys::currentModifiers;
    auto shift = [](bool on)
    {
        juce::ModifierKeys::currentModifiers =
            on ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
    };
    // The rows share one Rig and run in order, so each starts from what earlier ones left. The
    // grid link is switched off before the single-axis rows, and 5020 switches it back on when
    // both axes were last set to 16. The delete comes last because it removes a shape that other
    // rows count on.
    const std::vector<Row> rows {
        // The window's posts.
        { true, 5044, { named(PostCode::browser_opened) } },
        { true, 5287, { unnamed(PostCode::browser_closed) } },
        { true, 5003, { { PostCode::reset_visualisers, 0, 0, -1.0f, true, false } } },
        { true, 5004, { unnamed(PostCode::report_visualisers) } },
        { true, 5005, { named(PostCode::commit_shape, kCurrent) } },
        { true,
          5006,
          { named(PostCode::commit_shape, kCurrent), named(PostCode::refresh_morph, 1) },
          {},
          [&rig] { rig.window()->timerCallback(); } },
        { true, 5059, { named(PostCode::optimise_morphs) }, [&] { shift(false); } },
        { true, 5059, chops, [&] { shift(true); }, [&] { shift(false); } },
        { true, 5060, { named(PostCode::simplify_shapes) } },
        { true,
          5046,
          { named(PostCode::undo_all_shapes, 1) },
          [&rig]
          {
              // The undo waits on a box, which after answers with yes so that the post goes out in
              // the row's last exchange.
              rig.window()->curve_view->clear_shape_history();
              rig.window()->undo_all_shapes = 1;
          },
          [] { tessmar_test::answer_box(true); } },
        { true, 5047, { named(PostCode::clear_multi_undo, 1) } },
        // The tool panel's controls.
        { false, 5007, { named(PostCode::set_pencil_mode, 0) } },
        { false, 5008, { named(PostCode::set_pencil_mode, 1) } },
        { false, 5009, { named(PostCode::set_pencil_mode, 4) } },
        { false, 5010, { named(PostCode::set_pencil_mode, 2) } },
        { false, 5011, { named(PostCode::set_pencil_mode, 3) } },
        { false, 5012, { named(PostCode::set_pencil_mode, 5) } },
        { false, 5013, { named(PostCode::set_pencil_mode, 5) } },
        { false, 5014, { named(PostCode::set_grid_snap, 1) } },
        { false, 5015, { named(PostCode::set_grid_snap, 0) } },
        { false, 5021, { named(PostCode::set_grid_link, 0) } },
        { false, 5016, { named(PostCode::set_grid_x, 12) } },
        { false, 5017, { named(PostCode::set_grid_x, 16) } },
        { false, 5018, { named(PostCode::set_grid_y, 12) } },
        { false, 5019, { named(PostCode::set_grid_y, 16) } },
        { false, 5020, { named(PostCode::set_grid_link, 1), named(PostCode::set_grid_y, 16) } },
        { false, 5062, { named(PostCode::set_morph_mode, 1) } },
        { false, 5063, { named(PostCode::set_morph_mode, 2) } },
        { false, 5061, { named(PostCode::set_morph_mode, 0) } },
        { false,
          5204,
          { named(PostCode::set_input_knob, 4, 0, 0.25f) },
          [&panel] { ToolPanelAccess::knobs(panel)[4]->value = 0.25f; } },
        { false,
          5223,
          { named(PostCode::connect_modulator, 4, 1) },
          [&panel] { ToolPanelAccess::knobs(panel)[4]->toggled = 1; } },
        { false,
          5242,
          { named(PostCode::release_input_knob, 4, 0, 0.25f) },
          [&panel] { ToolPanelAccess::knobs(panel)[4]->value = 0.25f; } },
        { false, 5270, { named(PostCode::select_shape, 0) }, [&panel] { panel.strip().selected_index = 0; } },
        { false, 5270, {}, [&panel] { panel.strip().selected_index = 99; } },
        { false,
          5271,
          { named(PostCode::select_shape, 1) },
          [&panel] { panel.strip().selected_index = 1; },
          [] { juce::PopupMenu::dismissAllActiveMenus(); } },
        { false,
          5278,
          { named(PostCode::set_shape_speed, 0, 0, 2.0f, false) },
          [&panel] { PreviewAccess::change_speed(*panel.strip_previews()[0], 2.0f); } },
        { false,
          5269,
          { named(PostCode::reorder_shapes, shapes) },
          [&panel, shapes]
          {
              // Reverses the strip, so three shapes become 2, 1, 0. Only the count is compared, as
              // Sent does not carry the order.
              panel.strip().unit_count = shapes;
              for (int k = 0; k < shapes; ++k)
                  panel.strip().unit_order[static_cast<size_t>(k)] = shapes - 1 - k;
          } },
        { false,
          5257,
          { named(PostCode::add_shape, kCurrent, 0, 0.0f) },
          []
          {
              // The modifier source is global, so after puts the empty one back; otherwise later
              // rows would still see the left button held.
              tessmar::gui::GuiClock::set_modifier_source(
                  [] { return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier); });
          },
          [] { tessmar::gui::GuiClock::set_modifier_source({}); } },
        { false,
          5263,
          { named(PostCode::delete_shape, 1, 1) },
          [&panel] { PreviewAccess::request_delete(*panel.strip_previews()[1]); } },
    };
    for (const auto& row : rows)
    {
        // Settle the last row's traffic first: an editor tick that comes late on a busy machine
        // would otherwise refresh the controls this row has just set up.
        rig.exchange();
        if (row.before)
            row.before();
        rig.seen.clear();
        const auto* sg = rig.window()->edited_SG;
        // Worked out before the id is posted, since the command may itself move the position or
        // change the shape count.
        const int current = tessmar::nearest_shape_index(sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH], sg->shape_count());
        auto expected = row.sent;
        for (auto& s : expected)
            if (s.e == kCurrent)
                s.e = current;
        juce::Component& target = row.to_window ? static_cast<juce::Component&>(*rig.window()) : panel;
        // Posting only queues the command; the delivery below runs its handler, which must happen
        // before after can answer a box or close a menu.
        target.postCommandMessage(row.id);
        tessmar_test::deliver_posts();
        if (row.after)
            row.after();
        rig.exchange();
        // Compares the whole list, so a missing, extra or misplaced post fails, and the row with
        // index 99 demands silence. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(rig.seen, expected) << (row.to_window ? "window " : "panel ") << row.id;
    }
    // The modifiers are a JUCE global and would otherwise carry over into later tests.
    juce::ModifierKeys::currentModifiers = saved_mods;
}
