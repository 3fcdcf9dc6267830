#include "KALP_SG_EDITOR_CURVE_GL.h"

#include "SG.h"
#include "SG_Process_Context.h"
#include "shape_positions.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>

KALP_SG_EDITOR_CURVE_GL::KALP_SG_EDITOR_CURVE_GL(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
{
    copy_current_shape();
}

KALP_SG_EDITOR_CURVE_GL::~KALP_SG_EDITOR_CURVE_GL() = default;

void KALP_SG_EDITOR_CURVE_GL::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff101216));
    for (size_t s = 0; s < 2; ++s)
        if (visualiser_switch[s] != 0 && visualiser.images[s].isValid())
            g.drawImageAt(visualiser.images[s], juce::roundToInt(visualiser.bounds.getX()),
                          juce::roundToInt(visualiser.bounds.getY()));
}

void KALP_SG_EDITOR_CURVE_GL::resized()
{
    visualiser.view_width = getWidth();
}

void KALP_SG_EDITOR_CURVE_GL::copy_current_shape()
{
    const int n = sg != nullptr ? sg->shape_count() : 0;
    current_morph_shape = tessmar::nearest_shape_index(sg != nullptr ? sg->morph_position() : 0.0f, n);
    if (n < 1)
    {
        editable_shape.reset();
        return;
    }
    if (editable_shape == nullptr)
        editable_shape = std::make_unique<KALP_SHAPE>();
    if (auto* store = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(current_morph_shape)])
        store->update_to_SHAPE(editable_shape.get());
}

void KALP_SG_EDITOR_CURVE_GL::update_SG_Current(SG* sg_)
{
    sg = sg_;
    copy_current_shape();
}

void KALP_SG_EDITOR_CURVE_GL::reset_SG_SHAPE_SELECT()
{
    const int before = current_morph_shape;
    copy_current_shape();
    if (current_morph_shape != before && multi_shape_edit == 0)
        undo_history.Clear();
}

void KALP_SG_EDITOR_CURVE_GL::VISUALIZER_Update_States()
{
    visualiser.remake_images();
}

void KALP_SG_EDITOR_CURVE_GL::show_zoom_in_visualiser()
{
    visualiser_window = zoom_window;
    VISUALIZER_Update_States();
}

void KALP_SG_EDITOR_CURVE_GL::reset_for_new_generator()
{
    gesture = {};
    if (editable_shape != nullptr)
        for (auto& s : editable_shape->segments)
            if (s != nullptr)
                s->selected_start = s->selected_handle = s->selected_end = false;
    const float morph = sg != nullptr && sg->data != nullptr ? sg->morph_position() : 0.0f;
    const int k = tessmar::nearest_shape_index(morph, sg != nullptr ? sg->shape_count() : 0);
    current_morph_shape = k;
    if (k != undo_history_shape)
    {
        undo_history.Clear();
        undo_history_shape = k;
    }
    visualiser_changed = false;
    if (!first_layout_done)
    {
        if (auto* window = getParentComponent())
            window->handleCommandMessage(5004);
        first_layout_done = true;
    }
}

void KALP_SG_EDITOR_CURVE_GL::end_multi_shape_edit()
{
    multi_shape_edit = 0;
    if (undo_shape_index != -1)
    {
        if (undo_shape_index != current_morph_shape)
            undo_history.Clear();
        undo_shape_index = -1;
    }
}

void KALP_SG_EDITOR_CURVE_GL::take_engine_shape(KALP_SHAPE_Store& shape, bool multi)
{
    const uint8_t m = multi ? 1 : 0;
    if (multi_shape_edit != m)
    {
        multi_shape_edit = m;
        if (m != 0)
            undo_shape_index = current_morph_shape;
    }
    if (engine_shape == nullptr)
        engine_shape = std::make_unique<KALP_SHAPE>();
    shape.update_to_SHAPE(engine_shape.get());
    engine_shape->Repare_in_case_lot_of_point_mess(false);
}

void KALP_SG_EDITOR_CURVE_GL::set_zoom_window(std::array<float, 2> display, std::array<float, 2> zoom, bool bipolar)
{
    bipolar_display = bipolar;
    visualiser.display_window = display;
    zoom_window = zoom;
    zoom_set_by_engine = true;
    redraw = 1.0f;
    if (zoom != visualiser_window)
        show_zoom_in_visualiser();
}

void KALP_SG_EDITOR_CURVE_GL::flash(int which)
{
    if (which < 0 || which > 1)
        return;
    flashes[static_cast<size_t>(which)] = 1.0f;
    repaint();
}

void KALP_SG_EDITOR_CURVE_GL::highlight_segments()
{
    if (editable_shape == nullptr)
        return;
    for (auto& s : editable_shape->segments)
        if (s != nullptr)
            s->highlight_start = s->highlight_end = 1.0f;
    highlight_fading = true;
}

void KALP_SG_EDITOR_CURVE_GL::set_visualiser_states(std::array<juce::Colour, 2> colours,
                                                    std::array<uint8_t, 2> switches)
{
    visualiser.colours = colours;
    visualiser_switch = switches;
    visualiser_changed = true;
    first_layout_done = false;
    VISUALIZER_Update_States();
}

// The engine's record carries the knob state: the slot values and their display values, in and out
// (the play position pair), follow (the view value), the extra store's range values, scale and
// presence (the mix pair, mix value and has-mix flag), the playing flag (the curve flag) and the
// store's points (the tuple list).
void KALP_SG_EDITOR_CURVE_GL::take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state)
{
    const int mode = sg != nullptr && sg->data != nullptr ? sg->data->SG_MODE : -1;
    if (mode == 1 || mode == 2)
    {
        play_position = state.in;
        view_value = state.follow;
    }
    else if (mode == 0)
    {
        view_value = state.follow;
        position = { state.in, state.out };
        mix_position = { state.range_values[0], state.range_values[1] };
        mix_value = state.scale;
        has_mix = state.store_present;
        tuples.clear();
        tuples.reserve(state.points.size());
        for (const auto& point : state.points)
            tuples.emplace_back(point.x, point.y, 0.0, 0.0);
        if (const auto* shape = editable_shape.get(); shape != nullptr && (shape->ST != 0.0f || shape->SP != 1.0f))
        {
            const float v = shape->SP * position[0] + shape->ST + 2.0f;
            const float f = v - std::floor(v);
            position[0] = clamp01_finite_or(f, 0.0f);
        }
    }
    curve_flag = state.playing;
}

void KALP_SG_EDITOR_CURVE_GL::set_shape_speed(float sp)
{
    if (editable_shape != nullptr)
        editable_shape->SP = sp;
}

void KALP_SG_EDITOR_CURVE_GL::take_current_shape(KALP_SHAPE_Store& shape)
{
    if (editable_shape == nullptr)
        return;
    KALP_SHAPE_Store copy(&shape);
    copy.update_to_SHAPE(editable_shape.get());
    redraw_flags.fill(true);
}

void KALP_SG_EDITOR_CURVE_GL::set_Preference(int index, bool on)
{
    if (index == 16)
        pref_invert_wheel = on;
    else if (index == 22)
        pref_wheel_opens = on;
}
