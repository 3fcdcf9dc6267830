// The preferences as the panel keeps them: flags that its drawing and input handling read.
#include "KALP_OPENGL_FINAL_FX.h"
#include "gui/async_boxes.h"

namespace
{

void show_restart_notice()
{
    const juce::String name = "TORV Tessmar";
    tessmar::gui::AsyncBoxes::show_message(
        juce::MessageBoxIconType::NoIcon, name + juce::translate(" need restart."),
        juce::translate("Changing ") + name +
            juce::translate(" latency compensation requires a restart.\n\nPlease save your project and reload it to "
                            "activate changes."));
}

} // namespace

void KALP_OPENGL_FINAL_FX::set_Preference(int32_t index, bool on, bool notify)
{
    switch (index)
    {
        case 0:
        case 1:
            Pref_Escape_Speed = on;
            Pref_Escape_Speed_Received = true;
            break;
        case 5:
            Pref_Animation = on;
            break;
        case 6:
            Pref_OpenGL_Active = false;
            repaint();
            break;
        case 7:
            Pref_Mouse_Wheel = on;
            break;
        case 8:
            if (notify)
                show_restart_notice();
            break;
        case 9:
            Pref_Waveform = on;
            break;
        case 10:
            Pref_Mouse_Hide = on;
            break;
        case 12:
            Pref_Hide_Glow = on;
            break;
        case 13:
            // The first call always sets the timer's period, later ones only on a change.
            if (!Pref_Fast_Animation_Applied || on != Pref_Fast_Animation)
            {
                Pref_Fast_Animation = on;
                Pref_Fast_Animation_Applied = true;
                startTimer(on ? kFastTimerMs : kSlowTimerMs);
            }
            break;
        case 14:
            Pref_Half_Glow = on;
            Cached_Paint_Width = -1;
            Cached_Paint_Height = -1;
            resized();
            break;
        case 16:
            Pref_Wheel_Zoom = on;
            break;
        case 18:
            if (on != Pref_Contrast_Labels)
            {
                Pref_Contrast_Labels = on;
                Layer_Dirty[0] = true;
                repaint();
            }
            break;
        case 19:
            Pref_Right_Click_Menu = on;
            break;
        case 22:
            Pref_Wheel_Open = on;
            break;
        case 23:
            Pref_Reveal_Record = on;
            break;
        default:
            // 2, 3, 4, 11, 15, 17, 20 and 21 are the engine's; anything past 23 is no preference.
            break;
    }
}
