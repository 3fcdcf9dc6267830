/*
 * Turns a block of one channel into reverberation: the input goes chunk by chunk into a scratch
 * buffer, two groups of four combs build their sum in dst, and the all-passes then work on dst in
 * place. The rate setter sizes the lines of both channels and clears them, while feedback and
 * damping go to the combs alone. Both channels share the scratch buffer, so their blocks must run
 * one after the other, not at the same time.
 */
#include "mfx/dsp/spat/fv/FreeverbCore.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::spat::fv
{

FreeverbCore::FreeverbCore()
{
    for (auto& chn : _chn_arr)
    {
        for (auto& ap : chn._ap_arr)
        {
            ap.set_coef(0.5f);
        }
    }
}

int FreeverbCore::compute_len_mult(double fs) noexcept
{
    // Rounds the rate ratio to the nearest whole number, at least 1: 96000 Hz gives 2.18 and so 2,
    // 22050 Hz gives 0.5 and so 1. NaN, infinite and huge ratios give 1 without a conversion to
    // int.
    const float r = float(fs / 44100.0);
    const int m = (std::isfinite(r) && r < 1e6f) ? int(std::floor(r + 0.5f)) : 1;
    return std::max(m, 1);
}

void FreeverbCore::set_sample_freq(double fs)
{
    _sample_freq = fs;
    const int m = compute_len_mult(fs);
    for (int c = 0; c < _nbr_chn; ++c)
    {
        for (int k = 0; k < _nbr_combs; ++k)
        {
            _chn_arr[std::size_t(c)]._comb_arr[std::size_t(k)].set_delay(m * _comb_len_arr[c][k]);
        }
        for (int k = 0; k < _nbr_ap; ++k)
        {
            _chn_arr[std::size_t(c)]._ap_arr[std::size_t(k)].set_delay(m * _ap_len_arr[k]);
        }
    }
    clear_buffers();
}

void FreeverbCore::set_feedback(float f) noexcept
{
    for (auto& chn : _chn_arr)
    {
        for (auto& comb : chn._comb_arr)
        {
            comb.set_feedback(f);
        }
    }
}

void FreeverbCore::set_damping(float d) noexcept
{
    for (auto& chn : _chn_arr)
    {
        for (auto& comb : chn._comb_arr)
        {
            comb.set_damping(d);
        }
    }
}

void FreeverbCore::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        for (auto& comb : chn._comb_arr)
        {
            comb.clear_buffers();
        }
        for (auto& ap : chn._ap_arr)
        {
            ap.clear_buffers();
        }
    }
}

void FreeverbCore::process_block(float* dst, const float* src, int chn, int nbr_spl) noexcept
{
    Channel& ch = _chn_arr[std::size_t(chn & 1)];
    int pos = 0;
    while (pos < nbr_spl)
    {
        const int len = std::min(nbr_spl - pos, _max_chunk);
        // A private copy of the input lets dst alias src.
        std::copy(src + pos, src + pos + len, _buf_in.data());
        float* out = dst + pos;
        // The combs' outputs summed in comb order, four combs per loop.
        static_assert(_nbr_combs == 8);
        DelayComb* const first[4] = { &ch._comb_arr[0], &ch._comb_arr[1], &ch._comb_arr[2], &ch._comb_arr[3] };
        DelayComb* const second[4] = { &ch._comb_arr[4], &ch._comb_arr[5], &ch._comb_arr[6], &ch._comb_arr[7] };
        DelayComb::process_four(first, out, _buf_in.data(), len, false);
        // Must follow the first group, as it adds to out. It still reads the input after out was
        // written.
        DelayComb::process_four(second, out, _buf_in.data(), len, true);
        for (auto& ap : ch._ap_arr)
        {
            ap.process_block(out, out, len);
        }
        pos += len;
    }
}

} // namespace mfx::dsp::spat::fv
