// The visual panel's element list: the label grammar, element kinds and the list as the editor
// receives it in post element_list after post panel_proportion.
#include "preset_fixture.h"

#include <gtest/gtest.h>

using namespace chain_test;

namespace
{

// Props of a label as a fresh element parses them.
std::vector<int> props_of(const char* label)
{
    // A new element for each label, so a property without a tag shows its default and nothing
    // carries over from the label before.
    FFX_Element e;
    SG_set_text(e.label, label);
    e.set_all_FFX_PROPS_FINAL_LABEL();
    return std::vector<int>(std::begin(e.props), std::end(e.props));
}

} // namespace

TEST(PanelLabels, TagsGiveTheirProperties)
{
    struct Case
    {
        const char* label;
        int pos;
        int expected;
    };
    // Tags differ in their rules. NOEDIT works in either case, UPDATEALLPROC only in capitals. LIN
    // and NOTE count only as the first field. VISUALDST and VISUALSHP numbers are stored less one,
    // so VISUALSHP4 gives 3, while WTSAL3 stays 3 and WTSAL8 is refused with -1. For H(4):H(7),
    // property 35 is the number of groups, 2, and 36 the last value, 7. Properties 4 and 51 read
    // -2 without their tag.
    const Case cases[] = {
        { "KNOB:x", 10, 1 },
        { "KNOB:NOEDIT:x", 10, 0 },
        { "KNOB:noedit:x", 10, 0 },
        { "KNOB:ISBIPOLAR:", 3, 1 },
        { "KNOB:x", 3, 0 },
        { "KNOB:NOTRAIL:", 0, 0 },
        { "KNOB:WTSAL3:", 11, 3 },
        { "KNOB:WTSAL8:", 11, -1 },
        { "LIN:x", 12, 1 },
        { "KNOB:LIN:x", 12, 0 },
        { "KNOB:ISUNITSRC(12)", 13, 12 },
        { "KNOB:x", 13, 0 },
        { "KNOB:UPDATEALLPROC", 15, 1 },
        { "KNOB:updateallproc", 15, 0 },
        { "NOTE:x", 19, 1 },
        { "KNOB:NOTE:x", 19, 0 },
        { "level chaos:x", 21, 1 },
        { "slow rate:x", 28, 1 },
        { "SLOW:rate", 28, 0 },
        { "+LFE*:x", 30, 1 },
        { "KNOB:H(4):H(7)", 35, 2 },
        { "KNOB:H(4):H(7)", 36, 7 },
        { "KNOB:S(2):S(5)", 37, 2 },
        { "KNOB:S(2):S(5)", 38, 5 },
        { "KNOB:VISUALDST1:", 39, 0 },
        { "KNOB:VISUALDST0:", 39, -1 },
        { "VISUALDST3:x", 39, -1 },
        { "KNOB:VISUALSHP4:", 42, 3 },
        { "KNOB:INVISUAL", 48, 1 },
        { "KNOB:OUTVISU2", 51, 1 },
        { "KNOB:x", 51, -2 },
        { "*visual rate:x", 54, 1 },
        { "KNOB:ISMENUSYMBOL:", 72, 1 },
        { "KNOB:x", 4, -2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(props_of(c.label)[size_t(c.pos)], c.expected) << c.label << " at " << c.pos;
}

TEST(PanelLabels, ShowGroupsAreReadInTurn)
{
    FFX_Element e;
    // The group in small letters counts too, and the plain text between the groups is skipped.
    // Asking past the last group gives -1.
    SG_set_text(e.label, "KNOB:S(2):x:s(5)");
    EXPECT_EQ(e.get_SHOW_FFX_PRESET(0), 2);
    EXPECT_EQ(e.get_SHOW_FFX_PRESET(1), 5);
    EXPECT_EQ(e.get_SHOW_FFX_PRESET(2), -1);
}

TEST(PanelFeed, ListArrivesAfterTheLockInfo)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    r.make_params();
    // Empties the queue, so the posts collected below come from the resend alone.
    r.take_codes();
    // Mode 2 makes the resend add the element list to the lock info.
    r.root->PANEL_MODE = 2;
    r.root->resend_MASTER_TORV_LOCK_WH_INFO(true);

    std::vector<POST_RECORD*> posts;
    r.root->fill_all_posts(&posts);
    ASSERT_GE(posts.size(), 2u);
    EXPECT_EQ(posts[0]->code, PostCode::panel_proportion);
    EXPECT_EQ(posts[0]->e, 2);
    EXPECT_EQ(posts[1]->code, PostCode::element_list);
    // The payload is an untyped pointer. This cast is valid only for the element_list code, so the
    // code is checked first.
    auto* list = static_cast<std::vector<FFX_Element*>*>(posts[1]->payload);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), r.root->MASTER_SG_CHAIN->size());

    // Each element mirrors its master, with the host-parameter link and the value text.
    int with_host = 0;
    for (size_t i = 0; i < list->size(); ++i)
    {
        const FFX_Element& e = *(*list)[i];
        const SG_Data& d = *(*r.root->MASTER_SG_CHAIN)[i]->data;
        EXPECT_STREQ(e.label, d.SG_FINAL_LABEL);
        EXPECT_EQ(e.knob, d.SG_GUI_POS_CURRENT_IN);
        EXPECT_EQ(e.host_param_position, d.SG_HOST_PARAM_POSITION);
        EXPECT_STREQ(e.value_text, e.value_text2);
        EXPECT_NE(e.props[10], -2);
        with_host += e.host_param_position >= 0 ? 1 : 0;
        if (d.SG_IS_PANEL_LAYER)
        {
            // Orders from 991 up belong to panel layers; the next test uses this limit to leave
            // them out.
            EXPECT_GE(e.manual_order, 991) << e.label;
        }
    }
    // The number of linked elements must equal the number of host parameter records.
    EXPECT_EQ(size_t(with_host), r.records().size());
    // Must come after the checks, because the list read above lives in the payload.
    for (auto* p : posts)
        POST_RECORD_delete(p); // frees the elements and their curves

    // Other modes send the lock info alone, with 0 for the mode.
    r.root->PANEL_MODE = 0;
    r.root->resend_MASTER_TORV_LOCK_WH_INFO(true);
    EXPECT_EQ(r.take_codes(), std::vector<int> { PostCode::panel_proportion });
}

TEST(PanelFeed, KindFourInEnvelopeModeHasNoCurve)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    // The list is rebuilt from the structure; change a structure generator and feed again.
    SG* s = nullptr;
    for (SG* m : *r.root->MASTER_SG_CHAIN)
        if (m->data->SG_IS_PANEL_LAYER == 0)
            s = r.root->get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
    ASSERT_NE(s, nullptr);
    s->data->SG_GUI_SHOWS_AS = 4;
    s->data->SG_MODE = 3;
    r.take_codes();
    // Called directly, this posts no lock info first, so the element list is posts[0].
    r.root->PANEL_Send_FFX_Data();
    std::vector<POST_RECORD*> posts;
    r.root->fill_all_posts(&posts);
    ASSERT_FALSE(posts.empty());
    auto* list = static_cast<std::vector<FFX_Element*>*>(posts[0]->payload);
    bool seen = false;
    // Layers are excluded by their order, since level and number alone could also match one of
    // them.
    for (auto* e : *list)
        if (e->level == s->data->ID_LV && e->number == s->data->ID_SG && e->manual_order < 991)
        {
            seen = true;
            EXPECT_EQ(e->type, ElementType::curve_follow);
            EXPECT_EQ(e->shape, nullptr);
        }
    // Without this check the test would pass even if no element matched.
    EXPECT_TRUE(seen);
    for (auto* p : posts)
        POST_RECORD_delete(p);
}
