// The preferences as the panel keeps them: flags that its drawing and input handling read.
#include "KALP_OPENGL_FINAL_FX.h"
#include "gui/async_boxes.h"
#include "preferences.h"

namespace redraw_request = tessmar::panel::redraw_request;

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
        case tessmar::kPrefEscapeExits:
        case tessmar::kPrefFastestAnimation:
            state.Pref_Escape_Speed = on;
            state.Pref_Escape_Speed_Received = true;
            break;
        case tessmar::kPrefFullAnimation:
            state.Pref_Animation = on;
            break;
        case tessmar::kPrefOpenGLActive:
            state.Pref_OpenGL_Active = false;
            repaint();
            break;
        case tessmar::kPrefMouseWheel:
            state.Pref_Mouse_Wheel = on;
            break;
        case tessmar::kPrefLatencyCompensation:
            if (notify)
                show_restart_notice();
            break;
        case tessmar::kPrefWaveform:
            state.Pref_Waveform = on;
            break;
        case tessmar::kPrefMouseHide:
            state.Pref_Mouse_Hide = on;
            break;
        case tessmar::kPrefHideGlow:
            state.Pref_Hide_Glow = on;
            break;
        case tessmar::kPrefFastAnimation:
            // The first call always sets the timer's period, later ones only on a change.
            if (!state.Pref_Fast_Animation_Applied || on != state.Pref_Fast_Animation)
            {
                state.Pref_Fast_Animation = on;
                state.Pref_Fast_Animation_Applied = true;
                startTimer(on ? kFastTimerMs : kSlowTimerMs);
            }
            break;
        case tessmar::kPrefHalfGlow:
            state.Pref_Half_Glow = on;
            state.Cached_Paint_Width = -1;
            state.Cached_Paint_Height = -1;
            resized();
            break;
        case tessmar::kPrefWheelZoom:
            state.Pref_Wheel_Zoom = on;
            break;
        case tessmar::kPrefContrastLabels:
            if (on != state.Pref_Contrast_Labels)
            {
                state.Pref_Contrast_Labels = on;
                state.Layer_Dirty[redraw_request::picture] = true;
                repaint();
            }
            break;
        case tessmar::kPrefRightClickMenu:
            state.Pref_Right_Click_Menu = on;
            break;
        case tessmar::kPrefWheelOpen:
            state.Pref_Wheel_Open = on;
            break;
        case tessmar::kPrefRevealRecord:
            state.Pref_Reveal_Record = on;
            break;
        default:
            // The MIDI, export-path, optimising and routing preferences are the engine's; anything
            // past kPrefRevealRecord is no preference.
            break;
    }
}
