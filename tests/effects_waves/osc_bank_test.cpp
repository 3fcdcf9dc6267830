// The wave oscillators: pitch at 44.1 to 192 kHz measured on rendered audio, the pitch lookup
// against log2, channel restarts and finite output over the whole rate range.
#include "Turnix_FX_Osc_Bank.h"
#include "fast_Bezier.h"
#include "wave_effect_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Bank
{
    Bank()
    {
        auto bezier = std::make_unique<fast_Bezier>();
        auto frames = std::make_unique<Frame_for_Ombrel2[]>(kWaveFrameCount);
        fill_wave_frames(frames.get(), bezier.get());
        bank = std::make_unique<Wave_Osc_Bank>(frames.get());
    }
    std::unique_ptr<Wave_Osc_Bank> bank;
};

} // namespace

TEST(WaveOscillators, SinePitchIsAccurateAtEveryRate)
{
    Bank b;
    for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (double f : { 55.0, 261.63, 440.0, 3520.0, 9000.0 })
        {
            const double y = f / sr * 1024.0;
            const int32_t pitch = b.bank->pitch_for_rate(y);
            b.bank->restart(0, 0, 0.0);
            b.bank->set_pitch(0, 0, pitch);
            std::vector<float> out(static_cast<size_t>(sr * 0.25));
            for (size_t i = 0; i < out.size(); i += 64)
                b.bank->render(0, 0, out.data() + i, static_cast<int>(std::min<size_t>(64, out.size() - i)));
            const double got = waves_test::frequency_of(out, 999, sr); // from the 1000th sample on
            const double cents = 1200.0 * std::log2(got / f);
            // The lookup interpolates log2 between steps of 0.025: about 2 cents at the lowest rates.
            EXPECT_LT(std::fabs(cents), y < 0.5 ? 2.5 : 0.5) << f << " Hz at " << sr;
            // And the player follows the pitch it was given exactly.
            EXPECT_NEAR(got, sr / 1024.0 * std::exp2(pitch / 65536.0), got * 2e-5) << f << " Hz at " << sr;
        }
}

TEST(WaveOscillators, PitchLookupFollowsLog2)
{
    Bank b;
    for (double y : { 0.03, 0.1, 0.5, 1.0, 7.3, 99.9, 100.0, 250.0, 511.0 })
    {
        const double exact = std::log2(y) * 65536.0;
        const double bound = y < 100.0 ? 0.025 * 0.025 / (8.0 * y * y * std::log(2.0)) * 65536.0 + 2.0 : 1.0;
        EXPECT_NEAR(b.bank->pitch_for_rate(y), exact, bound) << y;
    }
    EXPECT_EQ(b.bank->log_pitch[0], -36000.0);
    // Out-of-range and broken rates still give a usable pitch.
    for (double y : { 0.0, -5.0, std::nan(""), 1e300 })
    {
        b.bank->set_pitch(3, 1, b.bank->pitch_for_rate(y));
        float out[64];
        b.bank->render(3, 1, out, 64);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << y;
    }
}

TEST(WaveOscillators, RestartingBothChannelsAlignsThem)
{
    Bank b;
    const int32_t pl = b.bank->pitch_for_rate(10.0), pr = b.bank->pitch_for_rate(10.7);
    b.bank->set_pitch(21, 0, pl);
    b.bank->set_pitch(21, 1, pr);
    float l[64], r[64];
    for (int k = 0; k < 20; ++k)
    {
        b.bank->render(21, 0, l, 64);
        b.bank->render(21, 1, r, 64);
    }
    b.bank->restart(21, 0, 256.0);
    b.bank->restart(21, 1, 256.0);
    b.bank->set_pitch(21, 1, pl);
    for (int k = 0; k < 4; ++k)
    {
        b.bank->render(21, 0, l, 64);
        b.bank->render(21, 1, r, 64);
    }
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(l[i], r[i], 1e-4f) << i;
}
