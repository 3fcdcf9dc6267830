// The flux effect, the ring modulator and the wavetable effect allocate nothing per sub-block: on,
// fading, capturing, crossfading loops or waves, syncing, with noise and per-sample values.
#include "Turnix_FX_Flux.h"
#include "Turnix_FX_Ombrel2.h"
#include "Turnix_FX_RingMod.h"
#include "fast_Bezier.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Each test builds an effect and its inputs first, then opens a counting window around the block
// loop alone, so construction is left out of the count. The input structure holds pointers to
// local arrays, so writing to those arrays between blocks changes parameters without rebuilding
// it. The window closes before the expectation, which keeps the test framework's own work out of
// the count.
TEST(FluxAllocations, NoneInAnySubBlock)
{
    auto fx = std::make_unique<Turnix_FX_Flux>(48000.0);
    float values[Flux_Inputs::kCount][64];
    for (auto& row : values)
        for (int i = 0; i < 64; ++i)
            row[i] = 0.5f + 0.4f * std::sin(static_cast<float>(i) * 0.1f);
    int trig[67] = {};
    Flux_Inputs in;
    for (int p = 0; p < Flux_Inputs::kCount; ++p)
    {
        in.value[p] = values[p];
        // Even indices are flagged per-sample and odd ones constant, so one run mixes both kinds.
        in.per_sample[p] = (p % 2 == 0) ? 1 : 0;
    }
    in.trig = trig;
    float l[64], r[64];
    alloc_counter::Window window;
    for (int b = 0; b < 400; ++b)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = std::sin(static_cast<float>(b * 64 + i) * 0.02f);
        // Slot 66 lies beyond the 64 sample words and repeats the word placed on sample 0.
        trig[0] = trig[66] = (b % 5 == 0) ? 0x1 | 0x100 : 0;
        // 1 for blocks 0 to 49, 0 for 50 to 99 and so on: four stretches of each in 400 blocks.
        values[Flux_Inputs::kCount - 1][0] = (b / 50) % 2 == 0 ? 1.0f : 0.0f; // on and off
        fx->process(l, r, 64, in);
    }
    window.close();
    EXPECT_EQ(window.count(), 0);
}

TEST(RingModAllocations, NoneInAnySubBlock)
{
    auto bezier = std::make_unique<fast_Bezier>();
    auto fx = std::make_unique<Turnix_FX_RingMod>(48000.0, bezier.get());
    float v[64];
    for (int i = 0; i < 64; ++i)
        v[i] = 0.5f + 0.3f * std::sin(static_cast<float>(i) * 0.2f);
    const float half = 0.5f, one = 1.0f;
    RingMod_Inputs in;
    in.note = v;
    in.note_ps = 1;
    // These point at a single float, so their per-sample flags must stay unset; a per-sample read
    // would run past it.
    in.pitch = in.lr = in.fine_post = in.pitch_post = in.wet_gain = &half;
    in.fm = v;
    in.fm_ps = 1;
    in.dry_wet = v;
    in.dry_wet_ps = 1;
    in.volume = &one;
    int trig[67] = {};
    in.trig = trig;
    float l[64], r[64];
    alloc_counter::Window window;
    for (int b = 0; b < 700; ++b)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = std::sin(static_cast<float>(b * 64 + i) * 0.05f);
        in.mode = (b / 50) % 7;
        in.wave = (b / 30) % 39;
        in.sync = (b / 20) % 2 == 0;
        // Off for blocks 270 to 359 and again from 630, so switching both ways happens inside the
        // window.
        in.on = (b / 90) % 4 != 3;
        trig[0] = trig[66] = b % 9 == 0 ? 1 : 0;
        fx->process(l, r, in, 64);
    }
    window.close();
    EXPECT_EQ(window.count(), 0);
}

TEST(WavetableAllocations, NoneInAnySubBlock)
{
    auto bezier = std::make_unique<fast_Bezier>();
    auto fx = std::make_unique<Turnix_FX_Ombrel2>(48000.0, bezier.get());
    float values[Ombrel2_Inputs::kCount][64];
    for (auto& row : values)
        for (int i = 0; i < 64; ++i)
            row[i] = 0.5f + 0.3f * std::sin(static_cast<float>(i) * 0.2f);
    int trig[67] = {};
    Ombrel2_Inputs in;
    for (int p = 0; p < Ombrel2_Inputs::kCount; ++p)
    {
        in.value[p] = values[p];
        in.per_sample[p] = (p == 3 || p == 5 || p == 15) ? 1 : 0;
    }
    in.trig = trig;
    float l[64], r[64];
    alloc_counter::Window window;
    for (int b = 0; b < 700; ++b)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = std::sin(static_cast<float>(b * 64 + i) * 0.05f);
        // Rows 0, 2, 4 and 6 are not flagged per-sample, so only their element 0 is rewritten.
        values[0][0] = static_cast<float>((b / 50) % 7) / 6.0f; // every mode
        values[2][0] = static_cast<float>((b / 30) % 39) / 38.0f;
        values[4][0] = (b / 20) % 2 == 0 ? 1.0f : 0.0f;
        values[6][0] = 1.0f; // trigger "Points"
        trig[0] = trig[66] = b % 9 == 0 ? 1 : 0;
        fx->process(l, r, in, 64);
    }
    window.close();
    EXPECT_EQ(window.count(), 0);
}
