// The visual panel below the preset bar: it draws the element list that the engine sends and turns
// gestures into parameter changes. Everything is drawn with juce::Graphics on the message thread.
#pragma once

#include "about_box.h"
#include "command_post.h"
#include "element_kinds.h"
#include "gui/tick_timer.h"
#include "panel_state.h"
#include "posts/post_receivers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

struct VISUALIZER_for_WTS_Structure;

namespace tessmar::panel
{
struct MenuHold;
struct MorphMenuChoice;
} // namespace tessmar::panel
namespace tessmar::gui
{
class CustomPopupMenu;
}

class KALP_FINAL_FX_PANEL : public juce::Component,
                            public POST_SENDER,
                            public tessmar::gui::TickTimer,
                            public juce::Label::Listener,
                            private juce::ChangeListener,
                            public juce::DragAndDropContainer,
                            public tessmar::editor::PanelReceiver
{
public:
    static constexpr int kTimerMs = 5;
    // Timer periods with the "Fast Animation" preference on and off.
    static constexpr int kFastTimerMs = 1;
    static constexpr int kSlowTimerMs = 35;

    KALP_FINAL_FX_PANEL();
    ~KALP_FINAL_FX_PANEL() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    void handleCommandMessage(int id) override;
    void timerCallback() override;
    void labelTextChanged(juce::Label* label) override;

    // ---- pointer gestures (message thread) ----
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // Gives the panel its proportions and the visualiser its mode again (a zero size changes nothing).
    void resized() override;

    // Deletes every element and the list.
    void clear_and_delete_FFX_ALL_ELEMENTS();
    // Clears the hide and show flags and frees every hide and show list.
    void delete_HIDE_SHOW_FFX_MAP();

    // ---- the element model ----
    // Recomputes every element's enabled flag from its masters and the hide and show flags.
    void update_ACTIVE_OR_SLAVE();
    // Rebuilds the visual links: which display each range, offset or shape control feeds.
    void update_VISUAL_DST_SRC();
    // Switches on the main module of master slot 0..31 (its switch element, as a change with undo).
    // True when a switch went on: one that is already on, or has no host parameter, stays as it is.
    bool Activate_Master(int slot);
    // Marks an element for redrawing (with a knob's linked display) and repaints; `element` may be
    // null. With `flash` the element becomes live, unless it already is.
    void FFX_OR_repaint(int32_t index, FFX_Element* element = nullptr, bool flash = false);

    // A new vector of new copies of `element`, one per cell of a columns x rows grid inside its
    // rectangle plus a centred row of `extra` cells below it, each inset by 35 % of its cell times the
    // pads: the extra row first, then the grid from its bottom row up. Null for a grid without cells.
    // The caller owns the vector and its elements.
    static std::vector<FFX_Element*>* get_Button_Sub_Element(const FFX_Element* element, int columns, int rows,
                                                             int extra, float padX, float padY);
    // Label tests, computed from the label on first use and cached in the element.
    static bool FFX_PROPS_NOCURVEDRAW(FFX_Element* element);
    static bool FFX_PROPS_ALLOW_EDIT(FFX_Element* element);

    // ---- what the engine's posts and the editor's tick do to the panel ----
    bool set_FFX_List_And_Rebuild_PANEL(std::vector<FFX_Element*>* list) override;
    void set_FFX_UPDATE_PANEL(const posts::element_update& update) override;
    void set_FFX_UPDATE_WTS_PANEL(int index, KALP_SHAPE_Store* shape) override;
    void set_FFX_UPDATE_VISUALIZER_PANEL(VISUALIZER_for_WTS_Structure* data) override;
    void set_FFX_Label_Value(int32_t index, const char* text, bool refresh) override;
    using ParamGesture = tessmar::editor::ParamGesture;
    using ParamChangeFlags = tessmar::editor::ParamChangeFlags;
    bool Set_Parameter_from_GUI(ParamChangeFlags change, int32_t index, ParamGesture mode, float value) override;
    void update_HIDE_SHOW_FFX() override;
    void VISUALIZER_Update_States(int32_t slot) override;
    void set_Preference(int32_t index, bool on, bool from_engine) override;
    void redraw_all() override;
    void redraw_layer(tessmar::panel::redraw_request::Index request) override;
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
    // Elements in the list (at most 256).
    size_t element_count() const noexcept;
    // redraw_all's marks without the repaint, for use inside a paint.
    void mark_all_dirty();
    // Reads the user locks from their file the first time they are needed (never inside a paint).
    void ensure_user_locks();

    // The paint stage: layer images at the panel's size, the element renderer, then the top line,
    // the cover, the file-drop hints and the help line.
    void FFX_OR_paint(juce::Graphics& g);
    // The element renderer: the marked layers redrawn, composited and painted, then the live pass.
    void FFX_OR_render(juce::Graphics& g);
    // An element's rectangle in pixels; damaged values give an empty or bounded rectangle.
    juce::Rectangle<float> element_pixels(const FFX_Element& e) const;
    // The band of the bar's interactive help at the panel's bottom: below the lowest title or value
    // text of the visible elements, but never lower than a line's height, nor taller than a twelfth.
    juce::Rectangle<int> bar_help_band() const;

    // ---- the element families' drawings (message thread, inside the paint) ----
    // One knob: pointer at value 0, arc at value 2 (the same drawing in layer 4 and live).
    void draw_knob(juce::Graphics& g, size_t index, const FFX_Element& e);
    // The lit part of a button or of a grid's selected cell.
    void draw_button(juce::Graphics& g, const FFX_Element& e);
    // The vertical window of a display's curve that its range and offset controls show (the
    // whole display without them), in pixels.
    struct CurveWindow
    {
        float r = 1.0f, o = 0.5f;
        bool zoomed = false;
        float top = 0.0f, height = 0.0f;
        int destination = -1;
    };
    CurveWindow curve_window(size_t index, juce::Rectangle<float> pixels);
    // What moves over an enabled display: meter bar and readout, edit icon, traces, playhead and
    // start marker, trail points.
    void draw_display_overlays(juce::Graphics& g, size_t index, FFX_Element& e);
    // Everything drawn on every paint over the composite, in order.
    void draw_live_pass(juce::Graphics& g);
    // The press highlight of the element overlay record and the two press rings.
    void draw_press_overlays(juce::Graphics& g);
    // The MIDI-learn overlay: heading, tint outside the controls, target, socket, mappings, pulse.
    void draw_midi_learn(juce::Graphics& g);
    // A knob's marking disc (the element's width less 12.7 % on each side, on its centre).
    juce::Rectangle<float> marking_disc(const FFX_Element& e) const;
    // A display's grid with its zoom marks (layer 1) and its curve (layer 2).
    void draw_grid(juce::Graphics& g, size_t index, const FFX_Element& e);
    void draw_curve(juce::Graphics& g, size_t index, FFX_Element& e);

    // Whether the visual tick drops a repaint when the frame would equal the last one painted (on
    // unless switched off, for comparing runs both ways). Process-wide.
    static void set_unchanged_frame_skipping(bool on);

    // ---- what the main frame asks of the panel ----
    // The black cover over the panel while the editor fades in (0 none, 1 all).
    void set_cover(float fade) noexcept;
    // Lock mode shows the user locks (`user`, read from their file here, never in a paint) or the
    // preset's locks (`alt`); neither with both false.
    void set_lock_mode(bool user, bool alt);
    bool midi_learn_on() const noexcept;
    // Whether any preset pack is installed, as the help texts tell it.
    bool packs_exist() const noexcept;
    // The help line's text and the element it is about (-1: none).
    const juce::String& help_text() const noexcept;
    int32_t help_element() const noexcept;
    // The help line took another text: the panel forgets its own, so that the next element it
    // hovers is offered again.
    void forget_help() noexcept;
    // The preset bar's item under the pointer (-1 none), whose help the panel's bar band shows;
    // `shown` also makes it the item the band fades out with. Repaints on a change.
    void hover_bar_item(int32_t item, bool shown);
    int32_t bar_help_item() const noexcept;
    // Opens the about box when it is closed, closes it when it is open.
    void toggle_about();
    bool about_open() const noexcept;
    // The processor's host-parameter records, handed over once: the elements take their values.
    bool host_parameters_attached() const noexcept;
    void attach_host_parameters(const tessmar::HostParamView& records);
    // The editor's curve tables (not owned) and the icon drawn on a curve display's zoom handle.
    void set_curve_tables(fast_Bezier* tables) noexcept;
    void set_zoom_icon(const juce::Path& icon);
    // The host as the editor's opening reports it, for the about box.
    void set_host(int32_t wrapper_kind, const juce::String& description);
    // The hints a file dragged over the editor shows until its drop or exit.
    tessmar::panel::DropHints& drop_hints() noexcept;
    const tessmar::panel::DropHints& drop_hints() const noexcept;

private:
    friend struct PanelAccess;              // tests, benchmarks and the editor host look inside
    friend struct tessmar::panel::MenuHold; // holds the menu flag while a menu is open

    // ---- the panel's state, by owner (see panel_state.h) ----
    // panel_elements.cpp: the element list and what it derives from the labels.
    tessmar::panel::ElementList model;
    tessmar::panel::VisualLinks links;
    tessmar::panel::MasterModules masters;
    tessmar::panel::HideShow hide_show;
    tessmar::panel::VisualiserSlots visualiser;
    tessmar::panel::PressOverlay overlay;
    // panel_gestures.cpp
    tessmar::panel::DisplayHandles displays;
    tessmar::panel::PressState press;
    tessmar::panel::KnobDrag knob_drag;
    tessmar::panel::PointerHints hints;
    tessmar::panel::AboutBox about;
    // panel_timer.cpp: the ring it drains, its clock, and every fade.
    tessmar::panel::PanelRing post_ring;
    tessmar::panel::PanelClock clock;
    tessmar::panel::PanelFades fades;
    tessmar::panel::KnobFades knob_fades;
    // panel_menus.cpp
    tessmar::panel::MenuRequests menus;
    // panel_marks.cpp
    tessmar::panel::LockMarks locks;
    tessmar::panel::MidiLearn midi_learn;
    // panel_render.cpp and panel_paint.cpp
    tessmar::panel::RedrawMarks marks;
    tessmar::panel::PaintStage stage;
    // panel_live_updates.cpp
    tessmar::panel::LiveValues live_values;
    // panel_entry_points.cpp: what the engine and the editor hand over.
    tessmar::panel::EngineReports engine;
    tessmar::panel::HostLinks host_links;
    tessmar::panel::HelpLine help;
    tessmar::panel::DropHints drops;
    // panel_preferences.cpp
    tessmar::panel::PanelPreferences prefs;

    using FrameKey = std::array<float, 48>;

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // Replaces element `index`'s compact curve by a copy of `shape` when the element has a curve of
    // its own; a changed phase multiplier goes to the element's curve. True when it changed.
    bool replace_shape_cache(int32_t index, const KALP_SHAPE_Store& shape);
    // Layer 1 or 2: the grids or curves of the dirty displays (all of them with `all_curves`).
    void draw_curve_layer(juce::Graphics& g, size_t layer, bool all_curves);
    // Layer 6: the lock and kind marks, the whole layer at once.
    void draw_marks_layer(juce::Graphics& g);
    void fill_marking(juce::Graphics& g, const FFX_Element& e);
    void outline_marking(juce::Graphics& g, const FFX_Element& e, float width, float corner);
    void make_midi_learn_mask();
    // Layers 3 and 4: the dirty buttons and knobs, each cleared and drawn alone.
    void draw_buttons_layer(juce::Graphics& g);
    void draw_knobs_layer(juce::Graphics& g);
    // Layer 0: the panel picture and the titles; layer 5: value texts and lit-button titles.
    void draw_titles_layer(juce::Graphics& g);
    void draw_value_texts_layer(juce::Graphics& g);

    // ---- the panel timer ----
    // The timer moves the animations by one timer period per visual tick (with the 1 ms period and
    // the 6 ms interval, a rate r per second moves r / 6 per second). The editor's tick comes every
    // millisecond only while the user works and less often otherwise, so a visual tick takes the time
    // since the last one at that share, and the countdowns count the visual ticks that time holds:
    // every cadence gives the same times.
    struct VisualPace
    {
        uint32_t period_ms; // the timer's period
        uint32_t tick_ms;   // the time between two visual ticks at that period
    };
    static VisualPace visual_pace(int timer_ms, bool fast) noexcept;
    struct VisualStep
    {
        float dt = 0.0f;    // seconds the animations advance
        uint32_t ticks = 0; // visual ticks for the countdowns
    };
    VisualStep visual_step(uint32_t elapsed_ms) noexcept;
    void visual_tick(VisualStep step);
    void animate_knob_drag(float dt);
    void repaint_drag_element();
    bool element_view_dirty() const noexcept;
    // A dirty mark that cannot change what the element shows (it is kept for the next paint).
    bool shows_same_when_dirty(size_t index) const noexcept;
    // The screen area an element's drawing covers, for a repaint of that element alone.
    juce::Rectangle<int> element_area(const FFX_Element& e) const;
    FrameKey frame_key() const;
    void remember_painted_frame(const juce::Graphics& g);
    // A repaint, unless nothing the frame shows has changed since the last whole frame painted.
    void request_frame();

    // ---- the menus that gestures request ----
    void request_lock_menu();
    void request_knob_menu(int32_t index);
    // The morph menu of display `target` for knob `source` at `source_value`, with a copy of the
    // display's curve; nothing without one.
    void request_morph_menu(int32_t target, int32_t source, float source_value);
    // The same with the curve's copy (owned from here on, may be null) and the display's shape count.
    void request_morph_menu(int32_t target, KALP_SHAPE_Store* shape, int32_t count, int32_t source, float source_value);
    void open_lock_menu();
    void open_morph_menu();
    void open_knob_menu();
    // Shows a menu at the pointer and remembers its window; closes the one still open.
    void show_panel_menu(tessmar::gui::CustomPopupMenu& menu, std::function<void(int)> on_result);
    void close_panel_menu();
    void lock_menu_chosen(int id);
    void morph_menu_chosen(const std::shared_ptr<tessmar::panel::MorphMenuChoice>& choice, int id);
    void start_with_morph(tessmar::panel::MorphMenuChoice& choice, bool ranged_item);
    void apply_range_to_all_shapes(int32_t target, float range, float offset);
    void knob_menu_chosen(int32_t index, int names, int id);
    // The gesture-free host-parameter change of a menu; nothing for a negative index.
    void set_element_value(int32_t index, float value);
    void post_to_parent(int id);

    // ---- gesture helpers ----
    // The element at `index` when it exists, is visible and (with `editable`) allows editing.
    FFX_Element* gesture_element(int32_t index, bool editable) const;
    // The range/offset band of a display at `index` (its slot 0 or 1, active), finding and caching
    // its range and offset elements; false without a slot. `range_at` and `offset_at` may be -1.
    bool display_band(int32_t index, int& slot, int32_t& range_at, int32_t& offset_at);
    void show_help(int32_t index, const FFX_Element& e);
    void knob_hint(int32_t index, FFX_Element& e, float cx, float cy, float r, int zone);
    // The last curve display linked to morph source number n, the knob at `knob` excepted; -1.
    int32_t morph_destination(int32_t knob, int n) const;
    void toggle_user_lock(int32_t index);
    // Switches on the main modules the element needs; true when a switch went on.
    bool activate_masters(int32_t index);
    void midi_learn_click(int32_t index, const FFX_Element& e, const juce::ModifierKeys& mods);
    bool press_display(int32_t index, FFX_Element& e, const juce::MouseEvent& event);
    bool press_button(int32_t index, FFX_Element& e, const juce::MouseEvent& event);
    // Sets a range or offset element (one-shot change) and the band values the displays read.
    void set_band_value(int32_t index, tessmar::panel::VisualLinkKind kind, float value);
    void end_press();
    void double_click_display(int32_t index, const juce::MouseEvent& event);
    void double_click_knob(int32_t index, FFX_Element& e, const juce::MouseEvent& event);

    tessmar::panel::AboutPictures About_Pictures;
    bool About_Pictures_Loaded = false;
    FrameKey Painted_Frame {};
    bool Painted_Frame_Valid = false;

    // The press highlight from a button's layout values 25 to 39 and colour 10.
    void fill_element_overlay(const FFX_Element& e);
    // The visualiser slots the dB-grid display is tagged for become that display's.
    void give_traces_to_level_display();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_FINAL_FX_PANEL)
};
