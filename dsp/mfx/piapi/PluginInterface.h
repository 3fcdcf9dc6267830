// One effect instance. Calling order: construct with a HostInterface; reset(sample rate, maximum
// block length, latency out) before the first block and whenever the rate or the maximum changes;
// then process_block for every block of at most that length. One thread at a time; process_block
// never allocates, never fails.
#pragma once

#include "mfx/piapi/ParamCateg.h"
#include "mfx/piapi/ProcInfo.h"

namespace mfx
{
namespace piapi
{

class PluginInterface
{
public:
    enum State : int
    {
        State_CREATED = 0,
        State_ACTIVE = 1
    };

    PluginInterface() = default;
    PluginInterface(const PluginInterface& other) = default;
    PluginInterface(PluginInterface&& other) = default;
    virtual ~PluginInterface() = default;
    PluginInterface& operator=(const PluginInterface& other) = default;
    PluginInterface& operator=(PluginInterface&& other) = default;

    // 0 after construction, 1 once reset has succeeded.
    int get_state() const { return do_get_state(); }
    // Normalised target of a parameter (the value last set, before ramping); categ and note are ignored.
    double get_param_val(ParamCateg categ, int index, int note) const { return do_get_param_val(categ, index, note); }
    // Prepares for the rate and block length, writes the latency in samples; 0 on success.
    int reset(double sample_freq, int max_buf_len, int& latency) { return do_reset(sample_freq, max_buf_len, latency); }
    // Applies the block's events, advances the parameter ramps, renders proc._nbr_spl samples.
    void process_block(ProcInfo& proc) { do_process_block(proc); }

protected:
    virtual int do_get_state() const = 0;
    virtual double do_get_param_val(ParamCateg categ, int index, int note) const = 0;
    virtual int do_reset(double sample_freq, int max_buf_len, int& latency) = 0;
    virtual void do_process_block(ProcInfo& proc) = 0;
};

} // namespace piapi
} // namespace mfx
