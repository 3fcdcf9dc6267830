/*
 * Freezes moments of the input as steady spectra and plays them back by overlap-add. Each channel
 * writes its input to a ring; every hop, analyse feeds the slots that are capturing, and
 * synthesise sums the playing slots, shapes and levels the sum, and adds the inverse transform to
 * an output ring. A slot moves from state 1 to 2 to 3 on successive analyses, and only state 3
 * sounds. The frame, spectrum, rank and power buffers are shared by both channels, which therefore
 * run one after the other. do_reset must come before processing.
 */
#include "sfreeze/SpectralFreeze.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::sfreeze
{

namespace
{

constexpr int N = SpectralFreeze::_fft_len;
constexpr int N2 = N / 2;
constexpr int H = SpectralFreeze::_hop_size;
// 6144 is 1.5 x 4096: the inverse transform is unscaled and gains a factor N, and squared Hann
// windows a quarter frame apart add up to 1.5.
constexpr float _out_scale = 1.0f / 6144;

// sin(2 pi q) from the fractional phase, parabolic with one correction step.
inline float sin_par(float x)
{
    // x is in cycles and must lie in [-1/2, 1/2]. For x = 0.125 the parabola gives 0.75 and the
    // correction brings it to 0.708, against 0.7071 for the true sine.
    const float s0 = 8 * x - 16 * x * std::fabs(x);
    return s0 + 0.224008f * (s0 * std::fabs(s0) - s0);
}

// Angle of (x, y) in radians, polynomial approximation.
inline float atan2_fast(float y, float x)
{
    // The tiny offset keeps the divisions below away from 0 / 0 when both inputs are zero; the
    // result is then a quarter turn.
    const float ay = std::fabs(y) + 1e-10f;
    float t;
    float base;
    if (x >= 0)
    {
        t = (x - ay) / (x + ay);
        base = 0.7853982f;
    }
    else
    {
        t = (x + ay) / (ay - x);
        base = 2.3561945f;
    }
    const float a = base + t * (0.18208f * t * t - 0.96747816f);
    return (y < 0) ? -a : a;
}

} // namespace

// -------------------------------------------------------------------------------------------------

SpectralFreeze::SpectralFreeze(piapi::HostInterface& host)
    : _host(host)
{
    const ParamDescSet& ds = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, ds);
    algo::init_freeze_params(_state_set, ds, _flag_slot_arr, _param_change_flag);
    _state_set.set_val_nat(ds, Param_PHASING, 0);
    _state_set.set_val_nat(ds, Param_CRYST_AMT, 0);
    _state_set.set_val_nat(ds, Param_CRYST_RAD, 16);
    // Relies on the enum order: all parameters from Param_XFADE to Param_PHASING raise _flag_mode.
    for (int p = Param_XFADE; p <= Param_PHASING; ++p)
    {
        _state_set.use_flag(p).add_observer(_flag_mode);
    }
    _state_set.use_flag(Param_CRYST_AMT).add_observer(_flag_cryst);
    _state_set.use_flag(Param_CRYST_RAD).add_observer(_flag_cryst);
    _flag_mode.add_observer(_param_change_flag);
    _flag_cryst.add_observer(_param_change_flag);
}

double SpectralFreeze::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int SpectralFreeze::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    // First bin at or above 20 kHz, 20000 x 4096 / rate: 1858 at 44100 Hz, 1707 at 48000 Hz. Loops
    // stop below it, and low rates are capped at N / 2.
    _nbr_bins = std::clamp(int(std::ceil(4.096e7 / (sample_freq * 0.5))), 1, N2);

    _fft_ptr = _fft_small.create(_fft_len_l2);
    _fft_small.release_all_but(_fft_len_l2);
    _fft_large.release_all_but(-1);
    _frame.assign(N, 0.f);
    _spec.assign(N, 0.f);
    _rank.assign(N2, 0);
    _power.assign(N2 + 64, 0.f);

    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();

    for (int c = 0; c < _nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[std::size_t(c)];
        int d = 0;
        int m = 0;
        if (max_buf_len < H)
        {
            // Spreads the transforms over the hop when blocks are shorter than it. With blocks of
            // 256, channel 0 starts at 0 (analysis) and 768 (synthesis), channel 1 at 512 and 256,
            // so the first four transforms fall after 1024, 256, 512 and 768 samples. Each
            // synthesis runs one maximum block after its analysis.
            d = c * H / 2;
            m = std::max(max_buf_len, 0);
        }
        chn._ana_cnt_start = ((-d) % H + H) % H;
        chn._syn_cnt_start = ((-(d + m)) % H + H) % H;
        chn._ana_buf.assign(N, 0.f);
        chn._ana_mask = N - 1;
        chn._syn_buf.assign(2 * N, 0.f);
        chn._syn_mask = 2 * N - 1;
        for (auto& slot : chn._slot_arr)
        {
            slot._bins.resize(N, 0.f);
            slot._state = 0;
            slot._frame_cnt = 0;
        }
        algo::FreezeDryRamp& dr = chn._dry;
        const float old_rate = dr._rate;
        dr._len = N2;
        dr._rate = 2.0f / N;
        if (dr._rem > 0 && old_rate > 0)
        {
            dr._step *= dr._rate / old_rate;
        }
    }

    // Periodic Hann window sin^2(pi n / N) by a sine recurrence.
    _win.resize(N);
    // With k = 4 sin^2(pi / 2N), y follows sin(pi n / N) exactly apart from rounding, which double
    // keeps small over the 4096 steps.
    const double k = 4 * std::sin(std::numbers::pi / (2 * N)) * std::sin(std::numbers::pi / (2 * N));
    double y = 0;
    double s = std::sin(std::numbers::pi / N);
    for (int n = 0; n < N; ++n)
    {
        _win[std::size_t(n)] = float(y * y);
        y += s;
        s -= k * y;
    }

    // The slots were just put back to state 0, so the switches have to be applied again.
    for (auto& f : _flag_slot_arr)
    {
        f.set();
    }
    update_param(true);
    _param_proc.req_steady_state();
    clear_buffers();
    _state = State_ACTIVE;
    return 0;
}

void SpectralFreeze::reset_framers(Channel& chn) noexcept
{
    std::fill(chn._ana_buf.begin(), chn._ana_buf.end(), 0.f);
    chn._ana_pos = 0;
    // Back to the staggered start, not to zero, so that the spreading of the transforms survives a
    // clear.
    chn._ana_cnt = chn._ana_cnt_start;
    chn._frame_pos = 0;
    std::fill(chn._syn_buf.begin(), chn._syn_buf.end(), 0.f);
    chn._syn_pos = 0;
    chn._syn_cnt = chn._syn_cnt_start;
}

void SpectralFreeze::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        reset_framers(chn);
        chn._dry.settle();
    }
}

void SpectralFreeze::forget_all() noexcept
{
    clear_buffers();
    for (auto& chn : _chn_arr)
    {
        for (auto& slot : chn._slot_arr)
        {
            std::fill(slot._bins.begin(), slot._bins.end(), 0.f);
            slot._state = 0;
            slot._frame_cnt = 0;
        }
    }
    // Must follow the loop above: it applies the switches again, and zeroing the states afterwards
    // would erase the new capture requests.
    update_param(true);
}

void SpectralFreeze::set_all_bins_from_master(const SpectralFreeze& master, int slot) noexcept
{
    if (slot < 0 || slot >= _nbr_slots)
    {
        return;
    }
    std::fill(_spec.begin(), _spec.end(), 0.f);
    for (int c = 0; c < _nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[std::size_t(c)];
        reset_framers(chn);
        const Slot& src = master._chn_arr[std::size_t(c)]._slot_arr[std::size_t(slot)];
        Slot& dst = chn._slot_arr[std::size_t(slot)];
        dst._state = src._state;
        dst._frame_cnt = src._frame_cnt;
        dst._gain = src._gain;
        const std::size_t len = std::min(src._bins.size(), dst._bins.size());
        std::copy(src._bins.begin(), src._bins.begin() + std::ptrdiff_t(len), dst._bins.begin());
    }
}

int SpectralFreeze::get_slot_state(int slot) const noexcept
{
    if (slot < 0 || slot >= _nbr_slots)
    {
        return 0;
    }
    const int nbr = std::clamp(_nbr_chn_proc, 1, _nbr_chn);
    int st = 3;
    for (int c = 0; c < nbr; ++c)
    {
        // The channel furthest behind decides: states 3 and 2 give 2.
        st = std::min(st, _chn_arr[std::size_t(c)]._slot_arr[std::size_t(slot)]._state);
    }
    return st;
}

void SpectralFreeze::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();
    for (int s = 0; s < _nbr_slots; ++s)
    {
        auto& flag = _flag_slot_arr[std::size_t(s)];
        if (!flag.get_state() && !force)
        {
            continue;
        }
        flag.reset();
        // Slot s owns parameters 2s (switch) and 2s + 1 (gain). The switch uses its target,
        // rounded, while the gain uses its value at the end of the block.
        const bool on = std::floor(_state_set.get_target_nat(2 * s) + 0.5) != 0;
        const float gain = float(_state_set.get_block_end_nat(2 * s + 1));
        _gain_nrm_arr[std::size_t(s)] = float(_state_set.get_block_end(2 * s + 1));
        algo::switch_freeze_slot(_chn_arr, s, on, gain);
    }
    if (_flag_mode.get_state() || force)
    {
        _flag_mode.reset();
        _comb_depth = float(_state_set.get_block_end(Param_XFADE));
        _comb_sel = float(_state_set.get_block_end(Param_XFADE_GAIN));
        const float ph = float(_state_set.get_block_end(Param_PHASING));
        _level = ph * ph;
        // Despite its name, this flag silences nothing by itself: it makes synthesise bring each
        // frame to a set RMS, with _level as the target, instead of applying _comp.
        _mute_flag = (std::floor(_state_set.get_block_end_nat(Param_DRY_MODE) + 0.5) == 2);
        _dry_mode = 2;
    }
    if (_flag_cryst.get_state() || force)
    {
        _flag_cryst.reset();
        _cryst_amt = float(_state_set.get_block_end_nat(Param_CRYST_AMT));
        _cryst_amt_nrm = float(_state_set.get_block_end(Param_CRYST_AMT));
        _cryst_rad = int(std::floor(_state_set.get_block_end_nat(Param_CRYST_RAD) + 0.5));
    }
}

void SpectralFreeze::do_process_block(piapi::ProcInfo& proc)
{
    _param_proc.handle_msg(proc);
    _state_set.process_block(proc._nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        // With a steady state as well, a transport start: nothing frozen is kept either.
        if (_param_proc.is_steady_state())
        {
            forget_all();
        }
        else
        {
            clear_buffers();
        }
    }

    float gsum = 0;
    for (float g : _gain_nrm_arr)
    {
        gsum += g;
    }
    // Make-up gain from the normalised slot gains, counted whether or not a slot plays: a sum of
    // 0.5 gives 4, a sum of 2 or more gives 1. Full crystalise doubles it, as it halves even the
    // clearest peaks.
    _comp = (2 / std::clamp(gsum, 0.5f, 2.f)) * std::max(1.f, 2 * _cryst_amt_nrm);
    int comb_m = 0;
    if (_comb_sel >= 1)
    {
        comb_m = 15;
    }
    else if (_comb_sel > 0)
    {
        // Rounds the 0 to 1 selector to 0..15: 0.4 gives 6.5, so 6. synthesise repeats this
        // formula, and the two must agree for the gain to match the comb.
        comb_m = std::min(15, int(std::floor((_comb_sel + 1.0f / 30) * 15)));
    }
    if (_comb_depth > 0 && comb_m >= 1)
    {
        _comp *= 1 + 0.15f * _comb_depth * float(comb_m);
    }

    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, _nbr_chn });
    _nbr_chn_proc = std::max(nbr_chn, 1);
    for (int c = 0; c < nbr_chn; ++c)
    {
        process_channel(_chn_arr[std::size_t(c)], proc._src_arr[c], proc._dst_arr[c], proc._nbr_spl);
    }
    algo::copy_extra_outputs(proc, nbr_chn);
    if (proc._sig_arr != nullptr && proc._sig_arr[0] != nullptr)
    {
        int nbr_play = 0;
        for (int s = 0; s < _nbr_slots; ++s)
        {
            if (_chn_arr[0]._slot_arr[std::size_t(s)]._state == 3 && _chn_arr[1]._slot_arr[std::size_t(s)]._state == 3)
            {
                ++nbr_play;
            }
        }
        proc._sig_arr[0][0] = float(nbr_play);
    }
}

void SpectralFreeze::process_channel(Channel& chn, const float* src, float* dst, int nbr_spl)
{
    int pos = 0;
    while (pos < nbr_spl)
    {
        // Each piece stops at the nearest hop boundary. Both counters stay below H, so len is at
        // least 1. With counters at 512 and 256, a block of 1000 splits into 512, 256 and 232.
        const int len = std::min({ nbr_spl - pos, H - chn._ana_cnt, H - chn._syn_cnt });
        const float* s = src + pos;
        float* d = dst + pos;

        // A freeze keeps the spectrum of this buffer for as long as it holds: a NaN or infinite
        // input sample kept here would break its sound for good.
        algo::ring_write_finite(chn._ana_buf.data(), chn._ana_mask, chn._ana_pos, s, len);
        chn._ana_pos = (chn._ana_pos + len) & chn._ana_mask;
        chn._ana_cnt += len;
        if (chn._ana_cnt >= H)
        {
            chn._ana_cnt = 0;
            // The write position has just passed the newest sample, so it points at the oldest of
            // the last N.
            chn._frame_pos = (chn._ana_pos - N) & chn._ana_mask;
        }

        for (int i = 0; i < len; ++i)
        {
            float& x = chn._syn_buf[std::size_t((chn._syn_pos + i) & chn._syn_mask)];
            d[i] = x;
            // Emptied once read, because later frames are added to what the ring holds.
            x = 0;
        }
        chn._syn_pos = (chn._syn_pos + len) & chn._syn_mask;
        chn._syn_cnt += len;
        if (chn._syn_cnt >= H)
        {
            chn._syn_cnt = 0;
        }

        // A zero counter here means that a hop has just ended. Analysis goes first, so a slot that
        // completes its capture can sound in a synthesis due at the same point.
        if (chn._ana_cnt == 0)
        {
            analyse(chn);
        }
        if (chn._syn_cnt == 0)
        {
            synthesise(chn);
        }

        algo::FreezeDryRamp& dr = chn._dry;
        // update_param sets _dry_mode to 2, so the target is 0 and input is added only while a
        // ramp is still above or below zero.
        dr.retarget((_dry_mode == 2) ? 0.f : 1.f);
        const float v0 = dr.advance(len);
        if (v0 != 0 || dr._cur != 0)
        {
            const float dv = (dr._cur - v0) / float(len);
            for (int i = 0; i < len; ++i)
            {
                d[i] += s[i] * (v0 + float(i) * dv);
            }
        }
        pos += len;
    }
}

void SpectralFreeze::analyse(Channel& chn)
{
    bool needed = false;
    for (const auto& slot : chn._slot_arr)
    {
        // Only slots in capture need the transform; playing slots no longer look at the input.
        needed = needed || (slot._state == 1 || slot._state == 2);
    }
    if (!needed)
    {
        return;
    }
    float* x = _frame.data();
    for (int n = 0; n < N; ++n)
    {
        x[n] = chn._ana_buf[std::size_t((chn._frame_pos + n) & chn._ana_mask)] * _win[std::size_t(n)];
    }
    _fft_ptr->do_fft(_spec.data(), x);
    const float* re = _spec.data();
    const float* im = _spec.data() + N2;
    const int b = _nbr_bins;
    for (auto& slot : chn._slot_arr)
    {
        float* bins = slot._bins.data();
        if (slot._state == 1)
        {
            for (int k = 1; k < b; ++k)
            {
                const float p = re[k] * re[k] + im[k] * im[k];
                // A nearly silent bin has no usable phase and gets the phasor 1 + 0i, which avoids
                // dividing by zero.
                if (p <= 1e-9f)
                {
                    bins[k] = 1;
                    bins[N2 + k] = 0;
                }
                else
                {
                    const float inv = 1 / std::sqrt(p);
                    bins[k] = re[k] * inv;
                    bins[N2 + k] = im[k] * inv;
                }
            }
            slot._state = 2;
        }
        else if (slot._state == 2)
        {
            constexpr float inv_2pi = 0.15915494f;
            for (int k = 1; k < b; ++k)
            {
                const float r1 = bins[k];
                const float i1 = bins[N2 + k];
                // Product of the new bin with the conjugate of the stored phasor; its angle is the
                // phase gained over one hop. From 1 + 0i to 0 + 2i, dot = 0 and cross = 2 give
                // 0.25 cycle, with magnitude 2. Both stored parts are read before they are
                // overwritten.
                const float dot = re[k] * r1 + im[k] * i1;
                const float cross = im[k] * r1 - re[k] * i1;
                const float p = re[k] * re[k] + im[k] * im[k];
                bins[k] = (p > 0) ? std::sqrt(p) : 0.f;
                bins[N2 + k] = atan2_fast(cross, dot) * inv_2pi;
            }
            slot._frame_cnt = 1;
            slot._state = 3;
        }
    }
}

void SpectralFreeze::synthesise_playback(Slot& slot, float gain)
{
    // Counted even when the gain is too low to be heard, so the phases keep running and the sound
    // returns where it would have been.
    ++slot._frame_cnt;
    if (gain < 1e-6f)
    {
        return;
    }
    const double f = double(slot._frame_cnt);
    const float a = gain * _out_scale;
    const float* __restrict mag = slot._bins.data();
    const float* __restrict adv = slot._bins.data() + N2;
    float* __restrict re = _spec.data();
    float* __restrict im = _spec.data() + N2;
    // Adding and subtracting 1.5 x 2^52 (2^23 for floats) rounds to the nearest integer; the loop stays free
    // of library calls and branches so that it runs several bins at a time. The half cycle of the
    // odd bins (k / 2 cycles centre the frame) is a change of sign.
    constexpr double round_d = 6755399441055744.0;
    constexpr float round_f = 12582912.0f;
    const int nbr_bins = _nbr_bins;
    for (int k = 1; k < nbr_bins; ++k)
    {
        // The frame count grows without bound: the phase is reduced in double before it goes to float.
        const double q = f * double(adv[k]);
        // Leaves the phase in [-1/2, 1/2], as sin_par requires: 1.2 cycles become 0.2.
        // Value-changing floating-point optimisations would cancel the two additions and break
        // this.
        const float x = float(q - ((q + round_d) - round_d));
        const float sn = sin_par(x);
        // Cosine: the same on x + 1/4 brought back into [-1/2, 1/2].
        const float y = x + 0.25f;
        const float xc = y - ((y + round_f) - round_f);
        const float cs = sin_par(xc);
        const float m = a * mag[k] * float(1 - 2 * (k & 1));
        re[k] += m * cs;
        im[k] += m * sn;
    }
}

void SpectralFreeze::crystalise()
{
    const int b = _nbr_bins;
    // The limit of 16 keeps the neighbour reads inside the 32 zeroed entries on each side of the
    // power table.
    const int r = std::clamp(_cryst_rad, 1, 16);
    const float* re = _spec.data();
    const float* im = _spec.data() + N2;
    constexpr int off = 32; // bins outside 1..B-1 read as 0
    float* pw = _power.data() + off;
    std::fill(_power.begin(), _power.end(), 0.f);
    for (int k = 1; k < b; ++k)
    {
        pw[k] = re[k] * re[k] + im[k] * im[k];
    }
    const float a = _cryst_amt;
    // The rank counts the unbroken run of neighbours no louder than the bin, at most 2r. At a = 1
    // the threshold is 2r + 1: a full rank gives d = 0.5 and gain 0.5, and a rank one lower gives
    // 0.
    const float t = a * (0.625f * a + 0.375f) * float(2 * r + 1);
    for (int k = 1; k < b; ++k)
    {
        const float p = pw[k];
        int up = 0;
        while (up < r && pw[k + up + 1] <= p)
        {
            ++up;
        }
        int down = 0;
        while (down < r && pw[k - down - 1] <= p)
        {
            ++down;
        }
        _rank[std::size_t(k)] = up + down;
    }
    float* re_w = _spec.data();
    float* im_w = _spec.data() + N2;
    // Gains wait until all ranks are known and use the saved powers, so thinning one bin does not
    // alter the rank of another.
    for (int k = 1; k < b; ++k)
    {
        const float rank = float(_rank[std::size_t(k)]);
        if (rank < t)
        {
            const float d = (t - rank) * 0.5f;
            const float g = (d < 1) ? 1 - d * d * (3 - 2 * d) : 0.f;
            re_w[k] *= g;
            im_w[k] *= g;
        }
    }
}

void SpectralFreeze::synthesise(Channel& chn)
{
    // The slots add to this buffer, so it must start empty for each channel and hop.
    std::fill(_spec.begin(), _spec.end(), 0.f);
    bool any = false;
    for (auto& slot : chn._slot_arr)
    {
        if (slot._state == 3)
        {
            synthesise_playback(slot, slot._gain);
            any = true;
        }
    }
    if (!any)
    {
        return;
    }
    if (_cryst_amt >= 0.001f)
    {
        crystalise();
    }
    float* re = _spec.data();
    float* im = _spec.data() + N2;
    int comb_m = 0;
    if (_comb_sel >= 1)
    {
        comb_m = 15;
    }
    else if (_comb_sel > 0)
    {
        comb_m = std::min(15, int(std::floor((_comb_sel + 1.0f / 30) * 15)));
    }
    if (_comb_depth > 0 && comb_m >= 1)
    {
        const float g = (1 - _comb_depth) * (1 - _comb_depth);
        const int step = comb_m + 2;
        for (int k = 1; k <= N2 - 2; ++k)
        {
            // Keeps bins 1, 1 + step, 1 + 2 step and so on: comb_m = 6 keeps 1, 9, 17. The others
            // fade with the square of 1 - depth, so depth 0.5 leaves a quarter.
            if ((k - 1) % step != 0)
            {
                re[k] *= g;
                im[k] *= g;
            }
        }
    }
    float g = 1;
    if (_mute_flag)
    {
        double sum = 0;
        for (int k = 1; k < N2; ++k)
        {
            sum += double(re[k]) * re[k] + double(im[k]) * im[k];
        }
        const double rms = std::sqrt(sum / (N2 - 1));
        // With _level = 0.25 and an RMS of 0.00035 the gain is 0.00175 / 0.00035 = 5. The cap of
        // 160 limits the lift of very quiet frames, and an empty spectrum keeps gain 1 instead of
        // dividing by zero.
        g = (rms == 0) ? 1.f : float(std::min(160.0, 0.007 * _level / rms));
    }
    else if (_comp > 1)
    {
        g = _comp;
    }
    if (g != 1)
    {
        for (int k = 1; k < N2; ++k)
        {
            re[k] *= g;
            im[k] *= g;
        }
    }
    float* x = _frame.data();
    _fft_ptr->do_ifft(_spec.data(), x);
    for (int n = 0; n < N; ++n)
    {
        // Starts at the next sample to be played. The ring is twice the frame length, so the added
        // frame never wraps onto itself.
        chn._syn_buf[std::size_t((chn._syn_pos + n) & chn._syn_mask)] += x[n] * _win[std::size_t(n)];
    }
}

} // namespace mfx::pi::sfreeze
