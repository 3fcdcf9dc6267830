// A probe effect for the wrapper tests: it records every block it gets (length, events, first input
// sample) and every reset, and outputs gain x input + offset, so wet and dry paths can be told apart.
#pragma once

#include "RZ_Wrapper.h"
#include "mfx/piapi/EventTs.h"
#include "mfx/piapi/EventType.h"
#include "mfx/piapi/PluginInterface.h"

#include <memory>
#include <vector>

namespace probe
{

struct Event
{
    int timestamp;
    int index;
    float value;
};

struct Block
{
    int n;
    float first_in_l;
    std::vector<Event> events; // parameter events
    int clears = 0;            // clear requests
};

class ProbePlugin : public mfx::piapi::PluginInterface
{
public:
    float gain = 3.0f;
    float offset = 0.25f;
    std::vector<Block> blocks;
    std::vector<double> resets;
    std::vector<float> max_abs_in;
    // When set, the destination list is read as the gate's: entries 2..19 and the exchange block.
    bool read_gate_list = false;
    std::vector<bool> gate_null;    // entries 2..19 null, per block
    std::vector<float> exchange_in; // the exchange block as the last block saw it

    // Events of the last block, empty when none ran.
    const std::vector<Event>& last_events() const
    {
        static const std::vector<Event> none;
        return blocks.empty() ? none : blocks.back().events;
    }

protected:
    int do_get_state() const override { return resets.empty() ? 0 : 1; }
    double do_get_param_val(mfx::piapi::ParamCateg, int, int) const override { return 0.0; }
    int do_reset(double rate, int max_len, int& latency) override
    {
        resets.push_back(max_len == 64 ? rate : -rate);
        latency = 0;
        return 0;
    }
    void do_process_block(mfx::piapi::ProcInfo& proc) override
    {
        Block b;
        b.n = proc._nbr_spl;
        b.first_in_l = proc._src_arr[0][0];
        float m = 0.0f;
        for (int i = 0; i < proc._nbr_evt; ++i)
        {
            const auto& e = *proc._evt_arr[i];
            if (e._type == mfx::piapi::EventType_RESET)
                b.clears += e._evt._reset._clear_flag ? 1 : 0;
            else
                b.events.push_back({ e._timestamp, e._evt._param._index, e._evt._param._val });
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < proc._nbr_spl; ++i)
            {
                m = std::max(m, std::abs(proc._src_arr[c][i]));
                proc._dst_arr[c][i] = gain * proc._src_arr[c][i] + offset;
            }
        max_abs_in.push_back(m);
        if (read_gate_list)
        {
            bool all_null = true;
            for (int i = 2; i < 20; ++i)
                all_null = all_null && proc._dst_arr[i] == nullptr;
            gate_null.push_back(all_null);
            exchange_in.assign(proc._dst_arr[20], proc._dst_arr[20] + 64);
            // A gate writes its gains and meters back into the block.
            for (int i = 0; i < 24; ++i)
                proc._dst_arr[20][i] = 0.125f;
        }
        blocks.push_back(std::move(b));
    }
};

// The probe built by the last call of make().
inline ProbePlugin*& last()
{
    static ProbePlugin* p = nullptr;
    return p;
}

inline std::unique_ptr<mfx::piapi::PluginInterface> make(mfx::piapi::HostInterface&)
{
    auto p = std::make_unique<ProbePlugin>();
    last() = p.get();
    return p;
}

} // namespace probe
