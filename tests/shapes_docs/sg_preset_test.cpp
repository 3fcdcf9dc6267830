// The shape-generator element of a preset ("PR" + n): positions, editor settings, MIDI mapping,
// curves and meta values applied to a generator tied to a master control.
#include "docs_test_util.h"

using namespace docs_test;

namespace
{

// A generator as the structure leaves it before a preset: tied to a master, with settings that
// differ from every default the preset reader would give.
SGPtr master_tied(int kind, int mode = 0)
{
    // The curve list ends up with exactly two curves, a flat line and the default one, so a test
    // can tell kept curves (two, flat first) from replaced ones by count and by shape.
    auto sg = fresh_sg();
    auto& d = *sg->data;
    // Together with the display kind below, this flag decides whether stored curves are taken: a
    // tied generator keeps them only as kind 5 and otherwise gets the single default curve.
    d.SG_IS_CONNECTED_TO_MASTER = 1;
    d.SG_GUI_SHOWS_AS = kind;
    d.SG_MODE = mode;
    // 0.9 is not a value these presets lead to, and all three positions start from it, so a
    // position the reader skips shows up in expect_positions.
    d.SG_GUI_POS_CURRENT_IN = d.SG_GUI_POS_CURRENT_OUT = d.SG_GUI_POS_FOLLOW_OUT = 0.9f;
    // 7 marks a setting as untouched. The values the reader falls back to are 1, 16, 16, 0, 0 and
    // 1 for the editor settings and 0 for the MIDI mapping, so a 7 left after a load means nothing
    // was written.
    d.SG_GRID_XY_LINK = 7;
    d.SG_GRID_X = 7;
    d.SG_GRID_Y = 7;
    d.SG_GRID_SNAP = 7;
    d.SG_PENCIL_MODE = 7;
    d.SG_SHAPE_MORPH_MODE = 7;
    d.SG_MIDIMAP_CH = 7;
    d.SG_MIDIMAP_CC = 7;
    d.METAFLOAT = 0.7f;
    d.METAINT = 7;
    d.METABOOL = 1;
    // The list is emptied first because the tests rely on the exact count of two.
    sg->clear_SG_LFO_SHAPE();
    auto* s = new KALP_SHAPE_Store();
    s->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f));
    sg->SG_LFO_SHAPE->push_back(s);
    sg->SG_LFO_SHAPE->push_back(SG::new_default_shape());
    // Rebuilds the morph pairs from the list just changed: two curves give one pair, a single
    // curve gives none.
    sg->Update_Morph();
    return sg;
}

// Has to match the segment built in master_tied. It differs from the default line, so finding it
// at index 0 proves the old curves were kept.
const std::vector<Seg> flat = { { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } };

// The result points into the document, so the caller must keep the document alive while using it.
// A tag that is not there gives null, which the loader takes as "change nothing"; the checks after
// the load then fail instead of the test crashing.
juce::XmlElement* pr(const juce::XmlElement* doc, const char* tag)
{
    auto* data = doc->getChildByName("Preset_Data");
    EXPECT_NE(data, nullptr);
    return data != nullptr ? data->getChildByName(tag) : nullptr;
}

// Exact comparison is wanted: one attribute sets all three positions, so they must be the very
// same float.
void expect_positions(const SG_Data& d, float p)
{
    EXPECT_EQ(d.SG_GUI_POS_CURRENT_IN, p);
    EXPECT_EQ(d.SG_GUI_POS_CURRENT_OUT, p);
    EXPECT_EQ(d.SG_GUI_POS_FOLLOW_OUT, p);
}

// The factory example PR28: positions 0.5, a linked 16 x 16 grid, morph mode 1, one straight curve
// (the stored one for kind 5, otherwise the default one, the same line).
TEST(PresetElement, FactoryExampleOnBothKindsOfGenerator)
{
    auto doc = fixture_xml("preset_excerpt.xml");
    for (int kind : { 0, 5 })
    {
        SCOPED_TRACE("display kind " + std::to_string(kind));
        auto sg = master_tied(kind);
        // The first flag selects the short attribute names, the second asks for the MIDI mapping.
        sg->load_XML_this_PRESET(pr(doc.get(), "PR28"), true, false);
        const auto& d = *sg->data;
        expect_positions(d, 0.5f);
        EXPECT_EQ(d.SG_GRID_XY_LINK, 1);
        EXPECT_EQ(d.SG_GRID_X, 16);
        EXPECT_EQ(d.SG_GRID_Y, 16);
        EXPECT_EQ(d.SG_GRID_SNAP, 0);
        EXPECT_EQ(d.SG_PENCIL_MODE, 0);
        EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, 1);
        EXPECT_EQ(d.SG_MIDIMAP_CH, 7); // MIDI not asked for
        // The generator started with two curves, so one curve means the list was replaced and not
        // added to.
        ASSERT_EQ(sg->shape_count(), 1);
        expect_segments((*sg->SG_LFO_SHAPE)[0], straight_line);
        EXPECT_EQ(sg->SG_LFO_MORPH_START->size(), 0u);
        EXPECT_EQ(d.METAINT, 7); // not a meta slot
    }
}

TEST(PresetElement, StoredCurvesAndMidiMapping)
{
    auto doc = fixture_xml("preset_excerpt.xml");
    auto kind5 = master_tied(5);
    // Kind 5 is needed here, because any other kind would drop the two stored curves for the
    // default one.
    kind5->load_XML_this_PRESET(pr(doc.get(), "PR1"), true, true);
    const auto& d = *kind5->data;
    expect_positions(d, 0.75f);
    EXPECT_EQ(d.SG_GRID_XY_LINK, 0);
    EXPECT_EQ(d.SG_GRID_X, 8);
    EXPECT_EQ(d.SG_GRID_Y, 4);
    EXPECT_EQ(d.SG_GRID_SNAP, 1);
    EXPECT_EQ(d.SG_PENCIL_MODE, 3);
    EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, 2);
    EXPECT_EQ(d.SG_MIDIMAP_CH, 2);
    EXPECT_EQ(d.SG_MIDIMAP_CC, 21);
    ASSERT_EQ(kind5->shape_count(), 2);
    expect_segments((*kind5->SG_LFO_SHAPE)[0], { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    expect_segments((*kind5->SG_LFO_SHAPE)[1],
                    { { 0.0f, 0.0f, 0.1f, 0.9f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    EXPECT_EQ(kind5->SG_LFO_MORPH_START->size(), 1u);

    // The same element without the MIDI flag: the 2 and 21 it holds must not reach the generator,
    // so the starting 7s remain.
    auto no_midi = master_tied(5);
    no_midi->load_XML_this_PRESET(pr(doc.get(), "PR1"), true, false);
    EXPECT_EQ(no_midi->data->SG_MIDIMAP_CH, 7);
    EXPECT_EQ(no_midi->data->SG_MIDIMAP_CC, 7);

    // With the MIDI flag and no "MCH", the mapping is cleared to 0.
    auto cleared = master_tied(0);
    cleared->load_XML_this_PRESET(pr(doc.get(), "PR28"), true, true);
    // The generator started with 7 in both fields, so 0 shows that the reader wrote them.
    EXPECT_EQ(cleared->data->SG_MIDIMAP_CH, 0);
    EXPECT_EQ(cleared->data->SG_MIDIMAP_CC, 0);
}

TEST(PresetElement, HasShapeDecidesWhatIsApplied)
{
    // Only "HS" 0: positions to 0 and morph pairs rebuilt; grid, morph mode, MIDI and curves stay.
    {
        // The element carries values that would be seen if they were applied: grid 2, channel 4
        // and one straight curve in place of the two stored ones.
        auto e = xml("<PR3 HS='0' PJ='2' MCH='4'><all_shapes HS='1'><SH0 nos='1'><S0/></SH0></all_shapes></PR3>");
        auto sg = master_tied(5);
        // The morph lists are emptied by hand, so the one pair found after the load can only come
        // from a rebuild during the load.
        sg->clear_SG_LFO_MORPH_START();
        sg->clear_SG_LFO_MORPH_END();
        sg->load_XML_this_PRESET(e.get(), true, true);
        expect_positions(*sg->data, 0.0f);
        EXPECT_EQ(sg->data->SG_GRID_X, 7);
        EXPECT_EQ(sg->data->SG_SHAPE_MORPH_MODE, 7);
        EXPECT_EQ(sg->data->SG_MIDIMAP_CH, 7);
        ASSERT_EQ(sg->shape_count(), 2);
        expect_segments((*sg->SG_LFO_SHAPE)[0], flat);
        EXPECT_EQ(sg->SG_LFO_MORPH_START->size(), 1u); // rebuilt
    }
    // "HS" 1 without curves: curves and morph pairs stay, missing settings take their defaults.
    {
        auto e = xml("<PR3 HS='1'/>");
        auto sg = master_tied(5);
        // Emptied for the opposite reason: two curves are still there, so a rebuild would give one
        // pair, and a size of 0 proves none took place.
        sg->clear_SG_LFO_MORPH_START();
        sg->clear_SG_LFO_MORPH_END();
        sg->load_XML_this_PRESET(e.get(), true, false);
        const auto& d = *sg->data;
        EXPECT_EQ(d.SG_GRID_XY_LINK, 1);
        EXPECT_EQ(d.SG_GRID_X, 16);
        EXPECT_EQ(d.SG_GRID_Y, 16);
        EXPECT_EQ(d.SG_GRID_SNAP, 0);
        EXPECT_EQ(d.SG_PENCIL_MODE, 0);
        EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, 1);
        ASSERT_EQ(sg->shape_count(), 2);
        EXPECT_EQ(sg->SG_LFO_MORPH_START->size(), 0u); // not rebuilt
    }
    // Absent element: nothing changes.
    {
        auto sg = master_tied(5);
        // This differs from an element that is present but lacks "PA": that one sets the positions
        // to 0, while here they stay at 0.9.
        sg->load_XML_this_PRESET(nullptr, true, true);
        expect_positions(*sg->data, 0.9f);
        EXPECT_EQ(sg->data->SG_GRID_X, 7);
    }
}

TEST(PresetElement, MetaValuesOnlyForMetaSlots)
{
    auto doc = fixture_xml("preset_excerpt.xml");
    // Kind 11 with mode 6 is the meta slot of this test; the generator with kind 0 and mode 0 at
    // the end is the counterexample.
    auto meta = master_tied(11, 6);
    meta->load_XML_this_PRESET(pr(doc.get(), "PR2"), true, false);
    EXPECT_EQ(meta->data->METAFLOAT, 0.5f);
    EXPECT_EQ(meta->data->METAINT, 4);
    EXPECT_EQ(meta->data->METABOOL, 1);

    // Without meta attributes the slot does not keep its old 0.7, 7 and 1 but is reset to 0, -1
    // and 0, even though "HS" is 0.
    auto missing = master_tied(11, 6);
    auto e = xml("<PR2 HS='0'/>");
    missing->load_XML_this_PRESET(e.get(), true, false);
    EXPECT_EQ(missing->data->METAFLOAT, 0.0f);
    EXPECT_EQ(missing->data->METAINT, -1);
    EXPECT_EQ(missing->data->METABOOL, 0);

    // The element that reset the meta slot above leaves this generator's meta values alone.
    auto plain = master_tied(0, 0);
    plain->load_XML_this_PRESET(e.get(), true, false);
    EXPECT_EQ(plain->data->METAINT, 7);
    EXPECT_EQ(plain->data->METAFLOAT, 0.7f);
}

TEST(PresetElement, PositionForms)
{
    struct Row
    {
        const char* name;
        const char* text;
        bool shortKeys;
        float expected;
    };
    // "PA" counts hundred-thousandths, so 50000 reads as 0.5 and 150000 as 1.5, which is then
    // limited to 1. The long attribute holds the position itself, so 0.25 is taken without
    // scaling.
    const Row rows[] = {
        { "short 50000", "<PR1 PA='50000' HS='0'/>", true, 0.5f },
        { "short -1 reads 0", "<PR1 PA='-1' HS='0'/>", true, 0.0f },
        { "missing reads 0", "<PR1 HS='0'/>", true, 0.0f },
        { "beyond 1 is limited", "<PR1 PA='150000' HS='0'/>", true, 1.0f },
        { "below 0 is limited", "<PR1 PA='-20' HS='0'/>", true, 0.0f },
        { "long form", "<PR1 SG_GUI_POS_CURRENT_IN='0.25' has_shape='0'/>", false, 0.25f },
        { "long form not finite", "<PR1 SG_GUI_POS_CURRENT_IN='nan' has_shape='0'/>", false, 0.0f },
        { "PB and PC are not read", "<PR1 PA='10000' PB='90000' PC='90000' HS='0'/>", true, 0.1f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto e = xml(r.text);
        // A new generator for each row puts the positions back to 0.9, so a row cannot pass on the
        // result of the one before.
        auto sg = master_tied(0);
        sg->load_XML_this_PRESET(e.get(), r.shortKeys, false);
        expect_positions(*sg->data, r.expected);
    }
}

TEST(PresetElement, LongNamesWhenTheDocumentSaysSo)
{
    auto doc = fixture_xml("preset_long_keys.xml");
    auto* data = doc->getChildByName("Preset_Data");
    // The document states its own naming scheme and the loader has to be told. A document without
    // "SHO" counts as one with long names.
    const bool sho = data->getBoolAttribute("SHO", false);
    ASSERT_FALSE(sho);
    auto sg = master_tied(0);
    sg->load_XML_this_PRESET(data->getChildByName("PR1"), sho, false);
    const auto& d = *sg->data;
    expect_positions(d, 0.25f); // "PA" 90000 is not a long name
    EXPECT_EQ(d.SG_GRID_X, 32);
    EXPECT_EQ(d.SG_GRID_Y, 8);
    EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, 0);
    ASSERT_EQ(sg->shape_count(), 2); // no "all_shapes": curves kept
}

TEST(PresetElement, GridZeroIsStoredAsGiven)
{
    // The last number does not fit an int (99999999999 against 2147483647) and is expected to stop
    // at the largest int, not to wrap round.
    auto e = xml("<PR1 HS='1' PJ='0' PK='-4' PU='99999999999'/>");
    auto sg = master_tied(0);
    sg->load_XML_this_PRESET(e.get(), true, false);
    // An explicit 0 has to stay apart from a missing attribute, which would give 16.
    EXPECT_EQ(sg->data->SG_GRID_X, 0);
    EXPECT_EQ(sg->data->SG_GRID_Y, -4);
    EXPECT_EQ(sg->data->SG_SHAPE_MORPH_MODE, std::numeric_limits<int>::max());
}

// A preset element written the way the preset writer writes one (short keys, curves through the
// shape writer) and applied again gives the same generator.
TEST(PresetElement, RoundTripThroughThePresetForm)
{
    auto doc = fixture_xml("preset_excerpt.xml");
    for (int kind : { 0, 5 })
    {
        SCOPED_TRACE("display kind " + std::to_string(kind));
        auto first = master_tied(kind);
        first->load_XML_this_PRESET(pr(doc.get(), "PR1"), true, true);
        const auto& d = *first->data;

        juce::XmlElement written("PR1");
        // A position of 0 can be left out because a missing "PA" reads as 0. Adding 0.5 before the
        // floor rounds to the nearest count: 0.75 becomes 75000.5 and then 75000, and a float
        // lying just under its decimal does not lose a step.
        if (d.SG_MODE == 0 && d.SG_GUI_POS_CURRENT_IN != 0.0f)
            written.setAttribute("PA", int(std::floor(double(d.SG_GUI_POS_CURRENT_IN) * 100000.0 + 0.5)));
        // Without this the reader would set the positions only and skip the grid, the mapping and
        // the curves.
        written.setAttribute("HS", 1);
        written.setAttribute("PI", d.SG_GRID_XY_LINK);
        written.setAttribute("PJ", d.SG_GRID_X);
        written.setAttribute("PK", d.SG_GRID_Y);
        written.setAttribute("PL", d.SG_GRID_SNAP);
        written.setAttribute("PM", d.SG_PENCIL_MODE);
        written.setAttribute("PU", d.SG_SHAPE_MORPH_MODE);
        // Leaving the mapping out is enough for channel 0, since the reader clears it when the
        // MIDI flag is set and "MCH" is missing.
        if (d.SG_MIDIMAP_CH >= 1)
        {
            written.setAttribute("MCH", d.SG_MIDIMAP_CH);
            written.setAttribute("MCC", d.SG_MIDIMAP_CC);
        }
        auto* all = written.createNewChildElement("all_shapes");
        // On this element "HS" is the number of curves, unlike on the preset element, where it
        // switches the settings on.
        all->setAttribute("HS", first->shape_count());
        for (int i = 0; i < first->shape_count(); ++i)
            first->fill_XML_LFO_SHAPE(all, i, "SH" + juce::String(i));

        // The second generator starts from the 7s and 0.9s again, so equality below can only come
        // from the written element.
        auto second = master_tied(kind);
        second->load_XML_this_PRESET(&written, true, true);
        const auto& e = *second->data;
        EXPECT_EQ(e.SG_GUI_POS_CURRENT_IN, d.SG_GUI_POS_CURRENT_IN);
        EXPECT_EQ(e.SG_GUI_POS_CURRENT_OUT, d.SG_GUI_POS_CURRENT_OUT);
        EXPECT_EQ(e.SG_GUI_POS_FOLLOW_OUT, d.SG_GUI_POS_FOLLOW_OUT);
        EXPECT_EQ(e.SG_GRID_XY_LINK, d.SG_GRID_XY_LINK);
        EXPECT_EQ(e.SG_GRID_X, d.SG_GRID_X);
        EXPECT_EQ(e.SG_GRID_Y, d.SG_GRID_Y);
        EXPECT_EQ(e.SG_GRID_SNAP, d.SG_GRID_SNAP);
        EXPECT_EQ(e.SG_PENCIL_MODE, d.SG_PENCIL_MODE);
        EXPECT_EQ(e.SG_SHAPE_MORPH_MODE, d.SG_SHAPE_MORPH_MODE);
        EXPECT_EQ(e.SG_MIDIMAP_CH, d.SG_MIDIMAP_CH);
        EXPECT_EQ(e.SG_MIDIMAP_CC, d.SG_MIDIMAP_CC);
        // The count must be settled before the loop, which indexes both lists with the same i.
        ASSERT_EQ(second->shape_count(), first->shape_count());
        for (int i = 0; i < first->shape_count(); ++i)
            expect_same_curve((*second->SG_LFO_SHAPE)[size_t(i)], (*first->SG_LFO_SHAPE)[size_t(i)]);
    }
}

} // namespace
