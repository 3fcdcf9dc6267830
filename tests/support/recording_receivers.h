// Receivers of the engine's posts that record every call they get, in one log shared by all of
// them, as "receiver.operation arg arg ...": the dispatcher is watched through its seams instead of
// through fields of the real components. Payloads are owned as the interfaces say (adopted ones are
// kept and freed at the end), so a leak or a double free shows under the sanitizers.
// Whoever includes it links the editor library.
#pragma once

#include "posts/curve_visualiser.h"
#include "posts/post_receivers.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tessmar_test
{

using Calls = std::vector<std::string>;

// The overloads of arg stand before call because fundamental types bring no namespace for a later
// lookup, so call finds only those already declared. A size_t would be ambiguous between int, bool
// and float, which is why counts are cast to int before they are logged.
inline std::string arg(int v)
{
    return std::to_string(v);
}

// Logged as a digit, so true and the integer 1 give the same text.
inline std::string arg(bool v)
{
    return v ? "1" : "0";
}

// The %g format keeps six significant digits and drops trailing zeros: 0.5f gives 0.5, 1.0f gives
// 1 and 1000000.0f gives 1e+06. Values that differ only beyond the sixth digit log alike, so an
// expected entry needs the shortened form.
inline std::string arg(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// The quotes keep an empty string visible as a pair of quotes and hold a text with spaces
// together. Quotes inside the text are not escaped.
inline std::string arg(const juce::String& v)
{
    std::string s = "\"";
    s += v.toStdString();
    s += '"';
    return s;
}

// Without this overload a C string would convert to bool, which overload resolution prefers to
// building a juce::String, and each text would log as 1. A null pointer logs as the bare word
// null, distinct from the quoted text "null".
inline std::string arg(const char* v)
{
    if (v == nullptr)
        return "null";
    std::string s = "\"";
    s += v;
    s += '"';
    return s;
}

// Joins a receiver, an operation and its arguments into one log entry.
template <typename... Args>
std::string call(const char* what, const Args&... args)
{
    // The fold runs left to right and puts one space before each argument: call("window.show",
    // true) gives window.show 1. With no arguments the entry is the bare name.
    std::string s = what;
    ((s += ' ', s += arg(args)), ...);
    return s;
}

// Logs each call before acting on it and, unlike the other receivers of plain values, also takes
// over heap payloads: lists and the MIDI map are held until destruction, single shapes are deleted
// at once.
class RecordingPanel : public tessmar::editor::PanelReceiver
{
public:
    explicit RecordingPanel(Calls& log)
        : _log(log)
    {
    }
    // Frees what was adopted through free_post_payload, which is told the kind of each payload. If
    // no map was ever taken, midi_map is still null here.
    ~RecordingPanel() override
    {
        for (auto* list : lists)
            free_post_payload(PostPayload::element_list, list);
        free_post_payload(PostPayload::midi_map, midi_map);
    }

    // The entry is written before the refusal is tested, so a refused list shows in the log too.
    // On false the list is not stored and nothing here frees it; it stays with the caller. The
    // list must not be null, since its size is read.
    bool set_FFX_List_And_Rebuild_PANEL(std::vector<FFX_Element*>* list) override
    {
        _log.push_back(call("panel.set_FFX_List_And_Rebuild_PANEL", static_cast<int>(list->size())));
        if (refuse_lists)
            return false;
        lists.push_back(list);
        return true;
    }
    // Only the presence of the two pointers is logged, and that must come before they are deleted.
    // The update is const, so its pointers are not cleared: the caller must not use or free them
    // after this call.
    void set_FFX_UPDATE_PANEL(const posts::element_update& u) override
    {
        _log.push_back(call("panel.set_FFX_UPDATE_PANEL", u.panel_index, u.grid_x, u.grid_y, u.shape_count, u.in, u.out,
                            u.follow, u.has_child, u.shape != nullptr, u.display != nullptr));
        delete u.shape;
        delete u.display;
    }
    // Takes ownership of the shape and ends it at once; a null shape logs 0 and the delete does
    // nothing.
    void set_FFX_UPDATE_WTS_PANEL(int index, KALP_SHAPE_Store* shape) override
    {
        _log.push_back(call("panel.set_FFX_UPDATE_WTS_PANEL", index, shape != nullptr));
        delete shape;
    }
    // The data is neither kept nor freed here, in contrast to the shapes above.
    void set_FFX_UPDATE_VISUALIZER_PANEL(VISUALIZER_for_WTS_Structure* data) override
    {
        _log.push_back(call("panel.set_FFX_UPDATE_VISUALIZER_PANEL", data != nullptr));
    }
    void set_FFX_Label_Value(int32_t index, const char* text, bool refresh) override
    {
        _log.push_back(call("panel.set_FFX_Label_Value", index, text, refresh));
    }
    // The two flags come first in the entry, then the index, the gesture as a number and the
    // value. The call reports success whatever it is given.
    bool Set_Parameter_from_GUI(tessmar::editor::ParamChangeFlags flags, int32_t index,
                                tessmar::editor::ParamGesture mode, float value) override
    {
        _log.push_back(
            call("panel.Set_Parameter_from_GUI", flags.keep_zero, flags.to_host, index, static_cast<int>(mode), value));
        return true;
    }
    void update_HIDE_SHOW_FFX() override { _log.push_back("panel.update_HIDE_SHOW_FFX"); }
    void VISUALIZER_Update_States(int32_t slot) override
    {
        _log.push_back(call("panel.VISUALIZER_Update_States", slot));
    }
    void set_Preference(int32_t index, bool on, bool from_engine) override
    {
        _log.push_back(call("panel.set_Preference", index, on, from_engine));
    }
    void redraw_all() override { _log.push_back("panel.redraw_all"); }
    void redraw_layer(tessmar::panel::redraw_request::Index request) override
    {
        _log.push_back(call("panel.redraw_layer", static_cast<int>(request)));
    }
    void set_engine_value(float value) override { _log.push_back(call("panel.set_engine_value", value)); }
    void set_host_transport(bool running, bool second_flag) override
    {
        _log.push_back(call("panel.set_host_transport", running, second_flag));
    }
    void set_element_sg_flag(int32_t index, bool on) override
    {
        _log.push_back(call("panel.set_element_sg_flag", index, on));
    }
    void set_element_highlight(int32_t index, float value) override
    {
        _log.push_back(call("panel.set_element_highlight", index, value));
    }
    void set_packs_exist(bool exist) override { _log.push_back(call("panel.set_packs_exist", exist)); }
    void set_midi_learn_mode(bool learn) override { _log.push_back(call("panel.set_midi_learn_mode", learn)); }
    // One map is held at a time: the one before it is freed when a new one arrives, and the last
    // goes in the destructor. The map must not be null, because its size is logged first.
    void take_MIDI_Map(std::vector<MIDIMAP_Structure*>* map) override
    {
        _log.push_back(call("panel.take_MIDI_Map", static_cast<int>(map->size())));
        free_post_payload(PostPayload::midi_map, midi_map);
        midi_map = map;
    }
    void clear_element_flashes() override { _log.push_back("panel.clear_element_flashes"); }
    void set_engine_alive(bool alive) override { _log.push_back(call("panel.set_engine_alive", alive)); }

    // Set by a test to make the panel turn down element lists, so that the caller's path for a
    // false answer runs.
    bool refuse_lists = false;
    // Accepted lists in order of arrival, the newest at the back. Earlier ones stay allocated
    // until the panel is destroyed, so a test can still look into them.
    std::vector<std::vector<FFX_Element*>*> lists;
    std::vector<MIDIMAP_Structure*>* midi_map = nullptr;

private:
    // A reference, not a copy: the log must outlive the receiver. This holds for the other
    // receivers below as well.
    Calls& _log;
};

// The name given at construction starts each entry, so two meters can share a log and still be
// told apart, as input_meter.report and output_meter.report.
class RecordingMeter : public tessmar::editor::MeterReceiver
{
public:
    RecordingMeter(Calls& log, const char* name)
        : _log(log)
        , _name(name)
    {
    }
    // The joined name is a temporary that lives until the whole statement ends, and call copies
    // its characters, so the pointer from c_str stays valid long enough.
    void report(float left, float right) override { _log.push_back(call((_name + ".report").c_str(), left, right)); }
    void set_host_stopped(bool stopped) override
    {
        _log.push_back(call((_name + ".set_host_stopped").c_str(), stopped));
    }
    void hold_peaks_at_zero() override { _log.push_back(_name + ".hold_peaks_at_zero"); }

private:
    Calls& _log;
    std::string _name;
};

class RecordingSelector : public tessmar::editor::PresetSelectorReceiver
{
public:
    explicit RecordingSelector(Calls& log)
        : _log(log)
    {
    }
    bool set_Displayed_preset_when_not_refreshed_yet(const juce::String& name) override
    {
        _log.push_back(call("selector.set_Displayed_preset_when_not_refreshed_yet", name));
        // The answer is whatever the test has set, not a comparison with earlier names; the same
        // name twice gives the same answer.
        return name_is_new;
    }
    void set_current_selection_from_preset_name(const juce::String& name) override
    {
        _log.push_back(call("selector.set_current_selection_from_preset_name", name));
    }

    bool name_is_new = true;

private:
    Calls& _log;
};

class RecordingBar : public tessmar::editor::PresetBarReceiver
{
public:
    // The parts take the constructor's parameter and not _log, because members are initialised in
    // declaration order and _log is declared after them.
    explicit RecordingBar(Calls& log)
        : selector(log)
        , input(log, "input_meter")
        , output(log, "output_meter")
        , _log(log)
    {
    }
    tessmar::editor::PresetSelectorReceiver& selector_receiver() override { return selector; }
    // Asking for a meter leaves no entry, only what is then done to the meter does. With
    // has_meters false both directions answer null, as for a bar without meters.
    tessmar::editor::MeterReceiver* meter(bool is_output) override
    {
        if (!has_meters)
            return nullptr;
        return is_output ? static_cast<tessmar::editor::MeterReceiver*>(&output) : &input;
    }
    void rebuildCacheFromDisk() override { _log.push_back("bar.rebuildCacheFromDisk"); }
    void refresh_preset_list(char* name) override { _log.push_back(call("bar.refresh_preset_list", name)); }
    void preset_cache_add_or_delete(juce::String path, bool add) override
    {
        _log.push_back(call("bar.preset_cache_add_or_delete", path, add));
    }
    void preset_save_failed(bool restored) override { _log.push_back(call("bar.preset_save_failed", restored)); }
    void preset_switched_by_midi(const juce::String& name) override
    {
        _log.push_back(call("bar.preset_switched_by_midi", name));
    }
    void set_preference_toggle(int index, bool on) override
    {
        _log.push_back(call("bar.set_preference_toggle", index, on));
    }
    void set_PRESET(juce::String name, bool edited, bool b2, bool b3, int i1, int lock_mode, bool learn,
                    bool b5) override
    {
        _log.push_back(call("bar.set_PRESET", name, edited, b2, b3, i1, lock_mode, learn, b5));
    }
    // The names are joined into one quoted argument: packs A and B log as "A|B". An empty list
    // logs as an empty pair of quotes.
    void set_pack_list(const juce::StringArray& packs) override
    {
        _log.push_back(call("bar.set_pack_list", packs.joinIntoString("|")));
    }
    void set_undo_redo(bool undo, bool redo) override { _log.push_back(call("bar.set_undo_redo", undo, redo)); }
    void set_device_name(const char* name) override { _log.push_back(call("bar.set_device_name", name)); }
    void set_midi_state(bool learn, bool second_flag, bool third_flag, int mappings) override
    {
        _log.push_back(call("bar.set_midi_state", learn, second_flag, third_flag, mappings));
    }
    void midi_activity() override { _log.push_back("bar.midi_activity"); }
    void set_engine_alive(bool alive) override { _log.push_back(call("bar.set_engine_alive", alive)); }
    void import_PRESET_Pack(juce::String path) override { _log.push_back(call("bar.import_PRESET_Pack", path)); }
    // Answers from the field a test fills in, and is not logged.
    juce::String shown_pack_folder() override { return pack_folder; }

    bool has_meters = true;
    juce::String pack_folder; // shown_pack_folder's answer
    RecordingSelector selector;
    RecordingMeter input;
    RecordingMeter output;

private:
    Calls& _log;
};

// Generators and shapes passed in are only looked at: a generator logs as present or null, a shape
// as its segment count. Nothing is kept or freed, so ownership stays with the caller.
class RecordingCurveView : public tessmar::editor::CurveViewReceiver
{
public:
    explicit RecordingCurveView(Calls& log)
        : _log(log)
    {
    }
    void update_SG_Current(SG* sg) override { _log.push_back(call("curve.update_SG_Current", sg != nullptr)); }
    void reset_SG_SHAPE_SELECT() override { _log.push_back("curve.reset_SG_SHAPE_SELECT"); }
    void VISUALIZER_Update_States() override { _log.push_back("curve.VISUALIZER_Update_States"); }
    void show_zoom_in_visualiser() override { _log.push_back("curve.show_zoom_in_visualiser"); }
    void reset_for_new_generator() override { _log.push_back("curve.reset_for_new_generator"); }
    void clear_shape_history() override { _log.push_back("curve.clear_shape_history"); }
    void end_multi_shape_edit() override { _log.push_back("curve.end_multi_shape_edit"); }
    void take_engine_shape(KALP_SHAPE_Store& shape, bool multi) override
    {
        // The segment list is dereferenced, so a shape passed here must have one, even if it is
        // empty.
        _log.push_back(call("curve.take_engine_shape", static_cast<int>(shape.segments->size()), multi));
    }
    void set_zoom_window(std::array<float, 2> display, std::array<float, 2> zoom, bool bipolar) override
    {
        _log.push_back(call("curve.set_zoom_window", display[0], display[1], zoom[0], zoom[1], bipolar));
    }
    void flash(int which) override { _log.push_back(call("curve.flash", which)); }
    void highlight_segments() override { _log.push_back("curve.highlight_segments"); }
    void set_visualiser_states(std::array<juce::Colour, 2> colours, std::array<uint8_t, 2> switches) override
    {
        // Colours log as the quoted text of juce::Colour::toString, the switches as plain numbers.
        _log.push_back(call("curve.set_visualiser_states", colours[0].toString(), colours[1].toString(),
                            static_cast<int>(switches[0]), static_cast<int>(switches[1])));
    }
    void take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state) override
    {
        // One field stands for the whole state, so the entry shows that a state arrived and which
        // input value it carried, not its other fields.
        _log.push_back(call("curve.take_knob_state", state.in));
    }
    void set_shape_speed(float sp) override { _log.push_back(call("curve.set_shape_speed", sp)); }
    void take_current_shape(KALP_SHAPE_Store& shape) override
    {
        _log.push_back(call("curve.take_current_shape", static_cast<int>(shape.segments->size())));
    }
    // Unlike the bar's part getters, this one logs each request. It hands out a real canvas, not a
    // recorder, so drawing into it adds no entries.
    tessmar::editor::CurveVisualiserCanvas* visualiser_canvas() override
    {
        _log.push_back("curve.visualiser_canvas");
        return &canvas;
    }
    void lay_out() override { _log.push_back("curve.lay_out"); }

    tessmar::editor::CurveVisualiserCanvas canvas;

private:
    Calls& _log;
};

class RecordingToolPanel : public tessmar::editor::ToolPanelReceiver
{
public:
    explicit RecordingToolPanel(Calls& log)
        : _log(log)
    {
    }
    void update_SG_Current(SG* sg) override { _log.push_back(call("tools.update_SG_Current", sg != nullptr)); }
    void reset_SG_SHAPE_SELECT() override { _log.push_back("tools.reset_SG_SHAPE_SELECT"); }
    void set_Preference(int index, bool on) override { _log.push_back(call("tools.set_Preference", index, on)); }
    void reset_tool() override { _log.push_back("tools.reset_tool"); }
    void mode_changed() override { _log.push_back("tools.mode_changed"); }
    void select_block_tool() override { _log.push_back("tools.select_block_tool"); }
    void take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state) override
    {
        // Only the first slot value is logged; a change in another slot does not show in the
        // entry.
        _log.push_back(call("tools.take_knob_state", state.slot_values[0]));
    }
    void show_message(const juce::String& text) override { _log.push_back(call("tools.show_message", text)); }

private:
    Calls& _log;
};

class RecordingBrowser : public tessmar::editor::BrowserReceiver
{
public:
    explicit RecordingBrowser(Calls& log)
        : _log(log)
    {
    }
    void update_SG_Current(SG* sg) override { _log.push_back(call("browser.update_SG_Current", sg != nullptr)); }
    void reselect() override { _log.push_back("browser.reselect"); }
    void mode_changed() override { _log.push_back("browser.mode_changed"); }

private:
    Calls& _log;
};

// A shape-editor window whose parts record; each part can be taken away.
class RecordingWindow : public tessmar::editor::ShapeEditorReceiver
{
public:
    // As in the bar, the parts are built from the parameter because _log is declared last.
    explicit RecordingWindow(Calls& log)
        : view(log)
        , tool_panel(log)
        , browser(log)
        , _log(log)
    {
    }
    // A part taken away answers null but still exists as a member, so a test can switch it off and
    // on again between calls. Looking a part up is not logged.
    tessmar::editor::CurveViewReceiver* curve() override { return has_curve ? &view : nullptr; }
    tessmar::editor::ToolPanelReceiver* tools() override { return has_tools ? &tool_panel : nullptr; }
    tessmar::editor::BrowserReceiver* shape_browser() override { return has_browser ? &browser : nullptr; }
    bool is_shown() const override { return shown; }
    // Keeps the state as well as logging it, so that is_shown answers with the latest request.
    void show(bool s) override
    {
        _log.push_back(call("window.show", s));
        shown = s;
    }
    // Remembers the generator without owning it. The pointer is not updated when the frame later
    // replaces and deletes its copy.
    void bind(SG* sg) override
    {
        _log.push_back(call("window.bind", sg != nullptr));
        bound = sg;
    }
    void set_curve_view_fraction(float fraction) override
    {
        _log.push_back(call("window.set_curve_view_fraction", fraction));
    }
    void take_mouse_clicks() override { _log.push_back("window.take_mouse_clicks"); }
    void command(int id) override { _log.push_back(call("window.command", id)); }
    void lay_out() override { _log.push_back("window.lay_out"); }
    void set_undo_all_shapes(bool available) override { _log.push_back(call("window.set_undo_all_shapes", available)); }
    // Answers the index a test has set; nothing in the window changes it.
    int current_shape_index() const override { return shape_index; }
    void take_preference(int index, bool on) override { _log.push_back(call("window.take_preference", index, on)); }

    RecordingCurveView view;
    RecordingToolPanel tool_panel;
    RecordingBrowser browser;
    bool has_curve = true, has_tools = true, has_browser = true;
    bool shown = false;
    int shape_index = 0;
    SG* bound = nullptr;

private:
    Calls& _log;
};

// The main frame: it owns the generator copy and, once created, the window.
class RecordingFrame : public tessmar::editor::FrameReceiver
{
public:
    explicit RecordingFrame(Calls& log)
        : _log(log)
    {
    }
    // This runs before the window member is destroyed. The window's bound may point to the same
    // generator, but it is a plain pointer that its destruction does not follow.
    ~RecordingFrame() override { delete edited; }

    void set_panel_proportion(float ratio) override { _log.push_back(call("frame.set_panel_proportion", ratio)); }
    void lay_out() override { _log.push_back("frame.lay_out"); }
    void repaint_frame() override { _log.push_back("frame.repaint_frame"); }
    // Reads no disk: the answer depends on the list the test filled in. No pack or one pack gives
    // false, two give true.
    bool REFRESH_PRESET_PACK() override
    {
        _log.push_back("frame.REFRESH_PRESET_PACK");
        return pack_list.size() > 1;
    }
    const juce::StringArray& packs() const override { return pack_list; }
    void set_PRESET(juce::String name, bool edited_flag, bool b2, bool b3, int i1, int lock_mode, bool learn,
                    bool b5) override
    {
        _log.push_back(call("frame.set_PRESET", name, edited_flag, b2, b3, i1, lock_mode, learn, b5));
    }
    SG* edited_sg() override { return edited; }
    // Takes ownership of the generator and deletes the one held before. Passing null drops the
    // held copy and leaves none.
    void adopt_edited_sg(SG* sg) override
    {
        _log.push_back("frame.adopt_edited_sg");
        // Adopting the generator already held must stop here, or the delete below would leave
        // edited pointing to freed memory.
        if (sg == edited)
            return;
        delete edited;
        edited = sg;
    }
    tessmar::editor::ShapeEditorReceiver* shape_editor_window() override { return window.get(); }
    // Replaces an existing window, which ends any reference to the old one or its parts. The
    // window starts shown by setting the field, so no window.show entry appears.
    tessmar::editor::ShapeEditorReceiver& create_shape_editor_window() override
    {
        _log.push_back("frame.create_shape_editor_window");
        window = std::make_unique<RecordingWindow>(_log);
        window->shown = true;
        return *window;
    }
    // Hands out the stored flag itself, so the caller can read and write it without an entry in
    // the log. The index must be 0 to 23; it is not checked.
    bool& kept_preference(int index) override { return preferences[static_cast<size_t>(index)]; }

    // Opens a window on a generator copy of `shapes` shapes, as a first editor_open would.
    RecordingWindow& open_window(int shapes = 3)
    {
        // Nothing in this setup writes to the log, so a test's expected calls start from what it
        // posts next. The shape list is cleared before the loop adds to it.
        SG* sg = SG::create_new();
        sg->clear_SG_LFO_SHAPE();
        for (int k = 0; k < shapes; ++k)
        {
            // Each shape gets one straight piece of its own, allocated separately, so no two
            // shapes in the list share a segment.
            auto* s = new KALP_SHAPE_Store();
            s->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
            sg->SG_LFO_SHAPE->push_back(s);
        }
        // A second call replaces both the generator and the window. The new window is not bound:
        // its bound stays null until something calls bind.
        delete edited;
        edited = sg;
        window = std::make_unique<RecordingWindow>(_log);
        window->shown = true;
        return *window;
    }

    // Owned by the frame; a test that assigns it directly must delete the earlier one itself.
    SG* edited = nullptr;
    std::unique_ptr<RecordingWindow> window;
    std::array<bool, 24> preferences {};
    juce::StringArray pack_list;

private:
    Calls& _log;
};

// One of each, logging into `log`.
struct RecordingReceivers
{
    // Declared first because the receivers keep references to it: it is built before them and
    // destroyed after them.
    Calls log;
    RecordingFrame frame { log };
    RecordingPanel panel { log };
    RecordingBar bar { log };
    // The result refers to the members of this struct, which must therefore outlive whatever uses
    // it.
    tessmar::editor::PostReceivers receivers() { return { frame, &panel, &bar }; }
};

} // namespace tessmar_test
