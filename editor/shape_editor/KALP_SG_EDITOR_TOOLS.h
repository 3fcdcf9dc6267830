// The shape editor's tool panel, as far as the main frame reaches it: the stored drawing tool, the
// 18 slot legends of the edited generator's slots, the transient message label and the preferences it is
// handed. The tools themselves come with the shape editor.
#pragma once

#include "gui_command_ids.h"
#include "KALP_KNOB_SHOW.h"
#include "KALP_SG_EDITOR_BUTTON.h"
#include "KALP_SG_EDITOR_TOOLS_LABEL.h"
#include "KALP_SG_KNOB.h"
#include "KALP_SHAPE_PREVIEW_CONTAINER.h"
#include "command_post.h"
#include "gui/command_routes.h"
#include "gui/tick_timer.h"
#include "posts/post_receivers.h"
#include "widgets/help_line.h"
#include "widgets/plus_tile.h"
#include "widgets/reorder_strip.h"
#include "widgets/selector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class SG;
class SHAPE_DRAW_Data;
class fast_Bezier;

class KALP_SG_EDITOR_TOOLS : public juce::Component,
                             public POST_SENDER,
                             public tessmar::gui::TickTimer,
                             public tessmar::editor::ToolPanelReceiver
{
public:
    static constexpr int kKnobs = 18;
    static constexpr int timer_ms = 10;
    static constexpr int kButtons = KALP_SG_EDITOR_BUTTON::kinds;
    static constexpr int kPreviews = 10;
    // Ids posted to the window.
    static constexpr int id_echo_toggled = GuiCommand::visualiser_view_changed;
    static constexpr int id_echo_on = GuiCommand::no_visualiser_states;
    static constexpr int id_line_pencil = GuiCommand::tool_line_pencil;
    static constexpr int id_step_pencil = GuiCommand::tool_step_pencil;
    static constexpr int id_snap_on = GuiCommand::snap_on;
    static constexpr int id_snap_off = GuiCommand::snap_off;
    static constexpr int id_tool_base = GuiCommand::tool_point_editor;
    static constexpr int id_pencil_changed = GuiCommand::pencil_changed;
    static constexpr int id_grid_changed = GuiCommand::grid_changed;
    static constexpr int id_hovered_operation = GuiCommand::hovered_operation_changed;
    static constexpr int kind_selector_id = GuiCommand::kind_selector;
    static constexpr int echo_help_index = 48;

    // The children's places for a panel of w x h showing `shapes` shapes; all empty below 1 x 1.
    struct Layout
    {
        juce::Rectangle<float> echo;
        bool grid = false; // room for the button grid; without it `buttons` stays empty
        std::array<juce::Rectangle<int>, KALP_SG_EDITOR_BUTTON::kinds> buttons {};
        juce::Rectangle<int> close, strip, title, kind_selector, help, morph_bar, add_button;
        std::array<juce::Rectangle<int>, kKnobs> legends {};
        int title_band = 0; // T, the height of the title
        int divider_y = 0;  // the line under the morph-mode bar
    };
    static Layout layout_for(int w, int h, int shapes);

    KALP_SG_EDITOR_TOOLS(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_TOOLS() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;

    // Enables the controls for the current generator and tool.
    void update_visible_elements();
    // Takes the pencil knobs into the pencil settings.
    void Update_SHAPE_DRAW(bool evaluate_controls);
    // Marks the stored tool's button pressed and tells the window (tool_block_editor).
    void restore_from_clicked();
    // Drawing-tool button `kind` pressed, the other five released (each repainted when it changes).
    void press_tool_button(int kind);

    // ---- what the engine's posts do to the tool panel ----
    // Binds the panel to a newly selected generator.
    void update_SG_Current(SG* sg) override;
    // Shows the generator's morph position and repaints the previews.
    void reset_SG_SHAPE_SELECT() override;
    // The tools' preferences come with the tools.
    void set_Preference(int index, bool on) override;
    void reset_tool() override;
    void mode_changed() override;
    void select_block_tool() override { handleCommandMessage(GuiCommand::tool_block_editor); }
    void take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state) override;
    void show_message(const juce::String& text) override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paintOverChildren(juce::Graphics& g) override;
    void timerCallback() override;

    // The grid counts' ladder 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64; with Shift one count at a time.
    // Both wrap: up from above 63 gives 2, down from below 3 gives 64.
    static int ladder_up(int n, bool shift) noexcept;
    static int ladder_down(int n, bool shift) noexcept;
    // The title of a generator name: cut at its last "_", then at its first ":", upper case.
    static juce::String title_of(const juce::String& name);

    // Shows v on the grid button, sends it to the engine and stores it; the other axis follows
    // while the grid is linked.
    void set_grid_x(int v);
    void set_grid_y(int v);

    // ---- what the window and the editor set and read ----
    // The frame's cover fade, drawn over the panel (0 none, 1 all).
    void set_cover(float level) noexcept { cover = level; }
    // The tool whose button is pressed (a KALP_SG_EDITOR_BUTTON kind).
    int32_t current_tool() const noexcept { return tool_index; }
    void set_current_tool(int32_t kind) noexcept { tool_index = kind; }
    // Whether the button of kind `kind` is on.
    bool tool_button_on(int kind) const;
    // The operation button under the pointer, -1 none.
    int32_t operation_under_pointer() const noexcept { return hovered_operation; }
    // The pencil settings the knobs feed; null before the panel made them.
    const SHAPE_DRAW_Data* pencil_settings() const noexcept { return pencil.get(); }
    tessmar::gui::KALP_HELP& help_display() noexcept { return *help_line; }
    // The curve view's block editor on or off: its button pressed while on, and the strip's tiles
    // leave their speed room (a speed being typed keeps its tile until the edit ends).
    void set_block_editing(bool on);
    // The title shows `value` while a drag's distance is shown; repaints on a change.
    void show_title_value(bool show, float value);
    // The dice buttons show the pencil's step mark while a template pencil is chosen.
    void mark_dice_for_pencil(bool pencil_chosen);
    // The strip's tiles, what they show and the speed display's flag, for the engine's preview posts.
    std::array<std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER>, kPreviews>& strip_previews() noexcept { return previews; }
    tessmar::gui::KALP_ARRAY& strip() noexcept { return shape_strip; }
    SG* generator() const noexcept { return sg; }
    fast_Bezier* curve_tables() const noexcept { return curves; }
    const bool* speeds_shown() const noexcept { return &show_speeds; }

    // The tool button a pencil mode selects, -1 for modes without one.
    static int pencil_button_of(int mode) noexcept;
    // The delete menu for tile i of c: "Delete Before..." (1), "Delete Other shapes..." (2) and
    // "Delete After..." (3), each enabled when there is something to delete.
    static void build_delete_menu(juce::PopupMenu& menu, int i, int c);
    // The shapes the engine deletes for menu item `item` on tile i of c, in order, each with whether
    // the engine first stores all shapes for undo.
    struct Deletion
    {
        int shape;
        int snapshot;
        bool operator==(const Deletion&) const = default;
    };
    static std::vector<Deletion> deletions_for(int item, int i, int c);

private:
    friend struct ToolPanelAccess; // tests, benchmarks and the editor host look inside

    SG* sg = nullptr; // not owned
    fast_Bezier* curves = nullptr;
    int32_t tool_index = 0;
    // The slot legends with their knobs, legend i for slot i; hidden until the panel shows them.
    std::array<std::unique_ptr<KALP_KNOB_SHOW>, kKnobs> knobs;
    std::unique_ptr<KALP_SG_EDITOR_TOOLS_LABEL> message_label;
    float cover = 1.0f; // the frame's cover fade, drawn over the panel
    // The shape manager: one preview per shape (slot = shape index), each a tile of the strip.
    tessmar::gui::KALP_ARRAY shape_strip;
    std::array<std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER>, 10> previews;
    bool show_speeds = false;

    std::unique_ptr<KALP_SG_EDITOR_CLOSE> close_button;
    // Shows the generator's kind only; kept hidden.
    std::unique_ptr<tessmar::gui::KALP_SG_SELECTOR> kind_selector;
    // Button k is of kind k.
    std::array<std::unique_ptr<KALP_SG_EDITOR_BUTTON>, kButtons> buttons;
    // The "+" tile that adds a shape.
    std::unique_ptr<tessmar::gui::KALP_FX_LOAD> add_button;
    std::unique_ptr<tessmar::gui::KALP_HELP> help_line;

    bool shift_held = false;
    bool alt_held = false;
    bool command_held = false;
    int32_t echo_state = 1;
    juce::Rectangle<float> echo_area;
    bool echo_available = false;
    bool echo_hover = false;
    int32_t hovered_operation = -1;
    float wheel_accumulator = 0.0f;
    bool wheel_direction_preference = false;
    bool title_value_shown = false;
    float title_value = 0.0f;
    bool block_flag = false; // the curve view's block editor is on
    // The pencil settings and the two knobs (first and second length) that feed them; kept hidden.
    std::array<std::unique_ptr<SG_GUI>, 2> pencil_models;
    std::array<std::unique_ptr<KALP_SG_KNOB>, 2> pencil_knobs;
    std::unique_ptr<SHAPE_DRAW_Data> pencil;
    // Counts the rebuilds of the strip: a delete menu or box opened before one acts on nothing.
    uint32_t strip_generation = 0;

    // The SG's identity for the engine posts that name it.
    std::array<int32_t, 4> sg_identity() const;
    void post_to_window(int id);
    // The edited generator, for posts about it (zeros without one).
    PostTarget sg_target() const;
    void set_grid(bool x_axis, int v);
    int current_shape_index() const;
    void help(const juce::String& title, const juce::String& detail, int index);
    // The help line of the first hovered button, and the hovered operation for the curve view's caption.
    void show_button_help();
    void add_shape();
    // Inside the echo toggle: the left and top edges belong to it, the right and bottom ones not.
    bool in_echo_area(juce::Point<float> pos) const;
    void rebuild_previews();
    void open_delete_menu();
    void confirm_delete(int item, int i, int c);
    void bind_morph_knob();

    // The command ids the panel carries out, one member each; the shape operations it does not name
    // go on to the window.
    static std::span<const tessmar::gui::CommandRoute<KALP_SG_EDITOR_TOOLS>> command_routes() noexcept;
    void on_redraw_shape(int id);
    void on_pass_to_window(int id);
    void on_tool(int id);
    void on_snap(int id);
    void on_grid_step(int id);
    void on_grid_link(int id);
    void on_button_hover(int id);
    void on_knob_legend_enter(int id);
    void on_add_shape_enter(int id);
    void on_shape_strip_enter(int id);
    void on_close_button_enter(int id);
    void on_morph_mode(int id);
    void on_plus_press(int id);
    void on_delete_flagged_shape(int id);
    void on_strip_order_changed(int id);
    void on_strip_select(int id);
    void on_strip_menu(int id);
    void on_pencil_peak(int id);
    void on_morph_knob(int id);
    void on_morph_knob_click(int id);
    void on_shape_speeds_changed(int id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_TOOLS)
};
