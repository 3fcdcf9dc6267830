// Connecting and disconnecting the modulator of a generator's input slot.
#include "editor_posts.h"

#include "slot/Engine_FX.h"

#include <numeric>

#include <map>

using namespace tessmar_test;

namespace
{

constexpr int kLv = 36, kSg = 0;

struct Modulators : EditorPosts
{
    // The structure as a document: every generator of the chain with what the command touches,
    // and the parent links of the effects' parameters.
    juce::String structure_xml()
    {
        juce::XmlElement doc("STRUCTURE");
        for (const SG* s : *root().SG_CHAIN)
        {
            const SG_Data& d = *s->data;
            auto* e = doc.createNewChildElement("SG");
            e->setAttribute("id", juce::String(d.ID_RK) + "," + juce::String(d.ID_LV) + "," + juce::String(d.ID_FX) +
                                      "," + juce::String(d.ID_SG));
            e->setAttribute("name", juce::String::fromUTF8(d.SG_NAME));
            e->setAttribute("parent",
                            juce::String(d.CONNECTED_TO_PARENT_LV) + "," + juce::String(d.CONNECTED_TO_PARENT_SG));
            juce::String slots;
            for (int i = 0; i < SGC_COUNT; ++i)
                slots << d.SGC_P[i] << " ";
            e->setAttribute("slots", slots);
            e->setAttribute("x", d.SG_GUI_X);
            e->setAttribute("w", d.SG_GUI_W);
            e->setAttribute("in", d.SG_GUI_POS_CURRENT_IN);
        }
        for (const auto* child : *root().FX_CHAIN)
            for (const SG* s : *child->ENGINE_FX->SG_LIST)
                doc.createNewChildElement("P")->setAttribute("parent",
                                                             juce::String(s->data->CONNECTED_TO_PARENT_LV) + "," +
                                                                 juce::String(s->data->CONNECTED_TO_PARENT_SG));
        return doc.toString();
    }

    std::vector<int> numbers_of_level(int lv)
    {
        std::vector<int> out;
        for (const SG* s : *root().SG_CHAIN)
            if (s->data->ID_LV == lv)
                out.push_back(s->data->ID_SG);
        return out;
    }

    SG* owner() { return sg(kLv, kSg); }

    Replies connect(int slot, int lv = kLv, int n = kSg, int f = 1)
    {
        return run(make_sg_post(PostCode::connect_modulator, 0, lv, 0, n, slot, f));
    }
};

} // namespace

TEST_F(Modulators, ConnectThenDisconnectLeavesTheStructureAsItWas)
{
    for (const int slot : { 0, 5, 15, 17 })
    {
        SCOPED_TRACE(slot);
        ASSERT_EQ(owner()->data->SGC_P[slot], -1);
        const juce::String before = structure_xml();
        const size_t count = root().SG_CHAIN->size();
        connect(slot);
        EXPECT_EQ(root().SG_CHAIN->size(), count + 1);
        EXPECT_GE(owner()->data->SGC_P[slot], 0);
        connect(slot, kLv, kSg, 0);
        EXPECT_EQ(root().SG_CHAIN->size(), count);
        EXPECT_EQ(structure_xml(), before);
    }
}

TEST_F(Modulators, NewModulatorTakesItsNameUnitPlaceAndStart)
{
    SG_Data& od = *owner()->data;
    od.SG_SYNC = 2;
    od.SGC_GUI_CURRENT_IN[5] = 0.33f;
    const juce::String owner_name = juce::String::fromUTF8(od.SG_NAME);
    const std::vector<int> before = numbers_of_level(kLv);
    const Replies r = connect(5);
    const int n = owner()->data->SGC_P[5];
    SG* m = sg(kLv, n);
    ASSERT_NE(m, nullptr);
    const SG_Data& d = *m->data;
    EXPECT_EQ(juce::String::fromUTF8(d.SG_NAME), "LFO Rate:" + owner_name);
    EXPECT_EQ(d.SG_UNIT, 1);
    EXPECT_FLOAT_EQ(d.SG_GUI_POS_DEFAULT, 0.81f);
    EXPECT_FLOAT_EQ(d.SG_GUI_POS_CURRENT_IN, 0.33f);
    EXPECT_EQ(d.SG_MODE, 0);
    EXPECT_EQ(d.SG_SYNC, 2);
    EXPECT_EQ(d.SG_GUI_SHOWS_AS_FORCED, -1);
    // Kind 1 stands two knob widths left of its owner (kept on the panel).
    const float w = owner()->data->SG_GUI_H / root().LEVEL_WH_P[kLv];
    EXPECT_FLOAT_EQ(d.SG_GUI_W, w);
    EXPECT_FLOAT_EQ(d.SG_GUI_X, std::max(std::clamp(owner()->data->SG_GUI_X - w, 0.0f, 1.0f) - w, 0.0f));
    // The smallest free number of the level.
    int expected = 0;
    while (std::find(before.begin(), before.end(), expected) != before.end())
        ++expected;
    EXPECT_EQ(n, expected);
    // The rebuild resends the panel.
    EXPECT_GE(r.count(513), 1);
}

TEST_F(Modulators, ProcSlotUnitFollowsTheOperation)
{
    // Operation 18 (p such that floor((p + 1/94) x 47) = 18) gives unit 43 to slot 15 and 8 to slot 17.
    owner()->data->SGC_GUI_FOLLOW_OUT[SGC_PROC] = 18.2f / 47.0f;
    connect(15);
    EXPECT_EQ(sg(kLv, owner()->data->SGC_P[15])->data->SG_UNIT, 43);
    connect(17);
    EXPECT_EQ(sg(kLv, owner()->data->SGC_P[17])->data->SG_UNIT, 8);
    owner()->data->SGC_GUI_FOLLOW_OUT[SGC_PROC] = 14.2f / 47.0f;
    connect(17, kLv, kSg, 0);
    connect(17);
    EXPECT_EQ(sg(kLv, owner()->data->SGC_P[17])->data->SG_UNIT, 41);
}

TEST_F(Modulators, DisconnectRemovesNestedModulatorsAndClosesTheNumbers)
{
    const size_t count = root().SG_CHAIN->size();
    ASSERT_EQ(owner()->data->SGC_P[1], -1);
    connect(1);
    const int first = owner()->data->SGC_P[1];
    connect(0, kLv, first); // a modulator of the modulator
    const int second = sg(kLv, first)->data->SGC_P[0];
    connect(8, kLv, second);
    connect(10); // stays
    EXPECT_EQ(root().SG_CHAIN->size(), count + 4);

    connect(1, kLv, kSg, 0);
    EXPECT_EQ(root().SG_CHAIN->size(), count + 1);
    EXPECT_EQ(owner()->data->SGC_P[1], -1);
    // Numbers of the level are its ranks again: 0..N-1 without gaps, and links point at them.
    std::vector<int> numbers = numbers_of_level(kLv);
    std::vector<int> ranks(numbers.size());
    std::iota(ranks.begin(), ranks.end(), 0);
    EXPECT_EQ(numbers, ranks);
    const SG* kept = sg(kLv, owner()->data->SGC_P[10]);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(juce::String::fromUTF8(kept->data->SG_NAME).upToFirstOccurrenceOf(":", false, false), "A");
}

TEST_F(Modulators, MorphDisconnectCutsTheParentLink)
{
    SG_Data& od = *owner()->data;
    od.SG_MODE = 1;
    od.CONNECTED_TO_PARENT_SG = 3;
    od.CONNECTED_TO_PARENT_LV = 2;
    connect(4, kLv, kSg, 0);
    EXPECT_EQ(std::make_pair(od.CONNECTED_TO_PARENT_SG, od.CONNECTED_TO_PARENT_LV), std::make_pair(-1, -1));
}

TEST_F(Modulators, RefusedWithoutAValidSlotOrGenerator)
{
    const juce::String before = structure_xml();
    for (const auto& [lv, n, slot] : std::vector<std::tuple<int, int, int>> {
             { kLv, kSg, -1 }, { kLv, kSg, 18 }, { kLv, 99, 0 }, { -5, 0, 0 }, { 600, 0, 0 }, { kLv, -1, 0 } })
    {
        EXPECT_EQ(connect(slot, lv, n).posts.size(), 0u) << lv << " " << n << " " << slot;
        EXPECT_EQ(connect(slot, lv, n, 0).posts.size(), 0u);
    }
    EXPECT_EQ(structure_xml(), before);
}

// The panel places and widths the editor draws, and the display kinds, are those the structure was
// loaded with: a structure edit right after start-up (a modulator connected and removed again)
// moves none of them.
TEST_F(Modulators, AnEditRightAfterStartUpKeepsThePanelPlaces)
{
    struct Place
    {
        float x, y, w, h;
        int kind;
        bool operator==(const Place& o) const { return x == o.x && y == o.y && w == o.w && h == o.h && kind == o.kind; }
    };
    const auto places = [this]
    {
        std::vector<Place> out;
        for (const SG* s : *root().SG_CHAIN)
        {
            const SG_Data& d = *s->data;
            out.push_back({ d.SG_GUI_X, d.SG_GUI_Y, d.SG_GUI_W, d.SG_GUI_H, d.SG_GUI_SHOWS_AS });
        }
        return out;
    };
    const std::vector<Place> loaded = places();
    ASSERT_EQ(loaded.size(), 62u);
    connect(17);
    connect(17, kLv, kSg, 0);
    EXPECT_TRUE(places() == loaded);
}

// Connecting a slot that already has a modulator keeps that modulator in the chain with everything
// hanging on it: on the default structure, "Thru"'s rate slot keeps "LFO Rate" and the "Retime Rate"
// knob that drives it; a modulator with a modulator of its own keeps both.
TEST_F(Modulators, ConnectingAnOccupiedSlotKeepsItsModulator)
{
    // The default structure: level 37 number 0 reads its rate from number 1, whose parent is the
    // master "Retime Rate" at level 39.
    ASSERT_EQ(sg(37, 0)->data->SGC_P[5], 1);
    ASSERT_EQ(sg(37, 1)->data->CONNECTED_TO_PARENT_LV, 39);
    const auto retime_is_a_master = [this]
    {
        for (int i = 0; i < master_count(); ++i)
            if (juce::String(master(i)->data->SG_FINAL_LABEL).contains("NAME_Retime Rate"))
                return true;
        return false;
    };
    ASSERT_TRUE(retime_is_a_master());
    juce::String before = structure_xml();
    size_t count = root().SG_CHAIN->size();
    connect(5, 37, 0);
    EXPECT_EQ(root().SG_CHAIN->size(), count);
    EXPECT_EQ(structure_xml(), before);
    EXPECT_TRUE(retime_is_a_master());

    // A new modulator with one of its own on its Mixer slot.
    connect(5);
    const int m = owner()->data->SGC_P[5];
    ASSERT_GE(m, 0);
    connect(17, kLv, m);
    ASSERT_GE(sg(kLv, m)->data->SGC_P[17], 0);
    before = structure_xml();
    count = root().SG_CHAIN->size();
    connect(5);
    EXPECT_EQ(root().SG_CHAIN->size(), count);
    EXPECT_EQ(owner()->data->SGC_P[5], m);
    EXPECT_EQ(structure_xml(), before);
}
