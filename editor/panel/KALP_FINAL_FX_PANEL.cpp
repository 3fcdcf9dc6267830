/*
 * Builds and tears down the visual panel, chooses what each paint draws, and answers key and size
 * events. The constructor allocates an empty element list and starts the timer; the destructor
 * stops it before releasing what the panel owns. A paint draws either the elements or the about
 * box, then records the frame so that a later repaint request can be compared with it.
 */
#include "KALP_FINAL_FX_PANEL.h"

#include "gui/gui_clock.h"

#include "KALP_SHAPE_Short.h"
#include "KALP_SHAPE_Store.h"

#include <algorithm>

KALP_FINAL_FX_PANEL::KALP_FINAL_FX_PANEL()
{
    setComponentID("panel");
    model.FFX_List = new std::vector<FFX_Element*>();
    clock.Last_Tick = tessmar::gui::GuiClock::now_ms();
    clock.Last_Visual_Tick = clock.Last_Tick;
    setWantsKeyboardFocus(false);
    startTimer(kTimerMs);
}

KALP_FINAL_FX_PANEL::~KALP_FINAL_FX_PANEL()
{
    // Ticks work on the state released below, so they must end first.
    stopTimer();
    close_panel_menu();
    // A morph-menu request that no tick served still holds its shape copy.
    delete menus.Morph_Menu_Shape;
    menus.Morph_Menu_Shape = nullptr;
    clear_and_delete_FFX_ALL_ELEMENTS();
    free_post_payload(PostPayload::midi_map, midi_learn.MIDI_Map);
    midi_learn.MIDI_Map = nullptr;
    midi_learn.MIDI_Learn_Armed = false;
    fades.MIDI_Learn_Blink = 0.0f;
    midi_learn.MIDI_Learn_Element = 0;
    for (auto& shape : model.FFX_Short_Shape)
    {
        delete shape;
        shape = nullptr;
    }
    delete_HIDE_SHOW_FFX_MAP();
}

// Leaves the list pointer null, not an empty list, so a second call does nothing and readers must
// check for null.
void KALP_FINAL_FX_PANEL::clear_and_delete_FFX_ALL_ELEMENTS()
{
    if (model.FFX_List != nullptr)
    {
        for (auto* element : *model.FFX_List)
            delete element;
        delete model.FFX_List;
    }
    model.FFX_List = nullptr;
}

void KALP_FINAL_FX_PANEL::delete_HIDE_SHOW_FFX_MAP()
{
    hide_show.FFX_Hidden.fill(0);
    hide_show.FFX_Show_Controlled.fill(0);
    hide_show.FFX_Show_State.fill(0);
    for (auto& list : hide_show.FFX_Hide_List)
    {
        delete list;
        list = nullptr;
    }
    for (auto& list : hide_show.FFX_Show_List)
    {
        delete list;
        list = nullptr;
    }
}

void KALP_FINAL_FX_PANEL::paint(juce::Graphics& g)
{
    if (fades.ABOUT_fade <= 0.0f)
    {
        FFX_OR_paint(g);
    }
    else
    {
        // The flag is set whatever the load returned, so the pictures are loaded at most once per
        // panel.
        if (!About_Pictures_Loaded)
        {
            About_Pictures = tessmar::panel::load_about_pictures();
            About_Pictures_Loaded = true;
        }
        tessmar::panel::paint_about_box(
            g, getWidth(), getHeight(),
            { fades.ABOUT_fade, about.ABOUT_open, fades.ABOUT_link_hover, host_links.WRAPPER_type }, About_Pictures);
    }
    remember_painted_frame(g);
}

// Returning true marks the key as used, so JUCE does not offer it to parent components.
bool KALP_FINAL_FX_PANEL::keyPressed(const juce::KeyPress&)
{
    return true;
}

bool KALP_FINAL_FX_PANEL::keyStateChanged(bool)
{
    return true;
}

void KALP_FINAL_FX_PANEL::modifierKeysChanged(const juce::ModifierKeys&) {}

void KALP_FINAL_FX_PANEL::resized()
{
    // A zero-size layout (a host minimising the window) keeps the last proportions.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // The casts keep the fraction: 900 by 600 gives 1.5, where integer division would give 1.
    stage.Aspect_Ratio = static_cast<float>(getWidth()) / static_cast<float>(getHeight());
    VISUALIZER_Update_States(-1);
}

void KALP_FINAL_FX_PANEL::handleCommandMessage(int) {}

void KALP_FINAL_FX_PANEL::labelTextChanged(juce::Label* label)
{
    if (label != nullptr)
        (void)label->getText();
}

void KALP_FINAL_FX_PANEL::changeListenerCallback(juce::ChangeBroadcaster*) {}
