// The visual panel's state, in small records by concern. Each record names the panel file that
// owns it: that code changes it, the others read it or go through the owner's functions. Every
// per-element array has 256 entries indexed by the element's position in the element list (a list
// never holds more than 255 entries).
#pragma once

#include "command_post.h"
#include "host_param_view.h"
#include "panel_layers.h"
#include "panel_ring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

class fast_Bezier;
struct KALP_SHAPE_Short;

namespace tessmar::panel
{

constexpr int kElements = 256;
constexpr int kMasters = 32;

template <typename T>
using PerElement = std::array<T, kElements>;

template <typename T, size_t N = kElements>
constexpr std::array<T, N> filled(T value)
{
    std::array<T, N> a {};
    a.fill(value);
    return a;
}

// Entries of a curve display slot's handle hover flags, press flags and fades: the grip, the top bar
// and the bottom bar (entry 1 is unused). The gestures set them and the painting reads them.
constexpr int kHandleGrip = 0, kHandleTop = 2, kHandleBottom = 3;

// ==== the element list's rules (panel_elements.cpp) ====

// The element list, owned (elements and list), and each element's compact curve.
struct ElementList
{
    std::vector<FFX_Element*>* FFX_List = nullptr;
    // Raised by every new element list, so asynchronous callbacks can tell a stale index.
    uint32_t List_Generation = 0;
    // Replaced by the live updates when a curve arrives.
    PerElement<KALP_SHAPE_Short*> FFX_Short_Shape {};
};

// Visual links: which curve display (slot) each range, offset or shape control feeds, with its id,
// kind (VisualLinkKind, -1 none) and values by kind. The band values also change with the gestures and
// the live updates; the range and offset sources are found on first use.
struct VisualLinks
{
    PerElement<int32_t> Visual_Slot = filled<int32_t>(-1);
    PerElement<int32_t> Visual_Link_Target = filled<int32_t>(-1);
    PerElement<int32_t> Visual_Link_Id = filled<int32_t>(-1);
    PerElement<int32_t> Visual_Link_Kind = filled<int32_t>(-1);
    PerElement<std::array<float, 4>> Visual_Link_Values = filled<std::array<float, 4>>({ -1.0f, -1.0f, -1.0f, -1.0f });
    std::array<int32_t, 2> Visual_Range_Source { -1, -1 };
    std::array<int32_t, 2> Visual_Offset_Source { -1, -1 };
};

// Main modules: slave masks, master values and elements, and the enabled flags they give. The live
// updates move the master values.
struct MasterModules
{
    PerElement<uint64_t> Master_Mask {};
    PerElement<uint64_t> Master_Mask_Inverse {};
    std::array<float, kMasters> Master_Level {};
    std::array<int32_t, kMasters> Master_Element = filled<int32_t, kMasters>(-1);
    // How many entries of Master_Element name each element: most name none, and their value
    // updates need not search the slots.
    PerElement<uint8_t> Master_Slots_Naming {};
    PerElement<bool> FFX_Active = filled(true);
};

// Hide and show: the flags and the lists of the elements each element hides or shows.
struct HideShow
{
    PerElement<uint8_t> FFX_Hidden {};
    PerElement<uint8_t> FFX_Show_Controlled {};
    PerElement<uint8_t> FFX_Show_State {};
    PerElement<std::vector<int32_t>*> FFX_Hide_List {};
    PerElement<std::vector<int32_t>*> FFX_Show_List {};
};

// Where a visualiser slot's trace last ended, so consecutive blocks join up (-1: unset).
struct VisualTrace
{
    float previous_x = -1.0f, previous_y = -1.0f;
    float previous_x2 = -1.0f, previous_y2 = -1.0f;
    float last_start = -1.0f;
};

// The visualiser slots (0 input, 1 output): their elements come with the list; the mode, the trace
// images and their ends follow the visualiser's buttons (panel_parameters.cpp) and the traces
// drawn (visualiser_trace.cpp).
struct VisualiserSlots
{
    std::array<int32_t, 2> Visual_Input_Element { -1, -1 };
    std::array<int32_t, 2> Visual_Output_Element { -1, -1 };
    std::array<juce::uint32, 2> Visual_Slot_Colour {};
    int32_t Visual_Display_Mode_Element = -1;
    int32_t Visual_Mode = 0;
    int32_t Visual_Rate_Element = -1;
    std::array<juce::Image, 2> Visual_Slot_Image; // the traces, the size of the output element
    std::array<VisualTrace, 2> Visual_Trace;
    std::array<float, 2> Visual_Slot_Fade { 1.0f, 1.0f }; // the traces' opacity on screen
};

// The press highlight the renderer draws over a type-23 button: outer and inner rectangles with
// their shape and alpha factors (entries 1..4 are x, y, w, h in panel fractions) and the colour.
struct ElementOverlay
{
    uint8_t flag = 0;
    float outer[7] = {};
    uint8_t inner_shape = 0;
    float inner[7] = {};
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    juce::uint32 colour = 0; // the same colour as opaque ARGB
    int32_t kind = 0;
};

// A half ring drawn where a press landed: its alpha, which half (the side flag), centre in pixels
// and inner and outer sizes. The input handling sets them; the renderer only draws them.
struct PressRing
{
    float alpha = 0.0f;
    bool side = false;
    float cx = 0.0f, cy = 0.0f;
    float inner = 0.0f, outer = 0.0f;
};

// What the marks layer draws over a pressed button: the overlay filled from the button's layout, and
// the two press rings. Its fade is the timer's.
struct PressOverlay
{
    ElementOverlay Element_Overlay;
    PressRing Press_Ring_A, Press_Ring_B;
};

// ==== the gestures (panel_gestures.cpp) ====

// The range/offset handles of the (at most two) curve displays and the display under the pointer.
// The menus forget the current range and offset elements when a choice changes the band.
struct DisplayHandles
{
    bool Visual_Handle_Hover[2][4] = {};
    bool Visual_Handle_Active[8] = {};
    bool Visual_Handle_Hold[8] = {};
    struct TopDrag
    {
        bool on = false;
        float start = 0, upper = 0, lower = 0, inv_height = 0;
    } Visual_Top_Drag;
    struct BottomDrag
    {
        bool on = false;
        float start = 0, upper = 0, lower = 0;
    } Visual_Bottom_Drag;
    int32_t Visual_Range_Current = -1;
    int32_t Visual_Offset_Current = -1;
    struct GripDrag
    {
        bool on = false;
        float start_range = 0, start_offset = 0, width = 0, height = 0;
    } Visual_Grip_Drag;

    int32_t Display_Hover_Element = -1;
    bool Display_Hover = false;
    bool Display_Menu_Button_Hover = false;
};

// A press from its start to its release: a knob press that has not yet become a host gesture, the
// default value a release may set, and a press a closing menu swallows.
struct PressState
{
    bool Gesture_Pending = false;
    int32_t Gesture_Element = 0;
    float Gesture_Start_Value = 0.0f;
    // The list generation a press began on, and the host parameter whose gesture the drag began
    // (null until then): a new list during the press ends only that gesture.
    uint32_t Press_Generation = 0;
    const KALP_HOST_PARAM* Press_Record = nullptr;

    bool Mouse_Up_Default_Pending = false;
    int32_t Mouse_Up_Default_Element = -1;
    // Set while a panel menu is open (panel_menus.cpp).
    bool Ignore_Next_Press = false;
    int32_t Mouse_Position[2] = {};
};

// A knob drag, from the press that starts it to its release.
struct KnobDrag
{
    bool Knob_Drag = false;
    int32_t Knob_Drag_Element = -1;
    // The element the drag's fade-out still draws; the timer forgets it when the fade ends.
    int32_t Knob_Drag_Last_Element = -1;
    float Knob_Drag_Start_Value = 0.0f;
    int32_t Knob_Drag_Screen_Start[2] = {};
    juce::Point<int> Knob_Drag_Cursor_Home;
    uint32_t Knob_Drag_Time = 0;
    int32_t Knob_Drag_Delta = 0;
    bool Knob_Drag_Fine = false;
    int32_t Knob_Drag_Steps = -1;
};

// What the pointer over the elements shows: the hovered element and knob, the step arrow flash and
// the knob's step hints, and the wheel's value and highlight (the timer switches the highlight off
// when its fade ends).
struct PointerHints
{
    int32_t Hover_Element = -1;
    bool Knob_Hover = false;
    int32_t Knob_Hover_Element = -1;
    bool Knob_Hover_Restart = false;

    bool Step_Flash_Down = true;
    float Step_Flash_Centre[2] = {};
    float Step_Flash_Size[2] = {};
    bool Knob_Arrow_Show = false;
    bool Knob_Arrow_Down = true;
    float Knob_Arrow_Centre[2] = {};
    float Knob_Arrow_Size[2] = {};

    float Wheel_Value = 0.0f;
    int32_t Wheel_Value_Element = -1;
    bool Wheel_Highlight_On = false;
    int32_t Wheel_Highlight_Element = -1;
};

// ==== the panel timer (panel_timer.cpp) ====

// Call times, the list request and the redraw delays. A gesture may ask for a delayed redraw.
struct PanelClock
{
    uint32_t Last_Tick = 0;
    uint32_t Last_Visual_Tick = 0;
    // Milliseconds short of a whole visual tick, carried to the next one's countdowns.
    uint32_t Visual_Carry_Ms = 0;
    // A menu held the timer: the next visual tick covers the whole wait.
    bool Visual_Menu_Wait = false;
    int32_t Empty_List_Poll = 0;
    int32_t Redraw_Countdown = -1;
    float Full_Redraw_Delay = 0.0f;
};

// The fades the visual tick moves toward what the gestures, the menus and the editor ask for, and
// the flashes it lets decay. A flash starts at its full value where its cause happens.
struct PanelFades
{
    float Cover_Fade = 1.0f; // the editor's, handed over as it fades in
    float Routing_Fade = 0.0f;
    float Routing_Speed = 0.0f;
    float Overlay_Alpha = 0.0f;
    float MIDI_Learn_Fade = 0.0f;
    float MIDI_Learn_Blink = 0.0f;
    float MIDI_Learn_Flash = 0.0f;
    float Lock_Mode_Fade = 0.0f;
    float Lock_Mode_Alt_Fade = 0.0f;
    // The display handles and the display menu button.
    float Visual_Handle_Hover_Fade[2][4] = {};
    float Visual_Handle_Active_Fade[2][4] = {};
    float Display_Hover_Fade = 0.0f;
    float Display_Menu_Button_Fade = 0.0f;
    float ABOUT_fade = 0.0f;
    float ABOUT_link_hover = 0.0f;
    float Bar_Help_Fade = 0.0f;
    // Each file-drop hint.
    float Drop_Update_Fade = 0.0f;
    float Drop_Pack_Fade = 0.0f;
    float Drop_Preset_Fade = 0.0f;
};

// The knobs' own animations: hover, drag glow and fine-drag pulse, the step hints and the wheel's
// highlight.
struct KnobFades
{
    float Knob_Hover_Fade = 0.0f;
    float Knob_Drag_Fade = 0.0f;
    float Knob_Drag_Glow = 0.0f;
    float Knob_Drag_Pulse_Phase = 0.0f;
    float Knob_Drag_Pulse = 0.0f;
    float Step_Flash = 0.0f;
    float Knob_Arrow_Fade = 0.0f;
    float Wheel_Highlight = 0.0f;
};

// ==== the menus (panel_menus.cpp) ====

// Menu requests the gestures make and the panel timer serves; targets re-resolved by index and
// generation.
struct MenuRequests
{
    bool Morph_Menu_Request = false;
    int32_t Morph_Menu_Target_Index = -1;
    KALP_SHAPE_Store* Morph_Menu_Shape = nullptr;
    bool Morph_Menu_Can_Insert = false;
    bool Morph_Menu_Can_Remove = false;
    int32_t Morph_Menu_Count = 1;
    float Morph_Menu_Source_Value = 0.0f;
    int32_t Morph_Menu_Source = -1;
    bool Lock_Menu_Request = false;
    bool Knob_Menu_Request = false;
    int32_t Knob_Menu_Element = -1;
    // A panel menu or its question is open: the visual tick waits, the ring drain goes on.
    bool Panel_Menu_Open = false;
    // The window of the last menu shown, while it is open: it closes with the panel.
    juce::Component::SafePointer<juce::Component> Open_Menu_Window;
};

// ==== the marks layer and MIDI learn (panel_marks.cpp) ====

// Lock mode as the frame sets it, and the user locks (read from their file on first use, changed by
// a click or the lock menu).
struct LockMarks
{
    bool Lock_Mode = false;
    bool Lock_Mode_Alt = false;
    PerElement<bool> User_Lock {};
    bool User_Lock_Reload = true;
};

// MIDI learn as the engine switches it, the element a click armed, the engine's map, and the tint's
// masks the marks layer makes.
struct MidiLearn
{
    bool MIDI_Learn_Mode = false;
    bool MIDI_Learn_Armed = false;
    int32_t MIDI_Learn_Element = 0;
    std::vector<MIDIMAP_Structure*>* MIDI_Map = nullptr;
    // Opaque except over the controls, in the panel picture's pixels; made on the first paint with
    // MIDI learn on and deleted with the element list or a control shown or hidden.
    juce::Image MIDI_Learn_Mask;
    juce::Image MIDI_Learn_Mask_Scaled; // the tint's colour through the mask, at the panel's size
    uint32_t MIDI_Learn_Masks_Made = 0; // for tests and benchmarks
};

// ==== the renderer (panel_render.cpp, panel_paint.cpp) ====

// What the next paint redraws. Anything that changes what an element or a layer shows marks it; the
// renderer clears the marks it drew.
struct RedrawMarks
{
    PerElement<bool> FFX_Dirty = filled(true);
    // A display's live overlay (meter bar, trace, playhead) moved since the last visual tick: its
    // area is painted again, its cached layers stay as they are.
    PerElement<bool> Overlay_Moved {};
    // The redraw requests (panel_layers.h).
    std::array<bool, redraw_request::count> Layer_Dirty {};
    // The curve layer holds this display switched off: its dark cover, which no new curve changes.
    PerElement<bool> Display_Covered {};
};

// The paint stage: the layer images, the composite and the pictures, all of the panel's size.
struct PaintStage
{
    // The layers (panel_layers.h) and the composite; a layer is redrawn only while it is enabled.
    std::array<juce::Image, paint_layer::count> Layer_Image;
    juce::Image Composite_Image;
    bool Composite_Unpainted = false; // made for a new size and not yet covered: black until it is
    // The picture and grid layers composited alone: a frame that changes only higher layers starts from it. Made
    // again after either of them is redrawn.
    juce::Image Composite_Base;
    bool Composite_Base_Valid = false;
    bool Composite_Base_Skipped = false; // the last whole frame composited them in place instead
    std::array<float, paint_layer::count> Layer_Enable { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    // Redraws per layer since the panel was made: tests and benchmarks read them.
    std::array<uint32_t, paint_layer::count> Layer_Redraws {};
    juce::Image Glow_Sprite;
    // Per layer, the area holding pixels since it was last cleared: the composite blends only that.
    std::array<juce::RectangleList<int>, paint_layer::count> Layer_Content;
    juce::Image Background_Image;                         // the panel picture, loaded on first use
    juce::Image Background_Scaled;                        // the picture at the panel's width, made once per size
    const char* Background_Resource = "PLUGIN_IMAGE_PNG"; // the embedded picture it is loaded from
    juce::Path Zoom_Icon; // drawn on the zoom handle of a curve display; handed over by the editor
    // The size the layers were built for; -1 rebuilds them at the next paint.
    int32_t Cached_Paint_Width = -1;
    int32_t Cached_Paint_Height = -1;
    float Aspect_Ratio = 3.0f; // set on every resize
};

// ==== the live updates (panel_live_updates.cpp) ====

// Knobs that follow their modulation, value-text flashes and what animates by itself.
struct LiveValues
{
    PerElement<uint8_t> Live_Knob {};
    PerElement<float> Live_Value {};
    int32_t Last_Edited_Element = 0;
    // Per element: its flash (0..3), raised by the renderer and decayed by the panel timer.
    PerElement<float> FFX_Value_Text_Flash {};
    // Per element: the renderer wants it redrawn on every visual tick.
    PerElement<bool> FFX_Keeps_Animating {};
    // The stamp of the last knob trail received.
    int32_t Trail_Stamp = 0;
};

// ==== what the engine's posts and the editor hand over (panel_entry_points.cpp) ====

// The engine's reports.
struct EngineReports
{
    float Engine_Value = 0.0f;      // the engine value of post engine_value
    bool Engine_Value_Rose = false; // it rose with the last post
    bool Host_Running = false;      // post input_meter: the host runs the audio
    bool Transport_Flag = false;    // post input_meter: the second transport flag
    bool Engine_Alive = false;
};

// What the editor hands over once: the host records, the curve tables, the host's name.
struct HostLinks
{
    // The processor's records, read-only; not attached until the editor hands them over.
    tessmar::HostParamView HOST_PARAM_List;
    // The editor's curve tables, not owned.
    fast_Bezier* fast_bezier = nullptr;
    // The host as the editor's opening reports it (the wrapper kind is 0 on Linux).
    int32_t WRAPPER_type = 0;
    juce::String Host_Description;
    bool Packs_Exist = false;
};

// The help line: the hovered element's text (the gestures set it) and the preset bar's item whose
// help the bar band shows (the timer forgets the shown item when its fade ends).
struct HelpLine
{
    juce::String Help_Text;
    int32_t Help_Element = -1;
    int32_t Bar_Help_Item = -1;
    int32_t Bar_Help_Shown = -1;
};

// The about box: open or closed, and the pointer over its link (the gestures').
struct AboutBox
{
    bool ABOUT_open = false;
    bool ABOUT_link_over = false;
};

// What a file dragged over the editor would do, set from the drag's enter to its exit or drop: at
// most one kind shows.
struct DropHints
{
    int32_t update_code = -1; // -1: no update archive
    bool pack = false;
    juce::String pack_name;
    bool preset = false;
    juce::String preset_name;
};

// ==== the preferences (panel_preferences.cpp) ====

struct PanelPreferences
{
    bool Pref_Mouse_Wheel = false;
    bool Pref_Mouse_Hide = false;
    // Starts on; the first kPrefFastAnimation always applies its period.
    bool Pref_Fast_Animation = true;
    bool Pref_Fast_Animation_Applied = false;
    bool Pref_Escape_Speed = false; // kPrefEscapeExits and kPrefFastestAnimation share it: the last wins
    bool Pref_Escape_Speed_Received = false;
    bool Pref_Animation = false;
    bool Pref_OpenGL_Active = false; // nothing draws through OpenGL: always cleared
    bool Pref_Waveform = false;
    bool Pref_Hide_Glow = false;
    bool Pref_Half_Glow = false;
    bool Pref_Wheel_Zoom = false;
    bool Pref_Wheel_Open = false;
    bool Pref_Reveal_Record = false;
    bool Pref_Contrast_Labels = false;
    bool Pref_Right_Click_Menu = false;
};

} // namespace tessmar::panel
