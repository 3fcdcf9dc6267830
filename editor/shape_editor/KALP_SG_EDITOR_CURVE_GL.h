// The shape editor's curve view, as far as the main frame reaches it: the state the engine's posts
// write (zoom windows, flashes, the live knob state, the morph view shape) and the two visualiser
// images the frame draws the engine's traces into. Drawing and editing the curve come with the
// shape editor.
#pragma once

#include "ChangesManager.h"

#include "KALP_SHAPE.h"
#include "KALP_SHAPE_Store.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class SG;
class fast_Bezier;

class KALP_SG_EDITOR_CURVE_GL : public juce::Component
{
public:
    using Tuple = KALP_SHAPE_Store::Tuple;

    KALP_SG_EDITOR_CURVE_GL(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_CURVE_GL() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Binds the view to a newly selected generator: the current morph shape becomes the editable one.
    void update_SG_Current(SG* sg);
    // Selects the morph shape nearest the generator's morph position and copies it into the editable
    // shape; the undo history goes when the shape index changed outside a multi-shape edit.
    void reset_SG_SHAPE_SELECT();
    // Makes the two visualiser images again at the visualiser rectangle's size, empty, and forgets
    // where the traces left off.
    void VISUALIZER_Update_States();

    SG* sg = nullptr; // not owned
    fast_Bezier* curves = nullptr;

    ChangesManager<KALP_SHAPE> undo_history;
    int32_t undo_history_shape = -1; // the shape index the history belongs to
    uint8_t multi_shape_edit = 0;
    int32_t undo_shape_index = -1;
    int32_t current_morph_shape = 0;
    std::unique_ptr<KALP_SHAPE> editable_shape;
    std::unique_ptr<KALP_SHAPE> engine_shape; // the engine's version, shown beside the edited one

    // Windows over the curve, each (left, right) in 0..1.
    std::array<float, 2> zoom_window { 0.0f, 1.0f };
    std::array<float, 2> display_window { 0.0f, 1.0f };
    std::array<float, 2> visualiser_window { -1.0f, -1.0f };
    // Pixel mapping of the display window: x_pixel = (x - zoom_offset) * zoom_scale.
    float zoom_scale = 1.0f;
    float zoom_offset = 0.0f;
    bool bipolar_display = false;
    bool zoom_set_by_engine = false;
    float redraw = 0.0f;

    // Visualiser: colours and switches of slots 0 and 1, the images and where the traces left off.
    std::array<juce::Colour, 2> visualiser_colour { juce::Colours::white, juce::Colours::white };
    std::array<uint8_t, 2> visualiser_switch {};
    bool visualiser_changed = false;
    bool first_layout_done = false;
    float visualiser_value = 2.0f; // the cycle length, seconds
    std::array<juce::Image, 2> visualiser_image;
    juce::Rectangle<float> visualiser_bounds { 0.0f, 0.0f, 200.0f, 200.0f };
    std::array<float, 2> visualiser_last_x { -1.0f, -1.0f };
    // Per slot: previous point of the first trace (x, y), then of the second (x, y); -1 = none.
    std::array<std::array<float, 4>, 2> visualiser_previous {};

    std::array<float, 2> flash {}; // faded by the view's timer at 1.7 and 2.5 per second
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

    // Calls received, for the frame's tests until the shape editor lands.
    int update_sg_calls = 0;
    int reset_select_calls = 0;
    int visualiser_updates = 0;
    int layouts = 0;

private:
    void copy_current_shape();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_CURVE_GL)
};
