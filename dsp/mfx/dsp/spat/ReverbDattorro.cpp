#include "mfx/dsp/spat/ReverbDattorro.h"

#include "ffft/FFTRealSimd.h"
#include "mfx/dsp/spat/RingWrite.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace mfx::dsp::spat
{

using fnd::Simd4f;

namespace
{


inline std::uint64_t rotl(std::uint64_t x, int k) noexcept
{
    return (x << k) | (x >> (64 - k));
}

// Smallest power of two strictly above x.
int pow2_above(int x)
{
    int len = 1;
    while (len <= x)
    {
        len *= 2;
    }
    return len;
}

} // namespace

const std::array<float, 8> ReverbDattorro::_dly_tnk_arr = {
    0.02257988601922989f, 0.14962534606456757f, 0.06048183888196945f, 0.12499579787254333f,
    0.03050972707569599f, 0.1416955143213272f,  0.0892443135380745f,  0.10628002882003784f,
};

const std::array<float, 14> ReverbDattorro::_tap_dly_arr = {
    266 / 29761.f, 2974 / 29761.f, 1913 / 29761.f, 1996 / 29761.f, 1990 / 29761.f, 187 / 29761.f, 1066 / 29761.f,
    353 / 29761.f, 3627 / 29761.f, 1228 / 29761.f, 2673 / 29761.f, 2111 / 29761.f, 335 / 29761.f, 121 / 29761.f,
};

const std::array<float, 4> ReverbDattorro::_dly_diffuse_arr = {
    0.004771345f,
    0.0035953093f,
    0.012734788f,
    0.009307483f,
};

ReverbDattorro::ReverbDattorro()
{
    for (auto& chn : _chn_arr)
    {
        chn._dly_b.set_max_len(0);
        chn._apf_line._dly.set_max_len(0);
    }
}

void ReverbDattorro::set_sample_freq(double fs)
{
    const float f = float(fs);
    _sample_freq = f;
    _inv_fs = 1.0f / f;
    _spec_tank._f_lo = 0.01f * f;
    _spec_tank._f_hi = 0.1f * f;
    compute_filter_coef(_spec_tank);
    apply_tank_filter();
    _max_mod_dly = 0.03f * f;
    _min_mod_dly = 0.001f * f;

    _ring.fill(0);
    _ring_pos_w &= _ring_len - 1;

    _freeze_coef = std::min(1.0f, 1.0f / (0.01f * f + 0.501f));

    const int period = int(std::floor(fs + 0.5));
    for (int c = 0; c < _nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[std::size_t(c)];
        for (int j = 0; j < _nbr_diffuse; ++j)
        {
            const double t = _dly_diffuse_arr[std::size_t(j)];
            chn._diffuse_arr[std::size_t(j)].set_max_len(int(std::ceil(fs * t)) + 64);
            chn._diffuse_arr[std::size_t(j)].set_delay(int(fs * t * 64));
        }
        const float t_a = _dly_tnk_arr[std::size_t(4 * c)];
        const float t_da = _dly_tnk_arr[std::size_t(4 * c + 1)];
        const float t_b = _dly_tnk_arr[std::size_t(4 * c + 2)];
        const float t_db = _dly_tnk_arr[std::size_t(4 * c + 3)];
        const float nom_ap[2] = { f * t_a, f * t_b };
        for (int k = 0; k < 2; ++k)
        {
            ModDlyState& st = chn._mod_arr[std::size_t(k)];
            st._nominal = nom_ap[k];
            st._max_dly = int(std::ceil(0.035 * fs + 4.0 * double(nom_ap[k])));
            st._phase = 0;
            st._pos = 0;
            st._val = 0;
            st._slope = 0;
            st._period = std::max(period, 1);
        }
        chn._apf_line._apf.set_max_len(chn._mod_arr[0]._max_dly + 64);
        chn._ap_b.set_max_len(chn._mod_arr[1]._max_dly + 64);
        chn._nominal_dly_a = f * t_da;
        chn._nominal_dly_b = f * t_db;
        chn._apf_line._dly.set_max_len(int(std::ceil(4.0 * double(chn._nominal_dly_a))));
        chn._dly_b.set_max_len(int(std::ceil(4.0 * double(chn._nominal_dly_b))));
        for (int i = 0; i < _nbr_taps; ++i)
        {
            chn._tap_arr[std::size_t(i)] =
                int(std::floor(fs * double(_tap_dly_arr[std::size_t(_nbr_taps * c + i)]) + 0.5));
        }
    }
    (void)pow2_above;
    _fixed_min = std::numeric_limits<int>::max();
    for (const auto& chn : _chn_arr)
    {
        for (const int t : chn._tap_arr)
        {
            _fixed_min = std::min(_fixed_min, t);
        }
        for (const auto& ap : chn._diffuse_arr)
        {
            _fixed_min = std::min(_fixed_min, ap.use_delay().get_dly_int());
        }
    }
    _rnd_depth = 0.005f * f;

    set_decay_diffusion(_diffuse_tank);
    set_diffusion(_diffuse_input);
    set_room_size(_room_size);
    set_pitch_shift(_pitch_cents, _pitch_multi);
    if (_spec_out._f_hi > 0)
    {
        compute_filter_coef(_spec_out);
        apply_output_filter();
    }
    if (_spec_tank._f_hi > 0)
    {
        compute_filter_coef(_spec_tank);
        apply_tank_filter();
    }
    flush_tank();

    restart_modulation();
    _freeze_cur = _freeze_target;
    _rnd_s0 = 0x0123456789ABCDEFull;
    _rnd_s1 = 0xB50A4F93E82D71C6ull;
    for (auto& chn : _chn_arr)
    {
        chn._apf_line._apf.set_delay(int(chn._mod_arr[0]._base * 64));
        chn._ap_b.set_delay(int(chn._mod_arr[1]._base * 64));
    }
}

void ReverbDattorro::set_decay(float d) noexcept
{
    _decay = d;
}

void ReverbDattorro::set_diffusion(float x) noexcept
{
    _diffuse_input = x;
    for (auto& chn : _chn_arr)
    {
        chn._diffuse_arr[0].set_coef(0.7f * x);
        chn._diffuse_arr[1].set_coef(0.7f * x);
        chn._diffuse_arr[2].set_coef(0.5f * x);
        chn._diffuse_arr[3].set_coef(0.5f * x);
    }
}

void ReverbDattorro::set_decay_diffusion(float y) noexcept
{
    _diffuse_tank = y;
    for (auto& chn : _chn_arr)
    {
        chn._apf_line._apf.set_coef(-0.75f * y);
        chn._ap_b.set_coef(0.625f * y);
    }
}

void ReverbDattorro::set_room_size(float s) noexcept
{
    // The lines hold room size 4 at most; anything else would read outside what they keep.
    if (!(s >= 0))
    {
        s = 0;
    }
    s = std::min(s, _max_room_size);
    _room_size = s;
    for (int c = 0; c < _nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[std::size_t(c)];
        const int da = int(s * chn._nominal_dly_a + 0.5f);
        int db = int(s * chn._nominal_dly_b + 0.5f);
        if (c == 1)
        {
            // The cross-feed ring supplies the other 64 samples.
            db = std::max(db, _ring_dly) - _ring_dly;
        }
        chn._apf_line._dly.set_delay(std::min(da, chn._apf_line._dly.get_max_len()));
        chn._dly_b.set_delay(std::min(db, chn._dly_b.get_max_len()));
        for (auto& st : chn._mod_arr)
        {
            st._base = s * st._nominal;
        }
    }
}

void ReverbDattorro::set_pitch_shift(float cents, bool multi) noexcept
{
    if (!std::isfinite(cents))
    {
        cents = 0;
    }
    cents = std::clamp(cents, -9600.0f, 9600.0f);
    _pitch_cents = cents;
    _pitch_multi = multi;
    const float c = multi ? cents * 0.25f : cents;
    const float x = c / 1200;
    const float e = std::floor(x);
    const float fr = x - e;
    const float q = 1 + fr * (2.0f / 3 + fr / 3);
    const float r = std::ldexp(q, int(e));
    float depth = -0.5f * _sample_freq * (r - 1);
    float scale = 1;
    if (std::fabs(depth) > _max_mod_dly)
    {
        scale = std::fabs(depth) / _max_mod_dly;
        depth = std::copysign(_max_mod_dly, depth);
    }
    _mod_depth = depth;
    const float step = 2 * scale * _inv_fs;
    _chn_arr[0]._mod_arr[0]._step = multi ? step : 0;
    _chn_arr[0]._mod_arr[1]._step = multi ? step : 0;
    _chn_arr[1]._mod_arr[0]._step = multi ? step : 0;
    _chn_arr[1]._mod_arr[1]._step = step;
}

void ReverbDattorro::set_filter_output(float f_lo, float f_hi) noexcept
{
    _spec_out._f_lo = f_lo;
    _spec_out._f_hi = f_hi;
    if (f_hi > 0)
    {
        compute_filter_coef(_spec_out);
        apply_output_filter();
    }
}

void ReverbDattorro::set_filter_tank(float f_lo, float f_hi) noexcept
{
    _spec_tank._f_lo = f_lo;
    _spec_tank._f_hi = f_hi;
    if (f_hi > 0)
    {
        compute_filter_coef(_spec_tank);
        apply_tank_filter();
    }
}

void ReverbDattorro::set_freeze(bool on) noexcept
{
    _freeze_target = on ? 1.0f : 0.0f;
    apply_tank_filter();
}

// While frozen the damping filters pass everything; the design is applied when the freeze ends.
void ReverbDattorro::apply_tank_filter() noexcept
{
    for (auto& chn : _chn_arr)
    {
        SvfState& f = chn._apf_line._filt;
        if (_freeze_target >= 0.5f)
        {
            f.set_pass_through();
        }
        else
        {
            f._g0 = _spec_tank._g0;
            f._g1 = _spec_tank._g1;
            f._g2 = _spec_tank._g2;
            f._m0 = _spec_tank._m0;
            f._m1 = _spec_tank._m1;
            f._m2 = _spec_tank._m2;
        }
    }
}

void ReverbDattorro::apply_output_filter() noexcept
{
    for (auto& chn : _chn_arr)
    {
        SvfState& f = chn._filt_out;
        f._g0 = _spec_out._g0;
        f._g1 = _spec_out._g1;
        f._g2 = _spec_out._g2;
        f._m0 = _spec_out._m0;
        f._m1 = _spec_out._m1;
        f._m2 = _spec_out._m2;
    }
}

void ReverbDattorro::compute_filter_coef(FilterSpec& spec) const noexcept
{
    const double fs = _sample_freq;
    // Corners stay inside (0, 0.49 fs): the tangents below must not reach or pass pi/2.
    auto limit = [fs](double f)
    {
        if (!(f > 1e-5 * fs))
        {
            return 1e-5 * fs;
        }
        return std::min(f, 0.49 * fs);
    };
    const double f_lo = limit(spec._f_lo);
    const double f_hi = limit(spec._f_hi);
    const double wl = std::tan(std::numbers::pi * f_lo / fs);
    const double wh = std::tan(std::numbers::pi * f_hi / fs);
    const double c = std::sqrt(wl * wh);
    const double kl = c / wl;
    const double kh = c / wh;
    const double fc = std::atan(c) * fs / std::numbers::pi;
    const double p = kl * kh;
    const double r = 1 / std::sqrt(p);
    const double k = (kh + kl) * r;
    const float kf = float(k);
    const double x = r * fc / fs * std::numbers::pi;
    const float s1 = float(std::sin(x));
    const float s2 = float(std::sin(2 * x));
    const float den = 1 / (s2 * kf + 2);
    spec._g0 = s2 * den;
    spec._g1 = (-2 * s1 * s1 - s2 * kf) * den;
    spec._g2 = 2 * s1 * s1 * den;
    if (spec._f_lo > spec._f_hi)
    {
        spec._m0 = float(p);
        spec._m1 = float(2 * kl * r - k * p);
        spec._m2 = float(1 - p);
    }
    else
    {
        spec._m0 = 0;
        spec._m1 = float(kl * r);
        spec._m2 = 0;
    }
}

void ReverbDattorro::flush_tank() noexcept
{
    for (auto& chn : _chn_arr)
    {
        for (auto& d : chn._diffuse_arr)
        {
            d.clear_buffers();
        }
        chn._filt_out.clear_buffers();
        chn._apf_line.clear_buffers();
        chn._ap_b.clear_buffers();
        chn._dly_b.clear_buffers();
    }
    _ring.fill(0);
    _ring_pos_w = 0;
}

void ReverbDattorro::restart_modulation() noexcept
{
    const float phase_arr[4] = { -1.0f, -0.5f, 0.0f, 0.5f };
    for (int i = 0; i < 4; ++i)
    {
        ModDlyState& st = _chn_arr[std::size_t(i >> 1)]._mod_arr[std::size_t(i & 1)];
        st._phase = phase_arr[i];
        st._pos = (st._period * i) / 4;
    }
}

void ReverbDattorro::clear() noexcept
{
    flush_tank();
    restart_modulation();
    _freeze_cur = _freeze_target;
    _rnd_s0 = 0x0123456789ABCDEFull;
    _rnd_s1 = 0xB50A4F93E82D71C6ull;
}

void ReverbDattorro::restart() noexcept
{
    clear();
    for (auto& chn : _chn_arr)
    {
        for (auto& st : chn._mod_arr)
        {
            st._slope = 0;
            st._val = 0;
        }
        chn._apf_line._apf.set_delay(int(chn._mod_arr[0]._base * 64));
        chn._ap_b.set_delay(int(chn._mod_arr[1]._base * 64));
    }
}

// xoroshiro128+, scaled to [0, 1).
float ReverbDattorro::gen_rand() noexcept
{
    const std::uint64_t s0 = _rnd_s0;
    std::uint64_t s1 = _rnd_s1;
    const std::uint64_t out = s0 + s1;
    s1 ^= s0;
    _rnd_s0 = rotl(s0, 24) ^ s1 ^ (s1 << 16);
    _rnd_s1 = rotl(s1, 37);
    return float(out) * 5.421011e-20f;
}

// Evaluated sample by sample so that the values never depend on how blocks are split.
void ReverbDattorro::process_modulation_block(int* dly, ModDlyState& st, int n) noexcept
{
    const float a = _mod_depth;
    const float rd = _rnd_depth;
    const float lo = 64 * _min_mod_dly;
    const float hi = 64 * float(st._max_dly);
    const int per = std::max(st._period, 1);
    for (int i = 0; i < n; ++i)
    {
        while (st._phase >= 1)
        {
            st._phase -= 2;
        }
        if (st._pos >= per)
        {
            const float tgt = 2 * gen_rand() - 1;
            st._slope = (tgt - st._val) / float(per);
            st._pos = 0;
        }
        const float v = 64 * (st._base + st._phase * a + st._val * rd);
        dly[i] = int(std::clamp(v, lo, hi));
        st._phase += st._step;
        st._val += st._slope;
        ++st._pos;
    }
    while (st._phase >= 1)
    {
        st._phase -= 2;
    }
    if (st._pos >= per)
    {
        const float tgt = 2 * gen_rand() - 1;
        st._slope = (tgt - st._val) / float(per);
        st._pos = 0;
    }
}

int ReverbDattorro::compute_blk_len(int remaining, bool& short_dly) const noexcept
{
    short_dly = false;
    int len = std::min(_max_blk_len, remaining);
    // Whole chunks when no modulated delay can come near the chunk length within the chunk: the
    // sawtooth stays within |depth| of the base, the drift moves by at most one slope per sample
    // (a target drawn in the chunk gives a slope of at most 2 / period) and stays within the random
    // depth (plus the rounding of its ramps), and the floor holds every delay. The freeze ramp is
    // taken per chunk, so chunks keep their old lengths while it moves.
    if (_freeze_cur == _freeze_target)
    {
        float lowest = _max_blk_len + 8;
        for (const auto& chn : _chn_arr)
        {
            for (const auto& st : chn._mod_arr)
            {
                const float slope = std::max(std::fabs(st._slope), 2.125f / float(std::max(st._period, 1)));
                const float val = std::max(st._val - float(_max_blk_len) * slope, -1.0625f);
                const float dly = st._base - std::fabs(_mod_depth) + val * _rnd_depth - 2;
                lowest = std::min(lowest, std::max(dly, _min_mod_dly - 1));
            }
            for (const int t : chn._tap_arr)
            {
                lowest = std::min(lowest, float(t));
            }
        }
        if (lowest >= _max_blk_len + 4)
        {
            return len;
        }
        // Without the sawtooth, the drift moves a delay by less than a sample over a chunk, so the
        // shorter chunks below never read a value before it is written: the results do not depend
        // on where chunks end. The chunk stays whole and the modulated all-passes alone go in runs
        // short enough for their delays (process_chunk). Taps and diffusers longer than a chunk
        // read the same either way.
        if (_mod_depth == 0 && _fixed_min >= _max_blk_len + 4)
        {
            short_dly = true;
            return len;
        }
    }
    const int dly_min = int(std::ceil(_min_mod_dly));
    for (const auto& chn : _chn_arr)
    {
        const int d_a = std::max(chn._apf_line._apf.use_delay().get_dly_int(), dly_min);
        const int d_b = std::max(chn._ap_b.use_delay().get_dly_int(), dly_min);
        len = std::min(len, std::min(d_a, 67) - 3);
        len = std::min(len, std::min(d_b, 67) - 3);
    }
    // Every per-sample delay is at least the modulation floor: reads must precede the writes.
    len = std::min(len, int(std::floor(_min_mod_dly)) - 1);
    return std::max(len, 1);
}

// The chunk's delays of the four modulated all-passes, one state per lane. Each lane follows the
// per-sample definition of process_modulation_block exactly; the generator is drawn in the same
// order. Cases where a lane could wrap twice in a sample or draw twice in a chunk take that
// function itself.
void ReverbDattorro::run_modulation(std::int32_t* mod, int len) noexcept
{
    ModDlyState* st_arr[4] = { &_chn_arr[0]._mod_arr[0], &_chn_arr[0]._mod_arr[1], &_chn_arr[1]._mod_arr[0],
                               &_chn_arr[1]._mod_arr[1] };
    int per[4];
    bool plain = false;
    for (int k = 0; k < 4; ++k)
    {
        const ModDlyState& st = *st_arr[k];
        per[k] = std::max(st._period, 1);
        plain |= !(st._step >= 0 && st._step < 1) || !(st._phase < 1) || st._pos >= per[k] || per[k] <= len;
    }
    if (plain)
    {
        std::array<std::int32_t, _max_blk_len + 16> tmp;
        for (int k = 0; k < 4; ++k)
        {
            process_modulation_block(tmp.data(), *st_arr[k], len);
            for (int i = 0; i < len; ++i)
            {
                mod[i * 4 + k] = tmp[std::size_t(i)];
            }
        }
        return;
    }

    // Each lane draws at most once here: at sample e (before its value), or after the last
    // sample when e == len.
    int ev[4];
    float tgt[4] = {};
    alignas(16) float ph[4], stp[4], val[4], slp[4], base[4], hi[4];
    for (int k = 0; k < 4; ++k)
    {
        const ModDlyState& st = *st_arr[k];
        ev[k] = per[k] - st._pos;
        if (ev[k] <= len)
        {
            tgt[k] = 2 * gen_rand() - 1;
        }
        ph[k] = st._phase;
        stp[k] = st._step;
        val[k] = st._val;
        slp[k] = st._slope;
        base[k] = st._base;
        hi[k] = 64 * float(st._max_dly);
    }
    const Simd4f one = Simd4f::set1(1);
    const Simd4f two = Simd4f::set1(2);
    const Simd4f c64 = Simd4f::set1(64);
    const Simd4f depth = Simd4f::set1(_mod_depth);
    const Simd4f rd = Simd4f::set1(_rnd_depth);
    const Simd4f lo = Simd4f::set1(64 * _min_mod_dly);
    const Simd4f hi_v = Simd4f::load(hi);
    const Simd4f base_v = Simd4f::load(base);
    const Simd4f step_v = Simd4f::load(stp);

    // The sawtooth is a chain of plain additions. As the steps are not negative and each addition
    // rounds by at most half a unit in the last place (below 2^-25 under 1), no lane can reach 1
    // within the chunk when this bound stays below it: the sawtooth then runs along with the
    // delays. Otherwise it is laid out on its own first, and if a lane wrapped, redone with the wrap.
    bool no_wrap = true;
    for (int k = 0; k < 4; ++k)
    {
        no_wrap &= (ph[k] + float(len) * stp[k] + 1e-4f < 1);
    }
    alignas(16) float ph_seq[(_max_blk_len + 1) * 4];
    Simd4f p = Simd4f::load(ph);
    if (!no_wrap)
    {
        for (int i = 0; i < len; ++i)
        {
            p.store(ph_seq + i * 4);
            p = p + step_v;
        }
        p.store(ph_seq + len * 4);
        if (ph_seq[len * 4] >= 1 || ph_seq[len * 4 + 1] >= 1 || ph_seq[len * 4 + 2] >= 1 || ph_seq[len * 4 + 3] >= 1)
        {
            p = Simd4f::load(ph);
            for (int i = 0; i < len; ++i)
            {
                // Steps below 1 never carry the phase past 2, so one wrap is enough.
                p = select(cmp_ge(p, one), p - two, p);
                p.store(ph_seq + i * 4);
                p = p + step_v;
            }
            p = select(cmp_ge(p, one), p - two, p);
        }
    }

    Simd4f v = Simd4f::load(val);
    Simd4f sl = Simd4f::load(slp);
    auto draw_due = [&](int i)
    {
        v.store(val);
        for (int k = 0; k < 4; ++k)
        {
            if (ev[k] == i)
            {
                slp[k] = (tgt[k] - val[k]) / float(per[k]);
            }
        }
        sl = Simd4f::load(slp);
    };
    Simd4f q = p; // the sawtooth along the chunk when it cannot wrap
    int i = 0;
    while (true)
    {
        int stop = len;
        for (int k = 0; k < 4; ++k)
        {
            if (ev[k] > i && ev[k] < stop)
            {
                stop = ev[k];
            }
        }
        if (no_wrap)
        {
            for (; i < stop; ++i)
            {
                const Simd4f d = ((base_v + q * depth) + v * rd) * c64;
                // Same as a clamp for any value that is not NaN; the truncation below removes the
                // sign of a zero.
                store_trunc_i32(min(max(d, lo), hi_v), mod + i * 4);
                v = v + sl;
                q = q + step_v;
            }
        }
        else
        {
            for (; i < stop; ++i)
            {
                const Simd4f d = ((base_v + Simd4f::load(ph_seq + i * 4) * depth) + v * rd) * c64;
                store_trunc_i32(min(max(d, lo), hi_v), mod + i * 4);
                v = v + sl;
            }
        }
        if (i >= len)
        {
            break;
        }
        draw_due(i);
    }
    draw_due(len);
    if (no_wrap)
    {
        p = q;
    }
    p.store(ph);
    v.store(val);
    for (int k = 0; k < 4; ++k)
    {
        ModDlyState& st = *st_arr[k];
        st._phase = ph[k];
        st._val = val[k];
        st._slope = slp[k];
        st._pos = (ev[k] <= len) ? len - ev[k] : st._pos + len;
    }
}

namespace
{

using Apf = DelayAllPass<float, 6>;
using Frac = DelayFrac<float, 6>;

// Modulated all-pass over a chunk shorter than its smallest delay: every read, then the writes.
// mod: the per-sample delays at stride 4; pos and row: for each of them, the ring index of the
// first of the four values read and the offset of its interpolation row in the phase table, at
// the same stride. The input is x times gain_in. All arrays hold the chunk rounded up to whole
// vectors. apf_var_read takes the reads of samples [i, end) into d, apf_var_finish the rest once d
// holds the whole chunk.
inline void apf_var_read(const Apf& ap, const std::int32_t* pos, const std::int32_t* row, float* d, int i,
                         int end) noexcept
{
    const float* b = ap.use_delay().get_buf();
    const float* tab = Frac::use_phase_arr()[0].data();
    for (; i + 4 <= end; i += 4)
    {
        Simd4f q[4];
        for (int j = 0; j < 4; ++j)
        {
            const int k = (i + j) * 4;
            q[j] = Simd4f::loadu(b + pos[k]) * Simd4f::loadu(tab + row[k]);
        }
        ffft::simd::transpose(q[0], q[1], q[2], q[3]);
        ((q[0] + q[1]) + (q[2] + q[3])).storeu(d + i);
    }
    for (; i < end; ++i)
    {
        const int r = pos[i * 4];
        const float* wt = tab + row[i * 4];
        d[i] = b[r] * wt[0] + b[r + 1] * wt[1] + (b[r + 2] * wt[2] + b[r + 3] * wt[3]);
    }
}

// A line's next len values go straight into its ring when they are whole vectors that do not wrap
// it, otherwise to scratch, which put_run then writes to the line.
template <typename Line>
float* run_dst(Line& line, float* scratch, int len) noexcept
{
    float* p = ((len & 3) == 0) ? line.begin_write(len) : nullptr;
    return (p != nullptr) ? p : scratch;
}

template <typename Line>
void put_run(Line& line, const float* dst, const float* scratch, int len) noexcept
{
    if (dst == scratch)
    {
        line.write_block(scratch, len);
    }
    else
    {
        line.end_write(len);
    }
}

inline void apf_var_finish(Apf& ap, const std::int32_t* mod, const float* x, float gain_in, float* y, const float* d,
                           float* v, int len) noexcept
{
    Frac& dl = ap.use_delay();
    float* vd = run_dst(dl, v, len);
    const Simd4f g = Simd4f::set1(ap.get_coef());
    const Simd4f gi = Simd4f::set1(gain_in);
    for (int i = 0; i < len; i += 4)
    {
        const Simd4f dd = Simd4f::load(d + i);
        const Simd4f vv = Simd4f::load(x + i) * gi - g * dd;
        vv.storeu(vd + i);
        (dd + g * vv).storeu(y + i);
    }
    put_run(dl, vd, v, len);
    dl.set_delay(mod[(len - 1) * 4]);
}

// run_max: the longest run whose reads only reach values written before it; a shorter delay than
// the chunk takes the chunk in such runs, each read and then written.
void run_apf_var(Apf& ap, const std::int32_t* mod, const std::int32_t* pos, const std::int32_t* row, const float* x,
                 float gain_in, float* y, float* d, float* v, int len, int run_max) noexcept
{
    if (run_max >= len)
    {
        apf_var_read(ap, pos, row, d, 0, len);
        apf_var_finish(ap, mod, x, gain_in, y, d, v, len);
        return;
    }
    Frac& dl = ap.use_delay();
    const float gs = ap.get_coef();
    const Simd4f g = Simd4f::set1(gs);
    const Simd4f gi = Simd4f::set1(gain_in);
    for (int s = 0; s < len;)
    {
        const int e = std::min(len, s + run_max);
        apf_var_read(ap, pos, row, d, s, e);
        int i = s;
        for (; i + 4 <= e; i += 4)
        {
            const Simd4f dd = Simd4f::loadu(d + i);
            const Simd4f vv = Simd4f::loadu(x + i) * gi - g * dd;
            vv.storeu(v + i - s);
            (dd + g * vv).storeu(y + i);
        }
        for (; i < e; ++i)
        {
            const float dd = d[i];
            const float vv = x[i] * gain_in - gs * dd;
            v[i - s] = vv;
            y[i] = dd + gs * vv;
        }
        dl.write_block(v, e - s);
        s = e;
    }
    dl.set_delay(mod[(len - 1) * 4]);
}

// Output diffuser (fixed delay longer than the chunk), in place on x. With a delay longer than the
// chunk's vectors, no read reaches a value written in this chunk, so the values go straight into
// the ring as they come.
void run_apf_fixed(Apf& ap, float* x, float* v, int len) noexcept
{
    Frac& dl = ap.use_delay();
    const float* s = dl.get_run(dl.get_dly_int() + 2);
    float* vd = (dl.get_dly_int() > len) ? run_dst(dl, v, len) : v;
    const auto& row = Frac::use_phase_arr()[std::size_t(dl.get_dly_frac())];
    const Simd4f w0 = Simd4f::set1(row[0]);
    const Simd4f w1 = Simd4f::set1(row[1]);
    const Simd4f w2 = Simd4f::set1(row[2]);
    const Simd4f w3 = Simd4f::set1(row[3]);
    const Simd4f g = Simd4f::set1(ap.get_coef());
    for (int i = 0; i < len; i += 4)
    {
        const Simd4f dd = (Simd4f::loadu(s + i) * w0 + Simd4f::loadu(s + i + 1) * w1) +
                          (Simd4f::loadu(s + i + 2) * w2 + Simd4f::loadu(s + i + 3) * w3);
        const Simd4f vv = Simd4f::load(x + i) - g * dd;
        vv.storeu(vd + i);
        (dd + g * vv).store(x + i);
    }
    put_run(dl, vd, v, len);
}

// Four state-variable filters side by side, one per lane, each in its per-sample form. With a mix,
// lanes 2 and 3 (the output filters) go on through it: pre + y x gain, then the high-pass, in the
// same loop so that its recursion runs beside the filters' own.
// side(i, end): work of samples [i, end) that does not depend on the filters, run in their loop to
// fill the time their recursions leave free.
template <bool MIX, typename Side>
void run_svf4(SvfState* const st[4], const float* const in[4], float* const out[4], int len,
              ReverbDattorro::OutputMix* mix, int pos, Side&& side) noexcept
{
    auto lanes = [&](float SvfState::*m) { return Simd4f::set(st[0]->*m, st[1]->*m, st[2]->*m, st[3]->*m); };
    const Simd4f g0 = lanes(&SvfState::_g0);
    const Simd4f g1 = lanes(&SvfState::_g1);
    const Simd4f g2 = lanes(&SvfState::_g2);
    const Simd4f m0 = lanes(&SvfState::_m0);
    const Simd4f m1 = lanes(&SvfState::_m1);
    const Simd4f m2 = lanes(&SvfState::_m2);
    Simd4f ic1 = lanes(&SvfState::_ic1);
    Simd4f ic2 = lanes(&SvfState::_ic2);
    auto step = [&](Simd4f x)
    {
        const Simd4f t = x - ic2;
        const Simd4f u1 = g0 * t + g1 * ic1;
        const Simd4f u2 = g2 * t + g0 * ic1;
        const Simd4f y = m2 * (ic2 + u2) + (m0 * x + m1 * (ic1 + u1));
        ic1 = ic1 + (u1 + u1);
        ic2 = ic2 + (u2 + u2);
        return y;
    };

    Simd4f gain_beg, gain_step, c0, c1, c2, s1, s2;
    const float* pre0 = nullptr;
    const float* pre1 = nullptr;
    if constexpr (MIX)
    {
        gain_beg = Simd4f::set1(mix->_gain_beg);
        gain_step = Simd4f::set1(mix->_gain_step);
        c0 = Simd4f::set1(mix->_c0);
        c1 = Simd4f::set1(mix->_c1);
        c2 = Simd4f::set1(mix->_c2);
        s1 = Simd4f::set(0, 0, mix->_s1[0], mix->_s1[1]);
        s2 = Simd4f::set(0, 0, mix->_s2[0], mix->_s2[1]);
        pre0 = mix->_pre[0] + pos;
        pre1 = mix->_pre[1] + pos;
        pos += mix->_pos;
    }
    // The high-pass runs in all four lanes; only lanes 2 and 3 (the output filters) are kept.
    auto high_pass = [&](Simd4f u)
    {
        const Simd4f y = (c0 * u - c1 * s1) - s2;
        s1 = s1 + c2 * y;
        s2 = s2 + c2 * s1;
        return y;
    };
    auto gain_at = [&](int i) { return (gain_beg + Simd4f::set1(float(pos + i)) * gain_step).lane(0); };

    // Four samples: x0..x3 the filters' inputs in their lanes, returned as their outputs.
    auto filters = [&](int i, Simd4f& x0, Simd4f& x1, Simd4f& x2, Simd4f& x3)
    {
        x0 = Simd4f::loadu(in[0] + i);
        x1 = Simd4f::loadu(in[1] + i);
        x2 = Simd4f::loadu(in[2] + i);
        x3 = Simd4f::loadu(in[3] + i);
        ffft::simd::transpose(x0, x1, x2, x3);
        x0 = step(x0);
        x1 = step(x1);
        x2 = step(x2);
        x3 = step(x3);
    };
    // Lanes 0 and 1 of x (the damping filters) and lanes 2 and 3 of y (the mixed outputs), back to
    // runs of four samples.
    auto store_mixed =
        [&](int i, Simd4f x0, Simd4f x1, Simd4f x2, Simd4f x3, Simd4f y0, Simd4f y1, Simd4f y2, Simd4f y3)
    {
        const Simd4f a0 = interleave_lo(x0, x2);
        const Simd4f a1 = interleave_lo(x1, x3);
        const Simd4f b0 = interleave_hi(y0, y2);
        const Simd4f b1 = interleave_hi(y1, y3);
        interleave_lo(a0, a1).storeu(out[0] + i);
        interleave_hi(a0, a1).storeu(out[1] + i);
        interleave_lo(b0, b1).storeu(out[2] + i);
        interleave_hi(b0, b1).storeu(out[3] + i);
    };

    int i = 0;
    if constexpr (MIX)
    {
        if (mix->_gain_step == 0)
        {
            // Steady gain: every sample's gain is the same value, and the pre-mix of sample k only
            // has to reach lanes 2 and 3 of vector k.
            const Simd4f g = Simd4f::set1(gain_at(0));
            for (; i + 4 <= len; i += 4)
            {
                Simd4f x0, x1, x2, x3;
                filters(i, x0, x1, x2, x3);
                const Simd4f p01 = interleave_lo(Simd4f::loadu(pre0 + i), Simd4f::loadu(pre1 + i));
                const Simd4f p23 = interleave_hi(Simd4f::loadu(pre0 + i), Simd4f::loadu(pre1 + i));
                const Simd4f v0 = deinterleave_even(p01, interleave_lo(p01, p01));
                const Simd4f v2 = deinterleave_even(p23, interleave_lo(p23, p23));
                const Simd4f y0 = high_pass(v0 + x0 * g);
                const Simd4f y1 = high_pass(p01 + x1 * g);
                const Simd4f y2 = high_pass(v2 + x2 * g);
                const Simd4f y3 = high_pass(p23 + x3 * g);
                store_mixed(i, x0, x1, x2, x3, y0, y1, y2, y3);
                side(i, i + 4);
            }
        }
        else
        {
            for (; i + 4 <= len; i += 4)
            {
                Simd4f x0, x1, x2, x3;
                filters(i, x0, x1, x2, x3);
                // v: gain in lanes 0 and 1, pre-mix in 2 and 3.
                const float t = float(pos + i);
                Simd4f v0 = gain_beg + Simd4f::set(t, t + 1, t + 2, t + 3) * gain_step;
                Simd4f v1 = v0;
                Simd4f v2 = Simd4f::loadu(pre0 + i);
                Simd4f v3 = Simd4f::loadu(pre1 + i);
                ffft::simd::transpose(v0, v1, v2, v3);
                const Simd4f y0 = high_pass(v0 + x0 * broadcast<0>(v0));
                const Simd4f y1 = high_pass(v1 + x1 * broadcast<0>(v1));
                const Simd4f y2 = high_pass(v2 + x2 * broadcast<0>(v2));
                const Simd4f y3 = high_pass(v3 + x3 * broadcast<0>(v3));
                store_mixed(i, x0, x1, x2, x3, y0, y1, y2, y3);
                side(i, i + 4);
            }
        }
    }
    else
    {
        for (; i + 4 <= len; i += 4)
        {
            Simd4f x0, x1, x2, x3;
            filters(i, x0, x1, x2, x3);
            ffft::simd::transpose(x0, x1, x2, x3);
            x0.storeu(out[0] + i);
            x1.storeu(out[1] + i);
            x2.storeu(out[2] + i);
            x3.storeu(out[3] + i);
            side(i, i + 4);
        }
    }
    side(i, len);
    for (; i < len; ++i)
    {
        const Simd4f y = step(Simd4f::set(in[0][i], in[1][i], in[2][i], in[3][i]));
        alignas(16) float r[4];
        y.store(r);
        if constexpr (MIX)
        {
            const float g = gain_at(i);
            alignas(16) float h[4];
            high_pass(Simd4f::set(g, g, pre0[i], pre1[i]) + y * Simd4f::set1(g)).store(h);
            r[2] = h[2];
            r[3] = h[3];
        }
        for (int k = 0; k < 4; ++k)
        {
            out[k][i] = r[k];
        }
    }
    alignas(16) float r1[4], r2[4];
    ic1.store(r1);
    ic2.store(r2);
    for (int k = 0; k < 4; ++k)
    {
        st[k]->_ic1 = r1[k];
        st[k]->_ic2 = r2[k];
    }
    if constexpr (MIX)
    {
        s1.store(r1);
        s2.store(r2);
        mix->_s1 = { r1[2], r1[3] };
        mix->_s2 = { r2[2], r2[3] };
    }
}

template <typename Side>
void run_svf4(SvfState* const st[4], const float* const in[4], float* const out[4], int len,
              ReverbDattorro::OutputMix* mix, int pos, Side&& side) noexcept
{
    if (mix != nullptr)
    {
        run_svf4<true>(st, in, out, len, mix, pos, side);
    }
    else
    {
        run_svf4<false>(st, in, out, len, nullptr, 0, side);
    }
}

void run_svf4(SvfState* const st[4], const float* const in[4], float* const out[4], int len,
              ReverbDattorro::OutputMix* mix, int pos) noexcept
{
    run_svf4(st, in, out, len, mix, pos, [](int, int) {});
}

// y = a * g + b over whole vectors.
void mul_add(float* y, const float* a, float g, const float* b, int len) noexcept
{
    const Simd4f gv = Simd4f::set1(g);
    for (int i = 0; i < len; i += 4)
    {
        (Simd4f::loadu(a + i) * gv + Simd4f::load(b + i)).store(y + i);
    }
}

} // namespace

// One chunk, shorter than every modulated delay and every output tap. The output taps only read
// what earlier chunks wrote, so the output stage runs first; the two tank halves then share the
// damping-filter pass with the two output filters whenever half 0's second delay is at least the
// chunk (half 1 then takes nothing of half 0 from this chunk).
void ReverbDattorro::process_chunk(float* dst0, float* dst1, int len, float loop_gain, OutputMix* mix, int pos,
                                   bool short_dly) noexcept
{
    Work& wk = _work;
    Channel& h0 = _chn_arr[0];
    Channel& h1 = _chn_arr[1];
    float* d = wk._dly.data();
    float* v = wk._apv.data();

    // Where each read of the four modulated all-passes starts: every read of a line comes before
    // this chunk's writes to it, so all are taken from the write positions at the chunk's start.
    {
        const Frac* line[4] = { &h0._apf_line._apf.use_delay(), &h0._ap_b.use_delay(), &h1._apf_line._apf.use_delay(),
                                &h1._ap_b.use_delay() };
        int w[4];
        int mask[4];
        for (int k = 0; k < 4; ++k)
        {
            w[k] = line[k]->get_pos_w() - 2;
            mask[k] = line[k]->get_mask();
        }
        const std::int32_t* mod = wk._mod.data();
        std::int32_t* read_pos = wk._mod_pos.data();
        std::int32_t* row = wk._mod_row.data();
        for (int i = 0; i < len; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                const std::int32_t dv = mod[i * 4 + k];
                read_pos[i * 4 + k] = (w[k] + i - (dv >> 6)) & mask[k];
                row[i * 4 + k] = (dv & 63) * 4;
            }
        }
    }
    // Longest run of each modulated all-pass: sample i of a run reads back to i - (delay >> 6) + 1,
    // which must come before the run.
    int run_max[4] = { len, len, len, len };
    if (short_dly)
    {
        const std::int32_t* mod = wk._mod.data();
        std::int32_t lo[4] = { mod[0], mod[1], mod[2], mod[3] };
        for (int i = 1; i < len; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                lo[k] = std::min(lo[k], mod[i * 4 + k]);
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            run_max[k] = std::max((lo[k] >> 6) - 1, 1);
        }
    }

    // Output taps, then the diffusers.
    float* out[2] = { wk._out0.data(), wk._out1.data() };
    for (int c = 0; c < 2; ++c)
    {
        const Channel& hc = _chn_arr[std::size_t(c)];
        const Channel& ho = _chn_arr[std::size_t(1 - c)];
        const auto& tap = hc._tap_arr;
        const float* a0 = ho._apf_line._dly.get_run(tap[0]);
        const float* a1 = ho._apf_line._dly.get_run(tap[1]);
        const float* p2 = ho._ap_b.use_delay().get_run(tap[2]);
        const float* b3 = ho._dly_b.get_run(tap[3]);
        const float* b4 = hc._dly_b.get_run(tap[4]);
        const float* p5 = hc._ap_b.use_delay().get_run(tap[5]);
        const float* a6 = hc._apf_line._dly.get_run(tap[6]);
        float* o = out[c];
        for (int i = 0; i < len; i += 4)
        {
            const Simd4f plus = (Simd4f::loadu(a0 + i) + Simd4f::loadu(a1 + i)) + Simd4f::loadu(b3 + i);
            const Simd4f neg =
                ((Simd4f::loadu(p2 + i) + Simd4f::loadu(b4 + i)) + Simd4f::loadu(p5 + i)) + Simd4f::loadu(a6 + i);
            (plus - neg).store(o + i);
        }
        for (auto& ap : _chn_arr[std::size_t(c)]._diffuse_arr)
        {
            run_apf_fixed(ap, o, v, len);
        }
    }

    // Half 0: cross-feed from half 1 (64 samples back) plus the right input.
    const float* ring_rd = _ring.data() + ((_ring_pos_w - _ring_dly) & (_ring_len - 1));
    float* x0 = wk._x0.data();
    float* x1 = wk._x1.data();
    float* f0 = wk._f0.data();
    float* f1 = wk._f1.data();
    const std::int32_t* mod = wk._mod.data();
    const std::int32_t* rd_pos = wk._mod_pos.data();
    const std::int32_t* rd_row = wk._mod_row.data();
    for (int i = 0; i < len; i += 4)
    {
        (Simd4f::loadu(ring_rd + i) + Simd4f::load(wk._in1.data() + i)).store(x0 + i);
    }
    {
        DelayLinePlain& line = h0._apf_line._dly;
        float* y = run_dst(line, x0, len);
        run_apf_var(h0._apf_line._apf, mod + 0, rd_pos + 0, rd_row + 0, x0, 1, y, d, v, len, run_max[0]);
        put_run(line, y, x0, len);
    }
    const float* s0 = h0._apf_line._dly.get_run(h0._apf_line._dly.get_delay() + len);

    auto half_1_first = [&](const float* b0)
    {
        mul_add(x1, b0, loop_gain, wk._in0.data(), len);
        DelayLinePlain& line = h1._apf_line._dly;
        float* y = run_dst(line, x1, len);
        run_apf_var(h1._apf_line._apf, mod + 2, rd_pos + 2, rd_row + 2, x1, 1, y, d, v, len, run_max[2]);
        put_run(line, y, x1, len);
        return h1._apf_line._dly.get_run(h1._apf_line._dly.get_delay() + len);
    };

    const int dly_b0 = h0._dly_b.get_delay();
    if (dly_b0 >= len && run_max[1] >= len && run_max[3] >= len)
    {
        const float* s1 = half_1_first(h0._dly_b.get_run(dly_b0));
        SvfState* st[4] = { &h0._apf_line._filt, &h1._apf_line._filt, &h0._filt_out, &h1._filt_out };
        const float* in[4] = { s0, s1, out[0], out[1] };
        float* res[4] = { f0, f1, dst0, dst1 };
        // The second all-passes read only what earlier chunks wrote: their reads go in the filters' loop.
        float* d_b0 = wk._dly_b0.data();
        float* d_b1 = wk._dly_b1.data();
        run_svf4(st, in, res, len, mix, pos,
                 [&](int i, int end)
                 {
                     apf_var_read(h0._ap_b, rd_pos + 1, rd_row + 1, d_b0, i, end);
                     apf_var_read(h1._ap_b, rd_pos + 3, rd_row + 3, d_b1, i, end);
                 });
        float* y0 = run_dst(h0._dly_b, f0, len);
        apf_var_finish(h0._ap_b, mod + 1, f0, loop_gain, y0, d_b0, v, len);
        put_run(h0._dly_b, y0, f0, len);
        float* y1 = run_dst(h1._dly_b, f1, len);
        apf_var_finish(h1._ap_b, mod + 3, f1, loop_gain, y1, d_b1, v, len);
        put_run(h1._dly_b, y1, f1, len);
    }
    else if (dly_b0 >= len)
    {
        // Second all-passes shorter than the chunk: after the filters, in runs.
        const float* s1 = half_1_first(h0._dly_b.get_run(dly_b0));
        SvfState* st[4] = { &h0._apf_line._filt, &h1._apf_line._filt, &h0._filt_out, &h1._filt_out };
        const float* in[4] = { s0, s1, out[0], out[1] };
        float* res[4] = { f0, f1, dst0, dst1 };
        run_svf4(st, in, res, len, mix, pos);
        float* y0 = run_dst(h0._dly_b, f0, len);
        run_apf_var(h0._ap_b, mod + 1, rd_pos + 1, rd_row + 1, f0, loop_gain, y0, d, v, len, run_max[1]);
        put_run(h0._dly_b, y0, f0, len);
        float* y1 = run_dst(h1._dly_b, f1, len);
        run_apf_var(h1._ap_b, mod + 3, rd_pos + 3, rd_row + 3, f1, loop_gain, y1, d, v, len, run_max[3]);
        put_run(h1._dly_b, y1, f1, len);
    }
    else
    {
        // Half 1 needs this chunk of half 0: one half after the other.
        SvfState spare;
        SvfState* st[4] = { &h0._apf_line._filt, &spare, &h0._filt_out, &h1._filt_out };
        const float* in[4] = { s0, s0, out[0], out[1] };
        float* res[4] = { f0, wk._junk.data(), dst0, dst1 };
        run_svf4(st, in, res, len, mix, pos);
        float* y0 = run_dst(h0._dly_b, f0, len);
        run_apf_var(h0._ap_b, mod + 1, rd_pos + 1, rd_row + 1, f0, loop_gain, y0, d, v, len, run_max[1]);
        put_run(h0._dly_b, y0, f0, len);
        const float* s1 = half_1_first(h0._dly_b.get_run(dly_b0 + len));
        copy_run(f1, s1, len);
        h1._apf_line._filt.process_block(f1, len);
        float* y1 = run_dst(h1._dly_b, f1, len);
        run_apf_var(h1._ap_b, mod + 3, rd_pos + 3, rd_row + 3, f1, loop_gain, y1, d, v, len, run_max[3]);
        put_run(h1._dly_b, y1, f1, len);
    }
    const float* b1 = h1._dly_b.get_run(h1._dly_b.get_delay() + len);
    const Simd4f g = Simd4f::set1(loop_gain);
    float* r = ((len & 3) == 0) ? ring_run(_ring.data(), _ring_len, _ring_pos_w, len) : nullptr;
    float* rd = (r != nullptr) ? r : x1;
    for (int i = 0; i < len; i += 4)
    {
        (Simd4f::loadu(b1 + i) * g).storeu(rd + i);
    }
    _ring_pos_w = (r != nullptr) ? ring_commit(_ring.data(), _ring_len, _ring_guard, _ring_pos_w, len)
                                 : ring_write(_ring.data(), _ring_len, _ring_guard, _ring_pos_w, x1, len);
}

void ReverbDattorro::process_block(float* const dst[2], const float* const src[2], int n, OutputMix* mix) noexcept
{
    const float loop_gain = (_freeze_target >= 0.5f) ? 1.0f : _decay;
    float* in_arr[2] = { _work._in0.data(), _work._in1.data() };
    int pos = 0;
    while (pos < n)
    {
        bool short_dly = false;
        const int len = compute_blk_len(n - pos, short_dly);

        // Freeze smoothing: the input gain ramps across the chunk.
        const float cur_old = _freeze_cur;
        float keep = 1;
        {
            float b = 1 - _freeze_coef;
            int e = len;
            float r = 1;
            while (e > 0)
            {
                if ((e & 1) != 0)
                {
                    r *= b;
                }
                b *= b;
                e >>= 1;
            }
            keep = r;
        }
        _freeze_cur += (1 - keep) * (_freeze_target - _freeze_cur);
        const float g_beg = 1 - cur_old;
        const float g_end = 1 - _freeze_cur;
        for (int c = 0; c < 2; ++c)
        {
            const float* s = src[c] + pos;
            float* in = in_arr[c];
            if (g_beg == 0 && g_end == 0)
            {
                std::fill(in, in + len, 0.f);
            }
            else if (g_beg == 1 && g_end == 1)
            {
                copy_run(in, s, len);
            }
            else
            {
                const float dg = (g_end - g_beg) / float(len);
                for (int i = 0; i < len; ++i)
                {
                    in[i] = s[i] * (g_beg + float(i) * dg);
                }
            }
        }

        run_modulation(_work._mod.data(), len);
        process_chunk(dst[0] + pos, dst[1] + pos, len, loop_gain, mix, pos, short_dly);
        pos += len;
    }
}

} // namespace mfx::dsp::spat
