// A slot on a test bench: built from a small element, prepared, with its processing nodes held
// here (the chain's role) and parameter values written straight into the nodes.
#pragma once

#include "SG.h"
#include "SG_Processor.h"
#include "slot/Engine_FX.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace slot_test
{

// Builds a one-slot bench for the tests: fx_element describes the slot in long attribute names,
// and SlotRig constructs it, creates its nodes, prepares it and writes the defaults. A test then
// changes parameters with set or set_per_sample and calls run, which processes the caller's
// buffers in place. Messages and visualiser results are left in the rig's members for the test to
// read.
inline std::unique_ptr<juce::XmlElement> fx_element(int type, int rk = 0, int lv = 0, int fx = 0)
{
    auto e = std::make_unique<juce::XmlElement>("FX0");
    e->setAttribute("ID_RK", rk);
    e->setAttribute("ID_LV", lv);
    e->setAttribute("ID_FX", fx);
    e->setAttribute("ID_SG", type);
    return e;
}

struct SlotRig
{
    explicit SlotRig(int type, double rate = 48000.0, int fx_id = 0)
    {
        auto e = fx_element(type, 0, -1, fx_id);
        slot = std::make_unique<Engine_FX>(e.get(), rate, 512, false, nullptr);
        // The nodes must exist before defaults() runs, because set writes through the slot's
        // SG_PROC pointers.
        slot->SG_Process_Construct_LEVEL_FX(&nodes, nullptr);
        slot->prepareToPlay(rate, 64, 512, nullptr);
        pos.bpm = 120.0;
        pos.timeSigNumerator = 4;
        pos.timeSigDenominator = 4;
        defaults();
    }

    ~SlotRig()
    {
        slot.reset();
        for (SG_Processor* p : nodes)
            delete p;
        clear_results();
    }

    SlotRig(const SlotRig&) = delete;
    SlotRig& operator=(const SlotRig&) = delete;

    // Every parameter at its catalogue default, constant over the sub-block.
    void defaults()
    {
        for (int i = 0; i < slot->NB_SG; ++i)
            set(i, (*slot->SG_LIST)[static_cast<size_t>(i)]->data->SG_GUI_POS_DEFAULT);
    }

    void set(int i, float v)
    {
        SG_Processor* p = slot->SG_PROC[i];
        for (float& x : p->values)
            x = v;
        // Marks the value as constant over the block; all entries are filled too, so reading any
        // of them gives v.
        p->per_sample = 0;
    }

    // Per-sample values v(0) .. v(64).
    template <typename F>
    void set_per_sample(int i, F v)
    {
        SG_Processor* p = slot->SG_PROC[i];
        for (int k = 0; k < SG_Processor::NB_VALUES; ++k)
            p->values[k] = v(k);
        p->per_sample = 1;
    }

    // Blocks hold at most 64 samples, the size prepared and the length of the dry buffers. With
    // with_dry the slot gets those buffers, which start as silence; otherwise it gets null.
    double run(float* l, float* r, int n, bool visual = false, int start = 0, bool with_dry = false)
    {
        return slot->process_Stereo(l, r, nullptr, nullptr, with_dry ? dry_l : nullptr, with_dry ? dry_r : nullptr,
                                    trig, &pos, &sync, &offset, false, &results, midi, start, 0, &fine, n, visual,
                                    false);
    }

    void clear_results()
    {
        // The rig owns the collected results. POINTS is reached through the visualizer, so it has
        // to be deleted first.
        for (WTS_Structure* w : results)
        {
            if (w->visualizer != nullptr)
                delete w->visualizer->POINTS;
            delete w->visualizer;
            delete w;
        }
        results.clear();
    }

    std::unique_ptr<Engine_FX> slot;
    std::vector<SG_Processor*> nodes;
    juce::AudioPlayHead::CurrentPositionInfo pos;
    juce::MidiBuffer midi;
    std::vector<WTS_Structure*> results;
    bool sync = false;
    float offset = -5.0f;
    float fine = -7.0f;
    float dry_l[64] = {};
    float dry_r[64] = {};
    int trig[67] = {};
};

} // namespace slot_test
