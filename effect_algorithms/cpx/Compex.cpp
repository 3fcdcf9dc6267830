/*
 * Derives one gain per sample from the power of the inputs and applies it to every output channel.
 * For each sub-block, do_process_block() advances the parameters, lets update_param() refresh what
 * changed, then runs detector, envelope, smoother and gain curve in place in _buf. Two flags
 * separate the timing coefficients from the curve values, so a change recomputes just its own
 * group. do_reset() has to come first: it sizes _buf, whose length is also the step of the
 * processing loop.
 */
#include "cpx/Compex.h"

#include "common/AlgoTools.h"
#include "fnd/Approx.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mfx::pi::cpx
{

Compex::Compex(piapi::HostInterface& host)
    : _host(host)
{
    _env->set_atk_coef(0);
    _env->set_rls_coef(0);
    _env->clear_buffers();
    _smoother->neutralise();
    _smoother->clear_buffers();

    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    // With both ratios at 1 the curve gives y = d, a change of 0, so the effect starts at unity
    // gain whatever the threshold.
    _state_set.set_val_nat(desc_set, Param_RATIO_H, 1);
    _state_set.set_val_nat(desc_set, Param_RATIO_L, 1);
    _state_set.set_val_nat(desc_set, Param_THRESH, -2);
    _state_set.set_val_nat(desc_set, Param_ATTACK, 0.0001);
    _state_set.set_val_nat(desc_set, Param_RELEASE, 0.15);
    _state_set.set_val_nat(desc_set, Param_GAIN, 0);
    _state_set.set_val_nat(desc_set, Param_KNEE, 0);
    for (int index = 0; index < Param_NBR_ELT; ++index)
    {
        // A new parameter falls into the curve group unless it is named here; one that affects the
        // envelope or the smoother must be added to the test.
        const bool env_flag = (index == Param_ATTACK || index == Param_RELEASE);
        _state_set.use_flag(index).add_observer(env_flag ? _flag_env : _flag_curve);
    }
    _flag_env.add_observer(_flag_main);
    _flag_curve.add_observer(_flag_main);
}

double Compex::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Compex::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    // Rounds up to a multiple of 4, then limits to 4..64: 30 gives 32, 0 gives 4 and 1000 gives
    // 64. Longer host blocks are split during processing.
    const int buf_len = std::clamp((max_buf_len + 3) & ~3, 4, _max_sub_len);
    _buf.assign(size_t(buf_len), 0.f);
    _sample_freq = double(float(sample_freq));
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _flag_env.set();
    _flag_curve.set();
    // Forced, so both groups are computed for the new rate before any audio runs.
    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void Compex::clear_buffers() noexcept
{
    _env->clear_buffers();
    _smoother->clear_buffers();
}

void Compex::update_param(bool force)
{
    const bool env_flag = _flag_env.get_state();
    _flag_env.reset();
    if (env_flag || force)
    {
        const float fs = float(_sample_freq);
        const float ta = float(_state_set.get_target_nat(Param_ATTACK));
        const float tr = float(_state_set.get_target_nat(Param_RELEASE));
        auto coef = [fs](float t)
        {
            const float n = t * fs;
            // A time of one sample or less gives 1, which also keeps a zero time out of the
            // division. An attack of 0.0001 s is 4.41 samples at 44.1 kHz and gives about 0.1; at
            // 8 kHz it is 0.8 samples and gives 1.
            return (n > 1) ? 1 - fnd::Approx::exp2(-0.6931472f / n) : 1.f;
        };
        _env->set_atk_coef(coef(ta));
        _env->set_rls_coef(coef(tr));

        // Smoothing low-pass: four sections of 1 / (s^2 + 1.85 s + 1) at the faster time constant.
        const float fc = std::clamp(1 / std::min(ta, tr), 1.f, 2000.f);
        // The limits on fc matter for short times: an attack of 0.0001 s asks for 10 kHz and gets
        // 2 kHz.
        const float k = algo::prewarp_cot(fc, float(1.0 / _sample_freq));
        const float k2 = k * k;
        const float inv_a0 = 1 / (k2 + 1.85f * k + 1);
        // The sums of b and of a both come to 4 * inv_a0, so the gain at DC is 1 and a steady
        // level passes the smoother unchanged.
        const float b[3] = { inv_a0, 2 * inv_a0, inv_a0 };
        const float a[3] = { 1, 2 * (1 - k2) * inv_a0, (k2 - 1.85f * k + 1) * inv_a0 };
        for (int l = 0; l < 4; ++l)
        {
            _smoother->set_z_eq_one(l, b, a);
        }
    }

    const bool curve_flag = _flag_curve.get_state();
    _flag_curve.reset();
    if (curve_flag || force)
    {
        const float rl = float(_state_set.get_target_nat(Param_RATIO_L));
        const float rh = float(_state_set.get_target_nat(Param_RATIO_H));
        const float t = float(_state_set.get_target_nat(Param_THRESH));
        const float g = float(_state_set.get_target_nat(Param_GAIN));
        const float knee = float(_state_set.get_target_nat(Param_KNEE));
        // Half the knee width. The floor of 0.01 keeps k at 0.005 or more, since _knee_c divides
        // by it.
        const float k = std::max(knee, 0.01f) * 0.5f;
        _knee_k = k;
        _ratio_l = rl;
        _ratio_h = rh;
        // These make a parabola that meets both lines at d = -k and d = k in value and in slope.
        // With rl = 1, rh = 0.5 and k = 1 they are -0.125, 0.75 and -0.125, which gives 0.5 at d =
        // 1, the same as rh * d.
        _knee_a = (rh - rl) / 4 * k;
        _knee_b = (rl + rh) * 0.5f;
        _knee_c = ((rh - rl) / 4) / k;
        _thresh = t;
        // For a threshold below -4, the automatic part cancels the change the upper slope makes at
        // level -4. With t = -6 and rh = 0.5 that change is -1 and the makeup adds 1. Higher
        // thresholds get the manual gain alone.
        _makeup = (t + 4 < 0) ? g - (t + 4) * (1 - rh) : g;
    }
    _flag_main.reset();
}

// Works on the distance d from the threshold: y is the wanted output distance and y - d the
// change. With the threshold at -2, a ratio of 0.5 and a narrow knee, x = 0 gives d = 2, y = 1 and
// a change of -1, which halves the signal.
float Compex::compute_gain_change(float x) const noexcept
{
    const float d = x - _thresh;
    float y;
    if (std::abs(d) < _knee_k)
    {
        y = _knee_a + d * (_knee_b + d * _knee_c);
    }
    else
    {
        y = ((d >= 0) ? _ratio_h : _ratio_l) * d;
    }
    float g = std::min(std::max(y - d, -16.f), 8.f);
    // Fades the change out towards silence, fully on from x = -10, half at -12 and none at -14, so
    // a low ratio below 1 does not lift the noise floor without limit.
    g *= std::min(std::max((x + 14) * 0.25f, 0.f), 1.f);
    return g;
}

void Compex::gains_from_levels(float* buf, int n) const noexcept
{
    // Local copies, because writes through buf could alias the float members and force a reload on
    // each pass.
    const float thresh = _thresh;
    const float knee_k = _knee_k;
    const float knee_a = _knee_a;
    const float knee_b = _knee_b;
    const float knee_c = _knee_c;
    const float ratio_h = _ratio_h;
    const float ratio_l = _ratio_l;
    const float makeup = _makeup;
    int i = 0;
#if defined(FND_SIMD4F_SSE2)
    // Four values at a time, each operation and each choice as in the per-value loop below.
    auto sel = [](__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
    const __m128 zero = _mm_setzero_ps();
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 thresh_v = _mm_set1_ps(thresh);
    const __m128 knee_k_v = _mm_set1_ps(knee_k);
    const __m128 knee_a_v = _mm_set1_ps(knee_a);
    const __m128 knee_b_v = _mm_set1_ps(knee_b);
    const __m128 knee_c_v = _mm_set1_ps(knee_c);
    const __m128 ratio_h_v = _mm_set1_ps(ratio_h);
    const __m128 ratio_l_v = _mm_set1_ps(ratio_l);
    const __m128 makeup_v = _mm_set1_ps(makeup);
    // Any change to the law has to be made in both loops and in compute_gain_change(); otherwise a
    // sample's gain would depend on its position in the block.
    for (; i + 4 <= n; i += 4)
    {
        const __m128 b = _mm_loadu_ps(buf + i);
        // The comparison is false for zero, negative values and NaN, so all of these become 1e-8.
        const __m128 p = sel(_mm_cmpgt_ps(b, zero), b, _mm_set1_ps(1e-8f));

        const __m128i bits = _mm_castps_si128(p);
        const __m128i e =
            _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(255)), _mm_set1_epi32(127));
        // Puts the mantissa bits under the exponent of 1, which gives m in [1, 2).
        const __m128 m =
            _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(127 << 23)));
        // The polynomial is 0 at m = 1 and 1 at m = 2, so the logarithm is continuous from one
        // octave to the next.
        const __m128 lg =
            _mm_add_ps(_mm_sub_ps(_mm_mul_ps(m, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_div_ps(m, _mm_set1_ps(3.0f)))),
                                  _mm_set1_ps(5.0f / 3.0f)),
                       _mm_cvtepi32_ps(e));
        // Halving turns the log of a mean square into that of the RMS level: 0.25 gives -2, hence
        // x = -1, the log2 of 0.5.
        const __m128 x = _mm_mul_ps(_mm_set1_ps(0.5f), lg);

        const __m128 d = _mm_sub_ps(x, thresh_v);
        const __m128 y_knee = _mm_add_ps(knee_a_v, _mm_mul_ps(d, _mm_add_ps(knee_b_v, _mm_mul_ps(d, knee_c_v))));
        const __m128 y_line = _mm_mul_ps(sel(_mm_cmpge_ps(d, zero), ratio_h_v, ratio_l_v), d);
        const __m128 y = sel(_mm_cmplt_ps(_mm_and_ps(d, abs_mask), knee_k_v), y_knee, y_line);
        __m128 g = _mm_sub_ps(y, d);
        g = sel(_mm_cmplt_ps(g, _mm_set1_ps(-16.f)), _mm_set1_ps(-16.f), g);
        g = sel(_mm_cmplt_ps(_mm_set1_ps(8.f), g), _mm_set1_ps(8.f), g);
        __m128 fade = _mm_mul_ps(_mm_add_ps(x, _mm_set1_ps(14.f)), _mm_set1_ps(0.25f));
        fade = sel(_mm_cmplt_ps(fade, zero), zero, fade);
        fade = sel(_mm_cmplt_ps(_mm_set1_ps(1.f), fade), _mm_set1_ps(1.f), fade);
        g = _mm_mul_ps(g, fade);

        __m128 v = _mm_add_ps(g, makeup_v);
        // The range -126..127 keeps the exponent built below within normal floats. NaN fails the
        // first test and ends at -126.
        v = sel(_mm_cmpgt_ps(v, _mm_set1_ps(-126.f)), v, _mm_set1_ps(-126.f));
        v = sel(_mm_cmpgt_ps(v, _mm_set1_ps(127.f)), _mm_set1_ps(127.f), v);
        const __m128i t = _mm_cvttps_epi32(v);
        // The floor: one less where the truncation lies above (the mask is -1 there).
        const __m128i k = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), v)));
        const __m128 f = _mm_sub_ps(v, _mm_cvtepi32_ps(k));
        const __m128 r =
            _mm_add_ps(_mm_mul_ps(f, _mm_add_ps(_mm_mul_ps(f, _mm_set1_ps(0.33333334f)), _mm_set1_ps(0.6666667f))),
                       _mm_set1_ps(1.0f));
        // Adding k to the exponent field multiplies r by 2^k. For v = -0.5, k is -1, f is 0.5 and
        // r about 1.417, giving 0.708.
        _mm_storeu_ps(buf + i, _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(r), _mm_slli_epi32(k, 23))));
    }
#endif
    // Takes the last one to three values after the SSE2 loop, or the whole buffer without SSE2.
    for (; i < n; ++i)
    {
        // The smoother is slightly underdamped and may dip below zero after a sudden drop, where a
        // logarithm has no meaning.
        const float p = (buf[i] > 0) ? buf[i] : 1e-8f;

        // fnd::Approx::log2
        int32_t bits;
        std::memcpy(&bits, &p, sizeof(bits));
        const int32_t e = ((bits >> 23) & 255) - 127;
        const int32_t m_bits = (bits & 0x007FFFFF) | (127 << 23);
        float m;
        std::memcpy(&m, &m_bits, sizeof(m));
        const float x = 0.5f * (m * (2.0f - m / 3.0f) - 5.0f / 3.0f + float(e));

        // compute_gain_change, both sides of the knee test formed and one kept
        const float d = x - thresh;
        const float y_knee = knee_a + d * (knee_b + d * knee_c);
        const float y_line = ((d >= 0) ? ratio_h : ratio_l) * d;
        const float y = (std::abs(d) < knee_k) ? y_knee : y_line;
        float g = y - d;
        g = (g < -16.f) ? -16.f : g;
        g = (8.f < g) ? 8.f : g;
        float fade = (x + 14) * 0.25f;
        fade = (fade < 0.f) ? 0.f : fade;
        fade = (1.f < fade) ? 1.f : fade;
        g *= fade;

        // fnd::Approx::exp2, its floor taken from the truncation (exact in the held range)
        float v = g + makeup;
        v = (v > -126.0f) ? ((v > 127.0f) ? 127.0f : v) : -126.0f;
        const int32_t t = int32_t(v);
        // Truncation goes towards zero, so negative fractions need the correction: -2.3 gives t =
        // -2, then k = -3 and f = 0.7.
        const int32_t k = (float(t) > v) ? t - 1 : t;
        const float f = v - float(k);
        const float r = f * (f * 0.33333334f + 0.6666667f) + 1.0f;
        int32_t r_bits;
        std::memcpy(&r_bits, &r, sizeof(r_bits));
        // Shifted as unsigned because k may be negative.
        r_bits += int32_t(uint32_t(k) << 23);
        std::memcpy(&buf[i], &r_bits, sizeof(r_bits));
    }
}

void Compex::do_process_block(piapi::ProcInfo& proc)
{
    _nbr_chn_out = proc._nbr_chn_out;
    _nbr_chn_in = proc._nbr_chn_in;
    _nbr_chn_det = _nbr_chn_in;
    _param_proc.handle_msg(proc);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    const int nbr_spl = proc._nbr_spl;
    const int sub_max = int(_buf.size());
    float* buf = _buf.data();
    for (int pos = 0; pos < nbr_spl; pos += sub_max)
    {
        const int len = std::min(nbr_spl - pos, sub_max);
        _state_set.process_block(len);
        update_param(false);

        // Detector: mean square of the inputs, then the envelope.
        const float* src0 = proc._src_arr[0] + pos;
        if (_nbr_chn_det == 2)
        {
            const float* src1 = proc._src_arr[1] + pos;
            for (int i = 0; i < len; ++i)
            {
                // The tiny offset keeps silence above the subnormal range in the recursive stages
                // that follow.
                buf[i] = (src0[i] * src0[i] + 1e-30f + src1[i] * src1[i]) * 0.5f;
            }
        }
        else
        {
            for (int i = 0; i < len; ++i)
            {
                buf[i] = src0[i] * src0[i] + 1e-30f;
            }
        }
        EnvFollower& env = *_env;
        for (int i = 0; i < len; ++i)
        {
            // The envelope precedes the smoother, which rounds off the corners left by switching
            // between attack and release.
            buf[i] = env.process_sample(buf[i]);
        }
        _smoother->process_block_serial_immediate(buf, buf, len);

        // Level (log2 of the mean square) to gain.
        gains_from_levels(buf, len);

        for (int c = 0; c < _nbr_chn_out; ++c)
        {
            // With more outputs than inputs, each output takes input 0. With two inputs and one
            // output, the second input still counts in the detector but is not heard.
            const int s = (_nbr_chn_out <= _nbr_chn_in) ? c : 0;
            const float* src = proc._src_arr[s] + pos;
            float* dst = proc._dst_arr[c] + pos;
            for (int i = 0; i < len; ++i)
            {
                dst[i] = src[i] * buf[i];
            }
        }
    }
}

} // namespace mfx::pi::cpx
