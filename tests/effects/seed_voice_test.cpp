// The seed voice (type 18) and the seed effect (type 17): pan gains, scan windows and their glide,
// the block note, the pitched players' playback step and the grain timing, checked against the
// formulas on rendered audio; then both types in their slots.
#include "RZ_FreezeMachine.h"
#include "Voro_FX.h"
#include "Voro_VOICE.h"
#include "sfreeze/SpectralFreeze.h"
#include "rz_value.h"
#include "slot_rig.h"
#include "tone_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <numbers>

using effect_test::amplitude_at;
using effect_test::Value;

namespace
{


// A voice with every input: first layer at full volume, slot 0 alone at full level in the centre,
// no modulation, no scan window, second layer silent.
struct Voice
{
    explicit Voice(double sample_rate)
        : v(std::make_unique<Voro_VOICE>(sample_rate, nullptr))
        , rate(sample_rate)
    {
        for (int k = 0; k < 4; ++k)
        {
            level[k].set(k == 0 ? 1.0f : 0.0f);
            pitch[k].set(0.5f);
            pan[k].set(0.5f);
        }
        // The pitched players read their source where the results list holds an entry per slot.
        for (int k = 0; k < 4; ++k)
            results.push_back(&entries[k]);
    }

    Voro_VOICE::Inputs inputs() const
    {
        Voro_VOICE::Inputs in;
        in.lfo_o1v = in.lfo_o1p = in.lfo_o1s = in.lfo_o2v = in.lfo_o2s = zero.pair();
        in.o1v = vol1.pair();
        in.o1v_depth = in.o1p_depth = in.o1s_depth = in.o2v_depth = in.o2s_depth = zero.pair();
        in.o1p = layer_pitch.pair();
        in.o1s = scan.pair();
        in.o1_width = width.pair();
        in.grain_rand = grain_rand;
        for (size_t k = 0; k < 4; ++k)
        {
            in.o1_level[k] = level[k].pair();
            in.o1_pitch[k] = pitch[k].pair();
            in.o1_pan[k] = pan[k].pair();
            in.o2_level[k] = level[k].pair();
            in.o2_pan[k] = pan[k].pair();
            in.grain_size[k] = grain_size;
        }
        in.o2v = vol2.pair();
        in.o2s = zero.pair();
        in.o2_width = zero.pair();
        in.wide = wide;
        return in;
    }

    // One block with the source scratch holding `source` (64 samples, both channels).
    void block(float* l, float* r, const float* source, long n = 64)
    {
        std::copy(source, source + 64, v->source_l);
        std::copy(source, source + 64, v->source_r);
        v->process(l, r, inputs(), note, &results, n);
    }

    std::vector<float> render(const float* source, long blocks, std::vector<float>* right = nullptr)
    {
        std::vector<float> out;
        for (long b = 0; b < blocks; ++b)
        {
            float l[64], r[64];
            for (int i = 0; i < 64; ++i)
                l[i] = r[i] = 0.3f; // the input is replaced
            block(l, r, source);
            out.insert(out.end(), l, l + 64);
            if (right != nullptr)
                right->insert(right->end(), r, r + 64);
        }
        return out;
    }

    std::unique_ptr<Voro_VOICE> v;
    double rate;
    WTS_Structure entries[4];
    std::vector<WTS_Structure*> results;
    Value zero { 0.0f };
    Value vol1 { 1.0f };
    Value vol2 { 0.0f };
    Value layer_pitch { 0.5f };
    Value scan { 0.0f };
    Value width { 0.0f };
    Value level[4], pitch[4], pan[4];
    float grain_rand = 0.0f;
    float grain_size = 0.0f;
    bool wide = false;
    int note = 60;
};

const std::vector<float> dc(64, 1.0f);

} // namespace

TEST(SeedVoice, PanGainsOfTheSlotMix)
{
    // A constant source through the pitched player at a step of exactly 1 (44.1 kHz, no pitch): each
    // slot buffer holds 1 once the player's level has risen, so the output is the pan gains.
    const struct
    {
        float p, left, right;
    } cases[] = {
        { 0.0f, 1.5f, 0.0f }, { 0.25f, 1.25f, 0.5f }, { 0.5f, 1.0f, 1.0f }, { 0.75f, 0.5f, 1.25f }, { 1.0f, 0.0f, 1.5f }
    };
    for (const auto& c : cases)
    {
        Voice vc(44100.0);
        vc.pan[0].set(c.p);
        std::vector<float> right;
        const std::vector<float> left = vc.render(dc.data(), 20, &right);
        EXPECT_NEAR(left.back(), c.left, 1e-6f) << c.p;
        EXPECT_NEAR(right.back(), c.right, 1e-6f) << c.p;
        EXPECT_EQ(Voro_VOICE::pan_left(c.p), c.left);
        EXPECT_EQ(Voro_VOICE::pan_right(c.p), c.right);
    }

    // Two slots sum with their levels and the layer volume: 0.5 x (0.8 x 1.5 + 0.4 x 1).
    Voice vc(44100.0);
    vc.vol1.set(0.5f);
    vc.level[0].set(0.8f);
    vc.pan[0].set(0.0f);
    vc.level[1].set(0.4f);
    const std::vector<float> left = vc.render(dc.data(), 20);
    EXPECT_NEAR(left.back(), 0.5f * (0.8f * 1.5f + 0.4f * 1.0f), 1e-6f);
}

TEST(SeedVoice, PlayerLevelRisesOverFifteenMilliseconds)
{
    Voice vc(44100.0);
    const std::vector<float> out = vc.render(dc.data(), 12);
    const int T = static_cast<int>(44100.0 * 0.015f); // 661
    ASSERT_EQ(vc.v->get_len_15ms(), T);
    // Sample i is scaled by the level before the step: i / T, then 1.
    for (int i : { 0, 1, 100, 400, 660 })
        EXPECT_NEAR(out[static_cast<size_t>(i)], static_cast<float>(i) / static_cast<float>(T), 1e-4f) << i;
    EXPECT_EQ(out[700], 1.0f);
}

TEST(SeedVoice, ScanWindowsGlideFromOpenToTheirShape)
{
    const double rate = 44100.0;
    const float s = 0.1f, w = 0.8f;
    for (int k = 0; k < 4; ++k)
    {
        Voice vc(rate);
        for (int j = 0; j < 4; ++j)
            vc.level[j].set(j == k ? 1.0f : 0.0f);
        vc.scan.set(s);
        vc.width.set(w);
        // Window by hand: d from s - k/4 on the unit circle, v = 0.75 - w/2.
        float x = s - 0.25f * static_cast<float>(k);
        if (x < 0.0f)
            x += 1.0f;
        const float d = x < 0.5f ? x : 1.0f - x;
        const float v = 0.75f - 0.5f * w;
        const float expected = 2.0f * d < v ? std::sqrt(1.0f - 2.0f * d / v) : 0.0f;

        // The states start at 1 and move at most 1 / T per sample.
        float l[64], r[64];
        vc.block(l, r, dc.data());
        const float T = static_cast<float>(vc.v->get_len_15ms());
        EXPECT_NEAR(vc.v->get_window_state(k), std::max(expected, 1.0f - 64.0f / T), 1e-5f) << k;
        const std::vector<float> out = vc.render(dc.data(), 30);
        EXPECT_NEAR(vc.v->get_window_state(k), expected, 1e-6f) << k;
        EXPECT_NEAR(out.back(), expected, 1e-5f) << k; // level 1, centre pan: the gate itself
    }

    // Width 0 with the states at 1: no window stage, every gate 1.
    Voice vc(rate);
    vc.scan.set(0.6f);
    const std::vector<float> out = vc.render(dc.data(), 20);
    EXPECT_EQ(out.back(), 1.0f);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(vc.v->get_window_state(k), 1.0f);
}

// A transport start: whatever the voice played before (its grains, their random draws, what its
// readers hold), the same source then gives the same sound bit for bit.
TEST(SeedVoice, ARestartForgetsWhatWasPlayed)
{
    std::vector<float> sine(64), other(64);
    for (int i = 0; i < 64; ++i)
    {
        sine[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 64.0));
        other[static_cast<size_t>(i)] = 0.5f - static_cast<float>(i) / 64.0f;
    }
    const auto after_restart = [&](long earlier_blocks, float earlier_pitch)
    {
        Voice vc(48000.0);
        vc.grain_size = 0.4f;
        vc.grain_rand = 0.8f;
        vc.pitch[0].set(earlier_pitch);
        vc.render(other.data(), earlier_blocks);
        vc.v->restart();
        vc.pitch[0].set(0.625f);
        return vc.render(sine.data(), 300);
    };
    const std::vector<float> a = after_restart(100, 0.5f);
    float loudest = 0.0f;
    for (const float x : a)
        loudest = std::max(loudest, std::fabs(x));
    EXPECT_GT(loudest, 0.1f) << "the voice sounds";
    const std::vector<float> b = after_restart(257, 0.8f);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i], a[i]) << "sample " << i;
}

TEST(SeedVoice, PitchedPlayersPlayAtTheirStep)
{
    // One sine period per 64-sample source block: at a step of 1 the player plays rate / 64 Hz.
    std::vector<float> sine(64);
    for (int i = 0; i < 64; ++i)
        sine[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 64.0));
    const struct
    {
        double rate;
        float slot_pitch, layer_pitch;
        float reference; // the reference value of plug-in 0
        int note;
        double step;
    } cases[] = {
        { 44100.0, 0.5f, 0.5f, 1.0f, 60, 1.0 },
        { 44100.0, 0.75f, 0.5f, 1.0f, 60, 2.0 },    // 2^(4 x 0.25)
        { 44100.0, 0.5f, 0.25f, 1.0f, 60, 0.5 },    // layer pitch down an octave
        { 44100.0, 0.625f, 0.625f, 1.0f, 60, 2.0 }, // half an octave each
        { 48000.0, 0.5f, 0.5f, 1.0f, 60, 44100.0 / 48000.0 },
        { 44100.0, 0.5f, 0.5f, 1.0f, 81, 1.0 },   // reference 10 or less: no note ratio
        { 44100.0, 0.5f, 0.5f, 440.0f, 81, 2.0 }, // 880 Hz / 440
        { 44100.0, 0.5f, 0.5f, 440.0f, 57, 0.5 }, // 220 Hz / 440
    };
    for (const auto& c : cases)
    {
        Voice vc(c.rate);
        vc.pitch[0].set(c.slot_pitch);
        vc.layer_pitch.set(c.layer_pitch);
        vc.note = c.note;
        vc.v->use_plugin(0).reference_value = c.reference;
        const std::vector<float> out = vc.render(sine.data(), 400);
        const std::vector<float> tail(out.begin() + 4096, out.end());
        const double f = c.step * c.rate / 64.0;
        EXPECT_NEAR(amplitude_at(tail, f, c.rate), 1.0, 0.02) << c.rate << " " << c.slot_pitch << " " << c.note;
        if (std::fabs(c.step - 1.0) > 0.1)
        {
            EXPECT_LT(amplitude_at(tail, c.rate / 64.0, c.rate), 0.02);
        }
    }
}

TEST(SeedVoice, GrainsHandOverOnTime)
{
    const double rate = 48000.0;
    Voice vc(rate);
    vc.grain_size = 0.9f;
    const int64_t T = static_cast<int64_t>(rate * 0.015f);
    const int64_t L = std::max<int64_t>(static_cast<int64_t>((1.0 - std::pow(0.9, 1.0 / 32.0)) * 20.0 * rate), 2 * T);
    // Grain A runs alone from its countdown L; B starts inside the block whose countdown c drops
    // below crossfade X = T + the block, at sample c - X + 1, with countdown L + 64 - that sample.
    int64_t c = L;
    int b = 0;
    float l[64], r[64];
    while (c >= T + 64)
    {
        vc.block(l, r, dc.data());
        ASSERT_EQ(vc.v->get_grain_length(0), L);
        ASSERT_EQ(vc.v->get_running_grain(0), 0);
        ASSERT_FALSE(vc.v->weight_b_per_sample(0)) << b;
        c -= 64;
        ++b;
    }
    vc.block(l, r, dc.data());
    ASSERT_TRUE(vc.v->weight_b_per_sample(0));
    const int64_t start = c - T + 1;
    ASSERT_GE(start, 0);
    EXPECT_EQ(vc.v->get_countdown(0, 1), L + 64 - start);
    EXPECT_EQ(vc.v->get_crossfade(0, 1), std::min(L / 2, T)); // randomness 0: span T
    const float* wb = vc.v->get_weight_b(0);
    for (int i = 0; i < 64; ++i)
    {
        const int64_t left = c - i;
        const float expected =
            left < T ? std::clamp(1.0f - static_cast<float>(left) / static_cast<float>(T), 0.0f, 1.0f) : 0.0f;
        EXPECT_NEAR(wb[i], expected, 1e-6f) << i;
    }
    // The crossfade keeps a constant source at the same level (the grain path has risen by now).
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(l[i], 1.0f, 1e-5f) << i;
    c -= 64;
    // B takes over once A's countdown has passed 0, and the weight of B reaches 1.
    while (c >= 0)
    {
        vc.block(l, r, dc.data());
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(l[i], 1.0f, 1e-5f);
        c -= 64;
    }
    EXPECT_EQ(vc.v->get_running_grain(0), 1);
    EXPECT_EQ(vc.v->get_weight_b(0)[63], 1.0f);
}

TEST(SeedVoice, GrainRandomnessSpreadsTimingAndWidePans)
{
    const double rate = 48000.0;
    Voice vc(rate);
    vc.grain_size = 0.97f;
    vc.grain_rand = 0.75f; // jitter J = 2, pan spread w = 0.375, span L
    vc.wide = true;
    const int64_t T = static_cast<int64_t>(rate * 0.015f);
    const int64_t L = std::max<int64_t>(static_cast<int64_t>((1.0 - std::pow(0.97, 1.0 / 32.0)) * 20.0 * rate), 2 * T);
    int starts = 0;
    int64_t last_b = -1, last_a = -1;
    float l[64], r[64];
    for (int b = 0; b < 6000 && starts < 6; ++b)
    {
        vc.block(l, r, dc.data());
        for (int g = 0; g < 2; ++g)
        {
            const int64_t cd = vc.v->get_countdown(0, g);
            int64_t& last = g == 0 ? last_a : last_b;
            if (vc.v->get_running_grain(0) != g && cd != last && last >= 0 && cd > 64)
            {
                // A grain just started: countdown (L + 64 - i) x (1 + 2u), u in 0..1.
                EXPECT_GE(cd, L - 64 + 1);
                EXPECT_LT(cd, 3 * (L + 64));
                EXPECT_EQ(vc.v->get_crossfade(0, g), L / 2);
                const float p = vc.v->get_grain_pan(0, g);
                EXPECT_GE(p, (1.0f - 0.375f) / 2.0f - 1e-6f);
                EXPECT_LE(p, (1.0f + 0.375f) / 2.0f + 1e-6f);
                ++starts;
            }
            last = cd;
        }
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
    }
    EXPECT_GE(starts, 3);
}

TEST(SeedVoice, BlockNoteIsTheOnlyEventOnChannel16)
{
    struct Case
    {
        std::vector<std::vector<uint8_t>> events;
        int note;
    };
    const Case cases[] = {
        { { { 0x9F, 60, 100 } }, 60 }, { { { 0xBF, 7, 0 } }, 7 }, // any channel message on channel 16
        { { { 0xDF, 5 } }, 5 },        { { { 0x9E, 60, 100 } }, -1 },
        { { { 0x90, 60, 100 } }, -1 }, { { { 0x9F, 60, 100 }, { 0x9F, 61, 100 } }, -1 },
        { { { 0xFF } }, -1 },          { {}, -1 },
    };
    for (const Case& c : cases)
    {
        juce::MidiBuffer midi;
        int pos = 0;
        for (const auto& e : c.events)
            midi.addEvent(e.data(), static_cast<int>(e.size()), pos++);
        EXPECT_EQ(Voro_VOICE::block_note(midi), c.note) << c.events.size();
    }
}

TEST(SeedVoice, WithoutANoteEveryPlayerIsSilent)
{
    // The players' freezes only ever hear their zero input: the block becomes silence.
    Voice vc(48000.0);
    vc.note = -1;
    for (int k = 0; k < 4; ++k)
        vc.level[k].set(1.0f);
    vc.vol2.set(1.0f);
    float l[64], r[64];
    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = 0.7f * std::sin(0.1f * static_cast<float>(i + 64 * b));
        vc.block(l, r, dc.data());
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << b << " " << i;
    }
    // A null results list: the block passes untouched.
    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = 0.25f;
    vc.v->process(l, r, vc.inputs(), 60, nullptr, 64);
    EXPECT_EQ(l[10], 0.25f);
}

TEST(SeedVoice, FiniteOnBrokenInputAndParameters)
{
    Voice vc(48000.0);
    const float weird[] = { NAN, INFINITY, -INFINITY, -4.0f, 9.0f, 1e30f };
    std::vector<float> source(64);
    float l[64], r[64];
    int round = 0;
    for (float a : weird)
        for (float b : weird)
        {
            vc.vol1.set(a);
            vc.layer_pitch.set(b);
            vc.scan.set(a);
            vc.width.set(b);
            for (int k = 0; k < 4; ++k)
            {
                vc.level[k].set(b);
                vc.pitch[k].set(a);
                vc.pan[k].set(b);
            }
            vc.grain_size = (round % 2) ? a : 0.5f;
            vc.grain_rand = b;
            vc.wide = (round % 3) == 0;
            for (int i = 0; i < 64; ++i)
                source[static_cast<size_t>(i)] = (i % 5 == 0) ? a : 0.5f;
            for (int rep = 0; rep < 3; ++rep)
            {
                std::fill(l, l + 64, b);
                std::fill(r, r + 64, a);
                vc.block(l, r, source.data(), 1 + (round * 7 + rep) % 64);
                for (int i = 0; i < 64; ++i)
                    ASSERT_TRUE(std::isfinite(l[i]) || i >= 1 + (round * 7 + rep) % 64) << a << " " << b << " " << i;
            }
            ++round;
        }
}

// ---- In their slots -------------------------------------------------------------------------------

TEST(SeedSlots, Type17PassesEveryBlockAndIsNeverActive)
{
    slot_test::SlotRig rig(17, 48000.0);
    ASSERT_NE(rig.slot->FX_VORO, nullptr);
    EXPECT_EQ(rig.slot->FX_VORO->sample_rate, 48000.0);
    for (int i = 0; i < rig.slot->NB_SG; ++i)
        rig.set(i, 1.0f);
    for (int b = 0; b < 20; ++b)
    {
        float l[64], r[64], in[64];
        for (int i = 0; i < 64; ++i)
            in[i] = l[i] = r[i] = 0.5f * std::sin(0.07f * static_cast<float>(i + 64 * b));
        rig.run(l, r, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(l[i] == in[i] && r[i] == in[i]);
        EXPECT_FALSE(rig.slot->get_is_active());
    }
    rig.slot->prepareToPlay(96000.0, 64, 256, nullptr);
    EXPECT_EQ(rig.slot->FX_VORO->sample_rate, 96000.0);
}

TEST(SeedSlots, Type18ReplacesTheBlockAndNeedsAResultsList)
{
    slot_test::SlotRig rig(18, 48000.0);
    ASSERT_NE(rig.slot->FX_VORO_VOICE, nullptr);
    float l[64], r[64];
    // Defaults: the players' freezes play silence, so the block becomes silence.
    for (int b = 0; b < 50; ++b)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = 0.5f;
        rig.run(l, r, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f);
    }
    EXPECT_FALSE(rig.slot->get_is_active());

    // A null results list: nothing happens in that sub-block.
    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = 0.5f;
    rig.slot->process_Stereo(l, r, nullptr, nullptr, nullptr, nullptr, rig.trig, &rig.pos, &rig.sync, &rig.offset,
                             false, nullptr, rig.midi, 0, 0, &rig.fine, 64, false, false);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(l[i] == 0.5f && r[i] == 0.5f);

    // The slot's parameters reach the voice: a note, a source and hard-left pan on slot 0 give
    // 1.5 x level x volume on the left only.
    for (int k = 0; k < 4; ++k)
        rig.results.push_back(new WTS_Structure()); // the rig frees them
    const uint8_t on[3] = { 0x9F, 60, 100 };
    rig.midi.addEvent(on, 3, 0);
    rig.set(8, 1.0f);  // "O1V"
    rig.set(24, 0.8f); // "O1 V1"
    for (int k = 25; k < 28; ++k)
        rig.set(k, 0.0f);
    rig.set(32, 0.0f); // "O1 PAN1"
    rig.set(36, 0.0f); // "O2V"
    Voro_VOICE& v = *rig.slot->FX_VORO_VOICE;
    for (int b = 0; b < 30; ++b)
    {
        std::fill(std::begin(v.source_l), std::end(v.source_l), 1.0f);
        std::fill(std::begin(v.source_r), std::end(v.source_r), 1.0f);
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = 0.5f;
        rig.run(l, r, 64);
    }
    EXPECT_NEAR(l[63], 1.5f * 0.8f, 1e-5f);
    EXPECT_EQ(r[63], 0.0f);
}
