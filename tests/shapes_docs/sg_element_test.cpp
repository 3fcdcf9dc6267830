// The shape-generator element of the structure document: every field read in the naming form the
// document uses, defaults for whatever is missing, then the curves and the morph pairs.
#include "docs_test_util.h"

#include <cstddef>
#include <cstring>
#include <functional>

using namespace docs_test;

namespace
{

// Expected float for an integer stored in the short form: 12500 gives 0.125. Dividing in double
// and narrowing once lets the tests compare with exact equality.
float frac(int scaled)
{
    return float(double(scaled) / 100000.0);
}

// Reads into a new generator, so no state passes from one call to the next. The const_cast is
// there because load_XML_this takes a non-const pointer; a null element is accepted and gives the
// reader's defaults.
SGPtr read_element(const juce::XmlElement* e, bool shortKeys)
{
    auto sg = fresh_sg();
    sg->load_XML_this(const_cast<juce::XmlElement*>(e), shortKeys);
    return sg;
}

// Supplies the four identity attributes and nothing else, so the other expectations show what a
// field holds when its attribute is missing, even where the record began with another value.
TEST(StructureElement, IdentityOnlyGivesEveryDefault)
{
    auto e = xml("<SG0 A='0' B='-1' C='1' D='0'/>");
    auto sg = read_element(e.get(), true);
    const auto& d = *sg->data;
    EXPECT_EQ(d.ID_RK, 0);
    EXPECT_EQ(d.ID_LV, -1);
    EXPECT_EQ(d.ID_FX, 1);
    EXPECT_EQ(d.ID_SG, 0);
    EXPECT_EQ(d.SG_MODE, 0); // the reader's default, not the record's 1
    EXPECT_EQ(d.SG_GRID_XY_LINK, 1);
    EXPECT_EQ(d.SG_GRID_X, 16);
    EXPECT_EQ(d.SG_GRID_Y, 16);
    EXPECT_FLOAT_EQ(d.SG_GUI_W, 0.1f);
    EXPECT_FLOAT_EQ(d.SG_GUI_H, 1.0f);
    EXPECT_FLOAT_EQ(d.SG_MASTER_GUI_X, -1.0f);
    EXPECT_DOUBLE_EQ(d.SG_SYNC_BAR_IN_SECOND, 4.0);
    EXPECT_EQ(d.SG_STICK_SECOND_LFO_TO_HOST, 1);
    EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, 1);
    EXPECT_EQ(d.METAINT, -1);
    EXPECT_EQ(d.SG_MIDIMAP_CH, 0);
    EXPECT_EQ(d.SG_GUI_SHOWS_AS_FORCED, -1);
    for (int s = 0; s < SGC_COUNT; ++s)
    {
        EXPECT_EQ(d.SGC_P[s], -1);
        EXPECT_EQ(d.SGC_GUI_CURRENT_IN[s], 0.0f); // the reader's default, not the slot's
    }
    for (int k = 0; k < KALP_VPG_LOCK + 1; ++k)
        EXPECT_EQ(d.SG_VPG[k], -1);
    EXPECT_EQ(d.CONNECTED_TO_PARENT_SG, -1);
    // The defaults of parameters 52 and 53 depend on SG_GUI_SHOWS_AS. PN is missing here and gives
    // 1 and 0.341, as kind 6 does in the table test below; kinds 3 and -2 give 0 for parameter 52.
    EXPECT_FLOAT_EQ(d.FFX_PARAM[52], 1.0f);
    EXPECT_FLOAT_EQ(d.FFX_PARAM[53], 0.341f);
    EXPECT_EQ(d.SG_FAST_CLASS, -1);
    // No "all_shapes": the curve that init_SG made stays, and the morph pairs are rebuilt.
    ASSERT_EQ(sg->shape_count(), 1);
    expect_segments((*sg->SG_LFO_SHAPE)[0], straight_line);
}

// Checks the short-key reading against the values of a hand-made element. Fractions are compared
// exactly, since each stored integer leads to one definite float.
TEST(StructureElement, EveryShortKeyOfAFullElement)
{
    auto e = fixture_xml("structure_element_short_keys.xml");
    auto sg = read_element(e.get(), true);
    const auto& d = *sg->data;
    EXPECT_EQ(d.ID_LV, 36);
    EXPECT_EQ(d.ID_SG, 1);
    EXPECT_STREQ(d.SG_NAME, "Shape:Cutoff:Filter");
    EXPECT_STREQ(d.SG_FINAL_LABEL, "MORPH:MORPHMENUSRC1:ColorMe::Morphs between shapes. RIGHTCLICK for option MENU");
    EXPECT_EQ(d.SG_VPG[KALP_VPG_VST], 0);
    EXPECT_EQ(d.SG_VPG[KALP_VPG_PRESET], 0);
    EXPECT_EQ(d.SG_VPG[KALP_VPG_MANUAL], 3);
    EXPECT_EQ(d.SG_VPG[KALP_VPG_LOCK], 6);
    EXPECT_EQ(d.CONNECTED_TO_PARENT_SG, 0);
    EXPECT_EQ(d.CONNECTED_TO_PARENT_LV, 37);
    EXPECT_EQ(d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG, 2); // not itself (LV 36, SG 1): kept
    EXPECT_EQ(d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, 36);
    EXPECT_EQ(d.CONNECTED_TO_CHILD_FX_LABEL_LV, 1);
    EXPECT_EQ(d.CONNECTED_TO_CHILD_FX_LABEL_FX, 2);
    EXPECT_EQ(d.CONNECTED_TO_CHILD_FX_LABEL_SG, 14);
    EXPECT_EQ(d.SG_COLOR_DEFAULT, 5);
    EXPECT_EQ(d.SG_IS_MASTER, 0);
    EXPECT_EQ(d.SG_IS_CONNECTED_TO_MASTER, 1);
    EXPECT_EQ(d.SG_GENERATES_KALP_TRIGS, 1);
    // The order must match scaled below entry by entry, as the two arrays are compared by index:
    // entry 4, SG_MASTER_GUI_X, pairs with 62500 and so expects 0.625.
    const float geometry[] = { d.SG_GUI_X,
                               d.SG_GUI_Y,
                               d.SG_GUI_W,
                               d.SG_GUI_H,
                               d.SG_MASTER_GUI_X,
                               d.SG_MASTER_GUI_Y,
                               d.SG_MASTER_GUI_W,
                               d.SG_MASTER_GUI_H,
                               d.SG_MASTER_FINAL_LABEL_X,
                               d.SG_MASTER_FINAL_LABEL_Y,
                               d.SG_MASTER_FINAL_LABEL_HSIZE,
                               d.SG_MASTER_FINAL_LABEL_FONT,
                               d.SG_MASTER_FINAL_UNIT_X,
                               d.SG_MASTER_FINAL_UNIT_Y,
                               d.SG_MASTER_FINAL_UNIT_HSIZE,
                               d.SG_MASTER_FINAL_UNIT_FONT };
    const int scaled[] = { 12500, 25000, 7500,  50000, 62500, 12500, 10000, 90000,
                           40000, 60000, 30000, 1000,  45000, 55000, 20000, 2000 };
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(geometry[k], frac(scaled[k])) << "geometry field " << k;
    EXPECT_EQ(d.SG_MODE, 0);
    EXPECT_EQ(d.SG_GUI_POS_CURRENT_IN, 0.25f);
    EXPECT_EQ(d.SG_GUI_POS_CURRENT_OUT, 0.3f);
    EXPECT_EQ(d.SG_GUI_POS_FOLLOW_OUT, 0.35f);
    EXPECT_EQ(d.SG_GUI_POS_DEFAULT, 0.5f);
    EXPECT_EQ(d.SG_SYNC, 2);
    EXPECT_EQ(d.SG_SYNC_PARENT, 4);
    EXPECT_EQ(d.SG_SYNC_BAR_IN_SECOND, 2.0); // double in both forms: no scaling
    EXPECT_EQ(d.SG_STICK_SECOND_LFO_TO_HOST, 0);
    EXPECT_EQ(d.SG_GRID_XY_LINK, 0);
    EXPECT_EQ(d.SG_GRID_X, 8);
    EXPECT_EQ(d.SG_GRID_Y, 4);
    EXPECT_EQ(d.SG_GRID_SNAP, 1);
    EXPECT_EQ(d.SG_PENCIL_MODE, 2);
    EXPECT_EQ(d.SG_GUI_SHOWS_AS, 5);
    EXPECT_EQ(d.SG_GUI_SHOWS_IS, 5);
    EXPECT_EQ(d.SG_GUI_SHOWS_AS_FORCED, 3);
    // Values above 2147483647 are included because a reading through a signed int would lose them;
    // 4294967295 has all 32 bits set.
    const std::uint32_t colours[] = { 4287526725u, 255u, 65280u, 16711680u, 4278190080u, 1,          2,
                                      3,           4,    5,      6,         7,           4294967295u };
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(d.SG_COLOR_[k], colours[k]) << "colour " << k;
    // Parameter k expects 1000 * (k + 1) in stored units, so number 7 expects 8000, or 0.08, and a
    // shifted index shows up. Parameters 52 and 53 are outside the pattern and expect 0.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(d.FFX_PARAM[k], (k == 52 || k == 53) ? 0.0f : frac(1000 * (k + 1))) << "panel parameter " << k;
    EXPECT_EQ(d.FFX_GROUP[0], 1);
    EXPECT_EQ(d.FFX_GROUP[1], 0);
    EXPECT_EQ(d.FFX_GROUP[2], 1);
    EXPECT_EQ(d.FFX_GROUP[3], 0);
    // The three positions of a slot differ from each other and from those of other slots: slot 4
    // expects 0.041, 0.042 and 0.043. Swapped keys or a shifted slot index therefore fail.
    for (int s = 0; s < SGC_COUNT; ++s)
    {
        SCOPED_TRACE("slot " + std::to_string(s));
        EXPECT_EQ(d.SGC_GUI_CURRENT_IN[s], frac(1000 * s + 100));
        EXPECT_EQ(d.SGC_GUI_CURRENT_OUT[s], frac(1000 * s + 200));
        EXPECT_EQ(d.SGC_GUI_FOLLOW_OUT[s], frac(1000 * s + 300));
        // Every third slot expects s - 1 and the others -1: slot 3 expects 2, slots 1 and 2 expect
        // -1.
        EXPECT_EQ(d.SGC_P[s], s % 3 == 0 ? s - 1 : -1);
    }
    EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, 2);
    EXPECT_EQ(d.SG_MIDIMAP_CH, 3);
    EXPECT_EQ(d.SG_MIDIMAP_CC, 74);
    EXPECT_EQ(d.SG_UNIT, 7);
    EXPECT_EQ(d.METAFLOAT, frac(12345));
    EXPECT_EQ(d.METAINT, 7);
    EXPECT_EQ(d.METABOOL, 1);
    // Tied to a master and shown as kind 5: the stored curves, and one morph pair per neighbour.
    ASSERT_EQ(sg->shape_count(), 3);
    expect_segments((*sg->SG_LFO_SHAPE)[0], straight_line);
    // Two segments that share the point 0.25, 0: the second starts where the first ends.
    expect_segments((*sg->SG_LFO_SHAPE)[1],
                    { { 0.0f, 1.0f, 0.25f, 0.75f, 0.25f, 0.0f }, { 0.25f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[1]->ST, 0.5f);
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[1]->SP, 2.0f);
    EXPECT_TRUE((*sg->SG_LFO_SHAPE)[1]->LI);
    expect_segments((*sg->SG_LFO_SHAPE)[2], { { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } });
    // The null check has to come before the sizes are read. Pairs join neighbouring curves, so
    // three curves give two.
    ASSERT_NE(sg->SG_LFO_MORPH_START, nullptr);
    EXPECT_EQ(sg->SG_LFO_MORPH_START->size(), 2u);
    EXPECT_EQ(sg->SG_LFO_MORPH_END->size(), 2u);
}

// Table-driven: each row is one small element, the naming form to read it in and a check on the
// resulting record. The rows cover integers against decimals, the -1 marker, names of the other
// form, self-following and defaults that depend on the kind.
TEST(StructureElement, ValueFormsAndNamingForms)
{
    struct Row
    {
        const char* name;
        const char* text;
        bool shortKeys;
        std::function<void(const SG_Data&)> check;
    };
    // In the short form -1 means "keep the default" rather than a value. The NA row shows it: the
    // default -1.0 stays, where scaling -1 would give -0.00001. Long names carry plain decimals,
    // so 0.5 there equals 50000 in the short form. A negative colour becomes 0.
    const Row rows[] = {
        { "short PA -1 keeps 0", "<E PA='-1'/>", true,
          [](const SG_Data& d) { EXPECT_EQ(d.SG_GUI_POS_CURRENT_IN, 0.0f); } },
        { "short PA 50000", "<E PA='50000'/>", true,
          [](const SG_Data& d) { EXPECT_EQ(d.SG_GUI_POS_CURRENT_IN, 0.5f); } },
        { "long position", "<E SG_GUI_POS_CURRENT_IN='0.5'/>", false,
          [](const SG_Data& d) { EXPECT_EQ(d.SG_GUI_POS_CURRENT_IN, 0.5f); } },
        { "short NA -1 keeps -1.0", "<E NA='-1'/>", true,
          [](const SG_Data& d) { EXPECT_EQ(d.SG_MASTER_GUI_X, -1.0f); } },
        { "PG short", "<E PG='2.0'/>", true, [](const SG_Data& d) { EXPECT_EQ(d.SG_SYNC_BAR_IN_SECOND, 2.0); } },
        { "PG long", "<E SG_SYNC_BAR_IN_SECOND='2.0'/>", false,
          [](const SG_Data& d) { EXPECT_EQ(d.SG_SYNC_BAR_IN_SECOND, 2.0); } },
        { "colour all bits", "<E H0='4.294967295e9'/>", true,
          [](const SG_Data& d) { EXPECT_EQ(d.SG_COLOR_[0], 4294967295u); } },
        { "negative colour", "<E SG_COLOR_0='-5'/>", false, [](const SG_Data& d) { EXPECT_EQ(d.SG_COLOR_[0], 0u); } },
        { "long name ignored with short keys", "<E SG_MODE='3' A='4'/>", true,
          [](const SG_Data& d)
          {
              EXPECT_EQ(d.SG_MODE, 0);
              // ID_RK proves that the element was read at all; a reader that ignored everything
              // would also leave SG_MODE at 0.
              EXPECT_EQ(d.ID_RK, 4);
          } },
        { "short key ignored with long names", "<E O='3' ID_RK='4'/>", false,
          [](const SG_Data& d)
          {
              EXPECT_EQ(d.SG_MODE, 0);
              EXPECT_EQ(d.ID_RK, 4);
          } },
        { "attribute names are case-sensitive", "<E o='3' pa='50000'/>", true,
          [](const SG_Data& d)
          {
              EXPECT_EQ(d.SG_MODE, 0);
              EXPECT_EQ(d.SG_GUI_POS_CURRENT_IN, 0.0f);
          } },
        { "following itself is cleared", "<E B='7' D='2' GC='2' GD='7'/>", true,
          [](const SG_Data& d)
          {
              // GC and GD name the generator's own D and B, here 2 and 7, so both links are reset
              // to -1.
              EXPECT_EQ(d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG, -1);
              EXPECT_EQ(d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, -1);
          } },
        { "following another stays", "<E B='7' D='2' GC='3' GD='7'/>", true,
          [](const SG_Data& d)
          {
              // Only a match of both numbers counts as following itself: GD still equals B, but GC
              // 3 differs from D 2, so both values are kept.
              EXPECT_EQ(d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG, 3);
              EXPECT_EQ(d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, 7);
          } },
        { "kind 3 defaults parameter 52 to 0", "<E PN='3'/>", true,
          [](const SG_Data& d)
          {
              // The kind alone decides these two, as the element stores neither I52 nor I53.
              EXPECT_EQ(d.FFX_PARAM[52], 0.0f);
              EXPECT_EQ(d.FFX_PARAM[53], 0.0f);
          } },
        { "kind 6 defaults parameter 52 to 1", "<E PN='6'/>", true,
          [](const SG_Data& d)
          {
              EXPECT_EQ(d.FFX_PARAM[52], 1.0f);
              EXPECT_EQ(d.FFX_PARAM[53], 0.341f);
          } },
        { "negative kind", "<E SG_GUI_SHOWS_AS='-2'/>", false,
          [](const SG_Data& d) { EXPECT_EQ(d.FFX_PARAM[52], 0.0f); } },
        { "indexed long names",
          "<E FFX_PARAM7='0.75' FFX_GROUP2='1' SGC_P4='9' SGC_GUI_FOLLOW_OUT4='0.5' METAINT0='3'/>", false,
          [](const SG_Data& d)
          {
              // Long-name fractions are unscaled, and the index stands directly after the name:
              // FFX_PARAM7 fills element 7.
              EXPECT_EQ(d.FFX_PARAM[7], 0.75f);
              EXPECT_EQ(d.FFX_GROUP[2], 1);
              EXPECT_EQ(d.SGC_P[4], 9);
              EXPECT_EQ(d.SGC_GUI_FOLLOW_OUT[4], 0.5f);
              EXPECT_EQ(d.METAINT, 3);
          } },
        { "host indices by long name", "<E SG_VPG_KALP_VPG_VST_='4' SG_VPG[KALP_VPG_PRESET]='9'/>", false,
          [](const SG_Data& d)
          {
              EXPECT_EQ(d.SG_VPG[KALP_VPG_VST], -1);
              EXPECT_EQ(d.SG_VPG[KALP_VPG_PRESET], 9);
          } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        // JUCE's parser takes no brackets in attribute names; build those elements directly.
        std::unique_ptr<juce::XmlElement> e;
        if (juce::String(r.text).contains("["))
        {
            e = std::make_unique<juce::XmlElement>("E");
            e->setAttribute("SG_VPG[KALP_VPG_PRESET]", 9);
        }
        else
            e = xml(r.text);
        auto sg = read_element(e.get(), r.shortKeys);
        r.check(*sg->data);
    }
}

// The limit is 127 bytes, and a cut may not split a UTF-8 character. Of the 43 three-byte
// characters, 42 take 126 bytes; the 43rd would end at 129, and a cut at exactly 127 would leave
// one stray byte of it.
TEST(StructureElement, NamesAreCutAtWholeCharactersWithin127Bytes)
{
    const std::string ascii(200, 'n');
    std::string euro; // 43 three-byte characters = 129 bytes
    for (int i = 0; i < 43; ++i)
        euro += "\xE2\x82\xAC";
    juce::XmlElement e("E");
    e.setAttribute("E", juce::String::fromUTF8(ascii.c_str()));
    e.setAttribute("F", juce::String::fromUTF8(euro.c_str()));
    auto sg = read_element(&e, true);
    EXPECT_EQ(std::string(sg->data->SG_NAME), ascii.substr(0, 127));
    EXPECT_EQ(std::string(sg->data->SG_FINAL_LABEL), euro.substr(0, 126)); // 42 whole characters
}

// A null element still sends the fields back to the reader's defaults but leaves the curve list
// alone.
TEST(StructureElement, AbsentElementResetsFieldsButKeepsTheCurves)
{
    auto sg = fresh_sg();
    // These three values differ from the defaults 0, 16 and -1, so the reset can be seen.
    sg->data->SG_MODE = 3;
    sg->data->SG_GRID_X = 3;
    sg->data->SGC_P[2] = 5;
    auto* curve = (*sg->SG_LFO_SHAPE)[0];
    sg->load_XML_this(nullptr, true);
    EXPECT_EQ(sg->data->SG_MODE, 0);
    EXPECT_EQ(sg->data->SG_GRID_X, 16);
    EXPECT_EQ(sg->data->SGC_P[2], -1);
    ASSERT_EQ(sg->shape_count(), 1);
    // Compares the pointer, so the list must still hold the very same curve object, not an equal
    // one.
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[0], curve);
}

// Even without all_shapes the pairs are made anew from the curves already present. Three curves,
// the first one plus the two added here, give two pairs.
TEST(StructureElement, ElementWithoutCurvesRebuildsTheMorphPairs)
{
    auto sg = fresh_sg();
    sg->SG_LFO_SHAPE->push_back(SG::new_default_shape());
    sg->SG_LFO_SHAPE->push_back(SG::new_default_shape());
    // Both pair lists are emptied first, so that the pairs counted at the end come from the load.
    sg->clear_SG_LFO_MORPH_START();
    sg->clear_SG_LFO_MORPH_END();
    auto e = xml("<E A='0'/>");
    sg->load_XML_this(e.get(), true);
    EXPECT_EQ(sg->shape_count(), 3);
    EXPECT_EQ(sg->SG_LFO_MORPH_START->size(), 2u);
}

// Outside numbers: nothing that is not finite is stored, positions stay in 0..1, integers saturate,
// and the curve list is never left empty.
TEST(StructureElement, BadNumbersGiveDefaultsOrLimits)
{
    auto e = fixture_xml("structure_element_bad_numbers.xml");
    // The fixture uses short keys, so the second pass finds no attribute it knows and must end
    // with defaults. The checks after the if and else hold for both passes.
    for (bool shortKeys : { true, false })
    {
        SCOPED_TRACE(shortKeys ? "short keys" : "long names (every attribute missing)");
        auto sg = read_element(e.get(), shortKeys);
        const auto& d = *sg->data;
        if (shortKeys)
        {
            EXPECT_EQ(d.ID_RK, 0);
            EXPECT_EQ(d.ID_FX, std::numeric_limits<int>::max());
            EXPECT_EQ(d.ID_SG, std::numeric_limits<int>::min());
            EXPECT_EQ(d.SG_MODE, 0);
            EXPECT_EQ(d.SG_GUI_POS_CURRENT_IN, 0.0f);     // "nan" is no integer: 0
            EXPECT_EQ(d.SG_GUI_POS_CURRENT_OUT, frac(1)); // "1e999" reads as the integer 1
            EXPECT_EQ(d.SG_GUI_POS_FOLLOW_OUT, 1.0f);     // 2.5 limited
            EXPECT_EQ(d.SG_GUI_POS_DEFAULT, 0.0f);        // -0.5 limited
            EXPECT_EQ(d.SG_SYNC_BAR_IN_SECOND, 4.0);      // inf: default
            EXPECT_EQ(d.SG_COLOR_[0], 0u);
            EXPECT_EQ(d.SG_COLOR_[1], 0u);
            EXPECT_EQ(d.SG_COLOR_[2], 4294967295u);
            EXPECT_EQ(d.SG_GUI_X, 0.0f);
            EXPECT_EQ(d.SG_GUI_W, 0.1f); // -1 keeps the default
            // The integer saturates first and is then scaled, giving about 21474.8. Unlike the
            // SG_GUI_POS fields, this one is not limited to 0..1.
            EXPECT_EQ(d.SG_MASTER_GUI_X, float(2147483647.0 / 100000.0));
            EXPECT_EQ(d.SG_GRID_X, 0); // kept as stored; users of the grid guard against 0
            EXPECT_EQ(d.SG_GRID_Y, -3);
            EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, 0);
            EXPECT_EQ(d.SGC_GUI_CURRENT_IN[0], 0.0f);
            EXPECT_EQ(d.SGC_GUI_CURRENT_OUT[0], 1.0f);
            EXPECT_EQ(d.SGC_GUI_FOLLOW_OUT[4], 1.0f);
            EXPECT_EQ(d.SGC_P[0], std::numeric_limits<int>::max());
            EXPECT_EQ(d.FFX_PARAM[52], 1.0f); // -1 keeps the knob default
            EXPECT_STREQ(d.SG_NAME, "\xF0\x9F\x98\x80-name");
        }
        else
        {
            // Zero, where the short-key pass expects the int maximum, shows that this pass did not
            // take the stored value.
            EXPECT_EQ(d.ID_FX, 0);
            EXPECT_EQ(d.SG_SYNC_BAR_IN_SECOND, 4.0);
        }
        // isfinite is false for NaN and for both infinities. The sweep also takes in METAFLOAT,
        // which has no exact expectation above.
        for (float v : { d.SG_GUI_POS_CURRENT_IN, d.SG_GUI_POS_CURRENT_OUT, d.SG_GUI_POS_FOLLOW_OUT, d.SG_GUI_X,
                         d.SG_GUI_W, d.SG_MASTER_GUI_X, d.METAFLOAT })
            EXPECT_TRUE(std::isfinite(v));
        for (int k = 0; k < 64; ++k)
            EXPECT_TRUE(std::isfinite(d.FFX_PARAM[k]));
        // "HS" -5: no curve is read, and the list gets the default curve.
        ASSERT_EQ(sg->shape_count(), 1);
        expect_segments((*sg->SG_LFO_SHAPE)[0], straight_line);
    }
}

// The cut-down default structure: names, labels, modes, units, host and preset indices and parents
// as the default structure lists them.
TEST(StructureElement, DefaultStructureExcerpt)
{
    // Owns the whole tree; all, structure and fx1 are plain pointers into it, so doc must live
    // until the end of the test.
    auto doc = fixture_xml("structure_excerpt.xml");
    auto* all = doc->getChildByName("ALL_FX");
    ASSERT_NE(all, nullptr);
    // SHO gives the naming form of the document, and its value goes into each read below as the
    // shortKeys flag.
    const bool sho = all->getChildByName("PGUI")->getBoolAttribute("SHO");
    ASSERT_TRUE(sho);
    auto* structure = all->getChildByName("SGC")->getChildByName("SGCHAIN")->getChildByName("Structure");
    // Checked before the rows use it, as getChildByName returns null when no child has the tag.
    ASSERT_NE(structure, nullptr);

    // Filled by position, and the parent's numbers come in the reverse order of the generator's
    // own: in the SG54 row, 36 and 1 are lv and sg, while the later 0 and 37 are parent_sg and
    // parent_lv.
    struct Row
    {
        const char* tag;
        int lv, sg, mode, unit, host, preset, parent_sg, parent_lv, shapes;
        const char* name;
    };
    const Row rows[] = {
        { "SG29", 23, 0, 1, 7, -1, 24, -1, -1, 2, "PHASE:VISUALS" },
        { "SG53", 36, 0, 1, 7, -1, -1, -1, -1, 3, "MAIN LFO" },
        { "SG54", 36, 1, 0, 7, 0, 0, 0, 37, 1, "Shape:Cutoff:Filter" },
        { "SG57", 37, 2, 0, 70, 17, 1, -1, -1, 1, "CHAOS:Thru:Shape:Cutoff:Filter" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.tag);
        // The number in a tag is not an ID: SG54 holds ID_LV 36 and ID_SG 1. A missing tag gives a
        // null element, which reads as defaults, so the checks below fail instead of the read
        // crashing.
        auto sg = read_element(structure->getChildByName(r.tag), sho);
        const auto& d = *sg->data;
        EXPECT_EQ(d.ID_LV, r.lv);
        EXPECT_EQ(d.ID_SG, r.sg);
        EXPECT_EQ(d.SG_MODE, r.mode);
        EXPECT_EQ(d.SG_UNIT, r.unit);
        EXPECT_EQ(d.SG_VPG[KALP_VPG_VST], r.host);
        EXPECT_EQ(d.SG_VPG[KALP_VPG_PRESET], r.preset);
        EXPECT_EQ(d.CONNECTED_TO_PARENT_SG, r.parent_sg);
        EXPECT_EQ(d.CONNECTED_TO_PARENT_LV, r.parent_lv);
        EXPECT_STREQ(d.SG_NAME, r.name);
        EXPECT_EQ(sg->shape_count(), r.shapes);
        // One pair per two neighbouring curves: 3 curves give 2, a single curve gives 0. The cast
        // avoids comparing signed with unsigned.
        EXPECT_EQ(int(sg->SG_LFO_MORPH_START->size()), r.shapes - 1);
    }
    auto main_lfo = read_element(structure->getChildByName("SG53"), sho);
    EXPECT_EQ(main_lfo->data->SGC_P[SGC_MORPH], 1);
    EXPECT_EQ(main_lfo->data->SG_SYNC, 2);
    // A missing attribute would give 1, so the 0 here comes from the document.
    EXPECT_EQ(main_lfo->data->SG_SHAPE_MORPH_MODE, 0);
    EXPECT_STREQ(main_lfo->data->SG_FINAL_LABEL,
                 "* :MORPHMENUDST1:VISUALDST1:READAHEAD:OUTVISU1:OUTVISU2:FREEZEOUT:ISZOOMABLE::Main morphing LFO.");
    // Upper-case "ALL_SHAPES" and lower-case "sh0"/"s0" are found.
    auto phase = read_element(structure->getChildByName("SG29"), sho);
    expect_segments((*phase->SG_LFO_SHAPE)[1], { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });

    // This generator lies on another branch than Structure, under FXC, and its identity is ID_FX 1
    // with ID_LV at -1.
    auto* fx1 = all->getChildByName("FXC")->getChildByName("FXCHAIN")->getChildByName("FX1");
    auto on = read_element(fx1->getChildByName("SG4"), sho);
    EXPECT_EQ(on->data->ID_LV, -1);
    EXPECT_EQ(on->data->ID_FX, 1);
    EXPECT_EQ(on->data->ID_SG, 4);
    EXPECT_EQ(on->data->CONNECTED_TO_PARENT_LV, 22);
    EXPECT_EQ(on->data->FFX_PARAM[52], 0.0f); // a switch
    auto back = read_element(all->getChildByName("SG_BACK"), sho);
    EXPECT_STREQ(back->data->SG_NAME, "BACK");
    // Mode 1 differs from the reader's default 0, so it was read from the element.
    EXPECT_EQ(back->data->SG_MODE, 1);
}

} // namespace
