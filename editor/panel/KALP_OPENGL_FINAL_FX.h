// The visual panel below the preset bar: it draws the element list that the engine sends and turns
// gestures into parameter changes. Everything is drawn with juce::Graphics on the message thread.
#pragma once

#include "command_post.h"
#include "gui/tick_timer.h"
#include "panel_state.h"
#include "posts/post_receivers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct VISUALIZER_for_WTS_Structure;

class KALP_OPENGL_FINAL_FX : public juce::Component,
                             public POST_COMMAND,
                             public tessmar::gui::TickTimer,
                             public juce::Label::Listener,
                             private juce::ChangeListener,
                             public juce::DragAndDropContainer,
                             public tessmar::panel::PanelState,
                             public tessmar::editor::PanelReceiver
{
public:
    static constexpr int kTimerMs = 5;

    KALP_OPENGL_FINAL_FX();
    ~KALP_OPENGL_FINAL_FX() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    void handleCommandMessage(int id) override;
    void timerCallback() override;
    void labelTextChanged(juce::Label* label) override;

    // Gives the panel its proportions and the visualiser its mode again (a zero size changes nothing).
    void resized() override;

    // Deletes every element and the list.
    void clear_and_delete_FFX_ALL_ELEMENTS();
    // Clears the hide and show flags and frees every hide and show list.
    void delete_HIDE_SHOW_FFX_MAP();

    // ---- what the engine's posts and the editor's tick do to the panel ----
    bool set_FFX_List_And_Rebuilt_OPENGL(std::vector<FFX_Element*>* list) override;
    void set_FFX_UPDATE_OPENGL(int index, int grid_x, int grid_y, int shape_count, float value0, float value1,
                               float value2, bool live, KALP_SHAPE_Store* shape, KNOB_DISPLAY_RECORD* trail) override;
    void set_FFX_UPDATE_WTS_OPENGL(int index, KALP_SHAPE_Store* shape) override;
    void set_FFX_UPDATE_VISUALIZER_OPENGL(VISUALIZER_for_WTS_Structure* data) override;
    void set_FFX_Label_Value(int32_t index, const char* text, bool refresh) override;
    bool _____Set_Parameter_from_GUI(bool a, bool b, int32_t index, int32_t mode, float value) override;
    void update_HIDE_SHOW_FFX() override;
    void VISUALIZER_Update_States(int32_t slot) override;
    void set_Preference(int32_t index, bool on, bool from_engine) override;
    void redraw_all() override;
    void redraw_layer(int layer) override;
    void set_engine_value(float value) override;
    void set_host_transport(bool running, bool second_flag) override;
    void set_element_sg_flag(int32_t index, bool on) override;
    void set_element_highlight(int32_t index, float value) override;
    void set_packs_exist(bool exist) override;
    void set_midi_learn_mode(bool learn) override;
    void take_MIDI_Map(std::vector<MIDIMAP_Structure*>* map) override;
    void clear_element_flashes() override;
    void set_engine_alive(bool alive) override;

    // Element `index` of the list, or null when there is none.
    FFX_Element* element(int32_t index) const noexcept;

private:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_OPENGL_FINAL_FX)
};
