/*
 * Splits each channel into eight bands, follows the power of each band, lowers the bands whose
 * level nears or falls below a threshold, and sums them back. do_process_block() refreshes the
 * parameters, picks the exchange block and hands process_piece() up to 64 samples at a time.
 * process_piece() has to split and measure both channels before it calls process_channel() on
 * either, because the gains come from the mean of the two. Controls are read from _ctrl while
 * results gather in _xch_work, as inputs and results share slots. Amount and fade states sit in
 * the filter bank of each channel and carry over between pieces.
 */
#include "nzbl/NoiseBleach.h"

#include "common/ExtraOutputs.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::nzbl
{

namespace
{

// Meter curve of each band: p^e of the normalised band level.
constexpr std::array<float, NoiseBleach::_nbr_bands> meter_exp_arr = {
    0.9f, 0.8f, 0.8f, 0.7f, 0.6f, 0.45f, 0.4f, 0.35f
};

constexpr float fade_step = 0.001f;

// (1 - c)^m by repeated squaring over the bits of m.
float pow_int(float b, int m) noexcept
{
    // Starting at 1 makes m = 0 return 1. For m = 5 (binary 101), r takes b, skips b^2 and takes
    // b^4, which gives b^5.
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

// Flags count only when exactly 1.
bool is_set(float v) noexcept
{
    return v == 1.0f;
}

// An index read as a float and truncated towards zero; -1 when outside 0..7 (NaN included).
int read_band(float v) noexcept
{
    // The lower bound is open at -1, so -0.5 still truncates to band 0, and 7.9 gives band 7. The
    // value 8 gives -1, which fill_plain() relies on to mean no link.
    return (v > -1.0f && v < float(NoiseBleach::_nbr_bands)) ? int(v) : -1;
}

// Gain of a band linked to a target gain h with mode m (0.5: none).
float link_gain(float g, float h, float m) noexcept
{
    // The mode slides through five laws spaced 0.25 apart: 1 - h at 0, the smaller gain at 0.25, g
    // itself at 0.5, the larger gain at 0.75 and h at 1, with a linear blend in between. For g =
    // 0.2, h = 0.6 and m = 0.125, u is 0.5 and the result is 0.5 * 0.4 + 0.5 * 0.2 = 0.3. With the
    // arguments in this order, a NaN mode becomes 0.
    m = std::min(1.f, std::max(0.f, m));
    const float lo = std::min(g, h);
    const float hi = std::max(g, h);
    float r;
    if (m < 0.25f)
    {
        const float u = 4 * m;
        r = (1 - u) * (1 - h) + u * lo;
    }
    else if (m < 0.5f)
    {
        const float u = 4 * (m - 0.25f);
        r = (1 - u) * lo + u * g;
    }
    else if (m < 0.75f)
    {
        const float u = 4 * (m - 0.5f);
        r = (1 - u) * g + u * hi;
    }
    else
    {
        const float u = 4 * (m - 0.75f);
        r = (1 - u) * hi + u * h;
    }
    return std::min(1.f, std::max(0.f, r));
}

void fill_plain(std::array<float, NoiseBleach::_ctrl_len>& blk) noexcept
{
    blk.fill(0);
    for (int b = 0; b < NoiseBleach::_nbr_bands; ++b)
    {
        blk[size_t(NoiseBleach::Ctrl_LINK_TGT + b)] = 8;
        blk[size_t(NoiseBleach::Ctrl_LINK_MODE + b)] = 0.5f;
    }
    blk[NoiseBleach::Ctrl_AMOUNT] = 1;
}

} // namespace

NoiseBleach::NoiseBleach(piapi::HostInterface& host)
    : _host(host)
    , _chn_arr(_max_nbr_chn)
{
    // Either level flag also raises _flag_any, so update_param() can return after a single test
    // when no level has moved.
    _flag_global.add_observer(_flag_any);
    _flag_bands.add_observer(_flag_any);
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    _state_set.set_val_nat(desc_set, Param_GLOBAL_LVL, 1e-5);
    _state_set.use_flag(Param_GLOBAL_LVL).add_observer(_flag_global);
    for (int b = 0; b < _nbr_bands; ++b)
    {
        // A level of 0 makes the threshold 0, for which compute_gain() returns 1, so a band is not
        // gated until its level is raised.
        _state_set.set_val_nat(desc_set, Param_BAND_LVL + b, 0);
        _state_set.use_flag(Param_BAND_LVL + b).add_observer(_flag_bands);
    }
    fill_plain(_xch_plain);
}

double NoiseBleach::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int NoiseBleach::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();

    // Blocks are processed in pieces of at most 64 samples, whatever the caller's maximum.
    double lat = 0;
    _chn_arr[0].reset(sample_freq, _max_blk_len, lat);
    // The reported latency comes from the reset of the first bank, rounded to the nearest whole
    // sample: 10.4 gives 10 and 10.5 gives 11.
    latency = int(std::floor(float(lat) + 0.5f));
    double no_lat = -1.0;
    _chn_arr[1].reset(sample_freq, _max_blk_len, no_lat);

    _flag_global.set();
    _flag_bands.set();
    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void NoiseBleach::update_param(bool force)
{
    if (_flag_any.get_state())
    {
        _flag_any.reset();
    }
    else if (!force)
    {
        return;
    }
    // The threshold is the product of both levels, so a change of either one has to rewrite it in
    // both banks. The factors are linear: a global level of 0.0001 and a band level of 16 give
    // 0.0016.
    const auto set_thr = [this](int b)
    {
        for (auto& bank : _chn_arr)
        {
            bank.use_band(b)._thr = _band_lvl_arr[size_t(b)] * _global_lvl;
        }
    };
    if (_flag_global.get_state() || force)
    {
        _flag_global.reset();
        _global_lvl = float(_state_set.get_block_end_nat(Param_GLOBAL_LVL));
        for (int b = 0; b < _nbr_bands; ++b)
        {
            set_thr(b);
        }
    }
    if (_flag_bands.get_state() || force)
    {
        _flag_bands.reset();
        for (int b = 0; b < _nbr_bands; ++b)
        {
            _band_lvl_arr[size_t(b)] = float(_state_set.get_block_end_nat(Param_BAND_LVL + b));
            set_thr(b);
        }
    }
}

void NoiseBleach::clear_buffers() noexcept
{
    for (auto& bank : _chn_arr)
    {
        bank.clear_buffers();
    }
}

float NoiseBleach::compute_gain(float env, float thr) const noexcept
{
    if (!(thr > 0))
    {
        return 1; // band gate off
    }
    // The gain climbs from 0 at rms = thr to 1 at rms = k * thr and stays at 1 above that, so k
    // has to be greater than 1. The fourth power pushes the gains in between further down. If k
    // were 4, a level of twice the threshold would give r = 0.5, g = 1 - 1/3 and a gain of about
    // 0.2.
    const float k = _chn_arr[0].get_ratio();
    const float rms = (env > 0) ? std::sqrt(env) : 0.f;
    const float r = thr / std::max(rms, thr);
    const float g = 1 - std::max(0.f, (k * r - 1) / (k - 1));
    const float g2 = g * g;
    return g2 * g2;
}

void NoiseBleach::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, _max_nbr_chn });
    _param_proc.handle_msg(proc);
    // The state set has to advance over the block before update_param(), which reads the values
    // reached at the block's end.
    _state_set.process_block(nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    const bool ext_flag = (proc._nbr_chn_out >= _nbr_dst_ext && proc._dst_arr[Dst_CTRL] != nullptr);
    float* xch = _xch_plain.data();
    if (ext_flag)
    {
        xch = proc._dst_arr[Dst_CTRL];
    }
    else
    {
        // The gate writes its results into the block: refill the plain controls each time.
        fill_plain(_xch_plain);
    }

    // A block of 0 samples still runs once: gains and meters are reported, envelopes stay.
    int pos = 0;
    do
    {
        const int len = std::min(_max_blk_len, nbr_spl - pos);
        process_piece(proc, nbr_chn, ext_flag, xch, pos, len);
        pos += len;
    } while (pos < nbr_spl);

    if (!ext_flag)
    {
        // Skipped for the extended list, whose entries past the channels have uses of their own.
        algo::copy_extra_outputs(proc, nbr_chn);
    }
}

void NoiseBleach::process_piece(const piapi::ProcInfo& proc, int nbr_chn, bool ext_flag, float* xch, int pos,
                                int len) noexcept
{
    std::copy(xch, xch + _ctrl_len, _xch_work.begin());
    // _ctrl keeps the controls as they came in while _xch_work takes the results. With a single
    // copy, the gains and meters written for channel 0 would be read as link and bypass settings
    // by channel 1. Slots that receive no result are copied back unchanged.
    std::copy(xch, xch + _ctrl_len, _ctrl.begin());
    _listen_band = read_band(_ctrl[Ctrl_LISTEN_BAND]);
    _band_listen_flag = ext_flag && _ctrl[Ctrl_BAND_LISTEN] != 0 && _listen_band >= 0;

    // Band split and envelopes
    for (int c = 0; c < _max_nbr_chn; ++c)
    {
        // An unused channel has to count as 0 in the means below; with one channel, the mean is
        // therefore half of its power.
        _env_beg[size_t(c)].fill(0);
        _env_end[size_t(c)].fill(0);
    }
    if (nbr_chn == 2)
    {
        FilterBankSimd::process_block_2(_chn_arr[0], _chn_arr[1], proc._src_arr[0] + pos, proc._src_arr[1] + pos, len);
    }
    else if (nbr_chn == 1)
    {
        _chn_arr[0].process_block(proc._src_arr[0] + pos, len);
    }
    for (int c = 0; c < nbr_chn; ++c)
    {
        FilterBankSimd& bank = _chn_arr[size_t(c)];
        for (int b = 0; b < _nbr_bands; ++b)
        {
            FilterBankSimd::Band& band = bank.use_band(b);
            float e = band._env;
            _env_beg[size_t(c)][size_t(b)] = e;
            if (len > 0)
            {
                const float* buf = band._buf.data();
                float sum = 0;
                for (int i = 0; i < len; ++i)
                {
                    sum += buf[i] * buf[i];
                }
                // The envelope follows the mean square, which is a power; compute_gain() takes the
                // square root before comparing it with a threshold.
                const float ms = sum / float(len);
                const float coef = (ms >= e) ? band._atk_coef : band._rls_coef;
                // One step stands for len one-sample steps towards the same ms. With coef = 0.5
                // and len = 2 the factor is 1 - 0.25 = 0.75, the same as going half way twice.
                e += (ms - e) * (1 - pow_int(1 - coef, len));
                band._env = e;
            }
            _env_end[size_t(c)][size_t(b)] = e;
        }
    }
    for (int b = 0; b < _nbr_bands; ++b)
    {
        _env_beg_mean[size_t(b)] = (_env_beg[0][size_t(b)] + _env_beg[1][size_t(b)]) * 0.5f;
        _env_end_mean[size_t(b)] = (_env_end[0][size_t(b)] + _env_end[1][size_t(b)]) * 0.5f;
    }

    for (int c = 0; c < nbr_chn; ++c)
    {
        process_channel(proc, c, ext_flag, pos, len);
    }

    // Band listening
    if (_band_listen_flag)
    {
        for (int c = 0; c < nbr_chn; ++c)
        {
            const int idx = ((c == 0) ? Dst_BAND_0 : Dst_BAND_1) + _listen_band;
            float* dst = proc._dst_arr[idx];
            if (dst != nullptr)
            {
                std::copy(_listen_arr[size_t(idx - Dst_BAND_0)].begin(),
                          _listen_arr[size_t(idx - Dst_BAND_0)].begin() + len, dst + pos);
            }
        }
    }

    std::copy(_xch_work.begin(), _xch_work.end(), xch);
}

void NoiseBleach::process_channel(const piapi::ProcInfo& proc, int c, bool ext_flag, int pos, int len) noexcept
{
    FilterBankSimd& bank = _chn_arr[size_t(c)];
    float* dst_noise = ext_flag ? proc._dst_arr[Dst_NOISE + c] : nullptr;
    if (dst_noise == nullptr)
    {
        // A null output turns listening off, which keeps the sum at the end from writing through
        // dst_noise.
        _ctrl[Ctrl_NOISE_LISTEN] = 0;
    }
    const bool listen_flag = is_set(_ctrl[Ctrl_NOISE_LISTEN]);

    GainArr g0;
    GainArr g1;
    for (int b = 0; b < _nbr_bands; ++b)
    {
        const float thr = bank.use_band(b)._thr;
        // The two gains are the ends of a ramp over the piece. The end envelope of one piece is
        // the start envelope of the next, so these raw gains join up as long as the threshold
        // holds still.
        g0[size_t(b)] = compute_gain(_env_beg_mean[size_t(b)], thr);
        g1[size_t(b)] = compute_gain(_env_end_mean[size_t(b)], thr);
        if (_band_listen_flag && b == _listen_band)
        {
            const float* buf = bank.use_band(b)._buf.data();
            std::copy(buf, buf + len, _listen_arr[size_t(c * _nbr_bands + b)].begin());
        }
    }

    // Raw gains and meters
    const auto& lvl_desc = _desc.get_param_info(piapi::ParamCateg_GLOBAL, Param_BAND_LVL);
    // Stored before the amount, links and bypass act, so the raw gain shows what the envelope
    // alone asks for. The descriptor of band 0 serves all bands, as add_band() gives them the same
    // mapping.
    for (int b = 0; b < _nbr_bands; ++b)
    {
        _xch_work[size_t(Ctrl_LINK_MODE + b)] = g1[size_t(b)];
        const float p = float(lvl_desc.conv_nat_to_nrm(_env_end_mean[size_t(b)]));
        _xch_work[size_t(Ctrl_BYPASS + b)] = std::pow(std::max(p, 0.f), meter_exp_arr[size_t(b)]);
    }

    // Amount: the gate fades in and out over 1000 samples.
    const float amount_tgt = std::min(1.f, std::max(0.f, _ctrl[Ctrl_AMOUNT])); // also maps NaN to 0
    float a = bank._amount;
    const bool off_flag = (amount_tgt == 0 && a == 0);
    if (off_flag)
    {
        g0.fill(1);
        g1.fill(1);
    }
    if (amount_tgt < 1 || a < 1)
    {
        for (auto& g : g0)
        {
            // The start gain is blended towards 1 with the old amount and the end gain with the
            // new one, so the fade becomes part of the ramp. At a = 0.5 a gain of 0.2 becomes 0.6.
            g = g * a + (1 - a);
        }
        // A piece of 64 samples moves the amount by 0.064, so a fade from 1 to 0 ends in the
        // sixteenth piece, where the max() stops it exactly on the target.
        const float step = float(len) * fade_step;
        a = (a < amount_tgt) ? std::min(a + step, amount_tgt) : std::max(a - step, amount_tgt);
        bank._amount = a;
        for (auto& g : g1)
        {
            g = g * a + (1 - a);
        }
    }
    // Tested after the step, so it is already true in the piece where the fade reaches 0. The ramp
    // of that piece still starts from g0 and ends at 1.
    const bool gate_off = (amount_tgt == 0 && a == 0);

    // Links read the gains as they were before any link.
    if (!gate_off)
    {
        const GainArr g0_src = g0;
        const GainArr g1_src = g1;
        for (int b = 0; b < _nbr_bands; ++b)
        {
            const int t = read_band(_ctrl[size_t(Ctrl_LINK_TGT + b)]);
            const float m = _ctrl[size_t(Ctrl_LINK_MODE + b)];
            if (t >= 0 && m != 0.5f)
            {
                g0[size_t(b)] = link_gain(g0_src[size_t(b)], g0_src[size_t(t)], m);
                g1[size_t(b)] = link_gain(g1_src[size_t(b)], g1_src[size_t(t)], m);
            }
        }
    }

    // Final gains, bypass, inversion, scaling
    const bool invert_flag = is_set(_ctrl[Ctrl_INVERT]);
    GainArr c0;
    GainArr c1;
    for (int b = 0; b < _nbr_bands; ++b)
    {
        float* buf = bank.use_band(b)._buf.data();
        float& gb = g0[size_t(b)];
        float& ge = g1[size_t(b)];
        // Reported after the amount and the links but before bypass and inversion, so those two do
        // not show in the value.
        _xch_work[size_t(Ctrl_LINK_TGT + b)] = ge;
        if (is_set(_ctrl[size_t(Ctrl_BYPASS + b)]))
        {
            gb = 1;
            ge = 1;
        }
        if (invert_flag)
        {
            // Inversion comes after bypass, so a bypassed band goes from 1 to 0 and is silenced.
            gb = 1 - gb;
            ge = 1 - ge;
        }
        if (listen_flag)
        {
            // The scaling below works in place, so the removed noise needs its copy of the band
            // first. Where the gain is 0.25, that copy is later scaled by 0.75.
            std::copy(buf, buf + len, _saved_arr[size_t(b)].begin());
            c0[size_t(b)] = 1 - gb;
            c1[size_t(b)] = 1 - ge;
        }
        if (gb != 1 || ge != 1)
        {
            dsp::mix::Align::scale_1_vlr(buf, len, gb, ge);
        }
    }

    // Solo and fades
    bool solo_flag = false;
    bool busy_flag = false;
    for (int b = 0; b < _nbr_bands; ++b)
    {
        solo_flag |= is_set(_ctrl[size_t(Ctrl_SOLO + b)]);
        busy_flag |= (bank._band_fade[size_t(b)] != 1);
    }
    busy_flag |= solo_flag;
    const auto fade_band = [&](int b, bool in_flag)
    {
        float* buf = bank.use_band(b)._buf.data();
        float f = bank._band_fade[size_t(b)];
        for (int i = 0; i < len; ++i)
        {
            buf[i] *= f;
            f = in_flag ? std::min(f + fade_step, 1.f) : std::max(f - fade_step, 0.f);
        }
        bank._band_fade[size_t(b)] = f;
    };
    const auto run_solo_fades = [&]()
    {
        for (int b = 0; b < _nbr_bands; ++b)
        {
            if (is_set(_ctrl[size_t(Ctrl_SOLO + b)]))
            {
                if (bank._band_fade[size_t(b)] < 1)
                {
                    fade_band(b, true);
                }
            }
            else
            {
                // Runs even when the fade is already at 0, since the multiplication is what
                // silences the band.
                fade_band(b, false);
                if (bank._band_fade[size_t(b)] == 0)
                {
                    _xch_work[size_t(Ctrl_LINK_TGT + b)] = 0;
                    _xch_work[size_t(Ctrl_LINK_MODE + b)] = 0;
                }
            }
        }
    };
    const auto run_release_fades = [&]()
    {
        for (int b = 0; b < _nbr_bands; ++b)
        {
            if (bank._band_fade[size_t(b)] < 1)
            {
                fade_band(b, true);
            }
        }
    };
    // An amount of 0 overrides solo: the band fades go straight back to 1. Otherwise, with noise
    // listening on, the saved copies fade in while the bands are all at full level and fade out
    // while a solo or its release is running.
    if (gate_off)
    {
        if (listen_flag)
        {
            fade_saved(len, true, bank._listen_fade);
        }
        bank._band_fade.fill(1);
    }
    else if (!listen_flag)
    {
        if (!busy_flag)
        {
            bank._band_fade.fill(1);
        }
        else if (solo_flag)
        {
            run_solo_fades();
        }
        else
        {
            run_release_fades();
        }
    }
    else if (!busy_flag)
    {
        fade_saved(len, true, bank._listen_fade);
        bank._band_fade.fill(1);
    }
    else
    {
        if (bank._listen_fade == 0)
        {
            for (auto& buf : _saved_arr)
            {
                std::fill(buf.begin(), buf.begin() + len, 0.f);
            }
        }
        else
        {
            fade_saved(len, false, bank._listen_fade);
        }
        if (solo_flag)
        {
            run_solo_fades();
        }
        else
        {
            run_release_fades();
        }
    }

    // Band sum
    const auto sum_bands = [len](float* dst, const std::array<float*, _nbr_bands>& src)
    {
        // The copy overwrites dst and has to come first; the mix calls add to it. Both channels'
        // inputs for this piece are already split by now, so dst may share memory with a source.
        dsp::mix::Align::copy_2_1(dst, src[0], src[1], len);
        dsp::mix::Align::mix_2_1(dst, src[2], src[3], len);
        dsp::mix::Align::mix_2_1(dst, src[4], src[5], len);
        dsp::mix::Align::mix_2_1(dst, src[6], src[7], len);
    };
    std::array<float*, _nbr_bands> band_ptr;
    for (int b = 0; b < _nbr_bands; ++b)
    {
        band_ptr[size_t(b)] = bank.use_band(b)._buf.data();
    }
    sum_bands(proc._dst_arr[c] + pos, band_ptr);

    // Removed noise: the unscaled bands through the complements of their gains.
    if (listen_flag)
    {
        for (int b = 0; b < _nbr_bands; ++b)
        {
            float* buf = _saved_arr[size_t(b)].data();
            if (c0[size_t(b)] < 1 || c1[size_t(b)] < 1)
            {
                dsp::mix::Align::scale_1_vlr(buf, len, c0[size_t(b)], c1[size_t(b)]);
            }
            band_ptr[size_t(b)] = buf;
        }
        sum_bands(dst_noise + pos, band_ptr);
    }
}

void NoiseBleach::fade_saved(int len, bool in_flag, float& fade) noexcept
{
    if (len <= 0 || (in_flag && fade >= 1))
    {
        return;
    }
    // One ramp runs on from one band's copy into the next.
    for (auto& buf : _saved_arr)
    {
        // With len = 64 the eight bands make 512 steps, so a full ramp ends within two pieces.
        for (int i = 0; i < len; ++i)
        {
            buf[size_t(i)] *= fade;
            fade = in_flag ? std::min(fade + fade_step, 1.f) : std::max(fade - fade_step, 0.f);
        }
    }
}

} // namespace mfx::pi::nzbl
