// What the engine's posts and the editor's tick do to the panel. The element list, parameter
// changes, preferences, live updates and visualiser traces have files of their own.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "window/tick_helpers.h"


#include <algorithm>

namespace layout = tessmar::panel::layout;
namespace redraw_request = tessmar::panel::redraw_request;

// A negative index or one past the end gives null, so callers can pass -1 for "no element" without
// a test of their own. Otherwise the entry is returned just as it stands in the list.
FFX_Element* KALP_FINAL_FX_PANEL::element(int32_t index) const noexcept
{
    if (index < 0 || static_cast<size_t>(index) >= element_count())
        return nullptr;
    return (*model.FFX_List)[static_cast<size_t>(index)];
}

void KALP_FINAL_FX_PANEL::mark_all_dirty()
{
    if (model.FFX_List != nullptr && !model.FFX_List->empty())
    {
        // The count is capped at kElements, so an element beyond that limit gets no dirty flag. An
        // empty or absent list marks nothing, not even the layers.
        const size_t n = std::min(model.FFX_List->size(), static_cast<size_t>(tessmar::panel::kElements));
        std::fill_n(marks.FFX_Dirty.begin(), n, true);
        for (const auto request : redraw_request::whole_panel)
            marks.Layer_Dirty[request] = true;
    }
}

void KALP_FINAL_FX_PANEL::redraw_all()
{
    mark_all_dirty();
    repaint();
}

void KALP_FINAL_FX_PANEL::redraw_layer(tessmar::panel::redraw_request::Index request)
{
    if (request < marks.Layer_Dirty.size())
        marks.Layer_Dirty[request] = true;
    repaint();
}

void KALP_FINAL_FX_PANEL::set_engine_value(float value)
{
    // The comparison must come before the store, or the old value would be gone. Going from 0.2 to
    // 0.3 sets the flag; receiving 0.3 again clears it, because an equal value is not a rise.
    engine.Engine_Value_Rose = engine.Engine_Value < value;
    engine.Engine_Value = value;
}

void KALP_FINAL_FX_PANEL::set_host_transport(bool running, bool second_flag)
{
    engine.Host_Running = running;
    engine.Transport_Flag = second_flag;
}

void KALP_FINAL_FX_PANEL::set_element_sg_flag(int32_t index, bool on)
{
    if (FFX_Element* e = element(index))
    {
        // The MIDI-learn mask has its holes where the controls were shown.
        if ((e->sg_flag != 0) != on)
            midi_learn.MIDI_Learn_Mask = juce::Image();
        e->sg_flag = on ? 1 : 0;
        repaint();
    }
}

void KALP_FINAL_FX_PANEL::set_element_highlight(int32_t index, float value)
{
    if (FFX_Element* e = element(index))
        e->params[layout::button_blank] = value;
}

void KALP_FINAL_FX_PANEL::set_packs_exist(bool exist)
{
    host_links.Packs_Exist = exist;
}

void KALP_FINAL_FX_PANEL::set_midi_learn_mode(bool learn)
{
    // Repeating the current mode changes nothing, so an element already armed for learning stays
    // armed. A real change disarms in both directions. MIDI_Learn_Element goes back to 0, which is
    // also a valid index, so MIDI_Learn_Armed has to be read with it.
    if (midi_learn.MIDI_Learn_Mode == learn)
        return;
    midi_learn.MIDI_Learn_Mode = learn;
    if (learn)
        fades.MIDI_Learn_Flash = 1.0f;
    midi_learn.MIDI_Learn_Armed = false;
    fades.MIDI_Learn_Blink = 0.0f;
    midi_learn.MIDI_Learn_Element = 0;
    resized();
}

void KALP_FINAL_FX_PANEL::take_MIDI_Map(std::vector<MIDIMAP_Structure*>* map)
{
    // The panel takes over the map it is given, so the one it held is released before its pointer
    // is overwritten. An armed element does not carry over to the new map.
    free_post_payload(PostPayload::midi_map, midi_learn.MIDI_Map);
    midi_learn.MIDI_Map = map;
    midi_learn.MIDI_Learn_Armed = false;
    fades.MIDI_Learn_Blink = 0.0f;
    midi_learn.MIDI_Learn_Element = 0;
}

void KALP_FINAL_FX_PANEL::clear_element_flashes()
{
    if (model.FFX_List != nullptr)
    {
        const int n =
            static_cast<int>(std::min(model.FFX_List->size(), static_cast<size_t>(tessmar::panel::kElements)));
        for (int i = 0; i < n; ++i)
        {
            live_values.FFX_Value_Text_Flash[static_cast<size_t>(i)] = 0.0f;
            // Trace states are refreshed just for an input element that lies inside the list. If
            // both traces read the same element, both are updated.
            if (i == visualiser.Visual_Input_Element[0])
                VISUALIZER_Update_States(0);
            if (i == visualiser.Visual_Input_Element[1])
                VISUALIZER_Update_States(1);
        }
    }
    repaint();
}

void KALP_FINAL_FX_PANEL::set_engine_alive(bool alive)
{
    // JUCE paints later from its message loop, so asking for the repaint before the new state is
    // stored still draws the new state.
    if (engine.Engine_Alive != alive)
        repaint();
    engine.Engine_Alive = alive;
}

void KALP_FINAL_FX_PANEL::set_cover(float fade) noexcept
{
    fades.Cover_Fade = fade;
}

void KALP_FINAL_FX_PANEL::set_lock_mode(bool user, bool alt)
{
    locks.Lock_Mode_Alt = alt;
    locks.Lock_Mode = user;
    // The marks layer shows the user locks; they are read here, not in its paint.
    if (user)
        ensure_user_locks();
}

bool KALP_FINAL_FX_PANEL::midi_learn_on() const noexcept
{
    return midi_learn.MIDI_Learn_Mode;
}

bool KALP_FINAL_FX_PANEL::packs_exist() const noexcept
{
    return host_links.Packs_Exist;
}

const juce::String& KALP_FINAL_FX_PANEL::help_text() const noexcept
{
    return help.Help_Text;
}

int32_t KALP_FINAL_FX_PANEL::help_element() const noexcept
{
    return help.Help_Element;
}

void KALP_FINAL_FX_PANEL::forget_help() noexcept
{
    // With the index at -1, show_help treats the next hover as a new element, even if it is the
    // same one as before. Nothing is posted to the parent here.
    help.Help_Element = -1;
    help.Help_Text = juce::String();
}

void KALP_FINAL_FX_PANEL::hover_bar_item(int32_t item, bool shown)
{
    if (item == help.Bar_Help_Item)
        return;
    help.Bar_Help_Item = item;
    // An item that is not shown leaves Bar_Help_Shown at the last one that was, so the two fields
    // can differ.
    if (shown)
        help.Bar_Help_Shown = item;
    repaint();
}

int32_t KALP_FINAL_FX_PANEL::bar_help_item() const noexcept
{
    return help.Bar_Help_Item;
}

void KALP_FINAL_FX_PANEL::toggle_about()
{
    about.ABOUT_open = !about.ABOUT_open;
    repaint();
}

bool KALP_FINAL_FX_PANEL::about_open() const noexcept
{
    return about.ABOUT_open;
}

tessmar::panel::DropHints& KALP_FINAL_FX_PANEL::drop_hints() noexcept
{
    return drops;
}

const tessmar::panel::DropHints& KALP_FINAL_FX_PANEL::drop_hints() const noexcept
{
    return drops;
}

bool KALP_FINAL_FX_PANEL::host_parameters_attached() const noexcept
{
    return host_links.HOST_PARAM_List.attached();
}

void KALP_FINAL_FX_PANEL::attach_host_parameters(const tessmar::HostParamView& records)
{
    host_links.HOST_PARAM_List = records;
    tessmar::editor::copy_host_values(host_links.HOST_PARAM_List, model.FFX_List);
}

void KALP_FINAL_FX_PANEL::set_host(int32_t wrapper_kind, const juce::String& description)
{
    host_links.WRAPPER_type = wrapper_kind;
    host_links.Host_Description = description;
}

void KALP_FINAL_FX_PANEL::set_curve_tables(fast_Bezier* tables) noexcept
{
    host_links.fast_bezier = tables;
}

void KALP_FINAL_FX_PANEL::set_zoom_icon(const juce::Path& icon)
{
    stage.Zoom_Icon = icon;
}
