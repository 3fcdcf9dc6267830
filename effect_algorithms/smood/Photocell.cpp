/*
 * Models a photocell phaser channel sample by sample: a lamp lights a resistor whose value tunes
 * four filter stages in series, with feedback around them. The capacitors must be set before
 * reset, which derives the per-stage constants from them and from the rate constants.
 * process_sample then carries the lamp, light and filter states from one call to the next.
 */
#include "smood/Photocell.h"

namespace mfx::pi::smood
{

Photocell::RateConst Photocell::compute_rate_const(float sample_freq) noexcept
{
    RateConst rc;
    rc._t = 1 / sample_freq;
    rc._k = sample_freq + sample_freq;
    rc._k_lamp = rc._t / (rc._t + 0.012f);
    rc._kc = rc._k * 1e-6f;
    rc._ka = rc._k * -0.9933775f;
    return rc;
}

void Photocell::set_capacitors() noexcept
{
    for (int s = 0; s < _nbr_stages; ++s)
    {
        _stage_arr[size_t(s)]._cap = _cap_arr[size_t(s)];
    }
}

// The filters are tuned to the light held in _y at this moment, so clear_buffers has to run first
// for a dark start.
void Photocell::reset(const RateConst& rc) noexcept
{
    for (auto& st : _stage_arr)
    {
        const float c = st._cap;
        st._q = rc._kc / (c + 1e-6f);
        st._p1 = c * rc._k * 4700;
        st._p3 = c / 1e-6f + 1;
        st._p6 = st._p3 * -0.9933775f;
        st._p9 = 1e-6f / c + 1;
    }
    _tau = 0.045f;
    _g = 1 - rc._t / (rc._t + 0.045f);
    _c2 = _g;
    update_coefs(rc, compute_resistance(_y));
}

void Photocell::clear_buffers() noexcept
{
    _lamp = 0;
    _y = 0;
    _fdbk = 0;
    for (auto& st : _stage_arr)
    {
        st._a.clear();
        st._b.clear();
        st._c.clear();
        st._d.clear();
        st._c_prev = 0;
    }
}

void Photocell::update_coefs(const RateConst& rc, float res) noexcept
{
    const float rt = res + 4700;
    const float inv_rt = -4668.8745f / rt;
    for (auto& st : _stage_arr)
    {
        const float p2 = (res + 9400) * rc._k * st._cap;
        const float p5 = rt * rc._ka * st._cap;
        const float p4 = p2 * st._q;
        const float p7 = inv_rt * p4;
        const float p8 = rt * rc._kc;
        st._a.set(p7, 0, p4, 1);
        st._b.set(p5, st._p6, p2, st._p3);
        st._c.set(p8, 1, p8, st._p9);
        st._d.set(st._p1, 1, p2, st._p3);
    }
}

float Photocell::process_sample(const RateConst& rc, float m, float x, float fb, int pos) noexcept
{
    _lamp += rc._k_lamp * (m - _lamp);
    // As _c2 is 1 - 2 _g, a steady lamp brings the light to half its value: y = g lamp + (1 - 2g)
    // y gives y = lamp / 2.
    _y = _g * _lamp + _c2 * _y;
    const float z = -2.8903718f * _y;
    _tau = ((0.0036670098f * z + 0.019365031f) * z + 0.044099417f) * z + 0.044954687f;
    _g = rc._t / (rc._t + _tau);
    _c2 = 1 - 2 * _g;
    const float res = compute_resistance(_y);
    // Positions 0, 4, 8 and so on retune the filters, while the cross term below follows the
    // resistance at every sample.
    if ((pos & 3) == 0)
    {
        update_coefs(rc, res);
    }
    const float cross = 25 / res;
    float v = shape(x + _fdbk);
    float c = 0;
    for (auto& st : _stage_arr)
    {
        const float a = st._a.process(v);
        // The stage's own output comes back one sample late, so the loop needs no solving within
        // the sample.
        const float b = st._b.process(v + cross * st._c_prev);
        c = st._c.process(a + b);
        const float d = st._d.process(v);
        st._c_prev = c;
        v = shape(c + d);
    }
    _fdbk = fb * c;
    return v;
}

} // namespace mfx::pi::smood
