#include "hcomb/FilterComb.h"

#include "mfx/dsp/rspl/InterpFirMakerLagrange4.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::iir
{

namespace
{

inline void make_weights(float w[4], float t) noexcept
{
    rspl::InterpFirMakerLagrange4<float>::make_interpolator(w, t);
}

} // namespace

void FilterComb::set_sample_freq(float sample_freq)
{
    _sample_freq = sample_freq;
    resize_line();
    _delay = _sample_freq / _freq + 1;
    update_weights();
}

void FilterComb::set_min_freq(float freq)
{
    _min_freq = freq;
    resize_line();
    if (_freq < freq)
    {
        _freq = freq;
        _delay = _sample_freq / _freq + 1;
        update_weights();
    }
}

void FilterComb::resize_line()
{
    const auto needed = int32_t(std::ceil(_sample_freq / _min_freq)) + 2;
    int32_t len = 4;
    while (len < needed)
    {
        len <<= 1;
    }
    _buf.assign(size_t(len), 0.f);
    _mask = len - 1;
    _write_pos = 0;
}

void FilterComb::set_freq_and_fdbk(float freq, float fdbk) noexcept
{
    _freq = freq;
    _fdbk = fdbk;
    _delay = _sample_freq / _freq + 1;
    update_weights();
}

void FilterComb::update_weights() noexcept
{
    // The delay is kept inside the line: at least the four taps, at most its length.
    _delay = std::max(3.f, std::min(float(_mask - 3), _delay));
    _delay_int = int32_t(std::ceil(_delay));
    make_weights(_weight, float(_delay_int) - _delay);
    for (int k = 0; k < 4; ++k)
    {
        _weight_scaled[k] = _weight[k] * _fdbk;
    }
}

void FilterComb::process_block_vff(float dst[], const float src[], int nbr_spl, float freq, float fdbk) noexcept
{
    if (nbr_spl <= 0)
    {
        return;
    }
    const float lim_lo = 3.f;
    const float lim_hi = float(_mask - 3);
    const float d1 = std::max(lim_lo, std::min(lim_hi, _sample_freq / freq + 1));
    const float dd = (d1 - _delay) / float(nbr_spl);
    const float dg = (fdbk - _fdbk) / float(nbr_spl);
    float d = _delay;
    float g = _fdbk;
    float* buf = _buf.data();
    const int32_t mask = _mask;
    int32_t w = _write_pos;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const auto di = int32_t(std::ceil(d));
        float c[4];
        make_weights(c, float(di) - d);
        const int32_t r0 = w - di;
        const float r = c[0] * buf[r0 & mask] + c[1] * buf[(r0 + 1) & mask] + c[2] * buf[(r0 + 2) & mask] +
                        c[3] * buf[(r0 + 3) & mask];
        const float out = _loop.process_sample(g * r) + src[i];
        buf[w] = out;
        w = (w + 1) & mask;
        dst[i] = out;
        d += dd;
        g += dg;
    }
    _write_pos = w;
    _freq = freq;
    _fdbk = fdbk;
    _delay = d1;
    update_weights();
}

void FilterComb::process_block(float dst[], const float src[], int nbr_spl) noexcept
{
    float* buf = _buf.data();
    const int32_t mask = _mask;
    const float c0 = _weight_scaled[0];
    const float c1 = _weight_scaled[1];
    const float c2 = _weight_scaled[2];
    const float c3 = _weight_scaled[3];
    int32_t w = _write_pos;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const int32_t r0 = w - _delay_int;
        const float r =
            c0 * buf[r0 & mask] + c1 * buf[(r0 + 1) & mask] + c2 * buf[(r0 + 2) & mask] + c3 * buf[(r0 + 3) & mask];
        const float out = _loop.process_sample(r) + src[i];
        buf[w] = out;
        w = (w + 1) & mask;
        dst[i] = out;
    }
    _write_pos = w;
}

void FilterComb::clear_buffers() noexcept
{
    std::fill(_buf.begin(), _buf.end(), 0.f);
    _write_pos = 0;
    _loop.clear_buffers();
}

} // namespace mfx::dsp::iir
