// What the engine's posts and the editor's tick do to the panel. The element list, parameter
// changes, preferences, live updates and visualiser traces have files of their own.
#include "KALP_OPENGL_FINAL_FX.h"
#include "element_kinds.h"


#include <algorithm>

namespace layout = tessmar::panel::layout;

FFX_Element* KALP_OPENGL_FINAL_FX::element(int32_t index) const noexcept
{
    if (index < 0 || static_cast<size_t>(index) >= element_count())
        return nullptr;
    return (*FFX_List)[static_cast<size_t>(index)];
}

void KALP_OPENGL_FINAL_FX::mark_all_dirty()
{
    if (FFX_List != nullptr && !FFX_List->empty())
    {
        const size_t n = std::min(FFX_List->size(), static_cast<size_t>(tessmar::panel::kElements));
        std::fill_n(FFX_Dirty.begin(), n, true);
        for (const int layer : { 0, 1, 2, 3, 5 })
            Layer_Dirty[static_cast<size_t>(layer)] = true;
    }
}

void KALP_OPENGL_FINAL_FX::redraw_all()
{
    mark_all_dirty();
    repaint();
}

void KALP_OPENGL_FINAL_FX::redraw_layer(int layer)
{
    if (layer >= 0 && layer < static_cast<int>(Layer_Dirty.size()))
        Layer_Dirty[static_cast<size_t>(layer)] = true;
    repaint();
}

void KALP_OPENGL_FINAL_FX::set_engine_value(float value)
{
    Engine_Value_Rose = Engine_Value < value;
    Engine_Value = value;
}

void KALP_OPENGL_FINAL_FX::set_host_transport(bool running, bool second_flag)
{
    Host_Running = running;
    Transport_Flag = second_flag;
}

void KALP_OPENGL_FINAL_FX::set_element_sg_flag(int32_t index, bool on)
{
    if (FFX_Element* e = element(index))
    {
        // The MIDI-learn mask has its holes where the controls were shown.
        if ((e->sg_flag != 0) != on)
            MIDI_Learn_Mask = juce::Image();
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
    Packs_Exist = exist;
}

void KALP_OPENGL_FINAL_FX::set_midi_learn_mode(bool learn)
{
    if (MIDI_Learn_Mode == learn)
        return;
    MIDI_Learn_Mode = learn;
    if (learn)
        MIDI_Learn_Flash = 1.0f;
    MIDI_Learn_Armed = false;
    MIDI_Learn_Blink = 0.0f;
    MIDI_Learn_Element = 0;
    resized();
}

void KALP_OPENGL_FINAL_FX::take_MIDI_Map(std::vector<MIDIMAP_Structure*>* map)
{
    free_post_payload(PostPayload::midi_map, MIDI_Map);
    MIDI_Map = map;
    MIDI_Learn_Armed = false;
    MIDI_Learn_Blink = 0.0f;
    MIDI_Learn_Element = 0;
}

void KALP_OPENGL_FINAL_FX::clear_element_flashes()
{
    if (FFX_List != nullptr)
    {
        const int n = static_cast<int>(std::min(FFX_List->size(), static_cast<size_t>(tessmar::panel::kElements)));
        for (int i = 0; i < n; ++i)
        {
            FFX_Value_Text_Flash[static_cast<size_t>(i)] = 0.0f;
            if (i == Visual_Input_Element[0])
                VISUALIZER_Update_States(0);
            if (i == Visual_Input_Element[1])
                VISUALIZER_Update_States(1);
        }
    }
    repaint();
}

void KALP_OPENGL_FINAL_FX::set_engine_alive(bool alive)
{
    if (Engine_Alive != alive)
        repaint();
    Engine_Alive = alive;
}
