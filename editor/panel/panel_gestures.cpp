// The panel's pointer gestures: hover with its help text and step hints, presses, drags and releases
// of knobs, buttons, grids and display handles, MIDI learn and user locks, double clicks and the
// wheel. Menus are only requested here; the panel timer opens them.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"

#include "gui_command_ids.h"
#include "element_props.h"
#include "gesture_geometry.h"
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "gui/maker_texts.h"
#include "knob_steps.h"
#include "launcher.h"
#include "layout_steps.h"
#include "panel_draw.h"
#include "user_lock_file.h"

#include "KALP_SHAPE_Short.h"
#include "KALP_SHAPE_Store.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using tessmar::panel::ElementType;
namespace layout = tessmar::panel::layout;
namespace redraw_request = tessmar::panel::redraw_request;

namespace
{

namespace prop = tessmar::panel::prop;
using tessmar::panel::Band;
using tessmar::panel::element_tag;
using tessmar::panel::KnobZone;

using tessmar::panel::kHandleBottom;
using tessmar::panel::kHandleGrip;
using tessmar::panel::kHandleTop;

bool is_display(const FFX_Element& e)
{
    return tessmar::panel::is_curve_display(e.type);
}

// The sign carries the direction: knob_hint reads a negative code as a step down, a positive one
// as a step up, and 0 as the centre, where no arrow is drawn.
int zone_code(KnobZone z)
{
    return z == KnobZone::left ? -1 : (z == KnobZone::right ? 1 : 0);
}

// The number of steps of a stepped element (layout value 48), or 0.
int element_steps(const FFX_Element& e)
{
    const int s = tessmar::panel::layout_step_count(e.params[layout::step_setting]);
    // Counts outside 3 to 99 mean "not stepped": 2 gives 0, 3 gives 3, 99 gives 99 and 100 gives
    // 0. mouseDown then leaves the knob continuous unless its host parameter is a choice.
    return s >= 3 && s <= 99 ? s : 0;
}

} // namespace

// The common filter of the pointer handlers: null for a missing or hidden element. Hovering passes
// editable as false, so help still appears on an element that refuses edits; presses, double
// clicks and the wheel pass true and skip such an element.
FFX_Element* KALP_FINAL_FX_PANEL::gesture_element(int32_t index, bool editable) const
{
    FFX_Element* e = element(index);
    if (e == nullptr || !e->visible || (editable && !FFX_PROPS_ALLOW_EDIT(e)))
        return nullptr;
    return e;
}

// Finds which elements hold the range and the offset of a display's band. A true result means the
// display is active and has slot 0 or 1, not that both sources exist: either may still be -1, so
// callers test both before they index with them.
bool KALP_FINAL_FX_PANEL::display_band(int32_t index, int& slot, int32_t& range_at, int32_t& offset_at)
{
    const FFX_Element* e = element(index);
    slot = index >= 0 && index < tessmar::panel::kElements ? links.Visual_Slot[static_cast<size_t>(index)] : -1;
    range_at = offset_at = -1;
    // The order of the tests matters. An index outside kElements has slot -1, so the slot test
    // stops it before it can be used to read FFX_Active.
    if (e == nullptr || !is_display(*e) || (slot != 0 && slot != 1) || !masters.FFX_Active[static_cast<size_t>(index)])
        return false;
    const auto s = static_cast<size_t>(slot);
    // The sources are searched for while one of them is unknown and then kept per slot, so later
    // calls skip the loop. Whatever changes the links has to set them back to a negative value to
    // get a new search.
    if (links.Visual_Range_Source[s] < 0 || links.Visual_Offset_Source[s] < 0)
        for (int32_t j = 0; j < tessmar::panel::kElements; ++j)
        {
            const auto at = static_cast<size_t>(j);
            if (links.Visual_Link_Target[at] != slot)
                continue;
            if (links.Visual_Link_Kind[at] == tessmar::panel::link_range)
                links.Visual_Range_Source[s] = j;
            else if (links.Visual_Link_Kind[at] == tessmar::panel::link_offset)
                links.Visual_Offset_Source[s] = j;
            if (links.Visual_Range_Source[s] >= 0 && links.Visual_Offset_Source[s] >= 0)
                break;
        }
    range_at = links.Visual_Range_Source[s];
    offset_at = links.Visual_Offset_Source[s];
    return true;
}

// The help text is the part of the label after its last "::", so "A::B::Gain" shows "Gain".
// Returning early on the same element keeps a moving pointer from posting to the parent again and
// again.
void KALP_FINAL_FX_PANEL::show_help(int32_t index, const FFX_Element& e)
{
    if (index == help.Help_Element)
        return;
    help.Help_Element = index;
    // The label is a fixed-size character array, so its length is bounded by the array size in
    // case the text fills it without a terminator.
    const auto label = juce::String::fromUTF8(e.label, static_cast<int>(strnlen(e.label, sizeof(e.label))));
    if (const int at = label.lastIndexOf("::"); at >= 0)
    {
        help.Help_Text = label.substring(at + 2);
        post_to_parent(GuiCommand::panel_help_changed);
    }
}

// Looks for the display whose MORPHMENUDST number equals n and returns -1 if there is none. The
// loop runs to the end of the list, so with several matches the last one wins.
int32_t KALP_FINAL_FX_PANEL::morph_destination(int32_t knob, int n) const
{
    int32_t found = -1;
    const int count = static_cast<int>(element_count());
    for (int32_t i = 0; i < count; ++i)
    {
        const FFX_Element* d = (*model.FFX_List)[static_cast<size_t>(i)];
        if (i != knob && d != nullptr && is_display(*d) && tessmar::panel::has_morph_link(d->label, "MORPHMENUDST", n))
            found = i;
    }
    return found;
}

// Shows the arrow beside a knob when a double click in that zone would have somewhere to go. The
// tags are tried in order and the first match decides, as in double_click_knob; a change to the
// stepping there needs the matching change here.
void KALP_FINAL_FX_PANEL::knob_hint(int32_t index, FFX_Element& e, float cx, float cy, float r, int zone)
{
    if (zone == 0)
        return;
    const float v = e.knob;
    const bool left = zone < 0;
    bool show = false;
    // These knobs have a step left until they reach the end: at 0.0 the left arrow stays away and
    // the right one shows, at 1.0 the reverse.
    if (element_tag(e, prop::note, "NOTE:") || element_tag(e, prop::lfe, "+LFE*:") ||
        element_tag(e, prop::pitch24, "PITCH24"))
        show = left ? v > 0.0f : v < 1.0f;
    else if (element_tag(e, prop::morph_source, ":MORPHMENUSRC"))
    {
        const int n = tessmar::panel::morph_link_number(e.label, "MORPHMENUSRC");
        const FFX_Element* d = n > 0 ? element(morph_destination(index, n)) : nullptr;
        // Without a destination or shapes, a double click still sends the knob to 0, so the arrow
        // shows. With one shape there is nothing to step to. With more, the arrow disappears at
        // the end it points to.
        if (d == nullptr || d->shape_count < 1)
            show = true;
        else if (d->shape_count == 1)
            show = false;
        else
            show = left ? v != 0.0f : v != 1.0f;
    }
    else if (element_tag(e, prop::pitch1212, "PITCH1212") || element_tag(e, prop::rate, "RATE"))
        show = tessmar::panel::rate_hint(tessmar::panel::rate_position(v), !left);
    if (!show)
        return;
    hints.Knob_Arrow_Show = true;
    hints.Knob_Arrow_Down = left;
    hints.Knob_Arrow_Centre[0] = cx;
    hints.Knob_Arrow_Centre[1] = cy;
    hints.Knob_Arrow_Size[0] = 5.0f * r;
    hints.Knob_Arrow_Size[1] = 5.5f * r;
}

void KALP_FINAL_FX_PANEL::mouseEnter(const juce::MouseEvent& event)
{
    mouseMove(event);
}

void KALP_FINAL_FX_PANEL::mouseExit(const juce::MouseEvent&)
{
    hints.Knob_Hover = false;
    hints.Knob_Hover_Element = -1;
    about.ABOUT_link_over = false;
}

// Walks the list and stops at the first element under the pointer, so list order decides between
// overlapping ones. Reaching the end of the loop means the pointer is over none of them, and the
// help is cleared there. The hover state left behind is what the press handlers read.
void KALP_FINAL_FX_PANEL::mouseMove(const juce::MouseEvent& event)
{
    const auto at = event.getPosition();
    const int px = at.x, py = at.y;
    press.Mouse_Position[0] = px;
    press.Mouse_Position[1] = py;
    hints.Knob_Arrow_Show = false;
    displays.Display_Hover = false;
    // The position is already stored and the arrow hidden by now, but the rest of the hover state
    // stays frozen while a press waits to become a drag.
    if (press.Gesture_Pending)
        return;
    // While the about view is even partly faded in, it keeps the pointer from the elements below.
    // The cursor and the repaint are touched only when the pointer crosses the edge of the link.
    if (fades.ABOUT_fade > 0.0f)
    {
        const bool over = tessmar::panel::over_about_link(px, py, static_cast<float>(getWidth()));
        if (over != about.ABOUT_link_over)
        {
            about.ABOUT_link_over = over;
            setMouseCursor(over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
            repaint();
        }
        return;
    }
    const int n = static_cast<int>(element_count());
    if (n == 0)
        return;
    // The handle flags are cleared on each pass and set again below. press_display and
    // double_click_display trust these flags instead of testing the handles themselves, so a stale
    // one would start a drag on the wrong handle.
    std::memset(displays.Visual_Handle_Hover, 0, sizeof(displays.Visual_Handle_Hover));
    hints.Hover_Element = -1;
    hints.Knob_Hover = false;
    hints.Knob_Hover_Element = -1;

    for (int32_t i = 0; i < n; ++i)
    {
        FFX_Element* e = gesture_element(i, false);
        if (e == nullptr)
            continue;
        const auto r = element_pixels(*e);
        if (is_display(*e))
        {
            if (!tessmar::panel::holds(r, px, py))
                continue;
            int slot = -1;
            int32_t range_at = -1, offset_at = -1;
            bool handle = false;
            if (display_band(i, slot, range_at, offset_at))
            {
                // Forgetting the current sources makes the next press find them different, so it
                // sends store_master_value for both. A second press without a move in between
                // finds them equal and sends nothing.
                displays.Visual_Range_Current = -1;
                displays.Visual_Offset_Current = -1;
                // A missing source is entered as -1. The band is used only if both sources were
                // found, so this placeholder does not reach the handle geometry.
                const Band band {
                    range_at >= 0 ? links.Visual_Link_Values[static_cast<size_t>(range_at)][tessmar::panel::link_range]
                                  : -1.0f,
                    offset_at >= 0
                        ? links.Visual_Link_Values[static_cast<size_t>(offset_at)][tessmar::panel::link_offset]
                        : -1.0f
                };
                if (range_at >= 0 && offset_at >= 0 && band.exists())
                {
                    const auto handles = tessmar::panel::band_handles(r, band);
                    auto* hover = displays.Visual_Handle_Hover[slot];
                    hover[kHandleGrip] = tessmar::panel::holds(handles.grip_hit, px, py);
                    hover[kHandleTop] = tessmar::panel::holds(handles.top, px, py);
                    hover[kHandleBottom] = tessmar::panel::holds(handles.bottom, px, py);
                    handle = hover[kHandleGrip] || hover[kHandleTop] || hover[kHandleBottom];
                }
            }
            show_help(i, *e);
            displays.Display_Menu_Button_Hover = false;
            // A handle takes precedence over the display beneath it: neither the display hover nor
            // its menu button is switched on, so the two do not light up together.
            if (!handle)
            {
                // The fade starts from zero only on a display other than the last one hovered.
                // Moving about within a display, or back to it, lets the fade carry on.
                if (displays.Display_Hover_Element != i)
                    fades.Display_Hover_Fade = 0.0f;
                displays.Display_Hover_Element = i;
                displays.Display_Hover = true;
                if (tessmar::panel::holds(tessmar::panel::menu_square(r, static_cast<float>(getHeight())), px, py))
                {
                    displays.Display_Menu_Button_Hover = true;
                    // The menu icon is drawn over the layers from its fade: the display's layers stay.
                    repaint(element_area(*e));
                }
            }
            return;
        }
        if (e->type == ElementType::knob)
        {
            const auto disc = tessmar::panel::knob_disc(r);
            // The disc decides, not the element's rectangle. A pointer in the rectangle but off
            // the disc goes on to later elements, which may lie under that corner.
            if (!disc.holds(px, py))
                continue;
            hints.Knob_Hover = true;
            hints.Knob_Hover_Element = i;
            // The restart flag is set when the pointer was over no element, so the fade begins
            // anew on entering a knob from empty space and not on each further move within it.
            if (hints.Knob_Hover_Restart)
            {
                knob_fades.Knob_Hover_Fade = 0.0f;
                hints.Knob_Hover_Restart = false;
            }
            knob_hint(i, *e, disc.cx, disc.cy, disc.r, zone_code(disc.zone(px)));
            hints.Hover_Element = i;
            show_help(i, *e);
            return;
        }
        if (e->type == ElementType::button && tessmar::panel::holds(r, px, py))
        {
            hints.Hover_Element = i;
            show_help(i, *e);
            return;
        }
    }
    hints.Knob_Hover_Restart = true;
    // The test for -1 posts the change once, when the help disappears, and not on each move across
    // empty space.
    if (help.Help_Element != -1)
    {
        help.Help_Text = juce::String();
        help.Help_Element = -1;
        post_to_parent(GuiCommand::panel_help_changed);
    }
}

// ---- press, drag and release ----

void KALP_FINAL_FX_PANEL::ensure_user_locks()
{
    // Reading is put off until the locks are needed and then done once. To have them read again,
    // User_Lock_Reload must be set.
    if (!locks.User_Lock_Reload)
        return;
    _TORV_get_all_lock_user(locks.User_Lock.data());
    locks.User_Lock_Reload = false;
}

void KALP_FINAL_FX_PANEL::toggle_user_lock(int32_t index)
{
    if (index < 0 || index >= tessmar::panel::kElements)
        return;
    // The whole lock array is written back below, so it has to be current before one entry is
    // flipped; otherwise old values would replace the stored locks of the other elements.
    ensure_user_locks();
    auto& lock = locks.User_Lock[static_cast<size_t>(index)];
    lock = !lock;
    _TORV_set_all_lock_user(locks.User_Lock.data());
    marks.Layer_Dirty[redraw_request::marks] = true;
    repaint();
}

// Switches on the masters this element depends on that are at 0.5 or below. Bit j of the mask
// stands for master j, so a mask of 5 names masters 0 and 2. The result tells press_display
// whether the press has been used up by this.
bool KALP_FINAL_FX_PANEL::activate_masters(int32_t index)
{
    if (index < 0 || index >= tessmar::panel::kElements)
        return false;
    bool any = false;
    // Activate_Master stands on the left of the "or" on purpose: with the operands swapped, the
    // first success would short-circuit the expression and the remaining masters would not be
    // activated.
    for (int j = 0; j < tessmar::panel::kMasters; ++j)
        if ((masters.Master_Mask[static_cast<size_t>(index)] >> j & 1u) != 0 &&
            masters.Master_Level[static_cast<size_t>(j)] <= 0.5f)
            any = Activate_Master(j) || any;
    return any;
}

// Turns one click into a learning command. Alt offers to clear the whole map, shift forgets this
// control, a click on the armed control cancels, and any other click arms it, taking over from a
// control armed before. With no map or an empty one, alt is ignored and the other cases apply.
void KALP_FINAL_FX_PANEL::midi_learn_click(int32_t index, const FFX_Element& e, const juce::ModifierKeys& mods)
{
    auto learn = [&](bool forget, bool arm)
    {
        send_to(PostTarget::element(e),
                posts::learn_parameter { .host_index = e.host_param_position, .forget = forget, .learn = arm });
    };
    if (mods.isAltDown() && midi_learn.MIDI_Map != nullptr && !midi_learn.MIDI_Map->empty())
    {
        // The answer comes after this method has returned, and the panel may be gone by then. The
        // SafePointer turns null in that case, and the first callback lets the box find out.
        juce::Component::SafePointer<KALP_FINAL_FX_PANEL> self(this);
        tessmar::gui::AsyncBoxes::show_ok_cancel(
            juce::MessageBoxIconType::NoIcon, "Confirm Clearing All MIDI Learned Controls?",
            "Click OK to proceed with removing current MIDI learning assignments.", [self] { return self != nullptr; },
            [self](bool ok)
            {
                if (ok)
                    self->send(posts::signal<PostCode::forget_all_learned> {});
            });
        return;
    }
    if (mods.isShiftDown())
    {
        midi_learn.MIDI_Learn_Armed = false;
        fades.MIDI_Learn_Blink = 0.0f;
        midi_learn.MIDI_Learn_Element = 0;
        learn(true, false);
    }
    else if (midi_learn.MIDI_Learn_Armed && midi_learn.MIDI_Learn_Element == index)
    {
        midi_learn.MIDI_Learn_Armed = false;
        fades.MIDI_Learn_Blink = 0.0f;
        midi_learn.MIDI_Learn_Element = 0;
        learn(false, false);
    }
    else
    {
        midi_learn.MIDI_Learn_Armed = true;
        fades.MIDI_Learn_Blink = 0.0f;
        midi_learn.MIDI_Learn_Element = index;
        learn(false, true);
    }
    repaint();
}

// Returns true when the press is used up; false lets mouseDown try later elements. The order sets
// the priority: band handles first, even in learn mode, then the masters, then the shape editor or
// the morph menu.
bool KALP_FINAL_FX_PANEL::press_display(int32_t index, FFX_Element& e, const juce::MouseEvent& event)
{
    const auto r = element_pixels(e);
    const int px = event.getPosition().x, py = event.getPosition().y;
    if (!tessmar::panel::holds(r, px, py))
        return false;
    int slot = -1;
    int32_t range_at = -1, offset_at = -1;
    const bool banded = display_band(index, slot, range_at, offset_at);
    if (banded && range_at >= 0 && offset_at >= 0)
    {
        // The comparison needs the sources of the previous press, so it must run before they are
        // overwritten below.
        if (range_at != displays.Visual_Range_Current)
            send(posts::store_master_value { .index = range_at });
        if (offset_at != displays.Visual_Offset_Current)
            send(posts::store_master_value { .index = offset_at });
    }
    displays.Visual_Range_Current = range_at;
    displays.Visual_Offset_Current = offset_at;
    if (banded && range_at >= 0 && offset_at >= 0)
    {
        const Band band { links.Visual_Link_Values[static_cast<size_t>(range_at)][tessmar::panel::link_range],
                          links.Visual_Link_Values[static_cast<size_t>(offset_at)][tessmar::panel::link_offset] };
        if (band.exists())
        {
            const auto* hover = displays.Visual_Handle_Hover[slot];
            const float height = r.getHeight();
            if (hover[kHandleGrip])
            {
                displays.Visual_Grip_Drag = { true, band.range, band.offset, r.getWidth(), height };
                displays.Visual_Handle_Active[4 * slot + kHandleGrip] = true;
                // At full range the band's lower edge is offset * (1 - range) = 0 whatever the
                // offset is, so the offset says nothing about position. Starting from 0.5 leaves
                // equal room to drag either way, and the drag record must start from the same
                // value.
                if (band.range == 1.0f)
                {
                    set_band_value(offset_at, tessmar::panel::link_offset, 0.5f);
                    displays.Visual_Grip_Drag.start_offset = 0.5f;
                }
                return true;
            }
            const float top = juce::jlimit(0.0f, 1.0f, band.top());
            const float bottom = juce::jlimit(0.0f, 1.0f, band.bottom());
            if (hover[kHandleTop])
            {
                // The top edge may move between the current bottom edge and 1. Storing the inverse
                // height lets the drag turn pixels into values by a multiplication; a height of 0
                // gives 0, so the edge then stays put instead of dividing by zero.
                displays.Visual_Top_Drag = { true, top, 1.0f, bottom, height > 0.0f ? 1.0f / height : 0.0f };
                return true;
            }
            if (hover[kHandleBottom])
            {
                displays.Visual_Bottom_Drag = { true, bottom, band.top(), 0.0f };
                // The inverse height goes into the top drag's record because mouseDrag reads it
                // from there for the bottom edge too.
                displays.Visual_Top_Drag.inv_height = height > 0.0f ? 1.0f / height : 0.0f;
                return true;
            }
        }
    }
    if (midi_learn.MIDI_Learn_Mode)
        return false;
    // A press that switches on a master does nothing else, so the shape editor opens on the next
    // press, once the masters are up.
    if (activate_masters(index))
        return true;
    const auto& mods = event.mods;
    if (mods.isLeftButtonDown() && !displays.Display_Menu_Button_Hover)
    {
        send_to(PostTarget::element(e), posts::open_shape_editor {});
        post_to_parent(GuiCommand::panel_pressed);
        post_to_parent(GuiCommand::panel_value_changed);
        return true;
    }
    if (mods.isRightButtonDown() || displays.Display_Menu_Button_Hover)
    {
        menus.Morph_Menu_Source = -1;
        menus.Morph_Menu_Source_Value = 0.0f;
        int32_t source = -1;
        float value = 0.0f;
        // A display and its source knob are paired by the number in their labels: MORPHMENUDST and
        // MORPHMENUSRC with the same number belong together. If several knobs match, the last one
        // is taken. Without a match no menu is requested, yet the press is still used up.
        if (const int n = tessmar::panel::morph_link_number(e.label, "MORPHMENUDST"); n > 0)
            for (int32_t j = 0; j < static_cast<int32_t>(element_count()); ++j)
                if (const FFX_Element* k = element(j); k != nullptr && k->type == ElementType::knob &&
                                                       tessmar::panel::has_morph_link(k->label, "MORPHMENUSRC", n))
                {
                    source = j;
                    value = juce::jlimit(0.0f, 1.0f, k->knob);
                }
        if (source >= 0)
            request_morph_menu(index, source, value);
        return true;
    }
    return true;
}

// Handles two kinds of button. One split into several cells picks a value by the cell hit; a plain
// one acts as momentary or latching. Returning false means the pointer was outside, and mouseDown
// carries on with the next element.
bool KALP_FINAL_FX_PANEL::press_button(int32_t index, FFX_Element& e, const juce::MouseEvent& event)
{
    const int px = event.getPosition().x, py = event.getPosition().y;
    const float* p = e.params;
    const tessmar::panel::ButtonGrid grid = tessmar::panel::button_grid(p);
    const int columns = grid.columns, rows = grid.rows, extra = grid.extra;
    if (grid.valid && columns * rows >= 2)
    {
        std::unique_ptr<std::vector<FFX_Element*>> cells(
            get_Button_Sub_Element(&e, columns, rows, extra, p[layout::cell_pad_x], p[layout::cell_pad_y]));
        if (cells == nullptr)
            return false;
        bool hit = false;
        if (cells->size() > 1)
        {
            // The last cell maps to 1.0 and the first to 0.0. A grid of 2 by 3 without extra cells
            // has last = 5, so the cell with k = 2 sets 0.4. The lower bound of 1 in the division
            // keeps a single cell from dividing by zero.
            const int last = columns * rows + extra - 1;
            for (size_t k = 0; k < cells->size() && !hit; ++k)
                if (tessmar::panel::holds(element_pixels(*(*cells)[k]), px, py))
                {
                    hit = true;
                    redraw_all();
                    post_to_parent(GuiCommand::panel_value_changed);
                    // A cell choice must stay after the release, so a pending return to zero is
                    // cancelled here.
                    press.Mouse_Up_Default_Pending = false;
                    press.Mouse_Up_Default_Element = -1;
                    Set_Parameter_from_GUI({ .keep_zero = true }, index, ParamGesture::one_shot,
                                           static_cast<float>(k) / static_cast<float>(std::max(1, last)));
                    send(posts::resend_all_texts {});
                }
        }
        // The cells are temporary elements made for this hit test. The unique_ptr frees the vector
        // alone, so the elements are deleted by hand. The size test after it reads the vector, not
        // the deleted elements, and lets a single cell fall through to the plain button.
        for (auto* cell : *cells)
            delete cell;
        if (cells->size() > 1)
            return hit;
    }
    if (!tessmar::panel::holds(element_pixels(e), px, py))
        return false;
    post_to_parent(GuiCommand::panel_value_changed);
    clock.Redraw_Countdown = 17;
    clock.Full_Redraw_Delay = 1.0f;
    // A momentary button goes to 1 now, and the pending flag makes mouseUp send it back to 0. A
    // latching button that is off goes to 1 and stays, so it clears the flag. One that is on goes
    // to 0 at once, and the release writes 0 again.
    if (p[layout::button_latching] <= 0.5f)
    {
        Set_Parameter_from_GUI({}, index, ParamGesture::one_shot, 1.0f);
        press.Mouse_Up_Default_Pending = true;
        press.Mouse_Up_Default_Element = index;
    }
    else if (e.knob < 0.5f)
    {
        Set_Parameter_from_GUI({}, index, ParamGesture::one_shot, 1.0f);
        press.Mouse_Up_Default_Pending = false;
        press.Mouse_Up_Default_Element = -1;
    }
    else
    {
        Set_Parameter_from_GUI({}, index, ParamGesture::one_shot, 0.0f);
        press.Mouse_Up_Default_Pending = true;
        press.Mouse_Up_Default_Element = index;
    }
    send(posts::resend_all_texts {});
    if (p[layout::overlay] > 0.5f)
    {
        fades.Routing_Fade = 1.0f;
        fades.Routing_Speed = p[layout::overlay_outer];
        fill_element_overlay(e);
        marks.Layer_Dirty[redraw_request::value_texts] = true;
        marks.Layer_Dirty[redraw_request::value_texts_later] = true;
    }
    repaint();
    return true;
}

// Offers the press to the editable elements in list order until one uses it up. A knob press only
// prepares a drag: the host hears of it in mouseDrag, once the pointer has moved far enough, and
// mouseUp sorts out a press that did not move.
void KALP_FINAL_FX_PANEL::mouseDown(const juce::MouseEvent& event)
{
    const auto& mods = event.mods;
    // Indices kept during the press are meaningful only for this list. mouseDrag and mouseUp
    // compare the generation to notice that the list has been replaced.
    press.Press_Generation = model.List_Generation;
    press.Press_Record = nullptr;
    if (fades.ABOUT_fade > 0.0f)
    {
        if (about.ABOUT_link_over)
        {
            tessmar::gui::Launcher::open(tessmar::gui::kMakerWebAddress);
            resized();
            repaint();
        }
        else
            about.ABOUT_open = false;
        return;
    }
    if (press.Ignore_Next_Press)
    {
        press.Ignore_Next_Press = false;
        return;
    }
    const int n = static_cast<int>(element_count());
    const int px = event.getPosition().x, py = event.getPosition().y;
    for (int32_t i = 0; i < n; ++i)
    {
        FFX_Element* e = gesture_element(i, true);
        if (e == nullptr)
            continue;
        const auto r = element_pixels(*e);
        const bool inside = tessmar::panel::holds(r, px, py);
        // In lock mode displays and titles toggle their lock right at the press. Buttons do so
        // further down, while a knob waits for mouseUp, so that it can still be dragged.
        if (locks.Lock_Mode && (is_display(*e) || e->type == ElementType::title_only))
        {
            if (mods.isLeftButtonDown() && inside)
                toggle_user_lock(i);
            continue;
        }
        if (is_display(*e))
        {
            if (press_display(i, *e, event))
                return;
            continue;
        }
        if (e->type == ElementType::knob)
        {
            if (!tessmar::panel::knob_disc(r).holds(px, py))
                continue;
            if (midi_learn.MIDI_Learn_Mode)
            {
                // A knob without a host parameter cannot be learned, so the press passes on to
                // later elements.
                if (!host_links.HOST_PARAM_List.contains(e->host_param_position))
                    continue;
                midi_learn_click(i, *e, mods);
                return;
            }
            knob_drag.Knob_Drag_Start_Value = e->knob;
            const auto screen = event.getScreenPosition().roundToInt();
            knob_drag.Knob_Drag_Screen_Start[0] = screen.x;
            knob_drag.Knob_Drag_Screen_Start[1] = screen.y;
            if (prefs.Pref_Mouse_Hide)
            {
                event.source.enableUnboundedMouseMovement(true, false);
                // The position is kept because the hidden pointer travels during the drag; mouseUp
                // puts it back here.
                knob_drag.Knob_Drag_Cursor_Home = juce::Desktop::getMousePosition();
            }
            knob_drag.Knob_Drag_Fine = mods.isShiftDown() || mods.isRightButtonDown();
            knob_drag.Knob_Drag = true;
            knob_drag.Knob_Drag_Element = i;
            knob_drag.Knob_Drag_Steps = -1;
            knob_fades.Knob_Drag_Fade = knob_fades.Knob_Drag_Glow = knob_fades.Knob_Drag_Pulse_Phase =
                knob_fades.Knob_Drag_Pulse = 0.0f;
            if (const int s = element_steps(*e); s > 0)
            {
                knob_drag.Knob_Drag_Steps = s;
                knob_drag.Knob_Drag_Fine = false;
            }
            // This runs after the layout's own step count, so the number of choices wins when both
            // exist. Stepped knobs drop the fine mode, whose tiny movement per pixel would make a
            // step hard to reach.
            if (const KALP_HOST_PARAM* record = host_links.HOST_PARAM_List.at(e->host_param_position);
                record != nullptr && record->is_choice && record->choice_count >= 2)
            {
                knob_drag.Knob_Drag_Steps = record->choice_count;
                knob_drag.Knob_Drag_Fine = false;
            }
            press.Gesture_Pending = true;
            press.Gesture_Element = i;
            press.Gesture_Start_Value = knob_drag.Knob_Drag_Start_Value;
            if (e->label[0] == '+' || e->label[0] == '*')
                repaint();
            return;
        }
        if (e->type == ElementType::button)
        {
            if (midi_learn.MIDI_Learn_Mode)
            {
                if (!mods.isLeftButtonDown() || !inside)
                    continue;
                if (!host_links.HOST_PARAM_List.contains(e->host_param_position))
                    return;
                midi_learn_click(i, *e, mods);
                return;
            }
            if (locks.Lock_Mode)
            {
                if (inside && mods.isLeftButtonDown())
                    toggle_user_lock(i);
                else if (inside && mods.isRightButtonDown())
                    request_lock_menu();
                continue;
            }
            if (press_button(i, *e, event))
                return;
        }
    }
}

// Sets the parameter and also writes the clamped value into the cached link values. The cache is
// what the next press, hover and double click build the band from, so without this they would work
// with the old band.
void KALP_FINAL_FX_PANEL::set_band_value(int32_t index, tessmar::panel::VisualLinkKind kind, float value)
{
    Set_Parameter_from_GUI({}, index, ParamGesture::one_shot, value);
    if (index < 0 || index >= tessmar::panel::kElements)
        return;
    const float v = juce::jlimit(0.0f, 1.0f, value);
    links.Visual_Link_Values[static_cast<size_t>(index)][static_cast<size_t>(kind)] = v;
    if (const int d = links.Visual_Link_Target[static_cast<size_t>(index)]; d >= 0 && d < tessmar::panel::kElements)
        links.Visual_Link_Values[static_cast<size_t>(d)][static_cast<size_t>(kind)] = v;
}

void KALP_FINAL_FX_PANEL::mouseDrag(const juce::MouseEvent& event)
{
    const auto at = event.getPosition();
    press.Mouse_Position[0] = at.x;
    press.Mouse_Position[1] = at.y;
    hints.Knob_Arrow_Show = false;
    // A new element list arrived during the press: its indices name other elements now.
    if (model.List_Generation != press.Press_Generation)
        return;
    const int distance = event.getDistanceFromDragStart();
    if (press.Gesture_Pending)
    {
        // A press becomes a drag after 1 pixel, or after 18 in lock mode, where a click with a
        // little jitter must still count as a lock toggle. Until then the start value is set with
        // to_host off, so the host sees no gesture.
        if (distance < (locks.Lock_Mode ? 18 : 1))
        {
            Set_Parameter_from_GUI({ .to_host = false }, press.Gesture_Element, ParamGesture::drag_begin,
                                   press.Gesture_Start_Value);
            return;
        }
        press.Gesture_Pending = false;
        Set_Parameter_from_GUI({}, press.Gesture_Element, ParamGesture::drag_begin, press.Gesture_Start_Value);
        // The record is remembered from the moment the host gesture begins. If the list is
        // replaced during the drag, mouseUp can still end the gesture on the right parameter.
        if (const FFX_Element* e = element(press.Gesture_Element); e != nullptr)
            press.Press_Record = host_links.HOST_PARAM_List.at(e->host_param_position);
    }
    const int dx = event.getDistanceFromDragStartX();
    const int dy = event.getDistanceFromDragStartY();
    // A source of -1 gives a null element, so a display without a complete band cannot enter the
    // band drags below.
    const bool band_valid =
        element(displays.Visual_Range_Current) != nullptr && element(displays.Visual_Offset_Current) != nullptr;
    auto moved_band = [this]
    {
        marks.Layer_Dirty[redraw_request::grids] = true;
        marks.Layer_Dirty[redraw_request::curves] = true;
        repaint();
    };
    if (displays.Visual_Grip_Drag.on && band_valid && displays.Visual_Grip_Drag.width > 3.0f &&
        displays.Visual_Grip_Drag.height > 3.0f)
    {
        const auto& g = displays.Visual_Grip_Drag;
        // Sideways movement counts only beyond a tenth of the height, so a mostly vertical drag
        // leaves the range alone. With a height of 200 the limit is 20 pixels: 15 gives 0, 50
        // gives 30 and -50 gives -30.
        const float dead = 0.1f * g.height;
        float x = static_cast<float>(dx);
        x = std::fabs(x) <= dead ? 0.0f : (x > 0.0f ? x - dead : x + dead);
        // Moving right widens the band. At a width of 340, 30 pixels past the dead zone add 30 *
        // 1.7 / 340 = 0.15 to the range.
        float range = juce::jlimit(0.0f, 1.0f, g.start_range + x * 1.7f / g.width);
        // Dragging up raises the offset, as dy is negative then. A wide band has little room to
        // travel, so its offset changes faster: at height 200 and range 0.5, 20 pixels up add 2.5
        // / 200 * 20 = 0.25.
        float offset = g.start_offset - (3.0f * range + 1.0f) / g.height * static_cast<float>(dy);
        // Pushing the band past an end narrows it by half the excess. An offset of 1.2 takes 0.1
        // off the range, and so does one of -0.2; the offset itself is clamped afterwards, so the
        // excess must be used first.
        if (offset - 1.0f > 0.0f)
            range = juce::jlimit(0.0f, 1.0f, range - (offset - 1.0f) * 0.5f);
        if (offset < 0.0f)
            range = juce::jlimit(0.0f, 1.0f, range + offset * 0.5f);
        offset = juce::jlimit(0.0f, 1.0f, offset);
        set_band_value(displays.Visual_Range_Current, tessmar::panel::link_range, range);
        set_band_value(displays.Visual_Offset_Current, tessmar::panel::link_offset, offset);
        moved_band();
        return;
    }
    if (displays.Visual_Top_Drag.on && band_valid)
    {
        const auto& t = displays.Visual_Top_Drag;
        const float top = juce::jlimit(t.lower, t.upper, t.start - static_cast<float>(dy) * t.inv_height);
        const float range = top - t.lower;
        set_band_value(displays.Visual_Range_Current, tessmar::panel::link_range, range);
        // The offset is worked out so that the bottom edge stays where it was. With a bottom of
        // 0.2 and a top of 0.7 the range is 0.5 and the offset 0.2 / 0.5 = 0.4, which puts the
        // bottom back at 0.4 * 0.5 = 0.2. At full range the divisor would be 0, so 0.5 stands in.
        set_band_value(displays.Visual_Offset_Current, tessmar::panel::link_offset,
                       range >= 1.0f ? 0.5f : t.lower / (1.0f - range));
        moved_band();
        return;
    }
    if (displays.Visual_Bottom_Drag.on && band_valid)
    {
        const auto& b = displays.Visual_Bottom_Drag;
        const float bottom =
            juce::jlimit(b.lower, b.upper, b.start - static_cast<float>(dy) * displays.Visual_Top_Drag.inv_height);
        // Here the top edge stays fixed. With a top of 0.8 and the bottom dragged to 0.2, the
        // range is 0.6 and the offset 0.2 / 0.4 = 0.5.
        const float range = b.upper - bottom;
        set_band_value(displays.Visual_Range_Current, tessmar::panel::link_range, range);
        set_band_value(displays.Visual_Offset_Current, tessmar::panel::link_offset,
                       range >= 1.0f ? 0.5f : bottom / (1.0f - range));
        moved_band();
        return;
    }
    if (knob_drag.Knob_Drag && element(knob_drag.Knob_Drag_Element) != nullptr)
    {
        knob_drag.Knob_Drag_Delta = dy;
        // Normal dragging moves 0.0058 per pixel, so 100 pixels change the value by 0.58; fine
        // dragging moves 0.01 over the same way. Few steps speed it up: 5 steps multiply by 15 / 5
        // = 3. The value -1 for a continuous knob falls under the limit of 3 and gives a factor of
        // 1.
        const float delta =
            knob_drag.Knob_Drag_Fine
                ? 0.0001f * static_cast<float>(dy)
                : (knob_drag.Knob_Drag_Steps < 3 ? 1.0f : 15.0f / static_cast<float>(knob_drag.Knob_Drag_Steps)) *
                      0.0058f * static_cast<float>(dy);
        // Dragging down lowers the value. From 0.5, 200 pixels down give a delta of 1.16 and a
        // value of 0, and the anchor becomes 1.16. Coming back 10 pixels then yields 1.16 - 1.102
        // = 0.058.
        const float v = juce::jlimit(0.0f, 1.0f, knob_drag.Knob_Drag_Start_Value - delta);
        // At an end the anchor follows the pointer, so turning back moves the knob at once.
        if (v <= 0.0f)
            knob_drag.Knob_Drag_Start_Value = delta;
        else if (v >= 1.0f)
            knob_drag.Knob_Drag_Start_Value = delta + 1.0f;
        Set_Parameter_from_GUI({}, knob_drag.Knob_Drag_Element, ParamGesture::inside_drag, v);
        repaint();
        knob_drag.Knob_Drag_Time = tessmar::gui::GuiClock::now_ms();
    }
}

// Clears the state of a knob press but keeps the knob as Knob_Drag_Last_Element. mouseUp has to
// copy the index it needs first, since Knob_Drag_Element is -1 afterwards.
void KALP_FINAL_FX_PANEL::end_press()
{
    knob_drag.Knob_Drag_Last_Element = knob_drag.Knob_Drag_Element;
    knob_drag.Knob_Drag_Element = -1;
    knob_drag.Knob_Drag = false;
    knob_drag.Knob_Drag_Fine = false;
    press.Gesture_Pending = false;
    press.Press_Record = nullptr;
}

// Ends whatever the press began. The checks run from special to general: a replaced list, lock
// mode, a press that did not move, a button waiting to return to zero, and last a real knob drag.
void KALP_FINAL_FX_PANEL::mouseUp(const juce::MouseEvent& event)
{
    const auto& mods = event.mods;
    const bool right = mods.isRightButtonDown();
    displays.Visual_Grip_Drag.on = false;
    displays.Visual_Top_Drag.on = false;
    displays.Visual_Bottom_Drag.on = false;
    // A handle marked as held stays active after the release; the others go dark.
    for (size_t k = 0; k < std::size(displays.Visual_Handle_Active); ++k)
        if (!displays.Visual_Handle_Hold[k])
            displays.Visual_Handle_Active[k] = false;

    if (model.List_Generation != press.Press_Generation)
    {
        // The list changed during the press: end the host gesture the press began, on the parameter
        // it began on, and nothing else.
        if (const KALP_HOST_PARAM* record = press.Press_Record;
            record != nullptr && record->gesture.load(std::memory_order_relaxed))
        {
            // A choice parameter is kept in its own field of the record, so the gesture must be
            // ended through that pointer; the cast gives both branches a common type.
            juce::AudioProcessorParameter* p =
                record->is_choice ? static_cast<juce::AudioProcessorParameter*>(record->choice) : record->param;
            if (p != nullptr)
                p->endChangeGesture();
            record->gesture.store(false, std::memory_order_relaxed);
        }
        // The pending button is dropped without writing its zero, because its index may now name a
        // different element.
        press.Mouse_Up_Default_Pending = false;
        press.Mouse_Up_Default_Element = -1;
        end_press();
        return;
    }

    if (locks.Lock_Mode)
    {
        // Still pending in lock mode means the pointer moved less than 18 pixels, so this is a
        // click and toggles the lock. After a longer movement the release falls through and ends
        // an ordinary drag.
        if (!right && press.Gesture_Pending)
        {
            toggle_user_lock(knob_drag.Knob_Drag_Element);
            end_press();
            return;
        }
        if (right)
        {
            request_lock_menu();
            if (press.Gesture_Pending)
            {
                end_press();
                return;
            }
        }
    }
    bool host_gesture = true;
    // The pointer did not move, so no gesture was opened with the host. A left click ends here. A
    // right click goes on to the menus below as if dragged, with host_gesture off so that no end
    // is sent without a beginning.
    if (!locks.Lock_Mode && press.Gesture_Pending)
    {
        if (!right)
        {
            end_press();
            return;
        }
        knob_drag.Knob_Drag_Element = knob_drag.Knob_Drag_Last_Element = press.Gesture_Element;
        knob_drag.Knob_Drag = true;
        press.Gesture_Pending = false;
        host_gesture = false;
    }
    // The second half of a button press: the value returns to 0. It must come before the knob
    // test, as a button press has no dragged knob and would leave there.
    if (press.Mouse_Up_Default_Pending)
    {
        if (element(press.Mouse_Up_Default_Element) != nullptr)
        {
            Set_Parameter_from_GUI({}, press.Mouse_Up_Default_Element, ParamGesture::one_shot, 0.0f);
            send(posts::resend_all_texts {});
            post_to_parent(GuiCommand::panel_value_changed);
        }
        press.Mouse_Up_Default_Pending = false;
        press.Mouse_Up_Default_Element = -1;
    }
    FFX_Element* knob = knob_drag.Knob_Drag ? element(knob_drag.Knob_Drag_Element) : nullptr;
    if (knob == nullptr)
    {
        end_press();
        return;
    }
    const int32_t index = knob_drag.Knob_Drag_Element;
    post_to_parent(GuiCommand::panel_value_changed);
    // While the wheel stays on one stepped knob it counts on from Wheel_Value without reading the
    // knob again, so the value has to follow the drag.
    hints.Wheel_Value = std::max(0.0f, knob->knob);
    if (prefs.Pref_Mouse_Hide)
    {
        event.source.enableUnboundedMouseMovement(false, false);
        juce::Desktop::setMousePosition(knob_drag.Knob_Drag_Cursor_Home);
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    int32_t morph_target = -1;
    // A press in fine mode that ends where it began, on a morph source knob, asks for the morph
    // menu instead of ending as a drag. The first display with the same number and a short shape
    // is the target; one tagged ISDYNA ends the search without a target.
    if (const int n = tessmar::panel::morph_link_number(knob->label, "MORPHMENUSRC");
        knob_drag.Knob_Drag_Fine && event.getDistanceFromDragStart() == 0 && n > 0)
        for (int32_t j = 0; j < static_cast<int32_t>(element_count()) && morph_target < 0; ++j)
        {
            FFX_Element* d = element(j);
            if (j == index || d == nullptr || !is_display(*d) ||
                !tessmar::panel::has_morph_link(d->label, "MORPHMENUDST", n) ||
                model.FFX_Short_Shape[static_cast<size_t>(j)] == nullptr)
                continue;
            if (element_tag(*d, prop::is_dyna, ":ISDYNA:"))
                break;
            morph_target = j;
        }
    if (morph_target >= 0)
    {
        // The pointer may have moved and come back, so the gesture ends on the start value and not
        // on whatever the knob holds now.
        if (host_gesture)
            Set_Parameter_from_GUI({}, index, ParamGesture::drag_end, knob_drag.Knob_Drag_Start_Value);
        set_FFX_Label_Value(index, nullptr, true);
        knob_drag.Knob_Drag = false;
        knob_drag.Knob_Drag_Fine = false;
        request_morph_menu(morph_target, index, knob->knob);
    }
    else
    {
        if (host_gesture)
            Set_Parameter_from_GUI({}, index, ParamGesture::drag_end, knob->knob);
        if (prefs.Pref_Right_Click_Menu && right)
            request_knob_menu(index);
        set_FFX_Label_Value(index, nullptr, true);
    }
    // A knob with this tag springs back to its default. This comes after drag_end, so the return
    // is a change of its own and not part of the drag.
    if (element_tag(*knob, prop::mouse_up_default, ":MOUSEUPDEFAULT"))
        Set_Parameter_from_GUI({}, index, ParamGesture::one_shot_quiet, knob->default_value);
    end_press();
}

// ---- double click and wheel ----

void KALP_FINAL_FX_PANEL::double_click_display(int32_t index, const juce::MouseEvent&)
{
    int slot = -1;
    int32_t range_at = -1, offset_at = -1;
    if (!display_band(index, slot, range_at, offset_at) || range_at < 0 || offset_at < 0)
        return;
    const Band band { links.Visual_Link_Values[static_cast<size_t>(range_at)][tessmar::panel::link_range],
                      links.Visual_Link_Values[static_cast<size_t>(offset_at)][tessmar::panel::link_offset] };
    if (!band.exists())
        return;
    const auto* hover = displays.Visual_Handle_Hover[slot];
    const FFX_Element* e = element(index);
    const float height = e != nullptr ? element_pixels(*e).getHeight() : 0.0f;
    bool changed = false;
    if (hover[kHandleGrip])
    {
        if (band.range < 1.0f)
            set_band_value(range_at, tessmar::panel::link_range, 1.0f);
        if (band.offset != 0.5f)
            set_band_value(offset_at, tessmar::panel::link_offset, 0.5f);
        changed = true;
    }
    if (hover[kHandleTop])
    {
        // The bottom edge is kept. With a bottom of 0.2 the range becomes 0.8 and the offset 0.2 /
        // 0.2 = 1. A bottom of 0 would make the range 1 and the divisor 0, so the neutral 0.5 is
        // used.
        const float b = juce::jlimit(0.0f, 1.0f, band.bottom());
        const float range = 1.0f - b;
        set_band_value(range_at, tessmar::panel::link_range, range);
        set_band_value(offset_at, tessmar::panel::link_offset, b == 0.0f ? 0.5f : b / (1.0f - range));
        displays.Visual_Top_Drag = { false, juce::jlimit(0.0f, 1.0f, band.top()), 1.0f, b,
                                     height > 0.0f ? 1.0f / height : 0.0f };
        changed = true;
    }
    if (hover[kHandleBottom])
    {
        // With the lower edge at 0 the range equals the top edge: a top of 0.7 gives range 0.7 and
        // offset 0.
        const float top = band.top();
        set_band_value(range_at, tessmar::panel::link_range, top);
        set_band_value(offset_at, tessmar::panel::link_offset, top >= 1.0f ? 0.5f : 0.0f);
        displays.Visual_Bottom_Drag = { false, juce::jlimit(0.0f, 1.0f, band.bottom()), top, 0.0f };
        changed = true;
    }
    if (changed)
    {
        marks.Layer_Dirty[redraw_request::grids] = true;
        marks.Layer_Dirty[redraw_request::curves] = true;
        repaint();
    }
}

// The zone and the label decide the effect. For most tags the centre restores the default and the
// sides move one step. The tags are tried in order and the first match wins, so a label with two
// of them follows the earlier one.
void KALP_FINAL_FX_PANEL::double_click_knob(int32_t index, FFX_Element& e, const juce::MouseEvent& event)
{
    const auto r = element_pixels(e);
    const auto disc = tessmar::panel::knob_disc(r);
    const int px = event.getPosition().x;
    if (!disc.holds(px, event.getPosition().y))
        return;
    post_to_parent(GuiCommand::panel_value_changed);
    const KnobZone zone = disc.zone(px);
    const bool up = zone == KnobZone::right;
    const float v = e.knob;
    auto set = [&](float value) { Set_Parameter_from_GUI({}, index, ParamGesture::one_shot, value); };
    bool stepped = false;
    auto step_to = [&](float value)
    {
        set(value);
        stepped = true;
    };
    auto grid = [&](int intervals)
    {
        // At an end the next grid value equals the current one, so nothing is set and no step
        // flash appears.
        if (zone == KnobZone::centre)
            set(e.default_value);
        else if (const float next = tessmar::panel::grid_step(v, intervals, up); next != v)
            step_to(next);
    };
    bool phase = false;
    if (element_tag(e, prop::note, "NOTE:"))
    {
        if (zone == KnobZone::centre)
            set(e.default_value);
        else if ((up && v < 1.0f) || (!up && v > 0.0f))
        {
            step_to(tessmar::panel::note_step(v, up));
            // Stepping a note also switches on the masters it depends on, by the same rule as
            // activate_masters, with a refresh message for each one.
            for (int j = 0; j < tessmar::panel::kMasters; ++j)
                if ((masters.Master_Mask[static_cast<size_t>(index)] >> j & 1u) != 0 &&
                    masters.Master_Level[static_cast<size_t>(j)] <= 0.5f)
                {
                    Activate_Master(j);
                    send(posts::wake_knob_refresh {});
                }
        }
    }
    else if (element_tag(e, prop::phase_global, ":NAME_OSC_PHASE_GLOBAL:"))
    {
        // Toggles between two values: anything but 0 goes to the default, and 0 goes to 0.5. The
        // phase flag skips the common ending of the method.
        phase = true;
        set(v != 0.0f ? e.default_value : 0.5f);
    }
    else if (element_tag(e, prop::lfe, "+LFE*:"))
        grid(4);
    else if (element_tag(e, prop::pitch24, "PITCH24"))
        grid(8);
    else if (element_tag(e, prop::morph_source, ":MORPHMENUSRC"))
    {
        const int n = tessmar::panel::morph_link_number(e.label, "MORPHMENUSRC");
        const FFX_Element* d = n > 0 ? element(morph_destination(index, n)) : nullptr;
        const float dx = std::fabs(static_cast<float>(px) - disc.cx);
        // Without shapes to step through, the knob goes to 0. Otherwise the number of intervals is
        // one less than the number of shapes, so 4 shapes give 3 intervals; a single shape leaves
        // the knob alone.
        if (d == nullptr || d->shape_count < 1 || dx == 0.322f * disc.r)
            set(0.0f);
        else if (d->shape_count > 1)
            grid(d->shape_count - 1);
    }
    else if (element_tag(e, prop::pitch1212, "PITCH1212"))
        grid(24);
    else if (element_tag(e, prop::rate, "RATE"))
    {
        if (zone == KnobZone::centre)
            set(e.default_value);
        else if (const int p = tessmar::panel::rate_step(tessmar::panel::rate_position(v), up); p >= 0)
            step_to(p == 24 ? 1.0f : static_cast<float>(p) / 24.0f);
    }
    else if (element_tag(e, prop::double_click_random, ":DBCLRAND:"))
        set(juce::Random::getSystemRandom().nextFloat());
    else
        set(e.default_value);
    if (stepped)
    {
        knob_fades.Step_Flash = 1.0f;
        hints.Step_Flash_Down = zone == KnobZone::left;
        hints.Step_Flash_Centre[0] = disc.cx;
        hints.Step_Flash_Centre[1] = disc.cy;
        hints.Step_Flash_Size[0] = 1.6f * disc.r;
        hints.Step_Flash_Size[1] = 0.8f * r.getWidth();
    }
    if (!phase)
    {
        hints.Wheel_Value = std::max(0.0f, e.default_value);
        knob_drag.Knob_Drag = false;
        send(posts::resend_all_texts {});
    }
}

void KALP_FINAL_FX_PANEL::mouseDoubleClick(const juce::MouseEvent& event)
{
    // In lock mode the clicks toggle locks, so a double click must not change values as well.
    if (locks.Lock_Mode)
        return;
    const int n = static_cast<int>(element_count());
    for (int32_t i = 0; i < n; ++i)
    {
        FFX_Element* e = gesture_element(i, true);
        if (e == nullptr)
            continue;
        // The loop does not stop at a hit. The knob helper tests the pointer itself, and the
        // display helper relies on the handle flags of its slot.
        if (is_display(*e))
            double_click_display(i, event);
        else if (e->type == ElementType::knob)
            double_click_knob(i, *e, event);
    }
}

void KALP_FINAL_FX_PANEL::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const int n = static_cast<int>(element_count());
    if (!isVisible() || n == 0)
        return;
    // Shift makes the wheel ten times finer. A deltaY of 0.2 gives 0.23, which moves a continuous
    // knob by about 0.077, or 0.0077 with shift.
    float delta = (event.mods.isShiftDown() ? 0.05f : 0.5f) * wheel.deltaY * 2.3f;
    // A reversed wheel is turned back, so the same finger movement changes a knob the same way
    // whatever the system's scroll direction.
    if (wheel.isReversed)
        delta = -delta;
    const int px = event.getPosition().x, py = event.getPosition().y;
    for (int32_t i = 0; i < n && prefs.Pref_Mouse_Wheel; ++i)
    {
        FFX_Element* e = gesture_element(i, true);
        if (e == nullptr || e->type != ElementType::knob ||
            !tessmar::panel::knob_disc(element_pixels(*e)).holds(px, py))
            continue;
        hints.Wheel_Highlight_On = true;
        hints.Wheel_Highlight_Element = i;
        knob_fades.Wheel_Highlight = 4.0f;
        const float setting = e->params[layout::step_setting];
        const int s = tessmar::panel::layout_step_count(setting);
        // Without a usable step setting the knob moves continuously, straight from its current
        // value.
        if (!(setting > 0.0f && setting < 1.0f) || s < 3)
        {
            Set_Parameter_from_GUI({}, i, ParamGesture::inside_drag,
                                   juce::jlimit(0.0f, 1.0f, e->knob + delta * 0.333f));
            continue;
        }
        // Stepped knobs gather the movement in Wheel_Value, because a small turn that rounds back
        // to the current step would otherwise be lost. On reaching another knob the gathering
        // starts from that knob's value.
        if (hints.Wheel_Value_Element != i)
        {
            hints.Wheel_Value = juce::jlimit(0.0f, 1.0f, e->knob);
            hints.Wheel_Value_Element = i;
        }
        hints.Wheel_Value += delta * 0.333f;
        const float c = juce::jlimit(0.0f, 1.0f, hints.Wheel_Value);
        // With s steps there are m = s - 1 intervals, and c is rounded to the nearest one. For 5
        // steps and c = 0.4, (0.125 + 0.4) * 4 = 2.1 gives k = 2 and the value 0.5; c = 0.35 gives
        // 1.9, so k = 1 and the value 0.25.
        const int m = s - 1;
        int k = 0;
        if (c >= 1.0f)
            k = m;
        else if (c > 0.0f)
            k = juce::jlimit(0, m,
                             static_cast<int>(std::floor((0.5f / static_cast<float>(m) + c) * static_cast<float>(m))));
        Set_Parameter_from_GUI({}, i, ParamGesture::inside_drag,
                               k == m ? 1.0f : (k == 0 ? 0.0f : static_cast<float>(k) / static_cast<float>(m)));
    }
}
