// Structure maintenance: the canonical form after a rebuild on small fixtures and on random graphs,
// the master list, the morph-menu link and the repair of broken links.
#include "chain_fixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace chain_test;

namespace
{

// A root with `n` volume effects (18 parameters each) and an empty structure.
void effects_only(Root& r, int n)
{
    // Each effect created here brings 18 parameters, at indices 0 to 17, which the tests then link
    // by hand.
    std::vector<std::string> list;
    for (int i = 0; i < n; ++i)
        list.push_back(effect(i, 6));
    // A failed ASSERT returns from this helper only, so the calling test would still run on with
    // whatever r holds.
    ASSERT_TRUE(r.load(kfx("SHO=\"1\"", effects(list))));
}

// Appends straight to SG_CHAIN without checking the identity, so a test can build gaps, duplicates
// and unsorted levels that only the next rebuild puts right. A parent of -1, -1 means no parent.
// The chain takes over the pointer, so callers must not delete it.
SG* add(Root& r, int lv, int sg, int parent_lv = -1, int parent_sg = -1)
{
    SG* g = SG::create_new();
    g->data->ID_LV = lv;
    g->data->ID_SG = sg;
    g->data->SG_MODE = 0;
    g->data->CONNECTED_TO_PARENT_LV = parent_lv;
    g->data->CONNECTED_TO_PARENT_SG = parent_sg;
    r.root->SG_CHAIN->push_back(g);
    return g;
}

// The arguments of get_SG are rack, level, effect and number. Level -1 selects a parameter of
// effect fx instead of a structure generator. The result goes unchecked into drive, so fx and
// index must exist.
SG* param(Root& r, int fx, int index)
{
    return r.root->get_SG(0, -1, fx, index);
}

// The link is stored on the driven side: the parameter names its parent by level and number.
// Nothing checks that this parent exists, which lets tests create dangling links.
void drive(Root& r, int fx, int index, int lv, int sg)
{
    param(r, fx, index)->data->CONNECTED_TO_PARENT_LV = lv;
    param(r, fx, index)->data->CONNECTED_TO_PARENT_SG = sg;
}

// The invariants every rebuild leaves, checked from the outside.
void expect_canonical(Root& r)
{
    // One pass is enough because the chain must be sorted by level, then by number; last_lv and
    // next_sg hold what the next entry has to match.
    auto& chain = *r.root->SG_CHAIN;
    int last_lv = 0, next_sg = 0;
    for (size_t i = 0; i < chain.size(); ++i)
    {
        const SG_Data& d = *chain[i]->data;
        SCOPED_TRACE(testing::Message() << "level " << d.ID_LV << " number " << d.ID_SG);
        if (d.ID_LV != last_lv)
        {
            // For the first entry this line is reached only when its level is not 0, and then it
            // fails. Later entries must step up by exactly one: after level 1, level 3 fails
            // because 2 is expected, and a step back fails too.
            EXPECT_EQ(d.ID_LV, last_lv + (i == 0 ? 0 : 1)) << "levels 0..L without a gap, sorted";
            last_lv = d.ID_LV;
            next_sg = 0;
        }
        // The counter restarts at 0 on every new level, so a duplicate number fails here as well
        // as a gap.
        EXPECT_EQ(d.ID_SG, next_sg++) << "numbers dense per level";
        EXPECT_FALSE(chain[i]->deleted);
        // Counts what this generator feeds, both other generators and effect parameters. A result
        // of 1 (parent) or 2 (slot source) counts as one; the slot itself is not needed, hence
        // nullptr.
        int drives = 0;
        for (SG* o : chain)
            drives += r.root->are_they_parent_and_child(chain[i], o, nullptr) > 0 ? 1 : 0;
        for (auto* c : *r.root->FX_CHAIN)
            for (SG* p : *c->ENGINE_FX->SG_LIST)
                drives += r.root->are_they_parent_and_child(chain[i], p, nullptr) > 0 ? 1 : 0;
        EXPECT_GT(drives, 0) << "drives something";
        if (d.CONNECTED_TO_PARENT_SG != -1)
        {
            // A parent may sit on a different level, so the link stores level and number and both
            // go into the lookup.
            EXPECT_NE(r.structure(d.CONNECTED_TO_PARENT_LV, d.CONNECTED_TO_PARENT_SG), nullptr);
        }
        for (int s = 0; s < SGC_COUNT; ++s)
        {
            // A slot link holds only a number. Its level is that of the generator that owns the
            // slot, so a source is always on the same level.
            if (d.SGC_P[s] != -1)
            {
                EXPECT_NE(r.structure(d.ID_LV, d.SGC_P[s]), nullptr);
            }
        }
    }
    // An empty chain is a valid result, for example when no parameter is driven, and front() must
    // not be called on it.
    if (!chain.empty())
    {
        EXPECT_EQ(chain.front()->data->ID_LV, 0);
    }
    for (auto* c : *r.root->FX_CHAIN)
    {
        for (SG* p : *c->ENGINE_FX->SG_LIST)
        {
            if (p->data->CONNECTED_TO_PARENT_SG != -1)
            {
                EXPECT_NE(r.structure(p->data->CONNECTED_TO_PARENT_LV, p->data->CONNECTED_TO_PARENT_SG), nullptr);
            }
        }
    }
}

} // namespace

TEST(Maintenance, OrphansArePrunedUntilNoneIsLeft)
{
    Root r;
    effects_only(r, 1);
    add(r, 0, 0);
    // This link is what keeps (0, 0) alive through the pruning.
    drive(r, 0, 0, 0, 0);
    add(r, 2, 0, 3, 0); // drives nothing
    add(r, 3, 0);       // only drives the orphan: goes in the next pass
    r.root->Rebuild_FX_and_send_to_GUI(false);
    ASSERT_EQ(r.root->SG_CHAIN->size(), 1u);
    EXPECT_EQ((*r.root->SG_CHAIN)[0]->data->ID_LV, 0);
    expect_canonical(r);
}

TEST(Maintenance, NumbersBecomeDenseAndLinksFollow)
{
    Root r;
    effects_only(r, 1);
    add(r, 1, 0);
    // Number 7 is added before number 3, so the rebuild has to sort the level as well as renumber
    // it: b ends up first as 0, a second as 1.
    SG* a = add(r, 2, 7, 1, 0);
    SG* b = add(r, 2, 3);
    // Number 7 on b's own level is a, so after the renumbering this slot must read 1.
    b->data->SGC_P[SGC_OTHER] = 7;
    drive(r, 0, 0, 2, 3);
    drive(r, 0, 1, 2, 7);
    r.root->Rebuild_FX_and_send_to_GUI(false);
    expect_canonical(r);
    // Levels: 1 and 2 become 0 and 1; within the level 3 and 7 become 0 and 1.
    EXPECT_EQ(b->data->ID_LV, 1);
    EXPECT_EQ(b->data->ID_SG, 0);
    EXPECT_EQ(a->data->ID_SG, 1);
    EXPECT_EQ(b->data->SGC_P[SGC_OTHER], 1);
    EXPECT_EQ(param(r, 0, 1)->data->CONNECTED_TO_PARENT_LV, 1);
    EXPECT_EQ(param(r, 0, 1)->data->CONNECTED_TO_PARENT_SG, 1);
    // The parent was (1, 0). Its level became 0, so the link stored in a must change although its
    // number stays the same.
    EXPECT_EQ(a->data->CONNECTED_TO_PARENT_LV, 0);
}

TEST(Maintenance, EmptyLevelsCloseWithTheirDisplayKeys)
{
    Root r;
    ASSERT_TRUE(r.read(
        kfx("SHO=\"1\" EP5=\"700000\" EN5=\"Five\"",
            effects({ effect(0, 6) }) +
                structure(3, sg_el(0, 0, 0, 2, 0) + sg_el(1, 2, 0, 5, 0, "GC=\"0\" GD=\"5\"") + sg_el(2, 5, 0)))));
    // Level 0 hangs from level 2 and level 2 from level 5. Without this link nothing below would
    // be driven, and pruning would take levels 0 and 2 one after the other.
    drive(r, 0, 0, 0, 0);
    drive(r, 0, 1, 5, 0);
    r.root->Rebuild_FX_and_send_to_GUI(false);
    expect_canonical(r);
    // The used levels 0, 2 and 5 close up to 0, 1 and 2, so the generator read as (5, 0) is now
    // found at (2, 0).
    SG* top = r.structure(2, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(r.structure(1, 0)->data->CONNECTED_TO_PARENT_LV, 2);
    // The follow level is a second reference to level 5 and has to be renumbered just like the
    // parent level.
    EXPECT_EQ(r.structure(1, 0)->data->CONNECTED_TO_CHILD_GUI_FOLLOW_LV, 2);
    EXPECT_EQ(r.structure(0, 0)->data->CONNECTED_TO_PARENT_LV, 1);
    EXPECT_EQ(param(r, 0, 1)->data->CONNECTED_TO_PARENT_LV, 2);
    // The display keys were given for level 5 and must move with it to level 2. The key text
    // 700000 is held as 7.0.
    EXPECT_FLOAT_EQ(r.root->LEVEL_WH_P[2], 7.0f);
    EXPECT_STREQ(r.root->LEVEL_WH_N[2], "Five");
}

TEST(Maintenance, MasterListOrderByDisplayKind)
{
    Root r;
    effects_only(r, 1);
    struct M
    {
        int lv, forced;
    };
    // Free generators with forced kinds, in chain order: 0, 4, 7 (never a master), 11.
    const M ms[] = { { 0, 0 }, { 1, 4 }, { 2, 7 }, { 3, 11 } };
    for (int i = 0; i < 4; ++i)
    {
        // Each generator gets a level of its own and drives a parameter of its own, so none is
        // pruned and the list order depends on the forced kind alone.
        SG* g = add(r, ms[i].lv, 0);
        g->data->SG_GUI_SHOWS_AS_FORCED = ms[i].forced;
        g->data->SG_IS_CONNECTED_TO_MASTER = 1;
        drive(r, 0, i, ms[i].lv, 0);
    }
    r.root->Rebuild_FX_and_send_to_GUI(false);
    std::vector<std::string> order;
    // Panel layers are told apart by name and generators by kind, which puts both into one
    // comparable list.
    for (SG* m : *r.root->MASTER_SG_CHAIN)
        order.push_back(m->data->SG_IS_PANEL_LAYER ? std::string(m->data->SG_NAME)
                                                   : "kind " + std::to_string(m->data->SG_GUI_SHOWS_AS));
    // Kind 4 comes before kind 0 although the chain has them the other way round, kind 11 goes
    // behind FRONT, and kind 7 is missing.
    const std::vector<std::string> expected = { "BACK",        "SUPERFORM 1", "SUPERFORM 2", "SUPERFORM 3",
                                                "SUPERFORM 4", "SUPERFORM 5", "PLAQUE 1",    "PLAQUE 2",
                                                "kind 4",      "kind 0",      "FRONT",       "kind 11" };
    EXPECT_EQ(order, expected);
    for (SG* m : *r.root->MASTER_SG_CHAIN)
        if (!m->data->SG_IS_PANEL_LAYER)
        {
            // Entries of the master list carry the master flag and a cleared connection flag,
            // although the generators were marked with 1 above.
            EXPECT_EQ(m->data->SG_IS_MASTER, 1);
            EXPECT_EQ(m->data->SG_IS_CONNECTED_TO_MASTER, 0);
        }
}

TEST(Maintenance, MasterWithoutPlaceGetsAGridCell)
{
    Root r;
    effects_only(r, 1);
    // Each level is the child of the next one up, and level 23 has no parent. The single drive
    // below therefore keeps all 24 generators alive.
    for (int lv = 0; lv < 24; ++lv)
        add(r, lv, 0, lv < 23 ? lv + 1 : -1, lv < 23 ? 0 : -1);
    drive(r, 0, 0, 0, 0);
    // Levels were added in ascending order, so index 23 is level 23.
    SG* last = (*r.root->SG_CHAIN)[23];
    last->data->SG_IS_CONNECTED_TO_MASTER = 1;
    last->data->SG_GUI_SHOWS_AS_FORCED = 0;
    r.root->Rebuild_FX_and_send_to_GUI(false);
    // Nine panel layers plus the one generator. Eight of the layers come before a kind 0 master,
    // which puts it at index 8.
    ASSERT_EQ(r.root->MASTER_SG_CHAIN->size(), 10u);
    const SG_Data& m = *(*r.root->MASTER_SG_CHAIN)[8]->data;
    // Cells are 0.1 wide and 0.5 high, so x 0.3 and y 0 is the fourth cell of the first row.
    EXPECT_FLOAT_EQ(m.SG_GUI_X, 0.3f);
    EXPECT_FLOAT_EQ(m.SG_GUI_Y, 0.0f);
    EXPECT_FLOAT_EQ(m.SG_GUI_W, 0.1f);
    EXPECT_FLOAT_EQ(m.SG_GUI_H, 0.5f);
}

TEST(Maintenance, MorphMenuLinkIsLookedUpOnce)
{
    Root r;
    ASSERT_TRUE(r.load_default());
    // "MAIN LFO" carries MORPHMENUDST1; "Shape" carries MORPHMENUSRC1.
    SG* src = r.root->get_PARENT_SG_move_this_one_auto(0, 36, 0, 0);
    ASSERT_NE(src, nullptr);
    // The query names number 0 of level 36 and gets back number 1 of that level: the partner that
    // carries the matching tag, not the generator asked about.
    EXPECT_EQ(src->data->ID_LV, 36);
    EXPECT_EQ(src->data->ID_SG, 1);
    // A master without the tag: null, and the link remembers it.
    SG* plain = nullptr;
    for (SG* m : *r.root->MASTER_SG_CHAIN)
        if (!m->data->SG_IS_PANEL_LAYER && m->data->ID_LV == 27)
            plain = m;
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(r.root->get_PARENT_SG_move_this_one_auto(0, 27, 0, 0), nullptr);
    // A failed search is stored as -1, so it is not repeated on the next call.
    EXPECT_EQ(plain->data->SG_MORPH_MENU_LINK, -1);
    // The tag is added only after the failed search. The answer stays null because the remembered
    // -1 is used and the label is not read again.
    SG_set_text(plain->data->SG_FINAL_LABEL, "X:MORPHMENUDST1");
    EXPECT_EQ(r.root->get_PARENT_SG_move_this_one_auto(0, 27, 0, 0), nullptr);
    EXPECT_EQ(r.root->get_PARENT_SG_move_this_one_auto(0, 99, 0, 0), nullptr);
}

TEST(Maintenance, ParentWinsOverSlotSource)
{
    Root r;
    // These two never enter a chain. The relation is worked out from their own data, and the test
    // has to delete them itself.
    SG* a = SG::create_new();
    SG* b = SG::create_new();
    a->data->ID_LV = b->data->ID_LV = 3;
    a->data->ID_SG = 1;
    b->data->ID_SG = 0;
    b->data->CONNECTED_TO_PARENT_LV = 3;
    b->data->CONNECTED_TO_PARENT_SG = 1;
    b->data->SGC_P[SGC_MIXER] = 1;
    // Starts at a value that is no valid result, so the check for -1 proves that the call writes
    // the slot.
    int slot = 99;
    EXPECT_EQ(r.root->are_they_parent_and_child(a, b, &slot), 1);
    EXPECT_EQ(slot, -1);
    // Number -1 alone cuts the parent link; the parent level still reads 3. The slot link to a
    // then becomes visible.
    b->data->CONNECTED_TO_PARENT_SG = -1;
    EXPECT_EQ(r.root->are_they_parent_and_child(a, b, &slot), 2);
    EXPECT_EQ(slot, SGC_MIXER);
    // With the roles swapped there is no link, and the slot left over from the call before must be
    // reset to -1.
    EXPECT_EQ(r.root->are_they_parent_and_child(b, a, &slot), 0);
    EXPECT_EQ(slot, -1);
    delete a;
    delete b;
}

// Cycles, dangling links, duplicates and out-of-range identities are repaired or refused, and the
// repaired tree evaluates.
TEST(Maintenance, BrokenLinksAreRepaired)
{
    Root r;
    effects_only(r, 1);
    SG* a = add(r, 0, 0, 1, 0);
    SG* b = add(r, 1, 0, 0, 0);    // a and b are each other's parent
    a->data->SGC_P[SGC_OTHER] = 5; // nothing numbered 5 on level 0
    SG* dup = add(r, 0, 0);        // a second (0, 0)
    add(r, 900, 0);                // beyond the levels
    SG* c1 = add(r, 2, 0);
    SG* c2 = add(r, 2, 1);
    c1->data->SGC_P[SGC_OTHER] = 1; // slot cycle on level 2
    c2->data->SGC_P[SGC_OTHER] = 0;
    // Keeps a alive, so its data may still be read after the rebuild.
    drive(r, 0, 0, 0, 0);
    drive(r, 0, 1, 2, 0);
    drive(r, 0, 2, 7, 3); // dangling
    r.root->Rebuild_FX_and_send_to_GUI(false);
    expect_canonical(r);
    EXPECT_EQ(param(r, 0, 2)->data->CONNECTED_TO_PARENT_SG, -1);
    // Of two generators with one identity the later one goes. Only the pointer value is compared,
    // since dup must not be read once it has left the chain.
    EXPECT_EQ(std::count(r.root->SG_CHAIN->begin(), r.root->SG_CHAIN->end(), dup), 0);
    EXPECT_EQ(a->data->SGC_P[SGC_OTHER], -1);
    // The order of the two tests matters. If a's link was the one cut, b no longer drives anything
    // and has been pruned, so b must not be read; the || stops before it.
    EXPECT_TRUE(a->data->CONNECTED_TO_PARENT_SG == -1 || b->data->CONNECTED_TO_PARENT_SG == -1);
    float l[64], rr[64];
    std::fill(l, l + 64, 0.5f);
    std::fill(rr, rr + 64, 0.5f);
    // No output is checked here; the point is that evaluating the repaired links comes to an end.
    for (int i = 0; i < 20; ++i)
        r.block(l, rr, 64);
    // Deleting along a slot cycle ends.
    r.root->LV_delete_on_same(r.structure(1, 0));
    r.root->Rebuild_FX_and_send_to_GUI(false);
    expect_canonical(r);
}

TEST(Maintenance, RandomGraphsReachTheCanonicalForm)
{
    // The fixed seed lets a failing round be repeated; the trace below names it.
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        Root r;
        effects_only(r, 2);
        // Gives 0 to n - 1, so n must be greater than zero.
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const int count = 1 + pick(30);
        for (int i = 0; i < count; ++i)
        {
            // Up to 30 generators share 8 levels of 6 numbers, 48 identities, so duplicates and
            // gaps turn up regularly.
            SG* g = add(r, pick(8), pick(6));
            if (pick(2) == 0)
            {
                // Level 8 and number 6 lie one past what is created, so some parent links dangle
                // from the start.
                g->data->CONNECTED_TO_PARENT_LV = pick(9);
                g->data->CONNECTED_TO_PARENT_SG = pick(7);
            }
            for (int s = 0; s < 3; ++s)
                if (pick(3) == 0)
                    g->data->SGC_P[pick(SGC_COUNT)] = pick(7);
            g->data->SG_IS_CONNECTED_TO_MASTER = uint8_t(pick(2));
            g->data->SG_MODE = pick(4) == 0 ? 1 : 0;
        }
        for (int fx = 0; fx < 2; ++fx)
            for (int p = 0; p < 18; ++p)
                if (pick(3) == 0)
                    drive(r, fx, p, pick(9), pick(7));
        r.root->Rebuild_FX_and_send_to_GUI(false);
        expect_canonical(r);
        // A second rebuild changes nothing.
        std::vector<std::pair<int, int>> before;
        for (SG* s : *r.root->SG_CHAIN)
            before.emplace_back(s->data->ID_LV, s->data->ID_SG);
        // Rebuilding must be stable: if the first pass had left something to prune, sort or
        // renumber, the identities would differ now.
        r.root->Rebuild_FX_and_send_to_GUI(false);
        std::vector<std::pair<int, int>> after;
        for (SG* s : *r.root->SG_CHAIN)
            after.emplace_back(s->data->ID_LV, s->data->ID_SG);
        EXPECT_EQ(before, after);
        float l[64], rr[64];
        std::fill(l, l + 64, 0.1f);
        std::fill(rr, rr + 64, -0.1f);
        for (int b = 0; b < 4; ++b)
            r.block(l, rr, 64);
        // A NaN or infinity from a badly repaired link would show up here. ASSERT stops at the
        // first bad sample instead of reporting each one.
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(rr[i]));
    }
}
