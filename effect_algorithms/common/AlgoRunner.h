// Drives one registered algorithm the way an effect slot does: reset with a maximum block of 64,
// blocks of at most 64 samples, parameter changes as events at the start of the next block. Used by
// the fxalgo tool, the tests and the benchmarks. process() allocates nothing.
#pragma once

#include "common/AlgoRegistry.h"
#include "mfx/PluginPoolHostMini.h"
#include "mfx/piapi/EventTs.h"

#include <array>
#include <memory>

namespace mfx::pi
{

class AlgoRunner
{
public:
    static constexpr int _max_blk_len = 64;
    static constexpr int _max_nbr_evt = 256;

    explicit AlgoRunner(const AlgoEntry& entry);

    // Resets the algorithm at this rate; returns the latency it reports.
    int reset(double sample_freq);

    int get_nbr_param() const;
    const piapi::ParamDescInterface& use_param_desc(int index) const;
    piapi::PluginInterface& use_plugin() { return *_plugin_uptr; }
    const piapi::PluginDescInterface& use_desc() const { return *_desc_uptr; }

    // Queue a change for the next block. False (nothing queued) for an index outside the
    // parameters, a non-finite value or a full queue. Normalised values are limited to 0..1.
    bool set_param_nrm(int index, double nrm);
    bool set_param_nat(int index, double nat);
    bool req_reset_evt(bool steady_flag, bool clear_flag);

    // nbr_spl frames in blocks of at most 64, the queued events going with the first block.
    // nbr_in and nbr_out are 1 or 2.
    void process(float* const dst[], int nbr_out, const float* const src[], int nbr_in, int nbr_spl) noexcept;

    // One block of at most 64 frames, as process() runs it. The algorithm sees 16-byte aligned
    // buffers of the runner's own, as in an effect slot; dst and src may be anywhere.
    void process_block(float* const dst[], int nbr_out, const float* const src[], int nbr_in, int nbr_spl) noexcept;

private:
    PluginPoolHostMini _host;
    std::unique_ptr<piapi::PluginDescInterface> _desc_uptr;
    std::unique_ptr<piapi::PluginInterface> _plugin_uptr;
    std::array<piapi::EventTs, _max_nbr_evt> _evt_arr {};
    std::array<const piapi::EventTs*, _max_nbr_evt> _evt_ptr_arr {};
    int _nbr_evt = 0;
    alignas(16) std::array<std::array<float, _max_blk_len>, 2> _src_buf {};
    alignas(16) std::array<std::array<float, _max_blk_len>, 2> _dst_buf {};
};

} // namespace mfx::pi
