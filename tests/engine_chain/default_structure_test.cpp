// The embedded default structure as the engine builds it: effects, the 62 generators with their
// identities, names, units, host and preset indices and parents, the panel layers, the panel keys.
#include "chain_fixture.h"

#include <gtest/gtest.h>

using namespace chain_test;

namespace
{

struct Row
{
    int lv, sg;
    const char* name;
    int mode, unit, host, preset, parent_sg, parent_lv;
};

// Every row of the structure, in element order (-1: none).
const Row kRows[62] = {
    { 0, 0, "V.F DB:Volume", 0, 102, -1, -1, 0, 1 },
    { 1, 0, "V.F DB:Volume", 0, 11, 23, 14, -1, -1 },
    { 2, 0, "On:Volume", 0, 11, -1, -1, 0, 19 },
    { 3, 0, "On:Volume", 0, 11, -1, -1, 0, 22 },
    { 4, 0, "P.LAW PW:Volume", 0, 11, -1, -1, 0, 9 },
    { 5, 0, "Pan:Volume", 0, 10, -1, -1, 0, 17 },
    { 6, 0, "VOL.FINE:Volume", 0, 10, -1, -1, 0, 20 },
    { 7, 0, "Dry/Wet:Volume", 0, 12, -1, -1, 0, 8 },
    { 8, 0, "Dry/Wet:Volume", 0, 11, 16, 3, -1, -1 },
    { 9, 0, "P.LAW PW:Volume", 0, 101, 18, 17, -1, -1 },
    { 10, 0, "CH:MIDI FX", 0, 87, 8, 16, -1, -1 },
    { 11, 0, "CC:MIDI FX", 0, 86, 9, 18, -1, -1 },
    { 12, 0, "VALUE:MIDI FX", 0, 7, -1, 27, 0, 13 },
    { 13, 0, "VALUE:MIDI FX", 0, 7, -1, -1, 0, 14 },
    { 13, 1, "+05:VALUE:MIDI FX", 0, 9, 15, 15, -1, -1 },
    { 14, 0, "VALUE:MIDI FX", 0, 7, -1, -1, 0, 15 },
    { 14, 1, "MultBi:VALUE:MIDI FX", 0, 7, 7, 13, -1, -1 },
    { 15, 0, "VALUE:MIDI FX", 0, 7, -1, -1, 0, 28 },
    { 15, 1, "CrossFade:VALUE:MIDI FX", 0, 7, -1, -1, -1, -1 },
    { 15, 2, "Mixer:VALUE:MIDI FX", 0, 41, -1, -1, 0, 16 },
    { 16, 0, "Mixer:VALUE:MIDI FX", 0, 11, 4, 10, -1, -1 },
    { 17, 0, "Pan:Volume", 0, 10, -1, 26, 0, 18 },
    { 18, 0, "Pan:Volume", 0, 10, -1, -1, 0, 28 },
    { 18, 1, "MultBi:Pan:Volume", 0, 7, 6, 12, -1, -1 },
    { 19, 0, "Mixer:Pan:Volume", 0, 11, 3, 9, -1, -1 },
    { 20, 0, "Level:Volume", 0, 14, -1, 25, 0, 21 },
    { 21, 0, "Level:Volume", 0, 14, -1, -1, 0, 28 },
    { 21, 1, "Min:Level:Volume", 0, 99, 5, 11, -1, -1 },
    { 22, 0, "Mixer:Level:Volume", 0, 11, 2, 8, -1, -1 },
    { 23, 0, "PHASE:VISUALS", 1, 7, -1, 24, -1, -1 },
    { 23, 1, "LFO Rate:PHASE:VISUALS", 0, 1, -1, -1, 0, 40 },
    { 23, 2, "Sync:PHASE:VISUALS", 0, 5, -1, -1, -1, -1 },
    { 24, 0, "ACTIVE:VISUALS", 0, 11, 12, 21, -1, -1 },
    { 25, 0, "MODE:VISUALS", 0, 96, 10, 20, -1, -1 },
    { 26, 0, "ACTIVE:VISUALS", 0, 11, 11, 19, -1, -1 },
    { 27, 0, "Level:Volume", 0, 14, 12, 26, -1, -1 },
    { 28, 0, "Cutoff:Filter", 0, 7, -1, 23, 0, 29 },
    { 29, 0, "Cutoff:Filter", 0, 7, -1, 72, 0, 34 },
    { 29, 1, "CrossFade:Cutoff:Filter", 0, 7, -1, -1, 0, 32 },
    { 29, 2, "Mixer:Cutoff:Filter", 0, 11, 19, 27, 0, 30 },
    { 30, 0, "Mixer:Cutoff:Filter", 0, 11, 19, 27, 0, 31 },
    { 31, 0, "Mixer:Cutoff:Filter", 0, 11, 19, 6, -1, -1 },
    { 32, 0, "CrossFade:Cutoff:Filter", 0, 7, -1, -1, 0, 33 },
    { 32, 1, "CrossFade:CrossFade:Cutoff:Filter", 0, 7, 22, 5, -1, -1 },
    { 32, 2, "Mixer:CrossFade:Cutoff:Filter", 0, 11, 21, 7, -1, -1 },
    { 33, 0, "CrossFade:Cutoff:Filter", 1, 7, -1, -1, -1, -1 },
    { 33, 1, "LFO Rate:CrossFade:Cutoff:Filter", 0, 1, 20, 4, -1, -1 },
    { 34, 0, "Cutoff:Filter", 0, 7, -1, 72, 0, 35 },
    { 34, 1, "CrossFade:Cutoff:Filter", 0, 7, -1, -1, -1, -1 },
    { 34, 2, "Mixer:Cutoff:Filter", 0, 41, -1, -1, 0, 8 },
    { 35, 0, "Cutoff:Filter", 0, 7, -1, 72, 0, 36 },
    { 35, 1, "Slide Up:Cutoff:Filter", 0, 0, 5, 4, -1, -1 },
    { 35, 2, "Slide Down:Cutoff:Filter", 0, 0, 6, 5, -1, -1 },
    { 36, 0, "MAIN LFO", 1, 7, -1, -1, -1, -1 },
    { 36, 1, "Shape:Cutoff:Filter", 0, 7, 0, 0, 0, 37 },
    { 37, 0, "Thru:Shape:Cutoff:Filter", 1, 7, -1, -1, -1, -1 },
    { 37, 1, "LFO Rate:Thru:Shape:Cutoff:Filter", 0, 1, -1, -1, 0, 39 },
    { 37, 2, "CHAOS:Thru:Shape:Cutoff:Filter", 0, 70, 17, 1, -1, -1 },
    { 37, 3, "Mixer:Thru:Shape:Cutoff:Filter", 0, 11, 1, 1, 0, 38 },
    { 38, 0, "Mixer:Thru:Shape:Cutoff:Filter", 0, 11, 1, 2, -1, -1 },
    { 39, 0, "LFO Rate:RETIME:Cutoff:Filter", 0, 103, 0, 0, -1, -1 },
    { 40, 0, "+Rate", 0, 1, 13, 22, -1, -1 },
};

struct Drive
{
    int fx, param;
    const char* name;
    int element;
};

const Drive kDrives[] = {
    { 0, 0, "ACTIVE:VISUALS", 34 }, { 0, 1, "MODE:VISUALS", 33 },  { 0, 2, "PHASE:VISUALS", 29 },
    { 0, 6, "RATE:VISUALS", 61 },   { 1, 4, "On:Volume", 3 },      { 1, 13, "VOL.FINE:Volume", 6 },
    { 1, 14, "V.F DB:Volume", 0 },  { 2, 1, "Pan:Volume", 5 },     { 2, 4, "On:Volume", 2 },
    { 2, 12, "P.LAW:Volume", 4 },   { 3, 0, "Level:Volume", 35 },  { 3, 3, "Dry/Wet:Volume", 7 },
    { 4, 0, "ACTIVE:VISUALS", 32 }, { 4, 1, "MODE:VISUALS", 33 },  { 4, 2, "PHASE:VISUALS", 29 },
    { 4, 6, "RATE:VISUALS", 61 },   { 5, 0, "VALUE:MIDI FX", 12 }, { 5, 1, "CC:MIDI FX", 11 },
    { 5, 2, "CH:MIDI FX", 10 },
};

} // namespace

TEST(DefaultStructure, EffectsAndTheirParameters)
{
    Root r;
    ASSERT_TRUE(r.load_default());
    const int types[6] = { 20, 6, 6, 6, 20, 19 };
    const int counts[6] = { 7, 18, 18, 18, 7, 16 };
    ASSERT_EQ(r.root->FX_CHAIN->size(), 6u);
    int driven = 0;
    for (int fx = 0; fx < 6; ++fx)
    {
        SCOPED_TRACE(fx);
        Engine_FX* s = r.slot(fx);
        EXPECT_EQ(s->FX_TYPE, types[fx]);
        EXPECT_EQ(s->ID_FX, fx);
        ASSERT_EQ(int(s->SG_LIST->size()), counts[fx]);
        for (int i = 0; i < counts[fx]; ++i)
        {
            const SG_Data& d = *(*s->SG_LIST)[size_t(i)]->data;
            EXPECT_EQ(d.ID_LV, -1);
            EXPECT_EQ(d.ID_FX, fx);
            EXPECT_EQ(d.ID_SG, i);
            driven += d.CONNECTED_TO_PARENT_SG != -1 ? 1 : 0;
        }
    }
    EXPECT_EQ(driven, int(std::size(kDrives)));
    for (const Drive& d : kDrives)
    {
        SCOPED_TRACE(d.name);
        const SG_Data& p = *r.root->get_SG(0, -1, d.fx, d.param)->data;
        EXPECT_STREQ(p.SG_NAME, d.name);
        EXPECT_EQ(p.CONNECTED_TO_PARENT_LV, kRows[d.element].lv);
        EXPECT_EQ(p.CONNECTED_TO_PARENT_SG, kRows[d.element].sg);
    }
    // The visualiser index of the output display, and the fine volume that the level chaos moves.
    EXPECT_FLOAT_EQ(r.root->get_SG(0, -1, 4, 5)->data->SG_GUI_POS_CURRENT_IN, 0.125f);
    EXPECT_FLOAT_EQ(r.root->get_SG(0, -1, 1, 15)->data->SG_GUI_POS_CURRENT_IN, 1.0f);
}

TEST(DefaultStructure, TheStructureSurvivesTheRebuildUnchanged)
{
    Root r;
    ASSERT_TRUE(r.load_default());
    ASSERT_EQ(r.root->SG_CHAIN->size(), 62u);
    for (int i = 0; i < 62; ++i)
    {
        const Row& w = kRows[i];
        SCOPED_TRACE(w.name);
        const SG_Data& d = *(*r.root->SG_CHAIN)[size_t(i)]->data;
        EXPECT_EQ(d.ID_RK, 0);
        EXPECT_EQ(d.ID_FX, 0);
        EXPECT_EQ(d.ID_LV, w.lv);
        EXPECT_EQ(d.ID_SG, w.sg);
        EXPECT_STREQ(d.SG_NAME, w.name);
        EXPECT_EQ(d.SG_MODE, w.mode);
        EXPECT_EQ(d.SG_UNIT, w.unit);
        EXPECT_EQ(d.SG_VPG[KALP_VPG_VST], w.host);
        EXPECT_EQ(d.SG_VPG[KALP_VPG_PRESET], w.preset);
        EXPECT_EQ(d.CONNECTED_TO_PARENT_SG, w.parent_sg);
        EXPECT_EQ(d.CONNECTED_TO_PARENT_LV, w.parent_lv);
        // Masters: every host-indexed generator except the two gauge relays; the chaos seed among them.
        if (w.host != -1)
        {
            EXPECT_EQ(d.SG_IS_CONNECTED_TO_MASTER != 0, i != 39 && i != 40);
        }
    }
    EXPECT_STREQ((*r.root->SG_CHAIN)[28]->data->SG_FINAL_LABEL, "TESS;LEVEL:MASTER1::Activate Chaos on Level");
    EXPECT_STREQ((*r.root->SG_CHAIN)[57]->data->SG_FINAL_LABEL,
                 "*CHAOS VORO:DBCLRAND::Set chaos seed (works with start bar)");
}

TEST(DefaultStructure, PanelLayersDeviceAndLevelKeys)
{
    Root r;
    ASSERT_TRUE(r.load_default());
    EXPECT_STREQ(r.root->DEVICE_NAME, "TORV Tessmar");
    EXPECT_NEAR(r.root->LOCK_WH_PROPORTION, 2.7253f, 1e-6f);
    EXPECT_TRUE(r.root->LOCK_WH);
    EXPECT_NEAR(r.root->SCREEN_DIV, 0.79193f, 1e-6f);
    EXPECT_NEAR(r.root->SCREEN_DIV_FLW, 0.78734f, 1e-6f);
    const char* names[9] = { "BACK",        "FRONT",       "PLAQUE",      "PLAQUE 2",   "SUPERFORM 1",
                             "SUPERFORM 2", "SUPERFORM 3", "SUPERFORM 4", "SUPERFORM 5" };
    for (int i = 0; i < 9; ++i)
    {
        const SG* s = r.root->SPECIAL_SG[i];
        EXPECT_STREQ(s->data->SG_NAME, names[i]);
        EXPECT_EQ(s->data->SG_MODE, 1);
        EXPECT_EQ(s->data->SG_UNIT, 0);
        EXPECT_EQ(s->shape_count(), 1);
        EXPECT_EQ(s->data->ID_LV, 0);
    }
    for (int n = 0; n <= 40; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_FLOAT_EQ(r.root->LEVEL_WH_P[n], 13.0f);
        EXPECT_TRUE(r.root->LEVEL_WH_S[n]);
        EXPECT_GE(r.root->LEVEL_WH_C[n], 0);
        EXPECT_LE(r.root->LEVEL_WH_C[n], 21);
        EXPECT_STREQ(r.root->LEVEL_WH_N[n], r.structure(n, 0)->data->SG_NAME);
    }
    EXPECT_STREQ(r.root->LEVEL_WH_N[0], "V.F DB:Volume");
    EXPECT_STREQ(r.root->LEVEL_WH_N[40], "+Rate");
    // Every special layer and the masters are in the master list.
    EXPECT_GT(r.root->MASTER_SG_CHAIN->size(), 9u);
}
