// Velvet-noise freeze: the texture's impulse density and its level against the captured grain, and
// the dry modes with nothing frozen.
#include "time_fx_runner.h"
#include "vfreeze/VelvetFreeze.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace fxtest;
using namespace mfx::pi::vfreeze;

class VelvetRate : public ::testing::TestWithParam<double>
{
};

// A single click in the middle of the captured grain makes each grain copy one impulse, so the
// texture's nonzero samples count the impulses.
TEST_P(VelvetRate, ImpulsesArriveAtTheSetDensity)
{
    const double fs = GetParam();
    for (double density : { 8.0, 32.0 })
    {
        FxRunner run;
        VelvetFreeze fx(run._host);
        VelvetFreezeDesc desc;
        reset(fx, fs);
        run.set_nat(desc, Param_GRAIN_SIZE, 0.03125);
        run.set_nat(desc, Param_DENSITY, density);
        run.set_nat(desc, Param_DRY_MODE, 2);
        const int grain = int(std::floor(fs * 0.03125 + 0.5));
        const int pre = 64 * 100;
        const int click = pre - grain / 2;
        run.run_mono_in(fx, impulse(pre, click));
        run.set_nat(desc, 0, 1);
        const int len = int(8 * fs);
        const Stereo out = run.run_mono_in(fx, Signal(std::size_t(len), 0.f));
        const int beg = grain;
        int count = 0;
        for (int i = beg; i < len; ++i)
        {
            count += (out._l[std::size_t(i)] != 0) ? 1 : 0;
        }
        const double expected = density * double(len - beg) / grain;
        EXPECT_NEAR(count, expected, std::max(3 * std::sqrt(expected), 0.05 * expected)) << "density " << density;
    }
}

TEST_P(VelvetRate, TextureKeepsTheCapturedLevel)
{
    const double fs = GetParam();
    for (double gain : { 1.0, 0.5 })
    {
        FxRunner run;
        VelvetFreeze fx(run._host);
        VelvetFreezeDesc desc;
        reset(fx, fs);
        run.set_nat(desc, Param_DRY_MODE, 2);
        run.set_nat(desc, 1, gain);
        const Signal in = noise(int(fs), 11, 0.5);
        run.run_mono_in(fx, in);
        const double captured = rms(in, int(fs) - int(fs * 0.25 + 0.5), int(fs));
        run.set_nat(desc, 0, 1);
        const int len = int(3 * fs);
        const Stereo out = run.run_mono_in(fx, noise(len, 12, 0.05));
        const double level = rms(out._l, int(fs), len);
        EXPECT_NEAR(20 * std::log10(level / (captured * gain)), 0.0, 1.5) << "gain " << gain;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, VelvetRate, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(VelvetFreeze, NothingFrozenPassesOrMutesTheInput)
{
    const double fs = 44100;
    const Signal in = noise(12000, 13);
    for (int mode = 0; mode < 3; ++mode)
    {
        FxRunner run;
        VelvetFreeze fx(run._host);
        VelvetFreezeDesc desc;
        run.set_nat(desc, Param_DRY_MODE, mode);
        reset(fx, fs);
        const Stereo out = run.run_mono_in(fx, in);
        // Mute set with the first block fades the dry out over half a grain (0.125 s).
        const int beg = 6000;
        for (int i = beg; i < 12000; ++i)
        {
            ASSERT_FLOAT_EQ(out._l[std::size_t(i)], (mode == 2) ? 0.f : in[std::size_t(i)]) << mode << " " << i;
        }
    }
}

TEST(VelvetFreeze, CutModeFadesTheDryOutWhileFrozen)
{
    const double fs = 44100;
    FxRunner run;
    VelvetFreeze fx(run._host);
    VelvetFreezeDesc desc;
    reset(fx, fs);
    run.set_nat(desc, Param_DRY_MODE, 1);
    run.set_nat(desc, 1, 0); // the slot itself silent: only the dry path is heard
    const Signal in = sine(500, fs, int(fs));
    run.run_mono_in(fx, in);
    run.set_nat(desc, 0, 1);
    const Stereo out = run.run_mono_in(fx, in);
    EXPECT_GT(rms(out._l, 0, 64), 0.2);
    EXPECT_LT(rms(out._l, int(fs) / 2, int(fs)), 1e-6) << "dry gone after half a grain";
}

} // namespace
