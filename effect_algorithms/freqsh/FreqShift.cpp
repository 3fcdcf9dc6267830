/*
 * Shifts the whole spectrum of each channel by a fixed number of hertz. A high-pass feeds a phaser
 * that yields two versions of the signal, which are multiplied by the cosine and sine of one
 * oscillator and summed. The oscillator is a phasor held in four lanes, one per consecutive
 * sample, and is advanced by rotation instead of calls to sin and cos. reset must come before
 * process_block, since it sizes the work buffers that set the chunk length.
 */
#include "freqsh/FreqShift.h"

#include "common/AlgoTools.h"
#include "halfband/PolyphaseIir2Designer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::cdsp
{

FreqShift::FreqShift()
    : _ali(std::make_unique<Aligned>())
{
    // The design does not depend on the sample rate, so it is done once and both channels' phasers
    // share the coefficients.
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(_coef_arr.data(), _nbr_coefs, 0.001);
    for (auto& ph : _ali->_phaser)
    {
        ph.set_coefs(_coef_arr.data());
    }
}

int FreqShift::reset(double sample_freq, int max_buf_len)
{
    _sample_freq = double(float(sample_freq));
    _inv_fs = float(1.0 / _sample_freq);
    const size_t len = size_t(std::max(max_buf_len, 4));
    for (auto* buf : { &_buf_cos, &_buf_sin, &_buf_flt, &_buf_ph1, &_buf_ph0 })
    {
        buf->assign(len, 0.f);
    }

    // The latency is measured at 1 kHz. Each section works in steps of two samples, hence the
    // doubled angle, and adds its own group delay: at 44.1 kHz a coefficient of 0.5 would add
    // about 5.2 samples.
    const double w1 = 2 * 2 * std::numbers::pi * 1000 * double(_inv_fs);
    double dly = 2;
    for (int i = 0; i < _nbr_coefs; i += 2)
    {
        const double c = _coef_arr[size_t(i)];
        dly += 2 * (1 - c * c) / (c * c - 2 * c * std::cos(w1) + 1);
    }

    // set_freq goes first: it derives the rotation factors for the new rate, which clear_buffers
    // then uses to space the lanes.
    set_freq(_freq);
    clear_buffers();

    return int(std::floor(dly + 0.5));
}

void FreqShift::set_freq(float freq) noexcept
{
    // Below fs/8 the four-sample rotation stays well defined; this limits only rates below 20 kHz.
    const float lim = float(_sample_freq) * 0.125f * 0.99f;
    // A NaN or infinite request becomes no shift. At 44.1 kHz the limit is about 5457 Hz either
    // way.
    _freq = std::isfinite(freq) ? std::clamp(freq, -lim, lim) : 0.f;
    _step = float(double(_freq) * 2 * std::numbers::pi / _sample_freq);

    // Rotating by a whole turn more or less is the same rotation; keeping the angle within a half
    // turn keeps the shear factors finite at low rates, where four steps may pass a half turn.
    const auto half_tan = [](double angle)
    {
        angle = std::remainder(angle, 2 * std::numbers::pi);
        const double half_turn = std::numbers::pi * 0.5 - 1e-4;
        return float(std::tan(std::clamp(angle * 0.5, -half_turn, half_turn)));
    };
    Aligned& a = *_ali;
    a._t = half_tan(_step);
    // With t the tangent of half the angle, 2t / (t * t + 1) is the sine of the full angle, as
    // rotate expects. The second pair covers four samples at once.
    a._s = 2 * a._t / (a._t * a._t + 1);
    a._t4 = half_tan(4.0 * double(_step));
    a._s4 = 2 * a._t4 / (a._t4 * a._t4 + 1);
    // The lanes were spaced for the old step. Lane 0 keeps its angle, so a change of frequency
    // does not make the oscillator jump.
    respace_lanes();

    // Butterworth high-pass that follows downward shifts, so nothing folds back through 0 Hz.
    const float fc = std::max(-_freq, 20.f);
    const double k = algo::prewarp_cot(fc, _inv_fs);
    const double k2 = k * k;
    const double inv_a0 = 1 / (k2 + 1.4142135 * k + 1);
    const double b[3] = { k2 * inv_a0, -2 * k2 * inv_a0, k2 * inv_a0 };
    const double a_eq[3] = { 1, 2 * (1 - k2) * inv_a0, (k2 - 1.4142135 * k + 1) * inv_a0 };
    for (auto& hpf : a._hpf)
    {
        hpf.set_z_eq(b, a_eq);
    }
}

void FreqShift::clear_buffers() noexcept
{
    Aligned& a = *_ali;
    for (auto& hpf : a._hpf)
    {
        hpf.clear_buffers();
    }
    for (auto& ph : a._phaser)
    {
        ph.clear_buffers();
    }
    a._cos[0] = 1;
    a._sin[0] = 0;
    respace_lanes();
}

void FreqShift::process_block(float* const dst_arr[], const float* const src_arr[], int nbr_chn, int nbr_spl) noexcept
{
    nbr_chn = std::clamp(nbr_chn, 0, _max_nbr_chn);
    // The work buffers hold only this many samples, so longer blocks are split. The filters and
    // the phasor carry their state from chunk to chunk.
    const int chunk_max = int(_buf_cos.size());
    for (int pos = 0; pos < nbr_spl; pos += chunk_max)
    {
        process_chunk(dst_arr, src_arr, nbr_chn, pos, std::min(chunk_max, nbr_spl - pos));
    }
}

// Three shears: an exact rotation by the angle whose half tangent is t (s = sin of the angle).
void FreqShift::rotate(float& x, float& y, float t, float s) noexcept
{
    x -= t * y;
    // Each shear has to use the value the previous one just changed; working from the old x and y
    // would no longer be a rotation.
    y += s * x;
    x -= t * y;
}

void FreqShift::respace_lanes() noexcept
{
    Aligned& a = *_ali;
    // Rounding could slowly change the phasor's length over hours: bring it back to 1.
    const float mag = std::sqrt(a._cos[0] * a._cos[0] + a._sin[0] * a._sin[0]);
    // A length near zero or not finite cannot be scaled back to 1, so the phasor restarts at angle
    // 0.
    if (std::isfinite(mag) && mag > 0.5f)
    {
        a._cos[0] /= mag;
        a._sin[0] /= mag;
    }
    else
    {
        a._cos[0] = 1;
        a._sin[0] = 0;
    }
    // Each lane is the one before turned by one sample's step, so the lanes hold the next four
    // samples of the oscillator.
    for (int k = 1; k < 4; ++k)
    {
        a._cos[size_t(k)] = a._cos[size_t(k - 1)];
        a._sin[size_t(k)] = a._sin[size_t(k - 1)];
        rotate(a._cos[size_t(k)], a._sin[size_t(k)], a._t, a._s);
    }
}

void FreqShift::fill_osc(int nbr_spl) noexcept
{
    Aligned& a = *_ali;
    float* c_ptr = _buf_cos.data();
    float* s_ptr = _buf_sin.data();
    const int n4 = nbr_spl & ~3;
    for (int pos = 0; pos < n4; pos += 4)
    {
        for (int k = 0; k < 4; ++k)
        {
            c_ptr[pos + k] = a._cos[size_t(k)];
            s_ptr[pos + k] = a._sin[size_t(k)];
            rotate(a._cos[size_t(k)], a._sin[size_t(k)], a._t4, a._s4);
        }
    }
    // For a remainder of 1 to 3 samples the lanes move on by only that many steps. With 7 samples,
    // r is 3: the lanes stand at steps 4 to 7, steps 4 to 6 are written, and the lanes must end at
    // steps 7 to 10.
    const int r = nbr_spl - n4;
    if (r > 0)
    {
        std::array<float, 4> c_old = a._cos;
        std::array<float, 4> s_old = a._sin;
        std::array<float, 4> c_rot = a._cos;
        std::array<float, 4> s_rot = a._sin;
        for (int k = 0; k < 4; ++k)
        {
            if (k < r)
            {
                c_ptr[n4 + k] = c_old[size_t(k)];
                s_ptr[n4 + k] = s_old[size_t(k)];
            }
            rotate(c_rot[size_t(k)], s_rot[size_t(k)], a._t4, a._s4);
        }
        for (int k = 0; k < 4; ++k)
        {
            const int src = k + r;
            // Lanes still ahead are taken as they are, the rest from the copy turned by four
            // steps. With r = 3, lane 0 takes old lane 3 and lanes 1 to 3 take turned lanes 0 to
            // 2.
            a._cos[size_t(k)] = (src < 4) ? c_old[size_t(src)] : c_rot[size_t(src - 4)];
            a._sin[size_t(k)] = (src < 4) ? s_old[size_t(src)] : s_rot[size_t(src - 4)];
        }
    }
}

void FreqShift::process_chunk(float* const dst_arr[], const float* const src_arr[], int nbr_chn, int pos,
                              int nbr_spl) noexcept
{
    // Filled once per chunk, so all channels share the same oscillator phase and it advances once,
    // whatever the channel count.
    fill_osc(nbr_spl);
    Aligned& a = *_ali;
    const float* c_ptr = _buf_cos.data();
    const float* s_ptr = _buf_sin.data();
    float* flt_ptr = _buf_flt.data();
    float* ph0_ptr = _buf_ph0.data();
    float* ph1_ptr = _buf_ph1.data();
    for (int chn = 0; chn < nbr_chn; ++chn)
    {
        // The source is read in full into a work buffer before the output is written, so a channel
        // can be processed in place.
        a._hpf[size_t(chn)].process_block(flt_ptr, src_arr[chn] + pos, nbr_spl);
        a._phaser[size_t(chn)].process_block(ph0_ptr, ph1_ptr, flt_ptr, nbr_spl);
        float* dst_ptr = dst_arr[chn] + pos;
        for (int i = 0; i < nbr_spl; ++i)
        {
            // With the two phaser outputs a quarter cycle apart, one sideband cancels in this sum
            // and the other remains as the shifted signal.
            dst_ptr[i] = c_ptr[i] * ph1_ptr[i] + s_ptr[i] * ph0_ptr[i];
        }
    }
}

} // namespace mfx::pi::cdsp
