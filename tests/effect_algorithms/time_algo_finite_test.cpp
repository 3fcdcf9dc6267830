// Every algorithm of this folder stays finite on a hot, DC-laden input at every rate, whatever its
// parameters do, including jumps between their extremes.
#include "verb2/Dazorider.h"
#include "dly1/Delay.h"
#include "fv/Freeverb.h"
#include "time_fx_runner.h"
#include "psh1/PitchShift1.h"
#include "sfreeze/SpectralFreeze.h"
#include "vfreeze/VelvetFreeze.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

using namespace fxtest;

// One row per effect under test. The factory hides the concrete type, so a single loop can build
// and drive them all.
struct Algo
{
    const char* _name;
    // Parameters 0 to _nbr_param - 1 are driven; a count set too low would leave the last ones
    // untested without any failure.
    int _nbr_param;
    std::function<std::unique_ptr<mfx::piapi::PluginInterface>(mfx::piapi::HostInterface&)> _make;
};

template <typename T>
std::unique_ptr<mfx::piapi::PluginInterface> make(mfx::piapi::HostInterface& host)
{
    return std::make_unique<T>(host);
}

const Algo algo_arr[] = {
    { "Delay", 10, make<mfx::pi::dly1::Delay> },
    { "Freeverb", 8, make<mfx::pi::fv::Freeverb> },
    { "PitchShift1", 2, make<mfx::pi::psh1::PitchShift1> },
    { "VelvetFreeze", 13, make<mfx::pi::vfreeze::VelvetFreeze> },
    { "SpectralFreeze", 14, make<mfx::pi::sfreeze::SpectralFreeze> },
    { "Dazorider", 20, make<mfx::pi::verb2::Dazorider> },
};

TEST(TimeAlgorithms, FiniteOnAnyParameterAtEveryRate)
{
    for (const Algo& algo : algo_arr)
    {
        for (double fs : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0 })
        {
            // Declared before the effect, so the effect is destroyed while the host it was built
            // with still exists.
            FxRunner run;
            auto fx = algo._make(run._host);
            reset(*fx, fs);
            const int piece = int(fs / 8);
            // Restarting the generator for each effect and rate makes a failing step reproducible
            // independently of the table's other rows.
            uint32_t seed = 1;
            for (int step = 0; step < 8; ++step)
            {
                // All at 0, all at 1, then random values; freezes get switched on and off on the way.
                for (int p = 0; p < algo._nbr_param; ++p)
                {
                    // Unsigned wrap-around is intended. The top 24 bits divided by 2^24 give a
                    // value from 0 up to, but not including, 1.
                    seed = seed * 1664525u + 1013904223u;
                    const double v = (step == 0) ? 0 : (step == 1) ? 1 : double(seed >> 8) / 16777216.0;
                    // The changes queue up and all reach the effect with the next run's first
                    // block, so step 1 jumps every parameter from 0 to 1 at once.
                    run.set_param(p, v);
                }
                Signal l = noise(piece, uint32_t(step + 1), 4.0);
                Signal r = noise(piece, uint32_t(step + 100), 4.0);
                for (auto& x : l)
                {
                    // Only the left channel gets the offset, moving its range from about -4..4 to
                    // -3..5.
                    x += 1.0f;
                }
                const Stereo out = run.run(*fx, l, r);
                // Checked after each piece because the effect keeps its state between steps; the
                // first failure ends the whole test and names the step.
                ASSERT_TRUE(all_finite(out._l) && all_finite(out._r)) << algo._name << " at " << fs << " step " << step;
            }
        }
    }
}

} // namespace
