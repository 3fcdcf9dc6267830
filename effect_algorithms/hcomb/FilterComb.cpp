#include "hcomb/FilterComb.h"

#include "mfx/dsp/rspl/InterpFirMakerLagrange4.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::iir
{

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
    int32_t len = 8;
    while (len < needed)
    {
        len <<= 1;
    }
    _buf.assign(size_t(len), 0.f);
    _mask = len - 1;
    _write_pos = 0;
}

// The four taps stay inside the line and behind the sample being written.
float FilterComb::limit_delay(float d) const noexcept
{
    return std::max(3.f, std::min(float(_mask - 3), d));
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
    _delay = limit_delay(_delay);
    _delay_int = int32_t(std::ceil(_delay));
    rspl::InterpFirMakerLagrange4<float>::make_interpolator(_weight, float(_delay_int) - _delay);
    for (int k = 0; k < 4; ++k)
    {
        _weight_scaled[k] = _weight[k] * _fdbk;
    }
}

template <int K>
void FilterComb::run_vff(std::array<FilterComb*, std::size_t(K)> comb_arr, std::array<float*, std::size_t(K)> dst_arr,
                         std::array<const float*, std::size_t(K)> src_arr, int nbr_spl, float freq, float fdbk) noexcept
{
    if (nbr_spl <= 0)
    {
        return;
    }
    std::array<float, std::size_t(K)> d_arr;
    std::array<float, std::size_t(K)> g_arr;
    std::array<float, std::size_t(K)> dd_arr;
    std::array<float, std::size_t(K)> dg_arr;
    std::array<float, std::size_t(K)> d1_arr;
    std::array<int32_t, std::size_t(K)> w_arr;
    for (int k = 0; k < K; ++k)
    {
        FilterComb& c = *comb_arr[std::size_t(k)];
        d1_arr[std::size_t(k)] = c.limit_delay(c._sample_freq / freq + 1);
        dd_arr[std::size_t(k)] = (d1_arr[std::size_t(k)] - c._delay) / float(nbr_spl);
        dg_arr[std::size_t(k)] = (fdbk - c._fdbk) / float(nbr_spl);
        d_arr[std::size_t(k)] = c._delay;
        g_arr[std::size_t(k)] = c._fdbk;
        w_arr[std::size_t(k)] = c._write_pos;
    }
    for (int i = 0; i < nbr_spl; ++i)
    {
        for (int k = 0; k < K; ++k)
        {
            FilterComb& c = *comb_arr[std::size_t(k)];
            const float d = d_arr[std::size_t(k)];
            const auto di = int32_t(std::ceil(d));
            float wt[4];
            rspl::InterpFirMakerLagrange4<float>::make_interpolator(wt, float(di) - d);
            const float* buf = c._buf.data();
            const int32_t mask = c._mask;
            const int32_t r0 = w_arr[std::size_t(k)] - di;
            const float r = wt[0] * buf[r0 & mask] + wt[1] * buf[(r0 + 1) & mask] + wt[2] * buf[(r0 + 2) & mask] +
                            wt[3] * buf[(r0 + 3) & mask];
            const float out = c._loop.process_sample(g_arr[std::size_t(k)] * r) + src_arr[std::size_t(k)][i];
            c._buf[size_t(w_arr[std::size_t(k)])] = out;
            w_arr[std::size_t(k)] = (w_arr[std::size_t(k)] + 1) & mask;
            dst_arr[std::size_t(k)][i] = out;
            d_arr[std::size_t(k)] = d + dd_arr[std::size_t(k)];
            g_arr[std::size_t(k)] += dg_arr[std::size_t(k)];
        }
    }
    for (int k = 0; k < K; ++k)
    {
        FilterComb& c = *comb_arr[std::size_t(k)];
        c._write_pos = w_arr[std::size_t(k)];
        c._freq = freq;
        c._fdbk = fdbk;
        c._delay = d1_arr[std::size_t(k)];
        c.update_weights();
    }
}

template <int K>
void FilterComb::run_fixed(std::array<FilterComb*, std::size_t(K)> comb_arr, std::array<float*, std::size_t(K)> dst_arr,
                           std::array<const float*, std::size_t(K)> src_arr, int nbr_spl) noexcept
{
    std::array<int32_t, std::size_t(K)> w_arr;
    for (int k = 0; k < K; ++k)
    {
        w_arr[std::size_t(k)] = comb_arr[std::size_t(k)]->_write_pos;
    }
    for (int i = 0; i < nbr_spl; ++i)
    {
        for (int k = 0; k < K; ++k)
        {
            FilterComb& c = *comb_arr[std::size_t(k)];
            float* buf = c._buf.data();
            const int32_t mask = c._mask;
            const float* wt = c._weight_scaled;
            const int32_t r0 = w_arr[std::size_t(k)] - c._delay_int;
            const float r = wt[0] * buf[r0 & mask] + wt[1] * buf[(r0 + 1) & mask] + wt[2] * buf[(r0 + 2) & mask] +
                            wt[3] * buf[(r0 + 3) & mask];
            const float out = c._loop.process_sample(r) + src_arr[std::size_t(k)][i];
            buf[w_arr[std::size_t(k)]] = out;
            w_arr[std::size_t(k)] = (w_arr[std::size_t(k)] + 1) & mask;
            dst_arr[std::size_t(k)][i] = out;
        }
    }
    for (int k = 0; k < K; ++k)
    {
        comb_arr[std::size_t(k)]->_write_pos = w_arr[std::size_t(k)];
    }
}

void FilterComb::process_block_vff(float dst[], const float src[], int nbr_spl, float freq, float fdbk) noexcept
{
    run_vff<1>({ this }, { dst }, { src }, nbr_spl, freq, fdbk);
}

void FilterComb::process_block(float dst[], const float src[], int nbr_spl) noexcept
{
    run_fixed<1>({ this }, { dst }, { src }, nbr_spl);
}

void FilterComb::process_block_vff_pair(std::array<FilterComb*, 2> comb_arr, std::array<float*, 2> dst_arr,
                                        std::array<const float*, 2> src_arr, int nbr_spl, float freq,
                                        float fdbk) noexcept
{
    run_vff<2>(comb_arr, dst_arr, src_arr, nbr_spl, freq, fdbk);
}

void FilterComb::process_block_pair(std::array<FilterComb*, 2> comb_arr, std::array<float*, 2> dst_arr,
                                    std::array<const float*, 2> src_arr, int nbr_spl) noexcept
{
    run_fixed<2>(comb_arr, dst_arr, src_arr, nbr_spl);
}

void FilterComb::clear_buffers() noexcept
{
    std::fill(_buf.begin(), _buf.end(), 0.f);
    _write_pos = 0;
    _loop.clear_buffers();
}

} // namespace mfx::dsp::iir
