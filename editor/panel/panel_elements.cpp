// The element list as the panel adopts it, and the state derived from it: visualiser slots, shape
// caches, masters and slaves, hide and show lists, enabled flags and visual links.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "element_props.h"
#include "panel_draw.h"
#include "panel_masters.h"

#include "KALP_SHAPE_Short.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using tessmar::panel::ElementType;
namespace layout = tessmar::panel::layout;
namespace redraw_request = tessmar::panel::redraw_request;

namespace
{

namespace prop = tessmar::panel::prop;
using tessmar::panel::kElements;
using tessmar::panel::kMasters;

// The tag of a display that draws a dB grid (and so shows the traces).
constexpr const char* kLevelGridTag = ":SHOWDBVISU:";

// 0..255 from a colour component (NaN as 0).
int colour_byte(float c)
{
    return c >= 0.0f ? static_cast<int>(std::min(c, 255.0f)) : 0;
}

// The decimal number right after ":INVISU" (case ignored), 0 when there is none.
int input_visualiser_number(const FFX_Element& e)
{
    const juce::String label = juce::String::fromUTF8(e.label, static_cast<int>(strnlen(e.label, sizeof(e.label))));
    const int at = label.indexOfIgnoreCase(":INVISU");
    return at >= 0 ? label.substring(at + 7).getIntValue() : 0;
}

} // namespace

size_t KALP_FINAL_FX_PANEL::element_count() const noexcept
{
    return model.FFX_List != nullptr ? std::min(model.FFX_List->size(), static_cast<size_t>(kElements)) : 0;
}

void KALP_FINAL_FX_PANEL::fill_element_overlay(const FFX_Element& e)
{
    tessmar::panel::ElementOverlay& o = overlay.Element_Overlay;
    o.flag = 0;
    std::copy(e.params + layout::overlay_outer, e.params + layout::overlay_outer + layout::overlay_values, o.outer);
    o.inner_shape = e.params[layout::overlay_inner_shape] > 0.5f ? 1 : 0;
    std::copy(e.params + layout::overlay_inner, e.params + layout::overlay_inner + layout::overlay_values, o.inner);
    const int r = colour_byte(e.colours[10][0]);
    const int g = colour_byte(e.colours[10][1]);
    const int b = colour_byte(e.colours[10][2]);
    o.red = static_cast<float>(r) / 255.0f;
    o.green = static_cast<float>(g) / 255.0f;
    o.blue = static_cast<float>(b) / 255.0f;
    o.colour =
        juce::Colour(static_cast<juce::uint8>(r), static_cast<juce::uint8>(g), static_cast<juce::uint8>(b)).getARGB();
    o.kind = 17;
}

bool KALP_FINAL_FX_PANEL::set_FFX_List_And_Rebuild_PANEL(std::vector<FFX_Element*>* list)
{
    if (list == nullptr)
        return false;
    visualiser.Visual_Input_Element = { -1, -1 };
    visualiser.Visual_Output_Element = { -1, -1 };
    if (list->size() > 255)
        return false;

    clear_and_delete_FFX_ALL_ELEMENTS();
    model.FFX_List = list;
    ++model.List_Generation;
    midi_learn.MIDI_Learn_Mask = juce::Image();
    // Nothing of the old list's links or visualiser buttons may name an element of the new one.
    marks.Display_Covered.fill(false);
    links.Visual_Link_Target.fill(-1);
    links.Visual_Link_Id.fill(-1);
    links.Visual_Link_Kind.fill(-1);
    links.Visual_Link_Values.fill({ -1.0f, -1.0f, -1.0f, -1.0f });
    links.Visual_Range_Source = { -1, -1 };
    links.Visual_Offset_Source = { -1, -1 };
    visualiser.Visual_Display_Mode_Element = -1;
    visualiser.Visual_Rate_Element = -1;

    const int n = static_cast<int>(element_count());
    if (n > 0)
    {
        masters.Master_Mask.fill(0);
        masters.Master_Mask_Inverse.fill(0);
        masters.Master_Level.fill(0.0f);
        for (int i = 0; i < n; ++i)
        {
            const FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(i)];
            if (e == nullptr)
                continue;
            const auto at = static_cast<size_t>(i);
            if (e->type == ElementType::button && e->props[prop::in_visu] == 1)
            {
                const int k = input_visualiser_number(*e);
                if (k == 1 || k == 2)
                {
                    visualiser.Visual_Input_Element[static_cast<size_t>(k - 1)] = i;
                    visualiser.Visual_Slot_Colour[static_cast<size_t>(k - 1)] =
                        juce::Colour(static_cast<juce::uint8>(colour_byte(e->colours[1][0])),
                                     static_cast<juce::uint8>(colour_byte(e->colours[1][1])),
                                     static_cast<juce::uint8>(colour_byte(e->colours[1][2])))
                            .getARGB();
                }
            }
            else if (e->type == ElementType::button && e->props[prop::is_display] == 1)
                visualiser.Visual_Display_Mode_Element = i;
            if (tessmar::panel::is_curve_display(e->type))
            {
                if (e->props[prop::out_visu_1] == 1)
                    visualiser.Visual_Output_Element[0] = i;
                if (e->props[prop::out_visu_2] == 1)
                    visualiser.Visual_Output_Element[1] = i;
            }
            if (e->props[prop::visual_rate] == 1)
                visualiser.Visual_Rate_Element = i;
            if (tessmar::panel::keeps_shape_cache(e->type) && e->shape != nullptr)
            {
                delete model.FFX_Short_Shape[at];
                model.FFX_Short_Shape[at] = new KALP_SHAPE_Short();
                e->shape->copy_to_short_remove_zero_points(model.FFX_Short_Shape[at]);
            }
            if (e->type == ElementType::button && e->params[layout::overlay] > 0.5f)
                fill_element_overlay(*e);
            masters.Master_Mask[at] = tessmar::panel::slave_bits_of(e->label, sizeof(e->label));
            masters.Master_Mask_Inverse[at] = tessmar::panel::master_bits(tessmar::panel::ALL_SLAVE_INV[at]);
            if (const int j = tessmar::panel::master_slot_of(e->label, sizeof(e->label)); j < kMasters)
            {
                masters.Master_Level[static_cast<size_t>(j)] = e->output;
                int32_t& named = masters.Master_Element[static_cast<size_t>(j)];
                if (named >= 0 && named < kElements)
                    --masters.Master_Slots_Naming[static_cast<size_t>(named)];
                named = i;
                ++masters.Master_Slots_Naming[at];
            }
        }
        give_traces_to_level_display();
        update_ACTIVE_OR_SLAVE();
        update_VISUAL_DST_SRC();
    }
    delete_HIDE_SHOW_FFX_MAP();

    // Hide and show lists of the buttons: the elements whose group id the button names.
    for (int i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(i)];
        if (e == nullptr || e->type != ElementType::button)
            continue;
        auto add_group = [&](std::vector<int32_t>*& into, int id)
        {
            if (id < 0)
                return;
            for (int j = 0; j < n; ++j)
            {
                const FFX_Element* other = (*model.FFX_List)[static_cast<size_t>(j)];
                if (other == nullptr || other->preset_index != id)
                    continue;
                if (into == nullptr)
                    into = new std::vector<int32_t>();
                into->push_back(j);
            }
        };
        // Every ":H(" group names the same id: a count of 2 lists each match twice.
        for (int k = 0; k < e->props[prop::hide_count]; ++k)
            add_group(hide_show.FFX_Hide_List[static_cast<size_t>(i)], e->props[prop::hide_id]);
        for (int k = 0; k < e->props[prop::show_count]; ++k)
            add_group(hide_show.FFX_Show_List[static_cast<size_t>(i)], e->get_SHOW_FFX_PRESET(k));
    }
    update_HIDE_SHOW_FFX();
    VISUALIZER_Update_States(-1);
    return true;
}

void KALP_FINAL_FX_PANEL::give_traces_to_level_display()
{
    // The traces are levels: the display that draws the dB grid takes a slot it is tagged for, also
    // from a later display tagged for the same slot (the main LFO's display carries both tags).
    const int n = static_cast<int>(element_count());
    for (int i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(i)];
        if (e == nullptr || !tessmar::panel::is_curve_display(e->type) || !tessmar::panel::label_has(*e, kLevelGridTag))
            continue;
        if (e->props[prop::out_visu_1] == 1)
            visualiser.Visual_Output_Element[0] = i;
        if (e->props[prop::out_visu_2] == 1)
            visualiser.Visual_Output_Element[1] = i;
    }
}

void KALP_FINAL_FX_PANEL::update_HIDE_SHOW_FFX()
{
    const int n = static_cast<int>(element_count());
    if (n > 0)
    {
        hide_show.FFX_Show_Controlled.fill(0);
        hide_show.FFX_Show_State.fill(0);
        for (int i = 0; i < n; ++i)
        {
            const FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(i)];
            if (e == nullptr)
                continue;
            const uint8_t on = e->knob > 0.5f ? 1 : 0;
            auto target = [&](int32_t j)
            {
                if (j < 0 || j >= n)
                    return false;
                const FFX_Element* t = (*model.FFX_List)[static_cast<size_t>(j)];
                return t != nullptr && tessmar::panel::is_hideable_type(t->type);
            };
            if (const auto* hide = hide_show.FFX_Hide_List[static_cast<size_t>(i)])
                for (const int32_t j : *hide)
                    if (target(j))
                        hide_show.FFX_Hidden[static_cast<size_t>(j)] = on;
            // An element is shown when any of its controllers is on.
            if (const auto* show = hide_show.FFX_Show_List[static_cast<size_t>(i)])
                for (const int32_t j : *show)
                    if (target(j))
                    {
                        if (hide_show.FFX_Show_State[static_cast<size_t>(j)] == 0)
                            hide_show.FFX_Show_State[static_cast<size_t>(j)] = on;
                        hide_show.FFX_Show_Controlled[static_cast<size_t>(j)] = 1;
                    }
        }
    }
    update_ACTIVE_OR_SLAVE();
}

void KALP_FINAL_FX_PANEL::update_ACTIVE_OR_SLAVE()
{
    const int n = static_cast<int>(element_count());
    std::array<uint8_t, kElements> shown {};
    for (int i = 0; i < n; ++i)
    {
        const auto at = static_cast<size_t>(i);
        bool active = true;
        for (uint64_t bits = masters.Master_Mask[at]; bits != 0 && active; bits &= bits - 1)
            active = masters.Master_Level[static_cast<size_t>(__builtin_ctzll(bits))] >= 0.5f;
        for (uint64_t bits = masters.Master_Mask_Inverse[at]; bits != 0 && active; bits &= bits - 1)
            active = masters.Master_Level[static_cast<size_t>(__builtin_ctzll(bits))] < 0.5f;
        if (masters.FFX_Active[at] != active)
        {
            masters.FFX_Active[at] = active;
            FFX_OR_repaint(i);
        }
        if (masters.FFX_Active[at])
        {
            if (hide_show.FFX_Hidden[at] != 0)
            {
                masters.FFX_Active[at] = false;
                FFX_OR_repaint(i);
            }
            if (hide_show.FFX_Show_Controlled[at] != 0)
            {
                shown[at] |= hide_show.FFX_Show_State[at];
                FFX_OR_repaint(i);
            }
        }
    }
    for (int i = 0; i < n; ++i)
        if (hide_show.FFX_Show_Controlled[static_cast<size_t>(i)] != 0)
            masters.FFX_Active[static_cast<size_t>(i)] = shown[static_cast<size_t>(i)] != 0;
}

void KALP_FINAL_FX_PANEL::update_VISUAL_DST_SRC()
{
    const int n = static_cast<int>(element_count());
    for (int i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(i)];
        if (e == nullptr || e->props[prop::visual] != 1)
            continue;
        const auto at = static_cast<size_t>(i);
        int kind = 0;
        int id = -1;
        for (const int k : { tessmar::panel::link_range, tessmar::panel::link_offset, tessmar::panel::link_shape })
            if (const int r = e->props[prop::visual_dst + k]; r >= 0)
            {
                kind = k;
                id = r;
                break;
            }
        if (kind != 0)
        {
            links.Visual_Link_Id[at] = id;
            links.Visual_Link_Kind[at] = kind;
            // The scan skips two places after each match, so the last match reached wins.
            for (int j = 0; j < n; ++j)
            {
                const FFX_Element* d = (*model.FFX_List)[static_cast<size_t>(j)];
                if (d != nullptr && d->props[prop::visual_dst] == id)
                {
                    links.Visual_Link_Target[at] = j;
                    j += 2;
                }
            }
        }
        else if (const int d = e->props[prop::visual_dst]; d >= 0)
            links.Visual_Link_Target[at] = d; // a destination holds its own id, which its sources carry
    }
    // A destination holds the range, offset and shape values of its sources.
    for (int i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[static_cast<size_t>(i)];
        const auto at = static_cast<size_t>(i);
        const int kind = links.Visual_Link_Kind[at];
        if (e == nullptr || links.Visual_Link_Id[at] < 0 || kind < tessmar::panel::link_range ||
            kind > tessmar::panel::link_shape)
            continue;
        links.Visual_Link_Values[at][static_cast<size_t>(kind)] = e->output;
        if (const int d = links.Visual_Link_Target[at]; d >= 0 && d < n)
            links.Visual_Link_Values[static_cast<size_t>(d)][static_cast<size_t>(kind)] = e->output;
    }
    std::fill_n(marks.FFX_Dirty.begin(), n, true);
    for (const auto request : redraw_request::whole_panel)
        marks.Layer_Dirty[request] = true;
    repaint();
}
