// The engine's posts to the editor, executed on the message thread once per editor tick.
//
// Each post's payload ends in exactly one place: a receiver adopts it (the pointer is then taken
// off the post), it is freed here (also taken off), or it stays on the post and the editor's post
// deleter frees it with the post. The caller deletes every post afterwards.
#include "KALP_GUI_MAIN.h"

#include "gui/async_boxes.h"
#include "gui/utf8_copy.h"
#include "shape_positions.h"

#include "KALP_SHAPE.h"
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "slot/VISUALIZER_Structure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{

using Posts = std::vector<COMMAND_POST*>;

// ---- payloads ----

std::unique_ptr<char[]> take_text(COMMAND_POST& p)
{
    // The post's pointer is cleared as soon as the text is owned here, so the post deleter cannot
    // free the same buffer again. A post without text gives an empty pointer, which callers test
    // for or pass to text_of.
    std::unique_ptr<char[]> text(p.text);
    p.text = nullptr;
    return text;
}

// Hands the payload over as a raw pointer the caller must adopt or free; a second call on the same
// post gives null. The cast is unchecked, so T must be the type that the post's code stands for.
template <typename T>
T* take_payload(COMMAND_POST& p)
{
    auto* payload = static_cast<T*>(p.payload);
    p.payload = nullptr;
    return payload;
}

// The list owns its elements, so they are deleted before the vector that holds them. Null is
// accepted.
void free_element_list(std::vector<FFX_Element*>* list)
{
    if (list == nullptr)
        return;
    for (auto* e : *list)
        delete e;
    delete list;
}

// POINTS is a separate allocation that a plain delete of the record would leave behind. That is
// why the curve visualiser uses this function as its unique_ptr deleter.
void free_visualiser(VISUALIZER_for_WTS_Structure* record)
{
    if (record == nullptr)
        return;
    delete record->POINTS;
    delete record;
}

// Reads the bytes as UTF-8 and turns a null pointer into an empty string, so callers can pass text
// they have not tested.
juce::String text_of(const char* text)
{
    return text != nullptr ? juce::String::fromUTF8(text) : juce::String();
}

using tessmar::gui::copy_utf8;

// ---- panel ----

FFX_Element* panel_element(KALP_OPENGL_FINAL_FX& panel, int index)
{
    // The index comes straight from a post. It is tested for negative values before the cast,
    // because -1 as size_t would be a huge number, and it must lie inside both the list and the
    // panel's fixed limit of kElements.
    if (panel.FFX_List == nullptr || index < 0 || static_cast<size_t>(index) >= panel.FFX_List->size() ||
        index >= tessmar::panel::kElements)
        return nullptr;
    return (*panel.FFX_List)[static_cast<size_t>(index)];
}

void redraw_all(KALP_OPENGL_FINAL_FX& panel)
{
    if (panel.FFX_List != nullptr && !panel.FFX_List->empty())
    {
        // The list may be longer than kElements, so the smaller of the two counts limits how many
        // dirty flags are set.
        const size_t n = std::min(panel.FFX_List->size(), static_cast<size_t>(tessmar::panel::kElements));
        std::fill_n(panel.FFX_Dirty.begin(), n, true);
        // Layer 4 is left out: its dirty flag keeps whatever value it had.
        for (const int layer : { 0, 1, 2, 3, 5 })
            panel.Layer_Dirty[static_cast<size_t>(layer)] = true;
        panel.repaint();
    }
    panel.repaint();
}

// ---- shape editor ----

bool has_window_and_sg(const KALP_GUI_MAIN& frame)
{
    return frame.shape_editor != nullptr && frame.edited_SG != nullptr;
}

// Needs no SG, unlike has_window_and_sg: a window can exist while edited_SG is still null, because
// knob_state creates one on demand.
bool window_visible(const KALP_GUI_MAIN& frame)
{
    return frame.shape_editor != nullptr && frame.shape_editor->isVisible();
}

// Expects that no window exists yet. Preferences that arrived before the window were kept in
// frame.preferences, and 0 to 22 are replayed here; without this loop the new window would miss
// them.
void create_shape_editor(KALP_GUI_MAIN& frame)
{
    frame.shape_editor = std::make_unique<KALP_SG_EDITOR_COMMON>(frame.edited_SG, 0, 0, 0, 0, frame.fast_bezier);
    frame.shape_editor->setVisible(true);
    frame.addChildComponent(frame.shape_editor.get());
    for (int i = 0; i <= 22; ++i)
        frame.shape_editor->take_preference(i, frame.preferences[i]);
}

// Points the window and its parts at frame.edited_SG and lets each part update itself. The window
// must exist, while the SG may be null. When the SG has no data, the old identity stays in place.
// The layout runs last, once every part has the new SG.
void rebind(KALP_GUI_MAIN& frame)
{
    auto& window = *frame.shape_editor;
    SG* sg = frame.edited_SG;
    window.edited_SG = sg;
    if (sg != nullptr && sg->data != nullptr)
        window.identity = { sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_FX, sg->data->ID_SG };
    if (window.curve_view != nullptr)
        window.curve_view->update_SG_Current(sg);
    if (window.browser != nullptr)
        window.browser->update_SG_Current(sg);
    if (window.tool_panel != nullptr)
        window.tool_panel->update_SG_Current(sg);
    window.resized();
}

// Takes ownership of sg and deletes the previous copy. It only swaps the raw pointers and
// refreshes nothing, so callers follow it with rebind when there is a window. Being handed the
// current pointer again is a no-op; otherwise the delete would destroy the very object being
// installed.
void replace_edited_sg(KALP_GUI_MAIN& frame, SG* sg)
{
    if (frame.edited_SG == sg)
        return;
    // The window and its parts only point to the copy; they are rebound before anything reads it.
    delete frame.edited_SG;
    frame.edited_SG = sg;
    if (frame.shape_editor != nullptr)
    {
        auto& window = *frame.shape_editor;
        window.edited_SG = sg;
        if (window.curve_view != nullptr)
            window.curve_view->sg = sg;
        if (window.tool_panel != nullptr)
            window.tool_panel->sg = sg;
        if (window.browser != nullptr)
            window.browser->sg = sg;
    }
}

// The pixel mapping of the display window over the view's width.
void recompute_mapping(KALP_SG_EDITOR_CURVE_GL& view)
{
    // zoom_scale is pixels per unit of the window: 0.25 to 0.75 over 800 pixels gives 800 / 0.5 =
    // 1600, with offset 0.25. An empty or reversed window gives scale 0 instead of a division by
    // zero or a negative scale.
    const float span = view.display_window[1] - view.display_window[0];
    view.zoom_offset = view.display_window[0];
    view.zoom_scale = span > 0.0f ? static_cast<float>(view.getWidth()) / span : 0.0f;
}

// Widens a window to 0.01 at least, on the side away from the nearer end.
void widen(std::array<float, 2>& w)
{
    // For example, 0.3 to 0.302 becomes 0.3 to 0.31, and 0.998 to 1.0 becomes 0.99 to 1.0. Growing
    // away from the nearer end keeps an ordered window that lay inside 0 to 1 inside it.
    if (w[1] - w[0] < 0.01f)
    {
        if (w[0] < 0.5f)
            w[1] = w[0] + 0.01f;
        else
            w[0] = w[1] - 0.01f;
    }
}

// Installs the posted SG, creates the window if needed, shows it and resets the editing state. The
// order matters: the SG is replaced first, so a new window is built with the new pointer, and
// rebind then refreshes an existing one.
void open_shape_editor(KALP_GUI_MAIN& frame, COMMAND_POST& p)
{
    if (p.payload == nullptr)
        return;
    // The payload was tested above, so edited_SG is not null from here on; only its data still
    // needs a check.
    replace_edited_sg(frame, take_payload<SG>(p));
    SG* sg = frame.edited_SG;
    if (frame.shape_editor == nullptr)
        create_shape_editor(frame);
    auto& window = *frame.shape_editor;

    window.setVisible(true);
    window.setEnabled(true);
    rebind(frame);

    if (frame.panel != nullptr)
    {
        frame.panel->Layer_Dirty[1] = true;
        frame.panel->repaint();
    }

    // A non-zero SG_MODE takes its curve view fraction from val1; mode 0, or an SG without data,
    // takes it from val2. The window is laid out again only when the fraction really changes.
    const float fraction = sg->data != nullptr && sg->data->SG_MODE != 0 ? p.val1 : p.val2;
    if (fraction != window.curve_view_fraction)
    {
        window.curve_view_fraction = fraction;
        window.resized();
    }

    if (auto* view = window.curve_view.get())
    {
        // The visualiser window has to match the zoom before its states are updated. zoom_window
        // later compares against this value to decide whether another update is needed.
        view->visualiser_window = view->zoom_window;
        view->VISUALIZER_Update_States();
    }

    window.setInterceptsMouseClicks(true, true);
    frame.resized();

    if (auto* view = window.curve_view.get())
    {
        // A drag or a selection left over from before this post must not carry on into the newly
        // opened SG, so the gesture and all three selection marks of each segment are dropped.
        view->gesture = {};
        if (view->editable_shape != nullptr)
            for (auto& s : view->editable_shape->segments)
                if (s != nullptr)
                    s->selected_start = s->selected_handle = s->selected_end = false;
        const float morph = sg->data != nullptr ? sg->morph_position() : 0.0f;
        // The undo history belongs to a single shape. The shape nearest to the morph position
        // becomes the current one, and if it is not the one the history was recorded for, the
        // history is cleared so that undo cannot apply another shape's steps.
        const int k = tessmar::nearest_shape_index(morph, sg->shape_count());
        view->current_morph_shape = k;
        if (k != view->undo_history_shape)
        {
            view->undo_history.Clear();
            view->undo_history_shape = k;
        }
        view->visualiser_changed = false;
        // Message 5004 is sent on the first opening only, until a visualiser_states post clears
        // first_layout_done and makes the next opening send it again.
        if (!view->first_layout_done)
        {
            window.handleCommandMessage(5004);
            view->first_layout_done = true;
        }
    }
}

// undo_shape_index holds the shape that was current when the multi-shape edit began, or -1 for
// none. Beginning on shape 2 and ending on shape 5 clears the undo history; ending on shape 2
// keeps it. Calling this with no edit running is harmless.
void end_multi_shape_edit(KALP_SG_EDITOR_CURVE_GL& view)
{
    view.multi_shape_edit = 0;
    if (view.undo_shape_index != -1)
    {
        if (view.undo_shape_index != view.current_morph_shape)
            view.undo_history.Clear();
        view.undo_shape_index = -1;
    }
}

void engine_shape(KALP_GUI_MAIN& frame, COMMAND_POST& p)
{
    // Taken before the checks, so the store is freed on every return. An engine_shape post without
    // a store is meaningful: it ends the multi-shape edit.
    std::unique_ptr<KALP_SHAPE_Store> store(take_payload<KALP_SHAPE_Store>(p));
    if (!has_window_and_sg(frame) || frame.shape_editor->curve_view == nullptr)
        return;
    auto& view = *frame.shape_editor->curve_view;
    if (store == nullptr)
    {
        end_multi_shape_edit(view);
        return;
    }
    // Exactly 1.0 in val1 means no multi-shape edit; any other value means one is running. The
    // starting shape is noted only on the change from 0 to 1, so the repeated posts of one edit do
    // not overwrite it.
    const uint8_t m = p.val1 != 1.0f ? 1 : 0;
    if (view.multi_shape_edit != m)
    {
        view.multi_shape_edit = m;
        if (m != 0)
            view.undo_shape_index = view.current_morph_shape;
    }
    // The shape object is created on first use and then reused by later posts, while the posted
    // store lives only for this call.
    if (view.engine_shape == nullptr)
        view.engine_shape = std::make_unique<KALP_SHAPE>();
    store->update_to_SHAPE(view.engine_shape.get());
    view.engine_shape->Repare_in_case_lot_of_point_mess(false);
}

// Brings the parts up to date after the morph position was written into the SG's data. The
// previews are separate child components, so each is asked to repaint along with the strip. Parts
// that do not exist are skipped.
void reselect(KALP_SG_EDITOR_COMMON& window)
{
    if (window.curve_view != nullptr)
        window.curve_view->reset_SG_SHAPE_SELECT();
    if (window.browser != nullptr)
    {
        auto& strip = window.browser->preview_strip;
        for (auto* preview : strip.getChildren())
            preview->repaint();
        strip.repaint();
        strip.resized();
    }
    if (window.tool_panel != nullptr)
        window.tool_panel->reset_SG_SHAPE_SELECT();
}

void zoom_window(KALP_SG_EDITOR_CURVE_GL& view, const COMMAND_POST& p)
{
    // A window that is not a number would break every mapping of the view.
    if (!std::isfinite(p.val1) || !std::isfinite(p.val2))
        return;
    view.bipolar_display = p.val3 > 0.5f;
    // Both windows start with the posted values, but only zoom_window is moved and widened below.
    // display_window keeps them as sent until draw_curve_visualiser widens it if it is too narrow.
    view.zoom_window = { p.val1, p.val2 };
    view.display_window = { p.val1, p.val2 };
    view.zoom_set_by_engine = true;
    auto& w = view.zoom_window;
    // Shifts the window into range without changing its width: -0.1 to 0.4 becomes 0 to 0.5, and
    // 0.8 to 1.2 becomes 0.6 to 1.0. The end must be moved before the start is set to 0, because
    // the shift is read from the start.
    if (w[0] < 0.0f)
    {
        w[1] -= w[0];
        w[0] = 0.0f;
    }
    if (w[1] > 1.0f)
    {
        const float over = w[1] - 1.0f;
        w[0] -= over;
        w[1] -= over;
    }
    widen(w);
    view.redraw = 1.0f;
    // The visualiser states are updated only when the corrected window differs from the one they
    // were last set for, so repeated posts of the same zoom just redraw.
    if (w != view.visualiser_window)
    {
        view.visualiser_window = w;
        view.VISUALIZER_Update_States();
    }
}

void replace_shape(KALP_GUI_MAIN& frame, COMMAND_POST& p)
{
    // Ownership is taken first, so a post refused by the checks below still has its store freed.
    // The target slot must already hold a shape; this routine replaces shapes and does not add
    // any.
    std::unique_ptr<KALP_SHAPE_Store> store(take_payload<KALP_SHAPE_Store>(p));
    SG* sg = frame.edited_SG;
    if (store == nullptr || frame.shape_editor == nullptr || sg == nullptr || sg->SG_LFO_SHAPE == nullptr || p.e < 0 ||
        p.e >= sg->shape_count() || (*sg->SG_LFO_SHAPE)[static_cast<size_t>(p.e)] == nullptr)
        return;
    auto& slot = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(p.e)];
    delete slot;
    // slot is a reference into the SG's vector, so this assignment puts the new store in the list,
    // which owns it from now on. The old store is deleted first, and nothing between the two lines
    // reads the slot.
    slot = store.release();
    // Every post that changes a stored shape (editor_shape, shape_speed and this one) sets
    // morph_dirty with the change.
    sg->morph_dirty = 1;

    auto& window = *frame.shape_editor;
    auto* view = window.curve_view.get();
    // The editable shape is a separate object from the stored one. It is refreshed only if the
    // replaced index is the one being edited; otherwise the user's current shape would be
    // overwritten by another.
    if (window.tool_panel != nullptr && window.current_shape_index == p.e && view != nullptr &&
        view->editable_shape != nullptr)
    {
        KALP_SHAPE_Store copy(slot);
        copy.update_to_SHAPE(view->editable_shape.get());
        view->redraw_flags.fill(true);
    }
}

// The engine's feed record carries the knob state: the slot values and their display values, in
// and out (the play position pair), follow (the view value), the extra store's range values, scale
// and presence (the mix pair, mix value and has-mix flag), the playing flag (the curve flag) and
// the store's points (the tuple list).
void knob_state(KALP_GUI_MAIN& frame, COMMAND_POST& p)
{
    std::unique_ptr<SG_EDITOR_SGC_FOR_GUI_UPDATE> record(take_payload<SG_EDITOR_SGC_FOR_GUI_UPDATE>(p));
    // The window is created even when the post carries no record, and possibly before any SG has
    // arrived. The code below therefore tests the view's SG.
    if (frame.shape_editor == nullptr)
        create_shape_editor(frame);
    if (record == nullptr)
        return;
    auto& window = *frame.shape_editor;
    const bool has_mix = record->store_present != 0;

    if (auto* view = window.curve_view.get())
    {
        // Without an SG or its data the mode is -1, which matches neither branch, so only the
        // playing flag reaches the view.
        const int mode = view->sg != nullptr && view->sg->data != nullptr ? view->sg->data->SG_MODE : -1;
        if (mode == 1 || mode == 2)
        {
            view->play_position = record->in;
            view->view_value = record->follow;
        }
        else if (mode == 0)
        {
            view->view_value = record->follow;
            view->position = { record->in, record->out };
            view->mix_position = { record->range_values[0], record->range_values[1] };
            view->mix_value = record->scale;
            view->has_mix = record->store_present;
            view->tuples.clear();
            view->tuples.reserve(record->points.size());
            for (const auto& point : record->points)
                view->tuples.emplace_back(point.x, point.y, 0.0, 0.0);
            if (const auto* shape = view->editable_shape.get();
                shape != nullptr && (shape->ST != 0.0f || shape->SP != 1.0f))
            {
                // Applies the edited shape's own scale and offset to the input position and wraps
                // the result into 0 to 1. With SP 2, ST -0.5 and input 0.9, v is 1.8 - 0.5 + 2 =
                // 3.3 and the position becomes 0.3. A result that is not finite becomes 0.
                const float v = shape->SP * view->position[0] + shape->ST + 2.0f;
                const float f = v - std::floor(v);
                view->position[0] = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
            }
        }
        view->curve_flag = record->playing;
    }

    if (auto* tools = window.tool_panel.get())
    {
        for (int i = 0; i < KALP_SG_EDITOR_PROPS::kKnobs; ++i)
        {
            // While the extra store is present, the morph knob keeps both its value and its second
            // value; the other knobs are still updated.
            if (i == SGC_MORPH && has_mix)
                continue;
            auto& knob = tools->knobs[static_cast<size_t>(i)];
            const float value = record->slot_values[i];
            const float second = record->slot_display_values[i];
            // A knob being dragged is not overwritten by the engine. knob.value also stays as it
            // was, so a post after the drag still sees any difference and applies it. The second
            // value below is updated even during a drag.
            if (!knob.control.is_dragged() && value != knob.value)
            {
                knob.value = knob.control.value = knob.control.displayed = value;
                ++knob.control.repaints;
                ++knob.repaints;
            }
            if (second != knob.second_value)
            {
                knob.second_value = knob.control.second_value = second;
                ++knob.control.repaints;
                ++knob.repaints;
            }
        }
    }
}

// Hides the window but does not destroy it: the edited SG, the undo history and the view state
// survive until the next opening. The panel is refreshed even if the window was already hidden.
void close_shape_editor(KALP_GUI_MAIN& frame)
{
    if (window_visible(frame))
    {
        frame.shape_editor->setVisible(false);
        frame.resized();
    }
    if (auto* panel = frame.panel.get())
    {
        if (panel->FFX_List != nullptr)
        {
            const int n = static_cast<int>(std::min(panel->FFX_List->size(), size_t(tessmar::panel::kElements)));
            for (int i = 0; i < n; ++i)
            {
                panel->FFX_Value_Text_Flash[static_cast<size_t>(i)] = 0.0f;
                // Each of the two visualiser inputs is updated only if the element it points to
                // lies within the counted part of the list. An input index outside that range
                // matches no i and is skipped.
                if (i == panel->Visual_Input_Element[0])
                    panel->VISUALIZER_Update_States(0);
                if (i == panel->Visual_Input_Element[1])
                    panel->VISUALIZER_Update_States(1);
            }
        }
        panel->repaint();
        redraw_all(*panel);
        frame.resized();
    }
}

void preference(KALP_GUI_MAIN& frame, const COMMAND_POST& p)
{
    // A negative index names no preference.
    if (p.e < 0 || p.e > 23)
        return;
    const bool on = p.f == 1;
    // Before the window exists the value is stored for create_shape_editor to replay; afterwards
    // it goes straight to the window and the stored copy is not changed. Index 23 is never passed
    // to the window, but it does reach the panel.
    if (frame.shape_editor == nullptr)
        frame.preferences[p.e] = on;
    else if (p.e <= 22)
    {
        frame.shape_editor->take_preference(p.e, on);
    }
    if (frame.panel != nullptr)
        frame.panel->set_Preference(p.e, on, true);
}

void midi_map(KALP_GUI_MAIN& frame, COMMAND_POST& p)
{
    if (p.payload == nullptr)
        return;
    // The map is only looked at here, not taken. If there is no panel to adopt it, it stays on the
    // post and is freed with it. The count is read now because the preset bar needs it after the
    // panel has taken the map.
    const auto* map = static_cast<std::vector<MIDIMAP_Structure*>*>(p.payload);
    const int count = static_cast<int>(map->size());
    if (auto* panel = frame.panel.get())
    {
        frame.show_midi_learn(p.e == 1);
        if (panel->MIDI_Map != nullptr)
        {
            // The panel owns its map and the entries in it, so the old ones are deleted before the
            // new map is adopted. Any learn in progress ends with the old map.
            for (auto* entry : *panel->MIDI_Map)
                delete entry;
            delete panel->MIDI_Map;
        }
        panel->MIDI_Map = take_payload<std::vector<MIDIMAP_Structure*>>(p);
        panel->MIDI_Learn_Armed = false;
        panel->MIDI_Learn_Blink = 0.0f;
        panel->MIDI_Learn_Element = 0;
    }
    if (auto* bar = frame.preset_bar.get())
    {
        bar->midi_flags[0] = p.e == 1 ? 1 : 0;
        bar->midi_flags[1] = p.f == 1 ? 1 : 0;
        bar->midi_flags[2] = p.g == 1 ? 1 : 0;
        bar->midi_mapping_count = count;
        bar->repaint();
    }
}

// ---- the curve view's visualiser ----

void clear_columns(juce::Image& image, int from, int to)
{
    // Clears the columns from from up to but not including to, over the full height. Both ends are
    // clipped to the image, so callers may pass values outside it, and an empty range does
    // nothing.
    from = std::max(from, 0);
    to = std::min(to, image.getWidth());
    if (to > from)
        image.clear({ from, 0, to - from, image.getHeight() });
}

void draw_curve_visualiser(KALP_GUI_MAIN& frame, COMMAND_POST& p)
{
    // The custom deleter frees POINTS along with the record on each of the many returns below.
    std::unique_ptr<VISUALIZER_for_WTS_Structure, void (*)(VISUALIZER_for_WTS_Structure*)> record(
        take_payload<VISUALIZER_for_WTS_Structure>(p), free_visualiser);
    if (record == nullptr || frame.shape_editor == nullptr || frame.shape_editor->curve_view == nullptr)
        return;
    const int mode = record->CHANNEL_MODE;
    if (mode < 0)
        return;
    auto& view = *frame.shape_editor->curve_view;
    // The value, the widened display window and the mapping are updated before the checks that may
    // drop the record, so they stay current even when nothing is drawn.
    view.visualiser_value = record->DISPLAY_B;

    widen(view.display_window);
    recompute_mapping(view);

    const auto& r = view.visualiser_bounds;
    // The record carries the bounds it was computed for. After a move or resize a record still in
    // the queue no longer matches and is dropped, as its points would land in the wrong place.
    if (record->VIEW_X != juce::roundToInt(r.getX()) || record->VIEW_Y != juce::roundToInt(r.getY()) ||
        record->VIEW_W != juce::roundToInt(r.getWidth()) || record->VIEW_H != juce::roundToInt(r.getHeight()))
        return;

    // s picks one of two independent traces, each with its own image, colour, last position and
    // previous points.
    const int s = record->SLOT_ID;
    if (s < 0 || s > 1)
        return;
    juce::Image& image = view.visualiser_image[static_cast<size_t>(s)];
    if (!image.isValid())
        return;
    // Whatever its name, ROWS serves as the number of points per image column: positions below are
    // divided by it, so it must be at least 1.
    const int n = record->ROWS;
    if (n < 1)
        return;
    // A NaN factor gives the thinnest line.
    float thickness = record->DISPLAY_A * 1.7f * 0.37f;
    thickness = thickness >= 0.001f ? std::min(thickness, 1.5f) : 0.001f;

    auto colour = view.visualiser_colour[static_cast<size_t>(s)];
    // The bar modes draw with 17 percent of the colour's alpha, so 255 becomes 43.
    if (mode == 1 || mode == 3)
        colour = colour.withAlpha(
            static_cast<juce::uint8>(std::clamp(std::lround(static_cast<float>(colour.getAlpha()) * 0.17f), 0L, 255L)));

    const int W = image.getWidth();
    const float H = static_cast<float>(image.getHeight());
    // Counts and starts come from the engine: kept in 64 bits so that no sum overflows.
    const int64_t start = record->STOP_INDEX;
    const int64_t count = record->POINT_COUNT;
    const float window_width = view.display_window[1] - view.display_window[0];
    // Erases old content ahead of the new points. With start 1000, count 50 and 10 points per
    // column, c0 is 101 and c1 is 106 plus 1, so columns 101 to 106 are cleared; a window narrower
    // than 0.1 clears three more. A count below one column still counts as one.
    const int64_t c0 = start / n + 1;
    int64_t c1 = c0 + (count / n != 0 ? count / n : 1);
    c1 += window_width < 0.1f ? 4 : 1;
    if (window_width < 0.01f)
        c1 += 3;
    // Brings the 64-bit columns back into int range before the call; clear_columns then clips them
    // to the image.
    const auto clamp_int = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1, 1 << 30)); };
    if (c1 <= W)
    {
        clear_columns(image, clamp_int(c0), clamp_int(c1));
    }
    else
    {
        // The image is used as a ring. With a width of 800, c0 of 798 and c1 of 803, this clears
        // columns 798 and 799, then 0 to 2 at the left edge.
        clear_columns(image, clamp_int(c0), W);
        if (c1 - W >= 1)
            clear_columns(image, 0, clamp_int(c1 - W));
    }

    const float x = static_cast<float>(start) / static_cast<float>(n);
    float& last_x = view.visualiser_last_x[static_cast<size_t>(s)];
    // A record that starts where the last one did has been handled already, so drawing it again is
    // skipped. The position is stored before the next check, so a record without points counts as
    // handled too.
    if (std::abs(x - last_x) <= 0.001f)
        return;
    last_x = x;
    if (mode > 3 || record->POINTS == nullptr)
        return;

    // A sample becomes a height as baseline + scale * sample. With H = 100, mode 0 maps -1 to 1
    // onto 0 to 100 around the middle, while mode 2 gives the first trace 50 to 100 and the second
    // 0 to 50.
    struct Trace
    {
        float scale, baseline;
    };
    Trace traces[2] = {};
    int trace_count = 1;
    switch (mode)
    {
        case 0:
            traces[0] = { H / 2.0f, H / 2.0f };
            break;
        case 1:
            traces[0] = { H, H };
            break;
        case 2:
            traces[0] = { H / 4.0f, 3.0f * H / 4.0f };
            traces[1] = { H / 4.0f, H / 4.0f };
            trace_count = 2;
            break;
        // Only mode 3 gets here, since negative modes and those above 3 have already returned. Its
        // two traces grow from the bottom and the top edge towards the middle.
        default:
            traces[0] = { H / 2.0f, H };
            traces[1] = { H / 2.0f, 0.0f };
            trace_count = 2;
            break;
    }
    const bool bars = mode == 1 || mode == 3;
    const float end_x = x + static_cast<float>(count) / static_cast<float>(n);
    const float max_advance = 0.01f * static_cast<float>(W);
    // Holds x and y of the last point, at 0 and 1 for the first trace and at 2 and 3 for the
    // second. It lives in the view, so the first line of this record joins the end of the previous
    // one.
    auto& previous = view.visualiser_previous[static_cast<size_t>(s)];

    juce::Graphics g(image);
    g.setColour(colour);
    const auto& points = *record->POINTS;
    for (size_t k = 0; k < points.size(); ++k)
    {
        const float xk = x + static_cast<float>(k) / static_cast<float>(n);
        // Drawing stops at whichever ends first, the points in the vector or the posted count, so
        // a count larger than the vector cannot read past it.
        if (!(xk < end_x))
            break;
        // Wraps once around the ring. A position of two widths or more is still outside the image
        // after this and fails the inside test.
        const float column = xk >= static_cast<float>(W) ? xk - static_cast<float>(W) : xk;
        for (int t = 0; t < trace_count; ++t)
        {
            const float sample = t == 0 ? points[k].first : points[k].second;
            float y = traces[t].baseline + traces[t].scale * sample;
            if (bars)
            {
                // Bars show the size of a sample without its sign, so a height beyond the starting
                // edge is mirrored back. With H = 100 in mode 1, a sample of 0.25 gives 125, which
                // folds to 75, the same as for -0.25.
                if (t == 0 && y > H)
                    y = 2.0f * H - y;
                if (t == 1 && y < 0.0f)
                    y = -y;
            }
            float& px = previous[static_cast<size_t>(2 * t)];
            float& py = previous[static_cast<size_t>(2 * t + 1)];
            const float advance = column - px;
            // Only columns inside the image are drawn, and heights are held near it: the rasteriser
            // works in fixed point and must never see coordinates far outside the image.
            const bool inside = column >= 0.0f && column < static_cast<float>(W);
            if (std::isfinite(y))
                y = std::clamp(y, -H, 2.0f * H);
            // A line is drawn only for a small step forward. The wrap from the right edge to the
            // left makes advance negative, which prevents a line across the whole image, and a gap
            // of 1 percent of the width or more is left open.
            if (inside && px > -1.0f && advance > 1.7e-6f && advance < max_advance && std::isfinite(y) &&
                std::isfinite(py))
            {
                // A line of no length has no direction to give it a width: nothing to draw.
                const float from = t == 0 ? H : 0.0f;
                if (bars && y != from)
                    g.drawLine(column, from, column, y, thickness);
                else if (!bars)
                    g.drawLine(px, py, column, y, thickness);
            }
            // The point is remembered even when nothing was drawn, so after a wrap, a gap or a bad
            // value the trace picks up again from the newest point. In the line modes, a y that is
            // not finite also suppresses the following line.
            px = column;
            py = y;
        }
    }
}

// ---- one post ----

void show_failure(const juce::String& message)
{
    tessmar::gui::AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, juce::translate("Failed to Load..."),
                                           juce::translate(message));
}

// Executes one post; false for the codes that do nothing (the post is then left as it came).
bool execute(KALP_GUI_MAIN& frame, COMMAND_POST& p)
{
    // These pointers are read once, before the switch. editor_open and knob_state may create the
    // window while they run, so their helpers take the frame and look the window up again.
    auto* panel = frame.panel.get();
    auto* bar = frame.preset_bar.get();
    auto* window = frame.shape_editor.get();
    auto* view = window != nullptr ? window->curve_view.get() : nullptr;
    auto* tools = window != nullptr ? window->tool_panel.get() : nullptr;
    // Stands for both pointers, so cases guarded by w may dereference window and frame.edited_SG
    // without further tests; data and the window's parts still need their own.
    const bool w = has_window_and_sg(frame);

    switch (p.code)
    {
        case PostCode::panel_proportion:
            frame.panel_ratio = p.val1;
            frame.cover = 1.05f;
            frame.repaint();
            frame.resized();
            break;
        case PostCode::preset_list_rebuild:
            if (bar != nullptr)
            {
                // The cache is reread from disk first, because the list is refreshed right after
                // it.
                bar->cache.rebuildCacheFromDisk();
                bar->refresh_preset_list(nullptr);
            }
            break;
        case PostCode::preset_shown:
        {
            const auto text = take_text(p);
            if (text != nullptr && bar != nullptr)
            {
                const auto name = text_of(text.get());
                if (bar->selector.set_Displayed_preset_when_not_refreshed_yet(name))
                {
                    char buffer[512];
                    copy_utf8(buffer, sizeof(buffer), name.toRawUTF8());
                    bar->refresh_preset_list(buffer);
                }
            }
            // REFRESH_PRESET_PACK runs before the bar copies frame.pack_list, and only if there is
            // a panel. Without one, the bar gets the list as it stands.
            if (panel != nullptr)
                panel->Packs_Exist = frame.REFRESH_PRESET_PACK();
            if (bar != nullptr)
                bar->pack_list = frame.pack_list.strings;
            break;
        }
        case PostCode::preset_saved:
        {
            const auto text = take_text(p);
            if (text != nullptr && bar != nullptr)
                bar->preset_cache_add_or_delete(text_of(text.get()), true);
            break;
        }
        case PostCode::input_meter:
            if (bar != nullptr && bar->input_meter != nullptr)
            {
                auto& meter = *bar->input_meter;
                meter.report(p.val1, p.val2);
                const uint8_t stopped = p.e == 1 ? 1 : 0;
                // Meter posts can arrive often, so the meter is repainted for this flag only when
                // it changes.
                if (meter.host_stopped != stopped)
                {
                    meter.host_stopped = stopped;
                    meter.repaint();
                }
            }
            if (panel != nullptr)
            {
                panel->Host_Running = p.e == 0;
                panel->Transport_Flag = p.f == 1;
            }
            break;
        case PostCode::output_meter:
            if (bar != nullptr && bar->output_meter != nullptr)
            {
                auto& meter = *bar->output_meter;
                meter.report(p.val1, p.val2);
                if (meter.host_stopped != 0)
                {
                    meter.host_stopped = 0;
                    meter.repaint();
                }
            }
            break;
        case PostCode::preset_from_midi:
        {
            const auto text = take_text(p);
            if (text != nullptr && bar != nullptr)
                bar->selector.set_current_selection_from_preset_name(text_of(text.get()));
            break;
        }
        case PostCode::engine_value:
        {
            // The array form makes the payload go through delete[]. The comparison must come
            // before the new value is stored: going from 0.2 to 0.5 sets Engine_Value_Rose to
            // true.
            std::unique_ptr<float[]> value(take_payload<float>(p));
            if (value != nullptr && panel != nullptr)
            {
                panel->Engine_Value_Rose = panel->Engine_Value < value[0];
                panel->Engine_Value = value[0];
            }
            break;
        }
        case PostCode::element_list:
        {
            auto* list = take_payload<std::vector<FFX_Element*>>(p);
            // The panel owns the list only if the call returns true. In every other case,
            // including a false return, the list is still ours and is freed with its elements.
            if (list != nullptr && p.g == 1 && panel != nullptr && panel->set_FFX_List_And_Rebuilt_OPENGL(list))
                redraw_all(*panel);
            else
                free_element_list(list);
            break;
        }
        case PostCode::element_update:
            // Leaving before anything is taken keeps both payloads on the post, which then frees
            // them. With a panel, both pointers are handed over, and payload2 has to be cleared by
            // hand because take_payload covers only the first.
            if (panel == nullptr)
                break;
            {
                auto* shape = take_payload<KALP_SHAPE_Store>(p);
                auto* trail = static_cast<KNOB_DISPLAY_RECORD*>(p.payload2);
                p.payload2 = nullptr;
                panel->set_FFX_UPDATE_OPENGL(p.e, p.f, p.g, p.h, p.val1, p.val2, p.val3, p.val4 > 0.5f, shape, trail);
            }
            break;
        case PostCode::element_sg_flag:
            if (panel != nullptr)
                if (auto* e = panel_element(*panel, p.e))
                {
                    e->sg_flag = p.f == 1 ? 1 : 0;
                    panel->repaint();
                }
            break;
        case PostCode::element_shape:
            if (panel != nullptr)
                panel->set_FFX_UPDATE_WTS_OPENGL(p.e, take_payload<KALP_SHAPE_Store>(p));
            break;
        case PostCode::panel_visualiser:
        {
            auto* record = take_payload<VISUALIZER_for_WTS_Structure>(p);
            // The panel only reads the record during the call. It is freed here whether or not
            // there is a panel.
            if (record != nullptr && panel != nullptr)
                panel->set_FFX_UPDATE_VISUALIZER_OPENGL(record);
            free_visualiser(record);
            break;
        }
        case PostCode::curve_visualiser:
            draw_curve_visualiser(frame, p);
            break;
        case PostCode::visualiser_states:
        {
            std::unique_ptr<VISUALIZER_STATE_RECORD> record(take_payload<VISUALIZER_STATE_RECORD>(p));
            if (record != nullptr && view != nullptr)
            {
                view->visualiser_colour = { juce::Colour(static_cast<juce::uint32>(record->source1_colour)),
                                            juce::Colour(static_cast<juce::uint32>(record->source2_colour)) };
                view->visualiser_switch = { record->source1_on, record->source2_on };
                view->visualiser_changed = true;
                // Makes the next editor_open send its first-layout message again.
                view->first_layout_done = false;
                view->VISUALIZER_Update_States();
            }
            break;
        }
        case PostCode::shape_editor_layout:
            if (window != nullptr)
            {
                window->resized();
                // JUCE calls resized() on a child only when its size changes, so the view is told
                // directly in case the window's layout left its bounds as they were.
                if (view != nullptr)
                    view->resized();
            }
            break;
        case PostCode::tool_reset:
            if (window_visible(frame))
            {
                if (view != nullptr)
                {
                    view->flash[0] = 1.0f;
                    view->repaint();
                }
                if (tools != nullptr)
                {
                    tools->tool_index = 0;
                    tools->restore_from_clicked();
                    tools->repaint();
                }
            }
            break;
        case PostCode::curve_flash:
        case PostCode::curve_flash_reselect:
            if (window_visible(frame) && view != nullptr)
            {
                view->flash[1] = 1.0f;
                view->repaint();
                if (p.code == PostCode::curve_flash_reselect)
                    window->handleCommandMessage(5048);
            }
            break;
        case PostCode::value_text:
        {
            const auto text = take_text(p);
            // The label gets an empty string when the post has no text. The buffer is freed at the
            // end of this case, so the pointer is valid only during the call.
            if (panel != nullptr)
                panel->set_FFX_Label_Value(p.e, text != nullptr ? text.get() : "", p.f == 1);
            break;
        }
        case PostCode::parameter_value:
            if (panel != nullptr)
            {
                if (bar != nullptr)
                {
                    bar->post_527_flags[0] = p.f > 0 ? 1 : 0;
                    bar->post_527_flags[1] = p.g > 0 ? 1 : 0;
                    bar->repaint();
                }
                // A negative index sets the two bar flags above but changes no parameter.
                if (p.e >= 0)
                    panel->_____Set_Parameter_from_GUI(false, true, p.e, 4, p.val1);
            }
            break;
        case PostCode::show_hide_changed:
            if (panel != nullptr)
            {
                panel->update_HIDE_SHOW_FFX();
                redraw_all(*panel);
            }
            break;
        case PostCode::element_highlight:
            if (panel != nullptr)
                if (auto* e = panel_element(*panel, p.e))
                    e->params[0] = p.f == 1 ? 0.2f : 0.0f;
            break;
        case PostCode::load_failed:
        case PostCode::load_no_end_marker:
        case PostCode::load_bad_base64:
        case PostCode::load_no_entry:
        case PostCode::load_entry_unreadable:
        case PostCode::load_no_entry_stream:
        case PostCode::load_empty_entry:
        case PostCode::load_bad_xml:
        case PostCode::load_not_preset:
        case PostCode::load_no_file:
        case PostCode::load_too_short:
            // The number shown is the distance from load_failed plus 1: load_failed gives 1 and a
            // code three above it gives 4. Reordering these codes in PostCode would change the
            // numbers users see.
            show_failure("Could not load Preset...(error " + juce::String(p.code - PostCode::load_failed + 1) + ")");
            break;
        case PostCode::save_failed:
            show_failure("There was an error saving this file, output folder doesn't exist.(error 7)");
            break;
        case PostCode::preset_state:
        {
            const auto text = take_text(p);
            if (text != nullptr)
                frame.set_PRESET(text_of(text.get()), p.e == 1, p.f == 1, p.g == 1, 0, 0, false, p.h == 1);
            break;
        }
        case PostCode::panel_layer_redraw:
            if (panel != nullptr)
            {
                panel->Layer_Dirty[1] = true;
                panel->repaint();
            }
            break;
        case PostCode::editor_open:
            open_shape_editor(frame, p);
            break;
        case PostCode::shape_history_clear:
            if (view != nullptr)
                view->undo_history.Clear();
            break;
        case PostCode::editor_refresh:
            // The SG is adopted even when there is no window; a window created later is built with
            // it.
            if (p.payload != nullptr)
            {
                replace_edited_sg(frame, take_payload<SG>(p));
                if (window != nullptr)
                {
                    window->setVisible(true);
                    window->setEnabled(true);
                    rebind(frame);
                }
            }
            break;
        case PostCode::editor_refresh_hidden:
            if (p.payload != nullptr)
            {
                replace_edited_sg(frame, take_payload<SG>(p));
                if (window != nullptr)
                {
                    rebind(frame);
                    // The frame is laid out again only if the window was hidden. A window already
                    // in view is just rebound.
                    if (!window->isVisible())
                    {
                        window->setVisible(true);
                        frame.resized();
                    }
                }
            }
            break;
        case PostCode::device_name:
        {
            const auto text = take_text(p);
            if (text != nullptr && bar != nullptr)
            {
                copy_utf8(bar->device_name[0], sizeof(bar->device_name[0]), text.get());
                copy_utf8(bar->device_name[1], sizeof(bar->device_name[1]), text.get());
                copy_utf8(bar->selector.device_name, sizeof(bar->selector.device_name), text.get());
                frame.repaint();
            }
            break;
        }
        case PostCode::frame_layout:
            frame.resized();
            break;
        case PostCode::editor_shape:
        {
            // Here the existing shape copies from the store, which is then freed; shape_replace
            // instead puts the posted store itself into the list.
            std::unique_ptr<KALP_SHAPE_Store> store(take_payload<KALP_SHAPE_Store>(p));
            SG* sg = frame.edited_SG;
            if (store != nullptr && sg != nullptr && p.e >= 0 && p.e < sg->shape_count())
                if (auto* shape = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(p.e)])
                {
                    shape->copy_from_store(store.get());
                    sg->morph_dirty = 1;
                }
            break;
        }
        case PostCode::morph_drag_start:
        case PostCode::morph_drag_end:
            if (w && view != nullptr)
                end_multi_shape_edit(*view);
            break;
        case PostCode::engine_shape:
            engine_shape(frame, p);
            break;
        case PostCode::morph_position:
        case PostCode::morph_position_follow:
            if (w && frame.edited_SG->data != nullptr)
            {
                auto& d = *frame.edited_SG->data;
                d.SGC_GUI_CURRENT_IN[SGC_MORPH] = p.val1;
                // The plain post moves only the morph input. The follow variant also sets the
                // output and the followed output to the same value. The data is written before
                // reselect, which refreshes the parts that show it.
                if (p.code == PostCode::morph_position_follow)
                    d.SGC_GUI_CURRENT_OUT[SGC_MORPH] = d.SGC_GUI_FOLLOW_OUT[SGC_MORPH] = p.val1;
                reselect(*window);
            }
            break;
        case PostCode::multi_undo_available:
            if (w)
                window->undo_all_shapes = p.e == 1 ? 1 : 0;
            break;
        case PostCode::midi_map:
            midi_map(frame, p);
            break;
        case PostCode::midi_activity:
            if (bar != nullptr)
            {
                // Counts 0, 1, 2, 3, 4 and then starts again at 0.
                bar->activity_counter = bar->activity_counter > 3 ? 0 : bar->activity_counter + 1;
                bar->activity_flash = 1.0f;
            }
            break;
        case PostCode::select_block_tool:
            if (w && tools != nullptr)
                tools->handleCommandMessage(5012);
            break;
        case PostCode::zoom_window:
            if (w && view != nullptr)
                zoom_window(*view, p);
            break;
        case PostCode::editor_mode:
            if (w && frame.edited_SG->data != nullptr)
            {
                // The mode is stored first, so the tools and the browser are laid out and
                // repainted after the change.
                frame.edited_SG->data->SG_MODE = p.e;
                if (tools != nullptr)
                {
                    tools->update_visible_elements();
                    tools->Update_SHAPE_DRAW(false);
                    tools->resized();
                    tools->repaint();
                }
                if (window->browser != nullptr)
                {
                    window->browser->resized();
                    window->browser->repaint();
                }
            }
            break;
        case PostCode::shape_speed:
            if (w && p.e >= 0 && p.e < frame.edited_SG->shape_count())
                if (auto* shape = (*frame.edited_SG->SG_LFO_SHAPE)[static_cast<size_t>(p.e)])
                {
                    shape->SP = p.val1;
                    frame.edited_SG->morph_dirty = 1;
                    // The speed goes into the stored shape above and, if that shape is the one
                    // being edited, into the editable copy as well, so the two do not drift apart.
                    if (tools != nullptr && window->current_shape_index == p.e && view != nullptr &&
                        view->editable_shape != nullptr)
                        view->editable_shape->SP = p.val1;
                }
            break;
        case PostCode::shape_replace:
            replace_shape(frame, p);
            break;
        case PostCode::segment_highlight:
            if (view != nullptr && view->editable_shape != nullptr)
            {
                for (auto& s : view->editable_shape->segments)
                    if (s != nullptr)
                        s->highlight_start = s->highlight_end = 1.0f;
                view->highlight_fading = true;
            }
            break;
        case PostCode::knob_state:
            knob_state(frame, p);
            break;
        case PostCode::tool_message:
        {
            const auto text = take_text(p);
            if (tools != nullptr && tools->message_label != nullptr)
            {
                auto& label = *tools->message_label;
                label.text = text_of(text.get());
                label.visibility = 4.0f;
                label.fade_in = 0;
            }
            break;
        }
        case PostCode::editor_close:
            close_shape_editor(frame);
            break;
        case PostCode::preference_changed:
            preference(frame, p);
            break;
        default: // the unused codes
            // The caller then leaves the post active, which tells it apart from the posts that
            // were carried out.
            return false;
    }
    return true;
}

} // namespace

// Runs the active editor posts in order and clears active on each one executed. The vector and its
// posts remain the caller's: nothing is removed or deleted here.
void KALP_GUI_MAIN::COMMAND_execute_GUI_POST(std::vector<COMMAND_POST*>* posts)
{
    if (posts == nullptr)
        return;
    // The count is taken once, so posts appended while one is executing wait for the next call.
    // The second test in the loop covers a list that has become shorter, and indexing stays valid
    // if the vector reallocates.
    const size_t n = posts->size();
    for (size_t i = 0; i < n && i < posts->size(); ++i)
    {
        COMMAND_POST* p = (*posts)[i];
        // The shape previews are the editor window's own, after this routine.
        if (p == nullptr || p->active == 0 || !is_editor_post(p->code) || is_shape_preview_post(p->code))
            continue;
        if (execute(*this, *p))
            p->active = 0;
    }
}
