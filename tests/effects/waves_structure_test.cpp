// The ring modulator (7), the flux (11) and the wavetable effect (15) built from a structure document
// and run through the chain, compared with the effect class run directly on the same input with the
// same values; then the trigger words and the slot's own rules (dry gate, activity, rate changes).
#include "Turnix_FX_Flux.h"
#include "Turnix_FX_Ombrel2.h"
#include "Turnix_FX_RingMod.h"
#include "chain_fixture.h"
#include "slot_rig.h"
#include "structure_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace chain_test;
using effect_test::input;

namespace
{

constexpr double kRate = 44100.0;

void set_knob(SG* g, float v)
{
    g->data->SG_GUI_POS_CURRENT_IN = g->data->SG_GUI_POS_CURRENT_OUT = g->data->SG_GUI_POS_FOLLOW_OUT = v;
}

// The parameter values of one slot: the catalogue defaults with some replaced, as 65-value arrays.
struct Values
{
    std::vector<std::vector<float>> v;
    Values(Engine_FX* slot, const std::map<int, float>& changed)
    {
        for (int i = 0; i < slot->NB_SG; ++i)
        {
            const auto it = changed.find(i);
            const float x =
                it != changed.end() ? it->second : (*slot->SG_LIST)[static_cast<size_t>(i)]->data->SG_GUI_POS_DEFAULT;
            v.emplace_back(65, x);
        }
    }
    const float* operator[](int i) const { return v[static_cast<size_t>(i)].data(); }
};

// Renders `blocks` sub-blocks of a one-effect structure whose knobs take `changed`, and the same input
// through `direct`; returns the largest difference, and in `change` how far the slot moved the sound.
double compare(int type, const std::map<int, float>& changed, int blocks,
               const std::function<void(const Values&, float*, float*, int)>& direct, double& change)
{
    Root root(kRate);
    effect_test::load_one_effect(root, type);
    Engine_FX* slot = root.slot(0);
    for (const auto& [index, value] : changed)
        set_knob((*slot->SG_LIST)[static_cast<size_t>(index)], value);
    const Values values(slot, changed);
    return effect_test::compare_with_direct(
        root, blocks, [&](float* l, float* r, int n) { direct(values, l, r, n); }, change);
}

RingMod_Inputs ring_inputs(const Values& v, const int* trig)
{
    RingMod_Inputs in;
    in.note = v[0];
    in.pitch = v[1];
    in.sync = v[3][0] > 0.5f;
    in.lr = v[4];
    in.dry_wet = v[6];
    in.on = v[7][0] > 0.5f;
    in.flux = v[9][0];
    in.volume = v[10];
    in.fine_post = v[11];
    in.pitch_post = v[12];
    in.wet_gain = v[13];
    in.fm = v[15];
    in.mode = static_cast<int>(std::floor((v[5][0] + 1.0f / 12.0f) * 6.0f));
    in.wave = static_cast<int>(std::floor((v[2][0] + 1.0f / 76.0f) * 38.0f));
    in.scale = static_cast<int>(std::floor((v[8][0] + 1.0f / 74.0f) * 37.0f));
    in.penv_x2 = v[18][0] > 0.5f;
    in.v2a = v[19][0] > 0.5f;
    in.slide_up = v[22][0];
    in.slide_down = v[23][0];
    in.phase = v[25][0];
    in.trig = trig;
    return in;
}

template <typename Inputs>
Inputs table_inputs(const Values& v, const int* trig)
{
    Inputs in;
    for (int i = 0; i < Inputs::kCount; ++i)
        in.value[i] = v[i];
    in.trig = trig;
    return in;
}

} // namespace

TEST(WaveEffectStructures, RingModulatorRendersThroughItsSlot)
{
    // Every argument away from its neighbours' values, so a swapped hand-over shows; modes 1 (ring,
    // in 8-sample pieces with input FM), 3 (loop) and 5 (oscillator).
    const int zeros[67] = {};
    for (float mode : { 1.0f / 6.0f, 3.0f / 6.0f, 5.0f / 6.0f })
    {
        Turnix_FX_RingMod fx(kRate, nullptr);
        const std::map<int, float> knobs = { { 0, 0.45f },  { 1, 0.55f },  { 2, 5.0f / 38.0f }, { 4, 0.62f },
                                             { 5, mode },   { 6, 0.7f },   { 9, 0.8f },         { 10, 0.8f },
                                             { 11, 0.58f }, { 12, 0.45f }, { 13, 0.65f },       { 15, 0.53f },
                                             { 22, 0.3f },  { 23, 0.2f } };
        double change = 0.0;
        const double diff = compare(
            7, knobs, 300,
            [&](const Values& v, float* l, float* r, int n) { fx.process(l, r, ring_inputs(v, zeros), n); }, change);
        EXPECT_LT(diff, 1e-6) << "mode " << mode;
        EXPECT_GT(change, 0.05) << "mode " << mode;
    }
}

TEST(WaveEffectStructures, FluxRendersThroughItsSlot)
{
    const int zeros[67] = {};
    Turnix_FX_Flux fx(kRate);
    const std::map<int, float> knobs = { { 0, 0.5f }, { 1, 0.56f }, { 2, 0.6f }, { 3, 0.1f }, { 4, 0.35f },
                                         { 6, 0.0f }, { 7, 1.0f },  { 8, 0.5f }, { 9, 0.8f } };
    double change = 0.0;
    const double diff = compare(
        11, knobs, 300,
        [&](const Values& v, float* l, float* r, int n) { fx.process(l, r, n, table_inputs<Flux_Inputs>(v, zeros)); },
        change);
    EXPECT_LT(diff, 1e-6);
    EXPECT_GT(change, 0.1);
}

TEST(WaveEffectStructures, WavetableEffectRendersThroughItsSlot)
{
    // Oscillator mode 5 and loop mode 3 with noise; the catalogue default MOD 0 passes the sound.
    const int zeros[67] = {};
    for (float mode : { 5.0f / 6.0f, 3.0f / 6.0f, 0.0f })
    {
        Turnix_FX_Ombrel2 fx(kRate, nullptr);
        const std::map<int, float> knobs = { { 0, mode }, { 1, 0.5f },   { 2, 3.0f / 38.0f }, { 3, 0.2f }, { 5, 0.7f },
                                             { 8, 1.0f }, { 11, 0.56f }, { 12, 0.6f },        { 15, 0.8f } };
        double change = 0.0;
        const double diff = compare(
            15, knobs, 300,
            [&](const Values& v, float* l, float* r, int n)
            { fx.process(l, r, table_inputs<Ombrel2_Inputs>(v, zeros), n); },
            change);
        EXPECT_LT(diff, 1e-6) << "mode " << mode;
        if (mode > 0.0f)
        {
            EXPECT_GT(change, 0.05) << "mode " << mode;
        }
    }
}

TEST(WaveEffectSlots, TriggerWordsReachTheLoopEffects)
{
    // Type 11 with "Trigs" choice 7 (bit 0x100) and type 15 in loop mode with the same choice: a word
    // on sample 17 captures there; the slot and the class run directly agree sample for sample, and a
    // run without the words differs.
    struct Case
    {
        int type;
        int trigs;
        std::map<int, float> knobs;
    };
    const std::vector<Case> cases = { { 11, 5, { { 5, 7.0f / 13.0f }, { 9, 1.0f } } },
                                      { 15, 6, { { 0, 3.0f / 6.0f }, { 6, 7.0f / 13.0f }, { 15, 1.0f } } } };
    for (const Case& c : cases)
    {
        slot_test::SlotRig rig(c.type, kRate);
        slot_test::SlotRig plain(c.type, kRate);
        for (const auto& [i, v] : c.knobs)
        {
            rig.set(i, v);
            plain.set(i, v);
        }
        const Values values(rig.slot.get(), c.knobs);
        Turnix_FX_Flux flux(kRate);
        Turnix_FX_Ombrel2 waves(kRate, nullptr);
        int words[67] = {};
        long c1 = 0, c2 = 0, c3 = 0;
        double diff = 0.0, without = 0.0;
        for (int b = 0; b < 200; ++b)
        {
            std::fill(std::begin(words), std::end(words), 0);
            if (b % 16 == 3)
            {
                words[17] = 0x100 | 0x4;
                words[66] = 0x100 | 0x4;
            }
            std::copy(std::begin(words), std::end(words), std::begin(rig.trig));
            float l[64], r[64], dl[64], dr[64], pl[64], pr[64];
            input(l, r, c1);
            input(dl, dr, c2);
            input(pl, pr, c3);
            rig.run(l, r, 64);
            plain.run(pl, pr, 64);
            if (c.type == 11)
                flux.process(dl, dr, 64, table_inputs<Flux_Inputs>(values, words));
            else
                waves.process(dl, dr, table_inputs<Ombrel2_Inputs>(values, words), 64);
            for (int i = 0; i < 64; ++i)
            {
                diff = std::max(diff, static_cast<double>(std::fabs(l[i] - dl[i])));
                without = std::max(without, static_cast<double>(std::fabs(l[i] - pl[i])));
            }
        }
        EXPECT_LT(diff, 1e-6) << "type " << c.type;
        EXPECT_GT(without, 0.01) << "type " << c.type;
    }
}

TEST(WaveEffectSlots, DryGateActivityAndRateChanges)
{
    // Table: type, its dry/wet index, its on index, a value making it sound.
    struct Case
    {
        int type, dry_wet, on, mode_index;
        float mode_value;
    };
    for (const Case& c :
         { Case { 7, 6, 7, 5, 1.0f / 6.0f }, Case { 11, 9, 10, 7, 1.0f }, Case { 15, 15, 16, 0, 5.0f / 6.0f } })
    {
        slot_test::SlotRig rig(c.type, 48000.0);
        rig.set(c.mode_index, c.mode_value);
        EXPECT_FALSE(rig.slot->get_is_active()) << c.type;

        // A constant dry/wet of 0 leaves the block untouched and starts no fade.
        rig.set(c.dry_wet, 0.0f);
        long clock = 0;
        float l[64], r[64], il[64];
        input(l, r, clock);
        std::copy(l, l + 64, il);
        rig.run(l, r, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(l[i], il[i]) << c.type;
        EXPECT_FALSE(rig.slot->get_is_active()) << c.type;

        // On: active; a rate change keeps the object and it stays finite at 192 kHz.
        rig.set(c.dry_wet, 1.0f);
        for (int b = 0; b < 10; ++b)
        {
            input(l, r, clock);
            rig.run(l, r, 64);
        }
        EXPECT_TRUE(rig.slot->get_is_active()) << c.type;
        rig.slot->prepareToPlay(192000.0, 64, 512, nullptr);
        for (int b = 0; b < 50; ++b)
        {
            input(l, r, clock);
            rig.run(l, r, 64);
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << c.type;
        }

        // Off: fades out within 200 samples, then the slot is inactive and passes the sound.
        rig.set(c.on, 0.0f);
        for (int b = 0; b < 5; ++b)
        {
            input(l, r, clock);
            rig.run(l, r, 64);
        }
        EXPECT_FALSE(rig.slot->get_is_active()) << c.type;
        input(l, r, clock);
        std::copy(l, l + 64, il);
        rig.run(l, r, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(l[i], il[i]) << c.type;
    }
}
