/*
 * Mono reverberator: each sample feeds a bank of parallel combs whose sum then passes through
 * allpass filters in series. The constructor gives every filter its slice of the shared buffers,
 * update derives the working coefficients from the settings, and mute clears the stored sound.
 * Changed settings reach the filters only through update.
 */
#include "revmodel/revmodel.h"

#include <cstdint>
#include <cstring>

namespace
{

// Zero and denormal values become 0: decaying tails must not slow the processor down.
inline float undenormalise(float v) noexcept
{
    std::uint32_t bits;
    // The bits are copied to test the exponent field: all zeros there means zero or a denormal.
    std::memcpy(&bits, &v, sizeof(bits));
    return ((bits & 0x7F800000u) == 0) ? 0.0f : v;
}

} // namespace

revmodel::revmodel()
{
    float* p = _buf_comb_l.data();
    float* q = _buf_comb_r.data();
    for (int k = 0; k < _nbr_combs; ++k)
    {
        _comb_l[std::size_t(k)]._buffer = p;
        _comb_l[std::size_t(k)]._bufsize = _comb_len_l[k];
        p += _comb_len_l[k];
        _comb_r[std::size_t(k)]._buffer = q;
        // Right-hand lines are longer by the spread, so the right buffers need that much extra
        // room per filter.
        _comb_r[std::size_t(k)]._bufsize = _comb_len_l[k] + _stereo_spread;
        q += _comb_len_l[k] + _stereo_spread;
    }
    p = _buf_ap_l.data();
    q = _buf_ap_r.data();
    for (int k = 0; k < _nbr_ap; ++k)
    {
        _ap_l[std::size_t(k)]._buffer = p;
        _ap_l[std::size_t(k)]._bufsize = _ap_len_l[k];
        p += _ap_len_l[k];
        _ap_r[std::size_t(k)]._buffer = q;
        _ap_r[std::size_t(k)]._bufsize = _ap_len_l[k] + _stereo_spread;
        q += _ap_len_l[k] + _stereo_spread;
    }
    update();
    mute();
}

void revmodel::update() noexcept
{
    // Width 1 gives wet1 = wet and wet2 = 0; width 0 gives half of wet to each.
    wet1 = wet * (width * 0.5f + 0.5f);
    wet2 = wet * ((1 - width) * 0.5f);
    if (mode >= _freeze_mode)
    {
        // Full feedback, no damping and no input make the combs recirculate their content
        // unchanged.
        roomsize1 = 1;
        damp1 = 0;
        gain = 0;
    }
    else
    {
        roomsize1 = roomsize;
        damp1 = damp;
        gain = _fixed_gain;
    }
    for (auto* set : { &_comb_l, &_comb_r })
    {
        for (auto& c : *set)
        {
            c._feedback = roomsize1;
            c._damp1 = damp1;
            c._damp2 = 1 - damp1;
        }
    }
}

void revmodel::mute() noexcept
{
    // Frozen sound is meant to last, so nothing is cleared in that mode.
    if (mode >= _freeze_mode)
    {
        return;
    }
    // The comb filter memories go too: a NaN caught there would otherwise outlive every mute.
    for (auto* set : { &_comb_l, &_comb_r })
    {
        for (auto& c : *set)
        {
            c._filterstore = 0;
        }
    }
    _buf_comb_l.fill(0);
    _buf_comb_r.fill(0);
    _buf_ap_l.fill(0);
    _buf_ap_r.fill(0);
}

void revmodel::processmono(float* io, unsigned nbr_spl) noexcept
{
    for (unsigned i = 0; i < nbr_spl; ++i)
    {
        const float x = io[i];
        const float in = x * gain;
        float out = 0;
        for (auto& c : _comb_l)
        {
            const float y = undenormalise(c._buffer[c._bufidx]);
            // One-pole low-pass inside the feedback loop: a higher damp1 makes high frequencies
            // die away faster on each pass.
            c._filterstore = undenormalise(c._filterstore * c._damp1 + c._damp2 * y);
            c._buffer[c._bufidx] = in + c._feedback * c._filterstore;
            if (++c._bufidx >= c._bufsize)
            {
                c._bufidx = 0;
            }
            out += y;
        }
        for (auto& a : _ap_l)
        {
            const float b = undenormalise(a._buffer[a._bufidx]);
            // The buffer must be written before out is replaced, since it stores this stage's
            // input.
            a._buffer[a._bufidx] = out + a._feedback * b;
            out = b - out;
            if (++a._bufidx >= a._bufsize)
            {
                a._bufidx = 0;
            }
        }
        // The buffer is processed in place, so the dry part comes from the saved x.
        io[i] = x * dry + out * wet1;
    }
}
