// The shape editor's curve view: the edited copy of the generator's current shape at its exact
// geometry, the zoom window and its animation, the snap grids, the nine cached layers the curve is
// drawn from and the two visualiser images the frame draws the engine's traces into. It never talks
// to the engine: it edits its own copy and posts command ids to its parent window. Message thread
// only; the frame's post dispatcher, the window and the timer reach it through its methods.
//
// Its state lives in small objects, each with its own file: the zoom window and the zoom bar, the
// tool state, the pencil, the point tool, the block tool, the selection, the overlay state (flashes,
// caption, fades) and the layer cache. The view's own files hold what ties them together: binding
// and timer here, the pointer in curve_view_mouse.cpp and curve_view_drag.cpp, the window's commands
// in curve_view_tools.cpp, the painters in curve_view_layers.cpp and curve_view_overlays.cpp.
#pragma once

#include "gui_command_ids.h"
#include "ChangesManager.h"
#include "curve_block_tool.h"
#include "curve_layer_cache.h"
#include "curve_overlay_state.h"
#include "curve_pencil.h"
#include "curve_point_tool.h"
#include "curve_selection.h"
#include "curve_tool.h"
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
struct CurveViewAccess;

class KALP_SG_EDITOR_CURVE_VIEW : public juce::Component,
                                  public tessmar::gui::TickTimer,
                                  public tessmar::editor::CurveViewReceiver
{
public:
    using Tuple = KALP_SHAPE_Store::Tuple;
    using Tool = tessmar::editor::CurveTool;
    using BlockZone = tessmar::editor::BlockZone;
    using Help = tessmar::editor::CurveHelp;
    using Range = std::array<float, 2>;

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

    KALP_SG_EDITOR_CURVE_VIEW(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_CURVE_VIEW() override;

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
    // The block tool's zone of a curve position (y from the top, negative above the curve).
    BlockZone block_zone_at(float x, float y) const noexcept;
    // The zoom bar's part for the current window, where a press drags the window along.
    juce::Rectangle<float> zoom_thumb() const noexcept;
    // The start marker's menu: item 2 rolls the curve with the start, item 1 only zeroes it.
    static void build_start_menu(juce::PopupMenu& menu, bool enabled);
    void start_menu_chosen(int id);
    // One drag step between press and release; x, y, pressX, pressY in drawing pixels, dx in whole
    // component pixels times the zoom span, dy in whole pixels.
    void GL_mouseDrag(const juce::MouseEvent& e, float x, float y, float dx, float dy, float pressX, float pressY);
    // Draws with the pencil tool from the last pencil position to (x, y), drawing pixels.
    void PENCIL_Draw(int x, int y) { pencil.draw_to(x, y, pencil_canvas()); }
    // Builds the working shapes of the block operation of a zone and arms it; false, with nothing
    // armed, when a range copy fails or the zone has no operation.
    bool prepare_block_operation(BlockZone zone);

    // ---- what the view shows (the window, the editor host and the tests read it) ----
    const KALP_SHAPE& edited_shape() const noexcept { return *editable_shape; }
    // A stored copy of the edited shape, as the engine takes it.
    std::unique_ptr<KALP_SHAPE_Store> store_of_edited_shape() const
    {
        return std::make_unique<KALP_SHAPE_Store>(editable_shape.get());
    }
    // The shape drawn now: the engine's morph blend while that is shown, else the edited shape.
    const KALP_SHAPE* shown_shape() const noexcept;
    // The shape index shown, from the generator's morph input.
    int shown_shape_index() const noexcept { return current_morph_shape; }
    const tessmar::editor::CurveToolState& tool_state() const noexcept { return tools; }
    Tool tool() const noexcept { return tools.tool(); }
    bool block_mode() const noexcept { return tools.block_mode(); }
    // The block in curve x, 0 0 for none.
    const Range& block_range() const noexcept { return block.range(); }
    // What an operation, a copy or a paste covers: the block in block editing (ordered), else the
    // whole shape.
    Range operated_range() const noexcept;
    // The help line's text for what the pointer is about to do.
    Help hover_code() const noexcept { return pointer.hover_code; }
    // The block's width or a block move's distance in grid steps, shown by the window.
    float drag_distance() const noexcept { return pointer.drag_distance; }
    const tessmar::editor::CurveZoomWindow& zoom_window() const noexcept { return zoom; }
    // Where the visualiser images sit, and the part of the curve they show.
    juce::Rectangle<float> visualiser_bounds() const noexcept { return visualiser.bounds; }
    const Range& visualiser_range() const noexcept { return view_range; }
    const ChangesManager<KALP_SHAPE>& shape_history() const noexcept { return undo_history; }
    // Grid counts as the editor reads them: stored values outside 1..64 are held there.
    int grid_x_count() const noexcept;
    int grid_y_count() const noexcept;

    // ---- what the window's commands do ----
    // A tool button: the tool is chosen (not while a button is held), the block editor starts as the
    // span of the selected points (the whole curve with `whole_curve`, when none is selected) or
    // ends, and the pointer shows the tool.
    void choose_tool(Tool tool, bool whole_curve);
    // An operation button was pressed: SMOOTH and SIMPLIFY (`grows`) count their repeats and flash,
    // any other starts the count over.
    void count_operation(bool grows);
    // One operation (1..15) from the window: outside block editing it covers the whole shape.
    void apply_operation(int op);
    // One operation (1..15) on the edited shape, its selected range or the block, after an undo
    // snapshot; posts undo_snapshot_taken before and shape_drawn after.
    void run_operation(int op);
    // The edited shape and the newest undo (redo) entry change places; false when there is none.
    bool undo_edit();
    bool redo_edit();
    // After an undo or redo step: the shape is repaired and redrawn; in block editing the block goes
    // and the block tool is taken again (true).
    bool finish_history_step();
    // The pointer came onto an operation or clipboard button (entering) or left one.
    void point_at_operation(bool entering);
    void restart_operation_fade();
    // The caption of the tool button the pointer rests on (-1 for none).
    void show_caption(int id);
    // The operated range of the edited shape, as a shape file.
    void copy_operated_part(const juce::File& file) const;
    // A pasted part into the operated range, after an undo snapshot (posted even when the range is
    // empty and nothing is pasted).
    void paste_part(const KALP_SHAPE& part);
    // A copy of the panel's pencil settings.
    void take_pencil_settings(const SHAPE_DRAW_Data& settings) { pencil.take_settings(settings); }
    // The frame's cover fade, 0..1.
    void set_cover(float cover);
    // Preferences 16 (the wheel inverts the zoom) and 22 (the wheel opens the zoom).
    void set_Preference(int index, bool on);

    // ---- drawing (the cached layers) ----
    void mark_layer_dirty(int layer) noexcept { layer_cache.mark(layer); }
    void mark_all_layers_dirty() noexcept { layer_cache.mark_all(); }
    // The layers a press, a drag step or a release can change (CurveLayerCache::mark_edit).
    void mark_edit_layers_dirty() noexcept { layer_cache.mark_edit(tools.tool(), tools.block_mode()); }
    // The shown caption's text (empty for ids without one): the second texts of the dice while a
    // decay or attack pencil is chosen, of SIMPLIFY, OPTIMIZE MORPHS and the rolls while Shift is held.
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

    // ---- snap grids ----
    void Generate_Move_All_Select_Grid(bool with_grab);
    void Generate_Move_All_Block_Grid();
    // Both grids again, for a new grid count.
    void rebuild_snap_grids();

    // ---- geometry ----
    // The zoom's mapping taken again (the current window widened), and the visualiser told.
    void update_mapping() noexcept;
    // Short forms of the zoom's conversions for the drawing code.
    float zoom_x(float x) const noexcept { return zoom.x_of(x); }
    float value_y(float v) const noexcept { return zoom.y_of(v); }
    // The zoom bar for an animation position.
    void lay_out_zoom_bar(float position) noexcept;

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

    // Whether the timer drops a repaint when nothing it animates moved (on unless switched off, to
    // compare pictures both ways). Process-wide.
    static void set_unchanged_frame_skipping(bool on) noexcept;

private:
    friend class CurveViewOperations;
    // Tests, benchmarks and the editor host look inside through tests/support/curve_view_access.h.
    friend struct ::CurveViewAccess;

    // ---- the bound generator and the edited shape ----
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

    // ---- grid, colours and kind from the generator ----
    int32_t grid_x = 16, grid_y = 16; // as stored; read through grid_x_count/grid_y_count
    bool snap_to_grid = false;
    struct Colours
    {
        juce::Colour grid { 0xff2d2d2d };
        juce::Colour snap_grid { juce::Colours::grey };
        juce::Colour fill { juce::Colours::seagreen };
        juce::Colour accent { juce::Colours::seagreen };
        juce::Colour playhead { juce::Colours::green };
        juce::Colour level { 0x80555555 };
        juce::Colour background { 0xff0d0d0d };
        juce::Colour curve { juce::Colours::white };
        bool fill_is_level = true;
    } colours;
    bool echo_display = false;
    bool dynamics = false;
    bool unison = false;

    // ---- live state of the edited generator (engine) ----
    struct Live
    {
        float play_position = 0.0f; // modes 1 and 2
        float view_value = 0.0f;
        std::array<float, 2> position {}; // mode 0: input (mapped through speed and start) and output
        std::array<float, 2> mix_position {};
        float mix_value = 0.0f;
        uint8_t has_mix = 0;
        std::vector<Tuple> tuples; // pitch markers of unison generators
        uint8_t curve_flag = 0;    // the live position is shown
    } live;

    // ---- visualiser ----
    tessmar::editor::CurveVisualiserCanvas visualiser;
    std::array<uint8_t, 2> visualiser_switch {}; // images enabled
    bool visualiser_states_received = false;
    bool missing_states_latch = false;
    std::array<float, 2> visualiser_window { -1.0f, -1.0f };
    std::array<float, 2> view_range { 0.0f, 1.0f };

    // ---- the drawing area and the zoom window (resized, the zoom bar, the wheel, the engine) ----
    tessmar::editor::CurveZoomWindow zoom;
    tessmar::editor::CurveZoomBar zoom_bar;

    // ---- tools and gestures ----
    tessmar::editor::CurveToolState tools;
    tessmar::editor::CurvePencil pencil;
    tessmar::editor::CurvePointTool point_tool;
    tessmar::editor::CurveBlockTool block;
    tessmar::editor::CurveSelection selection;
    juce::Array<float> select_grid; // ascending without duplicates
    // What the pointer handlers share between events.
    struct Pointer
    {
        std::array<float, 2> press_position {}; // drawing pixels, y from the top
        // Curve x and value of the pointer, or of the point it is on; drawn as the guides' crossing.
        std::array<float, 2> position {};
        float curve_x = 0.0f;   // the pointer's curve x as last seen
        bool drag_step = false; // a drag step ran since the press
        Help hover_code = Help::none;
        bool selected_point_hover = false, vertical_guide = false, tilted_guide = false, line = false;
        bool outside = true;
        float drag_distance = 0.0f; // in grid steps, shown by the window
    } pointer;
    // SMOOTH and SIMPLIFY grow with repeated presses; the window and the operations count them.
    struct Repeat
    {
        int32_t counter = -1;
        float timeout = 0.0f;
    } repeat;
    struct Wheel
    {
        float accumulator = 0.5f;
        bool invert = false; // preference 16
        bool opens = false;  // preference 22
    } wheel;
    // The shape operations with their random generators and use counters.
    std::unique_ptr<CurveViewOperations> shape_operations;

    // ---- drawing ----
    tessmar::editor::CurveOverlayState overlay;
    tessmar::editor::CurveIcons icons;
    tessmar::editor::CurveLayerCache layer_cache;
    struct Ticks
    {
        uint32_t last_ms = 0;
        bool shift_down = false;
        std::array<float, 8> drawn_key {};
        float shown_speed = 1.0f; // the shown shape's speed as last drawn
        uint32_t repaints = 0;    // repaints the timer asked for
    } ticks;

    // ---- binding and timer ----
    void copy_current_shape();
    void post_to_parent(int id);
    void take_generator_settings();
    // One tick's work after the clock; returns whether anything drawn moved.
    bool advance(float dt);
    bool advance_zoom(float dt);
    bool advance_fades(float dt);
    void advance_selection_fades(float dt);
    void report_drag_distance();
    void refresh_visualiser_window();
    void take_visualiser_window(Range window);

    // ---- pointer ----
    struct Hit
    {
        tessmar::editor::CurveHit kind = tessmar::editor::CurveHit::none;
        int index = -1;
        std::array<float, 2> point {};
    };
    std::array<float, 2> curve_position(juce::Point<float> p) const noexcept;
    Hit hit_test(float x, float y) const;
    // The hit's segment when the hit found one that exists.
    KALP_SHAPE_SEGMENT* segment_of(const Hit& hit) const noexcept;
    void set_hover_code(Help code);
    void take_undo_snapshot();
    void zoom_out_now();
    void zoom_in_at(float c);
    void close_editor_with_zoom();
    // Hover: the zoom bar and button first (true when they took the move), then the pencil's
    // column, the curve under the pointer and the block tool's zone.
    bool hover_zoom_bar(juce::Point<float> p);
    void hover_pencil(float x, float y);
    Help hover_curve(const Hit& hit, Help code, bool& on_point);
    Help hover_block_zone(const juce::MouseEvent& e, float x, float y, bool on_point, Help code);
    // Press: the zoom bar (true when it took the press), the pencil, the point tool on what the hit
    // found (true when it took the press), the block tool's zone.
    bool press_zoom_bar(juce::Point<float> p);
    void press_pencil(float x, float y, std::array<float, 2> at);
    bool press_curve(Hit hit, std::array<float, 2> at);
    void press_block();
    void arm_block_selection();
    // Release: a right release (the start marker's menu, else the block tool toggles), and the end
    // of a block gesture.
    void release_popup(float x, float y);
    void release_block(bool click);
    void end_gesture();
    // What a point, pencil or block drag works on.
    tessmar::editor::CurvePencil::Canvas pencil_canvas() const noexcept;
    tessmar::editor::CurvePointTool::Canvas point_canvas() noexcept;
    // Parts of the drag step.
    // v snapped to the list, unless SHIFT is held.
    float snapped_to(const juce::Array<float>& list, float v) const;
    void start_offset_step(float dx);
    void point_drag_step(float x, float dx, float dy, int gx, int gy);
    void block_wide_move_step(float x, float y, float dx, float dy);
    void rubber_band_step(float x, float y, float dx, float pressX, float pressY);
    void zoom_bar_drag(const juce::MouseEvent& e);
    void end_block_editing();

    // ---- shape operations ----
    void Global_Functions(KALP_SHAPE* shape, int op);
    // Rolls the shape by d (-1 < d < 1) with wrap-around and simplifies it.
    void Global_Functions_Shift(KALP_SHAPE* shape, float d);
    // Selects the points of the remembered range (the block's in block mode).
    void Reselect();

    // ---- painting ----
    // Redraws the dirty layers, rebuilds the composite when any was redrawn and draws it with the
    // live overlays over it.
    void OR_render(juce::Graphics& g);
    void build_composite();
    // What the layer painters share: the drawing area in pixels and the point mapping.
    struct LayerGeometry
    {
        float W, u, top, bottom, h;
        float p0, p_span; // the point mapping's whole-pixel ends
        float current_start, inv_span, margin;
        bool wide_enough, points_shown, template_pencil;
        // Held within the view.
        float held(float x) const noexcept;
        // Whole-pixel ends, so points and the line sit on the same columns at any zoom.
        float point_x(float x) const noexcept { return p0 + (x - current_start) * inv_span * (p_span + 1.0f); }
        // Deep in a zoom most segments lie beyond the view; those wholly on one side draw nothing there.
        bool beyond_view(const KALP_SHAPE_SEGMENT& s) const noexcept;
    };
    LayerGeometry layer_geometry() const noexcept;
    void draw_layer(int layer, juce::Graphics& g, const KALP_SHAPE& shape);
    void paint_bar_shading(juce::Graphics& g, const LayerGeometry& l) const;
    void paint_grid_lines(juce::Graphics& g, const LayerGeometry& l) const;
    void paint_block_frame(juce::Graphics& g, const LayerGeometry& l) const;
    void paint_block_area(juce::Graphics& g, const LayerGeometry& l) const;
    void paint_rubber_band(juce::Graphics& g, const LayerGeometry& l) const;
    void paint_curve_area(const LayerGeometry& l, const KALP_SHAPE& shape);
    void paint_curve_line(juce::Graphics& g, const LayerGeometry& l, const KALP_SHAPE& shape) const;
    void paint_points(juce::Graphics& g, const LayerGeometry& l, const KALP_SHAPE& shape) const;
    void paint_handles(juce::Graphics& g, const LayerGeometry& l, const KALP_SHAPE& shape) const;
    void paint_highlights(juce::Graphics& g, const LayerGeometry& l, const KALP_SHAPE& shape) const;

    // The drawing area inset by about a pixel, shared by the rubber band and the live overlays.
    struct InsetMapping
    {
        float w, h, ax, bx, dy, cy;
        // Pixel x of a fraction of the window; pixel y of a height from the top (0..1).
        float x(float fraction) const noexcept { return w * (ax + bx * fraction); }
        float y(float from_top) const noexcept { return h * (cy + dy * from_top); }
    };
    InsetMapping inset_mapping() const noexcept;
    // What the live overlays share.
    struct OverlayGeometry
    {
        float W, H, u, top, bottom, s, inv_span;
        InsetMapping inset;
        bool on_view(float x) const noexcept { return x >= 0.0f && x < W; }
        // Held within the view; not a number reads 0.
        float held(float x) const noexcept { return x >= 0.0f ? std::min(x, W) : 0.0f; }
        // The inset pixel x of a curve x, and the inset pixel y of a value.
        float x_of(float curve_x) const noexcept { return inset.x((curve_x - s) * inv_span); }
        float y_of(float value) const noexcept { return inset.y(1.0f - value); }
    };
    OverlayGeometry overlay_geometry() const noexcept;
    // The live overlays OR_render draws after the composite, in this order.
    void draw_live_overlays(juce::Graphics& g, const KALP_SHAPE& shape);
    void paint_visualiser_images(juce::Graphics& g, const OverlayGeometry& o) const;
    void paint_start_marker(juce::Graphics& g, const OverlayGeometry& o, const KALP_SHAPE& shape) const;
    void paint_playhead(juce::Graphics& g, const OverlayGeometry& o);
    void paint_crosshair(juce::Graphics& g, const OverlayGeometry& o) const;
    void paint_pitch_markers(juce::Graphics& g, const OverlayGeometry& o, const KALP_SHAPE& shape) const;
    void paint_zoom_span(juce::Graphics& g, const OverlayGeometry& o) const;
    void paint_pointer_line(juce::Graphics& g, const OverlayGeometry& o) const;
    void paint_block_edges(juce::Graphics& g, const OverlayGeometry& o, float left, float right) const;
    void paint_block_marks(juce::Graphics& g, const OverlayGeometry& o, float left, float right) const;
    void paint_level_bar(juce::Graphics& g, const OverlayGeometry& o) const;
    void paint_flash_columns(juce::Graphics& g, const OverlayGeometry& o) const;
    void paint_guides(juce::Graphics& g, const OverlayGeometry& o) const;
    void paint_pencil_column(juce::Graphics& g, const OverlayGeometry& o) const;
    // What paint draws after OR_render, in this order: flashes, caption, titles, speed, zoom bar and
    // button, dim.
    void draw_paint_overlays(juce::Graphics& g);
    void paint_flashes(juce::Graphics& g) const;
    void paint_caption(juce::Graphics& g) const;
    void paint_block_title(juce::Graphics& g) const;
    void paint_speed(juce::Graphics& g) const;
    void paint_zoom_bar(juce::Graphics& g) const;
    void paint_zoom_button(juce::Graphics& g) const;
    void paint_dim(juce::Graphics& g) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_CURVE_VIEW)
};
