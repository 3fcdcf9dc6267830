// The visual panel below the preset bar: it draws the element list that the engine sends and turns
// gestures into parameter changes. Everything is drawn with juce::Graphics on the message thread.
#pragma once

#include "command_post.h"
#include "gui/tick_timer.h"
#include "panel_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct VISUALIZER_for_WTS_Structure;

class KALP_OPENGL_FINAL_FX : public juce::Component,
                             public POST_COMMAND,
                             public tessmar::gui::TickTimer,
                             public juce::Label::Listener,
                             private juce::ChangeListener,
                             public juce::DragAndDropContainer,
                             public tessmar::panel::PanelState
{
public:
    static constexpr int kTimerMs = 5;

    KALP_OPENGL_FINAL_FX();
    ~KALP_OPENGL_FINAL_FX() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    void timerCallback() override;
    void labelTextChanged(juce::Label* label) override;

    // Deletes every element and the list.
    void clear_and_delete_FFX_ALL_ELEMENTS();
    // Clears the hide and show flags and frees every hide and show list.
    void delete_HIDE_SHOW_FFX_MAP();

    // ---- entries the main frame calls for the engine's posts ----
    // Adopts a new element list (elements and list); a null list or one of more than 255 entries is
    // ignored and stays the caller's. Returns whether it was adopted.
    bool set_FFX_List_And_Rebuilt_OPENGL(std::vector<FFX_Element*>* list);
    // Live update of one element; takes the shape copy and the trail record and frees both.
    void set_FFX_UPDATE_OPENGL(int index, int grid_x, int grid_y, int shape_count, float value0, float value1,
                               float value2, bool live, KALP_SHAPE_Store* shape, KNOB_DISPLAY_RECORD* trail);
    // A new curve for one element; takes the store and frees it.
    void set_FFX_UPDATE_WTS_OPENGL(int index, KALP_SHAPE_Store* shape);
    // One block of visualiser data; the caller keeps and frees it.
    void set_FFX_UPDATE_VISUALIZER_OPENGL(VISUALIZER_for_WTS_Structure* data);
    // A new value text of one element (invalid indices and null elements are ignored).
    void set_FFX_Label_Value(int32_t index, const char* text, bool refresh);
    // Drives one element's host parameter and tells the engine.
    bool _____Set_Parameter_from_GUI(bool a, bool b, int32_t index, int32_t mode, float value);
    // Shows or hides dependent elements from their switches.
    void update_HIDE_SHOW_FFX();
    // Recomputes visualiser slot 0 or 1 (-1: the visualiser mode) and its images.
    void VISUALIZER_Update_States(int32_t slot);
    // Applies one of the 24 preferences; above 23 is ignored.
    void set_Preference(int32_t index, bool on, bool from_engine);

    // What the entries above received, until the panel's own handling of them lands.
    struct EntryLog
    {
        int list_adoptions = 0;
        int live_updates = 0;
        int last_live_index = -1;
        int last_live_ints[3] = {};
        float last_live_values[3] = {};
        bool last_live_flag = false;
        int shape_updates = 0;
        int last_shape_index = -1;
        int visualiser_blocks = 0;
        int label_values = 0;
        int last_label_index = -1;
        bool last_label_refresh = false;
        int parameter_sets = 0;
        bool last_parameter_a = false, last_parameter_b = false;
        int last_parameter_index = -1, last_parameter_mode = -1;
        float last_parameter_value = 0.0f;
        int hide_show_updates = 0;
        std::vector<int> visualiser_states;
        std::vector<std::pair<int, bool>> preferences;
    } Entry_Log;

private:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_OPENGL_FINAL_FX)
};
