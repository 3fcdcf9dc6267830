// Structure element round trip: a generator read from the hand-made full element is written back
// with every attribute of the format (by a writer kept here, built from the format's tables), in
// long names and in short keys, and read again; both readings equal the first, field by field.
#include "docs_test_util.h"

#include <cmath>
#include <cstddef>
#include <cstring>

using namespace docs_test;

namespace
{

// Selects the C++ type that at<T>() reads at a field's offset and the form in which write_element
// stores it. The switches in write_element, expect_equal_generators and field_equal each need a
// case for a new kind.
enum class Kind
{
    Int,
    Frac,
    Bool,
    Text,
    Double,
    Colour
};

// One attribute of the format: its two names and the byte position of its member, counted from the
// start of SG_Data. An offset instead of a member pointer lets one vector describe members of
// different types.
struct Field
{
    std::string long_name;
    std::string short_key;
    Kind kind;
    std::size_t offset;
};

// The single table behind the writer and both comparisons. A kind must agree with the member's
// real type and width, as nothing checks the cast in at<T>(): a double listed as Frac would be
// read as its first four bytes.
std::vector<Field> format_fields()
{
    std::vector<Field> f;
    auto add = [&](const char* l, const char* s, Kind k, std::size_t off) { f.push_back({ l, s, k, off }); };
#define AT(field) offsetof(SG_Data, field)
    add("ID_RK", "A", Kind::Int, AT(ID_RK));
    add("ID_LV", "B", Kind::Int, AT(ID_LV));
    add("ID_FX", "C", Kind::Int, AT(ID_FX));
    add("ID_SG", "D", Kind::Int, AT(ID_SG));
    add("SG_NAME", "E", Kind::Text, AT(SG_NAME));
    add("SG_FINAL_LABEL", "F", Kind::Text, AT(SG_FINAL_LABEL));
    // The offset of the array plus index times element size reaches one slot. Brackets in these
    // long names work because the element goes to the reader as an object and is not parsed from
    // text.
    add("SG_VPG[KALP_VPG_VST]", "GI", Kind::Int, AT(SG_VPG) + KALP_VPG_VST * sizeof(int32_t));
    add("SG_VPG[KALP_VPG_PRESET]", "GJ", Kind::Int, AT(SG_VPG) + KALP_VPG_PRESET * sizeof(int32_t));
    add("SG_VPG[KALP_VPG_MANUAL]", "GJM", Kind::Int, AT(SG_VPG) + KALP_VPG_MANUAL * sizeof(int32_t));
    add("SG_VPG[KALP_VPG_LOCK]", "GJN", Kind::Int, AT(SG_VPG) + KALP_VPG_LOCK * sizeof(int32_t));
    add("CONNECTED_TO_PARENT_SG", "GA", Kind::Int, AT(CONNECTED_TO_PARENT_SG));
    add("CONNECTED_TO_PARENT_LV", "GB", Kind::Int, AT(CONNECTED_TO_PARENT_LV));
    add("CONNECTED_TO_CHILD_GUI_FOLLOW_SG", "GC", Kind::Int, AT(CONNECTED_TO_CHILD_GUI_FOLLOW_SG));
    add("CONNECTED_TO_CHILD_GUI_FOLLOW_LV", "GD", Kind::Int, AT(CONNECTED_TO_CHILD_GUI_FOLLOW_LV));
    add("CONNECTED_TO_CHILD_FX_LABEL_LV", "GE", Kind::Int, AT(CONNECTED_TO_CHILD_FX_LABEL_LV));
    add("CONNECTED_TO_CHILD_FX_LABEL_FX", "GF", Kind::Int, AT(CONNECTED_TO_CHILD_FX_LABEL_FX));
    add("CONNECTED_TO_CHILD_FX_LABEL_SG", "GG", Kind::Int, AT(CONNECTED_TO_CHILD_FX_LABEL_SG));
    add("SG_COLOR_DEFAULT", "GH", Kind::Int, AT(SG_COLOR_DEFAULT));
    add("SG_IS_MASTER", "K", Kind::Bool, AT(SG_IS_MASTER));
    add("SG_IS_CONNECTED_TO_MASTER", "L", Kind::Bool, AT(SG_IS_CONNECTED_TO_MASTER));
    add("SG_GENERATES_KALP_TRIGS", "LS", Kind::Bool, AT(SG_GENERATES_KALP_TRIGS));
    add("SG_GUI_X", "MA", Kind::Frac, AT(SG_GUI_X));
    add("SG_GUI_Y", "MB", Kind::Frac, AT(SG_GUI_Y));
    add("SG_GUI_W", "MC", Kind::Frac, AT(SG_GUI_W));
    add("SG_GUI_H", "MD", Kind::Frac, AT(SG_GUI_H));
    add("SG_MASTER_GUI_X", "NA", Kind::Frac, AT(SG_MASTER_GUI_X));
    add("SG_MASTER_GUI_Y", "NB", Kind::Frac, AT(SG_MASTER_GUI_Y));
    add("SG_MASTER_GUI_W", "NC", Kind::Frac, AT(SG_MASTER_GUI_W));
    add("SG_MASTER_GUI_H", "ND", Kind::Frac, AT(SG_MASTER_GUI_H));
    add("SG_MASTER_FINAL_LABEL_X", "NE", Kind::Frac, AT(SG_MASTER_FINAL_LABEL_X));
    add("SG_MASTER_FINAL_LABEL_Y", "NF", Kind::Frac, AT(SG_MASTER_FINAL_LABEL_Y));
    add("SG_MASTER_FINAL_LABEL_HSIZE", "NG", Kind::Frac, AT(SG_MASTER_FINAL_LABEL_HSIZE));
    add("SG_MASTER_FINAL_LABEL_FONT", "NH", Kind::Frac, AT(SG_MASTER_FINAL_LABEL_FONT));
    add("SG_MASTER_FINAL_UNIT_X", "NI", Kind::Frac, AT(SG_MASTER_FINAL_UNIT_X));
    add("SG_MASTER_FINAL_UNIT_Y", "NJ", Kind::Frac, AT(SG_MASTER_FINAL_UNIT_Y));
    add("SG_MASTER_FINAL_UNIT_HSIZE", "NK", Kind::Frac, AT(SG_MASTER_FINAL_UNIT_HSIZE));
    add("SG_MASTER_FINAL_UNIT_FONT", "NL", Kind::Frac, AT(SG_MASTER_FINAL_UNIT_FONT));
    add("SG_MODE", "O", Kind::Int, AT(SG_MODE));
    add("SG_GUI_POS_CURRENT_IN", "PA", Kind::Frac, AT(SG_GUI_POS_CURRENT_IN));
    add("SG_GUI_POS_CURRENT_OUT", "PB", Kind::Frac, AT(SG_GUI_POS_CURRENT_OUT));
    add("SG_GUI_POS_FOLLOW_OUT", "PC", Kind::Frac, AT(SG_GUI_POS_FOLLOW_OUT));
    add("SG_GUI_POS_DEFAULT", "PD", Kind::Frac, AT(SG_GUI_POS_DEFAULT));
    add("SG_SYNC", "PE", Kind::Int, AT(SG_SYNC));
    add("SG_SYNC_PARENT", "PF", Kind::Int, AT(SG_SYNC_PARENT));
    add("SG_SYNC_BAR_IN_SECOND", "PG", Kind::Double, AT(SG_SYNC_BAR_IN_SECOND));
    add("SG_STICK_SECOND_LFO_TO_HOST", "PH", Kind::Bool, AT(SG_STICK_SECOND_LFO_TO_HOST));
    add("SG_GRID_XY_LINK", "PI", Kind::Int, AT(SG_GRID_XY_LINK));
    add("SG_GRID_X", "PJ", Kind::Int, AT(SG_GRID_X));
    add("SG_GRID_Y", "PK", Kind::Int, AT(SG_GRID_Y));
    add("SG_GRID_SNAP", "PL", Kind::Int, AT(SG_GRID_SNAP));
    add("SG_PENCIL_MODE", "PM", Kind::Int, AT(SG_PENCIL_MODE));
    add("SG_GUI_SHOWS_AS", "PN", Kind::Int, AT(SG_GUI_SHOWS_AS));
    add("SG_GUI_SHOWS_IS", "PO", Kind::Int, AT(SG_GUI_SHOWS_IS));
    add("SG_GUI_SHOWS_AS_FORCED", "PP", Kind::Int, AT(SG_GUI_SHOWS_AS_FORCED));
    add("SG_SHAPE_MORPH_MODE", "PU", Kind::Int, AT(SG_SHAPE_MORPH_MODE));
    add("SG_MIDIMAP_CH", "MCH", Kind::Int, AT(SG_MIDIMAP_CH));
    add("SG_MIDIMAP_CC", "MCC", Kind::Int, AT(SG_MIDIMAP_CC));
    add("SG_UNIT", "PV", Kind::Int, AT(SG_UNIT));
    // The trailing 0 belongs to the attribute name only: METAFLOAT, METAINT and METABOOL are
    // single members, so their offsets have no index part.
    add("METAFLOAT0", "PW0", Kind::Frac, AT(METAFLOAT));
    add("METAINT0", "PX0", Kind::Int, AT(METAINT));
    add("METABOOL0", "PY0", Kind::Bool, AT(METABOOL));
    // Adds count rows, with the index appended to both names and the offset advanced by stride.
    // FFX_PARAM with i = 7 gives FFX_PARAM7, I7 and base + 28 bytes.
    auto indexed = [&](const char* l, const char* s, int count, Kind k, std::size_t base, std::size_t stride)
    {
        for (int i = 0; i < count; ++i)
        {
            // Built with += : GCC 12 warns falsely about const char* + std::string here.
            std::string ln = l, sn = s;
            ln += std::to_string(i);
            sn += std::to_string(i);
            f.push_back({ ln, sn, k, base + std::size_t(i) * stride });
        }
    };
    indexed("SG_COLOR_", "H", 13, Kind::Colour, AT(SG_COLOR_), sizeof(uint32_t));
    indexed("FFX_PARAM", "I", 64, Kind::Frac, AT(FFX_PARAM), sizeof(float));
    // Stride 1, because a Bool row is read as a single uint8_t.
    indexed("FFX_GROUP", "J", 4, Kind::Bool, AT(FFX_GROUP), 1);
    indexed("SGC_GUI_CURRENT_IN", "PQ", SGC_COUNT, Kind::Frac, AT(SGC_GUI_CURRENT_IN), sizeof(float));
    indexed("SGC_GUI_CURRENT_OUT", "PR", SGC_COUNT, Kind::Frac, AT(SGC_GUI_CURRENT_OUT), sizeof(float));
    indexed("SGC_GUI_FOLLOW_OUT", "PS", SGC_COUNT, Kind::Frac, AT(SGC_GUI_FOLLOW_OUT), sizeof(float));
    indexed("SGC_P", "PT", SGC_COUNT, Kind::Int, AT(SGC_P), sizeof(int32_t));
#undef AT
    return f;
}

// Returns a reference into d, not a copy, so for a Text row the address of at<char> is the start
// of the character array. The offset must lie inside SG_Data and suit T.
template <typename T>
T& at(SG_Data& d, std::size_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&d) + offset);
}

// Builds the element that load_XML_this reads: one attribute per table row, then the curves under
// all_shapes. The later read must use the same shortKeys value, since the reader looks up one
// naming form only.
std::unique_ptr<juce::XmlElement> write_element(SG& sg, bool shortKeys)
{
    auto e = std::make_unique<juce::XmlElement>("SG0");
    auto& d = *sg.data;
    for (const auto& f : format_fields())
    {
        const juce::String name(shortKeys ? f.short_key : f.long_name);
        switch (f.kind)
        {
            case Kind::Int:
                e->setAttribute(name, at<int32_t>(d, f.offset));
                break;
            case Kind::Bool:
                e->setAttribute(name, at<uint8_t>(d, f.offset) ? 1 : 0);
                break;
            case Kind::Text:
                e->setAttribute(name, juce::String::fromUTF8(&at<char>(d, f.offset)));
                break;
            case Kind::Double:
                e->setAttribute(name, at<double>(d, f.offset));
                break;
            case Kind::Colour:
                // Goes through double because a colour uses all 32 bits: 4294967295 does not fit a
                // signed int, while a double holds every uint32_t value exactly.
                e->setAttribute(name, double(at<uint32_t>(d, f.offset)));
                break;
            case Kind::Frac:
                // The short form stores hundred-thousandths as an integer, the long form the value
                // itself. Rounding is needed: 0.35f times 100000 is about 34999.9994, which a
                // plain cast would turn into 34999 instead of 35000.
                if (shortKeys)
                    e->setAttribute(name, int(std::lround(double(at<float>(d, f.offset)) * 100000.0)));
                else
                    e->setAttribute(name, double(at<float>(d, f.offset)));
                break;
        }
    }
    // HS carries the curve count and the children are SH0, SH1 and so on; their contents come from
    // the generator's own fill_XML_LFO_SHAPE. The parent element owns the new child.
    auto* all = e->createNewChildElement("all_shapes");
    all->setAttribute("HS", sg.shape_count());
    for (int i = 0; i < sg.shape_count(); ++i)
        sg.fill_XML_LFO_SHAPE(all, i, "SH" + juce::String(i));
    return e;
}

// Uses EXPECT inside the table loop, so one run reports every differing field, with its long name
// from the trace.
void expect_equal_generators(SG& a, SG& b)
{
    for (const auto& f : format_fields())
    {
        SCOPED_TRACE(f.long_name);
        auto& x = *a.data;
        auto& y = *b.data;
        switch (f.kind)
        {
            case Kind::Int:
                EXPECT_EQ(at<int32_t>(x, f.offset), at<int32_t>(y, f.offset));
                break;
            case Kind::Bool:
                EXPECT_EQ(at<uint8_t>(x, f.offset), at<uint8_t>(y, f.offset));
                break;
            case Kind::Text:
                EXPECT_STREQ(&at<char>(x, f.offset), &at<char>(y, f.offset));
                break;
            case Kind::Double:
                EXPECT_EQ(at<double>(x, f.offset), at<double>(y, f.offset));
                break;
            case Kind::Colour:
                EXPECT_EQ(at<uint32_t>(x, f.offset), at<uint32_t>(y, f.offset));
                break;
            case Kind::Frac:
                // Exact equality is expected after the short form too: 0.35f is written as 35000
                // and read back to the same float, because the fixture's values began as such
                // integers.
                EXPECT_EQ(at<float>(x, f.offset), at<float>(y, f.offset));
                break;
        }
    }
    // SG_FAST_CLASS has no row in the table, so the loop does not reach it.
    EXPECT_EQ(a.data->SG_FAST_CLASS, b.data->SG_FAST_CLASS);
    // Has to stop here on a mismatch, or the loop below could index past the end of b's list.
    ASSERT_EQ(a.shape_count(), b.shape_count());
    for (int i = 0; i < a.shape_count(); ++i)
        expect_same_curve((*a.SG_LFO_SHAPE)[size_t(i)], (*b.SG_LFO_SHAPE)[size_t(i)]);
    EXPECT_EQ(a.SG_LFO_MORPH_START->size(), b.SG_LFO_MORPH_START->size());
}

TEST(StructureElementRoundTrip, ReadWriteReadGivesAnEqualGenerator)
{
    auto src = fixture_xml("structure_element_short_keys.xml");
    auto first = fresh_sg();
    first->load_XML_this(src.get(), true);
    // Guards the comparison below: if the fixture's curves were not read, two generators with only
    // the default curve would still match.
    ASSERT_EQ(first->shape_count(), 3);
    for (bool shortKeys : { true, false })
    {
        SCOPED_TRACE(shortKeys ? "short keys" : "long names");
        auto written = write_element(*first, shortKeys);
        auto second = fresh_sg();
        second->load_XML_this(written.get(), shortKeys);
        expect_equal_generators(*first, *second);
    }
}

// Same type choice as expect_equal_generators, but returned as a bool, because the next test wants
// a difference in one place and equality in another.
bool field_equal(SG_Data& x, SG_Data& y, const Field& f)
{
    switch (f.kind)
    {
        case Kind::Int:
            return at<int32_t>(x, f.offset) == at<int32_t>(y, f.offset);
        case Kind::Bool:
            return at<uint8_t>(x, f.offset) == at<uint8_t>(y, f.offset);
        case Kind::Text:
            return std::strcmp(&at<char>(x, f.offset), &at<char>(y, f.offset)) == 0;
        case Kind::Double:
            return at<double>(x, f.offset) == at<double>(y, f.offset);
        case Kind::Colour:
            return at<uint32_t>(x, f.offset) == at<uint32_t>(y, f.offset);
        case Kind::Frac:
            return at<float>(x, f.offset) == at<float>(y, f.offset);
    }
    return false;
}

// The writer above covers the format: each attribute, alone in an element, changes its field, and
// the same element read in the other naming form leaves every field at its default.
TEST(StructureElementRoundTrip, EveryAttributeOfTheFormatIsRead)
{
    auto base = fresh_sg();
    // Loading null gives the reader's defaults, which are the baseline here; a generator straight
    // from fresh_sg() can differ, as SG_MODE starts at 1 and the reader sets 0.
    base->load_XML_this(nullptr, true);
    const auto fields = format_fields();
    for (const auto& f : fields)
    {
        SCOPED_TRACE(f.long_name);
        bool changed = false;
        // One value is not enough, since it may equal a default: for SG_GRID_XY_LINK, whose
        // default is 1, "1" changes nothing but "0" does.
        for (const char* value : { "1", "0", "77", "x" })
        {
            juce::XmlElement e("SG0");
            e.setAttribute(juce::String(f.short_key), value);
            auto sg = fresh_sg();
            sg->load_XML_this(&e, true);
            changed = changed || !field_equal(*sg->data, *base->data, f);
            auto other = fresh_sg();
            other->load_XML_this(&e, false);
            // Every field is checked, not just f, so a short key that happened to match some long
            // name would show up too.
            for (const auto& g : fields)
                EXPECT_TRUE(field_equal(*other->data, *base->data, g)) << g.long_name;
        }
        // Checked after all four values, as one that changes the field is enough.
        EXPECT_TRUE(changed);
    }
}

} // namespace
