#include "mfx/dsp/spat/ReverbDattorro.h"

#include <algorithm>
#include <cmath>

namespace mfx::dsp::spat
{

namespace
{

constexpr double pi = 3.14159265358979323846;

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
    const double wl = std::tan(pi * f_lo / fs);
    const double wh = std::tan(pi * f_hi / fs);
    const double c = std::sqrt(wl * wh);
    const double kl = c / wl;
    const double kh = c / wh;
    const double fc = std::atan(c) * fs / pi;
    const double p = kl * kh;
    const double r = 1 / std::sqrt(p);
    const double k = (kh + kl) * r;
    const float kf = float(k);
    const double x = r * fc / fs * pi;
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

int ReverbDattorro::compute_blk_len(int remaining) const noexcept
{
    int len = std::min(_max_blk_len, remaining);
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

void ReverbDattorro::process_block(float* const dst[2], const float* const src[2], int n) noexcept
{
    alignas(16) float in_arr[2][_max_blk_len];
    alignas(16) float tmp[_max_blk_len];
    int dly_arr[4][_max_blk_len + 16];

    const float loop_gain = (_freeze_target >= 0.5f) ? 1.0f : _decay;
    int pos = 0;
    while (pos < n)
    {
        const int len = compute_blk_len(n - pos);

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
            if (g_beg == 0 && g_end == 0)
            {
                std::fill(in_arr[c], in_arr[c] + len, 0.f);
            }
            else if (g_beg == 1 && g_end == 1)
            {
                std::copy(s, s + len, in_arr[c]);
            }
            else
            {
                const float dg = (g_end - g_beg) / float(len);
                for (int i = 0; i < len; ++i)
                {
                    in_arr[c][i] = s[i] * (g_beg + float(i) * dg);
                }
            }
        }

        process_modulation_block(dly_arr[0], _chn_arr[0]._mod_arr[0], len);
        process_modulation_block(dly_arr[1], _chn_arr[0]._mod_arr[1], len);
        process_modulation_block(dly_arr[2], _chn_arr[1]._mod_arr[0], len);
        process_modulation_block(dly_arr[3], _chn_arr[1]._mod_arr[1], len);

        // Half 0: cross-feed from half 1 (64 samples back) plus the right input.
        for (int i = 0; i < len; ++i)
        {
            tmp[i] = _ring[std::size_t((_ring_pos_w - _ring_dly + i) & (_ring_len - 1))] + in_arr[1][i];
        }
        for (int c = 0; c < 2; ++c)
        {
            Channel& chn = _chn_arr[std::size_t(c)];
            if (c == 1)
            {
                for (int i = 0; i < len; ++i)
                {
                    tmp[i] += in_arr[0][i];
                }
            }
            chn._apf_line.process_block_var_dly(tmp, tmp, dly_arr[2 * c], len);
            for (int i = 0; i < len; ++i)
            {
                tmp[i] *= loop_gain;
            }
            chn._ap_b.process_block_var_dly(tmp, tmp, dly_arr[2 * c + 1], len);
            chn._dly_b.process_block(tmp, len);
            for (int i = 0; i < len; ++i)
            {
                tmp[i] *= loop_gain;
            }
        }
        for (int i = 0; i < len; ++i)
        {
            _ring[std::size_t((_ring_pos_w + i) & (_ring_len - 1))] = tmp[i];
        }
        _ring_pos_w = (_ring_pos_w + len) & (_ring_len - 1);

        // Output taps, read after this chunk was written.
        struct Tap
        {
            const float* buf;
            int pos_w;
            int mask;
        };
        Tap ta[2], tp[2], tb[2];
        for (int c = 0; c < 2; ++c)
        {
            const Channel& chn = _chn_arr[std::size_t(c)];
            ta[c] = { chn._apf_line._dly.get_buf(), chn._apf_line._dly.get_pos_w(), chn._apf_line._dly.get_mask() };
            const auto& pd = chn._ap_b.use_delay();
            tp[c] = { pd.get_buf(), pd.get_pos_w(), pd.get_mask() };
            tb[c] = { chn._dly_b.get_buf(), chn._dly_b.get_pos_w(), chn._dly_b.get_mask() };
        }
        auto rd = [len](const Tap& t, int tap, int i) { return t.buf[(t.pos_w - tap - len + i) & t.mask]; };
        for (int c = 0; c < 2; ++c)
        {
            const auto& tap = _chn_arr[std::size_t(c)]._tap_arr;
            const int o = 1 - c; // the other half
            float* d = dst[c] + pos;
            for (int i = 0; i < len; ++i)
            {
                d[i] = (rd(ta[o], tap[0], i) + rd(ta[o], tap[1], i) + rd(tb[o], tap[3], i)) -
                       (rd(tp[o], tap[2], i) + rd(tb[c], tap[4], i) + rd(tp[c], tap[5], i) + rd(ta[c], tap[6], i));
            }
            Channel& chn = _chn_arr[std::size_t(c)];
            for (auto& ap : chn._diffuse_arr)
            {
                ap.process_block(d, d, len);
            }
            chn._filt_out.process_block(d, len);
        }
        pos += len;
    }
}

} // namespace mfx::dsp::spat
