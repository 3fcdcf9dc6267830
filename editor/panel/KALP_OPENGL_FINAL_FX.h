// The visual panel below the preset bar: it draws the element list that the engine sends and turns
// gestures into parameter changes. Everything is drawn with juce::Graphics on the message thread.
#pragma once

#include "command_post.h"
#include "panel_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KALP_OPENGL_FINAL_FX : public juce::Component,
                             public POST_COMMAND,
                             public juce::Timer,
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

private:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_OPENGL_FINAL_FX)
};
