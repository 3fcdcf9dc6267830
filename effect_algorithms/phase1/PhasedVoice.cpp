/*
 * Turns one input channel into two frequency-shifted outputs, with a feedback path closed on every
 * sample. The setters store targets and raise flags; process_block consumes them, lays out the
 * oscillator and colour values in the work rows, runs the feedback loop, then filters and clips.
 * Pairs of current and target values let level, colour and phase offset glide over one block
 * instead of jumping. reset must come before the first block, and the LFO and band-pass settings
 * must be sent again after it, because they are turned into per-sample values with the rate.
 */
#include "phase1/PhasedVoice.h"

#include "common/AlgoTools.h"
#include "fnd/Finite.h"
#include "halfband/PolyphaseIir2Designer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::phase1
{

namespace
{


} // namespace

PhasedVoice::PhasedVoice()
{
    for (int k = 0; k < _nbr_nets; ++k)
    {
        Phase90Interface& net = *_net_arr[size_t(k)];
        // The count and the transition band come from parallel tables, so entry k of _net_tbw must
        // stay the design for entry k of _net_arr.
        net.do_set_coefs(halfband::PolyphaseIir2Designer::use_coefs(net.do_get_nbr_coefs(), _net_tbw[size_t(k)]));
    }
}

void PhasedVoice::reset(float sample_freq, int max_buf_len, float* work_ptr, int stride)
{
    _work_ptr = work_ptr;
    _max_buf_len = max_buf_len;
    _stride = stride;
    _sample_freq = sample_freq;
    _inv_fs = 1 / sample_freq;
    // Reserves one stage per sample of a millisecond, for example 45 stages at 44100 Hz.
    // update_chain clamps to this capacity, so a longer delay setting is cut there.
    _chain.reserve(int(std::ceil(sample_freq * 0.001f)));
    _chain_dirty = true;
    clear_buffers();
}

// Converts the speed to radians per sample: 2 Hz at 44100 Hz is about 0.000285. The up direction
// runs the oscillator backwards, which swaps the roles of the two outputs. Raising
// _settings_changed makes the next block take the current phase as the new held phase.
void PhasedVoice::set_lfo(float speed, bool dir_up, bool hold, int net_index, float phase_ofs) noexcept
{
    _speed = speed;
    _dir_up = dir_up;
    _phase_step = (2 * std::numbers::pi_v<float>)*speed / _sample_freq;
    if (dir_up)
    {
        _phase_step = -_phase_step;
    }
    _net_ptr = _net_arr[size_t(std::clamp(net_index, 0, _nbr_nets - 1))];
    _phase_ofs = phase_ofs;
    _total_ofs = _phase_ofs + _phase_set;
    _hold = hold;
    _rate_changed = true;
    _settings_changed = true;
}

// Leaves _settings_changed alone, unlike set_lfo, so moving this offset does not capture a new
// held phase. Only the rotation is redone, and the offset glides in over the next block.
void PhasedVoice::set_phase_set(float phase_set) noexcept
{
    _phase_set = phase_set;
    _total_ofs = _phase_ofs + _phase_set;
    _rate_changed = true;
}

void PhasedVoice::set_fdbk(float level, float colour, float col_cos, float col_sin) noexcept
{
    // Only the target moves here; run_loop ramps the gain to it from _fdbk_lvl.
    _fdbk_lvl_tgt = level;
    _fdbk_col = colour;
    // Read only while the colour holds; a colour that moves runs its own phasor over the block.
    _col_cos = col_cos;
    _col_sin = col_sin;
}

void PhasedVoice::set_bpf(float freq, float q) noexcept
{
    _bpf_freq = freq;
    _bpf_q = q;
    // The initial q of 0.1 falls below this limit and so means no filter. While the filter is off
    // the dirty flag stays raised, and the design waits until it is switched on.
    _bpf_on = (q >= 0.101f);
    _bpf_dirty = true;
}

void PhasedVoice::set_chain(float delay, float coef) noexcept
{
    _chain_dly = delay;
    _chain_coef = coef;
    _chain_dirty = true;
}

float PhasedVoice::advance_phase(float phase, float step, int nbr_spl) noexcept
{
    float p = phase + step * float(nbr_spl);
    if (!(p >= -std::numbers::pi_v<float> && p < std::numbers::pi_v<float>))
    {
        // Removes whole turns in one go: a phase of 3.256 gives floor(1.018) = 1 turn and wraps to
        // -3.027.
        p -= (2 * std::numbers::pi_v<float>)*std::floor(
            (p + std::numbers::pi_v<float>)*(1 / (2 * std::numbers::pi_v<float>)));
        if (!(p >= -std::numbers::pi_v<float> && p < std::numbers::pi_v<float>))
        {
            p = -std::numbers::pi_v<float>; // rounding at the edge, or a non-finite value
        }
    }
    return p;
}


// Makes the chain one stage long per sample of delay and puts the fraction into the last stage. At
// 44100 Hz a delay of 0.5 ms is 22.05 samples, hence 23 stages; with a coefficient of -0.5 the
// last one gets -1 + 0.05 * 0.5 = -0.975.
void PhasedVoice::update_chain()
{
    _chain_dirty = false;
    const float len_f = _chain_dly * _sample_freq;
    // The small margin stops a product that rounds just above a whole number from adding a stage.
    int len = int(std::ceil(len_f - 0.001f));
    // The reserve made at reset bounds the chain, so this never allocates.
    len = std::clamp(len, 0, int(_chain._stage_arr.capacity()));
    const int old_len = _chain.get_length();
    if (len > old_len)
    {
        // Added stages start from the memory of the former last stage rather than from zero, which
        // would put a step into the signal.
        const float mem = (old_len > 0) ? _chain._stage_arr[size_t(old_len - 1)]._mem : 0.f;
        _chain.set_length(len);
        for (int k = old_len; k < len; ++k)
        {
            _chain._stage_arr[size_t(k)]._mem = mem;
        }
    }
    else
    {
        _chain.set_length(len);
    }
    for (auto& st : _chain._stage_arr)
    {
        st._coef = _chain_coef;
    }
    // Must follow the loop that writes the common coefficient to all stages. It is skipped when
    // the delay fills the last stage or the length was clamped, and that stage then keeps the full
    // coefficient.
    if (len > 0 && len_f < float(len))
    {
        const float s = (_chain_coef < 0) ? -1.f : 1.f;
        _chain._stage_arr[size_t(len - 1)]._coef = s + (len_f - float(len - 1)) * (_chain_coef - s);
    }
}

// Needs element 0 of the oscillator arrays to hold the block's first angle already, because it
// rebuilds elements 1 to 3 from it with the new increment.
void PhasedVoice::update_rotation(float omega) noexcept
{
    _omega = omega;
    _rot1_c = std::cos(omega);
    _rot1_s = std::sin(omega);
    _rot4_c = std::cos(4 * omega);
    _rot4_s = std::sin(4 * omega);
    for (int k = 1; k < 4; ++k)
    {
        const float c = _lfo_c[size_t(k - 1)];
        const float s = _lfo_s[size_t(k - 1)];
        _lfo_c[size_t(k)] = c * _rot1_c - s * _rot1_s;
        _lfo_s[size_t(k)] = s * _rot1_c + c * _rot1_s;
    }
}

// Runs chain, network and rotation sample by sample, since each input needs the feedback of the
// sample before. With row_c and row_s as cosine and sine of the LFO angle, c * k1 - s * k2 is the
// cosine of that angle plus the colour angle. src is read again after the outputs are written, so
// the outputs must not overlap it.
template <bool Short, class N>
float PhasedVoice::run_loop(N& net, float* dst_0, float* dst_1, const float src[], int n, bool col_moving) noexcept
{
    const float* row_c = _work_ptr;
    const float* row_s = _work_ptr + _stride;
    const float* row_k1 = _work_ptr + 2 * _stride;
    const float* row_k2 = _work_ptr + 3 * _stride;
    const float g0 = _fdbk_lvl;
    // The ramp reaches one step short of the target on the last sample; process_block then stores
    // the target as the start of the next ramp. n must be above zero.
    const float dg = (_fdbk_lvl_tgt - g0) / float(n);
    float fdbk = _fdbk_spl;
    for (int i = 0; i < n; ++i)
    {
        const float c = row_c[i];
        const float s = row_s[i];
        const float k1 = col_moving ? row_k1[i] : _col_cos;
        const float k2 = col_moving ? row_k2[i] : _col_sin;
        const float u = _chain.process_sample(src[i] + fdbk);
        float a;
        float b;
        if constexpr (Short)
        {
            net.process_sample_short(a, b, u);
        }
        else
        {
            net.do_process_sample(a, b, u);
        }
        const float p = a * c;
        const float q = b * s;
        dst_0[i] = p + q;
        dst_1[i] = p - q;
        const float g = g0 + float(i) * dg;
        if constexpr (Short)
        {
            // g (x + a c + b s w) with the gains on a and b formed before the network's outputs arrive.
            const float w = c * k1 - s * k2;
            const float r = ((g * c) * a + (g * s * w) * b) + g * src[i];
            fdbk = limit_fdbk_short(r);
        }
        else
        {
            const float r = g * (src[i] + p + q * (c * k1 - s * k2));
            fdbk = limit_fdbk(r);
        }
    }
    return fdbk;
}

// The order matters: the oscillator anchor is taken before the phase advances, the rotation is
// updated after the anchor, and the old values catch up with the new ones only at the end. n
// rounded up to a multiple of four must fit in the stride.
void PhasedVoice::process_block(float* const dst_arr[2], const float src[], int nbr_spl) noexcept
{
    const int n = nbr_spl;
    if (n <= 0)
    {
        return;
    }
    if (_chain_dirty)
    {
        update_chain();
    }

    // Phase base
    if (_first_block && _hold)
    {
        // After a clear with hold on, the voice goes back to the phase it was held at.
        _phase = _held_phase;
    }
    else if (_first_block || _settings_changed)
    {
        _held_phase = _phase;
    }

    // Oscillator anchor, with the increment of the last block
    const float theta_0 = _phase + _total_ofs_old;
    _lfo_c[0] = std::cos(theta_0);
    _lfo_s[0] = std::sin(theta_0);
    for (int k = 1; k < 4; ++k)
    {
        const float c = _lfo_c[size_t(k - 1)];
        const float s = _lfo_s[size_t(k - 1)];
        _lfo_c[size_t(k)] = c * _rot1_c - s * _rot1_s;
        _lfo_s[size_t(k)] = s * _rot1_c + c * _rot1_s;
    }

    if (!_hold)
    {
        _phase = advance_phase(_phase, _phase_step, n);
    }

    if (_rate_changed)
    {
        _rate_changed = false;
        float omega = _hold ? 0.f : _phase_step;
        if (_total_ofs != _total_ofs_old)
        {
            // The offset change glides over this block; the next one returns to the plain step.
            omega += (_total_ofs - _total_ofs_old) / float(n);
            _rate_changed = true;
        }
        update_rotation(omega);
    }

    float* row_c = _work_ptr;
    float* row_s = _work_ptr + _stride;
    float* row_k1 = _work_ptr + 2 * _stride;
    float* row_k2 = _work_ptr + 3 * _stride;
    std::array<float, 4> c4 = _lfo_c;
    std::array<float, 4> s4 = _lfo_s;
    // Writes in groups of four, so 30 samples fill 32 entries of each row; the extra ones are not
    // read.
    for (int pos = 0; pos < n; pos += 4)
    {
        for (int k = 0; k < 4; ++k)
        {
            row_c[pos + k] = c4[size_t(k)];
            row_s[pos + k] = s4[size_t(k)];
            const float c = c4[size_t(k)];
            const float s = s4[size_t(k)];
            c4[size_t(k)] = _rot4_c * c - _rot4_s * s;
            s4[size_t(k)] = _rot4_c * s + _rot4_s * c;
        }
    }

    const bool col_moving = (_fdbk_col != _fdbk_col_old);
    if (col_moving)
    {
        const float psi_0 = (2 * std::numbers::pi_v<float>)*_fdbk_col_old;
        // The colour is counted in turns: going from 0 to 0.25 over 64 samples advances the angle
        // by 0.0245 rad per sample.
        const float d_psi = (2 * std::numbers::pi_v<float>)*(_fdbk_col - _fdbk_col_old) / float(n);
        const float r1c = std::cos(d_psi);
        const float r1s = std::sin(d_psi);
        const float r4c = std::cos(4 * d_psi);
        const float r4s = std::sin(4 * d_psi);
        std::array<float, 4> kc;
        std::array<float, 4> ks;
        kc[0] = std::cos(psi_0);
        ks[0] = std::sin(psi_0);
        for (int k = 1; k < 4; ++k)
        {
            kc[size_t(k)] = kc[size_t(k - 1)] * r1c - ks[size_t(k - 1)] * r1s;
            ks[size_t(k)] = ks[size_t(k - 1)] * r1c + kc[size_t(k - 1)] * r1s;
        }
        for (int pos = 0; pos < n; pos += 4)
        {
            for (int k = 0; k < 4; ++k)
            {
                row_k1[pos + k] = kc[size_t(k)];
                row_k2[pos + k] = ks[size_t(k)];
                const float c = kc[size_t(k)];
                const float s = ks[size_t(k)];
                kc[size_t(k)] = r4c * c - r4s * s;
                ks[size_t(k)] = r4c * s + r4s * c;
            }
        }
    }

    float* dst_0 = dst_arr[0];
    float* dst_1 = dst_arr[1];
    // The network through its own type, so its per-sample step is inlined into the feedback loop.
    float fdbk = _fdbk_spl;
    if (_net_ptr == &_net_4)
    {
        fdbk = run_net(_net_4, dst_0, dst_1, src, n, col_moving);
    }
    else if (_net_ptr == &_net_8)
    {
        fdbk = run_net(_net_8, dst_0, dst_1, src, n, col_moving);
    }
    else if (_net_ptr == &_net_16)
    {
        fdbk = run_net(_net_16, dst_0, dst_1, src, n, col_moving);
    }
    else
    {
        fdbk = run_net(_net_32, dst_0, dst_1, src, n, col_moving);
    }
    // The last feedback sample opens the next block, so the loop runs on across block borders.
    _fdbk_spl = fdbk;
    _fdbk_lvl = _fdbk_lvl_tgt;
    _col_cos = std::cos((2 * std::numbers::pi_v<float>)*_fdbk_col);
    _col_sin = std::sin((2 * std::numbers::pi_v<float>)*_fdbk_col);

    if (_bpf_on)
    {
        if (_bpf_dirty)
        {
            _bpf_dirty = false;
            const float k = algo::prewarp_cot(_bpf_freq, _inv_fs);
            const float kq = k / _bpf_q;
            const float k2 = k * k;
            // Dividing by k2 + kq + 1 normalises a0 to 1 and gives the band-pass unity gain at its
            // centre.
            const float inv_a0 = 1 / (k2 + kq + 1);
            const float b[3] = { kq * inv_a0, 0, -kq * inv_a0 };
            const float a[3] = { 1, 2 * (1 - k2) * inv_a0, (k2 - kq + 1) * inv_a0 };
            for (auto& bq : _bpf_arr)
            {
                bq.set_z_eq(b, a);
            }
        }
        _bpf_arr[0].process_block(dst_0, dst_0, n);
    }
    int bad = 0;
    for (int i = 0; i < n; ++i)
    {
        // Finiteness must be tested before clipping, because clip returns finite values only: 2
        // and above become 1, -5 and below become -2.5.
        bad |= int(!fnd::is_finite(dst_0[i]));
        dst_0[i] = clip(dst_0[i]);
    }
    if (_bpf_on)
    {
        _bpf_arr[1].process_block(dst_1, dst_1, n);
    }
    for (int i = 0; i < n; ++i)
    {
        bad |= int(!fnd::is_finite(dst_1[i]));
        dst_1[i] = clip(dst_1[i]);
    }
    if (bad != 0)
    {
        // The clipper turns NaN into a bound: a NaN or infinite input would leave the networks NaN
        // and the output stuck at that bound for good. The block is silenced and the signal state
        // cleared; the LFO runs on.
        std::fill(dst_0, dst_0 + n, 0.f);
        std::fill(dst_1, dst_1 + n, 0.f);
        clear_signal();
    }

    _settings_changed = false;
    _first_block = false;
    _fdbk_col_old = _fdbk_col;
    _total_ofs_old = _total_ofs;
}

// Clears all four networks, not just the selected one, so a later switch finds no signal from
// before the clear. Filter coefficients and the LFO phase are kept.
void PhasedVoice::clear_signal() noexcept
{
    for (auto* net : _net_arr)
    {
        net->do_clear_buffers();
    }
    for (auto& bq : _bpf_arr)
    {
        bq.clear_buffers();
    }
    _fdbk_spl = 0;
    _chain.clear_buffers();
}

void PhasedVoice::restart() noexcept
{
    clear_buffers();
    _phase = 0;
    _held_phase = 0;
    _total_ofs_old = 0;
    // The next block ramps the feedback gain up from zero to its target.
    _fdbk_lvl = 0;
}

void PhasedVoice::clear_buffers() noexcept
{
    clear_signal();
    _col_cos = std::cos((2 * std::numbers::pi_v<float>)*_fdbk_col);
    _col_sin = std::sin((2 * std::numbers::pi_v<float>)*_fdbk_col);
    // Drops any pending colour glide, so the first block after a clear starts on the new colour.
    _fdbk_col_old = _fdbk_col;
    _settings_changed = true;
    _first_block = true;
    _chain_dirty = true;
    _lfo_c = { 1, 1, 1, 1 };
    _lfo_s = { 0, 0, 0, 0 };
}

} // namespace mfx::pi::phase1
