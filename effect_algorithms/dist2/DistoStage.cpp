/*
 * Implements one distortion stage, which Disto2x runs twice in series. A block is high-passed,
 * offset by its own smoothed level, driven, upsampled by 4, shaped, downsampled, scaled back and
 * low-passed. reset must come first, as it allocates the work buffers and sets the sample rate
 * that the filter setters depend on. Drive, output gain and bias ramp from the last block's
 * values, except on the first block after a clear.
 */
#include "dist2/DistoStage.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::dist2
{

// The position in the list is the type number: "Arcsinh" is 0, "Slew rate" 12 and "Asym 2" 29,
// which makes the 30 of Type_NBR_ELT.
const char* const DistoStage::_type_labels =
    "Arcsinh\nAsym 1\nProg 1\nProg 2\nProg 3\nSudden\nHardclip\nPuncher 1\nPuncher 2\nPuncher 3\nOvershoot\n"
    "Bitcrush\nSlew rate\nLopsided\nPorridge\nSmartE 1\nSmartE 2\nAttract\nRandWalk\nSq Root\nBelt\nBad mood\n"
    "Bounce\nLight 1\nLight 2\nLight 3\nTanh\nTanh+lin\nBreak\nAsym 2";

distcommon::OvrsplDesign DistoStage::use_ovrspl()
{
    return distcommon::use_ovrspl_design_std();
}

DistoStage::DistoStage()
    : _bag_ptr(&cdsp::ShaperBag::use())
{
    const auto design = use_ovrspl();
    for (auto& chn : _chn_arr)
    {
        chn._us.set_coefs(design._coef_42, design._coef_21);
        chn._ds.set_coefs(design._coef_42, design._coef_21);
    }
    set_type(0);
}

void DistoStage::reset(double sample_freq, int max_buf_len, double& latency)
{
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    const int len = distcommon::round_up_4(max_buf_len);
    for (int c = 0; c < 2; ++c)
    {
        _buf_base[size_t(c)].assign(size_t(len), 0.0f);
        // Four times the base length, also rounded up to a multiple of four: 10 samples give 12 at
        // the base rate and 3 * 16 = 48 here.
        _buf_ovr[size_t(c)].assign(size_t((max_buf_len + 3) / 4) * 16, 0.0f);
    }

    const float fs4 = 4 * _sample_freq;
    // Steepest slope of a full-scale 100 Hz sine
    const float slew = 628.31854f / fs4;
    for (auto& chn : _chn_arr)
    {
        // The shaper runs between the resamplers, so it is given the oversampled rate.
        chn._shaper.set_sample_freq(fs4);
        chn._slew_rise = slew;
        chn._slew_fall = slew;
        distcommon::set_butter_hp(chn._hpf, _hpf_freq, _inv_fs);
        distcommon::set_butter_lp(chn._lpf, _lpf_freq, _inv_fs);
        distcommon::set_butter_lp(chn._env_lpf, _env_freq, _inv_fs);
    }
    clear_buffers();

    latency = distcommon::compute_ovrspl_delay(use_ovrspl(), sample_freq);
}

void DistoStage::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._hpf.clear_buffers();
        chn._lpf.clear_buffers();
        chn._env_lpf.clear_buffers();
        chn._us.clear_buffers();
        chn._ds.clear_buffers();
        chn._shaper.clear_buffers();
        chn._slew_prev = 0;
    }
    // Makes the next process_block start from the current drive, gain and bias, without a ramp
    // from older ones.
    _first_flag = true;
}

void DistoStage::set_hpf_freq(float f) noexcept
{
    // Stored as well as applied, so that reset can rebuild the filter for a new sample rate.
    _hpf_freq = f;
    for (auto& chn : _chn_arr)
    {
        distcommon::set_butter_hp(chn._hpf, f, _inv_fs);
    }
}

void DistoStage::set_lpf_freq(float f) noexcept
{
    _lpf_freq = f;
    for (auto& chn : _chn_arr)
    {
        distcommon::set_butter_lp(chn._lpf, f, _inv_fs);
    }
}

void DistoStage::set_env_lpf_freq(float f) noexcept
{
    _env_freq = f;
    for (auto& chn : _chn_arr)
    {
        distcommon::set_butter_lp(chn._env_lpf, f, _inv_fs);
    }
}

void DistoStage::set_type(int t) noexcept
{
    _type = t;
    // The stage's list is the Dist 3 list with "Slew rate" inserted at 12.
    const int t3 = (t < Type_SLEW_RATE) ? t : t - 1;
    for (auto& chn : _chn_arr)
    {
        chn._shaper.set_type(t3);
    }
}

// Works in place at the oversampled rate. A type outside 0 to 29 leaves the signal unchanged.
void DistoStage::shape(Channel& chn, float* buf, int nbr_spl) noexcept
{
    if (_type == Type_ASINH)
    {
        for (int i = 0; i < nbr_spl; ++i)
        {
            buf[i] = cdsp::ShaperBag::ShaperAsinh::process_sample(buf[i]);
        }
    }
    else if (_type == Type_SLEW_RATE)
    {
        float p = chn._slew_prev;
        for (int i = 0; i < nbr_spl; ++i)
        {
            // Moves towards the input by at most one step: from 0 with a limit of 0.00356, an
            // input of 1 gives 0.00356, then 0.00712. The last output is kept in the channel so
            // the slope carries on across blocks.
            p = std::min(std::max(buf[i], p - chn._slew_fall), p + chn._slew_rise);
            buf[i] = p;
        }
        chn._slew_prev = p;
    }
    else if (_type > 0 && _type < Type_NBR_ELT)
    {
        chn._shaper.process_block(buf, buf, nbr_spl);
    }
}

void DistoStage::process_block(float* const* dst, const float* const* src, int nbr_spl, int nbr_chn) noexcept
{
    if (_first_flag)
    {
        _drive_old = _drive;
        _out_gain_old = _out_gain;
        _bias_old = _bias;
        _first_flag = false;
    }
    const int nc = std::min(nbr_chn, 2);
    const int n4 = nbr_spl * 4;
    for (int c = 0; c < nc; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        float* base = _buf_base[size_t(c)].data();
        chn._hpf.process_block(base, src[c], nbr_spl);
        // The destination serves as scratch space for the envelope until the last loop writes the
        // result. dst[0] is written before src[1] is read, so these two must not share memory.
        float* env = dst[c];
        for (int i = 0; i < nbr_spl; ++i)
        {
            env[i] = std::fabs(base[i]);
        }
        chn._env_lpf.process_block(env, env, nbr_spl);
        // The offset is proportional to the rectified, smoothed level, so silence gets no offset.
        // It is added before the drive and is therefore amplified with the signal.
        distcommon::mix_ramp(base, env, nbr_spl, _bias_old, _bias);
        distcommon::scale_ramp(base, nbr_spl, _drive_old, _drive);
    }
    if (nc == 2)
    {
        distcommon::upsample_pair(_chn_arr[0]._us, _chn_arr[1]._us, _buf_ovr[0].data(), _buf_ovr[1].data(),
                                  _buf_base[0].data(), _buf_base[1].data(), nbr_spl);
    }
    else if (nc == 1)
    {
        _chn_arr[0]._us.process_block(_buf_ovr[0].data(), _buf_base[0].data(), nbr_spl);
    }
    for (int c = 0; c < nc; ++c)
    {
        shape(_chn_arr[size_t(c)], _buf_ovr[size_t(c)].data(), n4);
    }
    if (nc == 2)
    {
        distcommon::downsample_pair(_chn_arr[0]._ds, _chn_arr[1]._ds, _buf_base[0].data(), _buf_base[1].data(),
                                    _buf_ovr[0].data(), _buf_ovr[1].data(), nbr_spl);
    }
    else if (nc == 1)
    {
        _chn_arr[0]._ds.process_block(_buf_base[0].data(), _buf_ovr[0].data(), nbr_spl);
    }
    for (int c = 0; c < nc; ++c)
    {
        float* base = _buf_base[size_t(c)].data();
        // Below a gain of 1 this cancels the drive: 0.5 gives 4 * 0.25 = 1. From 1 upwards it
        // stays at 0.125, so a gain of 4 gives 32 * 0.125 = 4.
        distcommon::scale_ramp(base, nbr_spl, _out_gain_old, _out_gain);
        _chn_arr[size_t(c)]._lpf.process_block(dst[c], base, nbr_spl);
    }
    _drive_old = _drive;
    _out_gain_old = _out_gain;
    _bias_old = _bias;
}

} // namespace mfx::pi::dist2
