// Posts and payloads as the engine sends them, and a main frame to dispatch them to.
#pragma once

#include "KALP_GUI_MAIN.h"
#include "command_post.h"
#include "gui/async_boxes.h"
#include "gui/x11_host.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "message_dispatch.h"
#include "slot/VISUALIZER_Structure.h"

#include <cstring>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace tessmar_test
{

// As a host does before the plug-in opens windows (JUCE's window properties raise harmless X errors).
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};

template <typename Pred>
bool pump_until_true(Pred done, int ms = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return done();
}

// Answers the box on screen (true: OK) once it is there, and waits until it has gone or another box
// took its place; false when no box came.
inline bool answer_box(bool ok)
{
    using tessmar::gui::AsyncBoxes;
    if (!pump_until_true([] { return AsyncBoxes::showing() != nullptr; }, 2000))
        return false;
    // A following box may take the closed one's address: its text tells them apart.
    const auto asked = AsyncBoxes::showing_options();
    AsyncBoxes::answer(ok ? 1 : 0);
    pump_until_true(
        [asked]
        {
            const auto now = AsyncBoxes::showing_options();
            return AsyncBoxes::showing() == nullptr || now.getTitle() != asked.getTitle() ||
                   now.getMessage() != asked.getMessage();
        },
        2000);
    pump_for(20);
    return true;
}

// Closes every failure box, the queued ones too.
inline void close_all_boxes()
{
    using tessmar::gui::AsyncBoxes;
    const auto end = juce::Time::getMillisecondCounter() + 30000u;
    while ((AsyncBoxes::showing() != nullptr || AsyncBoxes::queued() > 0) && juce::Time::getMillisecondCounter() < end)
    {
        if (AsyncBoxes::showing() == nullptr)
        {
            pump_until_true([] { return AsyncBoxes::showing() != nullptr || AsyncBoxes::queued() == 0; }, 500);
            continue;
        }
        // The next box may reuse the closed one's address: wait for the queue to move instead.
        const int waiting = AsyncBoxes::queued();
        AsyncBoxes::answer(1);
        pump_until_true(
            [waiting]
            {
                return waiting > 0 ? AsyncBoxes::queued() < waiting && AsyncBoxes::showing() != nullptr
                                   : AsyncBoxes::showing() == nullptr;
            },
            2000);
    }
    pump_for(5);
}

inline char* make_text(const char* s)
{
    const size_t n = std::strlen(s);
    auto* t = new char[n + 1];
    std::memcpy(t, s, n + 1);
    return t;
}

inline POST_RECORD* make_post(int code)
{
    auto* p = new POST_RECORD();
    p->code = code;
    p->active = 1;
    return p;
}

// A shape store of one straight segment from (0, y0) to (1, y1).
inline KALP_SHAPE_Store* make_store(float y0 = 0.0f, float y1 = 1.0f)
{
    auto* s = new KALP_SHAPE_Store();
    s->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, y0, 0.5f, 0.5f, 1.0f, y1));
    return s;
}

// A generator copy with `shapes` shapes (shape k rises to (k + 1) / shapes) and the given mode.
inline SG* make_sg(int shapes, int mode = 0, float morph = 0.0f)
{
    SG* sg = SG::create_new();
    sg->clear_SG_LFO_SHAPE();
    for (int k = 0; k < shapes; ++k)
        sg->SG_LFO_SHAPE->push_back(make_store(0.0f, static_cast<float>(k + 1) / static_cast<float>(shapes)));
    sg->data->SG_MODE = mode;
    sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = morph;
    sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = morph;
    return sg;
}

inline std::vector<FFX_Element*>* make_elements(int n)
{
    auto* list = new std::vector<FFX_Element*>();
    for (int i = 0; i < n; ++i)
    {
        auto* e = new FFX_Element();
        e->type = 17;
        e->x = 0.1f * static_cast<float>(i % 10);
        e->y = 0.1f;
        e->w = 0.08f;
        e->h = 0.5f;
        list->push_back(e);
    }
    return list;
}

inline std::vector<MIDIMAP_Structure*>* make_midi_map(int n)
{
    auto* map = new std::vector<MIDIMAP_Structure*>();
    for (int i = 0; i < n; ++i)
        map->push_back(new MIDIMAP_Structure { 1, 20 + i, i });
    return map;
}

// A visualiser record for a view at (x, y, w, h) with constant sample pairs.
inline VISUALIZER_for_WTS_Structure* make_visualiser(int slot, int x, int y, int w, int h, int mode, int start,
                                                     int count, int step, float first, float second,
                                                     float thickness_factor = 3.0f)
{
    auto* r = new VISUALIZER_for_WTS_Structure();
    r->SLOT_ID = slot;
    r->VIEW_X = x;
    r->VIEW_Y = y;
    r->VIEW_W = w;
    r->VIEW_H = h;
    r->CHANNEL_MODE = mode;
    r->STOP_INDEX = start;
    r->POINT_COUNT = count;
    r->POINTS = new std::vector<std::pair<float, float>>(static_cast<size_t>(count > 0 && count < 5000 ? count : 0),
                                                         { first, second });
    r->ROWS = step;
    r->DISPLAY_A = thickness_factor;
    r->DISPLAY_B = 1.5f;
    return r;
}

inline SG_EDITOR_SGC_FOR_GUI_UPDATE* make_knob_state(float base)
{
    auto* r = new SG_EDITOR_SGC_FOR_GUI_UPDATE();
    for (int i = 0; i < 18; ++i)
    {
        r->slot_values[i] = base + 0.01f * static_cast<float>(i);
        r->slot_display_values[i] = base + 0.02f * static_cast<float>(i);
    }
    r->in = 0.25f;
    r->out = 0.75f;
    r->follow = 0.5f;
    r->range_values[0] = 0.1f;
    r->range_values[1] = 0.9f;
    r->scale = 0.6f;
    r->store_present = 1;
    r->playing = 1;
    r->points = { { 0.1f, 0.2f }, { 0.3f, 0.4f } };
    return r;
}

// A frame laid out at 1200 x 400; with `window`, an editor_open has opened the shape editor on a generator
// of three shapes.
inline std::unique_ptr<KALP_GUI_MAIN> make_frame(juce::MidiKeyboardState& keys, bool window)
{
    auto frame = std::make_unique<KALP_GUI_MAIN>(keys);
    frame->stopTimer();
    frame->setBounds(0, 0, 1200, 400);
    if (window)
    {
        std::vector<POST_RECORD*> posts { make_post(PostCode::editor_open) };
        posts[0]->payload = make_sg(3);
        posts[0]->val1 = 0.6f;
        posts[0]->val2 = 0.7f;
        frame->COMMAND_execute_GUI_POST(&posts);
        for (auto* p : posts)
            POST_RECORD_delete(p);
    }
    return frame;
}

// Dispatches posts as the editor does: one call, then every post deleted with the post deleter.
inline void dispatch(KALP_GUI_MAIN& frame, std::vector<POST_RECORD*> posts)
{
    frame.COMMAND_execute_GUI_POST(&posts);
    for (auto* p : posts)
        POST_RECORD_delete(p);
}

inline void dispatch_one(KALP_GUI_MAIN& frame, POST_RECORD* p)
{
    dispatch(frame, { p });
}

} // namespace tessmar_test
