// The flux effect on rendered audio: pitch of the replayed loop, scales, triggers, level correction,
// noise bounds, dry/wet and the on/off fade.
#include "Turnix_FX_Flux.h"
#include "Turnix_FX_Pitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
enum
{
    Note,
    Pitch,
    Fine,
    Noise,
    LR,
    Trigs,
    Scale,
    Flux,
    Volume,
    DryWet,
    On
};

// Constant parameters at their catalogue defaults, with a trigger word array.
struct Params
{
    Params()
    {
        const float defaults[Flux_Inputs::kCount] = {
            0.1f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.3f, 1.0f
        };
        std::copy(std::begin(defaults), std::end(defaults), v);
    }
    Flux_Inputs inputs()
    {
        Flux_Inputs in;
        for (int p = 0; p < Flux_Inputs::kCount; ++p)
            in.value[p] = &v[p];
        in.trig = trig;
        return in;
    }
    float v[Flux_Inputs::kCount];
    int trig[67] = {};
};

float note_value(int note)
{
    return static_cast<float>(note) / 127.0f;
}

struct WhiteNoise
{
    float next()
    {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
    }
    unsigned s = 99;
};

// Runs `blocks` blocks of 64 frames of input from `gen`; a trigger (bit 0x1) fires at the start of
// block `trigBlock`. Returns the left output.
template <typename Gen>
std::vector<float> render(Turnix_FX_Flux& fx, Params& p, int blocks, int trigBlock, Gen gen)
{
    std::vector<float> out;
    float l[64], r[64];
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 64; ++i)
            r[i] = l[i] = gen();
        std::fill(std::begin(p.trig), std::end(p.trig), 0);
        if (b == trigBlock)
            p.trig[0] = p.trig[66] = 0x1;
        const auto in = p.inputs();
        fx.process(l, r, 64, in);
        out.insert(out.end(), l, l + 64);
    }
    return out;
}

int autocorrelation_peak(const std::vector<float>& x, size_t from, int minLag, int maxLag)
{
    int best = minLag;
    double bestValue = -1e300;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double acc = 0.0;
        for (size_t i = from; i + static_cast<size_t>(lag) < x.size(); ++i)
            acc += static_cast<double>(x[i]) * x[i + static_cast<size_t>(lag)];
        if (acc > bestValue)
            bestValue = acc, best = lag;
    }
    return best;
}
} // namespace

TEST(FluxPitch, ScalesQuantiseToTheNearestDegree)
{
    turnix_pitch::Scale_Table t;
    turnix_pitch::fill_scale_table(t);
    const struct
    {
        double x;
        int s;
        double expected;
    } cases[] = {
        { 50.3, 0, 50.3 },                      // off: continuous
        { 50.5, 37, 51.0 },                     // chromatic rounds
        { 50.49, 37, 50.0 }, { 54.0, 1, 48.0 }, // octave: 6 above the root ties and goes down
        { 55.0, 1, 60.0 },                      // 7 above goes up to the next root
        { -1.0, 1, 0.0 },                       // below zero: octave -12 with remainder 11 rounds up
        { 51.4, 2, 48.0 },                      // I-V: 3.4 is nearer 0 than 7
        { 52.0, 2, 55.0 },                      // 4 is nearer 7
        { 61.0, 21, 60.0 },                     // Ionian: 1 ties between 0 and 2, lower wins
        { 66.0, 17, 66.0 },                     // whole-tone: 6 is a degree
        { 70.0, 20, 70.0 },                     // Persian: 10
        { 71.0, 36, 71.0 },                     // Harm M: 11
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(turnix_pitch::quantise(c.x, c.s, t), c.expected) << c.x << " in row " << c.s;

    // Stepped parameters, including NaN.
    EXPECT_EQ(turnix_pitch::decode_steps(note_value(69), 127), 69);
    EXPECT_EQ(turnix_pitch::decode_steps(1.0f, 13), 13);
    EXPECT_EQ(turnix_pitch::decode_steps(-0.2f, 37), 0);
    EXPECT_EQ(turnix_pitch::decode_steps(std::nanf(""), 37), 0);
    EXPECT_EQ(turnix_pitch::decode_steps(0.5f, 6), 3);

    double notes[128];
    turnix_pitch::fill_note_table(notes);
    EXPECT_DOUBLE_EQ(turnix_pitch::note_frequency(69.0, notes), 440.0);
    EXPECT_NEAR(turnix_pitch::note_frequency(69.5, notes), (440.0 + 440.0 * std::pow(2.0, 1.0 / 12)) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(turnix_pitch::note_frequency(-40.0, notes), notes[0]);
    EXPECT_DOUBLE_EQ(turnix_pitch::note_frequency(300.0, notes), notes[127]);
    EXPECT_TRUE(std::isfinite(turnix_pitch::note_frequency(std::nan(""), notes)));
}

TEST(FluxEffect, ATriggeredLoopRepeatsAtTheNotesPeriod)
{
    // Noise input has no period of its own: the output's period is the loop's.
    const struct
    {
        int note;
        int frames; // two periods of the note
        int period; // the loop plays at a step of 220 x 200 / 44,100 frames per frame
    } cases[] = { { 69, 200, 200 }, { 57, 400, 401 }, { 81, 100, 100 } };
    for (const auto& c : cases)
    {
        auto fx = std::make_unique<Turnix_FX_Flux>(44100.0);
        Params p;
        p.v[Note] = note_value(c.note);
        p.v[Trigs] = 1.0f; // "Points": bit 0x1
        p.v[DryWet] = 1.0f;
        WhiteNoise nz;
        const auto out = render(*fx, p, 80, 20, [&] { return nz.next(); });
        EXPECT_EQ(fx->capture->length[fx->capture->current], c.frames);
        EXPECT_NEAR(autocorrelation_peak(out, 21 * 64 + 900, c.period - 40, c.period + 40), c.period, 1) << c.note;
    }
}

TEST(FluxEffect, LevelCorrectionNormalisesTheLoopPeak)
{
    for (float volume : { 1.0f, 0.0f, 0.5f })
    {
        auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
        Params p;
        p.v[Note] = note_value(69);
        p.v[Trigs] = 1.0f;
        p.v[DryWet] = 1.0f;
        p.v[Volume] = volume;
        int k = 0;
        const auto out = render(*fx, p, 60, 30, [&] { return 0.25f * std::sin(0.07f * static_cast<float>(k++)); });
        const float peak = *std::max_element(out.begin() + 40 * 64, out.end(),
                                             [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        const float loopPeak = fx->capture->peak[fx->capture->current];
        ASSERT_NEAR(loopPeak, 0.25f, 0.01f);
        const float expectedGain = (1.0f / loopPeak) * volume + (1.0f - volume);
        EXPECT_NEAR(std::fabs(peak), loopPeak * expectedGain, 0.02f) << volume;
    }
}

TEST(FluxEffect, WithoutTriggerOrBlendTheWetSignalIsSilent)
{
    for (float flux : { 0.0f, 1.0f })
    {
        auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
        Params p;
        p.v[DryWet] = 1.0f;
        p.v[Flux] = flux; // a blend needs an existing loop
        const auto out = render(*fx, p, 10, -1, [] { return 0.5f; });
        // The fade-in (200 frames) mixes in the input; after it the output is the silent loop.
        for (size_t i = 256; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
        EXPECT_FALSE(fx->capture->ready[0] || fx->capture->ready[1]);
    }

    // Dry/wet at 0 leaves the block and the input memory alone.
    auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
    Params p;
    p.v[DryWet] = 0.0f;
    const auto out = render(*fx, p, 3, -1, [] { return 0.5f; });
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.5f; }));
    EXPECT_EQ(fx->capture->write_position, 0);
    EXPECT_EQ(fx->fade, 0.0f);
}

TEST(FluxEffect, WithAScaleThePitchMovesOnlyOnTheBarTrigger)
{
    auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
    Params p;
    p.v[Note] = note_value(69);
    p.v[Scale] = 1.0f; // chromatic
    p.v[DryWet] = 1.0f;
    float l[64] = {}, r[64] = {};
    auto in = p.inputs();
    fx->process(l, r, 64, in);
    EXPECT_DOUBLE_EQ(fx->frequency, 440.0);
    p.v[Pitch] = 0.5f + 12.0f / 96.0f;
    in = p.inputs();
    fx->process(l, r, 64, in);
    EXPECT_DOUBLE_EQ(fx->frequency, 440.0);
    p.trig[66] = 0x100;
    p.trig[5] = 0x100;
    fx->process(l, r, 64, in);
    EXPECT_NEAR(fx->frequency, 880.0, 1e-9);
}

TEST(FluxEffect, NoiseStaysInRangeAndBrokenValuesGiveFiniteOutput)
{
    auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
    Params p;
    p.v[Note] = note_value(60);
    p.v[Trigs] = 1.0f;
    p.v[DryWet] = 1.0f;
    p.v[Noise] = 1.0f;
    const auto out = render(*fx, p, 20, 5, [] { return 0.5f; });
    double energy = 0.0;
    for (size_t i = 256; i < out.size(); ++i)
    {
        ASSERT_GE(out[i], -1.0f);
        ASSERT_LE(out[i], 1.0f);
        energy += static_cast<double>(out[i]) * out[i];
    }
    // The signal is replaced by full-scale uniform noise: mean square 1/3.
    EXPECT_NEAR(energy / static_cast<double>(out.size() - 256), 1.0 / 3.0, 0.05);

    // NaN and infinite inputs and parameters.
    Params bad;
    for (float& v : bad.v)
        v = std::nanf("");
    bad.v[On] = 1.0f;
    bad.v[Trigs] = 1.0f;
    const float wild[] = { std::nanf(""), INFINITY, -INFINITY, 1e30f };
    int k = 0;
    const auto broken = render(*fx, bad, 20, 3, [&] { return wild[k++ % 4]; });
    (void)broken;
    Params fine;
    fine.v[Trigs] = 1.0f;
    fine.v[DryWet] = 1.0f;
    const auto after = render(*fx, fine, 20, 2, [] { return 0.1f; });
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_TRUE(std::isfinite(after[i])) << i;
}

TEST(FluxEffect, SwitchingOffFadesOutThenPassesTheInput)
{
    auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
    Params p;
    p.v[DryWet] = 1.0f;
    render(*fx, p, 8, -1, [] { return 0.5f; });
    EXPECT_EQ(fx->fade, 1.0f);
    EXPECT_TRUE(fx->is_active());
    p.v[On] = 0.0f;
    const auto out = render(*fx, p, 6, -1, [] { return 0.5f; });
    // The silent loop fades into the input over 200 frames, then whole blocks pass untouched.
    EXPECT_NEAR(out[100], 0.5f * (100.0f * 0.005f), 0.01f);
    EXPECT_FALSE(fx->is_active());
    for (size_t i = 256; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.5f) << i;
}
