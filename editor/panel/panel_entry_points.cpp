// The panel's entries for the engine's posts. Until the panel's own handling of each lands they keep
// the ownership rules (what they adopt, what they free) and note what they received.
#include "KALP_OPENGL_FINAL_FX.h"
#include "gui/utf8_copy.h"

#include "KALP_SHAPE_Store.h"
#include "slot/VISUALIZER_Structure.h"

#include <cstring>

bool KALP_OPENGL_FINAL_FX::set_FFX_List_And_Rebuilt_OPENGL(std::vector<FFX_Element*>* list)
{
    if (list == nullptr || list->size() > 255)
        return false;
    clear_and_delete_FFX_ALL_ELEMENTS();
    FFX_List = list;
    Master_Mask.fill(0);
    Master_Level.fill(0.0f);
    ++List_Generation;
    ++Entry_Log.list_adoptions;
    return true;
}

void KALP_OPENGL_FINAL_FX::set_FFX_UPDATE_OPENGL(int index, int grid_x, int grid_y, int shape_count, float value0,
                                                 float value1, float value2, bool live, KALP_SHAPE_Store* shape,
                                                 KNOB_DISPLAY_RECORD* trail)
{
    ++Entry_Log.live_updates;
    Entry_Log.last_live_index = index;
    Entry_Log.last_live_ints[0] = grid_x;
    Entry_Log.last_live_ints[1] = grid_y;
    Entry_Log.last_live_ints[2] = shape_count;
    Entry_Log.last_live_values[0] = value0;
    Entry_Log.last_live_values[1] = value1;
    Entry_Log.last_live_values[2] = value2;
    Entry_Log.last_live_flag = live;
    delete shape;
    delete trail;
}

void KALP_OPENGL_FINAL_FX::set_FFX_UPDATE_WTS_OPENGL(int index, KALP_SHAPE_Store* shape)
{
    ++Entry_Log.shape_updates;
    Entry_Log.last_shape_index = index;
    delete shape;
}

void KALP_OPENGL_FINAL_FX::set_FFX_UPDATE_VISUALIZER_OPENGL(VISUALIZER_for_WTS_Structure* data)
{
    if (data != nullptr)
        ++Entry_Log.visualiser_blocks;
}

void KALP_OPENGL_FINAL_FX::set_FFX_Label_Value(int32_t index, const char* text, bool refresh)
{
    if (FFX_List == nullptr || index < 0 || static_cast<size_t>(index) >= FFX_List->size() ||
        index >= tessmar::panel::kElements)
        return;
    FFX_Element* e = (*FFX_List)[static_cast<size_t>(index)];
    if (e == nullptr)
        return;
    ++Entry_Log.label_values;
    Entry_Log.last_label_index = index;
    Entry_Log.last_label_refresh = refresh;
    if (text != nullptr && std::strcmp(text, e->value_text) != 0)
    {
        tessmar::gui::copy_utf8(e->value_text, sizeof(e->value_text), text);
        repaint();
    }
}

bool KALP_OPENGL_FINAL_FX::_____Set_Parameter_from_GUI(bool a, bool b, int32_t index, int32_t mode, float value)
{
    ++Entry_Log.parameter_sets;
    Entry_Log.last_parameter_a = a;
    Entry_Log.last_parameter_b = b;
    Entry_Log.last_parameter_index = index;
    Entry_Log.last_parameter_mode = mode;
    Entry_Log.last_parameter_value = value;
    return false;
}

void KALP_OPENGL_FINAL_FX::update_HIDE_SHOW_FFX()
{
    ++Entry_Log.hide_show_updates;
}

void KALP_OPENGL_FINAL_FX::VISUALIZER_Update_States(int32_t slot)
{
    Entry_Log.visualiser_states.push_back(slot);
}

void KALP_OPENGL_FINAL_FX::set_Preference(int32_t index, bool on, bool)
{
    if (index < 0 || index > 23)
        return;
    Entry_Log.preferences.emplace_back(index, on);
}
