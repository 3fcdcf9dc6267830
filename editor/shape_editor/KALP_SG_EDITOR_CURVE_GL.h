// The shape editor's curve view: the edited copy of the generator's current shape at its exact
// geometry, the zoom window and its animation, the snap grids, the nine cached layers the curve is
// drawn from and the two visualiser images the frame draws the engine's traces into. It never talks
// to the engine: it edits its own copy and posts command ids to its parent window. Message thread
// only; the frame's post dispatcher, the window and the timer share its fields without locks.
#pragma once

#include "gui_command_ids.h"
#include "ChangesManager.h"
#include "curve_layer_cache.h"
#include "curve_pencil.h"
#include "curve_point_drag.h"
#include "curve_selection.h"
#include "curve_zoom_bar.h"
#include "curve_zoom_window.h"
#include "gui/tick_timer.h"
#include "posts/curve_visualiser.h"
#include "posts/post_receivers.h"

#include "KALP_SHAPE.h"
#include "KALP_SHAPE_Store.h"
#include "SHAPE_DRAW_Data.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class SG;
struct SG_Data;
class fast_Bezier;
class CurveViewOperations;

class KALP_SG_EDITOR_CURVE_GL : public juce::Component,
                                public tessmar::gui::TickTimer,
                                public tessmar::editor::CurveViewReceiver
{
public:
    using Tuple = KALP_SHAPE_Store::Tuple;

    static constexpr int timer_ms = 5;

    // Posts to the parent window.
    enum Command : int
    {
        command_images_rebuilt = GuiCommand::visualiser_view_changed,
        command_no_visualiser_states = GuiCommand::no_visualiser_states,
        command_drag_step = GuiCommand::drag_step,     // the window sends the shape to the engine
        command_shape_drawn = GuiCommand::shape_drawn, // likewise, after an edit ended
        command_drag_step_begins = GuiCommand::drag_step_begins,
        command_show_drag_distance = GuiCommand::show_drag_distance,
        command_hide_drag_distance = GuiCommand::hide_drag_distance,
        command_hover_code = GuiCommand::hover_code_changed,
    };

    // Tools as the window chooses them.
    enum Tool : int
    {
        tool_point = 0,
        tool_line_pencil = 1,
        tool_decay_pencil = 2,
        tool_attack_pencil = 3,
        tool_step_pencil = 4,
        tool_block = 5,
    };

    KALP_SG_EDITOR_CURVE_GL(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_CURVE_GL() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // ---- pointer (hover, press, release, double-click, wheel, zoom bar) ----
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // The block tool's zone (0..12) of a curve position (y from the top, negative above the curve).
    int block_zone_at(float x, float y) const noexcept;
    // The zoom bar's part for the current window, where a press drags the window along.
    juce::Rectangle<float> zoom_thumb() const noexcept;
    // The start marker's menu: item 2 rolls the curve with the start, item 1 only zeroes it.
    static void build_start_menu(juce::PopupMenu& menu, bool enabled);
    void start_menu_chosen(int id);

    // ---- drawing (the cached layers) ----
    // Redraws the dirty layers, rebuilds the composite when any was redrawn and draws it.
    void OR_render(juce::Graphics& g);
    void mark_layer_dirty(int layer) noexcept { layer_cache.mark(layer); }
    void mark_all_layers_dirty() noexcept { layer_cache.mark_all(); }
    // The layers a press, a drag step or a release can change (CurveLayerCache::mark_edit).
    void mark_edit_layers_dirty() noexcept { layer_cache.mark_edit(tool, block_mode); }

    // ---- overlays, drawn on every paint over the layers ----
    // The live overlays OR_render draws after the composite.
    void draw_live_overlays(juce::Graphics& g, const KALP_SHAPE& shape);
    // What paint draws after OR_render: flashes, caption, titles, speed, zoom bar and button, dim.
    void draw_paint_overlays(juce::Graphics& g);
    // The shown caption's text (empty for ids without one): the second texts of ids 11..14 while a
    // decay or attack pencil is chosen, of ids 19..22 while Shift is held.
    juce::String caption_text() const;
    // The caption font's height for the caption fade and the block range.
    float caption_height() const noexcept;
    // The caption's font: caption_height, made smaller when the text would be wider than the box
    // it is centred in (a narrow view would otherwise cut it mid-word).
    juce::Font caption_font(const juce::String& text) const;
    // A pitch marker's note name and cents for its (a, b) pair.
    struct PitchLabel
    {
        juce::String name, cents;
    };
    static PitchLabel pitch_label(double a, double b);
    // The zoom span readout; empty when the shown part is half the curve or 0.8 s or more.
    static juce::String zoom_span_text(float shown_span, float cycle_seconds);
    // The speed readout; empty at 1 and for a speed that is not a number.
    static juce::String speed_text(float speed);

    // ---- drags and pencils ----
    // One drag step between press and release; x, y, pressX, pressY in drawing pixels, dx in whole
    // component pixels times the zoom span, dy in whole pixels.
    void GL_mouseDrag(const juce::MouseEvent& e, float x, float y, float dx, float dy, float pressX, float pressY);
    // Draws with the pencil tool from the last pencil position to (x, y), drawing pixels.
    void PENCIL_Draw(int x, int y) { pencil.draw_to(x, y, pencil_canvas()); }
    // Builds the working shapes of the block operation of a zone (2, 3, 6, 7, 9, 10) and arms it;
    // false, with nothing armed, when a range copy fails or the zone has no operation.
    bool prepare_block_operation(int zone);
    // The first entry nearest to v; 0.5 for an empty list.
    static float nearest_in(const juce::Array<float>& list, float v) noexcept;

    // ---- snap grids ----
    void Generate_Move_All_Select_Grid(bool with_grab);
    void Generate_Move_All_Block_Grid();

    // ---- geometry ----
    // The zoom's mapping taken again (the current window widened), and the visualiser told.
    void update_mapping() noexcept;
    // Short forms of the zoom's conversions for the drawing code.
    float zoom_x(float x) const noexcept { return zoom.x_of(x); }
    float value_y(float v) const noexcept { return zoom.y_of(v); }
    // The zoom bar for an animation position.
    void lay_out_zoom_bar(float position) noexcept;
    // The shape drawn now: the engine's morph blend while that is shown, else the edited shape.
    KALP_SHAPE* shown_shape() const noexcept;
    // Grid counts as the editor reads them: stored values outside 1..64 are held there.
    int grid_x_count() const noexcept;
    int grid_y_count() const noexcept;

    // ---- shape operations and undo (the window's tool buttons) ----
    // One operation (1..15) on the edited shape, its selected range or the block, after an undo
    // snapshot; posts undo_snapshot_taken before and shape_drawn after.
    void Global_Functions(KALP_SHAPE* shape, int op);
    // Rolls the shape by d (-1 < d < 1) with wrap-around and simplifies it.
    void Global_Functions_Shift(KALP_SHAPE* shape, float d);
    // Selects the points of the remembered range (the block's in block mode).
    void Reselect();
    // The edited shape and the newest undo (redo) entry change places; false when there is none.
    bool undo_edit();
    bool redo_edit();

    // ---- what the engine's posts do to the view ----
    void update_SG_Current(SG* sg) override;
    // The shape index from the morph input; the undo history goes when it changed outside a
    // multi-shape edit.
    void reset_SG_SHAPE_SELECT() override;
    // The eight curve colours: the generator's own slots when it shows as kind 5, else fixed ones.
    void take_colours(const SG_Data& d);
    // The pixel mapping and the visualiser images for what is shown now (only while visible).
    void VISUALIZER_Update_States() override;
    void show_zoom_in_visualiser() override;
    void reset_for_new_generator() override;
    void clear_shape_history() override { undo_history.Clear(); }
    void end_multi_shape_edit() override;
    void take_engine_shape(KALP_SHAPE_Store& shape, bool multi) override;
    void set_zoom_window(std::array<float, 2> display, std::array<float, 2> opened, bool auto_close) override;
    // Flash 0 (green, fading at 1.7 per second) or 1 (violet, at 2.5).
    void flash(int which) override;
    void highlight_segments() override;
    void set_visualiser_states(std::array<juce::Colour, 2> colours, std::array<uint8_t, 2> switches) override;
    void take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state) override;
    void set_shape_speed(float sp) override;
    void take_current_shape(KALP_SHAPE_Store& shape) override;
    tessmar::editor::CurveVisualiserCanvas* visualiser_canvas() override { return &visualiser; }
    void lay_out() override { resized(); }

    // Preferences 16 (the wheel inverts the zoom) and 22 (the wheel opens the zoom).
    void set_Preference(int index, bool on);

    // Whether the timer drops a repaint when nothing it animates moved (on unless switched off, to
    // compare pictures both ways). Process-wide.
    static void set_unchanged_frame_skipping(bool on) noexcept;

    // ---- the bound generator ----
    SG* sg = nullptr; // not owned
    fast_Bezier* curves = nullptr;
    std::array<int32_t, 4> identity { 0, 0, 0, 0 }; // RK, LV, FX, SG
    int32_t sg_mode = 1;
    int32_t current_morph_shape = 0; // the shape index shown
    std::unique_ptr<KALP_SHAPE> editable_shape;
    // The engine's blend between two morph shapes, drawn instead of the edited shape while
    // morph_view is set.
    std::unique_ptr<KALP_SHAPE> engine_shape;
    uint8_t multi_shape_edit = 0;  // the morph view flag
    int32_t undo_shape_index = -1; // the morph view index

    ChangesManager<KALP_SHAPE> undo_history;
    int32_t undo_history_shape = -1; // the shape index the history belongs to

    // ---- the drawing area and the zoom window (resized, the zoom bar, the wheel, the engine) ----
    tessmar::editor::CurveZoomWindow zoom;
    tessmar::editor::CurveZoomBar zoom_bar;

    // The frame's cover fade, 0..1.
    float cover = 0.0f;

    // ---- grid and colours from the generator ----
    int32_t grid_x = 16, grid_y = 16; // as stored; read through grid_x_count/grid_y_count
    bool snap_to_grid = false;
    juce::Colour grid_colour { 0xff2d2d2d };
    juce::Colour snap_grid_colour { juce::Colours::grey };
    juce::Colour fill_colour { juce::Colours::seagreen };
    juce::Colour accent_colour { juce::Colours::seagreen };
    juce::Colour playhead_colour { juce::Colours::green };
    juce::Colour level_colour { 0x80555555 };
    juce::Colour background_colour { 0xff0d0d0d };
    juce::Colour curve_colour { juce::Colours::white };
    bool fill_is_level_colour = true;
    // Set, a rebind or morph change selects the remembered range again in the new shape.
    bool reselect = false;
    bool echo_display = false;
    bool dynamics = false;
    bool unison = false;

    // ---- live state of the edited generator (engine) ----
    float play_position = 0.0f; // modes 1 and 2
    float view_value = 0.0f;
    std::array<float, 2> position {}; // mode 0: input (mapped through speed and start) and output
    std::array<float, 2> mix_position {};
    float mix_value = 0.0f;
    uint8_t has_mix = 0;
    std::vector<Tuple> tuples; // pitch markers of unison generators
    uint8_t curve_flag = 0;    // the live position is shown

    // ---- visualiser ----
    tessmar::editor::CurveVisualiserCanvas visualiser;
    std::array<uint8_t, 2> visualiser_switch {}; // images enabled
    bool visualiser_states_received = false;
    bool missing_states_latch = false;
    std::array<float, 2> visualiser_window { -1.0f, -1.0f };
    std::array<float, 2> view_range { 0.0f, 1.0f };

    // ---- overlays ----
    // Icons in path units, built once: magnifier (circle of radius 1 and its handle), two arrows, plus.
    juce::Path magnifier_icon, arrows_icon, plus_icon;
    juce::Path zoom_button_icon;   // the magnifier fitted to the zoom button, whose box changes only on resize
    float last_playhead_x = -1.0f; // the playhead's pixel at the previous paint
    bool playhead_drawn = false;   // the last paint drew it; a still playhead goes at the next

    // ---- flashes and captions ----
    float green_flash = 0.0f, violet_flash = 0.0f;
    int32_t caption_target = -1, shown_caption = -1;
    float caption_fade = 0.0f;
    float shown_speed = 1.0f; // the shown shape's speed as last drawn
    // The pointer rests on an operation button of the tool panel while the point or block editor is on.
    uint8_t mouse_over_drawing = 0;
    float mouse_over_drawing_fade = 0.0f;

    // ---- interaction, shared with the mouse handlers, drags, pencils and operations ----
    int32_t tool = tool_point;
    tessmar::editor::CurvePencil pencil;
    bool block_mode = false;
    std::array<float, 2> block_range { 0.0f, 0.0f };
    int32_t block_zone = 0;
    int32_t pending_operation = 0;
    std::array<float, 2> operation_range { 0.0f, 0.0f };
    float operation_anchor = 0.0f;
    int32_t hit_kind = 0, hit_index = -1, inserted_point = -1;
    std::array<float, 2> hit_point {};
    std::array<float, 2> press_position {}, pointer_position {}, pointer_movement {};
    float mouse_x = 0.0f; // the pointer's curve x as last seen
    tessmar::editor::CurveSelection selection;
    bool set_start_drag = false;
    float press_start_offset = 0.0f; // the start offset when the set-start drag was armed
    bool drag_step = false;          // a drag step ran since the press
    int32_t hover_code = -1;
    bool selected_point_hover = false, vertical_guide = false, tilted_guide = false, pointer_line = false;
    bool pointer_outside = true;
    float tilt = 0.0f;
    // Block-wide move: 0 undecided, 1 horizontal, 2 vertical.
    int32_t direction_lock = 0;
    // The hold, the shake and the snap lists of a point drag (and of the block-wide move).
    tessmar::editor::CurvePointDrag point_drag;
    struct FlashSlot
    {
        float start = 0.0f, end = 0.0f, fade = 0.0f;
    };
    std::array<FlashSlot, 48> flash_slots {};
    int32_t next_flash_slot = 0;
    int32_t repeat_counter = -1;
    float repeat_timeout = 0.0f;
    float wheel_accumulator = 0.5f;
    bool pref_invert_wheel = false; // preference 16
    bool pref_wheel_opens = false;  // preference 22
    bool point_removed = false;
    float drag_distance = 0.0f; // in grid steps, shown by the window

    // The shape operations with their random generators and use counters.
    std::unique_ptr<CurveViewOperations> shape_operations;

    // Working shapes of a block operation.
    std::array<std::unique_ptr<KALP_SHAPE>, 4> working_shapes;

    // Snap grids, ascending without duplicates; x_snap and y_snap belong to the drags.
    juce::Array<float> select_grid, block_grid;

    // Fades moved by the timer, each 0..1.
    struct Fades
    {
        float block_tool = 0.0f, block_tint = 0.0f;
        float selection_shown = 1.0f, rubber_band = 0.0f, selected_point_hover = 0.0f;
        float vertical_guide = 0.0f, tilted_guide = 0.0f, pointer_outside = 0.0f;
        // Block mode only.
        float left_edge = 0.0f, right_edge = 0.0f, move = 0.0f, copy = 0.0f;
        float repeat_left = 0.0f, expand_left = 0.0f, repeat_right = 0.0f, expand_right = 0.0f;
        float pending = 0.0f;
    } fades;

    // ---- drawing caches ----
    tessmar::editor::CurveLayerCache layer_cache;

    // ---- timer ----
    uint32_t last_tick_ms = 0;
    bool shift_down = false;
    std::array<float, 8> drawn_key {};
    uint32_t timer_repaints = 0; // repaints the timer asked for

private:
    // Pointer handling helpers.
    std::array<float, 2> curve_position(juce::Point<float> p) const noexcept;
    int hit_test(float x, float y);
    void set_hover_code(int code);
    void take_undo_snapshot();
    void zoom_out_now();
    void zoom_in_at(float c);
    void refresh_visualiser_window();
    void start_zoom_bar_drag(juce::Point<float> p);
    void zoom_bar_drag(const juce::MouseEvent& e);
    void arm_block_selection();
    void prepare_point_drag(int index, float press_x, float press_y);
    void clear_selection() noexcept;
    friend class CurveViewOperations;
    void copy_current_shape();
    // One tick's work after the clock; returns whether anything drawn moved.
    bool advance(float dt);
    bool advance_zoom(float dt);
    bool advance_fades(float dt);
    void advance_selection_fades(float dt);
    void report_drag_distance();
    void take_generator_settings();
    void post_to_parent(int id);
    void draw_layer(int layer, juce::Graphics& g, const KALP_SHAPE& shape);
    void build_composite();
    void build_icons();
    void fit_zoom_button_icon();
    // The drawing area inset by about a pixel, shared by the rubber band and the live overlays.
    struct InsetMapping
    {
        float w, h, ax, bx, dy, cy;
        // Pixel x of a fraction of the window; pixel y of a height from the top (0..1).
        float x(float fraction) const noexcept { return w * (ax + bx * fraction); }
        float y(float from_top) const noexcept { return h * (cy + dy * from_top); }
    };
    InsetMapping inset_mapping() const noexcept;
    // Parts of the drag step.
    // v snapped to the list, unless SHIFT is held.
    float snapped_to(const juce::Array<float>& list, float v) const;
    void block_operation_step(float dx);
    void flash_repeat(float edge, bool rightwards);
    void start_offset_step(float dx);
    void point_drag_step(float x, float dx, float dy, int gx, int gy);
    void block_wide_move_step(float x, float y, float dx, float dy);
    void rubber_band_step(float x, float y, float dx, float pressX, float pressY);
    // What a pencil stroke draws on: the edited shape, the chosen pencil, the grid, the drawing area.
    tessmar::editor::CurvePencil::Canvas pencil_canvas() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_CURVE_GL)
};
