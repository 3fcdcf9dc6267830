// Changes made in the panel: host-parameter gestures with the engine's undo and value posts, the
// switching-on of a main module when one of its slaves is edited, repaint requests and the
// visualiser slots that follow the visualiser's buttons.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "pixel_math.h"
#include "element_props.h"
#include "layout_steps.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>

using tessmar::panel::ElementType;
namespace layout = tessmar::panel::layout;
namespace redraw_request = tessmar::panel::redraw_request;

namespace
{
namespace prop = tessmar::panel::prop;
} // namespace

// Applies a panel edit in a fixed order: refuse bad input, clamp, switch on any module that is
// off, snap to steps, then tell the host. The result is not a success flag: it says whether the
// label starts with '+' or '*', and refused input gives false.
bool KALP_FINAL_FX_PANEL::Set_Parameter_from_GUI(ParamChangeFlags change, int32_t index, ParamGesture mode, float value)
{
    if (index < 0 || !host_links.HOST_PARAM_List.attached() || static_cast<size_t>(index) >= element_count())
        return false;
    FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(index)];
    // A NaN would pass the limit below and reach the host.
    if (e == nullptr || std::isnan(value))
        return false;
    value = juce::jlimit(0.0f, 1.0f, value);

    // The value -2 means the label has not been searched yet; the first edit stores 1 or 0, so
    // later edits skip the string search.
    if (e->props[prop::update_all] == -2)
        e->props[prop::update_all] = std::strstr(e->label, ":UPDATEALLPROC") != nullptr ? 1 : 0;
    if (e->props[prop::update_all] == 1)
        send(posts::wake_knob_refresh { .index = index });

    FFX_OR_repaint(index, e, false);

    // Editing a control of a switched-off module switches the module on first.
    if ((mode == ParamGesture::drag_begin || mode == ParamGesture::one_shot) &&
        masters.Master_Mask[static_cast<size_t>(index)] != 0)
    {
        bool switched = false;
        // Clearing the lowest set bit each round visits the masters in ascending order: a mask of
        // binary 1010 gives slots 1 and 3. The loop ends at zero, for which __builtin_ctzll would
        // be undefined.
        for (uint64_t bits = masters.Master_Mask[static_cast<size_t>(index)]; bits != 0; bits &= bits - 1)
        {
            const int j = __builtin_ctzll(bits);
            if (j < tessmar::panel::kMasters && masters.Master_Level[static_cast<size_t>(j)] <= 0.5f)
            {
                // Re-enters Set_Parameter_from_GUI for the master's own element, and that call
                // returns before the slave's value is sent further down.
                Activate_Master(j);
                send(posts::wake_knob_refresh { .index = index });
                switched = true;
            }
        }
        // A click that would turn the slave off turns the module on with it instead.
        if (switched && !change.keep_zero && value == 0.0f && e->type == ElementType::button)
        {
            // Example: a lit button in a switched-off module is clicked and arrives as 0. The
            // module goes on, the value becomes 1 and the pending mouse-up state is dropped with
            // it.
            press.Mouse_Up_Default_Pending = false;
            press.Mouse_Up_Default_Element = -1;
            value = 1.0f;
        }
    }

    live_values.Last_Edited_Element = index;
    const bool named = e->label[0] == '+' || e->label[0] == '*';
    // Without to_host the edit ends here: the knob, the output and the host keep their values,
    // though a master may already have been switched on above.
    if (!change.to_host)
    {
        send(posts::resend_value_text { .index = index });
        return named;
    }

    const KALP_HOST_PARAM* record = host_links.HOST_PARAM_List.at(e->host_param_position);
    if (record == nullptr)
        return named;

    // Snapping comes before the host call and write_values, so both get the same stepped value. It
    // needs at least three steps and a setting strictly between 0 and 1.
    const float setting = e->params[layout::step_setting];
    if (const int steps = tessmar::panel::layout_step_count(setting); steps >= 3 && setting > 0.0f && setting < 1.0f)
        value = tessmar::panel::snap_to_steps(value, steps);

    const bool choice = record->is_choice;
    juce::AudioProcessorParameter* p =
        choice ? static_cast<juce::AudioProcessorParameter*>(record->choice) : record->param;
    if (p == nullptr)
        return named;
    // A continuous element takes the value as the host does; a stepped one only after a single change.
    auto write_values = [&]
    {
        // For a record with follow set, output is not written here; only the knob moves.
        e->knob = value;
        if (!record->follow)
            e->output = value;
    };
    switch (mode)
    {
        // Opens no gesture of its own, so it belongs between a drag_begin and a drag_end.
        case ParamGesture::inside_drag:
            p->setValueNotifyingHost(value);
            if (!choice)
                write_values();
            break;
        case ParamGesture::drag_begin:
            // Posts the value from before the drag, not the new one, ahead of the first change the
            // host sees.
            send(posts::store_master_value { .index = index, .value = press.Gesture_Start_Value });
            p->beginChangeGesture();
            p->setValueNotifyingHost(value);
            record->gesture.store(true, std::memory_order_relaxed);
            if (!choice)
                write_values();
            break;
        case ParamGesture::drag_end:
            // The final value goes only into the post. The host and the knob are not written here,
            // so they keep what the preceding drag calls gave them.
            send(posts::overwrite_knob_value { .index = index, .value = value });
            p->endChangeGesture();
            record->gesture.store(false, std::memory_order_relaxed);
            break;
        case ParamGesture::one_shot:
            // Posts the old output first and the new value second; the order tells the two apart
            // as before and after.
            if (choice)
            {
                send(posts::store_knob_value { .index = index, .value = e->output });
                send(posts::overwrite_knob_value { .index = index, .value = value });
            }
            // A one_shot is thus a one_shot_quiet that, for a choice, also sends the two posts
            // above.
            [[fallthrough]];
        case ParamGesture::one_shot_quiet:
            p->beginChangeGesture();
            p->setValueNotifyingHost(value);
            if (!choice)
                write_values();
            p->endChangeGesture();
            // A choice gets its knob only here, after the gesture has closed, and its output stays
            // untouched.
            if (choice)
                e->knob = value;
            break;
    }
    // FFX_OR_render clears value_texts in the next paint but does not handle value_texts_later, so
    // that request outlives the paint.
    marks.Layer_Dirty[redraw_request::value_texts] = true;
    repaint();
    marks.Layer_Dirty[redraw_request::value_texts_later] = true;
    if (choice)
    {
        // Separate tests rather than else-if, since one element may serve both slots. The knob
        // must already be written, because the update reads it.
        if (index == visualiser.Visual_Input_Element[0])
            VISUALIZER_Update_States(0);
        if (index == visualiser.Visual_Input_Element[1])
            VISUALIZER_Update_States(1);
        if (index == visualiser.Visual_Display_Mode_Element)
            VISUALIZER_Update_States(-1);
    }
    return named;
}

// Switches on the element that belongs to a master slot. An element named by two slots belongs to
// the lower: if slots 2 and 5 both name element 7, a call for slot 5 leaves it alone.
bool KALP_FINAL_FX_PANEL::Activate_Master(int slot)
{
    const int n = static_cast<int>(element_count());
    if (n == 0)
        return false;
    bool switched = false;
    for (int i = 0; i < n; ++i)
    {
        FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(i)];
        if (e == nullptr)
            continue;
        // The element's master slot: the first slot that names it.
        int own = -1;
        for (int j = 0; j < tessmar::panel::kMasters && own < 0; ++j)
            if (masters.Master_Element[static_cast<size_t>(j)] == i)
                own = j;
        // Without the test for own < 0, a slot of -1 would match every element that is no master.
        if (own != slot || own < 0 || e->knob >= 0.5f)
            continue;
        Set_Parameter_from_GUI({}, i, ParamGesture::one_shot, 1.0f);
        // The knob is read again because the call may return without writing it.
        switched = switched || e->knob >= 0.5f;
        if (e->params[layout::overlay] > 0.5f)
        {
            fill_element_overlay(*e);
            fades.Overlay_Alpha = 1.0f;
        }
        repaint();
    }
    send(posts::resend_all_texts {});
    return switched;
}

// Marks an element for redrawing; a null element is looked up by index. With flash set, the call
// reports a live value instead of an edit.
void KALP_FINAL_FX_PANEL::FFX_OR_repaint(int32_t index, FFX_Element* element, bool flash)
{
    const int n = static_cast<int>(element_count());
    if (index < 0 || index >= n)
        return;
    if (element == nullptr)
        element = (*model.FFX_List)[static_cast<size_t>(index)];
    if (element == nullptr)
        return;
    const auto at = static_cast<size_t>(index);
    if (flash)
    {
        // Stored before the early return, so updates arriving between two paints still leave the
        // newest value. FFX_OR_render resets Live_Knob, so only the first of them marks and
        // repaints.
        live_values.Live_Value[at] = element->follow;
        if (live_values.Live_Knob[at] != 0)
            return;
        live_values.Live_Knob[at] = 1;
    }
    marks.FFX_Dirty[at] = true;
    // A knob that sets a display's range or offset redraws the display's grid and curve too.
    const int type = element->type;
    const int kind = links.Visual_Link_Kind[at];
    const int target = links.Visual_Link_Target[at];
    if (tessmar::panel::is_knob_type(type) &&
        (kind == tessmar::panel::link_range || kind == tessmar::panel::link_offset) && target >= 0 && target < n)
    {
        marks.FFX_Dirty[static_cast<size_t>(target)] = true;
        marks.Layer_Dirty[redraw_request::grids] = true;
        marks.Layer_Dirty[redraw_request::curves] = true;
        repaint();
        return;
    }
    // A live knob moves many times a second: only its own area is painted again.
    if (!shows_same_when_dirty(at))
        repaint(element_area(*element));
}

// A `which` of 0 or 1 renews that slot's image and -1 renews both. Each slot that is on still gets
// its reset post and an empty trace, whatever `which` is. Nothing changes while the panel is
// hidden.
void KALP_FINAL_FX_PANEL::VISUALIZER_Update_States(int32_t which)
{
    if (!isVisible())
        return;
    if (const FFX_Element* mode = element(visualiser.Visual_Display_Mode_Element);
        mode != nullptr && mode->type == ElementType::button)
    {
        const float v = mode->knob;
        if (v >= 1.0f)
            visualiser.Visual_Mode = 3;
        else if (v <= 0.0f)
            visualiser.Visual_Mode = 0;
        else
            visualiser.Visual_Mode = juce::jlimit(0, 3, static_cast<int>(std::floor((v + 1.0f / 6.0f) * 3.0f)));
    }
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    for (int k = 0; k < 2; ++k)
    {
        const auto slot = static_cast<size_t>(k);
        const FFX_Element* input = element(visualiser.Visual_Input_Element[slot]);
        // Written as a negated comparison so that a NaN knob counts as off.
        if (input == nullptr || input->type != ElementType::button || !(input->knob > 0.5f))
        {
            visualiser.Visual_Slot_Image[slot] = juce::Image();
            visualiser.Visual_Trace[slot] = {};
            continue;
        }
        const int out = visualiser.Visual_Output_Element[slot];
        const FFX_Element* output = element(out);
        // Unlike a switched-off input, an unsuitable output leaves the slot's image and trace as
        // they were.
        if (output == nullptr || !tessmar::panel::is_curve_display(output->type))
            continue;
        // Element rectangles are fractions of the panel: x = 0.25 on a panel 800 wide gives 200.
        const int left = tessmar::panel::saturating_round(output->x * width);
        const int top = tessmar::panel::saturating_round(output->y * height);
        const int w = tessmar::panel::saturating_round(output->w * width);
        const int h = tessmar::panel::saturating_round(output->h * height);
        send(posts::reset_visualisers {
            .display = static_cast<float>(k), .output = static_cast<float>(out), .x = left, .y = top, .w = w, .h = h });
        if (which == -1 || which == k)
            // A display larger than the panel is a damaged list: no trace image for it.
            visualiser.Visual_Slot_Image[slot] = w > 0 && h > 0 && w <= getWidth() && h <= getHeight()
                                                     ? juce::Image(juce::Image::ARGB, w, h, true)
                                                     : juce::Image();
        visualiser.Visual_Trace[slot] = {};
    }
}
