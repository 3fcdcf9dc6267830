// The preferences as the panel keeps them: flags that its drawing and input handling read.
#include "KALP_FINAL_FX_PANEL.h"
#include "gui/async_boxes.h"
#include "preferences.h"

namespace redraw_request = tessmar::panel::redraw_request;

namespace
{

// The translated pieces are lookup keys, leading and trailing spaces included; changing a space
// here loses the match in a translation table.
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

// Stores a preference and triggers whatever redraw, layout or timer change it needs. `notify`
// matters only for latency compensation; an index without a case changes nothing.
void KALP_FINAL_FX_PANEL::set_Preference(int32_t index, bool on, bool notify)
{
    switch (index)
    {
        case tessmar::kPrefEscapeExits:
        case tessmar::kPrefFastestAnimation:
            // Two indices share this flag, so the later call decides it. The received mark is set
            // even when the value is false.
            prefs.Pref_Escape_Speed = on;
            prefs.Pref_Escape_Speed_Received = true;
            break;
        case tessmar::kPrefFullAnimation:
            prefs.Pref_Animation = on;
            break;
        case tessmar::kPrefOpenGLActive:
            prefs.Pref_OpenGL_Active = false;
            repaint();
            break;
        case tessmar::kPrefMouseWheel:
            prefs.Pref_Mouse_Wheel = on;
            break;
        case tessmar::kPrefLatencyCompensation:
            // Nothing is stored for this preference; the notice is its whole effect here.
            if (notify)
                show_restart_notice();
            break;
        case tessmar::kPrefWaveform:
            prefs.Pref_Waveform = on;
            break;
        case tessmar::kPrefMouseHide:
            prefs.Pref_Mouse_Hide = on;
            break;
        case tessmar::kPrefHideGlow:
            prefs.Pref_Hide_Glow = on;
            break;
        case tessmar::kPrefFastAnimation:
            // The first call always sets the timer's period, later ones only on a change.
            if (!prefs.Pref_Fast_Animation_Applied || on != prefs.Pref_Fast_Animation)
            {
                prefs.Pref_Fast_Animation = on;
                prefs.Pref_Fast_Animation_Applied = true;
                // Starting a running JUCE timer restarts its countdown, so repeated calls with the
                // same value must not get this far.
                startTimer(on ? kFastTimerMs : kSlowTimerMs);
            }
            break;
        case tessmar::kPrefHalfGlow:
            prefs.Pref_Half_Glow = on;
            // No panel is -1 wide or high, so the cached size matches no real one. It must be set
            // before resized(), which would otherwise run with the old size still cached.
            stage.Cached_Paint_Width = -1;
            stage.Cached_Paint_Height = -1;
            resized();
            break;
        case tessmar::kPrefWheelZoom:
            prefs.Pref_Wheel_Zoom = on;
            break;
        case tessmar::kPrefContrastLabels:
            if (on != prefs.Pref_Contrast_Labels)
            {
                prefs.Pref_Contrast_Labels = on;
                // Titles are drawn into the picture layer, where draw_titles_layer reads this
                // flag. A repaint alone would show the cached layer with the old colours.
                marks.Layer_Dirty[redraw_request::picture] = true;
                repaint();
            }
            break;
        case tessmar::kPrefRightClickMenu:
            prefs.Pref_Right_Click_Menu = on;
            break;
        case tessmar::kPrefWheelOpen:
            prefs.Pref_Wheel_Open = on;
            break;
        case tessmar::kPrefRevealRecord:
            prefs.Pref_Reveal_Record = on;
            break;
        default:
            // The MIDI, export-path, optimising and routing preferences are the engine's; anything
            // past kPrefRevealRecord is no preference.
            break;
    }
}
