// The ring and amplitude modulator on rendered audio: oscillator pitch, the mode switch, the
// silent-volume shortcut, glide, wave crossfades, sync at high rates and broken inputs.
#include "Turnix_FX_RingMod.h"
#include "wave_effect_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using waves_test::frequency_of;

namespace
{
// Constant parameters (catalogue defaults unless set).
struct Knobs
{
    // The fixture tests divide a MIDI note number by 127 to set note: 69 becomes about 0.543 and
    // means 440 Hz.
    float note = 0.1f, pitch = 0.5f, lr = 0.5f, dry_wet = 1.0f, volume = 1.0f, fine = 0.5f, post = 0.5f,
          wet_gain = 0.5f, fm = 0.5f;
    RingMod_Inputs in;
    // Returns a reference to the member, so mode, wave, sync and slides set through it persist
    // from block to block, while the knob floats are read through the pointers.
    RingMod_Inputs& inputs()
    {
        // The pointers are taken again on every call because copying a Knobs copies addresses that
        // still lead to the source's floats. The fixture calls inputs() once per block, so a copy
        // reads its own values by the time it is rendered.
        in.note = &note;
        in.pitch = &pitch;
        in.lr = &lr;
        in.dry_wet = &dry_wet;
        in.volume = &volume;
        in.fine_post = &fine;
        in.pitch_post = &post;
        in.wet_gain = &wet_gain;
        in.fm = &fm;
        return in;
    }
};

using Fixture = waves_test::WaveEffectFixture<Turnix_FX_RingMod>;

// Expected output gain with wet_gain at its default 0.5: 10^(0.9 - 1) is about 0.794, and half of
// that is 0.397. A test that changes wet_gain can't use this constant.
const float kWetGain = std::pow(10.0f, 1.8f * 0.5f - 1.0f) * 0.5f;
} // namespace

TEST(RingMod, OscillatorPitchAndLevelAtEveryRate)
{
    for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int note : { 45, 69, 93 })
        {
            Fixture f(sr);
            Knobs k;
            k.note = static_cast<float>(note) / 127.0f;
            k.inputs().mode = 5; // O: the oscillator replaces the input
            // The input is silent, so whatever comes out is the oscillator alone. The fixture
            // renders whole blocks of 64 and may return slightly more than 0.3 s.
            const auto out = f.run(k, static_cast<int>(sr * 0.3), [] { return 0.0f; });
            // Notes 45, 69 and 93 lie two octaves apart: 110, 440 and 1760 Hz.
            const double expected = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            // The first 50 ms are left out of both the pitch and the peak measurement, so the
            // start of the sound can't disturb them. The tolerance is in cents, which makes it
            // equally strict for low and high notes.
            EXPECT_NEAR(1200.0 * std::log2(frequency_of(out, static_cast<size_t>(sr * 0.05), sr) / expected), 0.0, 0.5)
                << note << " at " << sr;
            float peak = 0.0f;
            for (size_t i = static_cast<size_t>(sr * 0.05); i < out.size(); ++i)
                peak = std::max(peak, std::fabs(out[i]));
            EXPECT_NEAR(peak, 0.5f * kWetGain, 0.01f);
        }
}

TEST(RingMod, OffModePassesTheInputThroughTheGainStagesOnly)
{
    Fixture f(48000.0);
    Knobs k;
    k.volume = 0.7f;
    k.inputs().mode = 0;
    // The settled level is 0.25 * 0.7 * 0.397, about 0.0695. The first four blocks are not
    // checked.
    const auto out = f.run(k, 1024, [] { return 0.25f; });
    for (size_t i = 256; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.25f * 0.7f * kWetGain, 1e-6f) << i;
}

TEST(RingMod, ModeChangeFadesOutInTheOldModeAndInInTheNew)
{
    Fixture f(48000.0);
    Knobs k;
    k.note = 69.0f / 127.0f;
    k.inputs().mode = 1;
    f.run(k, 4096, [] { return 0.5f; });
    EXPECT_EQ(f.fx->current_mode, 1);
    k.inputs().mode = 5;
    // 128 frames are exactly two process calls, so frames 63 and 64 lie on either side of the mode
    // switch. Another block size in the fixture would move that boundary.
    const auto out = f.run(k, 128, [] { return 0.5f; });
    EXPECT_EQ(f.fx->current_mode, 5);
    EXPECT_EQ(out[63], 0.0f);                            // the end of the faded-out call in R
    EXPECT_LT(std::fabs(out[64]), 0.5f * kWetGain / 32); // the start of the faded-in call in O
}

TEST(RingMod, SilentVolumeGivesExactZerosWithoutRendering)
{
    Fixture f(48000.0);
    Knobs k;
    k.inputs().mode = 1;
    f.run(k, 4096, [] { return 0.5f; });
    k.volume = 0.0f;
    // The check starts at frame 0, right after a loud passage: a volume ramp down from the old
    // value would fail it.
    const auto out = f.run(k, 512, [] { return 0.5f; });
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(RingMod, GlideUpIsExponentialAtAboutAFactorEEveryEightSeconds)
{
    Fixture f(48000.0);
    Knobs k;
    k.note = 45.0f / 127.0f;
    k.inputs().mode = 5;
    k.inputs().slide_up = 1.0f;
    f.run(k, 640, [] { return 0.0f; });
    // The glide is measured as a ratio to the rate reached here, so its starting value doesn't
    // matter. The new note is four octaves above note 45, a factor of 16, so one second at
    // e^(1/8), about 1.133, ends far short of the target.
    const double start = f.fx->rate;
    k.note = 93.0f / 127.0f;
    f.run(k, 48000, [] { return 0.0f; });
    EXPECT_NEAR(f.fx->rate / start, std::exp(1.0 / 8.0), 0.002);
    // A slide of 0 jumps.
    k.inputs().slide_up = 0.0f;
    f.run(k, 64, [] { return 0.0f; });
    // The rate counts wave samples per output frame, with 1024 to a cycle: 1760 Hz at 48 kHz gives
    // about 37.55.
    EXPECT_NEAR(f.fx->rate, 440.0 * 4.0 / 48000.0 * 1024.0, 1e-4);
}

TEST(RingMod, WaveChangeCrossfadesOverTwentyMilliseconds)
{
    Fixture f(48000.0);
    Knobs k;
    k.inputs().mode = 5;
    k.inputs().wave = 0;
    f.run(k, 4096, [] { return 0.0f; });
    k.inputs().wave = 21;
    // Twenty milliseconds are 960 frames. After 448 the old wave has covered about 47 % of its
    // fade, and the next 576 bring the total to 1024, past the end.
    f.run(k, 448, [] { return 0.0f; }); // 9.3 ms
    EXPECT_GT(f.fx->slot_gain[0], 0.4f);
    EXPECT_LT(f.fx->slot_gain[0], 0.6f);
    EXPECT_TRUE(f.fx->slots_changing);
    f.run(k, 576, [] { return 0.0f; });
    EXPECT_EQ(f.fx->slot_gain[0], 0.0f);
    EXPECT_EQ(f.fx->slot_gain[21], 1.0f);
    EXPECT_FALSE(f.fx->slots_changing);
}

TEST(RingMod, SyncAtHighRatesStaysInItsScratchAndSilenceRunsFree)
{
    for (double sr : { 44100.0, 192000.0 })
    {
        Fixture synced(sr), free(sr);
        Knobs k;
        k.note = 60.0f / 127.0f;
        k.inputs().mode = 5;
        Knobs kf = k;
        k.inputs().sync = true;
        kf.inputs().sync = false;
        // Silence: no crossing, the oscillator runs as without sync (sync works in 8-frame calls, so
        // only the first call's mode fade differs).
        const auto a = synced.run(k, 4096, [] { return 0.0f; });
        const auto b = free.run(kf, 4096, [] { return 0.0f; });
        for (size_t i = 64; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
        // A fast square input syncs often; the output stays finite and bounded.
        int t = 0;
        // The sign flips every 7 frames, so any 8 consecutive frames contain a flip. The square is
        // 3150 Hz at 44.1 kHz and about 13.7 kHz at 192 kHz.
        const auto s = synced.run(k, 16384, [&] { return (t++ / 7) % 2 ? 0.3f : -0.3f; });
        for (float v : s)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
    }
}

TEST(RingMod, BrokenInputsAndValuesGiveFiniteOutput)
{
    // One effect goes through all the modes, so a broken value kept in its state by an earlier
    // mode would show up in a later check.
    Fixture f(44100.0);
    Knobs k;
    k.fm = 1.0f;
    k.note = std::nanf("");
    k.pitch = INFINITY;
    k.lr = std::nanf("");
    for (int mode = 0; mode <= 6; ++mode)
    {
        k.inputs().mode = mode;
        k.inputs().flux = std::nanf("");
        k.inputs().slide_down = std::nanf("");
        int i = 0;
        const float wild[] = { std::nanf(""), INFINITY, 1e30f, -1e30f, 0.5f };
        const auto out = f.run(k, 1024, [&] { return wild[i++ % 5]; });
        // Broken samples pass through the dry part; the oscillator never breaks.
        k.inputs().mode = 5;
        // Only the input is repaired here. The NaN and infinite knobs stay in place, so this run
        // also shows that they can't reach the output.
        const auto after = f.run(k, 1024, [] { return 0.1f; });
        for (float v : after)
            ASSERT_TRUE(std::isfinite(v)) << mode;
        (void)out;
    }
}
