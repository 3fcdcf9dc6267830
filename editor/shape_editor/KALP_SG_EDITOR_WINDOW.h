// The shape-generator editor window: it covers the main frame, shows the curve view on the left, a
// divider and the tool panel on the right, or the shape browser over both, and tells the engine
// every 300 ms when the edited generator changed. The editing itself comes with the shape editor.
#pragma once

#include "KALP_SG_EDITOR_CURVE_VIEW.h"
#include "KALP_SG_EDITOR_BROWSER.h"
#include "KALP_SG_EDITOR_TOOLS.h"
#include "command_post.h"
#include "gui/command_routes.h"
#include "gui/tick_timer.h"
#include "posts/post_receivers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class SG;
class fast_Bezier;

class KALP_SG_EDITOR_WINDOW : public juce::Component,
                              public POST_SENDER,
                              public tessmar::gui::TickTimer,
                              public tessmar::editor::ShapeEditorReceiver
{
public:
    static constexpr int timer_ms = 300;

    // A window without a generator.
    KALP_SG_EDITOR_WINDOW();
    // The window for one generator; the four ints are its identity (0 when not known yet).
    KALP_SG_EDITOR_WINDOW(SG* sg, int rk, int lv, int fx, int sgn, fast_Bezier* curves);
    ~KALP_SG_EDITOR_WINDOW() override;

    // The divider's x and the tool panel's width in a window of w x h.
    struct Split
    {
        int divider = 0;
        int panel_width = 0;
    };
    static Split split_for(float fraction, int w, int h);
    // The narrowest tool panel, as a share of its height: its proportion in the editor's own shape.
    static constexpr float min_panel_proportion = 0.53f;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    // Sends one 1041 after a change and keeps the dice buttons' colour with the pencil tool.
    void timerCallback() override;

    // ---- what the engine's posts do to the window ----
    tessmar::editor::CurveViewReceiver* curve() override;
    tessmar::editor::ToolPanelReceiver* tools() override;
    tessmar::editor::BrowserReceiver* shape_browser() override;
    bool is_shown() const override { return isVisible(); }
    void show(bool shown) override;
    void bind(SG* sg) override;
    void set_curve_view_fraction(float fraction) override;
    void take_mouse_clicks() override { setInterceptsMouseClicks(true, true); }
    void command(int id) override { handleCommandMessage(id); }
    void lay_out() override { resized(); }
    void set_undo_all_shapes(bool available) override { undo_all_shapes = available ? 1 : 0; }
    int current_shape_index() const override { return shape_index; }
    void take_preference(int index, bool on) override;

    // Any part may be absent.
    std::unique_ptr<KALP_SG_EDITOR_CURVE_VIEW> curve_view;
    std::unique_ptr<KALP_SG_EDITOR_TOOLS> tool_panel;
    std::unique_ptr<KALP_SG_EDITOR_BROWSER> browser;

    SG* edited_SG = nullptr; // the frame's copy, not owned
    std::array<int32_t, 4> identity {};
    float curve_view_fraction = 0.75f; // share of the width given to the curve view
    uint8_t undo_all_shapes = 0;
    int32_t shape_index = 0; // the shape on show, from the generator's morph input
    bool browser_shown = false;
    uint8_t browser_needs_loading = 1;
    // An edited shape went to the engine since the last tick.
    uint8_t changed = 0;

    // The tool panel's operation number of a command id, 0 for none.
    static int operation_of(int id) noexcept;

private:
    // The generator the window edits, for posts about it: its copy's, else the window's identity.
    PostTarget edited_target() const;
    void shape_or_tool_command(int id);
    void select_tool(int id);
    // The tool buttons follow the block editor.
    void set_block_flag(bool on);
    void undo_or_redo(bool undo);
    void show_hover_help();
    void show_browser();
    void copy_to_clipboard();
    void paste_from_clipboard();
    // The shape on show (save_shape) or every shape (save_morph), into the folder of the generator's kind.
    void save_shapes(bool all);
    // Every shape to the engine as a saved file gives it back, for the engine's chop on grid X.
    void send_shapes_through_files();
    void take_pencil_settings();

    // The command ids the window carries out itself, one member each (the tools and shape operations
    // go to shape_or_tool_command first).
    static std::span<const tessmar::gui::CommandRoute<KALP_SG_EDITOR_WINDOW>> command_routes() noexcept;
    void on_visualiser_images_rebuilt(int id);
    void on_no_visualiser_states(int id);
    void on_close(int id);
    void on_toggle_block_tool(int id);
    void on_shape_drawn(int id);
    void on_operation_pointer(int id);
    void on_copy_shape(int id);
    void on_paste_shape(int id);
    void on_save_shapes(int id);
    void on_shape_files_changed(int id);
    void on_drawing_fade(int id);
    void on_pencil_changed(int id);
    void on_request_grid_x(int id);
    void on_load_morph(int id);
    void on_undo_or_redo(int id);
    void on_undo_snapshot_taken(int id);
    void on_hovered_operation_changed(int id);
    void on_optimise_morphs(int id);
    void on_simplify_all(int id);
    void on_block_tool_chosen(int id);
    void on_restore_remembered_tool(int id);
    void on_drag_distance(int id);
    void on_hover_code_changed(int id);
    void on_leave_browser(int id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_WINDOW)
};
