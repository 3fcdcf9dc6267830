// The wavetable effect on rendered audio: its off rule, oscillator pitch, noise on the oscillator,
// loop modes that never capture without a trigger or blend, and the capped rate.
#include "Turnix_FX_Ombrel2.h"
#include "wave_effect_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Knobs
{
    Knobs()
    {
        const float defaults[Ombrel2_Inputs::kCount] = { 0.0f, 0.47f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
                                                         0.0f, 0.0f,  0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f };
        std::copy(std::begin(defaults), std::end(defaults), v);
    }
    Ombrel2_Inputs inputs()
    {
        Ombrel2_Inputs in;
        for (int p = 0; p < Ombrel2_Inputs::kCount; ++p)
            in.value[p] = &v[p];
        in.trig = trig;
        return in;
    }
    float v[Ombrel2_Inputs::kCount];
    int trig[67] = {};
};

using Fixture = waves_test::WaveEffectFixture<Turnix_FX_Ombrel2>;

float mode_value(int m)
{
    return static_cast<float>(m) / 6.0f;
}
} // namespace

TEST(WavetableEffect, ModeZeroSwitchesTheEffectOff)
{
    Fixture f(48000.0);
    Knobs k; // MOD at its default 0
    const auto out = f.run(k, 1024, [] { return 0.3f; });
    EXPECT_FALSE(f.fx->is_active());
    for (size_t i = 512; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.3f) << i;
    // Choosing a mode brings it back.
    k.v[0] = mode_value(5);
    f.run(k, 512, [] { return 0.3f; });
    EXPECT_TRUE(f.fx->is_active());
    EXPECT_EQ(f.fx->current_mode, 5);
}

TEST(WavetableEffect, OscillatorPitchAndNoise)
{
    Fixture f(48000.0);
    Knobs k;
    k.v[0] = mode_value(5);
    k.v[1] = 69.0f / 127.0f;
    const auto out = f.run(k, 24000, [] { return 0.0f; });
    EXPECT_NEAR(1200.0 * std::log2(waves_test::frequency_of(out, 4000, 48000.0) / 440.0), 0.0, 0.5);

    // O.Noise at 1: the oscillator is replaced by noise at 0.17 of full scale (halved in mode O).
    k.v[3] = 1.0f;
    const auto noisy = f.run(k, 8192, [] { return 0.0f; });
    double ms = 0.0;
    for (float v : noisy)
    {
        ASSERT_LE(std::fabs(v), 0.5f * 0.17f + 1e-6f);
        ms += static_cast<double>(v) * v;
    }
    EXPECT_NEAR(std::sqrt(ms / static_cast<double>(noisy.size())), 0.5 * 0.17 / std::sqrt(3.0), 0.005);
}

TEST(WavetableEffect, LoopModesWithoutTriggerOrBlendStaySilentWhateverTheNoise)
{
    for (int m : { 3, 4 })
    {
        Fixture f(48000.0);
        Knobs k;
        k.v[0] = mode_value(m);
        k.v[3] = 1.0f; // noise enters only captured loops
        const auto out = f.run(k, 2048, [] { return 0.4f; });
        for (size_t i = 256; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << m << " " << i;
        EXPECT_FALSE(f.fx->capture->ready[0] || f.fx->capture->ready[1]);
    }
}

TEST(WavetableEffect, HighNotesAtLowRatesPlayAtTheCappedRateAndStayFinite)
{
    Fixture f(8000.0);
    Knobs k;
    k.v[0] = mode_value(5);
    k.v[1] = 1.0f;  // root 127
    k.v[11] = 1.0f; // +48 semitones
    k.v[4] = 1.0f;  // sync on
    int t = 0;
    const auto out = f.run(k, 4096, [&] { return (t++ / 5) % 2 ? 0.5f : -0.5f; });
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
    EXPECT_EQ(f.fx->previous_rate, 1023.0);
}

// A transport start: whatever the effect played before (another mode, its loop, its oscillators'
// phases and crossfades, its noise), the same input then gives the same output bit for bit.
TEST(WavetableEffect, ARestartForgetsWhatWasPlayed)
{
    const auto after_restart = [](int earlier_mode, int earlier_frames, float earlier_input)
    {
        Fixture f(48000.0);
        Knobs k;
        k.v[0] = mode_value(earlier_mode);
        k.v[2] = 0.3f;  // another wave
        k.v[3] = 0.25f; // noise
        k.v[8] = 0.7f;  // the loop blends in
        f.run(k, earlier_frames, [earlier_input] { return earlier_input; });
        f.fx->restart(true);
        Knobs now;
        now.v[0] = mode_value(1);
        now.v[3] = 0.2f;
        int i = 0;
        return f.run(now, 4096, [&i] { return 0.4f * std::sin(0.01f * float(i++)); });
    };
    const std::vector<float> a = after_restart(1, 2048, 0.3f);
    for (const int mode : { 1, 3, 5 })
    {
        SCOPED_TRACE(mode);
        const std::vector<float> b = after_restart(mode, 3008, -0.2f);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(b[i], a[i]) << "frame " << i;
    }
}
