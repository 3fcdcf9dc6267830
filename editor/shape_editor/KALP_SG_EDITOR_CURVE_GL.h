// The shape editor's curve view, as far as the main frame reaches it: the state the engine's posts
// write (zoom windows, flashes, the live knob state, the morph view shape) and the two visualiser
// images the frame draws the engine's traces into. Drawing and editing the curve come with the
// shape editor.
#pragma once

#include "ChangesManager.h"
#include "posts/curve_visualiser.h"
#include "posts/post_receivers.h"

#include "KALP_SHAPE.h"
#include "KALP_SHAPE_Store.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class SG;
class fast_Bezier;

class KALP_SG_EDITOR_CURVE_GL : public juce::Component, public tessmar::editor::CurveViewReceiver
{
public:
    using Tuple = KALP_SHAPE_Store::Tuple;

    KALP_SG_EDITOR_CURVE_GL(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_CURVE_GL() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // ---- what the engine's posts do to the view ----
    void update_SG_Current(SG* sg) override;
    // Copies the selected shape into the editable shape; the undo history goes when the shape index
    // changed outside a multi-shape edit.
    void reset_SG_SHAPE_SELECT() override;
    // Forgets where the traces left off, too.
    void VISUALIZER_Update_States() override;
    void show_zoom_in_visualiser() override;
    void reset_for_new_generator() override;
    void clear_shape_history() override { undo_history.Clear(); }
    void end_multi_shape_edit() override;
    void take_engine_shape(KALP_SHAPE_Store& shape, bool multi) override;
    void set_zoom_window(std::array<float, 2> display, std::array<float, 2> zoom, bool bipolar) override;
    // Faded by the view's timer at 1.7 (flash 0) and 2.5 (flash 1) per second.
    void flash(int which) override;
    // Both highlight values of every segment at 1; the view's timer fades them at 3.9 per second.
    void highlight_segments() override;
    void set_visualiser_states(std::array<juce::Colour, 2> colours, std::array<uint8_t, 2> switches) override;
    void take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state) override;
    void set_shape_speed(float sp) override;
    void take_current_shape(KALP_SHAPE_Store& shape) override;
    tessmar::editor::CurveVisualiserCanvas* visualiser_canvas() override { return &visualiser; }
    void lay_out() override { resized(); }

    // Preferences 16 (the wheel inverts) and 22 (the wheel opens).
    void set_Preference(int index, bool on);

    SG* sg = nullptr; // not owned
    fast_Bezier* curves = nullptr;

    ChangesManager<KALP_SHAPE> undo_history;
    int32_t undo_history_shape = -1; // the shape index the history belongs to
    uint8_t multi_shape_edit = 0;
    int32_t undo_shape_index = -1;
    int32_t current_morph_shape = 0;
    // The drawing tool: 0 point editor, 1 line, 2 decay, 3 attack, 4 step pencil, 5 block select.
    int32_t tool = 0;
    std::unique_ptr<KALP_SHAPE> editable_shape;
    std::unique_ptr<KALP_SHAPE> engine_shape; // the engine's version, shown beside the edited one

    // Windows over the curve, each (left, right) in 0..1; the display window is the visualiser's.
    std::array<float, 2> zoom_window { 0.0f, 1.0f };
    std::array<float, 2> visualiser_window { -1.0f, -1.0f };
    bool bipolar_display = false;
    bool zoom_set_by_engine = false;
    float redraw = 0.0f;

    // Visualiser: the display window, the images, the colours of slots 0 and 1 and where the
    // traces left off; the slots' switches.
    tessmar::editor::CurveVisualiserCanvas visualiser;
    std::array<uint8_t, 2> visualiser_switch {};
    bool visualiser_changed = false;
    bool first_layout_done = false;

    std::array<float, 2> flashes {};
    bool highlight_fading = false;
    float cover = 0.0f;

    // Pencil and mouse-gesture state; all clear except the scale.
    struct Gesture
    {
        bool pencil_down = false;
        bool dragging = false;
        float start_x = 0.0f, start_y = 0.0f;
        float last_x = 0.0f, last_y = 0.0f;
        float scale = 1.0f;
    } gesture;

    bool pref_invert_wheel = false; // preference 16
    bool pref_wheel_opens = false;  // preference 22

    // Live state of the edited generator (post knob_state).
    float play_position = 0.0f;
    float view_value = 0.0f;
    std::array<float, 2> position {};
    std::array<float, 2> mix_position {};
    float mix_value = 0.0f;
    uint8_t has_mix = 0;
    std::vector<Tuple> tuples;
    uint8_t curve_flag = 0;

    std::array<bool, 5> redraw_flags {};

private:
    void copy_current_shape();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_CURVE_GL)
};
