// Each own effect type built from a structure document and run through the chain, compared with the
// effect class run directly on the same input with the catalogue defaults written out here.
#include "Turnix_FX_BitRed.h"
#include "Turnix_FX_Delay.h"
#include "Turnix_FX_Filter.h"
#include "Turnix_FX_Flanger.h"
#include "Turnix_FX_Reverb.h"
#include "Turnix_FX_Freeverb.h"
#include "Turnix_FX_Phaser.h"
#include "chain_fixture.h"
#include "structure_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace chain_test;
using effect_test::input;

namespace
{

constexpr double kRate = 44100.0;

// Renders `blocks` sub-blocks through a one-effect structure and through `direct`; returns the largest
// difference and checks the effect changed the sound.
double compare(int type, int blocks, const std::function<void(float*, float*, int)>& direct, double& change)
{
    Root root(kRate);
    effect_test::load_one_effect(root, type);
    return effect_test::compare_with_direct(root, blocks, direct, change);
}

} // namespace

TEST(OwnEffectStructures, DelayRendersThroughItsSlot)
{
    Turnix_FX_Delay fx(kRate);
    fx.set_Samplerate(kRate);
    const float send = 1.0f;
    double change = 0.0;
    const double diff = compare(
        0, 400, [&](float* l, float* r, int n) { fx.process(l, r, 0.1f, 0.2f, 1.0f, &send, 0, 0.5f, true, n); },
        change);
    EXPECT_LT(diff, 1e-6);
    EXPECT_GT(change, 0.1);
}

TEST(OwnEffectStructures, FlangerRendersThroughItsSlot)
{
    Turnix_FX_Flanger fx(kRate);
    const float pos = 0.2f, fb = 0.2f, lr = 0.5f, dw = 1.0f;
    double change = 0.0;
    const double diff = compare(
        3, 300, [&](float* l, float* r, int n) { fx.process(l, r, &pos, 0, &fb, 0, 1.0f, &lr, 0, &dw, 0, true, n); },
        change);
    EXPECT_LT(diff, 1e-6);
    EXPECT_GT(change, 0.1);
}

TEST(OwnEffectStructures, PhaserRendersThroughItsSlot)
{
    Turnix_FX_Phaser fx(kRate);
    const float pos = 0.2f, fb = 0.2f, lr = 0.5f, dw = 1.0f;
    double change = 0.0;
    const double diff = compare(
        4, 300, [&](float* l, float* r, int n) { fx.process(l, r, &pos, 0, &fb, 0, &lr, 0, &dw, 0, true, n); }, change);
    EXPECT_LT(diff, 1e-6);
    EXPECT_GT(change, 0.1);
}

TEST(OwnEffectStructures, BitReducerRendersThroughItsSlot)
{
    Turnix_FX_BitRed fx(kRate);
    const float level = 0.1f, dw = 0.1f;
    double change = 0.0;
    const double diff = compare(
        8, 100,
        [&](float* l, float* r, int n)
        { fx.process(l, r, 0.5f, 0.5f, 0, &level, 0, 0.5f, true, true, true, false, false, &dw, 0, true, n); },
        change);
    EXPECT_LT(diff, 1e-6);
    EXPECT_GT(change, 0.01);
}

TEST(OwnEffectStructures, ReverbRendersThroughItsSlot)
{
    Turnix_FX_Freeverb fx(kRate);
    fx.set_Samplerate(kRate);
    const float dw = 0.3f;
    double change = 0.0;
    const double diff = compare(
        5, 300, [&](float* l, float* r, int n) { fx.process(l, r, 0.7f, 0.5f, &dw, 0, true, n); }, change);
    EXPECT_LT(diff, 1e-6);
    EXPECT_GT(change, 0.01);
}

TEST(OwnEffectStructures, VudaDiziRendersThroughItsSlot)
{
    Turnix_FX_Reverb fx(kRate);
    fx.set_Samplerate(kRate);
    const float send = 1.0f, dw = 1.0f;
    double change = 0.0;
    const double diff = compare(
        10, 300,
        [&](float* l, float* r, int n)
        { fx.process(l, r, 0.5f, &send, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, &dw, 0, true, n); },
        change);
    EXPECT_LT(diff, 1e-6);
    EXPECT_GT(change, 0.1);
}

TEST(OwnEffectStructures, DistortionRendersThroughItsSlot)
{
    // "WS 1" follows a structure generator whose straight default shape is the curve; with the
    // catalogue defaults (shaping switch off, fully wet) the sound passes, fading in through the effect.
    Root root(kRate);
    ASSERT_TRUE(root.load(kfx("SHO=\"1\"", effects({ effect(0, 2, 3, 0, 0) }) + structure(1, sg_el(0, 0, 0)))));
    long clock = 0;
    for (int b = 0; b < 50; ++b)
    {
        float l[64], r[64], il[64];
        input(l, r, clock);
        std::copy(l, l + 64, il);
        root.block(l, r, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(l[i], il[i], 1e-6);
    }
    EXPECT_TRUE(root.slot(0)->get_is_active());
    EXPECT_NE(root.slot(0)->SG_PROC[3]->parent, nullptr);
}

TEST(OwnEffectStructures, FilterRendersThroughItsSlot)
{
    // Direct run with the catalogue's defaults for the twelve parameters.
    Root probe(kRate);
    ASSERT_TRUE(probe.load(kfx("SHO=\"1\"", effects({ effect(0, 1) }))));
    float d[12];
    for (int i = 0; i < 12; ++i)
        d[i] = (*probe.slot(0)->SG_LIST)[static_cast<size_t>(i)]->data->SG_GUI_POS_DEFAULT;
    Turnix_FX_Filter fx(kRate);
    fx.set_Samplerate(kRate);
    double change = 0.0;
    const double diff = compare(
        1, 200,
        [&](float* l, float* r, int n)
        {
            fx.filter(l, r, &d[0], 0, d[1], Turnix_FX_Filter::type_from_value(d[2]), &d[3], 0, d[4] > 0.5f, d[5], &d[6],
                      0, &d[7], 0, d[8] > 0.5f, &d[9], 0, &d[10], 0, d[11] > 0.5f, n);
        },
        change);
    EXPECT_LT(diff, 1e-6);
}
