/*
 * Filters up to two channels through a cascade of sections tuned to formants interpolated between
 * two vowels. Each parameter raises a flag in the formant or the vowel group, and both groups lead
 * through _flag_param to _flag_main, so a block without changes costs one test. Each block handles
 * messages, advances the parameter state, lets update_param refresh the cached values and
 * coefficients, then filters and applies one output gain. do_reset has to run before processing,
 * because the coefficients depend on the sample rate it stores.
 */
#include "colorme/ColorMe.h"

#include "common/ExtraOutputs.h"
#include "fnd/Approx.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::colorme
{

// clang-format off
const float ColorMe::_voice_tone_arr[ColorMeDesc::_nbr_vowel_sets][ColorMeDesc::_nbr_vowel_types]
                                    [_nbr_formants_max] = {
    { // Call
        { 306, 2456, 3389 }, { 417, 2351, 3128 }, { 660, 2080, 2954 }, { 788, 1503, 2737 }, { 305, 2046, 2535 },
        { 469, 1605, 2581 }, { 647, 1690, 2753 }, { 311, 804, 2485 }, { 461, 855, 2756 }, { 634, 1180, 2690 }
    },
    { // GD
        { 275, 2585, 3815 }, { 405, 2553, 3346 }, { 614, 2306, 3137 }, { 830, 1438, 2900 }, { 276, 2091, 2579 },
        { 409, 1599, 2703 }, { 599, 1678, 2843 }, { 291, 779, 2648 }, { 415, 842, 2862 }, { 595, 1144, 2907 }
    },
    { // G&A
        { 348, 2365, 3130 }, { 423, 2176, 2860 }, { 526, 2016, 2800 }, { 685, 1677, 2735 }, { 371, 2063, 2745 },
        { 420, 1693, 2687 }, { 436, 1643, 2715 }, { 404, 1153, 2742 }, { 438, 1140, 2790 }, { 528, 1347, 2743 }
    }
};
// clang-format on

ColorMe::ColorMe(piapi::HostInterface& host)
    : _host(host)
{
    reset_lanes();
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    _state_set.set_val_nat(desc_set, Param_MORPH, 0);
    _state_set.set_val_nat(desc_set, Param_RESO, 10);
    _state_set.set_val_nat(desc_set, Param_Q, 10);
    _state_set.set_val_nat(desc_set, Param_TRANSP, 0);
    _state_set.set_val_nat(desc_set, Param_NBR_FORMANTS, 3);
    _state_set.set_val_nat(desc_set, Param_NBR_VOWELS, 2);
    // Each vowel takes two consecutive indices, type then set. The defaults are types 0, 1, 2 and
    // so on, all from set 0.
    for (int k = 0; k < ColorMeDesc::_max_nbr_vowels; ++k)
    {
        _state_set.set_val_nat(desc_set, Param_VOWEL_LIST + 2 * k, k);
        _state_set.set_val_nat(desc_set, Param_VOWEL_LIST + 2 * k + 1, 0);
    }
    for (int index = Param_MORPH; index <= Param_TRANSP; ++index)
    {
        _state_set.set_ramp_time(index, 0.01);
    }
    for (int index = 0; index < Param_NBR_ELT; ++index)
    {
        // The enum's order decides the group. A parameter on the wrong side of Param_NBR_FORMANTS
        // would raise a flag for which update_param does not read it again.
        _state_set.use_flag(index).add_observer((index <= Param_NBR_FORMANTS) ? _flag_formant : _flag_vowel);
    }
    _flag_formant.add_observer(_flag_param);
    _flag_vowel.add_observer(_flag_param);
    _flag_param.add_observer(_flag_main);
}

inline float ColorMe::process_sample(Channel& chn, float x) noexcept
{
    for (size_t l = 0; l < _nbr_lanes; ++l)
    {
        // u and w are half the steps of the two integrators, and b is the band-pass output for
        // this sample.
        const float v = x - chn._z2[l];
        const float u = chn._c1[l] * chn._z1[l] + chn._c0[l] * v;
        const float b = chn._z1[l] + u;
        // Needs _z1 from before this sample, so it must be computed ahead of the state updates.
        const float w = chn._c0[l] * chn._z1[l] + chn._c2[l] * v;
        chn._z1[l] += 2 * u;
        chn._z2[l] += 2 * w;
        // The sum becomes the next section's input, which puts the lanes in series.
        x += chn._m[l] * b;
    }
    return x;
}

double ColorMe::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    // Returns the value being aimed at, so a ramp in progress does not show.
    return _state_set.get_target(index);
}

// With zero gains the lanes pass their input unchanged. The integrator states are not touched
// here; Channel::clear does that.
void ColorMe::reset_lanes() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._c0.fill(0);
        chn._c1.fill(0);
        chn._c2.fill(0);
        chn._m.fill(0);
    }
}

int ColorMe::do_reset(double sample_freq, int /*max_buf_len*/, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    reset_lanes();
    _flag_formant.set();
    _flag_vowel.set();
    // Comes after the sample rate is stored and the lanes are zeroed, since it computes the
    // coefficients from _inv_fs and writes them into the lanes.
    update_param(true);
    for (auto& chn : _chn_arr)
    {
        chn.clear();
    }
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void ColorMe::update_param(bool force)
{
    // When forced, the update goes on even if no flag is raised, and both groups are read.
    if (_flag_main.get_state())
    {
        _flag_main.reset();
    }
    else if (!force)
    {
        return;
    }
    _flag_param.reset();

    const bool formant_flag = _flag_formant.get_state();
    _flag_formant.reset();
    if (formant_flag || force)
    {
        _morph = float(_state_set.get_block_end_nat(Param_MORPH));
        _reso = float(_state_set.get_block_end_nat(Param_RESO));
        _q = float(_state_set.get_block_end_nat(Param_Q));
        const float semi = float(_state_set.get_block_end_nat(Param_TRANSP));
        // The factor is 1/12, turning semitones into octaves: +12 gives about 2, -12 about 0.5.
        _transp = fnd::Approx::exp2(semi * 0.083333336f);
        _nbr_formants =
            std::clamp(int(std::floor(_state_set.get_target_nat(Param_NBR_FORMANTS) + 0.5)), 2, _nbr_formants_max);
    }

    const bool vowel_flag = _flag_vowel.get_state();
    _flag_vowel.reset();
    if (vowel_flag || force)
    {
        _nbr_vowels = std::clamp(int(std::floor(_state_set.get_target_nat(Param_NBR_VOWELS) + 0.5)), 2,
                                 ColorMeDesc::_max_nbr_vowels);
        // All slots are refreshed, also those past _nbr_vowels, because update_coefs may index one
        // slot beyond the last vowel in use.
        for (int k = 0; k < ColorMeDesc::_max_nbr_vowels; ++k)
        {
            const double type = _state_set.get_target_nat(Param_VOWEL_LIST + 2 * k);
            const double set = _state_set.get_target_nat(Param_VOWEL_LIST + 2 * k + 1);
            _vowel_arr[size_t(k)][0] = std::clamp(int(std::floor(type + 0.5)), 0, ColorMeDesc::_nbr_vowel_types - 1);
            _vowel_arr[size_t(k)][1] = std::clamp(int(std::floor(set + 0.5)), 0, ColorMeDesc::_nbr_vowel_sets - 1);
        }
    }

    // Needed whichever group changed, since every formant frequency depends on both.
    update_coefs();
}

void ColorMe::update_coefs() noexcept
{
    // With four vowels a morph of 0.5 gives pos 1.5, halfway between slots 1 and 2. With two
    // vowels a morph of 1 gives i = 1, j = 2 and t = 0, so slot 2 adds nothing.
    const float pos = _morph * float(_nbr_vowels - 1);
    const int i = std::clamp(int(std::floor(pos)), 0, ColorMeDesc::_max_nbr_vowels - 1);
    const int j = std::min(i + 1, ColorMeDesc::_max_nbr_vowels - 1);
    const float t = pos - float(i);
    const float q = 1 / _q;
    // The band-pass peaks at 1 / q, so adding m times the band to the input peaks at 1 + (_reso -
    // 1) = _reso. With both at 10, m is 0.9 and the peak is 1 + 0.9 * 10 = 10.
    const float m = q * (_reso - 1);
    const auto& va = _vowel_arr[size_t(i)];
    const auto& vb = _vowel_arr[size_t(j)];

    for (int l = 0; l < _nbr_formants; ++l)
    {
        const float fa = _voice_tone_arr[va[1]][va[0]][l];
        const float fb = _voice_tone_arr[vb[1]][vb[0]][l];
        // Slots hold type then set, while the table is indexed by set first. Halfway between types
        // 0 and 1 of set 0, the first formant is 306 + 0.5 * 111 = 361.5 Hz before transposition.
        const float f = (fa + t * (fb - fa)) * _transp;
        _formant_arr[size_t(l)] = f;
        // Kept below Nyquist at low sample rates.
        const float w = std::min(f * _inv_fs, 0.49f);
        const double x = double(w) * std::numbers::pi;
        const float s1 = float(std::sin(x));
        const float s2 = float(std::sin(2 * x));
        // The sines stand in for the usual tan(x) form. As w stays below 0.5, s2 is not negative
        // and d does not fall below 2.
        const float d = 2 + q * s2;
        const float c0 = s2 / d;
        const float c1 = (-2 * s1 * s1 - q * s2) / d;
        const float c2 = 2 * s1 * s1 / d;
        for (auto& chn : _chn_arr)
        {
            chn._c0[size_t(l)] = c0;
            chn._c1[size_t(l)] = c1;
            chn._c2[size_t(l)] = c2;
            chn._m[size_t(l)] = m;
        }
    }
    // Only the gain is zeroed: an unused lane keeps its old coefficients and its states go on
    // running, but it adds nothing to the signal.
    for (int l = _nbr_formants; l < _nbr_lanes; ++l)
    {
        _formant_arr[size_t(l)] = 0;
        for (auto& chn : _chn_arr)
        {
            chn._m[size_t(l)] = 0;
        }
    }

    const float r = _reso;
    const float qs = _q;
    // A resonance of 1 gives a gain of 1; resonance and Q both at 10 give 910 / 2881, about 0.316.
    _out_gain = r * (r * qs - qs + 1) / (r * (r - 1) * (3 * r + 2) + 1);
}

void ColorMe::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, int(_chn_arr.size()) });
    _param_proc.handle_msg(proc);
    // Must precede update_param, which reads the ramped values as they stand at the end of this
    // block and uses them for all of it.
    _state_set.process_block(nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        for (auto& chn : _chn_arr)
        {
            chn.clear();
        }
    }

    // The state is copied to locals so that the output stores cannot alias it; with two channels
    // both cascades run in one loop, two independent chains for the core to overlap.
    if (nbr_chn == 2)
    {
        Channel c0 = _chn_arr[0];
        Channel c1 = _chn_arr[1];
        const float* s0 = proc._src_arr[0];
        const float* s1 = proc._src_arr[1];
        float* d0 = proc._dst_arr[0];
        float* d1 = proc._dst_arr[1];
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float y0 = process_sample(c0, s0[i]);
            const float y1 = process_sample(c1, s1[i]);
            // Both inputs are read before either output is written, so an output may share a
            // buffer with an input.
            d0[i] = y0;
            d1[i] = y1;
        }
        _chn_arr[0] = c0;
        _chn_arr[1] = c1;
    }
    else if (nbr_chn == 1)
    {
        Channel c0 = _chn_arr[0];
        const float* s0 = proc._src_arr[0];
        float* d0 = proc._dst_arr[0];
        for (int i = 0; i < nbr_spl; ++i)
        {
            d0[i] = process_sample(c0, s0[i]);
        }
        _chn_arr[0] = c0;
    }
    for (int c = 0; c < nbr_chn; ++c)
    {
        // Applied after the cascade, so a change of gain does not disturb the filter states.
        dsp::mix::Align::scale_1_v(proc._dst_arr[c], nbr_spl, _out_gain);
    }
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::colorme
