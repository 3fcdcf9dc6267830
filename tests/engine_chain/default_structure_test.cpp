// The embedded default structure as the engine builds it: effects, the 62 generators with their
// identities, names, units, host and preset indices and parents, the panel layers, the panel keys.
#include "chain_fixture.h"
#include "default_structure.h"

#include <gtest/gtest.h>

using namespace chain_test;

namespace
{

// Expected state of one structure generator. Its own identity is written level first (lv, sg), but
// its parent is written generator first (parent_sg, parent_lv), so the closing pair "0, 1" of the
// first row means generator 0 of level 1. Swapping the two when adding a row gives a wrong link
// that still compiles.
struct Row
{
    // The pair (lv, sg) is the generator's identity. A row's position in kRows is a separate
    // number, because a level can hold several generators: level 13 has two, so level 14 starts at
    // position 15.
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

// The final label of every element of the structure, in element order (tags, then "::" and the help).
const char* const kFinalLabels[62] = {
    "",
    "x 2:SLAVE1::Double amplitude",
    "",
    "",
    "",
    "",
    "",
    "",
    "CHAOS;BYPASS::Whole effect bypass",
    "PAN LAW:SLAVE2::Use power law for pan",
    "*OUT CH:SLAVE3::MIDI OUT CHANNEL",
    "*OUT CC:SLAVE3::MIDI OUT CONTROLLER",
    "MIDI:SLAVE3:NOEDIT:NOTRAIL:NOFLASH:NOBACK::Tessmared MIDI",
    "",
    "*CENTER:SLAVE3::MIDI Center Value",
    "",
    "*AMPLITUDE:NAME_MIDI Amplitude:SLAVE3::Set Amplitude of Chaos on MIDI",
    "",
    "",
    "",
    "TESS;MIDI:MASTER3::Activate Chaos on MIDI",
    "PAN:SLAVE2:NOEDIT:NOTRAIL:NOFLASH:NOBACK:ISBIPOLAR::Tessmared Pan",
    "",
    "*AMPLITUDE:NAME_Pan Amplitude:SLAVE2::Set Amplitude of Chaos on Pan",
    "TESS;PAN:MASTER2::Activate Chaos on PAN",
    "LEVEL:ISTHISONE1:SLAVE1:NOEDIT:NOTRAIL:NOFLASH:NOBACK:ISBIPOLAR::Tessmared Volume",
    "",
    "*AMPLITUDE:NAME_Level Amplitude:SLAVE1::Set Amplitude of Chaos on Level",
    "TESS;LEVEL:MASTER1::Activate Chaos on Level",
    "VISUALIZER:OUTVISU1:NOEDIT:OUTVISU2:SHOWDBVISU:NOTRAIL:NOFLASH:NOBACK:VISUALS::Visualizer",
    "",
    "",
    "TESS;OUT:INVISU2::Display Output Waveform",
    "DISPLAY:ISDISPLAY::Set display type",
    "TESS;IN:INVISU1::Display Input Waveform",
    "MAIN:Volume::Main output volume",
    "CHAOS:NOTRAIL:NOEDIT:NOFLASH:NOBACK:ISBIPOLAR::Chaos generator",
    "F.RESPONS:MORPHMENUDST4:ISRESPONS::LFO Main respons curve",
    "",
    "GAUGE::Test with sine oscillator",
    "GAUGE::Test with sine oscillator",
    "TEST;GAUGE:MASTER4::Gauge Activation",
    "",
    "*VALUE:NAME_MANUAL Gauge Value:SLAVE4::Activate Manual Gauge",
    "MANUAL:NAME_MANUAL Activate:SLAVE4::Activate Manual Gauge test",
    "",
    "*RATE:NAME_GAUGE RATE:SLAVE4::Set Gauge LFO Rate",
    "F.RESPONS:MORPHMENUDST4:ISRESPONS::LFO Main respons curve",
    "",
    "",
    "F.RESPONS:MORPHMENUDST4:ISRESPONS::LFO Main respons curve",
    "+SLIDE UP:Morph:ColorMe::Sets slide time when curve goes up",
    "+SL.DOWN:NAME_Slide Down:Morph:ColorMe::Sets slide time when curve goes down",
    "* :MORPHMENUDST1:VISUALDST1:READAHEAD:OUTVISU1:OUTVISU2:FREEZEOUT:ISZOOMABLE::Main morphing LFO.",
    "MORPH:MORPHMENUSRC1:ColorMe::Morphs between shapes. RIGHTCLICK for option MENU",
    "",
    "",
    "*CHAOS VORO:DBCLRAND::Set chaos seed (works with start bar)",
    "RESET:NAME_Reset Chaos::Resets chaos",
    "CHAOS;RESET:NAME_Chaos Reset::Reset chaos",
    "*CHAOS RATE:NAME_Retime Rate:LFORATE3::Set chaos rate (Indicative)",
    "*VISUAL RATE:NAME_Rate Visualizer:LFORATE1::Sets LFO Speed",
};

// One effect parameter that a structure generator drives. The name is the parameter's own and can
// differ from its driver's, as with "RATE:VISUALS" and "+Rate". The element is a position in
// kRows, not a level: element 34 is the row with level 26, generator 0.
struct Drive
{
    int fx, param;
    const char* name;
    int element;
};

// The driven parameters, each (fx, param) pair listed once, since the test compares the length of
// this table with the number of links it counts. One generator may drive several parameters:
// elements 29, 33 and 61 serve both effect 0 and effect 4, while the two ACTIVE parameters have
// drivers of their own, 34 and 32.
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

// Checks the links from both sides. It first walks all parameters of the six effects and counts
// those with a parent, then looks up each entry of kDrives. Equal counts plus a match for each
// distinct entry mean that no parameter outside the table is driven.
TEST(DefaultStructure, EffectsAndTheirParameters)
{
    Root r;
    ASSERT_TRUE(r.load_default());
    // Types and parameter counts run in parallel, one entry per effect, and the count follows the
    // type: 20 has 7 parameters, 6 has 18 and 19 has 16. Change both arrays together.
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
        // This has to stop the test on a mismatch, because the loop below indexes the list up to
        // the expected count.
        ASSERT_EQ(int(s->SG_LIST->size()), counts[fx]);
        for (int i = 0; i < counts[fx]; ++i)
        {
            const SG_Data& d = *(*s->SG_LIST)[size_t(i)]->data;
            // Level -1 marks a generator as an effect parameter; those of the structure have
            // levels from 0 to 40. The same ID_SG can therefore occur in both without a clash.
            EXPECT_EQ(d.ID_LV, -1);
            EXPECT_EQ(d.ID_FX, fx);
            EXPECT_EQ(d.ID_SG, i);
            // A parent generator of -1 means that nothing drives the parameter, so only real links
            // add to the count.
            driven += d.CONNECTED_TO_PARENT_SG != -1 ? 1 : 0;
        }
    }
    // Catches a link that is in the structure but not in kDrives, which the lookups below would
    // never visit.
    EXPECT_EQ(driven, int(std::size(kDrives)));
    for (const Drive& d : kDrives)
    {
        SCOPED_TRACE(d.name);
        // The arguments are ID_RK, ID_LV, ID_FX and ID_SG in that order, so -1 selects the effect
        // parameters and d.fx the effect that owns them.
        const SG_Data& p = *r.root->get_SG(0, -1, d.fx, d.param)->data;
        EXPECT_STREQ(p.SG_NAME, d.name);
        // The parent stored in the parameter must be the identity of the driving row. For
        // "P.LAW:Volume" of effect 2 the element is 4, so the expected parent is level 4,
        // generator 0.
        EXPECT_EQ(p.CONNECTED_TO_PARENT_LV, kRows[d.element].lv);
        EXPECT_EQ(p.CONNECTED_TO_PARENT_SG, kRows[d.element].sg);
    }
    // The visualiser index of the output display, and the fine volume that the level chaos moves.
    EXPECT_FLOAT_EQ(r.root->get_SG(0, -1, 4, 5)->data->SG_GUI_POS_CURRENT_IN, 0.125f);
    EXPECT_FLOAT_EQ(r.root->get_SG(0, -1, 1, 15)->data->SG_GUI_POS_CURRENT_IN, 1.0f);
}

// Compares the loaded chain with kRows and kFinalLabels by position only. A rebuild that kept all
// generators but changed their order would fail here too, and both tables must stay in the same
// order as the chain.
TEST(DefaultStructure, TheStructureSurvivesTheRebuildUnchanged)
{
    Root r;
    ASSERT_TRUE(r.load_default());
    // Guards the indexing below; a shorter chain ends the test here instead of being read past its
    // end.
    ASSERT_EQ(r.root->SG_CHAIN->size(), 62u);
    for (int i = 0; i < 62; ++i)
    {
        const Row& w = kRows[i];
        SCOPED_TRACE(w.name);
        const SG_Data& d = *(*r.root->SG_CHAIN)[size_t(i)]->data;
        // Structure generators share ID_RK 0 and ID_FX 0, so level and generator number alone tell
        // them apart.
        EXPECT_EQ(d.ID_RK, 0);
        EXPECT_EQ(d.ID_FX, 0);
        EXPECT_EQ(d.ID_LV, w.lv);
        EXPECT_EQ(d.ID_SG, w.sg);
        EXPECT_STREQ(d.SG_NAME, w.name);
        EXPECT_STREQ(d.SG_FINAL_LABEL, kFinalLabels[i]);
        EXPECT_EQ(d.SG_MODE, w.mode);
        EXPECT_EQ(d.SG_UNIT, w.unit);
        // SG_VPG holds one index per numbering, and -1 means that the generator has no place in
        // it. The two are independent: element 12 has preset index 27 but no host index.
        EXPECT_EQ(d.SG_VPG[KALP_VPG_VST], w.host);
        EXPECT_EQ(d.SG_VPG[KALP_VPG_PRESET], w.preset);
        EXPECT_EQ(d.CONNECTED_TO_PARENT_SG, w.parent_sg);
        EXPECT_EQ(d.CONNECTED_TO_PARENT_LV, w.parent_lv);
        // Masters: every host-indexed generator except the two gauge relays; the chaos seed among them.
        if (w.host != -1)
        {
            // Here i is the position in kRows. Elements 39 and 40 carry host index 19 like element
            // 41 and pass through each other to it: 39 has its parent at level 30, which is
            // element 40, and 40 has its parent at level 31, which is element 41.
            EXPECT_EQ(d.SG_IS_CONNECTED_TO_MASTER != 0, i != 39 && i != 40);
        }
    }
}

// Checks the panel values after loading. The document keeps the fractional ones as whole numbers
// scaled by 100000, so its 272530 arrives as 2.7253 and its 1300000 per level as 13.
TEST(DefaultStructure, PanelLayersDeviceAndLevelKeys)
{
    Root r;
    ASSERT_TRUE(r.load_default());
    EXPECT_STREQ(r.root->DEVICE_NAME, "TORV Tessmar");
    EXPECT_NEAR(r.root->LOCK_WH_PROPORTION, 2.7253f, 1e-6f);
    EXPECT_TRUE(r.root->LOCK_WH);
    EXPECT_NEAR(r.root->SCREEN_DIV, 0.79193f, 1e-6f);
    EXPECT_NEAR(r.root->SCREEN_DIV_FLW, 0.78734f, 1e-6f);
    // The order is that of SPECIAL_SG and matches the first nine elements of the document, from
    // SG_BACK to SG_SUPERFORM5.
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
    // The bound is inclusive: levels 0 to 40 make 41 sets of level keys.
    for (int n = 0; n <= 40; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_FLOAT_EQ(r.root->LEVEL_WH_P[n], 13.0f);
        EXPECT_TRUE(r.root->LEVEL_WH_S[n]);
        EXPECT_GE(r.root->LEVEL_WH_C[n], 0);
        EXPECT_LE(r.root->LEVEL_WH_C[n], 21);
        // A level takes its name from its generator 0, which exists at each of the 41 levels.
        EXPECT_STREQ(r.root->LEVEL_WH_N[n], r.structure(n, 0)->data->SG_NAME);
    }
    // The loop above compares two values from the same root, so the first and last names are also
    // checked against fixed text.
    EXPECT_STREQ(r.root->LEVEL_WH_N[0], "V.F DB:Volume");
    EXPECT_STREQ(r.root->LEVEL_WH_N[40], "+Rate");
    // Every special layer and the masters are in the master list.
    EXPECT_GT(r.root->MASTER_SG_CHAIN->size(), 9u);
}

// Reads the document without building an engine. If this test passes while the ones above fail,
// the fault lies in reading or rebuilding rather than in the document's content.
TEST(DefaultStructure, DocumentLayoutAndPanelSettings)
{
    // The built document itself, as the structure reader receives it.
    const auto kfx = default_structure_document();
    ASSERT_NE(kfx, nullptr);
    EXPECT_EQ(kfx->getTagName(), "KFX");
    ASSERT_EQ(kfx->getNumChildElements(), 1);
    const juce::XmlElement* all = kfx->getFirstChildElement();
    EXPECT_EQ(all->getTagName(), "ALL_FX");

    // The order matters beyond this check, because the loop over the special generators below
    // takes children 0 to 8 by position.
    const char* const order[] = { "SG_BACK",       "SG_FRONT",      "SG_PLAQUE",     "SG_PLAQUE2",
                                  "SG_SUPERFORM1", "SG_SUPERFORM2", "SG_SUPERFORM3", "SG_SUPERFORM4",
                                  "SG_SUPERFORM5", "FXC",           "SGC",           "PGUI" };
    ASSERT_EQ(all->getNumChildElements(), int(std::size(order)));
    for (int i = 0; i < int(std::size(order)); ++i)
        EXPECT_EQ(all->getChildElement(i)->getTagName(), order[i]);
    // The nine special generators: identity (0, 0, 0, 0), time-driven, unit 0, one shape.
    for (int i = 0; i < 9; ++i)
    {
        const juce::XmlElement* sg = all->getChildElement(i);
        SCOPED_TRACE(sg->getTagName());
        // The fallback -9 is no expected value, so a missing attribute fails instead of passing as
        // 0.
        for (const char* id : { "A", "B", "C", "D" })
            EXPECT_EQ(sg->getIntAttribute(id, -9), 0) << id;
        EXPECT_EQ(sg->getIntAttribute("O", -9), 1);
        EXPECT_EQ(sg->getIntAttribute("PV", -9), 0);
        ASSERT_NE(sg->getChildByName("all_shapes"), nullptr);
        EXPECT_EQ(sg->getChildByName("all_shapes")->getIntAttribute("HS"), 1);
    }

    // Six effects of types 20, 6, 6, 6, 20, 19, identity (0, -1, n, type).
    const juce::XmlElement* chain = all->getChildByName("FXC")->getChildByName("FXCHAIN");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->getIntAttribute("A"), 6);
    const int types[6] = { 20, 6, 6, 6, 20, 19 };
    ASSERT_EQ(chain->getNumChildElements(), 6);
    for (int fx = 0; fx < 6; ++fx)
    {
        const juce::XmlElement* e = chain->getChildElement(fx);
        // The tag carries the effect's position, FX0 to FX5, and must agree with attribute C,
        // which is checked below.
        EXPECT_EQ(e->getTagName(), "FX" + juce::String(fx));
        EXPECT_EQ(e->getIntAttribute("A", -9), 0);
        EXPECT_EQ(e->getIntAttribute("B", -9), -1);
        EXPECT_EQ(e->getIntAttribute("C", -9), fx);
        EXPECT_EQ(e->getIntAttribute("D", -9), types[fx]);
    }

    const juce::XmlElement* structure =
        all->getChildByName("SGC")->getChildByName("SGCHAIN")->getChildByName("Structure");
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->getStringAttribute("As"), "62");
    EXPECT_EQ(structure->getStringAttribute("Bc"), "-1");
    EXPECT_EQ(structure->getStringAttribute("Cc"), "-1");
    EXPECT_EQ(structure->getStringAttribute("Db"), "i_x");
    EXPECT_EQ(structure->getNumChildElements(), 62);

    const juce::XmlElement* gui = all->getChildByName("PGUI");
    // Values are compared as text, so the written form counts as well: "79193" must appear exactly
    // so, without a decimal point or padding.
    struct Attribute
    {
        const char* key;
        const char* value;
    };
    for (const Attribute& a :
         { Attribute { "SHO", "1" }, Attribute { "A", "272530" }, Attribute { "B", "1" }, Attribute { "C", "0" },
           Attribute { "D", "0" }, Attribute { "F", "2" }, Attribute { "G", "79193" }, Attribute { "Gf", "78734" },
           Attribute { "H", "TORV Tessmar" } })
        EXPECT_EQ(gui->getStringAttribute(a.key), a.value) << a.key;
    for (int n = 0; n <= 40; ++n)
    {
        SCOPED_TRACE(n);
        const juce::String k(n);
        EXPECT_EQ(gui->getStringAttribute("EP" + k), "1300000");
        EXPECT_EQ(gui->getStringAttribute("ES" + k), "1");
        // A missing colour falls back to -1 and fails the lower bound; the accepted range is 0 to
        // 21.
        const int colour = gui->getIntAttribute("EC" + k, -1);
        EXPECT_GE(colour, 0);
        EXPECT_LE(colour, 21);
        // The name of the level's first generator.
        for (int i = 0; i < 62; ++i)
            if (kRows[i].lv == n)
            {
                // The rows are sorted by level with generator 0 first, so the first match is the
                // one that names the level. For level 13 that is "VALUE:MIDI FX"; without the
                // break, "+05:VALUE:MIDI FX" would be compared as well and fail.
                EXPECT_EQ(gui->getStringAttribute("EN" + k), kRows[i].name);
                break;
            }
    }
}

// The document holds the structure in the form the rebuild leaves it: the places and widths of the
// structure view and the display kinds read back unchanged after start-up and after any further
// rebuild, so the editor draws every generator where the document puts it.
TEST(DefaultStructure, PanelPlacesAndKindsStayAsTheDocumentHoldsThem)
{
    // This copy of the document is the reference; the root is loaded separately and compared with
    // it.
    const auto kfx = default_structure_document();
    ASSERT_NE(kfx, nullptr);
    const juce::XmlElement* structure =
        kfx->getFirstChildElement()->getChildByName("SGC")->getChildByName("SGCHAIN")->getChildByName("Structure");
    ASSERT_NE(structure, nullptr);
    ASSERT_EQ(structure->getNumChildElements(), 62);

    Root r;
    ASSERT_TRUE(r.load_default());
    ASSERT_EQ(r.root->SG_CHAIN->size(), 62u);
    // The first pass looks at the state that loading leaves, which already includes one rebuild,
    // and the next two rebuild again first. Repeating it exposes a place or width that shifts a
    // little on each rebuild.
    for (int rebuild = 0; rebuild < 3; ++rebuild)
    {
        SCOPED_TRACE("after " + std::to_string(rebuild + 1) + " rebuilds");
        if (rebuild > 0)
            r.root->Rebuild_FX_and_send_to_GUI(false);
        for (int i = 0; i < 62; ++i)
        {
            const juce::XmlElement* e = structure->getChildElement(i);
            const SG_Data& d = *(*r.root->SG_CHAIN)[size_t(i)]->data;
            SCOPED_TRACE(kRows[i].name);
            // The comparison is exact, so the expected value is divided in double and only then
            // narrowed to float: 150000 gives 1.5. Dividing in float could round the last bit
            // differently.
            EXPECT_EQ(d.SG_GUI_X, float(e->getIntAttribute("MA") / 100000.0));
            EXPECT_EQ(d.SG_GUI_Y, float(e->getIntAttribute("MB") / 100000.0));
            EXPECT_EQ(d.SG_GUI_W, float(e->getIntAttribute("MC") / 100000.0));
            EXPECT_EQ(d.SG_GUI_H, float(e->getIntAttribute("MD") / 100000.0));
            EXPECT_EQ(d.SG_GUI_SHOWS_AS, e->getIntAttribute("PN"));
        }
    }
}

// Master generators keep their drawn curves only when they show as kind 5: the main LFO's three
// morph shapes are read, not replaced by a straight line.
TEST(DefaultStructure, DrawnCurvesOfTheMastersAreRead)
{
    Root r;
    ASSERT_TRUE(r.load_default());
    // Level 36, generator 0 is the "MAIN LFO" row of kRows.
    SG* lfo = r.structure(36, 0);
    ASSERT_NE(lfo, nullptr);
    // Stops the test unless there are exactly three shapes, as the loop below indexes each of
    // them.
    ASSERT_EQ(lfo->SG_LFO_SHAPE->size(), 3u);
    // Four segments per shape tell a drawn curve from a plain straight line, so a lost curve shows
    // up as a wrong count.
    const int segments[3] = { 4, 4, 4 };
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ((*lfo->SG_LFO_SHAPE)[size_t(k)]->size(), segments[k]);
}
