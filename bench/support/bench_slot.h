// A prepared effect slot at 48 kHz with 64-sample sub-blocks, for the slot benchmarks: the parameter
// values are written straight into its processing nodes. `run` feeds two moving sines (and, with
// `with_aux`, a quieter pair on the side-chain inputs); `run_fixed` feeds the same block each time and
// hands it as the dry input too.
#pragma once

#include "SG.h"
#include "SG_Processor.h"
#include "fast_Bezier.h"
#include "slot/Engine_FX.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tessmar_bench
{

struct Bench_Slot
{
    explicit Bench_Slot(int type)
    {
        juce::XmlElement e("FX1");
        e.setAttribute("ID_SG", type);
        e.setAttribute("ID_FX", 1);
        e.setAttribute("ID_LV", -1);
        slot = std::make_unique<Engine_FX>(&e, 48000.0, 512, false, &bezier);
        slot->SG_Process_Construct_LEVEL_FX(&nodes, &bezier);
        slot->prepareToPlay(48000.0, 64, 512, &bezier);
        for (int i = 0; i < slot->NB_SG; ++i)
            set(i, (*slot->SG_LIST)[static_cast<size_t>(i)]->data->SG_GUI_POS_DEFAULT);
        pos.bpm = 120.0;
        pos.timeSigNumerator = 4;
        for (int i = 0; i < 64; ++i)
        {
            in_l[i] = 0.5f * std::sin(0.07f * static_cast<float>(i));
            in_r[i] = 0.5f * std::cos(0.05f * static_cast<float>(i));
        }
        midi.ensureSize(4096);
    }
    ~Bench_Slot()
    {
        slot.reset();
        for (auto* p : nodes)
            delete p;
        for (auto* w : results)
            delete w;
    }

    void set(int i, float v)
    {
        for (float& x : slot->SG_PROC[i]->values)
            x = v;
        slot->SG_PROC[i]->per_sample = 0;
    }
    template <typename F>
    void set_per_sample(int i, F f)
    {
        for (int k = 0; k < 65; ++k)
            slot->SG_PROC[i]->values[k] = f(k);
        slot->SG_PROC[i]->per_sample = 1;
    }

    void run()
    {
        for (int i = 0; i < 64; ++i, ++clock)
        {
            const float t = static_cast<float>(clock & 0xFFFFF);
            l[i] = 0.5f * std::sin(0.031f * t);
            r[i] = 0.4f * std::sin(0.019f * t);
            if (with_aux)
            {
                aux3[i] = 0.1f * std::sin(0.07f * t);
                aux4[i] = 0.1f * std::sin(0.05f * t);
            }
        }
        slot->process_Stereo(l, r, with_aux ? aux3 : nullptr, with_aux ? aux4 : nullptr, nullptr, nullptr, trig, &pos,
                             &sync, &offset, true, &results, midi, 0, 0, &fine, 64, false, false);
    }

    // `visual`: as with an editor open.
    void run_fixed(bool visual = false)
    {
        std::copy(in_l, in_l + 64, l);
        std::copy(in_r, in_r + 64, r);
        slot->process_Stereo(l, r, nullptr, nullptr, in_l, in_r, trig, &pos, &sync, &offset, true, &results, midi, 0, 0,
                             &fine, 64, visual, false);
    }

    fast_Bezier bezier;
    std::unique_ptr<Engine_FX> slot;
    std::vector<SG_Processor*> nodes;
    juce::AudioPlayHead::CurrentPositionInfo pos;
    juce::MidiBuffer midi;
    std::vector<WTS_Structure*> results;
    bool sync = false;
    bool with_aux = false;
    float offset = 0.0f, fine = 0.0f;
    int trig[67] = {};
    long clock = 0;
    float l[64] = {}, r[64] = {}, aux3[64] = {}, aux4[64] = {};
    float in_l[64] = {}, in_r[64] = {};
};

} // namespace tessmar_bench
