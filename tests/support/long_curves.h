// Long curves for the preset and state tests and benchmarks: random drawn-looking curves given to the
// generators whose curves a preset or the host state holds.
#pragma once

#include "Engine_FX_Chain.h"
#include "KALP_SHAPE_Store.h"
#include "SG.h"

#include <random>
#include <vector>

namespace long_curves
{

// The generators whose curves the preset writer saves and a load takes back (masters with a preset
// index and curves; one tied to a master takes stored curves only when it shows as kind 5).
inline std::vector<SG*> curve_generators(Engine_FX_Chain& root)
{
    std::vector<SG*> out;
    for (SG* m : *root.MASTER_SG_CHAIN)
    {
        if (m == nullptr || m->data->SG_IS_PANEL_LAYER != 0 || m->data->SG_VPG[KALP_VPG_PRESET] == -1 ||
            m->data->SG_MODE >= 2)
            continue;
        const SG_Data& d = *m->data;
        SG* s = root.get_SG(d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG);
        if (s != nullptr && (s->data->SG_IS_CONNECTED_TO_MASTER == 0 || s->data->SG_GUI_SHOWS_AS == 5))
            out.push_back(s);
    }
    return out;
}

// Evenly spaced segments with random heights and bends.
inline KALP_SHAPE_Store* random_curve(int segments, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    auto* store = new KALP_SHAPE_Store();
    float y = u(rng);
    for (int k = 0; k < segments; ++k)
    {
        const float y1 = u(rng);
        store->push_segment(new KALP_SHAPE_SEGMENT_Store(float(k) / float(segments), y, u(rng), u(rng),
                                                         float(k + 1) / float(segments), y1));
        y = y1;
    }
    return store;
}

// Gives `generator` `curves` random curves of `segments` segments in place of its own.
inline void set_curves(SG* generator, int curves, int segments, std::mt19937& rng)
{
    generator->clear_SG_LFO_SHAPE();
    for (int c = 0; c < curves; ++c)
        generator->SG_LFO_SHAPE->push_back(random_curve(segments, rng));
    generator->Update_Morph();
}

} // namespace long_curves
