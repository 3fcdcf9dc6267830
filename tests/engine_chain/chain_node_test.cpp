// The tree node: defaults, the generator lookup and its cache, and the walks over the tree.
#include "chain_fixture.h"

#include "Turnix_FX_Volume_Pedal.h"

#include <gtest/gtest.h>

using namespace chain_test;

// No document is loaded here, so the checks see only what the constructor and the fixture's
// prepareToPlay leave behind; the processor list is still null at this point, not merely empty.
TEST(ChainNode, FreshRootHasItsDefaults)
{
    Root r;
    Engine_FX_Chain& n = *r.root;
    EXPECT_TRUE(n.outbox->empty());
    EXPECT_TRUE(n.SG_CHAIN->empty());
    EXPECT_TRUE(n.MASTER_SG_CHAIN->empty());
    EXPECT_TRUE(n.FX_CHAIN->empty());
    EXPECT_EQ(n.SG_PROC_LIST, nullptr);
    EXPECT_TRUE(n.compute_waveforms);
    EXPECT_EQ(n.PRESET_NAME, "INIT");
    const juce::String dev(n.DEVICE_NAME);
    EXPECT_TRUE(dev.startsWith("DEV"));
    // Only the shape of the name is fixed: "DEV" followed by one to six digits, which gives the
    // lengths 4 to 9.
    EXPECT_GE(dev.length(), 4);
    EXPECT_LE(dev.length(), 9);
    EXPECT_TRUE(dev.substring(3).containsOnly("0123456789"));
    const char* names[9] = { "BACK",        "FRONT",       "PLAQUE 1",    "PLAQUE 2",   "SUPERFORM 1",
                             "SUPERFORM 2", "SUPERFORM 3", "SUPERFORM 4", "SUPERFORM 5" };
    const int kinds[9] = { 7, 8, 9, 10, 12, 13, 14, 16, 17 };
    // The two tables run in parallel, and the kinds are not consecutive (11 and 15 are left out),
    // so a kind can't be computed from the index.
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(n.SPECIAL_SG[i], nullptr);
        EXPECT_STREQ(n.SPECIAL_SG[i]->data->SG_NAME, names[i]);
        EXPECT_EQ(n.SPECIAL_SG[i]->data->SG_GUI_SHOWS_AS, kinds[i]);
        EXPECT_EQ(n.SPECIAL_SG[i]->data->SG_IS_PANEL_LAYER, 1);
    }
}

TEST(ChainNode, ParameterLookupClampsTheIndex)
{
    Root r;
    // Third child: a volume effect with 18 parameters.
    ASSERT_TRUE(r.load(kfx("SHO=\"1\"", effects({ effect(0, 20), effect(1, 19), effect(2, 6) }))));
    std::vector<SG*>& p = *r.slot(2)->SG_LIST;
    ASSERT_EQ(p.size(), 18u);
    // Eighteen parameters have the indices 0 to 17, so 99 lands on 17 and -5 on 0.
    EXPECT_EQ(r.root->get_SG(0, -1, 2, 99), p[17]);
    EXPECT_EQ(r.root->get_SG(0, -1, 2, -5), p[0]);
    EXPECT_EQ(r.root->get_SG(7, -1, 2, 3), p[3]); // RK is not compared for parameters
    // The slot index is not clamped like the parameter index: with slots 0 to 2, both 3 and -1
    // find nothing.
    EXPECT_EQ(r.root->get_SG(0, -1, 3, 0), nullptr);
    EXPECT_EQ(r.root->get_SG(0, -1, -1, 0), nullptr);
}

TEST(ChainNode, StructureLookupIsCachedUntilTheNextRebuild)
{
    Root r;
    // Generator (1, 0) is the parent of (0, 0), which in turn is the parent of the volume effect's
    // parameter 0, so both are in use and survive the rebuild inside load.
    ASSERT_TRUE(r.load(
        kfx("SHO=\"1\"", effects({ effect(0, 6, 0, 0, 0) }) + structure(2, sg_el(0, 0, 0, 1, 0) + sg_el(1, 1, 0)))));
    EXPECT_NE(r.structure(1, 0), nullptr);
    EXPECT_EQ(r.structure(0, 1), nullptr); // absent: the cache now says so
    // An entry sits at level * 16 + generator, here 1, and -1 records that the search found
    // nothing.
    EXPECT_EQ(r.root->SG_CACHE[0 * 16 + 1], -1);
    // A generator slipped in without a rebuild is not seen through the cache...
    SG* extra = SG::create_new();
    extra->data->ID_LV = 0;
    extra->data->ID_SG = 1;
    r.root->SG_CHAIN->push_back(extra);
    EXPECT_EQ(r.structure(0, 1), nullptr);
    // ...a rebuild refills the caches (and, as it drives nothing, prunes it).
    extra->data->SGC_P[SGC_OTHER] = -1;
    extra->data->CONNECTED_TO_PARENT_LV = 1;
    extra->data->CONNECTED_TO_PARENT_SG = 0;
    // Parameter 1 of the volume effect now names (0, 1) as its parent, so the added generator is
    // in use when the rebuild runs, and the lookup then returns that same object.
    SG* p0 = r.root->get_SG(0, -1, 0, 1);
    p0->data->CONNECTED_TO_PARENT_LV = 0;
    p0->data->CONNECTED_TO_PARENT_SG = 1;
    r.root->Rebuild_FX_and_send_to_GUI(false);
    EXPECT_EQ(r.structure(0, 1), extra);
    // Out of the cache's range: served by a search, never from another identity's entry.
    EXPECT_EQ(r.root->get_SG(0, 600, 0, 0), nullptr);
    // With 16 entries per level, generator 40 of level 0 would land on entry 40, which belongs to
    // level 2, generator 8.
    EXPECT_EQ(r.root->get_SG(0, 0, 0, 40), nullptr);
}

TEST(ChainNode, ReadAheadNeedsAVolumeEffectWithBothSwitchesOn)
{
    // The volume slot that asks at any place among the slots, also behind another volume slot.
    struct Row
    {
        const char* what;
        std::vector<int> types;
        int asking;
    };
    const Row rows[] = {
        { "between two others", { 20, 6, 19 }, 1 },
        { "first", { 6, 20 }, 0 },
        { "last", { 20, 19, 6 }, 2 },
        { "the second of two", { 6, 20, 6 }, 2 },
    };
    // The effects are loaded in row order, so `asking` is both the position in `types` and the
    // slot index. In the last row the volume effect in slot 0 keeps its switches untouched, so the
    // answer has to come from slot 2.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::vector<std::string> list;
        for (size_t i = 0; i < row.types.size(); ++i)
            list.push_back(effect(int(i), row.types[i]));
        Root r;
        ASSERT_TRUE(r.load(kfx("SHO=\"1\"", effects(list))));
        EXPECT_FALSE(r.root->get_READAHEAD());
        Turnix_FX_Volume_Pedal* v = r.slot(row.asking)->FX_VOLUME;
        ASSERT_NE(v, nullptr);
        // The switches are stepped through one at a time, so that neither alone is enough and
        // turning one off again withdraws the request at once, without a rebuild.
        v->main_dry_wet_on = true;
        EXPECT_FALSE(r.root->get_READAHEAD());
        v->read_ahead_wanted = true;
        EXPECT_TRUE(r.root->get_READAHEAD());
        v->main_dry_wet_on = false;
        EXPECT_FALSE(r.root->get_READAHEAD());
    }
}

TEST(ChainNode, PrepareReachesEverySlotAndStructureGenerator)
{
    Root r;
    ASSERT_TRUE(r.load(kfx("SHO=\"1\"", effects({ effect(0, 6, 0, 0, 0), effect(1, 20) }) +
                                            structure(2, sg_el(0, 0, 0, 1, 0) + sg_el(1, 1, 0)))));
    // The fixture already prepared the root at 44100 before any slot existed; a different rate
    // here shows that the call reaches the loaded objects.
    r.root->prepareToPlay(48000.0, 512);
    EXPECT_TRUE(r.root->FORCE_REINIT);
    for (int fx = 0; fx < 2; ++fx)
    {
        // The block size is 64, the sub-block length, although 512 was passed to prepareToPlay.
        EXPECT_EQ(r.slot(fx)->BLOCK_SIZE, 64);
        EXPECT_EQ(r.slot(fx)->SAMPLE_RATE, 48000.0);
    }
    for (SG* s : *r.root->SG_CHAIN)
    {
        EXPECT_EQ(s->data->SG_SAMPLE_RATE, 48000.0);
        EXPECT_EQ(s->data->SG_BLOCK_SIZE, 64);
    }
    std::vector<bool> active;
    r.root->get_realtime_active_effect_list(active);
    // The vector starts empty and comes back with one entry per slot; the flags themselves are not
    // checked.
    EXPECT_EQ(active.size(), 2u);
}
