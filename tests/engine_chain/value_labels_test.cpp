// Value labels: the thinning of unchanged texts, the sync-mode unit and posts for unknown masters.
#include "preset_fixture.h"

#include "catalogue/UnitText.h"

#include <gtest/gtest.h>

using namespace chain_test;

namespace
{

// Finds the structure SG behind the first master that is not a panel layer. Masters whose identity
// get_SG cannot resolve are passed over, and nullptr comes back when none is left, so callers
// assert on the result.
SG* first_master_structure_sg(PresetRoot& r)
{
    for (SG* m : *r.root->MASTER_SG_CHAIN)
        if (m->data->SG_IS_PANEL_LAYER == 0)
            if (SG* s = r.root->get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG))
                return s;
    return nullptr;
}

} // namespace

TEST(ValueLabels, UnchangedTextsAreThinnedOut)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    SG* s = first_master_structure_sg(r);
    ASSERT_NE(s, nullptr);
    s->data->SG_SYNC = 0;
    // The last-sent record is seeded by hand, so which calls post does not depend on what loading
    // the preset left there.
    s->data->SG_LABEL_SENT_KIND = s->data->SG_UNIT;
    s->data->SG_LABEL_SENT_VALUE = 0.0f;
    s->data->SG_LABEL_SENT_COUNT = 0;
    s->data->SG_GUI_POS_CURRENT_IN = 0.3f;
    r.take_codes();

    std::vector<int> sent;
    for (int call = 1; call <= 52; ++call)
    {
        // The queue is drained after each call, so a post is credited to the call that made it.
        r.root->Send_Label_Value_for_this_sg(s, false);
        if (!r.take_codes().empty())
            sent.push_back(call);
    }
    // Calls 1 to 11 post, 12 to 50 stay silent, and 51 and 52 post again.
    std::vector<int> expected;
    for (int call = 1; call <= 11; ++call)
        expected.push_back(call);
    expected.push_back(51);
    expected.push_back(52);
    EXPECT_EQ(sent, expected);
}

TEST(ValueLabels, PostCarriesTheMasterAndItsText)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    SG* s = first_master_structure_sg(r);
    ASSERT_NE(s, nullptr);
    s->data->SG_SYNC = 2; // shown with unit 1, whatever its own unit
    s->data->SG_GUI_POS_CURRENT_IN = 0.5f;
    r.take_codes();
    r.root->Send_Label_Value_for_this_sg(s, true);

    std::vector<POST_RECORD*> posts;
    // The records now belong to the test, which has to delete them.
    r.root->fill_all_posts(&posts);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]->code, PostCode::value_text);
    EXPECT_EQ(posts[0]->b, s->data->ID_LV);
    EXPECT_EQ(posts[0]->d, s->data->ID_SG);
    EXPECT_EQ(posts[0]->f, 1);
    juce::String text;
    UNIT_get_LABEL(false, text, 1, 0.5f);
    ASSERT_NE(posts[0]->text, nullptr);
    EXPECT_EQ(juce::String::fromUTF8(posts[0]->text), text);
    POST_RECORD_delete(posts[0]);

    // No master with that identity: nothing posted, the miss cached.
    r.root->FX_SG_MASTER_KNOB_send_Label_Value_to_GUI(0, 300, 0, 9, false, new char[128] {}, false);
    EXPECT_TRUE(r.take_codes().empty());
    // The index is the second argument times 16 plus the fourth: 300 * 16 + 9 = 4809.
    EXPECT_EQ(r.root->MASTER_CACHE[300 * 16 + 9], -1);
}

TEST(ValueLabels, BuiltOnlyWhileTheEditorIsOpen)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    SG* s = first_master_structure_sg(r);
    ASSERT_NE(s, nullptr);
    s->data->SG_SYNC = 0;
    std::atomic<uint8_t> editor { 0 };
    r.root->EDITOR_OPEN = &editor;
    r.take_codes();

    s->data->SG_GUI_POS_CURRENT_IN = 0.25f;
    r.root->Send_Label_Value_for_this_sg(s, false);
    EXPECT_TRUE(r.take_codes().empty());

    editor = 1;
    // A different value from the one set while closed, so the text below shows which call produced
    // the post.
    s->data->SG_GUI_POS_CURRENT_IN = 0.75f;
    r.root->Send_Label_Value_for_this_sg(s, false);
    std::vector<POST_RECORD*> posts;
    r.root->fill_all_posts(&posts);
    ASSERT_EQ(posts.size(), 1u);
    juce::String text;
    UNIT_get_LABEL(false, text, s->data->SG_UNIT, 0.75f);
    ASSERT_NE(posts[0]->text, nullptr);
    EXPECT_EQ(juce::String::fromUTF8(posts[0]->text), text);
    POST_RECORD_delete(posts[0]);
    // The flag is a local declared after the rig and is destroyed first; clearing the pointer
    // keeps the rig's teardown from reading a dead object.
    r.root->EDITOR_OPEN = nullptr;
}
