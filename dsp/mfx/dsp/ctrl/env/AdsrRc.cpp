/*
 * Renders an envelope as a chain of segments, each nearing an asymptote by a constant factor per
 * sample. Setters turn times into multipliers and sample counts, note_on and note_off choose the
 * segment, and process_block writes it out and moves on when its count runs out. _cur_val carries
 * the level from one segment to the next, and _seg_index and _cur_seg_ptr have to change together.
 * Changes that may leave the current segment without samples are followed by advance(), because
 * process_block needs at least one to make progress.
 */
#include "mfx/dsp/ctrl/env/AdsrRc.h"

#include "mfx/dsp/mix/Generic.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::ctrl::env
{

namespace
{

constexpr float ln_0_01 = -4.6051702f;
constexpr float dcy_thr = 0.01f;
constexpr float sus_time_endless = 1999;

// Times that are NaN or negative act as 0 (an immediate segment); everything else is kept.
float sanitize_time(float t) noexcept
{
    return (t >= 0) ? t : 0.0f;
}

} // namespace

const int32_t AdsrRc::_next_seg[Seg_NBR_ELT] = { Seg_ATK, Seg_DCY, Seg_SUS, Seg_RLS, Seg_NONE };

AdsrRc::AdsrRc()
{
    mix::Generic::setup_fpu();
    set_sample_freq(44100);
}

// ---- segments ------------------------------------------------------------------------------------

// Smallest count c with |offset| mult^c <= thr: ceil(ln(thr / |offset|) / ln(mult)).
int32_t AdsrRc::compute_nbr_spl(float offset, float thr, float mult) noexcept
{
    // Tested first, since a multiplier of 1 has the logarithm 0 and would lead to a division by 0.
    if (mult >= 1)
        return RcSegment::_endless;
    if (offset == 0)
        return 0;
    const double num = std::log(double(thr) / std::fabs(double(offset)));
    const double den = double(std::log(mult));
    const double c = std::ceil(num / den);
    // A negative count means the offset is already below thr, and advance() takes it as finished.
    // NaN becomes 0.
    if (!(c > -2147483647.0))
        return (c == c) ? -2147483647 : 0;
    if (c >= 2147483647.0)
        return RcSegment::_endless;
    return int32_t(c);
}

void AdsrRc::RcSegment::start(float v) noexcept
{
    _asymptote = _end_lvl;
    const float d = std::fabs(v - _end_lvl);
    // The attack has a threshold of 0.5, so the 0.05 limit keeps it from being skipped when it
    // starts at 0.6, say.
    if (d <= 0.05f && d <= _threshold)
    {
        _offset = 0;
        _remaining = (_mult >= 1) ? _endless : 0;
    }
    else
    {
        // From 1 down to 0.75 with threshold 0.01, the asymptote is 0.74 and the offset 0.26; once
        // the offset has shrunk to 0.01, the value is 0.75.
        _asymptote = (v > _end_lvl) ? _end_lvl - _threshold : _end_lvl + _threshold;
        _offset = v - _asymptote;
        _remaining = compute_nbr_spl(_offset, _threshold, _mult);
    }
}

// Keeps the segment's own current value as the starting point for the new settings.
void AdsrRc::RcSegment::retarget(float thr, float end_lvl, float mult) noexcept
{
    const float v = get_val();
    _threshold = thr;
    _end_lvl = end_lvl;
    _mult = mult;
    start(v);
}

float AdsrRc::compute_mult(float ln_ratio, float t, float fs) noexcept
{
    // For t = 0 the exponent is minus infinity and the multiplier 0; an infinite t gives 1.
    const float m = std::exp(ln_ratio / (t * fs));
    return (m == m) ? m : 0.0f;
}

float AdsrRc::compute_atk_mult() const noexcept
{
    const float a = _atk_asym;
    // With a = 1.5 the factor 1/3 takes the offset from -1.5 to -0.5, so the value goes from 0 to
    // 1: 221 samples for 0.005 s at 44100 Hz.
    return compute_mult(std::log((a - 1) / a), _atk_time, _sample_freq);
}

float AdsrRc::compute_dcy_mult() const noexcept
{
    return compute_mult(ln_0_01, _dcy_time, _sample_freq);
}

float AdsrRc::compute_sus_mult() const noexcept
{
    return (_sus_time >= sus_time_endless) ? 1.0f : compute_mult(ln_0_01, _sus_time, _sample_freq);
}

float AdsrRc::compute_rls_mult() const noexcept
{
    return compute_mult(ln_0_01, _rls_time, _sample_freq);
}

int32_t AdsrRc::compute_dcy_len() const noexcept
{
    const double len = std::floor(double(_dcy_time) * double(_sample_freq) + 0.5);
    return (len >= 2147483647.0) ? RcSegment::_endless : int32_t(len);
}

void AdsrRc::retarget_atk() noexcept
{
    _seg_atk.retarget(_atk_asym - 1, 1.0f, compute_atk_mult());
}

// The decay re-targeted by a setting lasts the decay time exactly, whatever its start value.
void AdsrRc::retarget_dcy() noexcept
{
    _seg_dcy.retarget(dcy_thr, _sus_lvl, compute_dcy_mult());
    // Has to follow retarget(), whose start() sets a count derived from the levels.
    _seg_dcy._remaining = compute_dcy_len();
}

void AdsrRc::advance() noexcept
{
    // A loop, because the following segment may be empty too.
    while (_cur_seg_ptr != nullptr && _cur_seg_ptr->_remaining < 1)
    {
        _seg_index = _next_seg[_seg_index];
        _cur_seg_ptr = _seg_ptr_arr[_seg_index];
        if (_cur_seg_ptr == nullptr)
            break;
        _cur_seg_ptr->start(_cur_val);
    }
}

// ---- settings ------------------------------------------------------------------------------------

void AdsrRc::set_sample_freq(float fs)
{
    // The negated test also rejects NaN; the previous rate then stays in force.
    if (!(fs > 0) || !std::isfinite(fs))
        return;
    _sample_freq = fs;
    retarget_atk();
    advance();
    retarget_dcy();
    advance();
    _seg_sus.retarget(dcy_thr, 0.0f, compute_sus_mult());
    advance();
    set_sus_lvl(_sus_lvl);
    _seg_rls.retarget(dcy_thr, 0.0f, compute_rls_mult());
    advance();
}

void AdsrRc::set_atk_time(float t)
{
    _atk_time = sanitize_time(t);
    retarget_atk();
    advance();
}

void AdsrRc::set_dcy_time(float t)
{
    _dcy_time = sanitize_time(t);
    retarget_dcy();
    advance();
}

void AdsrRc::set_rls_time(float t)
{
    _rls_time = sanitize_time(t);
    _seg_rls.retarget(dcy_thr, 0.0f, compute_rls_mult());
    advance();
}

// During an endless sustain the envelope glides to the new level through the decay segment.
void AdsrRc::set_sus_lvl(float lvl)
{
    if (!std::isfinite(lvl))
        lvl = 0;
    _sus_lvl = lvl;
    if (_seg_index == Seg_SUS && _sus_time >= sus_time_endless)
    {
        _seg_sus.start(lvl);
        _seg_index = Seg_DCY;
        _cur_seg_ptr = &_seg_dcy;
        _seg_dcy.start(_cur_val);
        advance();
    }
    retarget_dcy();
    advance();
}

// ---- gate ----------------------------------------------------------------------------------------

void AdsrRc::note_on()
{
    _seg_index = Seg_ATK;
    _cur_seg_ptr = &_seg_atk;
    // Starts at the present level, so a retrigger does not fall back to 0 first.
    _seg_atk.start(_cur_val);
    advance();
}

void AdsrRc::note_off()
{
    // A repeated note-off must not restart a running release.
    if (_seg_index == Seg_NONE || _seg_index == Seg_RLS)
        return;
    _seg_index = Seg_RLS;
    _cur_seg_ptr = &_seg_rls;
    _seg_rls.start(_cur_val);
    advance();
}

// ---- rendering -----------------------------------------------------------------------------------

void AdsrRc::process_block(float dst_ptr[], int nbr_spl)
{
    int pos = 0;
    while (pos < nbr_spl)
    {
        if (_seg_index == Seg_NONE)
        {
            // Drops the small remainder left by the release, so that the next attack starts at
            // exactly 0.
            _cur_val = 0;
            mix::Generic::clear(dst_ptr + pos, nbr_spl - pos);
            return;
        }
        RcSegment& seg = *_cur_seg_ptr;
        const int work = std::min(seg._remaining, int32_t(nbr_spl - pos));
        float offset = seg._offset;
        const float asym = seg._asymptote;
        const float mult = seg._mult;
        for (int k = 0; k < work; ++k)
        {
            // Written before the multiplication, so the first sample is the start level and
            // _cur_val ends up as the value due next: offset 0.26, asymptote 0.74 and multiplier
            // 0.5 give 1.0 and 0.87, then 0.805 in _cur_val.
            dst_ptr[pos + k] = offset + asym;
            offset *= mult;
        }
        seg._offset = offset;
        seg._remaining -= work;
        _cur_val = asym + offset;
        // Needs the updated _cur_val, from which the next segment starts.
        advance();
        pos += work;
    }
}

} // namespace mfx::dsp::ctrl::env
