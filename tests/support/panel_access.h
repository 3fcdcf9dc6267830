// Test access to the panel: how tests, benchmarks and the editor host look inside it. They read
// what the panel keeps between events, record by record, and set up a gesture's middle, a fade or a
// mark through the helpers below, each named for what it stands for. The editor never does; it uses
// the panel's public interface.
#pragma once

#include "panel/KALP_FINAL_FX_PANEL.h"

struct PanelAccess
{
    using Panel = KALP_FINAL_FX_PANEL;

    // ---- what the panel keeps, read-only ----
    static const tessmar::panel::ElementList& model(const Panel& p) noexcept { return p.model; }
    static const tessmar::panel::VisualLinks& links(const Panel& p) noexcept { return p.links; }
    static const tessmar::panel::MasterModules& masters(const Panel& p) noexcept { return p.masters; }
    static const tessmar::panel::HideShow& hide_show(const Panel& p) noexcept { return p.hide_show; }
    static const tessmar::panel::VisualiserSlots& visualiser(const Panel& p) noexcept { return p.visualiser; }
    static const tessmar::panel::PressOverlay& overlay(const Panel& p) noexcept { return p.overlay; }
    static const tessmar::panel::DisplayHandles& displays(const Panel& p) noexcept { return p.displays; }
    static const tessmar::panel::PressState& press(const Panel& p) noexcept { return p.press; }
    static const tessmar::panel::KnobDrag& knob_drag(const Panel& p) noexcept { return p.knob_drag; }
    static const tessmar::panel::PointerHints& hints(const Panel& p) noexcept { return p.hints; }
    static const tessmar::panel::AboutBox& about(const Panel& p) noexcept { return p.about; }
    static const tessmar::panel::PanelClock& clock(const Panel& p) noexcept { return p.clock; }
    static const tessmar::panel::PanelFades& fades(const Panel& p) noexcept { return p.fades; }
    static const tessmar::panel::KnobFades& knob_fades(const Panel& p) noexcept { return p.knob_fades; }
    static const tessmar::panel::MenuRequests& menus(const Panel& p) noexcept { return p.menus; }
    static const tessmar::panel::LockMarks& locks(const Panel& p) noexcept { return p.locks; }
    static const tessmar::panel::MidiLearn& midi_learn(const Panel& p) noexcept { return p.midi_learn; }
    static const tessmar::panel::RedrawMarks& marks(const Panel& p) noexcept { return p.marks; }
    static const tessmar::panel::PaintStage& stage(const Panel& p) noexcept { return p.stage; }
    static const tessmar::panel::LiveValues& live_values(const Panel& p) noexcept { return p.live_values; }
    static const tessmar::panel::EngineReports& engine(const Panel& p) noexcept { return p.engine; }
    static const tessmar::panel::HostLinks& host_links(const Panel& p) noexcept { return p.host_links; }
    static const tessmar::panel::HelpLine& help(const Panel& p) noexcept { return p.help; }
    static const tessmar::panel::PanelPreferences& prefs(const Panel& p) noexcept { return p.prefs; }

    // ---- the help line and MIDI learn ----
    // The pointer rests on element `index`, whose label gives this help text.
    static void show_element_help(Panel& p, int32_t index, const juce::String& text)
    {
        p.help.Help_Element = index;
        p.help.Help_Text = text;
    }
    // In MIDI learn, a click armed element `index`: the next controller the engine hears maps to it.
    static void arm_midi_learn(Panel& p, int32_t index) noexcept
    {
        p.midi_learn.MIDI_Learn_Armed = true;
        p.midi_learn.MIDI_Learn_Element = index;
    }
    // The user locks are read again from their file when next needed, as in a new panel.
    static void forget_user_locks(Panel& p) noexcept
    {
        p.locks.User_Lock.fill(false);
        p.locks.User_Lock_Reload = true;
    }

    // ---- redraw marks ----
    // What a change marks for the next paint, and what a paint that drew it clears.
    static void mark_element(Panel& p, size_t index) noexcept { p.marks.FFX_Dirty[index] = true; }
    static void mark_layer(Panel& p, size_t layer) noexcept { p.marks.Layer_Dirty[layer] = true; }
    static void unmark_element(Panel& p, size_t index) noexcept { p.marks.FFX_Dirty[index] = false; }
    static void unmark_layer(Panel& p, size_t layer) noexcept { p.marks.Layer_Dirty[layer] = false; }
    static void unmark_elements(Panel& p) noexcept { p.marks.FFX_Dirty.fill(false); }
    static void unmark_layers(Panel& p) noexcept { p.marks.Layer_Dirty.fill(false); }

    // ---- the layout ----
    // The proportions a panel holds before its first resize: the next layout sets them again.
    // The layer images are made again at the next paint, as after a new size.
    static void rebuild_layers(Panel& p) noexcept { p.stage.Cached_Paint_Width = -1; }
    static void forget_proportions(Panel& p) noexcept
    {
        p.stage.Aspect_Ratio = tessmar::panel::PaintStage {}.Aspect_Ratio;
    }

    // ---- the element list's links ----
    // The value that element `index` last gave its link (entry 1 a range, 2 an offset), as its
    // updates bring it.
    static void set_link_value(Panel& p, size_t index, size_t entry, float value) noexcept
    {
        p.links.Visual_Link_Values[index][entry] = value;
    }

    // ---- the pointer ----
    // The pointer rests on a knob (-1: the hover state without a knob found), or on a curve display.
    static void hover_knob(Panel& p, int32_t index = -1) noexcept
    {
        p.hints.Knob_Hover = true;
        p.hints.Knob_Hover_Element = index;
    }
    static void hover_display(Panel& p, int32_t index = -1) noexcept
    {
        p.displays.Display_Hover = true;
        p.displays.Display_Hover_Element = index;
    }

    // ---- the panel timer ----
    // A button press asks for a whole redraw `ticks` visual ticks later (0 lets it lapse), and again
    // when `delay` has fallen to 0 at 10 per second of the animations' time.
    static void redraw_in_ticks(Panel& p, int32_t ticks) noexcept { p.clock.Redraw_Countdown = ticks; }
    static void redraw_after_delay(Panel& p, float delay) noexcept { p.clock.Full_Redraw_Delay = delay; }

    // ---- fades and flashes ----
    // A fade or flash stopped at `value` (0..1, a flash up to its start), as a frame between two
    // visual ticks shows it.
    static void set_fade(Panel& p, float tessmar::panel::PanelFades::*fade, float value) noexcept
    {
        p.fades.*fade = value;
    }
    static void set_fade(Panel& p, float tessmar::panel::KnobFades::*fade, float value) noexcept
    {
        p.knob_fades.*fade = value;
    }

    // ---- menu requests the next visual tick serves ----
    static void request_lock_menu(Panel& p) { p.request_lock_menu(); }
    static void request_knob_menu(Panel& p, int32_t index) { p.request_knob_menu(index); }
    // The morph menu of display `target` among `count` shapes, asked by knob `source` at `position`;
    // the panel takes the curve.
    static void request_morph_menu(Panel& p, int32_t target, KALP_SHAPE_Store* shape, int32_t count, int32_t source,
                                   float position)
    {
        p.request_morph_menu(target, shape, count, source, position);
    }
    // A fine click on knob `index` asked for the morph menu: the menu's choices act on it.
    static void morph_menu_from_knob(Panel& p, int32_t index) noexcept
    {
        p.knob_drag.Knob_Drag = false;
        p.knob_drag.Knob_Drag_Element = index;
    }

    // ---- the element list's derived state ----
    // Every main module on: the masters' values that enable their slaves.
    static void switch_on_masters(Panel& p) noexcept { p.masters.Master_Level.fill(1.0f); }
    // Element `index` follows master slot `slot` (element `master`, -1 none) at `level`.
    static void slave_to_master(Panel& p, size_t index, size_t slot, int32_t master, float level) noexcept
    {
        p.masters.Master_Mask[index] = uint64_t { 1 } << slot;
        p.masters.Master_Level[slot] = level;
        p.masters.Master_Element[slot] = master;
    }
    // Element `index` enabled or not, as its masters and hide flags would leave it.
    static void set_element_enabled(Panel& p, size_t index, bool on) noexcept { p.masters.FFX_Active[index] = on; }
    // Curve display `index` sits in display slot `slot` (0 or 1; others have no handles).
    static void place_display(Panel& p, size_t index, int32_t slot) noexcept { p.links.Visual_Slot[index] = slot; }
    // Knobs `range` and `offset` set the band of display `display`, as their labels would link them.
    static void link_band(Panel& p, size_t display, size_t range, size_t offset) noexcept
    {
        p.links.Visual_Link_Target[display] = static_cast<int32_t>(display);
        p.links.Visual_Link_Id[range] = p.links.Visual_Link_Id[offset] = static_cast<int32_t>(display);
        p.links.Visual_Link_Kind[range] = tessmar::panel::link_range;
        p.links.Visual_Link_Kind[offset] = tessmar::panel::link_offset;
    }
    // The range and offset elements the display handles found in an earlier list.
    static void remember_band_sources(Panel& p, std::array<int32_t, 2> range, std::array<int32_t, 2> offset) noexcept
    {
        p.links.Visual_Range_Source = range;
        p.links.Visual_Offset_Source = offset;
    }
    // A hide or show list as a label gives it (the panel takes it), its entries unchecked.
    static void set_hide_list(Panel& p, size_t index, std::vector<int32_t>* list) noexcept
    {
        p.hide_show.FFX_Hide_List[index] = list;
    }
    static void set_show_list(Panel& p, size_t index, std::vector<int32_t>* list) noexcept
    {
        p.hide_show.FFX_Show_List[index] = list;
    }
    // A compact curve left at `index` by an earlier list (the panel takes it).
    static void leave_short_shape(Panel& p, size_t index, KALP_SHAPE_Short* shape) noexcept
    {
        p.model.FFX_Short_Shape[index] = shape;
    }

    // ---- the visualiser ----
    // Slot `slot` draws its trace into `image` over element `element`, the trace ending where `end` says.
    static void show_trace(Panel& p, size_t slot, const juce::Image& image, int32_t element,
                           const tessmar::panel::VisualTrace& end)
    {
        p.visualiser.Visual_Slot_Image[slot] = image;
        p.visualiser.Visual_Output_Element[slot] = element;
        p.visualiser.Visual_Trace[slot] = end;
    }
    static void set_trace_end(Panel& p, size_t slot, const tessmar::panel::VisualTrace& end) noexcept
    {
        p.visualiser.Visual_Trace[slot] = end;
    }
    static void set_trace_colour(Panel& p, size_t slot, juce::uint32 argb) noexcept
    {
        p.visualiser.Visual_Slot_Colour[slot] = argb;
    }

    // ---- a press and a drag in their middle ----
    // The press that began the host gesture found the control at `value`.
    static void start_gesture_at(Panel& p, float value) noexcept { p.press.Gesture_Start_Value = value; }
    // A press on element `index` sets its default when released.
    static void default_on_release(Panel& p, int32_t index) noexcept
    {
        p.press.Mouse_Up_Default_Pending = true;
        p.press.Mouse_Up_Default_Element = index;
    }
    // Knob `index` is dragged (`dragging`), or only followed by the drag's fade-out (`fading`).
    static void drag_knob(Panel& p, int32_t index, bool dragging = true) noexcept
    {
        p.knob_drag.Knob_Drag = dragging;
        p.knob_drag.Knob_Drag_Element = index;
    }
    static void fade_out_knob_drag(Panel& p, int32_t index) noexcept { p.knob_drag.Knob_Drag_Last_Element = index; }
    static void forget_knob_drag(Panel& p) noexcept
    {
        p.knob_drag.Knob_Drag_Element = p.knob_drag.Knob_Drag_Last_Element = -1;
    }
    // The pointer rests on element `index` (MIDI learn's target outline).
    static void hover_element(Panel& p, int32_t index) noexcept { p.hints.Hover_Element = index; }
    // The press highlight and the two press rings a press on a button leaves for the marks layer.
    static void show_press_highlight(Panel& p, const tessmar::panel::ElementOverlay& overlay) noexcept
    {
        p.overlay.Element_Overlay = overlay;
    }
    static void show_press_rings(Panel& p, const tessmar::panel::PressRing& a,
                                 const tessmar::panel::PressRing& b = {}) noexcept
    {
        p.overlay.Press_Ring_A = a;
        p.overlay.Press_Ring_B = b;
    }
    // A display's handle fades (entry kHandleGrip, kHandleTop or kHandleBottom) stopped at a value.
    static void set_handle_fades(Panel& p, size_t slot, size_t entry, float hover, float active = 0.0f) noexcept
    {
        p.fades.Visual_Handle_Hover_Fade[slot][entry] = hover;
        p.fades.Visual_Handle_Active_Fade[slot][entry] = active;
    }

    // ---- locks and MIDI learn ----
    // The user locks as read from their file: the elements listed are locked.
    static void set_user_locks(Panel& p, std::initializer_list<size_t> locked) noexcept
    {
        p.locks.User_Lock.fill(false);
        for (const size_t i : locked)
            p.locks.User_Lock[i] = true;
        p.locks.User_Lock_Reload = false;
    }
    // The mask is made again on the next paint in MIDI learn, as after a new list.
    static void forget_midi_learn_mask(Panel& p) { p.midi_learn.MIDI_Learn_Mask = juce::Image(); }

    // ---- what the renderer keeps ----
    // Layer `layer` composited at `opacity` (0 leaves it out of the picture).
    static void set_layer_opacity(Panel& p, size_t layer, float opacity) noexcept
    {
        p.stage.Layer_Enable[layer] = opacity;
    }
    // The panel picture as loaded (an invalid image: none), or the resource it is loaded from.
    static void set_picture(Panel& p, const juce::Image& picture) { p.stage.Background_Image = picture; }
    static void set_picture_resource(Panel& p, const char* name) noexcept { p.stage.Background_Resource = name; }
    // The glow sprite is made again on the next paint.
    static void forget_glow_sprite(Panel& p) { p.stage.Glow_Sprite = juce::Image(); }
    // Element `index`'s value text flashes at `flash` (1 just changed), or it keeps animating.
    static void flash_value_text(Panel& p, size_t index, float flash) noexcept
    {
        p.live_values.FFX_Value_Text_Flash[index] = flash;
    }
    static void keep_animating(Panel& p, size_t index) noexcept { p.live_values.FFX_Keeps_Animating[index] = true; }
    // Nothing left to draw: no element marked, flashing or animating.
    static void settle_elements(Panel& p) noexcept
    {
        p.marks.FFX_Dirty.fill(false);
        p.live_values.FFX_Keeps_Animating.fill(false);
        p.live_values.FFX_Value_Text_Flash.fill(0.0f);
    }

    // ---- the ring the panel timer drains ----
    static bool push_ring_message(Panel& p, FINAL_FX_PANEL_RING_MESSAGE* m) noexcept { return p.post_ring.push(m); }
    static uint64_t ring_messages_read(const Panel& p) noexcept { return p.post_ring.RING_Read.load(); }
    static void drain_ring(Panel& p) { p.post_ring.drain(p, p.element_count()); }
};
