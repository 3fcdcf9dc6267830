// Comb/all-pass reverb: onsets at the shortest comb of each channel, freeze holding the tail and
// ignoring new input, and the decay coming back when freeze ends.
#include "fv/Freeverb.h"
#include "time_fx_runner.h"

#include <gtest/gtest.h>

namespace
{

using namespace fxtest;
using namespace mfx::pi::fv;

class FreeverbRate : public ::testing::TestWithParam<double>
{
};

// With the dry path at zero only the reverb reaches the output, and full width keeps the two sides
// distinct, which the separate onsets of left and right need.
void setup_wet_only(FxRunner& run, const FreeverbDesc& desc)
{
    run.set_nat(desc, Param_LVL_DRY, 0);
    run.set_nat(desc, Param_LVL_WET, 1);
    run.set_nat(desc, Param_WIDTH, 1);
}

TEST_P(FreeverbRate, TailStartsAtTheShortestCombOfEachChannel)
{
    const double fs = GetParam();
    // The expected delays grow by a whole factor, the rate ratio rounded to nearest: 48000 Hz
    // gives 1.09 and so 1, while 96000 Hz gives 2.18 and so 2, with onsets at 2232 and 2278.
    const int m = std::max(1, int(fs / 44100 + 0.5));
    FxRunner run;
    Freeverb fx(run._host);
    FreeverbDesc desc;
    reset(fx, fs);
    setup_wet_only(run, desc);
    const int len = 4000 * m;
    const Signal in = impulse(len, 0);
    const Stereo out = run.run(fx, in, in);
    EXPECT_EQ(first_above(out._l, 1e-7f), 1116 * m);
    EXPECT_EQ(first_above(out._r, 1e-7f), 1139 * m);
}

TEST_P(FreeverbRate, FreezeHoldsTheTailAndIgnoresNewInput)
{
    const double fs = GetParam();
    const int sec = int(fs);
    FxRunner run_a;
    FxRunner run_b;
    Freeverb fx_a(run_a._host);
    Freeverb fx_b(run_b._host);
    FreeverbDesc desc;
    reset(fx_a, fs);
    reset(fx_b, fs);
    setup_wet_only(run_a, desc);
    setup_wet_only(run_b, desc);
    // Both instances get the same half second of noise, so they hold the same tail when freeze
    // starts and only the later input differs.
    const Signal in = noise(sec / 2, 1);
    run_a.run(fx_a, in, in);
    run_b.run(fx_b, in, in);
    run_a.set_nat(desc, Param_MODE, 1);
    run_b.set_nat(desc, Param_MODE, 1);
    const Signal other = noise(3 * sec, 2);
    const Signal silence(std::size_t(3 * sec), 0.f);
    const Stereo out_a = run_a.run(fx_a, other, other);
    const Stereo out_b = run_b.run(fx_b, silence, silence);
    // The first 50 ms are left out of the comparison, to let the switch to freeze settle.
    const int settle = sec / 20;
    for (int i = settle; i < 3 * sec; ++i)
    {
        ASSERT_EQ(out_a._l[std::size_t(i)], out_b._l[std::size_t(i)]) << i;
    }
    const double r0 = rms(out_b._l, settle, sec);
    const double r1 = rms(out_b._l, 2 * sec, 3 * sec);
    // Without this floor, two silent outputs would pass the equality check above.
    EXPECT_GT(r0, 0.01);
    EXPECT_NEAR(20 * std::log10(r1 / r0), 0.0, 0.5) << "no decay while frozen";

    run_b.set_nat(desc, Param_MODE, 0);
    const Stereo rel = run_b.run(fx_b, silence, silence);
    // One hundredth of the frozen level is a drop of 40 dB, measured in the third second after
    // release.
    EXPECT_LT(rms(rel._l, 2 * sec, 3 * sec), 0.01 * r0) << "decay restored after freeze";
}

INSTANTIATE_TEST_SUITE_P(Rates, FreeverbRate, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(Freeverb, WidthZeroGivesBothOutputsTheSameMix)
{
    FxRunner run;
    Freeverb fx(run._host);
    FreeverbDesc desc;
    reset(fx, 44100);
    run.set_nat(desc, Param_LVL_DRY, 0);
    run.set_nat(desc, Param_WIDTH, 0);
    const Stereo out = run.run(fx, noise(20000, 3), noise(20000, 4));
    for (int i = 0; i < 20000; ++i)
    {
        ASSERT_NEAR(out._l[std::size_t(i)], out._r[std::size_t(i)], 1e-6f) << i;
    }
    // Shows that the equal outputs carry a signal and are not both silent.
    EXPECT_GT(rms(out._l, 5000, 20000), 1e-3);
}

} // namespace
