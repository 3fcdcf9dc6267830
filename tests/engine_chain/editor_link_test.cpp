// The shape-editor link: morph snapping on release, the sync slot, the pushes to the editor and the
// slot values handed back when the link ends.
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
    return s;
}

std::vector<COMMAND_POST*> take(PresetRoot& r)
{
    std::vector<COMMAND_POST*> posts;
    r.root->fill_all_posts(&posts);
    return posts;
}

void free_all(std::vector<COMMAND_POST*>& posts)
{
    for (auto* p : posts)
        COMMAND_POST_delete(p);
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
            EXPECT_FLOAT_EQ(r.slot_nodes[SGC_MORPH]->in, snapped);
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
    r.root->SYNC_CHANGED = false;
    r.root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(s, SGC_SYNC, 0.5f);
    EXPECT_EQ(s->data->SG_SYNC, 5);
    EXPECT_TRUE(r.root->SYNC_CHANGED);

    // Another generator, or the link off, changes nothing.
    r.root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(s, SGC_SYNC, 1.0f);
    EXPECT_EQ(s->data->SG_SYNC, 9);
    r.root->Enable_SG_EDITOR_SGC_Prop(false, -1, -1, -1);
    r.root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(s, SGC_SYNC, 0.0f);
    EXPECT_EQ(s->data->SG_SYNC, 9);
    EXPECT_FALSE(r.root->SGC_LINK_ON);
    auto posts = take(r);
    free_all(posts);
}
