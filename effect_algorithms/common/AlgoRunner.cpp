/*
 * Feeds one algorithm in short blocks through buffers owned by the runner. Parameter and reset
 * calls only append to a fixed event array; process_block() passes that array to the plug-in and
 * then empties it. Call reset() before the first block, so that the plug-in knows the rate and the
 * block limit.
 */
#include "common/AlgoRunner.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi
{

AlgoRunner::AlgoRunner(const AlgoEntry& entry)
    : _desc_uptr(entry._make_desc())
    , _plugin_uptr(entry._make(_host))
{
    for (int i = 0; i < _max_nbr_evt; ++i)
    {
        // These pointers lead into this very object and are set just once; queueing later
        // overwrites the events in place.
        _evt_ptr_arr[size_t(i)] = &_evt_arr[size_t(i)];
    }
}

int AlgoRunner::reset(double sample_freq)
{
    int latency = 0;
    _plugin_uptr->reset(sample_freq, _max_blk_len, latency);
    return latency;
}

int AlgoRunner::get_nbr_param() const
{
    return _desc_uptr->get_nbr_param(piapi::ParamCateg_GLOBAL);
}

const piapi::ParamDescInterface& AlgoRunner::use_param_desc(int index) const
{
    return _desc_uptr->get_param_info(piapi::ParamCateg_GLOBAL, index);
}

bool AlgoRunner::set_param_nrm(int index, double nrm)
{
    // The finite test must stay ahead of the clamp, which would let NaN through.
    if (index < 0 || index >= get_nbr_param() || !std::isfinite(nrm) || _nbr_evt >= _max_nbr_evt)
    {
        return false;
    }
    _evt_arr[size_t(_nbr_evt)] = piapi::EventTs::make_param(0, index, float(std::clamp(nrm, 0.0, 1.0)));
    ++_nbr_evt;
    return true;
}

bool AlgoRunner::set_param_nat(int index, double nat)
{
    if (index < 0 || index >= get_nbr_param() || !std::isfinite(nat))
    {
        return false;
    }
    // The limit to 0..1 and the full-queue test are left to set_param_nrm().
    return set_param_nrm(index, use_param_desc(index).conv_nat_to_nrm(nat));
}

bool AlgoRunner::req_reset_evt(bool steady_flag, bool clear_flag)
{
    if (_nbr_evt >= _max_nbr_evt)
    {
        return false;
    }
    _evt_arr[size_t(_nbr_evt)] = piapi::EventTs::make_reset(0, steady_flag, clear_flag);
    ++_nbr_evt;
    return true;
}

void AlgoRunner::process(float* const dst[], int nbr_out, const float* const src[], int nbr_in, int nbr_spl) noexcept
{
    // 150 frames run as 64, 64 and 22. With no frames the loop is skipped and queued events wait
    // for the next call.
    for (int pos = 0; pos < nbr_spl; pos += _max_blk_len)
    {
        const int len = std::min(nbr_spl - pos, _max_blk_len);
        // With one channel both entries point to channel 0, so dst[1] and src[1] are not read.
        float* dst_blk[2] = { dst[0] + pos, dst[nbr_out - 1] + pos };
        const float* src_blk[2] = { src[0] + pos, src[nbr_in - 1] + pos };
        process_block(dst_blk, nbr_out, src_blk, nbr_in, len);
    }
}

void AlgoRunner::process_block(float* const dst[], int nbr_out, const float* const src[], int nbr_in,
                               int nbr_spl) noexcept
{
    // The copies below rely on these limits to stay inside the two 64-sample buffers.
    nbr_spl = std::clamp(nbr_spl, 0, _max_blk_len);
    nbr_in = std::clamp(nbr_in, 1, 2);
    nbr_out = std::clamp(nbr_out, 1, 2);
    float* dst_arr[2] = { _dst_buf[0].data(), _dst_buf[1].data() };
    const float* src_arr[2] = { _src_buf[0].data(), _src_buf[1].data() };
    for (int c = 0; c < nbr_in; ++c)
    {
        std::copy(src[c], src[c] + nbr_spl, _src_buf[size_t(c)].begin());
    }

    piapi::ProcInfo proc;
    proc._dst_arr = dst_arr;
    proc._src_arr = src_arr;
    proc._nbr_chn_in = nbr_in;
    proc._nbr_chn_out = nbr_out;
    proc._nbr_spl = nbr_spl;
    proc._evt_arr = _evt_ptr_arr.data();
    proc._nbr_evt = _nbr_evt;
    _plugin_uptr->process_block(proc);
    _nbr_evt = 0;

    for (int c = 0; c < nbr_out; ++c)
    {
        std::copy(_dst_buf[size_t(c)].begin(), _dst_buf[size_t(c)].begin() + nbr_spl, dst[c]);
    }
}

} // namespace mfx::pi
