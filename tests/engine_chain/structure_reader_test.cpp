// The structure document reader: long and short keys, what each element replaces, and documents
// that are broken or hostile.
#include "chain_fixture.h"


#include <gtest/gtest.h>

using namespace chain_test;

namespace
{

// Reads a document without the rebuild, so the reader's own result is what is seen.
void read(Root& r, const std::string& xml)
{
    auto doc = juce::parseXML(juce::String(xml));
    ASSERT_NE(doc, nullptr);
    r.root->load_XML_KALP_FX(doc->getFirstChildElement(), &r.slot_nodes);
}

} // namespace

TEST(StructureReader, PanelSettingsInBothKeyForms)
{
    struct Case
    {
        const char* pgui;
        float proportion;
        bool lock;
        float div;
    };
    const Case cases[] = {
        { "SHO=\"1\" A=\"-1\"", 6.5f, false, 0.75f },
        { "SHO=\"1\" A=\"450000\" B=\"1\" G=\"79193\"", 4.5f, true, 0.79193f },
        { "TORV_Lock_WH_Proportion=\"4.5\" A=\"100000\" TORV_Lock_WH=\"yes\"", 4.5f, true, 0.75f },
        { "SHO=\"0\" A=\"100000\" Global_SCREEN_DIV=\"0.5\"", 6.5f, false, 0.5f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pgui);
        Root r;
        read(r, kfx(c.pgui, ""));
        EXPECT_FLOAT_EQ(r.root->LOCK_WH_PROPORTION, c.proportion);
        EXPECT_EQ(r.root->LOCK_WH, c.lock);
        EXPECT_FLOAT_EQ(r.root->SCREEN_DIV, c.div);
        EXPECT_EQ(r.root->PANEL_MODE, 2);
    }
}

TEST(StructureReader, DeviceNameOnlyFromANonEmptyText)
{
    Root r;
    const juce::String before(r.root->DEVICE_NAME);
    read(r, kfx("SHO=\"1\" H=\"\" F=\"1\"", ""));
    EXPECT_EQ(juce::String(r.root->DEVICE_NAME), before);
    EXPECT_EQ(r.root->PANEL_MODE, 2);
    read(r, kfx("SHO=\"1\" H=\"TORV Tessmar\"", ""));
    EXPECT_STREQ(r.root->DEVICE_NAME, "TORV Tessmar");
    // A long name is cut to 127 bytes without splitting a character.
    read(r, kfx("SHO=\"1\" H=\"" + std::string(200, 'x') + "\"", ""));
    EXPECT_EQ(std::strlen(r.root->DEVICE_NAME), 127u);
}

TEST(StructureReader, EffectsAreReplacedEvenByAnEmptyList)
{
    Root r;
    read(r, kfx("SHO=\"1\"", effects({ effect(0, 6), "", effect(2, 19) })));
    // Three promised, one element missing: a slot built from no element takes its place.
    ASSERT_EQ(r.root->FX_CHAIN->size(), 3u);
    EXPECT_EQ(r.slot(0)->FX_TYPE, 6);
    EXPECT_EQ(r.slot(1)->FX_TYPE, 0);
    EXPECT_EQ(r.slot(2)->FX_TYPE, 19);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ((*r.root->FX_CHAIN)[size_t(i)]->NODE_FX, i);
        EXPECT_EQ((*r.root->FX_CHAIN)[size_t(i)]->NODE_LV, -1);
    }
    read(r, kfx("SHO=\"1\"", "<FXC><FXCHAIN A=\"0\"><FX0 D=\"6\"/></FXCHAIN></FXC>"));
    EXPECT_TRUE(r.root->FX_CHAIN->empty());
    // Without FXC the children stay.
    read(r, kfx("SHO=\"1\"", effects({ effect(0, 6) })));
    read(r, kfx("SHO=\"1\"", ""));
    EXPECT_EQ(r.root->FX_CHAIN->size(), 1u);
}

TEST(StructureReader, StructureTakesTheElementsThatExist)
{
    Root r;
    read(r, kfx("SHO=\"1\"", structure(3, sg_el(0, 0, 0) + sg_el(2, 0, 1))));
    ASSERT_EQ(r.root->SG_CHAIN->size(), 2u);
    EXPECT_EQ((*r.root->SG_CHAIN)[1]->data->ID_SG, 1);
    // A count below 1 keeps the structure.
    read(r, kfx("SHO=\"1\"", structure(0, sg_el(0, 5, 0))));
    EXPECT_EQ(r.root->SG_CHAIN->size(), 2u);
    // Long keys.
    read(r, kfx("", "<SGC><SGCHAIN><Structure structure_size=\"1\"><SG0 ID_LV=\"4\" ID_SG=\"2\" "
                    "SG_NAME=\"Long\"/></Structure></SGCHAIN></SGC>"));
    ASSERT_EQ(r.root->SG_CHAIN->size(), 1u);
    EXPECT_EQ((*r.root->SG_CHAIN)[0]->data->ID_LV, 4);
    EXPECT_STREQ((*r.root->SG_CHAIN)[0]->data->SG_NAME, "Long");
}

TEST(StructureReader, LevelKeysReadOnlyUpToTheHighestLevel)
{
    Root r;
    r.root->LEVEL_WH_P[300] = 1.0f;
    read(r, kfx("SHO=\"1\" EP0=\"200000\" EC1=\"5\" ES2=\"0\" EN2=\"Two\" EP7=\"900000\"",
                structure(3, sg_el(0, 0, 0) + sg_el(1, 1, 0) + sg_el(2, 2, 0))));
    EXPECT_FLOAT_EQ(r.root->LEVEL_WH_P[0], 2.0f);
    EXPECT_EQ(r.root->LEVEL_WH_C[1], 5);
    EXPECT_FALSE(r.root->LEVEL_WH_S[2]);
    EXPECT_STREQ(r.root->LEVEL_WH_N[2], "Two");
    EXPECT_FLOAT_EQ(r.root->LEVEL_WH_P[7], 13.0f);
    EXPECT_FLOAT_EQ(r.root->LEVEL_WH_P[300], 13.0f);
    EXPECT_EQ(r.root->LEVEL_WH_C[7], 21);
}

TEST(StructureReader, WithoutPguiNothingIsRead)
{
    Root r;
    read(r, kfx("SHO=\"1\"", effects({ effect(0, 6) })));
    read(r, "<KFX><ALL_FX><FXC><FXCHAIN A=\"0\"/></FXC></ALL_FX></KFX>");
    EXPECT_EQ(r.root->FX_CHAIN->size(), 1u);
    EXPECT_FALSE(r.root->load_KFX_document(nullptr, &r.slot_nodes));
    auto other = juce::parseXML("<PRESET/>");
    EXPECT_FALSE(r.root->load_KFX_document(other.get(), &r.slot_nodes));
    EXPECT_EQ(r.root->FX_CHAIN->size(), 1u);
}

// Bad documents: absurd counts, unknown types, numbers out of every range, broken binary forms.
TEST(StructureReader, HostileDocumentsAreRefusedOrRepaired)
{
    Root r;
    ASSERT_TRUE(r.load(kfx("SHO=\"1\" A=\"nan\" G=\"99999999999999\" EP0=\"-7\"",
                           "<FXC><FXCHAIN A=\"2147483647\"><FX0 D=\"95\"/><FX1 D=\"-3\"/></FXCHAIN></FXC>" +
                               structure(2147483647, sg_el(0, 0, 0) + sg_el(1, 70000, 3) + sg_el(2, -4, 1)))));
    EXPECT_LE(r.root->FX_CHAIN->size(), 256u);
    EXPECT_EQ(r.slot(0)->NB_SG, 0);
    EXPECT_EQ(r.slot(1)->NB_SG, 0);
    EXPECT_TRUE(std::isfinite(r.root->LOCK_WH_PROPORTION));
    // Nothing in the structure drives a parameter: every generator is pruned.
    EXPECT_TRUE(r.root->SG_CHAIN->empty());
    float l[64], rr[64];
    std::fill(l, l + 64, 0.25f);
    std::fill(rr, rr + 64, 0.25f);
    r.block(l, rr, 64);

    // The embedded form cut anywhere decodes to nothing rather than to half a document.
    juce::String joined;
    for (int i = 0; i < HEXFILETOLOAD_HASH_COUNT; ++i)
        joined += HEXFILETOLOAD_HASH[i];
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE(juce::Base64::convertFromBase64(bytes, joined));
    for (size_t cut : { size_t(0), size_t(5), size_t(9), bytes.getDataSize() / 2, bytes.getDataSize() - 12 })
        EXPECT_EQ(decode_structure_document(bytes.getData(), cut), nullptr) << cut;
    EXPECT_NE(decode_structure_document(bytes.getData(), bytes.getDataSize()), nullptr);
    // A wrong magic or a length field beyond the block.
    juce::MemoryBlock bad(bytes.getData(), bytes.getDataSize());
    static_cast<char*>(bad.getData())[0] = 'X';
    EXPECT_EQ(decode_structure_document(bad.getData(), bad.getSize()), nullptr);
}
