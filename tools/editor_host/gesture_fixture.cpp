/*
 * Fills a list of fixed size by index instead of appending, so each element sits where the
 * GestureElement constants say. Elements are allocated one at a time, numbered and stored, and
 * only then are shapes, step parameters and host positions written through the list. Every index
 * below count needs its element, since the last loop dereferences them all.
 */
#include "gesture_fixture.h"

#include "KALP_SHAPE_Store.h"

#include <cstring>

namespace tessmar::fixture
{

namespace
{

FFX_Element* make(int type, const char* label, float x, float y, float w, float h, float value = 0.0f)
{
    auto* e = new FFX_Element();
    e->type = type;
    // Copies at most one byte less than the array holds and leaves its last byte as the
    // constructor set it.
    std::strncpy(e->label, label, sizeof(e->label) - 1);
    e->x = x;
    e->y = y;
    e->w = w;
    e->h = h;
    e->knob = e->output = value;
    e->set_all_FFX_PROPS_FINAL_LABEL();
    return e;
}

KALP_SHAPE_Store* ramp()
{
    auto* store = new KALP_SHAPE_Store();
    store->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
    return store;
}

} // namespace

std::vector<FFX_Element*>* make_gesture_list(const std::function<int(int element)>& position_of)
{
    auto* list = new std::vector<FFX_Element*>(count, nullptr);
    auto put = [&](int index, FFX_Element* e)
    {
        // The number follows from the index: the grid, at index 10, gets 110.
        e->number = 100 + index;
        e->level = 2;
        (*list)[static_cast<size_t>(index)] = e;
    };
    put(curve, make(9, "Curve:VISUALDST1::Curve help", 0.05f, 0.05f, 0.4f, 0.5f));
    put(morph_dst, make(10, "Morph:VISUALDST2:MORPHMENUDST1", 0.5f, 0.05f, 0.2f, 0.25f));
    (*list)[curve]->shape = ramp();
    (*list)[morph_dst]->shape = ramp();
    (*list)[curve]->shape_count = 1;
    (*list)[morph_dst]->shape_count = 3;
    const char* knobs[] = { "Range:VISUALRNG1", "Offset:VISUALOFS1", "Gain::Gain help", "NOTE:Pitch",
                            "RATE:Speed",       "+LFE*:Depth",       "Tune:PITCH24",    "Position:MORPHMENUSRC1" };
    // The order of the labels must match the enum from range_knob to morph_src: k = 2, "Gain",
    // lands at index 4, plain. Only the first two, range and offset, start at 0.5.
    for (int k = 0; k < 8; ++k)
        put(range_knob + k,
            make(17, knobs[k], 0.05f + 0.07f * static_cast<float>(k), 0.6f, 0.06f, 0.15f, k < 2 ? 0.5f : 0.0f));
    put(steps30, make(17, "Steps", 0.61f, 0.6f, 0.06f, 0.15f));
    (*list)[steps30]->params[48] = 0.30f;
    put(random, make(17, "Wild:DBCLRAND:", 0.68f, 0.6f, 0.06f, 0.15f));
    // Layout values as the structure stores them: five decimals, so 2/9 and 1/9 sit just below.
    put(grid, make(23, "Mode", 0.75f, 0.05f, 0.2f, 0.2f));
    (*list)[grid]->params[16] = 0.22222f;
    (*list)[grid]->params[17] = 0.11111f;
    put(toggle, make(23, "Toggle", 0.75f, 0.3f, 0.08f, 0.08f));
    (*list)[toggle]->params[13] = 1.0f;
    put(momentary, make(23, "Push", 0.86f, 0.3f, 0.08f, 0.08f));
    for (int i = 0; i < count; ++i)
        (*list)[static_cast<size_t>(i)]->host_param_position = position_of(i);
    return list;
}

} // namespace tessmar::fixture
