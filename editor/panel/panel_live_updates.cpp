// The engine keeps the panel current while the editor is open: element values, curves, value texts
// and visualiser traces. Each entry marks only what its change shows; owned inputs are freed on
// every path.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "gui/utf8_copy.h"

#include "KALP_SHAPE_Short.h"
#include "KALP_SHAPE_Store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using tessmar::panel::ElementType;
namespace redraw_request = tessmar::panel::redraw_request;
using tessmar::panel::kElements;
using tessmar::panel::kMasters;

namespace
{

// A phase multiplier as the panel keeps it: non-finite counts as 1, the rest is held to 0..1000.
float limited_speed(float sp) noexcept
{
    // The finite test comes first because std::clamp would let a NaN through. Infinity gives 1,
    // not 1000, while -2 gives 0 and 5000 gives 1000.
    return std::isfinite(sp) ? std::clamp(sp, 0.0f, 1000.0f) : 1.0f;
}

bool label_starts_with(const FFX_Element& e, char c) noexcept
{
    return e.label[0] == c;
}

} // namespace

// Copies the curve into the element's cached short shape and returns true only when a copy was
// already kept and the new SP differs from e->shape->SP. False therefore also covers a missing
// element or shape, where nothing is copied, and the first copy, which leaves e->shape->SP alone.
bool KALP_FINAL_FX_PANEL::replace_shape_cache(int32_t index, const KALP_SHAPE_Store& shape)
{
    FFX_Element* e = element(index);
    if (e == nullptr || e->shape == nullptr)
        return false;
    const auto at = static_cast<size_t>(index);
    // Here -1 stands for "no copy kept yet". It has to be read before the allocation below, which
    // would make every call look like a later one.
    const float remembered = model.FFX_Short_Shape[at] != nullptr ? e->shape->SP : -1.0f;
    // The copy is taken into the one already kept, whose vectors hold their room: the engine sends
    // a curve many times a second while audio runs.
    if (model.FFX_Short_Shape[at] == nullptr)
        model.FFX_Short_Shape[at] = new KALP_SHAPE_Short();
    else
        model.FFX_Short_Shape[at]->flag = 0; // the one field the copy leaves as it finds it
    shape.copy_to_short_remove_zero_points(model.FFX_Short_Shape[at]);
    const float sp = model.FFX_Short_Shape[at]->SP;
    if (remembered == -1.0f || sp == remembered)
        return false;
    // The cached copy keeps SP as it arrived; only the element's own shape gets the limited value.
    // With 1 remembered and 2 arriving, 2 is stored and the caller is told.
    e->shape->SP = limited_speed(sp);
    return true;
}

void KALP_FINAL_FX_PANEL::set_FFX_UPDATE_PANEL(const posts::element_update& u)
{
    const int index = u.panel_index;
    // Both owners are set up before the first return, so an early exit still frees the inputs. The
    // raw pointers in u stay usable until the function ends.
    const std::unique_ptr<KALP_SHAPE_Store> given_shape(u.shape);
    const std::unique_ptr<KNOB_DISPLAY_RECORD> given_trail(u.display);
    if (index > 255)
        return;
    FFX_Element* e = element(index);
    if (e == nullptr)
        return;
    const auto at = static_cast<size_t>(index);
    const int type = e->type;

    if (tessmar::panel::is_curve_display(type) && u.shape != nullptr)
        FFX_OR_repaint(index, e, false);
    else if (tessmar::panel::is_knob_type(type))
        FFX_OR_repaint(index, e, u.has_child);
    else if (type == ElementType::button)
        FFX_OR_repaint(index, e, false);

    // replace_shape_cache has to stand before the type test: with the two swapped,
    // short-circuiting would skip the copy for elements that are not curve displays.
    if (u.shape != nullptr && replace_shape_cache(index, *u.shape) && tessmar::panel::is_curve_display(type))
        FFX_OR_repaint(index, e, false);

    // This must run before the new values are stored below, or the comparison would find them
    // equal and never mark the overlay.
    if (tessmar::panel::is_curve_display(type) && masters.FFX_Active[at] &&
        (e->knob != u.in || e->output != u.out || e->follow != u.follow))
        marks.Overlay_Moved[at] = true;

    if (index == knob_drag.Knob_Drag_Element)
    {
        // The user's drag owns a continuous value; the engine only corrects a stepped one.
        if (const KALP_HOST_PARAM* record = host_links.HOST_PARAM_List.at(e->host_param_position))
        {
            if (record->is_choice)
                e->knob = u.in;
            e->output = u.out;
            e->follow = u.follow;
        }
    }
    else
    {
        if (type == ElementType::button)
        {
            if (e->follow != u.out)
                redraw_all();
            update_HIDE_SHOW_FFX();
        }
        e->knob = u.in;
        e->output = u.out;
        e->follow = u.follow;
    }

    if (e->grid_x != u.grid_x || e->grid_y != u.grid_y)
    {
        e->grid_x = u.grid_x;
        e->grid_y = u.grid_y;
        marks.Layer_Dirty[redraw_request::grids] = true;
        repaint();
    }
    e->shape_count = u.shape_count;

    if (u.display != nullptr)
    {
        // The whole source array is copied, so e->trail must hold at least as many values as the
        // display record.
        std::copy(std::begin(u.display->values), std::end(u.display->values), std::begin(e->trail));
        e->trail_index = u.display->write_index;
        e->trail_flags[0] = u.display->double_buffered;
        e->trail_flags[1] = u.display->playing;
        // Despite its name, the field called unused carries data: it becomes the trail stamp.
        live_values.Trail_Stamp = u.display->unused;
    }

    // An element with no naming slots skips the search, and the first matching master ends it.
    for (int j = 0; j < kMasters && masters.Master_Slots_Naming[at] > 0; ++j)
        if (masters.Master_Element[static_cast<size_t>(j)] == index)
        {
            if (masters.Master_Level[static_cast<size_t>(j)] != e->output)
            {
                masters.Master_Level[static_cast<size_t>(j)] = e->output;
                update_ACTIVE_OR_SLAVE();
            }
            break;
        }

    // Read after the update, so during a drag of a continuous value this is the user's setting,
    // not the engine's. Exactly 0.5 counts as off.
    const bool on = e->knob > 0.5f;
    if (const auto* hide = hide_show.FFX_Hide_List[at])
        for (const int32_t j : *hide)
            if (j >= 0 && j < kElements)
            {
                hide_show.FFX_Hidden[static_cast<size_t>(j)] = on ? 1 : 0;
                update_ACTIVE_OR_SLAVE();
                marks.FFX_Dirty[static_cast<size_t>(j)] = true;
            }
    if (const auto* show = hide_show.FFX_Show_List[at])
        for (const int32_t j : *show)
            if (j >= 0 && j < kElements)
            {
                hide_show.FFX_Show_State[static_cast<size_t>(j)] = on ? 1 : 0;
                // Set whether the switch is on or off: it records that a show list governs j,
                // while the state above holds the current answer.
                hide_show.FFX_Show_Controlled[static_cast<size_t>(j)] = 1;
                update_HIDE_SHOW_FFX();
                marks.FFX_Dirty[static_cast<size_t>(j)] = true;
            }

    // The kind is used as an array index, hence the range test. With element 12 linked to target
    // 30 and kind 1, an output of 0.4 goes to [12][1] and [30][1].
    if (const int kind = links.Visual_Link_Kind[at];
        links.Visual_Link_Id[at] >= 0 && kind >= 0 && kind <= tessmar::panel::link_shape)
    {
        links.Visual_Link_Values[at][static_cast<size_t>(kind)] = e->output;
        if (const int d = links.Visual_Link_Target[at]; d >= 0 && static_cast<size_t>(d) < element_count())
            links.Visual_Link_Values[static_cast<size_t>(d)][static_cast<size_t>(kind)] = e->output;
    }

    if (index == visualiser.Visual_Rate_Element)
        VISUALIZER_Update_States(-1);
    if (index == visualiser.Visual_Display_Mode_Element)
        VISUALIZER_Update_States(-1);
}

// Takes ownership of the shape and refreshes only the cached curve and its speed; the result is
// dropped, so no redraw is requested here.
void KALP_FINAL_FX_PANEL::set_FFX_UPDATE_WTS_PANEL(int index, KALP_SHAPE_Store* shape)
{
    const std::unique_ptr<KALP_SHAPE_Store> given(shape);
    if (shape != nullptr)
        replace_shape_cache(index, *shape);
}

void KALP_FINAL_FX_PANEL::set_FFX_Label_Value(int32_t index, const char* text, bool refresh)
{
    FFX_Element* e = element(index);
    if (e == nullptr)
        return;
    if (text != nullptr)
    {
        // Cutting first makes the comparison use what would really be stored; an overlong text
        // would otherwise differ from its own shortened copy on every call.
        char cut[sizeof(e->value_text)];
        tessmar::gui::copy_utf8(cut, sizeof(cut), text);
        if (std::strcmp(cut, e->value_text) != 0)
        {
            std::memcpy(e->value_text, cut, sizeof(cut));
            // value_text2 must be at least as large as value_text. It keeps the last text when
            // value_text is emptied below.
            std::memcpy(e->value_text2, cut, sizeof(cut));
            if (label_starts_with(*e, '+') || label_starts_with(*e, '*'))
            {
                marks.Layer_Dirty[redraw_request::value_texts] = true;
                repaint();
                marks.Layer_Dirty[redraw_request::value_texts_later] = true;
            }
        }
    }
    // A null text skips the storing above and only starts the flash. Labels with '*' take new
    // texts but never flash.
    if ((text == nullptr || refresh) && label_starts_with(*e, '+'))
    {
        // Emptying this makes the next non-empty text count as changed even if it is the same:
        // "50%" sent again after a flash is stored and redrawn.
        e->value_text[0] = 0;
        live_values.FFX_Value_Text_Flash[static_cast<size_t>(index)] = e->type == ElementType::button ? 3.0f : 1.0f;
        marks.Layer_Dirty[redraw_request::value_texts] = true;
        marks.Layer_Dirty[redraw_request::value_texts_later] = true;
        repaint();
    }
}
