// Element lists for the visual panel's model tests: elements built as the engine builds them (label
// properties parsed from the label), and the panel's outbox read back.
#pragma once

#include "panel/KALP_FINAL_FX_PANEL.h"

#include "KALP_SHAPE_Store.h"
#include "panel_access.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace tessmar_test
{

struct ElementDef
{
    int type = 17;
    std::string label = "KNOB";
    float value0 = 0.0f; // switch value
    float value1 = 0.0f; // main value
    int group = -1;      // group id that hide and show lists name
};

inline FFX_Element* make_element(const ElementDef& s)
{
    auto* e = new FFX_Element();
    e->type = s.type;
    std::strncpy(e->label, s.label.c_str(), sizeof(e->label) - 1);
    e->knob = s.value0;
    e->output = s.value1;
    e->preset_index = s.group;
    e->x = 0.1f;
    e->y = 0.2f;
    e->w = 0.25f;
    e->h = 0.5f;
    e->set_all_FFX_PROPS_FINAL_LABEL();
    return e;
}

// n plain knobs, then the given elements at their indices (replacing knobs).
inline std::vector<FFX_Element*>* make_list(int n, const std::vector<std::pair<int, ElementDef>>& at = {})
{
    auto* list = new std::vector<FFX_Element*>();
    for (int i = 0; i < n; ++i)
        list->push_back(make_element({}));
    for (const auto& [i, def] : at)
    {
        delete (*list)[static_cast<size_t>(i)];
        (*list)[static_cast<size_t>(i)] = make_element(def);
    }
    return list;
}

inline void free_list(std::vector<FFX_Element*>* list)
{
    if (list == nullptr)
        return;
    for (auto* e : *list)
        delete e;
    delete list;
}

// A curve of the given segments (x0, y0, x1, y1; straight).
inline KALP_SHAPE_Store* make_store(const std::vector<std::array<float, 4>>& segments)
{
    auto* store = new KALP_SHAPE_Store();
    for (const auto& s : segments)
        store->push_segment(new KALP_SHAPE_SEGMENT_Store(s[0], s[1], 0.5f, 0.5f, s[2], s[3]));
    return store;
}

// One post of an outbox or a ring, as the tests compare it.
struct SentPost
{
    int code = 0;
    int a = 0, b = 0, c = 0, d = 0;
    int e = 0, f = 0, g = 0, h = 0;
    float v1 = 0, v2 = 0, v3 = 0, v4 = 0;
    int flag = 0;
};

inline SentPost sent(const POST_RECORD& p)
{
    return { p.code, p.a, p.b, p.c, p.d, p.e, p.f, p.g, p.h, p.val1, p.val2, p.val3, p.val4, p.flag };
}

// Takes the panel's outbox and frees the posts.
inline std::vector<SentPost> take_posts(POST_SENDER& sender)
{
    std::vector<POST_RECORD*> posts;
    sender.fill_all_posts(&posts);
    std::vector<SentPost> out;
    for (auto* p : posts)
    {
        out.push_back(sent(*p));
        POST_RECORD_delete(p);
    }
    return out;
}

inline std::vector<int> codes(const std::vector<SentPost>& posts)
{
    std::vector<int> out;
    for (const auto& p : posts)
        out.push_back(p.code);
    return out;
}

// A panel on its own: shown, 1000 x 400 pixels, its timer stopped.
struct ShownPanel : KALP_FINAL_FX_PANEL
{
    ShownPanel()
    {
        stopTimer();
        setSize(1000, 400);
        setVisible(true);
    }
};

} // namespace tessmar_test
