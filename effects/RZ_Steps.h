// Steps shared by everything here that runs a DSP-library effect by hand: the library-effect
// wrappers, the freeze machine and the seed voice. Parameter events go into reused records, are
// sorted and handed to the effect with its buffers; the on/off fade crossfades a block against its
// copy from before the effect.
#pragma once

#include "RZ_Wrapper.h"
#include "fnd/Finite.h"
#include "mfx/piapi/EventTs.h"
#include "mfx/piapi/EventType.h"
#include "mfx/piapi/ParamCateg.h"
#include "mfx/piapi/PluginInterface.h"
#include "mfx/piapi/ProcInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rz
{

inline float at(const RZ_Pair& p, long i) noexcept
{
    return p.values[p.per_sample != 0 ? i : 0];
}

// A parameter value limited to 0..1; NaN gives 0.
inline float clean01(float x) noexcept
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// An effect that leaves NaN or infinity in its output must not carry it into the mix, the host or
// the fade copies of later blocks.
using fnd::finite_or_zero;
using fnd::is_finite;

// Copies an effect's two output channels times g, non-finite samples as 0; true when there was one.
// One sum per frame watches both channels (a non-finite sample makes it non-finite); only a block
// that had one is copied again channel by channel.
inline bool copy_output(float* __restrict L, float* __restrict R, const float* __restrict out_l,
                        const float* __restrict out_r, float g, long n) noexcept
{
    int all_finite = -1; // an AND of compare masks
    for (long i = 0; i < n; ++i)
    {
        const float l = out_l[i] * g;
        const float r = out_r[i] * g;
        all_finite &= is_finite(l + r) ? -1 : 0;
        L[i] = l;
        R[i] = r;
    }
    if (all_finite != 0)
        return false;
    all_finite = -1;
    for (long i = 0; i < n; ++i)
    {
        const float l = out_l[i] * g;
        const float r = out_r[i] * g;
        const bool fl = is_finite(l);
        const bool fr = is_finite(r);
        all_finite &= (fl ? -1 : 0) & (fr ? -1 : 0);
        L[i] = fl ? l : 0.0f;
        R[i] = fr ? r : 0.0f;
    }
    return all_finite == 0;
}

// Appends a parameter event to the reused records (`records` and `ptrs` hold as many entries);
// an event past their room is dropped. Written field by field in place: building a whole record and
// copying it costs twice the block on a wrapper sending 46 events.
template <typename Records, typename Ptrs>
inline void add_event(Records& records, Ptrs& ptrs, int& count, int32_t timestamp, int index, float value) noexcept
{
    if (count >= static_cast<int>(records.size()))
        return;
    const size_t k = static_cast<size_t>(count);
    mfx::piapi::EventTs& e = records[k];
    e._timestamp = timestamp;
    e._type = mfx::piapi::EventType_PARAM;
    e._evt._param._categ = mfx::piapi::ParamCateg_GLOBAL;
    e._evt._param._index = index;
    e._evt._param._val = value;
    ptrs[k] = &e;
    ++count;
}

// Sorts the events into ascending time stamps; equal stamps keep the order they were added in.
inline void sort_events(const mfx::piapi::EventTs** ptrs, int count) noexcept
{
    for (int i = 1; i < count; ++i)
    {
        const mfx::piapi::EventTs* e = ptrs[static_cast<size_t>(i)];
        int j = i - 1;
        while (j >= 0 && ptrs[static_cast<size_t>(j)]->_timestamp > e->_timestamp)
        {
            ptrs[static_cast<size_t>(j + 1)] = ptrs[static_cast<size_t>(j)];
            --j;
        }
        ptrs[static_cast<size_t>(j + 1)] = e;
    }
}

// Runs `plugin` on n samples, two channels in and out, with sorted events; sig: the signal outputs,
// or null.
inline void process(mfx::piapi::PluginInterface& plugin, float* const* dst, const float* const* src, float* const* sig,
                    const mfx::piapi::EventTs* const* events, int nbr_events, long n) noexcept
{
    mfx::piapi::ProcInfo proc;
    proc._dst_arr = dst;
    proc._sig_arr = sig;
    proc._src_arr = src;
    proc._src_sig_arr = nullptr;
    proc._nbr_chn_in = 2;
    proc._nbr_sig_in = -1;
    proc._nbr_chn_out = 2;
    proc._nbr_sig_out = -1;
    proc._reserved = 0;
    proc._nbr_spl = static_cast<int32_t>(n);
    proc._evt_arr = events;
    proc._nbr_evt = nbr_events;
    plugin.process_block(proc);
}

// The on/off fade: each sample is crossfaded against its copy from before the effect at the fade
// level, which then steps toward 1 while active and toward 0 otherwise. Returns the new level.
inline float fade_on_off(float* L, float* R, const float* fade_l, const float* fade_r, float level, float step,
                         bool active, long n) noexcept
{
    float f = level;
    for (long i = 0; i < n; ++i)
    {
        L[i] = L[i] * f + fade_l[i] * (1.0f - f);
        R[i] = R[i] * f + fade_r[i] * (1.0f - f);
        if (active)
            f = std::min(f + step, 1.0f);
        else
            f = std::max(f - step, 0.0f);
    }
    return f;
}

} // namespace rz
