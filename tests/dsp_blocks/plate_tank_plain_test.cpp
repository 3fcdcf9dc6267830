// The plate tank's vector processing against the tank computed element by element with the plain
// per-sample building blocks (fractional all-passes, delay lines, filters, modulation), as a long
// render with pitch modulation, drift, freeze changes and odd block sizes.
#include "mfx/dsp/spat/ApfLine.h"
#include "mfx/dsp/spat/DelayAllPass.h"
#include "mfx/dsp/spat/ReverbDattorro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using mfx::dsp::spat::ReverbDattorro;

namespace
{

// Built from a configured, freshly cleared tank: its channels are copied, and a copy of the whole
// tank supplies the modulation values and the random generator.
class PlainTank
{
public:
    PlainTank(const ReverbDattorro& t, double fs, float decay)
        : _gen(std::make_unique<ReverbDattorro>(t))
        , _chn { t.use_channel(0), t.use_channel(1) }
        , _min_dly(0.001f * float(fs))
        , _freeze_coef(std::min(1.0f, 1.0f / (0.01f * float(fs) + 0.501f)))
        , _freeze_cur(t.get_freeze_amount())
        , _decay(decay)
    {
    }

    void set_freeze(bool on)
    {
        _freeze_target = on ? 1.f : 0.f;
        _gen->set_freeze(on);
        // The damping filters take the new coefficients and keep their states.
        for (int c = 0; c < 2; ++c)
        {
            const auto& from = _gen->use_channel(c)._apf_line._filt;
            auto& to = _chn[std::size_t(c)]._apf_line._filt;
            to._g0 = from._g0;
            to._g1 = from._g1;
            to._g2 = from._g2;
            to._m0 = from._m0;
            to._m1 = from._m1;
            to._m2 = from._m2;
        }
    }

    void process(float* const dst[2], const float* const src[2], int n)
    {
        const float loop_gain = (_freeze_target >= 0.5f) ? 1.0f : _decay;
        int pos = 0;
        while (pos < n)
        {
            const int len = chunk_len(n - pos);
            const float cur_old = _freeze_cur;
            float b = 1 - _freeze_coef, r = 1;
            for (int e = len; e > 0; e >>= 1)
            {
                if ((e & 1) != 0)
                {
                    r *= b;
                }
                b *= b;
            }
            _freeze_cur += (1 - r) * (_freeze_target - _freeze_cur);
            const float g_beg = 1 - cur_old;
            const float g_end = 1 - _freeze_cur;
            const float dg = (g_end - g_beg) / float(len);
            float in[2][64];
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < len; ++i)
                {
                    const float x = src[c][pos + i];
                    in[c][i] = (g_beg == 0 && g_end == 0)   ? 0.f
                               : (g_beg == 1 && g_end == 1) ? x
                                                            : x * (g_beg + float(i) * dg);
                }
            }
            int dly[4][64 + 16];
            for (int k = 0; k < 4; ++k)
            {
                _gen->process_modulation_block(dly[k], _chn[std::size_t(k >> 1)]._mod_arr[std::size_t(k & 1)], len);
            }
            float tmp[64];
            for (int i = 0; i < len; ++i)
            {
                tmp[i] = _ring[std::size_t((_ring_w - 64 + i) & 127)] + in[1][i];
            }
            for (int c = 0; c < 2; ++c)
            {
                auto& chn = _chn[std::size_t(c)];
                if (c == 1)
                {
                    for (int i = 0; i < len; ++i)
                    {
                        tmp[i] += in[0][i];
                    }
                }
                chn._apf_line.process_block_var_dly(tmp, tmp, dly[2 * c], len);
                for (int i = 0; i < len; ++i)
                {
                    tmp[i] *= loop_gain;
                }
                chn._ap_b.process_block_var_dly(tmp, tmp, dly[2 * c + 1], len);
                chn._dly_b.process_block(tmp, len);
                for (int i = 0; i < len; ++i)
                {
                    tmp[i] *= loop_gain;
                }
            }
            for (int i = 0; i < len; ++i)
            {
                _ring[std::size_t((_ring_w + i) & 127)] = tmp[i];
            }
            _ring_w = (_ring_w + len) & 127;
            for (int c = 0; c < 2; ++c)
            {
                const auto& hc = _chn[std::size_t(c)];
                const auto& ho = _chn[std::size_t(1 - c)];
                const auto& t = hc._tap_arr;
                auto a = [len](const auto& l, int tap, int i)
                { return l.get_buf()[(l.get_pos_w() - tap - len + i) & l.get_mask()]; };
                float* d = dst[c] + pos;
                for (int i = 0; i < len; ++i)
                {
                    d[i] = (a(ho._apf_line._dly, t[0], i) + a(ho._apf_line._dly, t[1], i) + a(ho._dly_b, t[3], i)) -
                           (a(ho._ap_b.use_delay(), t[2], i) + a(hc._dly_b, t[4], i) +
                            a(hc._ap_b.use_delay(), t[5], i) + a(hc._apf_line._dly, t[6], i));
                }
                auto& chn = _chn[std::size_t(c)];
                for (auto& ap : chn._diffuse_arr)
                {
                    ap.process_block(d, d, len);
                }
                chn._filt_out.process_block(d, len);
            }
            pos += len;
        }
    }

private:
    int chunk_len(int remaining) const
    {
        int len = std::min(64, remaining);
        const int floor_dly = int(std::ceil(_min_dly));
        for (const auto& chn : _chn)
        {
            for (int d : { chn._apf_line._apf.use_delay().get_dly_int(), chn._ap_b.use_delay().get_dly_int() })
            {
                len = std::min(len, std::min(std::max(d, floor_dly), 67) - 3);
            }
        }
        len = std::min(len, int(std::floor(_min_dly)) - 1);
        return std::max(len, 1);
    }

    std::unique_ptr<ReverbDattorro> _gen;
    std::array<ReverbDattorro::Channel, 2> _chn;
    std::array<float, 128> _ring {};
    int _ring_w = 0;
    float _min_dly;
    float _freeze_coef;
    float _freeze_cur;
    float _freeze_target = 0;
    float _decay;
};

std::vector<float> noise(int n, unsigned seed, float amp)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amp, amp);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
    {
        x = dist(gen);
    }
    return v;
}

// Runs the tank and its plain rebuild side by side over the input in blocks of the given sizes (in
// turn), both frozen from sample `freeze_from` to `freeze_to`; y gets the tank, z the plain one.
void run_both(ReverbDattorro& tank, PlainTank& plain, const std::vector<float>& xl, const std::vector<float>& xr,
              std::vector<float>& yl, std::vector<float>& yr, std::vector<float>& zl, std::vector<float>& zr,
              const int (&blocks)[8], int freeze_from, int freeze_to)
{
    const int n = static_cast<int>(xl.size());
    bool frozen = false;
    for (int b = 0, pos = 0; pos < n; ++b)
    {
        const bool want = pos >= freeze_from && pos < freeze_to;
        if (want != frozen)
        {
            frozen = want;
            tank.set_freeze(frozen);
            plain.set_freeze(frozen);
        }
        const int len = std::min(blocks[b % 8], n - pos);
        const float* src[2] = { xl.data() + pos, xr.data() + pos };
        float* d1[2] = { yl.data() + pos, yr.data() + pos };
        float* d2[2] = { zl.data() + pos, zr.data() + pos };
        tank.process_block(d1, src, len);
        plain.process(d2, src, len);
        pos += len;
    }
}

} // namespace

TEST(ReverbDattorro, VectorTankEqualsThePlainElements)
{
    struct Case
    {
        double fs;
        float room;
        float cents;
        bool multi;
        float decay;
    };
    // Rooms below the chunk make half 1 wait for half 0; the 8 kHz shift of +96 semitones steps
    // the sawtooth by more than one per sample.
    const Case cases[] = {
        { 48000, 1.0f, 300, true, 0.8f },  { 44100, 2.5f, -700, false, 0.6f }, { 96000, 4.0f, 1200, true, 0.9f },
        { 48000, 0.004f, 50, true, 0.5f }, { 8000, 0.3f, 9600, false, 0.7f },  { 22050, 0.01f, -2400, true, 0.95f },
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(::testing::Message() << cs.fs << " Hz, room " << cs.room << ", " << cs.cents << " cents");
        auto tank = std::make_unique<ReverbDattorro>();
        tank->set_sample_freq(cs.fs);
        tank->set_decay(cs.decay);
        tank->set_diffusion(0.75f);
        tank->set_decay_diffusion(0.7f);
        tank->set_room_size(cs.room);
        tank->set_pitch_shift(cs.cents, cs.multi);
        tank->set_filter_output(30, float(0.4 * cs.fs));
        tank->set_filter_tank(float(0.002 * cs.fs), float(0.25 * cs.fs));
        tank->clear();
        PlainTank plain(*tank, cs.fs, cs.decay);

        // Six seconds: every drift target is drawn several times. Input stops after two seconds,
        // the tank freezes from 2.5 s to 4 s.
        const int n = int(cs.fs) * 6;
        auto xl = noise(n, 11, 0.5f);
        auto xr = noise(n, 12, 0.5f);
        std::fill(xl.begin() + 2 * int(cs.fs), xl.end(), 0.f);
        std::fill(xr.begin() + 2 * int(cs.fs), xr.end(), 0.f);
        const auto len_n = static_cast<std::size_t>(n);
        std::vector<float> yl(len_n), yr(len_n), zl(len_n), zr(len_n);
        const int blk_arr[] = { 64, 64, 37, 1, 64, 200, 13, 64 };
        double peak = 0;
        double diff = 0;
        run_both(*tank, plain, xl, xr, yl, yr, zl, zr, blk_arr, int(2.5 * cs.fs), 4 * int(cs.fs));
        for (int i = 0; i < n; ++i)
        {
            peak = std::max({ peak, double(std::fabs(zl[std::size_t(i)])), double(std::fabs(zr[std::size_t(i)])) });
            diff = std::max({ diff, double(std::fabs(yl[std::size_t(i)] - zl[std::size_t(i)])),
                              double(std::fabs(yr[std::size_t(i)] - zr[std::size_t(i)])) });
        }
        EXPECT_GT(peak, 0.01);
        EXPECT_LE(diff, 1e-6 * peak) << "largest difference " << diff << ", peak " << peak;
    }
}

// Settings whose modulated delays stay above a chunk for all or part of the time (no pitch shift,
// rooms down to where the drift takes the shortest delay below a chunk and to the floor, a floor
// above a chunk at 96 kHz) run in whole chunks of 64 while the freeze ramp is still; the plain tank
// keeps its shorter chunks. Each sample is computed the same way in both.

// Both tanks' outputs hold the same bits, and the plain one rang (so the comparison means something).
void expect_same_bits_with_a_tail(const std::vector<float>& yl, const std::vector<float>& yr,
                                  const std::vector<float>& zl, const std::vector<float>& zr)
{
    float peak = 0;
    int mismatch = 0;
    for (std::size_t i = 0; i < zl.size(); ++i)
    {
        peak = std::max(peak, std::fabs(zl[i]));
        mismatch += (yl[i] != zl[i] || yr[i] != zr[i]) ? 1 : 0;
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_EQ(mismatch, 0);
}

TEST(ReverbDattorro, WholeChunksEqualThePlainElementsExactly)
{
    struct Case
    {
        double fs;
        float room;
        float cents;
        bool multi;
    };
    const Case cases[] = { { 48000, 1.0f, 0, true },
                           { 48000, 0.3f, 0, false },
                           { 48000, 0.1575f, 0, false },
                           { 44100, 1.5f, -200, false },
                           { 96000, 0.02f, 0, false } };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(::testing::Message() << cs.fs << " Hz, room " << cs.room << ", " << cs.cents << " cents");
        auto tank = std::make_unique<ReverbDattorro>();
        tank->set_sample_freq(cs.fs);
        tank->set_decay(0.85f);
        tank->set_diffusion(1.0f);
        tank->set_decay_diffusion(1.0f);
        tank->set_room_size(cs.room);
        tank->set_pitch_shift(cs.cents, cs.multi);
        tank->set_filter_output(80, float(0.4 * cs.fs));
        tank->set_filter_tank(2.5f, float(0.45 * cs.fs));
        tank->clear();
        PlainTank plain(*tank, cs.fs, 0.85f);

        // Input for 1.75 s, frozen from 1.5 s to 2.25 s: the input fades out under the freeze ramp.
        // Blocks of the host's usual 64 and odd sizes.
        const int n = int(cs.fs) * 3;
        auto xl = noise(n, 21, 0.5f);
        auto xr = noise(n, 22, 0.5f);
        std::fill(xl.begin() + int(1.75 * cs.fs), xl.end(), 0.f);
        std::fill(xr.begin() + int(1.75 * cs.fs), xr.end(), 0.f);
        const auto len_n = static_cast<std::size_t>(n);
        std::vector<float> yl(len_n), yr(len_n), zl(len_n), zr(len_n);
        const int blk_arr[] = { 64, 64, 64, 64, 17, 64, 100, 3 };
        run_both(*tank, plain, xl, xr, yl, yr, zl, zr, blk_arr, int(1.5 * cs.fs), int(2.25 * cs.fs));
        expect_same_bits_with_a_tail(yl, yr, zl, zr);
    }
}

// Without pitch shift, rooms whose drift takes the all-passes below a chunk still run in whole
// chunks, the short all-passes in runs of their own: the first ones alone (0.2), the second ones
// too while the halves share the filters' loop (0.05), and everything down to the floor with the
// halves one after the other (0.004). The plain tank keeps its shorter chunks.
TEST(ReverbDattorro, ShortAllPassesInWholeChunksEqualThePlainElementsExactly)
{
    struct Case
    {
        double fs;
        float room;
    };
    const Case cases[] = { { 48000, 0.2f }, { 48000, 0.05f }, { 44100, 0.004f } };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(::testing::Message() << cs.fs << " Hz, room " << cs.room);
        auto tank = std::make_unique<ReverbDattorro>();
        tank->set_sample_freq(cs.fs);
        tank->set_decay(0.85f);
        tank->set_diffusion(1.0f);
        tank->set_decay_diffusion(1.0f);
        tank->set_room_size(cs.room);
        tank->set_pitch_shift(0, false);
        tank->set_filter_output(80, float(0.4 * cs.fs));
        tank->set_filter_tank(2.5f, float(0.45 * cs.fs));
        tank->clear();
        PlainTank plain(*tank, cs.fs, 0.85f);

        const int n = int(cs.fs) * 3;
        const auto xl = noise(n, 23, 0.5f);
        const auto xr = noise(n, 24, 0.5f);
        const auto len_n = static_cast<std::size_t>(n);
        std::vector<float> yl(len_n), yr(len_n), zl(len_n), zr(len_n);
        const int blk_arr[] = { 64, 64, 64, 64, 17, 64, 100, 3 };
        run_both(*tank, plain, xl, xr, yl, yr, zl, zr, blk_arr, n, n);
        expect_same_bits_with_a_tail(yl, yr, zl, zr);
    }
}

// The output mix taken into the tank's filter loop equals the tank's own output followed by the
// mix and the high-pass sample by sample: gain ramps within blocks, odd block sizes, a room small
// enough for the halves to run one after the other, and a block longer than a chunk.
TEST(ReverbDattorro, OutputMixEqualsMixAndHighPassAfterTheTank)
{
    for (const float room : { 1.0f, 0.004f })
    {
        SCOPED_TRACE(::testing::Message() << "room " << room);
        auto a = std::make_unique<ReverbDattorro>();
        a->set_sample_freq(48000);
        a->set_decay(0.8f);
        a->set_diffusion(0.7f);
        a->set_decay_diffusion(0.6f);
        a->set_room_size(room);
        a->set_pitch_shift(0, true);
        a->set_filter_output(80, 19000);
        a->set_filter_tank(2.5f, 12000);
        a->clear();
        auto b = std::make_unique<ReverbDattorro>(*a);

        const int n = 48000;
        const auto xl = noise(n, 31, 0.5f);
        const auto xr = noise(n, 32, 0.5f);
        const auto pl = noise(n, 33, 0.3f);
        const auto pr = noise(n, 34, 0.3f);
        const float c0 = 0.9995f, c1 = 0.0014f, c2 = 0.0007f;
        std::array<float, 2> s1 { 0.01f, -0.02f }, s2 { 0.3f, -0.1f };
        ReverbDattorro::OutputMix mix;
        mix._c0 = c0;
        mix._c1 = c1;
        mix._c2 = c2;
        mix._s1 = s1;
        mix._s2 = s2;
        const auto len_n = static_cast<std::size_t>(n);
        std::vector<float> yl(len_n), yr(len_n), zl(len_n), zr(len_n);
        const int blk_arr[] = { 64, 61, 1, 64, 130, 7, 64, 64 };
        int mismatch = 0;
        float peak = 0;
        for (int k = 0, pos = 0; pos < n; ++k)
        {
            const int len = std::min(blk_arr[k % 8], n - pos);
            // The gain ramps from block to block; the ramp position starts part-way into the block.
            const float g_beg = 0.1f * float(k % 5);
            const float g_step = 0.001f * float(k % 3) - 0.0005f;
            const int ramp_pos = k % 4;
            const float* src[2] = { xl.data() + pos, xr.data() + pos };
            float* d1[2] = { yl.data() + pos, yr.data() + pos };
            float* d2[2] = { zl.data() + pos, zr.data() + pos };
            mix._pre = { pl.data() + pos, pr.data() + pos };
            mix._gain_beg = g_beg;
            mix._gain_step = g_step;
            mix._pos = ramp_pos;
            a->process_block(d1, src, len, &mix);
            b->process_block(d2, src, len);
            for (int c = 0; c < 2; ++c)
            {
                float* z = d2[c];
                const float* p = (c == 0 ? pl.data() : pr.data()) + pos;
                for (int i = 0; i < len; ++i)
                {
                    const float x = p[i] + z[i] * (g_beg + float(ramp_pos + i) * g_step);
                    const float y = (c0 * x - c1 * s1[std::size_t(c)]) - s2[std::size_t(c)];
                    s1[std::size_t(c)] += c2 * y;
                    s2[std::size_t(c)] += c2 * s1[std::size_t(c)];
                    z[i] = y;
                    peak = std::max(peak, std::fabs(y));
                    mismatch += (z[i] != d1[c][i]) ? 1 : 0;
                }
            }
            pos += len;
        }
        EXPECT_GT(peak, 0.01f);
        EXPECT_EQ(mismatch, 0);
        EXPECT_EQ(mix._s1, s1);
        EXPECT_EQ(mix._s2, s2);
    }
}
