// Comb/all-pass cores, fractional delay lines and the plate tank.
#include "mfx/dsp/spat/ApfLine.h"
#include "mfx/dsp/spat/DelayAllPass.h"
#include "mfx/dsp/spat/DelayFrac.h"
#include "mfx/dsp/spat/ReverbDattorro.h"
#include "mfx/dsp/spat/fv/FreeverbCore.h"
#include "revmodel/revmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>
#include <numbers>

using mfx::dsp::spat::ReverbDattorro;
using mfx::dsp::spat::fv::FreeverbCore;

namespace
{


// The same seed gives the same samples, so runs can be repeated. The standard does not fix the
// algorithm of the distribution, so the values may differ between standard libraries and no test
// should expect particular ones.
std::vector<float> noise(int n, unsigned seed, float amp = 1)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amp, amp);
    std::vector<float> v(std::size_t(n), 0.f);
    for (auto& x : v)
    {
        x = dist(gen);
    }
    return v;
}

// Sums squares over the half-open range [beg, end). The cast makes each product and the sum
// double, which keeps long sums of small floats accurate. end must not exceed the size of v.
double energy(const std::vector<float>& v, std::size_t beg, std::size_t end)
{
    double e = 0;
    for (std::size_t i = beg; i < end; ++i)
    {
        e += double(v[i]) * v[i];
    }
    return e;
}

bool all_finite(const float* p, int n)
{
    for (int i = 0; i < n; ++i)
    {
        if (!std::isfinite(p[i]))
        {
            return false;
        }
    }
    return true;
}

} // namespace

// Checks that comb and all-pass delays are their base lengths times one whole multiplier taken
// from the sample rate.
TEST(FreeverbCore, LengthsFollowTheRate)
{
    struct Case
    {
        double fs;
        int m;
    };
    // The expected multipliers are fs / 44100 rounded to the nearest integer, but at least 1.
    // 384000 gives 8.71 and so 9, 192000 gives 4.35 and so 4, and 8000 gives 0.18, which is raised
    // to 1 so that no delay becomes zero.
    const Case cases[] = { { 8000, 1 },  { 11025, 1 }, { 22050, 1 },  { 44100, 1 }, { 48000, 1 },
                           { 88200, 2 }, { 96000, 2 }, { 192000, 4 }, { 384000, 9 } };
    // One core goes through all the rates, so each pass also checks that lines sized for the
    // previous rate are sized again.
    auto core = std::make_unique<FreeverbCore>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fs);
        EXPECT_EQ(FreeverbCore::compute_len_mult(c.fs), c.m);
        core->set_sample_freq(c.fs);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int k = 0; k < 8; ++k)
            {
                const auto& comb = core->_chn_arr[std::size_t(ch)]._comb_arr[std::size_t(k)];
                const int d = c.m * FreeverbCore::_comb_len_arr[ch][k];
                EXPECT_EQ(comb.get_delay(), d);
                // The range from 2 * d up to but not including 4 * d holds exactly one power of
                // two. For d = 1116 the bounds are 2232 and 4464, and that power is 4096.
                EXPECT_GE(comb.get_buf_len(), 2 * d);
                EXPECT_LT(comb.get_buf_len(), 4 * d);
            }
            EXPECT_EQ(core->_chn_arr[std::size_t(ch)]._ap_arr[3].get_delay(), c.m * 225);
        }
    }
}

TEST(FreeverbCore, ImpulseArrivesAtTheShortestComb)
{
    auto core = std::make_unique<FreeverbCore>();
    core->set_sample_freq(44100);
    // Without feedback or damping each comb is a plain delay, so the impulse leaves it once and
    // unscaled.
    core->set_feedback(0);
    core->set_damping(0);
    std::vector<float> x(2000, 0.f), y(2000);
    x[0] = 1;
    core->process_block(y.data(), x.data(), 0, 2000);
    for (int i = 0; i < 1116; ++i)
    {
        ASSERT_EQ(y[std::size_t(i)], 0.f) << i;
    }
    // Each of the four all-passes passes its first input negated at once.
    EXPECT_EQ(y[1116], 1.f);
}

TEST(FreeverbCore, AgreesWithTheReverbModel)
{
    // Same network: the model scales its input by 0.015 and keeps f times the comb state.
    struct Case
    {
        float fdbk, damp;
    };
    for (const Case c : { Case { 0.84f, 0.2f }, Case { 0.5f, 0.7f }, Case { 0.98f, 0.0f } })
    {
        SCOPED_TRACE(c.fdbk);
        auto core = std::make_unique<FreeverbCore>();
        auto model = std::make_unique<revmodel>();
        core->set_sample_freq(44100);
        core->set_feedback(c.fdbk);
        core->set_damping(c.damp);
        model->roomsize = c.fdbk;
        model->damp = c.damp;
        // With wet and width at 1, wet1 is 1 and wet2 is 0, so the mono output holds the left
        // network alone, without the dry signal. That makes it comparable with channel 0 of the
        // core.
        model->wet = 1;
        model->width = 1;
        model->dry = 0;
        model->update();
        const int n = 20000;
        auto x = noise(n, 7, 0.5f);
        // Noise drives only the first 3000 samples. The other 17000 compare the free decay, where
        // a small difference in feedback or damping would grow with each pass round the loops.
        std::fill(x.begin() + 3000, x.end(), 0.f);
        // y_model starts as a copy of the input because processmono works in place. The core has
        // no input gain of its own, so its input is scaled by hand below.
        std::vector<float> scaled(x.size()), y_core(x.size()), y_model(x);
        for (int i = 0; i < n; ++i)
        {
            scaled[std::size_t(i)] = x[std::size_t(i)] * 0.015f;
        }
        core->process_block(y_core.data(), scaled.data(), 0, n);
        model->processmono(y_model.data(), unsigned(n));
        double max_abs = 0, max_diff = 0;
        for (int i = 0; i < n; ++i)
        {
            max_abs = std::max(max_abs, double(std::fabs(y_core[std::size_t(i)])));
            max_diff = std::max(max_diff, double(std::fabs(y_core[std::size_t(i)] - y_model[std::size_t(i)])));
        }
        // Rules out two silent outputs, which would agree without proving anything.
        EXPECT_GT(max_abs, 0.01);
        // The bound comes to one thousandth of the peak. The two do not share the same order of
        // operations, so they differ by rounding and exact equality cannot be asked for.
        EXPECT_LT(max_diff, 1e-5 * max_abs * 100);
    }
}

TEST(FreeverbCore, BlockSplitsDoNotChangeTheOutput)
{
    const int n = 6000;
    const auto x = noise(n, 3);
    auto ref = std::make_unique<FreeverbCore>();
    ref->set_sample_freq(48000);
    ref->set_feedback(0.9f);
    ref->set_damping(0.3f);
    // Copied after the settings and before any sample is processed, so both cores start with equal
    // parameters and empty lines.
    auto split = std::make_unique<FreeverbCore>(*ref);
    std::vector<float> y_ref(x.size()), y(x);
    ref->process_block(y_ref.data(), x.data(), 1, n);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> dist(1, 600); // beyond the shortest all-pass length
    int pos = 0;
    while (pos < n)
    {
        // The first 50 samples go one at a time, then blocks are random, up to 600 samples. A
        // block longer than an all-pass delay must reuse output produced within that same block,
        // which is where a block-wise loop could go wrong.
        const int len = std::min(n - pos, (pos < 50) ? 1 : dist(gen));
        // y starts as a copy of x, and each block overwrites only what it has just read, so the
        // input further on is still intact.
        split->process_block(y.data() + pos, y.data() + pos, 1, len); // in place
        pos += len;
    }
    // An empty block, made after the last sample, must leave the output and the core as they are.
    split->process_block(y.data(), y.data(), 1, 0);
    EXPECT_EQ(y, y_ref);
}

// The core runs its combs four to a loop: each channel's output holds the bits of its combs run one
// by one and summed in comb order, then its all-passes, at rates whose lengths wrap the rings at
// different samples, over blocks of any length.
TEST(FreeverbCore, CombsInFoursEqualTheCombsOneByOne)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const float fdbk : { 0.84f, 0.995f })
        {
            SCOPED_TRACE(testing::Message() << fs << " " << fdbk);
            auto core = std::make_unique<FreeverbCore>();
            core->set_sample_freq(fs);
            core->set_feedback(fdbk);
            core->set_damping(0.35f);
            // ref only supplies its lines and settings: its combs and all-passes are called one by
            // one below, and its own process_block is never used.
            auto ref = std::make_unique<FreeverbCore>(*core);
            const int n = 9000;
            const auto x = noise(n, 11);
            std::mt19937 gen(3);
            std::uniform_int_distribution<int> dist(1, 300);
            for (int c = 0; c < FreeverbCore::_nbr_chn; ++c)
            {
                // Fresh buffers for each channel. The channels have separate lines, so channel 1
                // still starts from silence after channel 0 has run.
                std::vector<float> y(x), y_ref(x.size()), tmp(x.size());
                auto& chn = ref->_chn_arr[std::size_t(c)];
                int pos = 0;
                while (pos < n)
                {
                    // Both sides use the same block length, so any difference comes from the
                    // grouping of the combs and not from the split.
                    const int len = std::min(n - pos, dist(gen));
                    core->process_block(y.data() + pos, y.data() + pos, c, len); // in place
                    float* out = y_ref.data() + pos;
                    // The first comb writes straight into out and the others are added in order of
                    // k. Float addition is not associative, so another order could change the last
                    // bits and fail the exact comparison.
                    chn._comb_arr[0].process_block(out, x.data() + pos, len);
                    for (int k = 1; k < FreeverbCore::_nbr_combs; ++k)
                    {
                        chn._comb_arr[std::size_t(k)].process_block(tmp.data(), x.data() + pos, len);
                        for (int i = 0; i < len; ++i)
                            out[i] += tmp[std::size_t(i)];
                    }
                    // Runs in place on the finished comb sum, in series, each all-pass taking the
                    // output of the one before.
                    for (auto& ap : chn._ap_arr)
                        ap.process_block(out, out, len);
                    pos += len;
                }
                EXPECT_EQ(y, y_ref) << "channel " << c;
            }
        }
}

// Fills the core with noise, freezes it and compares the energy of two distant seconds. It then
// poisons the core with NaN and checks that a clear brings back exact silence.
TEST(FreeverbCore, FreezeHoldsTheTailAndClearSilences)
{
    auto core = std::make_unique<FreeverbCore>();
    const double fs = 44100;
    core->set_sample_freq(fs);
    core->set_feedback(0.8f);
    core->set_damping(0.3f);
    const int n = int(fs) * 6;
    auto x = noise(n, 9, 0.03f);
    std::vector<float> y(x.size());
    core->process_block(y.data(), x.data(), 0, 8000);
    // Freeze as the owner does: lossless combs and no input.
    core->set_feedback(1);
    core->set_damping(0);
    // The input must stop as well: with a feedback of 1, new samples would pile up in the combs
    // without ever fading.
    std::fill(x.begin() + 8000, x.end(), 0.f);
    core->process_block(y.data() + 8000, x.data() + 8000, 0, n - 8000);
    // Second 1 to 2 lies wholly after the freeze, which starts at sample 8000, or about 0.18 s.
    // Second 5 to 6 has the same length, so the ratio of the two energies measures loss or growth
    // alone.
    const double e1 = energy(y, std::size_t(fs), std::size_t(2 * fs));
    const double e5 = energy(y, std::size_t(5 * fs), std::size_t(6 * fs));
    // Keeps the ratio below from dividing by zero when the tail is silent.
    EXPECT_GT(e1, 0);
    EXPECT_NEAR(e5 / e1, 1.0, 0.05);

    // NaN in the loop stays until a clear; afterwards silence in gives silence out.
    std::vector<float> bad(64, std::numeric_limits<float>::quiet_NaN()), out(64);
    core->process_block(out.data(), bad.data(), 0, 64);
    core->clear_buffers();
    std::vector<float> zero(4000, 0.f), out2(4000);
    // 4000 samples take the content of the 1116-sample comb round more than three times, so
    // anything left in it would have come out by then.
    core->process_block(out2.data(), zero.data(), 0, 4000);
    for (float v : out2)
    {
        ASSERT_EQ(v, 0.f);
    }
}

TEST(RevModel, GainsImpulseFreezeAndMute)
{
    auto m = std::make_unique<revmodel>();
    struct WidthCase
    {
        float h, w1, w2;
    };
    // The expected gains follow wet1 = wet * (1 + width) / 2 and wet2 = wet * (1 - width) / 2. For
    // wet 2 and width 0.5 that gives 1.5 and 0.5. Fields take effect through update(), so it is
    // called for each case.
    for (const WidthCase c : { WidthCase { 1, 2, 0 }, WidthCase { 0, 1, 1 }, WidthCase { 0.5f, 1.5f, 0.5f } })
    {
        m->wet = 2;
        m->width = c.h;
        m->update();
        EXPECT_FLOAT_EQ(m->wet1, c.w1);
        EXPECT_FLOAT_EQ(m->wet2, c.w2);
    }
    // Dry only: the input comes back unchanged.
    m->wet = 0;
    m->dry = 1;
    m->update();
    auto x = noise(500, 1);
    auto y = x;
    m->processmono(y.data(), 500);
    EXPECT_EQ(x, y);

    // Impulse: silence up to 1115, then 0.015 W1 at 1116.
    auto imp = std::make_unique<revmodel>();
    // dry is left at its default. The loop below asks for zero at index 0, where the impulse
    // enters, so that default has to be 0.
    imp->wet = 0.5f;
    imp->width = 1;
    imp->update();
    std::vector<float> io(1200, 0.f);
    io[0] = 1;
    imp->processmono(io.data(), 1200);
    for (int i = 0; i < 1116; ++i)
    {
        ASSERT_EQ(io[std::size_t(i)], 0.f) << i;
    }
    EXPECT_FLOAT_EQ(io[1116], 0.015f * 0.5f);

    // Frozen: no decay, no new input, and mute keeps the content.
    auto a = std::make_unique<revmodel>();
    auto b = std::make_unique<revmodel>();
    auto fill = noise(5000, 2, 0.5f);
    // Both models get the same fill and are frozen in the same state, so afterwards they can
    // differ only through the mute and the input given to b.
    for (auto* r : { a.get(), b.get() })
    {
        auto tmp = fill;
        r->processmono(tmp.data(), 5000);
        r->mode = 1;
        r->update();
    }
    b->mute();
    std::vector<float> ya(44100 * 4, 0.f);
    auto yb = noise(44100 * 4, 3); // b gets loud input, which must be ignored
    a->processmono(ya.data(), unsigned(ya.size()));
    b->processmono(yb.data(), unsigned(yb.size()));
    // Bit equality proves two things at once: mute left the frozen content of b alone, and its
    // loud input never entered the loops.
    EXPECT_EQ(ya, yb);
    const double e1 = energy(ya, 0, 44100);
    const double e4 = energy(ya, 3 * 44100, 4 * 44100);
    EXPECT_GT(e1, 0);
    EXPECT_NEAR(e4 / e1, 1.0, 0.05);
    // Unfrozen, mute silences it, even after NaN and infinite input.
    a->mode = 0;
    a->update();
    std::vector<float> bad(300, std::numeric_limits<float>::infinity());
    bad[7] = std::numeric_limits<float>::quiet_NaN();
    a->processmono(bad.data(), 300);
    // Must come after the update that ends the freeze, because a frozen model keeps its content
    // when muted.
    a->mute();
    std::vector<float> z(3000, 0.f);
    a->processmono(z.data(), 3000);
    for (float v : z)
    {
        ASSERT_EQ(v, 0.f);
    }
}

TEST(DelayFrac, SizesAndInterpolationPhases)
{
    mfx::dsp::spat::DelayFrac<float, 6> d;
    d.set_max_len(100);
    // 100 rounded up to a power of two would be 128. The ring is larger because it needs room
    // beyond the longest delay.
    EXPECT_EQ(d.get_buf_len(), 256);
    d.set_max_len(1);
    // The same object goes from 256 down to 64, so a smaller maximum must really shorten the ring.
    EXPECT_EQ(d.get_buf_len(), 64);
    const auto& ph = mfx::dsp::spat::DelayFrac<float, 6>::use_phase_arr();
    // At phase 0 all the weight is on one tap, so a delay of whole samples returns the stored
    // value exactly, without interpolation error.
    EXPECT_EQ(ph[0][0], 0.f);
    EXPECT_EQ(ph[0][1], 0.f);
    EXPECT_EQ(ph[0][2], 1.f);
    EXPECT_EQ(ph[0][3], 0.f);
    // Catmull-Rom midpoint: (-1, 9, 9, -1) / 16.
    EXPECT_FLOAT_EQ(ph[32][0], -1.f / 16);
    EXPECT_FLOAT_EQ(ph[32][1], 9.f / 16);
    EXPECT_FLOAT_EQ(ph[32][2], 9.f / 16);
    EXPECT_FLOAT_EQ(ph[32][3], -1.f / 16);
    for (const auto& r : ph)
    {
        // Weights that sum to 1 pass a constant signal at unit gain at every phase, so the level
        // does not ripple as a delay moves.
        EXPECT_NEAR(r[0] + r[1] + r[2] + r[3], 1.f, 1e-6f);
    }
}

// Three parts: a fixed fractional delay checked against a shifted sine, the all-pass recurrence
// checked against a plain double version, and a delay that changes with every sample.
TEST(DelayAllPass, FractionalDelayAndAllPassRecurrence)
{
    // g = 0: a pure delay of k + phase/64 samples on a slow sine.
    mfx::dsp::spat::DelayAllPass<float, 6> ap;
    ap.set_max_len(200);
    ap.set_coef(0);
    // Delays are given in 1/64 of a sample: 37 * 64 + 20 = 2388 stands for 37.3125 samples.
    const int d = 37 * 64 + 20;
    ap.set_delay(d);
    const int n = 1000;
    std::vector<float> x(n), y(n);
    const double f = 0.01;
    for (int i = 0; i < n; ++i)
    {
        x[std::size_t(i)] = float(std::sin(2 * std::numbers::pi * f * i));
    }
    ap.process_block(y.data(), x.data(), n);
    // The first 100 samples are skipped. The line starts empty, so before about sample 38 the
    // output cannot match a sine that runs on into negative time.
    for (int i = 100; i < n; ++i)
    {
        ASSERT_NEAR(y[std::size_t(i)], std::sin(2 * std::numbers::pi * f * (i - d / 64.0)), 1e-4) << i;
    }

    // Integer delay D with g: v(n) = x(n) - g v(n-D); y(n) = v(n-D) + g v(n), in any block split.
    const float g = 0.6f;
    const int dd = 23;
    mfx::dsp::spat::DelayAllPass<float, 6> ap2;
    ap2.set_max_len(50);
    ap2.set_coef(g);
    ap2.set_delay(dd * 64);
    const auto in = noise(n, 4);
    std::vector<float> out(in);
    int pos = 0;
    // The lengths must add up to n: 1 + 5 + 22 + 64 + 300 + 608 = 1000. Those up to 22 stay below
    // the 23-sample delay, while the longer ones need values of v made within the same block.
    for (int len : { 1, 5, 22, 64, 300, 608 })
    {
        ap2.process_block(out.data() + pos, out.data() + pos, len);
        pos += len;
    }
    std::vector<double> v(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
    {
        // Before sample dd the delayed value is 0, which matches a line that starts out empty.
        const double vd = (i >= dd) ? v[std::size_t(i - dd)] : 0.0;
        v[std::size_t(i)] = in[std::size_t(i)] - g * vd;
        ASSERT_NEAR(out[std::size_t(i)], vd + g * v[std::size_t(i)], 1e-5) << i;
    }

    // Per-sample delays changing by less than a sample per output give a continuous output.
    mfx::dsp::spat::DelayAllPass<float, 6> ap3;
    ap3.set_max_len(300);
    ap3.set_coef(0);
    std::vector<int> dl(n);
    for (int i = 0; i < n; ++i)
    {
        // The delay falls by 10/64 of a sample per output, from 200 samples to 2810 / 64, about
        // 43.9, at the last one. That stays above the chunk length of 32, so no chunk reads
        // samples it has yet to write.
        dl[std::size_t(i)] = 200 * 64 - i * 10;
    }
    std::vector<float> y3(n);
    for (int p = 0; p < n; p += 32) // chunks shorter than the smallest delay
    {
        ap3.process_block_var_dly(y3.data() + p, x.data() + p, dl.data() + p, std::min(32, n - p));
    }
    // The delay never exceeds 200 samples, so from index 300 on each read falls on recorded input.
    // At 300 it is 9800 / 64, about 153 samples.
    for (int i = 300; i < n; ++i)
    {
        ASSERT_NEAR(y3[std::size_t(i)], std::sin(2 * std::numbers::pi * f * (i - dl[std::size_t(i)] / 64.0)), 1e-4)
            << i;
    }
}

// A delay of 0 must return the block just passed in, so new samples have to be in the line before
// it is read. A delay as long as the block must then return the whole previous block.
TEST(DelayLinePlain, ZeroDelayAndRunLengthDelay)
{
    mfx::dsp::spat::DelayLinePlain d;
    d.set_max_len(100);
    d.set_delay(0);
    auto x = noise(64, 1);
    auto y = x;
    d.process_block(y.data(), 64);
    EXPECT_EQ(x, y);
    d.set_delay(64);
    auto x2 = noise(64, 2);
    auto y2 = x2;
    d.process_block(y2.data(), 64);
    EXPECT_EQ(y2, x);
}

namespace
{

// Writes runs of 1 to 64 samples into b in place where it takes them (write_block where it refuses)
// and into a with write_block; after every run both lines hold the same bits, the head repeated
// past the end of the ring included. Returns how many runs b refused.
template <typename Line>
int compare_in_place_runs(Line& a, Line& b, int ring, int guard, int runs, int stride, uint32_t seed)
{
    const auto x = noise(64, seed);
    int refused = 0;
    // Stops at the first failure: once the lines differ, the runs that follow would only repeat
    // the same report.
    for (int k = 0; k < runs && !::testing::Test::HasFailure(); ++k)
    {
        // Lengths stay within 1 to 64. An odd stride visits all 64 of them in 64 runs; a stride of
        // 37 starts with 1, 38, 11.
        const int n = 1 + (k * stride) % 64;
        float* run = b.begin_write(n);
        if (run == nullptr)
        {
            ++refused;
            // Refusal is allowed only when the run goes past the end of the ring. One that ends
            // exactly there, with position + n equal to ring, must be accepted. The check also
            // relies on begin_write leaving the position alone when it refuses.
            EXPECT_GT(b.get_pos_w() + n, ring) << "a run that does not wrap was refused";
            // Writes the refused run the ordinary way, so both lines stay in step for the next
            // comparison.
            b.write_block(x.data(), n);
        }
        else
        {
            std::copy(x.begin(), x.begin() + n, run);
            // Must get the same n as begin_write. The samples are copied in before this call,
            // which completes the run and moves the write position.
            b.end_write(n);
        }
        a.write_block(x.data(), n);
        EXPECT_EQ(a.get_pos_w(), b.get_pos_w());
        // Compares the ring and the guard after it, so a head that was not repeated past the end
        // fails here even if the ring itself is right.
        EXPECT_TRUE(std::equal(a.get_buf(), a.get_buf() + ring + guard, b.get_buf())) << "run " << k;
    }
    return refused;
}

} // namespace

// Runs written in place (begin_write/end_write) leave a line as write_block does, its head
// repeated past the end included; a run that would wrap is refused. Lengths of 1 to 64 take the
// write position all the way round the ring several times.
TEST(DelayLinePlain, InPlaceRunsEqualWriteBlock)
{
    mfx::dsp::spat::DelayLinePlain a;
    mfx::dsp::spat::DelayLinePlain b;
    a.set_max_len(100); // ring of 256
    b.set_max_len(100);
    // The mask is the ring length minus 1. At least one refusal is required, since otherwise the
    // runs would never have tested the wrap.
    EXPECT_GT(compare_in_place_runs(a, b, a.get_mask() + 1, mfx::dsp::spat::DelayLinePlain::_guard, 200, 37, 3), 0);
}

TEST(DelayFrac, InPlaceRunsEqualWriteBlock)
{
    mfx::dsp::spat::DelayFrac<float, 6> a;
    mfx::dsp::spat::DelayFrac<float, 6> b;
    a.set_max_len(60); // ring of 128
    b.set_max_len(60);
    // The first 64 runs alone write 2080 samples, over 16 turns of the 128-sample ring, so runs
    // that meet its end are certain.
    EXPECT_GT(compare_in_place_runs(a, b, a.get_buf_len(), mfx::dsp::spat::DelayFrac<float, 6>::_guard, 100, 29, 4), 0);
}

namespace
{

// Analog prototype of the state-variable filter at digital frequency f (prewarped):
// m0 + m1 band + m2 low with s = j tan(pi f / fs) / tan(pi fc / fs).
std::complex<double> svf_response(const ReverbDattorro::FilterSpec& s, double fs, double f)
{
    const double wl = std::tan(std::numbers::pi * s._f_lo / fs);
    const double wh = std::tan(std::numbers::pi * s._f_hi / fs);
    // The centre is the geometric mean of the two prewarped corners. As c * c equals wl * wh, the
    // denominator below splits into two real poles, one at each corner. Swapping the corners
    // leaves c and k unchanged, so band-pass and dip share their poles and differ only in the m
    // gains.
    const double c = std::sqrt(wl * wh);
    const double k = c / wl + c / wh;
    const std::complex<double> sv(0, std::tan(std::numbers::pi * f / fs) / c);
    const std::complex<double> den = sv * sv + k * sv + 1.0;
    return double(s._m0) + double(s._m1) * sv / den + double(s._m2) / den;
}

} // namespace

// Builds each filter from its computed coefficients, drives it with one second of sine and
// compares the measured gain with the analog formula at five frequencies.
TEST(ReverbDattorro, FilterDesignMatchesBandPassAndDip)
{
    const double fs = 44100;
    ReverbDattorro tank;
    tank.set_sample_freq(fs);
    struct Case
    {
        float lo, hi;
    };
    for (const Case c : { Case { 200, 5000 }, Case { 5000, 200 }, Case { 441, 4410 }, Case { 50, 50 } })
    {
        SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi);
        ReverbDattorro::FilterSpec spec;
        spec._f_lo = c.lo;
        spec._f_hi = c.hi;
        tank.compute_filter_coef(spec);
        mfx::dsp::spat::SvfState svf;
        svf._g0 = spec._g0;
        svf._g1 = spec._g1;
        svf._g2 = spec._g2;
        svf._m0 = spec._m0;
        svf._m1 = spec._m1;
        svf._m2 = spec._m2;
        for (double f : { 30.0, 150.0, 1000.0, 3000.0, 12000.0 })
        {
            // The same filter serves all five frequencies, so the ringing of the last one has to
            // be removed first.
            svf.clear_buffers();
            const int n = 44100;
            std::vector<float> y(n);
            for (int i = 0; i < n; ++i)
            {
                y[std::size_t(i)] = svf.process_sample(float(std::sin(2 * std::numbers::pi * f / fs * i)));
            }
            std::complex<double> acc = 0;
            // Cuts the measurement to whole periods, so that the correlation picks up no error
            // from a partial one. At 1000 Hz, 22050 samples hold 500 periods and the length stays
            // 22050.
            const int len = int(std::floor(double(n / 2) * f / fs) * fs / f);
            // Starts half a second in, once the transient has died away.
            for (int i = n / 2; i < n / 2 + len; ++i)
            {
                acc += double(y[std::size_t(i)]) * std::polar(1.0, -2 * std::numbers::pi * f / fs * i);
            }
            // A sine of amplitude A correlated over len samples gives A * len / 2 in magnitude, so
            // this factor turns the sum into the gain.
            acc *= 2.0 / len;
            const auto h = svf_response(spec, fs, f);
            EXPECT_NEAR(std::abs(acc), std::abs(h), 2e-3) << f;
        }
    }
    // Corners past Nyquist at a low rate: still a finite, decaying filter.
    ReverbDattorro low;
    low.set_sample_freq(8000);
    ReverbDattorro::FilterSpec spec;
    spec._f_lo = 100;
    // Five times the Nyquist frequency of 4000 Hz. The tangent of the prewarping is no longer
    // meaningful there, so the design has to limit the corner.
    spec._f_hi = 20000;
    low.compute_filter_coef(spec);
    mfx::dsp::spat::SvfState svf;
    svf._g0 = spec._g0;
    svf._g1 = spec._g1;
    svf._g2 = spec._g2;
    svf._m0 = spec._m0;
    svf._m1 = spec._m1;
    svf._m2 = spec._m2;
    float last = svf.process_sample(1);
    for (int i = 0; i < 20000; ++i)
    {
        // Silence after the single impulse: the output must fall below 1e-6 within 20000 samples,
        // which an unstable filter would not do.
        last = svf.process_sample(0);
        ASSERT_TRUE(std::isfinite(last));
    }
    EXPECT_LT(std::fabs(last), 1e-6f);
}

TEST(ReverbDattorro, TapsAndLengthsAtTheReferenceRates)
{
    auto tank = std::make_unique<ReverbDattorro>();
    tank->set_sample_freq(44100);
    const std::int32_t taps0[7] = { 394, 4407, 2835, 2958, 2949, 277, 1580 };
    for (int i = 0; i < 7; ++i)
    {
        // Read before the rate changes below, as these positions are in samples at 44100 Hz.
        EXPECT_EQ(tank->use_channel(0)._tap_arr[std::size_t(i)], taps0[i]);
    }
    // Room size 1 at Dattorro's own rate gives his lengths.
    tank->set_sample_freq(29761);
    tank->set_room_size(1);
    const int dly_a[2] = { 4453, 4217 };
    const int dly_b[2] = { 3720, 3163 - 64 }; // half 1 leaves 64 samples to the cross-feed ring
    const int ap_a[2] = { 672, 908 };
    const int ap_b[2] = { 1800, 2656 };
    for (int c = 0; c < 2; ++c)
    {
        const auto& chn = tank->use_channel(c);
        EXPECT_EQ(chn._apf_line._dly.get_delay(), dly_a[c]);
        EXPECT_EQ(chn._dly_b.get_delay(), dly_b[c]);
        // The base length is not an integer, because this delay is modulated, so it is rounded
        // before the comparison.
        EXPECT_EQ(int(std::lround(chn._mod_arr[0]._base)), ap_a[c]);
        EXPECT_EQ(int(std::lround(chn._mod_arr[1]._base)), ap_b[c]);
    }
    // A room so small that half 1's second delay would be under 64 samples gives it 0.
    tank->set_room_size(0.01f);
    // Taking the 64 cross-feed samples away would give a negative delay, so the length must stop
    // at 0.
    EXPECT_EQ(tank->use_channel(1)._dly_b.get_delay(), 0);
}

TEST(ReverbDattorro, ModulationFollowsPitchAndDrift)
{
    const double fs = 48000;
    auto tank = std::make_unique<ReverbDattorro>();
    tank->set_sample_freq(fs);
    tank->set_room_size(1);
    // +1200 cents, single mode: depth capped at 0.03 fs, only the last all-pass sweeps, and its
    // delay shrinks by one sample per sample (the read point moves at twice the speed).
    tank->set_pitch_shift(1200, false);
    // 0.03 * 48000 gives a depth of 1440 samples, negative for an upward shift.
    EXPECT_FLOAT_EQ(tank->get_mod_depth(), -0.03f * float(fs));
    // A copy, so the calls below move this state and leave the tank's own modulation where it was.
    // Zeroing value, slope and position takes the drift out and leaves the sweep alone.
    ReverbDattorro::ModDlyState st = tank->use_channel(1)._mod_arr[1];
    st._val = 0;
    st._slope = 0;
    st._pos = 0;
    std::vector<int> d(64);
    tank->process_modulation_block(d.data(), st, 64);
    int decreasing = 0;
    for (int i = 1; i < 64; ++i)
    {
        // Delays count 1/64 of a sample, so losing one sample per output is a step of -64.
        // Rounding to integers may shift a step by 1.
        if (std::abs((d[std::size_t(i)] - d[std::size_t(i - 1)]) + 64) <= 1)
        {
            ++decreasing;
        }
    }
    // There are 63 steps. Up to three may differ, which leaves room for the jump where the
    // sawtooth wraps.
    EXPECT_GE(decreasing, 60);
    EXPECT_EQ(tank->use_channel(0)._mod_arr[0]._step, 0.f);

    // 0 cents: the sawtooth term vanishes; the drift moves along straight lines within [-1, 1].
    tank->set_pitch_shift(0, true);
    // -0.f compares equal to 0.f, so either sign of zero passes.
    EXPECT_EQ(tank->get_mod_depth(), -0.f);
    ReverbDattorro::ModDlyState s2 = tank->use_channel(0)._mod_arr[0];
    s2._pos = s2._period; // draw a target at once
    std::vector<int> d2(64);
    tank->process_modulation_block(d2.data(), s2, 64);
    const float slope = s2._slope;
    EXPECT_NE(slope, 0.f);
    // The drift moves by slope times period until its next target, and that must not be more than
    // 1.
    EXPECT_LE(std::fabs(slope * float(s2._period)), 1.0f + 1e-5f);
    for (int i = 1; i < 64; ++i)
    {
        // A full drift of 1 is worth 0.005 * 48000 = 240 samples, and the factor 64 turns it into
        // delay units. Each delay is rounded to an integer, so the difference of two can be off by
        // about 1, hence the tolerance of 1.01.
        const double expect_step = 64.0 * slope * 0.005 * fs;
        EXPECT_NEAR(d2[std::size_t(i)] - d2[std::size_t(i - 1)], expect_step, 1.01);
    }
}

namespace
{

struct TankRun
{
    std::vector<float> l, r;
};

// Feeds the tank in blocks of blk samples, the last one shorter if need be. The tank keeps its
// state, so successive calls continue the same sound. in_r must be at least as long as in_l, which
// sets the length, and blk must be above 0.
TankRun run_tank(ReverbDattorro& t, const std::vector<float>& in_l, const std::vector<float>& in_r, int blk)
{
    const int n = int(in_l.size());
    TankRun out { std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n)) };
    for (int p = 0; p < n; p += blk)
    {
        const int len = std::min(blk, n - p);
        float* dst[2] = { out.l.data() + p, out.r.data() + p };
        const float* src[2] = { in_l.data() + p, in_r.data() + p };
        t.process_block(dst, src, len);
    }
    return out;
}

// A common starting point for the tests below. The filter corners are mostly fractions of the
// rate, so they keep their place relative to Nyquist: at 44100 Hz the tank corners are 44.1 and
// 13230 Hz. A pitch shift of 0 takes the sawtooth sweep out.
void setup_plate(ReverbDattorro& t, double fs)
{
    t.set_sample_freq(fs);
    t.set_decay(0.5f);
    t.set_diffusion(0.75f);
    t.set_decay_diffusion(0.7f);
    t.set_room_size(1);
    t.set_pitch_shift(0, false);
    t.set_filter_output(20, float(0.45 * fs));
    t.set_filter_tank(float(0.001 * fs), float(0.3 * fs));
}

} // namespace

TEST(ReverbDattorro, FreezeHoldsTheTailAndIgnoresInput)
{
    const double fs = 44100;
    auto a = std::make_unique<ReverbDattorro>();
    setup_plate(*a, fs);
    const int n_fill = 4410;
    auto fill_l = noise(n_fill, 1, 0.3f);
    auto fill_r = noise(n_fill, 2, 0.3f);
    run_tank(*a, fill_l, fill_r, 64);
    a->set_freeze(true);
    // Copied once the freeze is set but before any frozen sample is processed, so both tanks hold
    // the same tail.
    auto b = std::make_unique<ReverbDattorro>(*a);
    // Let the input fade-out settle, then compare a silent and a loud input.
    const int n = int(fs) * 3;
    std::vector<float> zero(std::size_t(n), 0.f);
    auto loud = noise(n, 3);
    // One second of silence first, because the freeze fades its input out gradually; loud samples
    // before the fade ends would still leak into b.
    std::fill(loud.begin(), loud.begin() + int(fs), 0.f);
    const auto ya = run_tank(*a, zero, zero, 64);
    const auto yb = run_tank(*b, loud, loud, 37);
    EXPECT_GT(a->get_freeze_amount(), 0.9999f);
    for (std::size_t i = std::size_t(fs); i < std::size_t(n); ++i)
    {
        // The runs use blocks of 64 and 37, so rounding differs and the comparison needs a
        // tolerance. It starts at one second, where the loud input begins.
        ASSERT_NEAR(ya.l[i], yb.l[i], 1e-4f * 4) << i;
    }
    const double e1 = energy(ya.l, std::size_t(fs / 2), std::size_t(fs));
    const double e3 = energy(ya.l, std::size_t(2.5 * fs), std::size_t(3 * fs));
    EXPECT_GT(e1, 1e-3);
    // Both windows last half a second. The limits 0.8 and 1 / 0.8 = 1.25 allow the same ratio of
    // loss and of growth.
    EXPECT_GT(e3 / e1, 0.8);
    EXPECT_LT(e3 / e1, 1.25);
    // Unfrozen, the same tail dies away.
    a->set_freeze(false);
    // Continues from where the frozen run stopped, so it is the held tail itself that has to fade.
    const auto yc = run_tank(*a, zero, zero, 64);
    EXPECT_LT(energy(yc.l, std::size_t(2.5 * fs), std::size_t(3 * fs)), 1e-6 * e1);
}

TEST(ReverbDattorro, BlockSplitsChangeOnlyRounding)
{
    const double fs = 48000;
    auto a = std::make_unique<ReverbDattorro>();
    setup_plate(*a, fs);
    a->set_pitch_shift(300, true);
    // The copy has to carry the modulation state along with the lines. With different drift the
    // delays would part, and the outputs would differ by far more than rounding.
    auto b = std::make_unique<ReverbDattorro>(*a);
    const int n = 20000;
    auto xl = noise(n, 5, 0.5f);
    auto xr = noise(n, 6, 0.5f);
    const auto ya = run_tank(*a, xl, xr, 64);
    // 13 does not divide 64, so the block borders of the two runs rarely coincide.
    const auto yb = run_tank(*b, xl, xr, 13);
    double peak = 0, diff = 0;
    for (int i = 0; i < n; ++i)
    {
        peak = std::max(peak, double(std::fabs(ya.r[std::size_t(i)])));
        diff = std::max(diff, double(std::fabs(ya.r[std::size_t(i)] - yb.r[std::size_t(i)])));
    }
    EXPECT_GT(peak, 0.01);
    // The limit is relative to the peak, and the line before makes sure that this peak is not near
    // zero.
    EXPECT_LT(diff, 1e-5 * peak);
}

TEST(ReverbDattorro, AnyRateStaysFiniteAndNaNIsGoneAfterClear)
{
    for (double fs : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE(fs);
        auto t = std::make_unique<ReverbDattorro>();
        setup_plate(*t, fs);
        t->set_room_size(0); // the smallest room still makes progress
        // The upper corner, at 0.7 of the rate, lies past Nyquist on purpose, so the limit in the
        // filter design is exercised at each rate.
        t->set_filter_tank(float(0.01 * fs), float(0.7 * fs));
        t->set_pitch_shift(2400, true);
        const int n = 4096;
        auto x = noise(n, 8);
        auto y = run_tank(*t, x, x, 64);
        ASSERT_TRUE(all_finite(y.l.data(), n));
        ASSERT_TRUE(all_finite(y.r.data(), n));
        // The room jumps from the smallest size to a large one while the tank is full of sound and
        // without a clear, so resizing must not read anything that makes the output non-finite.
        t->set_room_size(4);
        y = run_tank(*t, x, x, 61);
        ASSERT_TRUE(all_finite(y.l.data(), n));

        std::vector<float> bad(256, std::numeric_limits<float>::infinity());
        bad[3] = std::numeric_limits<float>::quiet_NaN();
        run_tank(*t, bad, bad, 64);
        t->clear();
        std::vector<float> zero(std::size_t(n), 0.f);
        y = run_tank(*t, zero, zero, 64);
        // Exact zeros on both channels, not just finite values: a cleared tank fed with silence
        // has nothing left to send out.
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(y.l[std::size_t(i)], 0.f);
            ASSERT_EQ(y.r[std::size_t(i)], 0.f);
        }
        // Zero-length blocks do nothing.
        float* dst[2] = { y.l.data(), y.r.data() };
        const float* src[2] = { zero.data(), zero.data() };
        t->process_block(dst, src, 0);
    }
}

// Eight threads leave the barrier together and use the phase table at once. All must see one
// address, and a finished table rather than one still being filled.
TEST(DelayFrac, ConcurrentFirstUseBuildsOnePhaseTable)
{
    constexpr int nbr_thr = 8;
    // The barrier opens only after exactly nbr_thr arrivals, so its count has to match the number
    // of threads started below.
    std::barrier sync(nbr_thr);
    std::vector<const void*> got(nbr_thr, nullptr);
    std::vector<float> w(nbr_thr, 0.f);
    std::vector<std::thread> thr;
    for (int t = 0; t < nbr_thr; ++t)
    {
        thr.emplace_back(
            [&, t]
            {
                sync.arrive_and_wait();
                mfx::dsp::spat::DelayFrac<float, 6> d;
                d.set_max_len(10);
                const auto& arr = mfx::dsp::spat::DelayFrac<float, 6>::use_phase_arr();
                got[std::size_t(t)] = &arr;
                // Each thread reads a weight straight after getting the table, which would show a
                // table handed out before it was complete.
                w[std::size_t(t)] = arr[32][1];
            });
    }
    for (auto& t : thr)
    {
        t.join();
    }
    for (int t = 0; t < nbr_thr; ++t)
    {
        EXPECT_EQ(got[std::size_t(t)], got[0]);
        // Plain equality works because 9 / 16 = 0.5625 has an exact float representation.
        EXPECT_EQ(w[std::size_t(t)], 9.f / 16);
    }
}
