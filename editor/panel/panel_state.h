// The visual panel's state: one record shared by the gestures, the painting, the panel timer and
// the element-list rules. Every per-element array has 256 entries indexed by the element's position
// in the element list (a list never holds more than 255 entries).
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

// Entries of a curve display slot's handle hover flags, press flags and fades: the grip, the top bar
// and the bottom bar (entry 1 is unused). The gestures set them and the painting reads them.
constexpr int kHandleGrip = 0, kHandleTop = 2, kHandleBottom = 3;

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

// Where a visualiser slot's trace last ended, so consecutive blocks join up (-1: unset).
struct VisualTrace
{
    float previous_x = -1.0f, previous_y = -1.0f;
    float previous_x2 = -1.0f, previous_y2 = -1.0f;
    float last_start = -1.0f;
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

struct PanelState
{
    PanelState();

    // ---- panel message ring, drained by the panel timer ----
    PanelRing Ring;

    PerElement<KALP_SHAPE_Short*> FFX_Short_Shape {};

    // ---- range/offset handles of the (at most two) curve displays ----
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
    PerElement<int32_t> Visual_Slot;

    // ---- visual links: destination, id, kind (VisualLinkKind, -1 none) and values by kind ----
    PerElement<int32_t> Visual_Link_Target;
    PerElement<int32_t> Visual_Link_Id;
    PerElement<int32_t> Visual_Link_Kind;
    PerElement<std::array<float, 4>> Visual_Link_Values;
    std::array<int32_t, 2> Visual_Range_Source { -1, -1 };
    std::array<int32_t, 2> Visual_Offset_Source { -1, -1 };

    // ---- display hover ----
    int32_t Display_Hover_Element = -1;
    bool Display_Hover = false;
    float Display_Hover_Fade = 0.0f;
    bool Display_Menu_Button_Hover = false;

    // ---- element list, owned (elements and list) ----
    std::vector<FFX_Element*>* FFX_List = nullptr;

    // ---- a knob press that has not yet become a host gesture ----
    bool Gesture_Pending = false;
    int32_t Gesture_Element = 0;
    float Gesture_Start_Value = 0.0f;
    // The list generation a press began on, and the host parameter whose gesture the drag began
    // (null until then): a new list during the press ends only that gesture.
    uint32_t Press_Generation = 0;
    const KALP_HOST_PARAM* Press_Record = nullptr;

    // ---- MIDI learn ----
    bool MIDI_Learn_Mode = false;
    bool MIDI_Learn_Armed = false;
    float MIDI_Learn_Blink = 0.0f;
    int32_t MIDI_Learn_Element = 0;
    std::vector<MIDIMAP_Structure*>* MIDI_Map = nullptr;
    // Opaque except over the controls, in the panel picture's pixels; made on the first paint with
    // MIDI learn on and deleted with the element list or a control shown or hidden.
    juce::Image MIDI_Learn_Mask;
    juce::Image MIDI_Learn_Mask_Scaled; // the tint's colour through the mask, at the panel's size
    uint32_t MIDI_Learn_Masks_Made = 0; // for tests and benchmarks

    int32_t Hover_Element = -1;
    bool Pref_Contrast_Labels = false;
    bool Pref_Right_Click_Menu = false;

    // ---- main modules: slave masks, master values and elements, enabled flags ----
    PerElement<uint64_t> Master_Mask {};
    PerElement<uint64_t> Master_Mask_Inverse {};
    std::array<float, kMasters> Master_Level {};
    std::array<int32_t, kMasters> Master_Element;
    // How many entries of Master_Element name each element: most name none, and their value
    // updates need not search the slots.
    PerElement<uint8_t> Master_Slots_Naming {};
    PerElement<bool> FFX_Active;

    // ---- hide and show ----
    PerElement<uint8_t> FFX_Hidden {};
    PerElement<uint8_t> FFX_Show_Controlled {};
    PerElement<uint8_t> FFX_Show_State {};
    PerElement<std::vector<int32_t>*> FFX_Hide_List {};
    PerElement<std::vector<int32_t>*> FFX_Show_List {};

    // ---- visualiser slots (0 input, 1 output) ----
    std::array<int32_t, 2> Visual_Input_Element { -1, -1 };
    std::array<int32_t, 2> Visual_Output_Element { -1, -1 };
    std::array<juce::uint32, 2> Visual_Slot_Colour {};
    int32_t Visual_Display_Mode_Element = -1;
    int32_t Visual_Mode = 0;
    int32_t Visual_Rate_Element = -1;
    std::array<juce::Image, 2> Visual_Slot_Image; // the traces, the size of the output element
    std::array<VisualTrace, 2> Visual_Trace;
    std::array<float, 2> Visual_Slot_Fade { 1.0f, 1.0f }; // the traces' opacity on screen

    // ---- press highlight and knobs that follow their modulation ----
    ElementOverlay Element_Overlay;
    float Overlay_Alpha = 0.0f;
    PressRing Press_Ring_A, Press_Ring_B;
    PerElement<uint8_t> Live_Knob {};
    PerElement<float> Live_Value {};

    int32_t Last_Edited_Element = 0;

    // ---- painting ----
    PerElement<bool> FFX_Dirty;
    // A display's live overlay (meter bar, trace, playhead) moved since the last visual tick: its
    // area is painted again, its cached layers stay as they are.
    PerElement<bool> Overlay_Moved {};
    // The redraw requests (panel_layers.h).
    std::array<bool, redraw_request::count> Layer_Dirty {};
    // The curve layer holds this display switched off: its dark cover, which no new curve changes.
    PerElement<bool> Display_Covered {};
    // The size the layers were built for; -1 rebuilds them at the next paint.
    int32_t Cached_Paint_Width = -1;
    int32_t Cached_Paint_Height = -1;
    float Aspect_Ratio = 3.0f;

    // ---- preferences ----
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

    float Cover_Fade = 1.0f;
    // The processor's records, read-only; not attached until the editor hands them over.
    tessmar::HostParamView HOST_PARAM_List;

    // ---- panel timer: call times, list requests, redraw delays ----
    uint32_t Last_Tick = 0;
    uint32_t Last_Visual_Tick = 0;
    // Milliseconds short of a whole visual tick, carried to the next one's countdowns.
    uint32_t Visual_Carry_Ms = 0;
    // A menu held the timer: the next visual tick covers the whole wait.
    bool Visual_Menu_Wait = false;
    int32_t Empty_List_Poll = 0;
    int32_t Redraw_Countdown = -1;
    float Full_Redraw_Delay = 0.0f;
    float Routing_Fade = 0.0f;
    float Routing_Speed = 0.0f;

    // ---- knob drag ----
    float Knob_Drag_Start_Value = 0.0f;
    int32_t Knob_Drag_Screen_Start[2] = {};
    juce::Point<int> Knob_Drag_Cursor_Home;
    uint32_t Knob_Drag_Time = 0;
    int32_t Knob_Drag_Delta = 0;
    bool Knob_Drag_Fine = false;
    bool Knob_Drag = false;
    int32_t Knob_Drag_Element = -1;
    int32_t Knob_Drag_Last_Element = -1;
    int32_t Knob_Drag_Steps = -1;

    // ---- menu requests served by the panel timer; targets re-resolved by index and generation ----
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
    // Raised by every new element list, so asynchronous callbacks can tell a stale index.
    uint32_t List_Generation = 0;
    // A panel menu or its question is open: the visual tick waits, the ring drain goes on.
    bool Panel_Menu_Open = false;
    // The window of the last menu shown, while it is open: it closes with the panel.
    juce::Component::SafePointer<juce::Component> Open_Menu_Window;

    // ---- step arrow flash and knob hover hints ----
    float Step_Flash = 0.0f;
    bool Step_Flash_Down = true;
    float Step_Flash_Centre[2] = {};
    float Step_Flash_Size[2] = {};
    bool Knob_Arrow_Show = false;
    bool Knob_Arrow_Down = true;
    float Knob_Arrow_Centre[2] = {};
    float Knob_Arrow_Size[2] = {};
    float Knob_Arrow_Fade = 0.0f;

    bool Mouse_Up_Default_Pending = false;
    int32_t Mouse_Up_Default_Element = -1;
    bool Ignore_Next_Press = false;

    bool Knob_Hover = false;
    float Knob_Hover_Fade = 0.0f;
    int32_t Knob_Hover_Element = -1;
    bool Knob_Hover_Restart = false;
    float Knob_Drag_Fade = 0.0f;
    float Knob_Drag_Glow = 0.0f;
    float Knob_Drag_Pulse_Phase = 0.0f;
    float Knob_Drag_Pulse = 0.0f;

    float Wheel_Value = 0.0f;
    int32_t Wheel_Value_Element = -1;
    float Wheel_Highlight = 0.0f;
    bool Wheel_Highlight_On = false;
    int32_t Wheel_Highlight_Element = -1;

    bool Lock_Mode = false;
    bool Lock_Mode_Alt = false;
    float Lock_Mode_Fade = 0.0f;
    float Lock_Mode_Alt_Fade = 0.0f;
    int32_t Mouse_Position[2] = {};
    PerElement<bool> User_Lock {};
    bool User_Lock_Reload = true;

    juce::String Help_Text;
    int32_t Help_Element = -1;
    bool Engine_Alive = false;
    // The host as the editor's opening reports it (the wrapper kind is 0 on Linux).
    int32_t WRAPPER_type = 0;
    juce::String Host_Description;
    // The editor's curve tables, not owned.
    fast_Bezier* fast_bezier = nullptr;

    int32_t Bar_Help_Item = -1;
    int32_t Bar_Help_Shown = -1;
    float Bar_Help_Fade = 0.0f;
    float MIDI_Learn_Flash = 0.0f;
    float MIDI_Learn_Fade = 0.0f;

    // ---- fades of the display handles and the display menu button ----
    float Visual_Handle_Hover_Fade[2][4] = {};
    float Visual_Handle_Active_Fade[2][4] = {};
    float Display_Menu_Button_Fade = 0.0f;

    // ---- about box and drop hints ----
    bool ABOUT_open = false;
    float ABOUT_fade = 0.0f;
    bool ABOUT_link_over = false;
    float ABOUT_link_hover = 0.0f;
    bool Packs_Exist = false;
    // A file dragged over the editor: what a drop would do, each hint with its fade.
    DropHints Drop_Hints;
    float Drop_Update_Fade = 0.0f;
    float Drop_Pack_Fade = 0.0f;
    float Drop_Preset_Fade = 0.0f;

    // ---- engine reports ----
    float Engine_Value = 0.0f;      // the engine value of post engine_value
    bool Engine_Value_Rose = false; // it rose with the last post
    bool Host_Running = false;      // post input_meter: the host runs the audio
    bool Transport_Flag = false;    // post input_meter: the second transport flag
    // Per element: its flash (0..3), raised by the renderer and decayed by the panel timer.
    PerElement<float> FFX_Value_Text_Flash {};
    // Per element: the renderer wants it redrawn on every visual tick.
    PerElement<bool> FFX_Keeps_Animating {};
    // The stamp of the last knob trail received.
    int32_t Trail_Stamp = 0;

    // ---- paint stage and renderer ----
    // The layers (panel_layers.h) and the composite, all of the panel's size; a layer is redrawn
    // only while it is enabled.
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
};

} // namespace tessmar::panel
