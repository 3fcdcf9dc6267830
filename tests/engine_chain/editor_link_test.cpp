// The shape-editor link: morph snapping on release, the sync slot, the pushes to the editor and the
// link's end.
#include "preset_fixture.h"

#include <gtest/gtest.h>

using namespace chain_test;

namespace
{

SG* linked_generator(PresetRoot& r, int shapes)
{
    SG* s = nullptr;
    for (SG* m : *r.root->MASTER_SG_CHAIN)
        if (m->data->SG_IS_PANEL_LAYER == 0 && m->data->ID_LV >= 0)
        {
            s = r.root->get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
            if (s != nullptr)
                break;
        }
    if (s == nullptr)
        return nullptr;
    s->clear_SG_LFO_SHAPE();
    for (int i = 0; i < shapes; ++i)
        s->SG_LFO_SHAPE->push_back(SG::new_default_shape());
    s->Update_Morph();
    s->data->SG_MODE = 1;
    r.root->Enable_SG_EDITOR_SGC_Prop(true, s->data->ID_RK, s->data->ID_LV, s->data->ID_SG);
    // Rebuilt while the editor shows it (a modulator connected from the editor): the root's list now
    // holds the generator's own constant nodes.
    r.rebuild();
    return s;
}

std::vector<POST_RECORD*> take(PresetRoot& r)
{
    std::vector<POST_RECORD*> posts;
    r.root->fill_all_posts(&posts);
    return posts;
}

void free_all(std::vector<POST_RECORD*>& posts)
{
    for (auto* p : posts)
        POST_RECORD_delete(p);
    posts.clear();
}

} // namespace

TEST(EditorLink, MorphReleaseSnapsToAShape)
{
    const std::pair<int, float> cases[] = { { 5, 0.5f }, { 1, 0.0f } };
    for (const auto& [shapes, snapped] : cases)
    {
        PresetRoot r;
        ASSERT_TRUE(r.load_default());
        SG* s = linked_generator(r, shapes);
        ASSERT_NE(s, nullptr);
        take(r);
        r.root->SGC_MORPH_SNAP = true;
        r.root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(s, SGC_MORPH, 0.62f);
        EXPECT_FALSE(r.root->SGC_MORPH_SNAP);
        auto posts = take(r);
        ASSERT_GE(posts.size(), 2u);
        EXPECT_EQ(posts[0]->code, PostCode::morph_position_follow);
        EXPECT_FLOAT_EQ(posts[0]->val1, snapped) << shapes;
        EXPECT_EQ(posts[1]->code, PostCode::morph_drag_end);
        if (shapes >= 2)
        {
            EXPECT_FLOAT_EQ(r.editor_slots[SGC_MORPH]->in, snapped);
        }
        free_all(posts);

        // The editor's own view of a single shape is its end value.
        r.root->SG_EDITOR_SGC_Global_Update_to_GUI(s->data->ID_RK, s->data->ID_LV, s->data->ID_SG, true);
        posts = take(r);
        ASSERT_FALSE(posts.empty());
        EXPECT_EQ(posts.back()->code, PostCode::knob_state);
        auto* feed = static_cast<SG_EDITOR_SGC_FOR_GUI_UPDATE*>(posts.back()->payload);
        ASSERT_NE(feed, nullptr);
        if (shapes == 1)
        {
            EXPECT_FLOAT_EQ(feed->slot_values[SGC_MORPH], 1.0f);
        }
        free_all(posts);
    }
}

TEST(EditorLink, SyncSlotAndLinkEnd)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    SG* s = linked_generator(r, 2);
    ASSERT_NE(s, nullptr);
    take(r);

    // The slot picks one of the ten sync modes, each at value k/9, whichever lies nearest; the resync
    // request goes up only when the mode changes.
    struct Case
    {
        float value;
        int mode;
    };
    std::vector<Case> cases { { -0.5f, 0 }, { 1.5f, 9 }, { 0.5f, 5 } };
    for (int k = 0; k <= 9; ++k)
        for (float off : { -0.4f, 0.0f, 0.4f })
            cases.push_back({ (static_cast<float>(k) + off) / 9.0f, k });
    int mode = s->data->SG_SYNC;
    for (const Case& c : cases)
    {
        r.root->SYNC_CHANGED = false;
        r.root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(s, SGC_SYNC, c.value);
        EXPECT_EQ(s->data->SG_SYNC, c.mode) << c.value;
        EXPECT_EQ(r.root->SYNC_CHANGED, c.mode != mode) << c.value;
        mode = s->data->SG_SYNC;
    }
    r.root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(s, SGC_SYNC, 0.7f);
    ASSERT_EQ(s->data->SG_SYNC, 6);

    // Another generator changes nothing while the link shows this one.
    SG* other = nullptr;
    for (SG* g : *r.root->SG_CHAIN)
        if (g != nullptr && g != s && g->data->SG_SYNC != 2)
        {
            other = g;
            break;
        }
    ASSERT_NE(other, nullptr);
    const int other_mode = other->data->SG_SYNC;
    r.root->SYNC_CHANGED = false;
    r.root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(other, SGC_SYNC, 2.0f / 9.0f);
    EXPECT_EQ(other->data->SG_SYNC, other_mode);
    EXPECT_FALSE(r.root->SYNC_CHANGED);

    // The link's end hands the slot back: the generator keeps the value the editor set last, and the
    // root's list holds the root's own nodes again, so a later link reaches none of its nodes.
    ASSERT_NE(r.editor_slots[SGC_SYNC], r.slot_nodes[SGC_SYNC]);
    r.root->Enable_SG_EDITOR_SGC_Prop(false, -1, -1, -1);
    EXPECT_FALSE(r.root->SGC_LINK_ON);
    EXPECT_FLOAT_EQ(s->data->SGC_GUI_CURRENT_IN[SGC_SYNC], 0.7f);
    EXPECT_EQ(r.editor_slots, r.slot_nodes);

    // With the link off the editor's changes reach nothing.
    r.root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(s, SGC_SYNC, 0.0f);
    EXPECT_EQ(s->data->SG_SYNC, 6);
    EXPECT_FALSE(r.root->SYNC_CHANGED);

    // The sync mode reaches the editor through the processor's resync, not as posts of its own.
    auto posts = take(r);
    for (auto* p : posts)
        ADD_FAILURE() << "post " << static_cast<int>(p->code);
    free_all(posts);
}
