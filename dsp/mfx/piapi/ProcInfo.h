// The per-block processing record: filled by the caller on its stack and lent to
// PluginInterface::process_block. Channel i of the processed min(in, out) channels reads _src_arr[i]
// and writes _dst_arr[i]; sources and destinations are distinct buffers owned by the caller.
#pragma once

#include "mfx/piapi/EventTs.h"

#include <cstdint>

namespace mfx
{
namespace piapi
{

class ProcInfo
{
public:
    float* const* _dst_arr = nullptr;           // one output buffer per output channel
    float* const* _sig_arr = nullptr;           // signal outputs; null unless an effect declares some
    const float* const* _src_arr = nullptr;     // one input buffer per input channel
    const float* const* _src_sig_arr = nullptr; // second source array; always null here
    int32_t _nbr_chn_in = 0;                    // input channel count
    int32_t _nbr_sig_in = -1;                   // not read by any effect
    int32_t _nbr_chn_out = 0;                   // output channel count
    int32_t _nbr_sig_out = -1;                  // not read by any effect
    int32_t _reserved = 0;                      // not read by any effect
    int32_t _nbr_spl = 0;                       // samples to process, at most the reset's maximum
    const EventTs* const* _evt_arr = nullptr;   // event pointers, ascending timestamps
    int32_t _nbr_evt = 0;
};

} // namespace piapi
} // namespace mfx
