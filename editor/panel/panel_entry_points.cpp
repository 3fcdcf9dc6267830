// What the engine's posts and the editor's tick do to the panel. The element list, parameter
// changes, preferences, live updates and visualiser traces have files of their own.
#include "KALP_OPENGL_FINAL_FX.h"
#include "element_kinds.h"
#include "window/tick_helpers.h"


#include <algorithm>

namespace layout = tessmar::panel::layout;
namespace redraw_request = tessmar::panel::redraw_request;

FFX_Element* KALP_OPENGL_FINAL_FX::element(int32_t index) const noexcept
{
    if (index < 0 || static_cast<size_t>(index) >= element_count())
        return nullptr;
    return (*state.FFX_List)[static_cast<size_t>(index)];
}

void KALP_OPENGL_FINAL_FX::mark_all_dirty()
{
    if (state.FFX_List != nullptr && !state.FFX_List->empty())
    {
        const size_t n = std::min(state.FFX_List->size(), static_cast<size_t>(tessmar::panel::kElements));
        std::fill_n(state.FFX_Dirty.begin(), n, true);
        for (const auto request : redraw_request::whole_panel)
            state.Layer_Dirty[request] = true;
    }
}

void KALP_OPENGL_FINAL_FX::redraw_all()
{
    mark_all_dirty();
    repaint();
}

void KALP_OPENGL_FINAL_FX::redraw_layer(tessmar::panel::redraw_request::Index request)
{
    if (request < state.Layer_Dirty.size())
        state.Layer_Dirty[request] = true;
    repaint();
}

void KALP_OPENGL_FINAL_FX::set_engine_value(float value)
{
    state.Engine_Value_Rose = state.Engine_Value < value;
    state.Engine_Value = value;
}

void KALP_OPENGL_FINAL_FX::set_host_transport(bool running, bool second_flag)
{
    state.Host_Running = running;
    state.Transport_Flag = second_flag;
}

void KALP_OPENGL_FINAL_FX::set_element_sg_flag(int32_t index, bool on)
{
    if (FFX_Element* e = element(index))
    {
        // The MIDI-learn mask has its holes where the controls were shown.
        if ((e->sg_flag != 0) != on)
            state.MIDI_Learn_Mask = juce::Image();
        e->sg_flag = on ? 1 : 0;
        repaint();
    }
}

void KALP_OPENGL_FINAL_FX::set_element_highlight(int32_t index, float value)
{
    if (FFX_Element* e = element(index))
        e->params[layout::button_blank] = value;
}

void KALP_OPENGL_FINAL_FX::set_packs_exist(bool exist)
{
    state.Packs_Exist = exist;
}

void KALP_OPENGL_FINAL_FX::set_midi_learn_mode(bool learn)
{
    if (state.MIDI_Learn_Mode == learn)
        return;
    state.MIDI_Learn_Mode = learn;
    if (learn)
        state.MIDI_Learn_Flash = 1.0f;
    state.MIDI_Learn_Armed = false;
    state.MIDI_Learn_Blink = 0.0f;
    state.MIDI_Learn_Element = 0;
    resized();
}

void KALP_OPENGL_FINAL_FX::take_MIDI_Map(std::vector<MIDIMAP_Structure*>* map)
{
    free_post_payload(PostPayload::midi_map, state.MIDI_Map);
    state.MIDI_Map = map;
    state.MIDI_Learn_Armed = false;
    state.MIDI_Learn_Blink = 0.0f;
    state.MIDI_Learn_Element = 0;
}

void KALP_OPENGL_FINAL_FX::clear_element_flashes()
{
    if (state.FFX_List != nullptr)
    {
        const int n =
            static_cast<int>(std::min(state.FFX_List->size(), static_cast<size_t>(tessmar::panel::kElements)));
        for (int i = 0; i < n; ++i)
        {
            state.FFX_Value_Text_Flash[static_cast<size_t>(i)] = 0.0f;
            if (i == state.Visual_Input_Element[0])
                VISUALIZER_Update_States(0);
            if (i == state.Visual_Input_Element[1])
                VISUALIZER_Update_States(1);
        }
    }
    repaint();
}

void KALP_OPENGL_FINAL_FX::set_engine_alive(bool alive)
{
    if (state.Engine_Alive != alive)
        repaint();
    state.Engine_Alive = alive;
}

void KALP_OPENGL_FINAL_FX::set_cover(float fade) noexcept
{
    state.Cover_Fade = fade;
}

void KALP_OPENGL_FINAL_FX::set_lock_mode(bool user, bool alt)
{
    state.Lock_Mode_Alt = alt;
    state.Lock_Mode = user;
    // The marks layer shows the user locks; they are read here, not in its paint.
    if (user)
        ensure_user_locks();
}

bool KALP_OPENGL_FINAL_FX::midi_learn_on() const noexcept
{
    return state.MIDI_Learn_Mode;
}

bool KALP_OPENGL_FINAL_FX::packs_exist() const noexcept
{
    return state.Packs_Exist;
}

const juce::String& KALP_OPENGL_FINAL_FX::help_text() const noexcept
{
    return state.Help_Text;
}

int32_t KALP_OPENGL_FINAL_FX::help_element() const noexcept
{
    return state.Help_Element;
}

void KALP_OPENGL_FINAL_FX::forget_help() noexcept
{
    state.Help_Element = -1;
    state.Help_Text = juce::String();
}

void KALP_OPENGL_FINAL_FX::hover_bar_item(int32_t item, bool shown)
{
    if (item == state.Bar_Help_Item)
        return;
    state.Bar_Help_Item = item;
    if (shown)
        state.Bar_Help_Shown = item;
    repaint();
}

int32_t KALP_OPENGL_FINAL_FX::bar_help_item() const noexcept
{
    return state.Bar_Help_Item;
}

void KALP_OPENGL_FINAL_FX::toggle_about()
{
    state.ABOUT_open = !state.ABOUT_open;
    repaint();
}

bool KALP_OPENGL_FINAL_FX::about_open() const noexcept
{
    return state.ABOUT_open;
}

tessmar::panel::DropHints& KALP_OPENGL_FINAL_FX::drop_hints() noexcept
{
    return state.Drop_Hints;
}

const tessmar::panel::DropHints& KALP_OPENGL_FINAL_FX::drop_hints() const noexcept
{
    return state.Drop_Hints;
}

bool KALP_OPENGL_FINAL_FX::host_parameters_attached() const noexcept
{
    return state.HOST_PARAM_List.attached();
}

void KALP_OPENGL_FINAL_FX::attach_host_parameters(const tessmar::HostParamView& records)
{
    state.HOST_PARAM_List = records;
    tessmar::editor::copy_host_values(state.HOST_PARAM_List, state.FFX_List);
}

void KALP_OPENGL_FINAL_FX::set_host(int32_t wrapper_kind, const juce::String& description)
{
    state.WRAPPER_type = wrapper_kind;
    state.Host_Description = description;
}

void KALP_OPENGL_FINAL_FX::set_curve_tables(fast_Bezier* tables) noexcept
{
    state.fast_bezier = tables;
}

void KALP_OPENGL_FINAL_FX::set_zoom_icon(const juce::Path& icon)
{
    state.Zoom_Icon = icon;
}
