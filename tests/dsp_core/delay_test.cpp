// Delay lines: ring sizing, exact integer delays, fractional delay phase, moving delays, the margin
// copy, the reader's glide and crossfade transitions, and the ring-segment helper.
#include "mfx/dsp/dly/DelayLine.h"
#include "mfx/dsp/dly/DelayLineReader.h"
#include "mfx/dsp/dly/RingBufVectorizer.h"
#include "mfx/dsp/rspl/InterpolatorHermite43.h"
#include "mfx/dsp/rspl/InterpolatorLerp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>
#include <numbers>

namespace
{

using mfx::dsp::dly::DelayLine;
using mfx::dsp::dly::DelayLineReader;
using mfx::dsp::dly::RingBufVectorizer;
using mfx::dsp::rspl::InterpolatorHermite43;
using mfx::dsp::rspl::InterpolatorLerp;


TEST(DelayLine, FourSecondsAtCdRateWithHermiteSizesTheRing)
{
    InterpolatorHermite43 interp;
    DelayLine line;
    line.set_interpolator(interp);
    line.set_sample_freq(44100, 0);
    line.set_max_delay_time(4.0);
    // needed = 176400 + 4 - 1 = 176403 -> ring 2^18, storage ring + 4 margin samples.
    EXPECT_EQ(line.use_data().get_len(), 262144);
    EXPECT_EQ(line.use_data().get_mask(), 262143);
    EXPECT_EQ(line.use_data().use_storage().size(), 262148u);
    EXPECT_DOUBLE_EQ(line.do_get_min_delay_time(), 4.0 / 44100);
    EXPECT_DOUBLE_EQ(line.do_get_max_delay_time(), 4.0);
    // floor(441 - (4 - 1)) samples can be read at 10 ms before being written.
    EXPECT_EQ(line.do_estimate_max_one_shot_proc_w_feedback(0.01), 438);
    // The order of the setters does not matter.
    DelayLine other;
    other.set_max_delay_time(4.0);
    other.set_sample_freq(44100, 0);
    other.set_interpolator(interp);
    EXPECT_EQ(other.use_data().use_storage().size(), 262148u);
}

// Runs an input through a line in blocks: read (delay moving from d_beg to d_end per block, given in
// samples) before writing, as an effect does.
template <class I>
std::vector<float> run_line(const std::vector<float>& in, int blk, double d_beg, double d_end, double fs = 48000,
                            double max_time = 0.01)
{
    I interp;
    DelayLine line;
    line.set_interpolator(interp);
    line.set_sample_freq(fs, 0);
    line.set_max_delay_time(max_time);
    line.clear_buffers();
    std::vector<float> out(in.size());
    for (size_t pos = 0; pos < in.size(); pos += std::size_t(blk))
    {
        const int n = int(std::min<size_t>(std::size_t(blk), in.size() - pos));
        line.do_read_block(out.data() + pos, n, d_beg / fs, d_end / fs, 0);
        line.push_block(in.data() + pos, n);
    }
    return out;
}

TEST(DelayLine, IntegerDelaysAreExactThroughBothInterpolators)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> in(3000);
    for (float& x : in)
        x = dist(rng);
    // A 10 ms ring at 48 kHz is 512 samples: 3000 samples wrap it several times.
    for (int d : { 16, 17, 100, 333, 480 })
    {
        SCOPED_TRACE(d);
        const auto h = run_line<InterpolatorHermite43>(in, 16, d, d);
        const auto l = run_line<InterpolatorLerp>(in, 16, d, d);
        for (size_t t = size_t(d); t < in.size(); ++t)
        {
            ASSERT_EQ(h[t], in[t - size_t(d)]) << t;
            ASSERT_EQ(l[t], in[t - size_t(d)]) << t;
        }
        for (int t = 0; t < d; ++t)
            ASSERT_EQ(h[std::size_t(t)], 0.0f);
    }
}

// Phase lag of y against a sine of frequency f (cycles per sample), measured by correlating y with the
// sine and cosine of the reference over whole periods.
double measured_lag(const std::vector<float>& y, double f, size_t skip)
{
    double sc = 0, cc = 0;
    for (size_t t = skip; t < y.size(); ++t)
    {
        sc += y[t] * std::sin(2 * std::numbers::pi * f * double(t));
        cc += y[t] * std::cos(2 * std::numbers::pi * f * double(t));
    }
    return -std::atan2(cc, sc) / (2 * std::numbers::pi * f);
}

TEST(DelayLine, FractionalDelayOfASineHasTheRightPhaseLag)
{
    // Period 250 samples; 4000 measured samples are 16 whole periods.
    const double f = 0.004;
    std::vector<float> in(4000 + 500);
    for (size_t t = 0; t < in.size(); ++t)
        in[t] = float(std::sin(2 * std::numbers::pi * f * double(t)));
    for (double d : { 16.0, 20.25, 37.5, 123.37 })
    {
        SCOPED_TRACE(d);
        // Blocks of 16: every delay here is at least one block, so reads never reach unwritten samples.
        const auto h = run_line<InterpolatorHermite43>(in, 16, d, d);
        const auto l = run_line<InterpolatorLerp>(in, 16, d, d);
        EXPECT_NEAR(measured_lag(h, f, 500), d, 0.002);
        EXPECT_NEAR(measured_lag(l, f, 500), d, 0.01);
    }
}

TEST(DelayLine, DelayMovingAcrossABlockFollowsTheLinearRamp)
{
    // Linear interpolation reproduces a ramp exactly, so out[t] = (t - delay(t)) * scale.
    const double fs = 48000;
    InterpolatorLerp interp;
    DelayLine line;
    line.set_interpolator(interp);
    line.set_sample_freq(fs, 0);
    line.set_max_delay_time(0.01);
    std::vector<float> in(2048);
    for (size_t t = 0; t < in.size(); ++t)
        in[t] = float(t) * (1.0f / 1024);
    line.push_block(in.data(), 1024);
    const int n = 64;
    std::vector<float> out(n);
    const double d1 = 300.25, d2 = 100.75; // samples; reading speeds up
    line.do_read_block(out.data(), n, d1 / fs, d2 / fs, 0);
    for (int k = 0; k < n; ++k)
    {
        const double dk = d1 + (d2 - d1) * k / n;
        EXPECT_NEAR(out[std::size_t(k)], (1024 + k - dk) / 1024, 2e-5) << k;
    }
    // pos_in_block shifts the reading point: reading the second half alone gives the same samples.
    std::vector<float> half(n / 2);
    line.do_read_block(out.data(), n, d1 / fs, d1 / fs, 0);
    line.do_read_block(half.data(), n / 2, d1 / fs, d1 / fs, n / 2);
    for (int k = 0; k < n / 2; ++k)
        EXPECT_EQ(half[std::size_t(k)], out[std::size_t(n / 2 + k)]) << k;
}

TEST(DelayLine, BlocksCrossingTheRingEndRefreshTheMarginCopy)
{
    InterpolatorHermite43 interp;
    DelayLine line;
    line.set_interpolator(interp);
    line.set_sample_freq(1000, 0);
    line.set_max_delay_time(0.02); // needed = 20 + 3 -> ring 32, margin 4
    const auto& data = line.use_data();
    ASSERT_EQ(data.get_len(), 32);
    std::vector<float> blk(13);
    float v = 1;
    for (int round = 0; round < 9; ++round)
    {
        for (float& x : blk)
            x = v++;
        line.push_block(blk.data(), 13);
        const auto& st = data.use_storage();
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(st[std::size_t(32 + k)], st[std::size_t(k)]) << "round " << round;
    }
    // Sample by sample too.
    for (int k = 0; k < 40; ++k)
    {
        line.push_sample(-float(k));
        const auto& st = data.use_storage();
        for (int m = 0; m < 4; ++m)
            ASSERT_EQ(st[std::size_t(32 + m)], st[std::size_t(m)]);
    }
    EXPECT_EQ(line.get_write_pos(), (9 * 13 + 40) % 32);
}

// Reader fixture: a line fed with a ramp (value = sample index / 4096) and read through linear
// interpolation, so every output tells the delay it was read at.
class Reader : public testing::Test
{
protected:
    static constexpr double fs = 1000;
    void SetUp() override
    {
        _line.set_interpolator(_interp);
        _line.set_sample_freq(fs, 0);
        _line.set_max_delay_time(1.0);
        _reader.set_delay_line(_line);
        _reader.set_tmp_buf(_tmp.data(), int(_tmp.size()));
        _reader.set_resampling_range(-4, 4);
        _reader.set_crossfade(32);
    }
    // Reads n samples then writes n ramp samples; returns the outputs.
    std::vector<float> step(int n)
    {
        std::vector<float> out(static_cast<std::size_t>(n)), in(static_cast<std::size_t>(n));
        _reader.read_data(out.data(), n);
        for (int k = 0; k < n; ++k)
            in[std::size_t(k)] = float(_t + k) / 4096;
        _line.push_block(in.data(), n);
        _t += n;
        return out;
    }
    double value_at(double t) const { return t / 4096; }

    InterpolatorLerp _interp;
    DelayLine _line;
    DelayLineReader _reader;
    std::vector<float> _tmp = std::vector<float>(16);
    long _t = 0;
};

TEST_F(Reader, ZeroTransitionLengthCrossfadesOverTheCrossfadeLength)
{
    _reader.set_delay_time(0.2, 0);
    _reader.clear_buffers();
    step(400);
    _reader.set_delay_time(0.1, 0);
    EXPECT_TRUE(_reader.is_crossfading());
    const long t0 = _t;
    std::vector<float> out;
    for (int b = 0; b < 3; ++b) // 3 x 16 samples: the crossfade spans 32 of them, in scratch-sized pieces
    {
        const auto o = step(16);
        out.insert(out.end(), o.begin(), o.end());
    }
    for (int k = 0; k < 48; ++k)
    {
        const double old_v = value_at(double(t0 + k) - 200);
        const double new_v = value_at(double(t0 + k) - 100);
        const double g = std::min(k / 32.0, 1.0);
        EXPECT_NEAR(out[std::size_t(k)], old_v + g * (new_v - old_v), 1e-5) << k;
    }
    EXPECT_FALSE(_reader.is_ramping());
    EXPECT_DOUBLE_EQ(_reader.get_delay_time(), 0.1);
}

TEST_F(Reader, GlideWithinTheSpeedRangeBendsTheReadPosition)
{
    _reader.set_delay_time(0.3, 0);
    _reader.clear_buffers();
    step(500);
    // 0.3 s -> 0.2 s over 50 samples: speed 1000 x 0.1 / 50 + 1 = 3, within 4.
    _reader.set_delay_time(0.2, 50);
    EXPECT_TRUE(_reader.is_ramping());
    EXPECT_FALSE(_reader.is_crossfading());
    const long t0 = _t;
    std::vector<float> out;
    for (int b = 0; b < 5; ++b)
    {
        const auto o = step(16);
        out.insert(out.end(), o.begin(), o.end());
    }
    for (int k = 0; k < 80; ++k)
    {
        const double d = (k < 50) ? 300.0 - 100.0 * k / 50.0 : 200.0;
        EXPECT_NEAR(out[std::size_t(k)], value_at(double(t0 + k) - d), 2e-5) << k;
    }
    EXPECT_FALSE(_reader.is_ramping());
}

TEST_F(Reader, SpeedOutsideTheRangeCrossfadesAndNegativeSpeedReadsBackwards)
{
    _reader.set_delay_time(0.3, 0);
    _reader.clear_buffers();
    step(500);
    // Speed 1000 x 0.2 / 50 + 1 = 5 > 4: crossfade.
    _reader.set_delay_time(0.1, 50);
    EXPECT_TRUE(_reader.is_crossfading());
    step(64);
    // Speed 1000 x (0.1 - 0.3) / 50 + 1 = -3 >= -4: glide, reading backwards.
    _reader.set_delay_time(0.3, 50);
    EXPECT_TRUE(_reader.is_ramping());
    EXPECT_FALSE(_reader.is_crossfading());
    const auto o = step(32);
    for (int k = 1; k < 32; ++k)
        EXPECT_LT(o[std::size_t(k)], o[std::size_t(k - 1)]) << k;
}

TEST_F(Reader, RequestDuringACrossfadeWaitsForItsEnd)
{
    _reader.set_delay_time(0.3, 0);
    _reader.clear_buffers();
    step(500);
    _reader.set_delay_time(0.1, 0); // crossfade over 32 samples
    step(8);
    // Waits: 100 samples from now, of which 24 remain after the crossfade; 0.1 -> 0.12 over 76
    // samples is a glide (speed 1000 x -0.02 / 76 + 1 = 0.74).
    _reader.set_delay_time(0.12, 100);
    EXPECT_TRUE(_reader.is_crossfading());
    step(24);
    EXPECT_TRUE(_reader.is_ramping());
    EXPECT_FALSE(_reader.is_crossfading());
    const long t0 = _t;
    const auto o = step(76);
    for (int k = 0; k < 76; ++k)
        EXPECT_NEAR(o[std::size_t(k)], value_at(double(t0 + k) - (100.0 + 20.0 * k / 76.0)), 2e-5) << k;
    EXPECT_FALSE(_reader.is_ramping());
    EXPECT_NEAR(_reader.get_delay_time(), 0.12, 1e-12);

    // A waiting request whose deadline has run out when the crossfade ends starts as a crossfade.
    _reader.set_delay_time(0.3, 0);
    step(4);
    _reader.set_delay_time(0.25, 10);
    step(28);
    EXPECT_TRUE(_reader.is_crossfading());
    step(32);
    EXPECT_FALSE(_reader.is_ramping());
    EXPECT_DOUBLE_EQ(_reader.get_delay_time(), 0.25);
}

TEST_F(Reader, ClearBuffersJumpsToTheFinalDelay)
{
    _reader.set_delay_time(0.3, 0);
    _reader.clear_buffers();
    step(500);
    _reader.set_delay_time(0.2, 0);
    step(4);
    _reader.set_delay_time(0.15, 40); // waiting target
    _reader.clear_buffers();
    EXPECT_FALSE(_reader.is_ramping());
    EXPECT_DOUBLE_EQ(_reader.get_delay_time(), 0.15);
    const long t0 = _t;
    const auto o = step(16);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(o[std::size_t(k)], value_at(double(t0 + k) - 150), 1e-5);
}

TEST_F(Reader, DelaysOutsideTheLineAreHeldToItsRange)
{
    for (double d : { -1.0, 0.0, 5.0, double(NAN), double(INFINITY), -double(INFINITY) })
    {
        SCOPED_TRACE(d);
        _reader.set_delay_time(d, 0);
        _reader.clear_buffers();
        const double cur = _reader.get_delay_time();
        EXPECT_GE(cur, _line.do_get_min_delay_time());
        EXPECT_LE(cur, _line.do_get_max_delay_time());
        for (float x : step(64))
            ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(DelayLineReaderGuards, MissingScratchBufferJumpsInsteadOfHanging)
{
    InterpolatorHermite43 interp;
    DelayLine line;
    line.set_interpolator(interp);
    line.set_sample_freq(48000, 0);
    line.set_max_delay_time(0.1);
    DelayLineReader reader;
    reader.set_delay_line(line);
    reader.set_delay_time(0.01, 0);
    reader.clear_buffers();
    reader.set_delay_time(0.02, 0); // a crossfade, but no scratch buffer was given
    std::vector<float> out(64, 1.0f);
    reader.read_data(out.data(), 64);
    EXPECT_FALSE(reader.is_ramping());
    EXPECT_DOUBLE_EQ(reader.get_delay_time(), 0.02);
}

TEST(DelayLineGuards, SampleRatesAndOddRequestsStayFiniteAndInBounds)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dly(-0.01, 0.06);
    std::uniform_int_distribution<int> len(-3, 200);
    for (double fs : { 8000.0, 44100.0, 96000.0, 384000.0 })
    {
        SCOPED_TRACE(fs);
        InterpolatorHermite43 interp;
        DelayLine line;
        line.set_interpolator(interp);
        line.set_sample_freq(fs, 0);
        line.set_max_delay_time(0.05);
        line.clear_buffers();
        DelayLineReader reader;
        std::vector<float> tmp(64);
        reader.set_delay_line(line);
        reader.set_tmp_buf(tmp.data(), 64);
        reader.set_resampling_range(-4, 4);
        reader.set_crossfade(256);
        std::vector<float> buf(256);
        for (int b = 0; b < 400; ++b)
        {
            if (b % 7 == 0)
                reader.set_delay_time((b % 21 == 0) ? double(NAN) : dly(rng), len(rng));
            const int n = 1 + b % 64;
            reader.read_data(buf.data(), n);
            for (int k = 0; k < n; ++k)
                ASSERT_TRUE(std::isfinite(buf[std::size_t(k)]));
            for (int k = 0; k < n; ++k)
                buf[std::size_t(k)] = float(std::sin(0.01 * (b * 64 + k)));
            line.push_block(buf.data(), n);
        }
        // Zero and negative lengths do nothing.
        reader.read_data(buf.data(), 0);
        reader.read_data(buf.data(), -5);
        line.push_block(buf.data(), 0);
        line.push_block(buf.data(), -5);
        line.do_read_block(buf.data(), 0, 0.01, 0.01, 0);
        line.do_read_block(buf.data(), -1, 0.01, 0.01, 0);
        // Delays of NaN, negative and beyond the ring read from inside it.
        line.do_read_block(buf.data(), 64, double(NAN), 0.01, 0);
        line.do_read_block(buf.data(), 64, -0.5, 100.0, 0);
        line.do_read_block(buf.data(), 64, 1e12, -1e12, 0);
        for (int k = 0; k < 64; ++k)
            ASSERT_TRUE(std::isfinite(buf[std::size_t(k)]));
    }
    // A line that was never sized reads zeros and ignores writes.
    InterpolatorLerp interp;
    DelayLine bare;
    bare.set_interpolator(interp);
    float x[4] = { 1, 2, 3, 4 };
    bare.push_block(x, 4);
    bare.push_sample(1);
    bare.do_read_block(x, 4, 0.001, 0.001, 0);
    for (float v : x)
        EXPECT_EQ(v, 0.0f);
    // Shrinking the ring below the minimum delay keeps the write position inside it.
    DelayLine shrink;
    shrink.set_interpolator(interp);
    shrink.set_sample_freq(44100, 0);
    shrink.set_max_delay_time(0.1);
    for (int k = 0; k < 3000; ++k)
        shrink.push_sample(1.0f);
    shrink.set_max_delay_time(1e-6);
    EXPECT_LT(shrink.get_write_pos(), shrink.use_data().get_len());
    shrink.push_sample(1.0f);
}

TEST(RingBufVectorizer, SegmentsNeverCrossTheRingEndAndCoverTheBlock)
{
    struct Case
    {
        int len;
        int nbr_spl;
        std::vector<int> pos;
        std::vector<int> segs;
    };
    const Case cases[] = {
        { 16, 20, { 3, 10 }, { 6, 7, 7 } },
        { 8, 5, { 0 }, { 5 } },
        { 8, 17, { 7 }, { 1, 8, 8 } },
        { 32, 40, { 31, 0, 15 }, { 1, 16, 15, 1, 7 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.len);
        RingBufVectorizer rbv(c.len);
        rbv.start(c.nbr_spl, c.pos.data(), int(c.pos.size()));
        std::vector<int> cur = c.pos;
        std::vector<int> segs;
        while (rbv.is_rem_elt())
        {
            const int seg = rbv.get_seg_len();
            segs.push_back(seg);
            for (size_t k = 0; k < cur.size(); ++k)
            {
                EXPECT_EQ(rbv.get_curs_pos(int(k)), cur[k]);
                EXPECT_LE(cur[k] + seg, c.len);
                cur[k] = (cur[k] + seg) % c.len;
            }
            rbv.next();
        }
        EXPECT_EQ(segs, c.segs);
    }
    // Out-of-range positions are wrapped; an empty ring has nothing to do.
    RingBufVectorizer rbv(8);
    rbv.start(4, { 13, -1 });
    EXPECT_EQ(rbv.get_curs_pos(0), 5);
    EXPECT_EQ(rbv.get_curs_pos(1), 7);
    EXPECT_EQ(rbv.get_seg_len(), 1);
    RingBufVectorizer none(0);
    none.start(10, { 0 });
    EXPECT_FALSE(none.is_rem_elt());
}

} // namespace
