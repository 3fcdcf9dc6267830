// Small fixtures for the visual panel's tests: element lists, shape copies, a panel that records the
// host-parameter changes it makes, and its outbox read back.
#pragma once

#include "panel/KALP_FINAL_FX_PANEL.h"
#include "recording_receivers.h"

#include "KALP_SHAPE_Store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessmar_test
{

// n elements; element i has generator level 10 + i and number 100 + i, and fills a strip of the panel.
inline std::vector<FFX_Element*>* make_elements(int n)
{
    auto* list = new std::vector<FFX_Element*>();
    for (int i = 0; i < n; ++i)
    {
        auto* e = new FFX_Element();
        e->level = 10 + i;
        e->number = 100 + i;
        e->x = 0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(std::max(n, 1));
        e->y = 0.2f;
        e->w = 0.6f / static_cast<float>(std::max(n, 1));
        e->h = 0.6f;
        list->push_back(e);
    }
    return list;
}

// A shape of two segments: 0 -> 1 -> 0.
inline KALP_SHAPE_Store* make_shape()
{
    auto* shape = new KALP_SHAPE_Store();
    shape->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f));
    shape->push_segment(new KALP_SHAPE_SEGMENT_Store(0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f));
    return shape;
}

// The panel with its host-parameter changes recorded instead of made (no host parameters here).
class ParameterRecordingPanel : public KALP_FINAL_FX_PANEL
{
public:
    ParameterRecordingPanel() { stopTimer(); }
    bool Set_Parameter_from_GUI(ParamChangeFlags change, int32_t index, ParamGesture mode, float value) override
    {
        parameter_sets.push_back(call("set", change.keep_zero, change.to_host, index, static_cast<int>(mode), value));
        return true;
    }
    Calls parameter_sets;
};

// One post of the panel's outbox, as the tests compare it.
struct PanelPost
{
    int code = 0;
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    float v1 = 0, v2 = 0;
    bool payload = false;
    std::vector<float> shape_ys; // y0 and y1 of every segment of a shape payload
};

// Takes the panel's outbox (every post must be an editor post) and frees the posts.
inline std::vector<PanelPost> take_posts(KALP_FINAL_FX_PANEL& panel)
{
    std::vector<POST_RECORD*> posts;
    panel.fill_all_posts(&posts);
    std::vector<PanelPost> out;
    for (auto* p : posts)
    {
        EXPECT_EQ(p->flag, 1);
        PanelPost q { p->code, p->a, p->b, p->c, p->d, p->e, p->val1, p->val2, p->payload != nullptr, {} };
        if (p->payload != nullptr && (p->code == PostCode::insert_morph || p->code == PostCode::start_with_morph))
            for (const auto* s : *static_cast<KALP_SHAPE_Store*>(p->payload)->segments)
            {
                q.shape_ys.push_back(s->y0);
                q.shape_ys.push_back(s->y1);
            }
        out.push_back(q);
        POST_RECORD_delete(p);
    }
    return out;
}

} // namespace tessmar_test
