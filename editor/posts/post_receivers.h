// The editor's parts as the engine's posts reach them: one small interface per receiver, named
// after its operations. The main frame's dispatcher (post_dispatcher.h) and the editor's tick talk
// to these only, so a part built out later takes the place of today's by implementing the same
// interface, and tests watch the dispatcher through recording receivers. Message thread only.
//
// Payload rules: an operation that takes a pointer to a payload adopts it (frees it or keeps it),
// unless it says otherwise; records passed by reference stay the caller's and are only read.
#pragma once

#include "command_post.h"
#include "panel/panel_layers.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

class SG;
struct KALP_SHAPE_Store;
struct KNOB_DISPLAY_RECORD;
struct SG_EDITOR_SGC_FOR_GUI_UPDATE;
struct VISUALIZER_for_WTS_Structure;

namespace tessmar::editor
{

struct CurveVisualiserCanvas;

// ---- the visual panel ----------------------------------------------------------------------------

// How a panel change drives its element's host parameter.
enum class ParamGesture : int32_t
{
    inside_drag = 0,    // the value inside a running gesture
    drag_begin = 1,     // begins a host gesture; the engine keeps the start value for undo
    drag_end = 2,       // ends it; the engine takes the final value
    one_shot = 3,       // begin, set and end at once; a choice also posts its undo pair
    one_shot_quiet = 4, // the same without posts: a value the engine pushed
};

struct ParamChangeFlags
{
    // A click that would turn a slave off while switching its module on still turns it off.
    bool keep_zero = false;
    // False: only the module switch-on and a value-text request, no host parameter.
    bool to_host = true;
};

class PanelReceiver
{
public:
    virtual ~PanelReceiver() = default;

    // A new element list; false when refused (it then stays the caller's, elements included).
    virtual bool set_FFX_List_And_Rebuild_PANEL(std::vector<FFX_Element*>* list) = 0;
    // A live update of one element: values, flags and the optional shape copy and trail record, which
    // it adopts.
    virtual void set_FFX_UPDATE_PANEL(const posts::element_update& update) = 0;
    // A new curve for one element.
    virtual void set_FFX_UPDATE_WTS_PANEL(int index, KALP_SHAPE_Store* shape) = 0;
    // One block of visualiser data; the caller keeps it.
    virtual void set_FFX_UPDATE_VISUALIZER_PANEL(VISUALIZER_for_WTS_Structure* data) = 0;
    // A new value text of one element (indices outside the list are ignored).
    virtual void set_FFX_Label_Value(int32_t index, const char* text, bool refresh) = 0;
    // Drives one element's host parameter as a gesture would.
    virtual bool Set_Parameter_from_GUI(ParamChangeFlags change, int32_t index, ParamGesture mode, float value) = 0;
    // Shows or hides dependent elements from their switches.
    virtual void update_HIDE_SHOW_FFX() = 0;
    // Recomputes visualiser slot 0 or 1, or (-1) the visualiser mode, and its images.
    virtual void VISUALIZER_Update_States(int32_t slot) = 0;
    // One of the 24 preferences; `from_engine` when a post brought it.
    virtual void set_Preference(int32_t index, bool on, bool from_engine) = 0;

    // Every element and the whole-panel redraw requests marked (when there are elements), and a
    // repaint.
    virtual void redraw_all() = 0;
    // One redraw request marked, and a repaint.
    virtual void redraw_layer(tessmar::panel::redraw_request::Index request) = 0;
    // The engine value that the engine reports every few milliseconds (and whether it rose).
    virtual void set_engine_value(float value) = 0;
    // The host transport as the input meter's post reports it.
    virtual void set_host_transport(bool running, bool second_flag) = 0;
    // One element's generator flag (repaints); indices outside the list are ignored.
    virtual void set_element_sg_flag(int32_t index, bool on) = 0;
    // One element's highlight value; indices outside the list are ignored.
    virtual void set_element_highlight(int32_t index, float value) = 0;
    virtual void set_packs_exist(bool exist) = 0;
    // Switches MIDI-learn mode: a change disarms the learn, and switching it on flashes.
    virtual void set_midi_learn_mode(bool learn) = 0;
    // The learned mappings (the old ones are freed); learning is disarmed.
    virtual void take_MIDI_Map(std::vector<MIDIMAP_Structure*>* map) = 0;
    // Every element's value-text flash cleared; the two visualiser elements recompute their slots.
    virtual void clear_element_flashes() = 0;
    // The editor's engine-alive state (repaints when it changes).
    virtual void set_engine_alive(bool alive) = 0;
};

// ---- the preset bar ---------------------------------------------------------------------------------

class MeterReceiver
{
public:
    virtual ~MeterReceiver() = default;
    // Raises the peaks to the engine's levels (each limited to 0..1).
    virtual void report(float left, float right) = 0;
    // Whether the host has stopped sending audio (repaints when it changes).
    virtual void set_host_stopped(bool stopped) = 0;
    // Without audio the falling peaks stop at 0 (repaints when one was below).
    virtual void hold_peaks_at_zero() = 0;
};

class PresetSelectorReceiver
{
public:
    virtual ~PresetSelectorReceiver() = default;
    // Shows a name before the list is rebuilt; true when it differs from the one shown.
    virtual bool set_Displayed_preset_when_not_refreshed_yet(const juce::String& name) = 0;
    // Selects the item that holds the name (a preset chosen by MIDI).
    virtual void set_current_selection_from_preset_name(const juce::String& name) = 0;
};

class PresetBarReceiver
{
public:
    virtual ~PresetBarReceiver() = default;

    virtual PresetSelectorReceiver& selector_receiver() = 0;
    // Either meter may be absent.
    virtual MeterReceiver* meter(bool output) = 0;

    // Reads every preset file under the presets folder into the cache again.
    virtual void rebuildCacheFromDisk() = 0;
    // Rebuilds the selector's items from the cache; `name` (or null) is shown as selected.
    virtual void refresh_preset_list(char* name) = 0;
    // Adds (extension made ".txt" unless it is that in any letter case) or removes one preset file in
    // the cache.
    virtual void preset_cache_add_or_delete(juce::String path, bool add) = 0;
    // The engine wrote no file for a save; `restored`: it went back to the preset name it had
    // before, so the bar shows that preset's edited mark again.
    virtual void preset_save_failed(bool restored) = 0;
    // The engine loaded a preset by MIDI ("Name" or "Pack/Name"): it is the bar's current preset in
    // every respect, as if chosen on the bar (selection, file for auto-saves, pack, favourite), and
    // not edited.
    virtual void preset_switched_by_midi(const juce::String& name) = 0;
    // Preference `index` as the engine holds it after a write: the settings panel's toggle shows it.
    virtual void set_preference_toggle(int index, bool on) = 0;
    virtual void set_PRESET(juce::String name, bool edited, bool b2, bool b3, int i1, int lock_mode, bool learn,
                            bool b5) = 0;
    virtual void set_pack_list(const juce::StringArray& packs) = 0;
    // The knob undo and redo buttons' states (repaints).
    virtual void set_undo_redo(bool undo, bool redo) = 0;
    // The device name of the structure, for the bar and its selector (whole characters, 127 bytes
    // at most).
    virtual void set_device_name(const char* name) = 0;
    // The MIDI flags of the learn post and the number of learned mappings (repaints).
    virtual void set_midi_state(bool learn, bool second_flag, bool third_flag, int mappings) = 0;
    // MIDI arrived: the activity counter steps (0 after 4) and the activity flash lights.
    virtual void midi_activity() = 0;
    // The editor's engine-alive state for the bar, its selector and the selector's arrows (repaints
    // when it changes).
    virtual void set_engine_alive(bool alive) = 0;

    // ---- what a file dropped on the editor does to the bar ----
    // Installs a preset pack archive.
    virtual void import_PRESET_Pack(juce::String path) = 0;
    // The pack folder whose presets the selector shows; empty when it shows no pack.
    virtual juce::String shown_pack_folder() = 0;
};

// ---- the shape-generator editor --------------------------------------------------------------------

class CurveViewReceiver
{
public:
    virtual ~CurveViewReceiver() = default;

    // Binds the view to the generator: its current morph shape becomes the editable one.
    virtual void update_SG_Current(SG* sg) = 0;
    // Selects the morph shape nearest the generator's morph position.
    virtual void reset_SG_SHAPE_SELECT() = 0;
    // Makes the enabled visualiser images again for the part of the curve shown (visualiser_view_changed), or asks for
    // the visualiser states once while none have come (no_visualiser_states).
    virtual void VISUALIZER_Update_States() = 0;
    // The visualiser window takes the zoom window, then the visualiser states are made again.
    virtual void show_zoom_in_visualiser() = 0;
    // Pencil and gesture state cleared, every segment deselected, the morph shape picked again (the
    // undo history goes when it changed).
    virtual void reset_for_new_generator() = 0;
    virtual void clear_shape_history() = 0;
    // End of a multi-shape edit: the undo history goes when the edit left the shape it started on.
    virtual void end_multi_shape_edit() = 0;
    // The engine's version of the edited shape; `multi` while a multi-shape edit runs.
    virtual void take_engine_shape(KALP_SHAPE_Store& shape, bool multi) = 0;
    // The engine's zoom: the display window as sent, the zoom window moved into 0..1 and widened.
    virtual void set_zoom_window(std::array<float, 2> display, std::array<float, 2> zoom, bool bipolar) = 0;
    // Lights flash 0 (tool reset) or 1 (the engine's second flash).
    virtual void flash(int which) = 0;
    virtual void highlight_segments() = 0;
    virtual void set_visualiser_states(std::array<juce::Colour, 2> colours, std::array<uint8_t, 2> switches) = 0;
    // The live state of the edited generator.
    virtual void take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state) = 0;
    // The edited shape's phase multiplier and its whole curve, when the view has an editable shape.
    virtual void set_shape_speed(float sp) = 0;
    virtual void take_current_shape(KALP_SHAPE_Store& shape) = 0;
    // What the engine's visualiser blocks are drawn into; null when the view has none.
    virtual CurveVisualiserCanvas* visualiser_canvas() = 0;
    virtual void lay_out() = 0;
};

class ToolPanelReceiver
{
public:
    virtual ~ToolPanelReceiver() = default;
    virtual void update_SG_Current(SG* sg) = 0;
    virtual void reset_SG_SHAPE_SELECT() = 0;
    // Preferences 0, 1, 7, 10, 12, 13 and 14.
    virtual void set_Preference(int index, bool on) = 0;
    // Back to the first drawing tool (restore_from_clicked), repainted.
    virtual void reset_tool() = 0;
    // The generator's mode changed: update_visible_elements, Update_SHAPE_DRAW(false), layout,
    // repaint.
    virtual void mode_changed() = 0;
    // The block-select tool, as its button would (tool_block_editor).
    virtual void select_block_tool() = 0;
    // The knobs of the 18 slots follow the engine, except one being dragged; the MORPH knob stays
    // while the generator has a mix shape.
    virtual void take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state) = 0;
    // The transient message over the panel, fading out.
    virtual void show_message(const juce::String& text) = 0;
};

class BrowserReceiver
{
public:
    virtual ~BrowserReceiver() = default;
    virtual void update_SG_Current(SG* sg) = 0;
    // The previews and their strip repainted and laid out for the newly selected shape.
    virtual void reselect() = 0;
    virtual void mode_changed() = 0;
};

class ShapeEditorReceiver
{
public:
    virtual ~ShapeEditorReceiver() = default;

    // The curve view, the tool panel and the shape browser; each may be absent.
    virtual CurveViewReceiver* curve() = 0;
    virtual ToolPanelReceiver* tools() = 0;
    virtual BrowserReceiver* shape_browser() = 0;

    virtual bool is_shown() const = 0;
    // Shown and enabled, or hidden.
    virtual void show(bool shown) = 0;
    // The window and its parts take the generator (the frame's copy) and lay out again.
    virtual void bind(SG* sg) = 0;
    // The curve view's share of the width; a change lays the window out again.
    virtual void set_curve_view_fraction(float fraction) = 0;
    // Takes mouse clicks for itself and its children.
    virtual void take_mouse_clicks() = 0;
    virtual void command(int id) = 0;
    virtual void lay_out() = 0;
    virtual void set_undo_all_shapes(bool available) = 0;
    // The shape the tool panel edits.
    virtual int current_shape_index() const = 0;
    // Preferences for the parts: 0, 1, 7, 10, 12, 13 and 14 to the tool panel, 16 and 22 to the
    // curve view; the others have nothing here.
    virtual void take_preference(int index, bool on) = 0;
};

// ---- the main frame ----------------------------------------------------------------------------------

class FrameReceiver
{
public:
    virtual ~FrameReceiver() = default;

    // The structure's width-to-height lock: the cover shows again and the frame lays out.
    virtual void set_panel_proportion(float ratio) = 0;
    virtual void lay_out() = 0;
    virtual void repaint_frame() = 0;
    // Rebuilds the pack list; true when it holds at least one pack folder.
    virtual bool REFRESH_PRESET_PACK() = 0;
    virtual const juce::StringArray& packs() const = 0;
    virtual void set_PRESET(juce::String name, bool edited, bool b2, bool b3, int i1, int lock_mode, bool learn,
                            bool b5) = 0;

    // The shape-editor session: the frame's copy of the edited generator (owned), the one window
    // (null until the engine first sends a generator) and the 24 preferences kept for it.
    virtual SG* edited_sg() = 0;
    // The old copy is deleted.
    virtual void adopt_edited_sg(SG* sg) = 0;
    virtual ShapeEditorReceiver* shape_editor_window() = 0;
    // Creates the window for the copy, visible among the frame's children, and hands it the
    // preferences kept so far.
    virtual ShapeEditorReceiver& create_shape_editor_window() = 0;
    virtual bool& kept_preference(int index) = 0;
};

// Everything one batch of posts may reach.
struct PostReceivers
{
    FrameReceiver& frame;
    PanelReceiver* panel = nullptr;
    PresetBarReceiver* bar = nullptr;
};

} // namespace tessmar::editor
