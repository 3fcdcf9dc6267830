/*
 * Isolates a band with a band-pass, follows its mean square and subtracts a share of the band that
 * depends on that level. Changing frequency or Q only raises a dirty flag, and process_block
 * redesigns the filter before using it; the threshold acts directly. reset must come first, as it
 * supplies the rate and the band buffer. Filter memory and envelope carry over from block to
 * block.
 */
#include "nzcl/Notch.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::nzcl
{

namespace
{

// (1 - c)^m by repeated squaring over the bits of m.
float pow_int(float b, int m) noexcept
{
    float r = 1;
    while (m > 0)
    {
        if ((m & 1) != 0)
        {
            r *= b;
        }
        b *= b;
        m >>= 1;
    }
    return r;
}

} // namespace

void Notch::reset(float sample_freq, int max_buf_len, float* band_buf) noexcept
{
    _sample_freq = sample_freq;
    _inv_fs = 1 / sample_freq;
    // process_block advances by this length, so a zero would keep its loop from ending.
    _max_buf_len = std::max(max_buf_len, 1);
    _env_fs = sample_freq;
    _atk_coef = std::min(1.f, 1 / (_env_fs * _atk_time + 0.501f));
    _rls_coef = std::min(1.f, 1 / (_env_fs * _rls_time + 0.501f));
    _band_ptr = band_buf;
    _dirty_flag = true;
    clear_buffers();
}

void Notch::set_freq(float freq) noexcept
{
    _freq = freq;
    _dirty_flag = true;
}

void Notch::set_q(float q) noexcept
{
    _q = q;
    _dirty_flag = true;
}

void Notch::set_thr(float thr) noexcept
{
    _thr = thr;
}

void Notch::clear_buffers() noexcept
{
    _bpf.clear_buffers();
    _env = 0;
}

void Notch::update_coef() noexcept
{
    _dirty_flag = false;
    // Design frequencies past 0.49 fs (low host rates) would make the band-pass unstable.
    const float u = std::clamp(_freq * _inv_fs, 1e-7f, 0.49f);
    // Approximates cot(pi u) without a tangent call: u = 0.25 gives 0.998, where the exact value
    // is 1.
    const float k = 0.31830987f / u - 1.0471976f * u - 0.86128545f * u * u * u;
    const float d = 1 / (_q * (1 - 1.875f * u * u)); // keeps the width at high centre frequencies
    const float r = 1 / (k * k + 1 + d * k);
    _bpf._z_eq_b = { d * k * r, 0, -d * k * r };
    _bpf._z_eq_a = { 1, 2 * (1 - k * k) * r, (k * k + 1 - d * k) * r };

    // Envelope times follow the lower band edge.
    const float f_low = _freq * (std::sqrt(4 * _q * _q + 1) - 1) / (2 * _q);
    // With 5000 Hz and a Q of 0.25 the lower edge is 1180 Hz and t is 2.2 ms, so both floors below
    // apply: 5 ms and 50 ms.
    const float t = 2.5464790f / f_low;
    _atk_time = std::max(t, 0.005f);
    _rls_time = std::max(t, 0.05f);
    _atk_coef = std::min(1.f, 1 / (_env_fs * _atk_time + 0.501f));
    _rls_coef = std::min(1.f, 1 / (_env_fs * _rls_time + 0.501f));
}

float Notch::compute_depth(float env) const noexcept
{
    const float rms = (env > 0) ? std::sqrt(env) : 0.f;
    const float lvl = std::max(rms, _thr);
    // Gives 1 at the threshold, (10 - 1) / 19 = 0.47 at twice the threshold and 0 from 20 times
    // up. Holding lvl at _thr or above also keeps the divisor from being zero on silence.
    return std::max(0.f, (_ratio * _thr / lvl - 1) / (_ratio - 1));
}

void Notch::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    if (!(_thr >= 1e-9f))
    {
        if (dst != src)
        {
            std::copy(src, src + nbr_spl, dst);
        }
        return;
    }
    if (_dirty_flag)
    {
        update_coef();
    }
    float* band = _band_ptr;
    for (int pos = 0; pos < nbr_spl; pos += _max_buf_len)
    {
        const int len = std::min(_max_buf_len, nbr_spl - pos);
        _bpf.process_block(band, src + pos, len);
        for (int p = 0; p < len; p += 64)
        {
            const int m = std::min(64, len - p);
            float sum = 0;
            for (int i = 0; i < m; ++i)
            {
                sum += band[p + i] * band[p + i];
            }
            const float ms = sum / float(m);
            const float e0 = _env;
            const float c = (ms >= e0) ? _atk_coef : _rls_coef;
            // Applies m one-pole steps at once, so a short last piece follows the same time
            // constant as a full piece of 64.
            _env = e0 + (ms - e0) * (1 - pow_int(1 - c, m));
            const float d0 = compute_depth(e0);
            const float d1 = compute_depth(_env);
            // The ramp ends one step short of d1, which is the depth the next piece starts from.
            const float step = (d1 - d0) / float(m);
            for (int i = 0; i < m; ++i)
            {
                dst[pos + p + i] = src[pos + p + i] - (d0 + float(i) * step) * band[p + i];
            }
        }
    }
}

} // namespace mfx::pi::nzcl
