/*
 * Runs one oscillator, placed in a buffer inside the module, and passes its value through an
 * optional hold stage, then an optional smoother. The oscillator setters both store and forward
 * their value, because a change of type destroys the oscillator and the next one starts from
 * defaults. A tick advances the oscillator first, then the smoother, then the hold; a read takes
 * the last stage that is switched on. An oscillator exists from the constructor on, so the methods
 * use its pointer without checking it.
 */
#include "mfx/dsp/ctrl/lfo/LfoModule.h"

#include "mfx/dsp/ctrl/lfo/LfoTools.h"

#include "fnd/Approx.h"
#include "mfx/dsp/ctrl/lfo/OscNPhase.h"
#include "mfx/dsp/ctrl/lfo/OscNoiseFlt.h"
#include "mfx/dsp/ctrl/lfo/OscPhaseBase.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace mfx::dsp::ctrl::lfo
{

namespace
{

// Constructs a T in the raw storage and returns it through its base class. Whatever lived there
// must already have been destroyed.
template <typename T, typename... Args>
OscInterface* place(std::byte* storage, Args&&... args)
{
    static_assert(sizeof(T) <= LfoModule::_storage_size, "oscillator too large for the module storage");
    static_assert(alignof(T) <= 16, "oscillator alignment above the storage alignment");
    return ::new (static_cast<void*>(storage)) T(std::forward<Args>(args)...);
}

} // namespace

LfoModule::LfoModule()
{
    // Comes first, since the setters below go through the oscillator pointer.
    build_osc(Type_SINE);
    _type = Type_SINE;
    set_sample_freq(44100);
    set_period(_period);
    apply_osc_settings();
    update_snh();
    update_smooth();
    _osc_ptr->do_set_phase(0);
    _snh_pos = 0;
    _snh_state = _osc_ptr->do_get_val();
}

LfoModule::~LfoModule()
{
    // The oscillator sits in the module's own buffer, so only its destructor runs, found through
    // the virtual one of the base class; there is no heap block to delete.
    _osc_ptr->~OscInterface();
    _osc_ptr = nullptr;
}

// The new oscillator knows nothing of the stored rate, period or settings: the caller has to apply
// them.
void LfoModule::build_osc(int type)
{
    std::byte* st = _osc_storage;
    switch (type)
    {
        case Type_TRIANGLE:
            _osc_ptr = place<OscTri>(st);
            break;
        case Type_SQUARE:
            _osc_ptr = place<OscSquare>(st);
            break;
        case Type_SAW:
            _osc_ptr = place<OscSaw>(st);
            break;
        case Type_PARABOLA:
            _osc_ptr = place<OscParabola>(st);
            break;
        case Type_N_PHASE:
            _osc_ptr = place<OscNPhase>(st, false);
            break;
        case Type_BIPHASE:
            _osc_ptr = place<OscNPhase>(st, true);
            break;
        case Type_VARISLOPE:
            _osc_ptr = place<OscVariSlope>(st);
            break;
        case Type_NOISE_FLT1:
            _osc_ptr = place<OscNoiseFlt<1>>(st);
            break;
        case Type_NOISE_FLT2:
            _osc_ptr = place<OscNoiseFlt<2>>(st);
            break;
        case Type_SINE:
        default:
            _osc_ptr = place<OscSine>(st);
            break;
    }
}

void LfoModule::apply_osc_settings()
{
    _osc_ptr->do_set_chaos(_chaos);
    _osc_ptr->do_set_phase_dist(_phase_dist);
    _osc_ptr->do_set_phase_dist_offset(_phase_dist_ofs);
    _osc_ptr->do_set_sign(_inv_flag);
    _osc_ptr->do_set_polarity(_unipolar_flag);
    _osc_ptr->do_set_variation(0, _var[0]);
    _osc_ptr->do_set_variation(1, _var[1]);
}

// Rates and periods that are not finite positive numbers are ignored: the LFO keeps its timing.
void LfoModule::set_sample_freq(double sample_freq)
{
    if (!(sample_freq > 0) || !std::isfinite(sample_freq))
        return;
    _sample_freq = sample_freq;
    _osc_ptr->do_set_sample_freq(sample_freq);
    update_snh();
    update_smooth();
}

void LfoModule::set_period(double per)
{
    if (!(per > 0) || !std::isfinite(per))
        return;
    _period = per;
    _osc_ptr->do_set_period(per);
    update_smooth();
    update_snh();
}

void LfoModule::set_type(Type type)
{
    if (type == _type || type < 0 || type >= Type_NBR_ELT)
        return;
    // Must be read before the destructor runs. With chaos on a phase-based type this is the
    // displaced phase, and the new oscillator continues from there.
    const double phase = _osc_ptr->do_get_phase();
    _osc_ptr->~OscInterface();
    _type = -1;
    build_osc(type);
    _type = type;
    _osc_ptr->do_set_sample_freq(_sample_freq);
    set_period(_period);
    apply_osc_settings();
    // Set after the variations, because OscNPhase derives its jump position from the speed and
    // phase count they define. The smoother is not reloaded, so a smoothed output glides from the
    // old waveform to the new one.
    _osc_ptr->do_set_phase(phase);
    _snh_pos = phase;
    _snh_state = _osc_ptr->do_get_val();
}

void LfoModule::update_snh()
{
    // The negated comparison also sends NaN to the off branch.
    if (!(_snh_ratio > 1e-6))
    {
        _snh_step = 0;
        _snh_flag = false;
        return;
    }
    // Sampled only on switching on; a later change of ratio, period or rate keeps the held value
    // and the position in the hold.
    if (!_snh_flag)
        _snh_state = _osc_ptr->do_get_val();
    // Part of a hold covered by one sample: ratio 0.25, period 1 s and 44100 Hz give 1/11025, a
    // new value every 11025 samples. An unusable step becomes 0, which freezes the held value.
    const double step = 1.0 / (_snh_ratio * _period * _sample_freq);
    _snh_step = (step > 0 && std::isfinite(step)) ? step : 0.0;
    _snh_flag = true;
}

void LfoModule::update_smooth()
{
    if (!(_smooth_ratio > 0))
    {
        _smooth_coef = 0;
        _smooth_flag = false;
        return;
    }
    // Loading all three poles with the present value on switching on avoids a ramp from stale
    // state; while smoothing stays on, a new time only changes the coefficient.
    if (!_smooth_flag)
    {
        const double v = _snh_flag ? _snh_state : _osc_ptr->do_get_val();
        _smooth_state[0] = _smooth_state[1] = _smooth_state[2] = v;
    }
    const float t = float(_smooth_ratio * _period * _sample_freq);
    // Share of the distance to the target that one pole keeps per sample. Ratio 0.1, period 1 s
    // and 44100 Hz give t = 4410, so a pole keeps about 2^-5.75 (1.9 %) after 1890 samples. The
    // 0.1 keeps the division finite when t is near 0.
    _smooth_coef = double(fnd::Approx::exp2(-5.75f / (t * 0.42857143f + 0.1f)));
    _smooth_flag = true;
}

void LfoModule::tick(int nbr_spl)
{
    if (nbr_spl <= 0)
        return;
    // With sample-and-hold on, the block is cut at the last hold boundary inside it, so the held value
    // is taken at that sample and not at the block end.
    int k = nbr_spl;
    if (_snh_flag && _snh_step > 0)
    {
        const double b = std::floor(float(_snh_pos + _snh_step * double(nbr_spl)));
        if (b >= 1)
        {
            // Samples needed to reach that boundary: position 0.75, step 0.0625 and 10 samples end
            // at 1.375, so b = 1 and k = 4; the other 6 samples run with the new held value.
            // Comparing as double first keeps an oversized result out of the int conversion.
            const double kd = std::ceil((b - _snh_pos) / _snh_step);
            k = (kd < double(nbr_spl)) ? std::max(int(kd), 0) : nbr_spl;
        }
    }
    tick_sub(k);
    if (nbr_spl - k > 0)
        tick_sub(nbr_spl - k);
}

void LfoModule::tick_sub(int nbr_spl)
{
    _osc_ptr->do_tick(nbr_spl);
    // Runs before the hold is refreshed, because the samples up to the boundary still belong to
    // the previous held value.
    if (_smooth_flag)
    {
        const double x = _snh_flag ? _snh_state : _osc_ptr->do_get_val();
        // coef^n by repeated squaring
        double p = 1;
        double base = _smooth_coef;
        // For 6 samples (binary 110) the factors taken are coef^2 and coef^4, so the cost grows
        // with the bit count of the block length and not with the length.
        for (unsigned e = unsigned(nbr_spl); e != 0; e >>= 1)
        {
            if (e & 1u)
                p *= base;
            base *= base;
        }
        const double a = 1 - p;
        // With x constant over the block, the first pole lands where single steps would take it;
        // each later pole aims at the end value of the one before.
        _smooth_state[0] += a * (x - _smooth_state[0]);
        _smooth_state[1] += a * (_smooth_state[0] - _smooth_state[1]);
        _smooth_state[2] += a * (_smooth_state[1] - _smooth_state[2]);
    }
    if (_snh_flag)
    {
        _snh_pos += _snh_step * double(nbr_spl);
        if (_snh_pos >= 1)
        {
            _snh_pos -= std::floor(float(_snh_pos));
            // The floor is taken in single precision, so it can leave a slightly negative
            // position, which is kept, or a large error after a huge step, which restarts the
            // hold.
            if (!(_snh_pos < 1 && _snh_pos > -1))
                _snh_pos = 0;
            _snh_state = _osc_ptr->do_get_val();
        }
    }
}

// Phases are taken modulo 1 (1 restarts the cycle at 0); non-finite values give 0.
void LfoModule::set_phase(double phase)
{
    phase = LfoTools::wrap_unit(phase);
    _osc_ptr->do_set_phase(phase);
    // Lines the hold up with the new phase and samples there, so the value held from the old
    // position is dropped.
    _snh_pos = phase;
    _snh_state = _osc_ptr->do_get_val();
}

void LfoModule::set_chaos(double chaos)
{
    _chaos = chaos;
    _osc_ptr->do_set_chaos(chaos);
}

void LfoModule::set_phase_dist(double dist)
{
    _phase_dist = dist;
    _osc_ptr->do_set_phase_dist(dist);
}

void LfoModule::set_phase_dist_offset(double ofs)
{
    _phase_dist_ofs = ofs;
    _osc_ptr->do_set_phase_dist_offset(ofs);
}

void LfoModule::set_sign(bool inv_flag)
{
    _inv_flag = inv_flag;
    _osc_ptr->do_set_sign(inv_flag);
}

void LfoModule::set_polarity(bool unipolar_flag)
{
    // While the hold is on, the held value keeps the old polarity until the next boundary; the
    // same goes for the other waveform settings.
    _unipolar_flag = unipolar_flag;
    _osc_ptr->do_set_polarity(unipolar_flag);
}

void LfoModule::set_variation(int param, double val)
{
    // Guards the two-element array as well as the oscillator.
    if (param < 0 || param > 1)
        return;
    _var[param] = val;
    _osc_ptr->do_set_variation(param, val);
}

void LfoModule::set_snh(double ratio)
{
    _snh_ratio = ratio;
    update_snh();
}

void LfoModule::set_smooth(double ratio)
{
    _smooth_ratio = ratio;
    update_smooth();
}

double LfoModule::get_val() const
{
    // The third pole already follows the held value when both stages are on, so the smoother is
    // tested first.
    if (_smooth_flag)
        return _smooth_state[2];
    if (_snh_flag)
        return _snh_state;
    return _osc_ptr->do_get_val();
}

double LfoModule::get_phase() const
{
    return _osc_ptr->do_get_phase();
}

void LfoModule::clear_buffers()
{
    _osc_ptr->do_clear_buffers();
    // Read after the oscillator has cleared its own state, so hold and smoother restart from its
    // new value without a ramp. Settings are kept, and the main phase is not rewound.
    const double v = _osc_ptr->do_get_val();
    _snh_pos = 0;
    _snh_state = v;
    _smooth_state[0] = _smooth_state[1] = _smooth_state[2] = v;
}

} // namespace mfx::dsp::ctrl::lfo
