// Curves as XML: the shape element, the all-shapes element and the writer.
#include "docs/shape_element.h"
#include "docs_test_util.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace docs_test;

namespace
{

// The parsed element is gone when this returns, so the curve must hold its own values and not
// refer to the XML.
std::unique_ptr<KALP_SHAPE_Store> read_shape(const std::string& text)
{
    auto e = xml(text);
    return std::unique_ptr<KALP_SHAPE_Store>(SG::load_XML_LFO_SHAPE(e.get()));
}

TEST(ShapeElement, SegmentCountAndChildrenDecideTheCurve)
{
    // gives_curve is kept apart from segments because an empty curve and no curve are different
    // results: the first is an object of size 0, the second a null pointer.
    struct Row
    {
        const char* name;
        const char* text;
        bool gives_curve;
        int segments;
    };
    // The reader takes exactly "nos" segments, looked up by name from S0 up, and gives up the
    // whole curve if one is missing. Extra children do no harm: with a count of 0 the S0 in the
    // first row is ignored.
    const Row rows[] = {
        { "nos 0 gives an empty curve", "<SH nos='0'><S0/></SH>", true, 0 },
        { "negative nos gives an empty curve", "<SH nos='-4'/>", true, 0 },
        { "missing nos reads one segment", "<SH><S0/></SH>", true, 1 },
        { "nos 2 with only S0 gives none", "<SH nos='2'><S0/></SH>", false, 0 },
        { "huge nos with two children gives none", "<SH nos='99999999999'><S0/><S1/></SH>", false, 0 },
        { "non-numeric nos reads as 0", "<SH nos='two'><S0/><S1/></SH>", true, 0 },
        { "children match ignoring case", "<SH nos='2'><s0/><s1/></SH>", true, 2 },
        { "children in any order", "<SH nos='2'><S1/><S0/></SH>", true, 2 },
        { "S00 is not S0", "<SH nos='1'><S00/></SH>", false, 0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto s = read_shape(r.text);
        ASSERT_EQ(s != nullptr, r.gives_curve);
        if (s)
        {
            EXPECT_EQ(s->size(), r.segments);
        }
    }
    // An absent element is a normal input and gives no curve.
    EXPECT_EQ(SG::load_XML_LFO_SHAPE(nullptr), nullptr);
}

TEST(ShapeElement, AttributesTheirDefaultsAndExactNames)
{
    // With no attributes at all, the defaults of one segment describe the straight line from (0,
    // 0) to (1, 1) with both controls at 0.5.
    auto bare = read_shape("<SH><S0/></SH>");
    ASSERT_NE(bare, nullptr);
    expect_segments(bare.get(), straight_line);
    EXPECT_EQ(bare->ST, 0.0f);
    EXPECT_EQ(bare->SP, 1.0f);
    EXPECT_FALSE(bare->LI);

    auto full = read_shape("<SH nos='1' ST='0.25' SP='3.0' LI='true'>"
                           "<S0 a='16.0' b='12345.0' c='20000.0' d='80000.0' e='48.0' f='99999.0'/></SH>");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->ST, 0.25f);
    EXPECT_EQ(full->SP, 3.0f);
    EXPECT_TRUE(full->LI);
    // "a" and "e" count 64ths and the other four hundred-thousandths: 16 becomes 0.25, 48 becomes
    // 0.75 and 12345 becomes 0.12345.
    expect_segments(full.get(), { { x64(16), v1e5(12345), v1e5(20000), v1e5(80000), x64(48), v1e5(99999) } });

    // Attribute names are case-sensitive: upper-case keys are not the segment's.
    auto upper = read_shape("<SH NOS='3' st='0.5' LI='1'><S0 A='32.0' B='50000.0' E='32.0' F='0.0'/></SH>");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->ST, 0.0f);
    EXPECT_TRUE(upper->LI);
    expect_segments(upper.get(), straight_line);
}

// Outside input: numbers that are not finite take the attribute's default, segment values are
// clamped to 0..1, so every control can select a table.
TEST(ShapeElement, NonFiniteAndOutOfRangeValuesAreTamed)
{
    // "1e999" is a proper number in form but too large for a double, so it turns infinite and is
    // treated like the others.
    auto nf = read_shape("<SH ST='nan' SP='-inf'><S0 a='nan' b='inf' c='-inf' d='NaN' e='1e999' f='-nan'/></SH>");
    ASSERT_NE(nf, nullptr);
    EXPECT_EQ(nf->ST, 0.0f);
    EXPECT_EQ(nf->SP, 1.0f);
    expect_segments(nf.get(), straight_line);

    // Here the segment values are finite and get clamped, not replaced: a is -64 / 64 = -1 and
    // becomes 0, c is 200000 / 100000 = 2 and becomes 1. ST and SP are finite as doubles but far
    // outside the range of a float, and they fall back to their defaults.
    auto big = read_shape(
        "<SH ST='1e300' SP='-1e300'><S0 a='-64.0' b='-50000.0' c='200000.0' d='-3.0' e='6400.0' f='250000.0'/></SH>");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->ST, 0.0f);
    EXPECT_EQ(big->SP, 1.0f);
    expect_segments(big.get(), { { 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f } });

    // Malformed text is not the same as a missing attribute: the empty "c" reads as 0 although its
    // default is 0.5, and "e" reads as 0 although its default is 1. "1e5" is valid and gives
    // 100000 / 100000 = 1.
    auto text = read_shape("<SH><S0 a='left' b='12abc' c='' d='x' e='sixty-four' f='1e5'/></SH>");
    ASSERT_NE(text, nullptr);
    // Malformed numbers read up to their first bad character; no leading digit reads 0.
    expect_segments(text.get(), { { 0.0f, v1e5(12), 0.0f, 0.0f, 0.0f, 1.0f } });
}

// Curves keep the order given, and an empty inner list makes a curve without segments, which the
// tests of refused writes need.
SGPtr sg_with_curves(const std::vector<std::vector<Seg>>& curves)
{
    auto sg = fresh_sg();
    sg->clear_SG_LFO_SHAPE();
    for (const auto& c : curves)
    {
        // release() gives up the pointer, so the temporary unique_ptr does not delete a curve that
        // the list now holds.
        sg->SG_LFO_SHAPE->push_back(make_store(c).release());
    }
    sg->Update_Morph();
    return sg;
}

TEST(ShapeElementWriter, WritesScaledValuesAsJuceDoubles)
{
    // One third has no exact decimal or binary form, so it shows that x values pass through
    // unrounded while y values are cut.
    const float third = 1.0f / 3.0f;
    auto sg =
        sg_with_curves({ { { 0.0f, 0.123456f, 0.5f, 0.5f, third, 0.75f }, { third, 0.75f, 0.1f, 0.9f, 1.0f, 1.0f } } });
    (*sg->SG_LFO_SHAPE)[0]->ST = 0.5f;
    (*sg->SG_LFO_SHAPE)[0]->LI = true;
    juce::XmlElement parent("all_shapes");
    // An element that is already there makes it visible that the writer appends and does not
    // replace or insert in front.
    parent.createNewChildElement("first");
    sg->fill_XML_LFO_SHAPE(&parent, 0, "SH0");
    ASSERT_EQ(parent.getNumChildElements(), 2);
    const auto* e = parent.getChildElement(1); // appended last
    EXPECT_EQ(e->getTagName(), "SH0");
    EXPECT_EQ(e->getStringAttribute("nos"), "2");
    EXPECT_EQ(e->getStringAttribute("ST"), "0.5");
    EXPECT_EQ(e->getStringAttribute("SP"), "1.0");
    EXPECT_EQ(e->getStringAttribute("LI"), "1");
    const auto* s0 = e->getChildByName("S0");
    ASSERT_NE(s0, nullptr);
    EXPECT_EQ(s0->getStringAttribute("a"), "0.0");
    // 0.123456 is 12345.6 hundred-thousandths, and the fraction is dropped.
    EXPECT_EQ(s0->getStringAttribute("b"), "12345.0"); // whole hundred-thousandths below the value
    EXPECT_FALSE(s0->hasAttribute("c"));               // neutral controls are left out
    EXPECT_FALSE(s0->hasAttribute("d"));
    // Multiplying by 64, a power of two, changes only the exponent of the float, so dividing by 64
    // on reading gives back the same x.
    EXPECT_EQ(s0->getDoubleAttribute("e"), double(third * 64.0f)); // 64ths, unrounded
    EXPECT_EQ(s0->getStringAttribute("f"), "75000.0");
    const auto* s1 = e->getChildByName("S1");
    ASSERT_NE(s1, nullptr);
    // The expected number repeats the writer's float arithmetic, because 0.1f is not exactly 0.1
    // and a written-out constant would assume how the product rounds.
    EXPECT_EQ(s1->getDoubleAttribute("c"), double(std::floor(0.1f * 100000.0f)));
    EXPECT_EQ(s1->getStringAttribute("d"), "90000.0");

    // Reading it back: y is cut to 0.12345, x = 1/3 comes back as the same float, controls 0.5.
    std::unique_ptr<KALP_SHAPE_Store> back(SG::load_XML_LFO_SHAPE(const_cast<juce::XmlElement*>(e)));
    expect_segments(back.get(), { { 0.0f, v1e5(12345), 0.5f, 0.5f, third, 0.75f },
                                  { third, 0.75f, v1e5(std::floor(0.1f * 100000.0f)), 0.9f, 1.0f, 1.0f } });
    EXPECT_EQ(back->ST, 0.5f);
    EXPECT_TRUE(back->LI);
}

// Saving a curve that was loaded writes the numbers it was loaded from: repeated saves never lower
// a value by 0.00001 (a plain floor of the read-back float would, for values such as 0.29072).
TEST(ShapeElementWriter, WritingWhatWasReadIsStable)
{
    // Counts the values for which a plain floor would give the wrong number, to prove below that
    // the loop really met such cases.
    int drifting_under_plain_floor = 0;
    // Steps of 7 give 14286 values spread over the whole range, and far fewer curves than trying
    // each k.
    for (int k = 0; k <= 100000; k += 7)
    {
        const float v = v1e5(k);
        drifting_under_plain_floor += std::floor(v * 100000.0f) != float(k) ? 1 : 0;
        // The same value is used for both ends and both controls, so the scaled attributes of the
        // segment can be checked against one k.
        auto sg = sg_with_curves({ { { 0.0f, v, v, v, 1.0f, v } } });
        juce::XmlElement parent("p");
        sg->fill_XML_LFO_SHAPE(&parent, 0, "SH0");
        const auto* s0 = parent.getChildElement(0)->getChildElement(0);
        ASSERT_EQ(s0->getDoubleAttribute("b"), double(k)) << k;
        ASSERT_EQ(s0->getDoubleAttribute("f"), double(k)) << k;
        // At 50000 the control is exactly 0.5, which the writer leaves out, so there would be no
        // attribute to compare.
        if (k != 50000)
        {
            ASSERT_EQ(s0->getDoubleAttribute("c"), double(k)) << k;
        }
    }
    EXPECT_GT(drifting_under_plain_floor, 0); // the case exists
}

TEST(ShapeElementWriter, WritesNothingForMissingCurves)
{
    auto sg = sg_with_curves({ { { 0, 0, 0.5f, 0.5f, 1, 1 } }, {} });
    juce::XmlElement parent("p");
    // -1, 2 and 99 lie outside the list of two, while 1 is a valid index whose curve is empty. All
    // must leave the parent without a child, since an element with no segments would be useless to
    // a reader.
    for (int index : { -1, 2, 99, 1 }) // out of range, and the curve without segments
        sg->fill_XML_LFO_SHAPE(&parent, index, "SH");
    EXPECT_EQ(parent.getNumChildElements(), 0);
    // A null parent is accepted and ignored.
    sg->fill_XML_LFO_SHAPE(nullptr, 0, "SH");
    // The same generator does write its valid curve, so the zero count above was not caused by a
    // broken set-up.
    sg->fill_XML_LFO_SHAPE(&parent, 0, "SH");
    EXPECT_EQ(parent.getNumChildElements(), 1);
}

// The text writer formats doubles itself (JUCE's formatter dominates a long save): every kind of
// value comes out as XmlElement::setAttribute writes it.
TEST(ShapeElementWriter, DoublesAreWrittenAsJuceWritesThem)
{
    // The fixed values sit where formatting tends to change: signed zero, both sides of 0.00001
    // and of one million, whole numbers at the limits of int, the smallest and very large doubles,
    // and the non-finite ones.
    std::vector<double> values = { 0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   1.0 / 3.0,
                                   double(64.0f * (1.0f / 3.0f)),
                                   1e-5,
                                   1.5e-5,
                                   9.99e-6,
                                   0.1,
                                   0.01,
                                   0.001,
                                   1e-4,
                                   999999.5,
                                   999999.0,
                                   1e6,
                                   1e7,
                                   123456.789,
                                   -21.3333,
                                   100000.0,
                                   64.0,
                                   2147483647.0,
                                   -2147483648.0,
                                   1e300,
                                   5e-324,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   10.000030517578125 };
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 20000; ++i)
    {
        // These are formed as the writer forms x values: multiplied as float and only then widened
        // to double.
        values.push_back(double(u(rng) * 64.0f));
        // Gives both signs and many sizes: a value between -0.5 and 0.5 is scaled by a power of
        // two from -25 to 24, so the magnitude reaches at most 2^23 = 8388608.
        values.push_back(std::ldexp(double(u(rng)) - 0.5, int(rng() % 50) - 25));
    }
    for (const double v : values)
    {
        char buffer[sgxml::kMaxDoubleText];
        // The formatter fills the buffer and returns the length. That call finishes before the
        // string is built from pointer and length, so no terminating zero is needed.
        const std::string mine(buffer, sgxml::format_xml_double(buffer, v));
        juce::XmlElement e("x");
        // JUCE's own text for the same double is the reference, so the test follows the library
        // and not a fixed list of strings.
        e.setAttribute("v", v);
        ASSERT_EQ(mine, e.getStringAttribute("v").toStdString()) << v;
    }
}

// Long curves: the children come out in segment order with gap-free names (null entries skipped), and
// the reader takes a curve up to the segment cap and none beyond it.
TEST(ShapeElementWriter, LongCurvesKeepTheirOrderAndTheReaderCapsThem)
{
    // One segment is removed below and one added again later, so each n tests two sizes: n - 1,
    // which must load both times, and n, which must load only at the cap itself.
    for (const int n : { SG::max_segments_per_curve, SG::max_segments_per_curve + 1 })
    {
        std::vector<Seg> segs;
        // Each segment starts where the one before ended. Its start y encodes its index k, which
        // lets the loop below recognise the source segment; the remainder keeps the number inside
        // the 0..1 range.
        for (int k = 0; k < n; ++k)
            segs.push_back(
                { float(k) / float(n), v1e5(k % 100000), 0.5f, 0.5f, float(k + 1) / float(n), v1e5((k + 1) % 100000) });
        auto sg = sg_with_curves({ segs });
        // A reference to the curve's own list of segment pointers, so the change below makes a
        // real hole in the stored curve.
        auto& stored = *(*sg->SG_LFO_SHAPE)[0]->segments;
        delete stored[1];
        // The entry stays in the list as null, so the list still has n places but only n - 1
        // segments.
        stored[1] = nullptr;
        juce::XmlElement parent("p");
        sg->fill_XML_LFO_SHAPE(&parent, 0, "SH0");
        const auto* el = parent.getChildElement(0);
        ASSERT_NE(el, nullptr);
        // "nos" must count the written segments and not the list places, or the reader would look
        // for a child that does not exist and refuse the curve.
        EXPECT_EQ(el->getIntAttribute("nos"), n - 1);
        int j = 0;
        for (const auto* child : el->getChildIterator())
        {
            ASSERT_EQ(child->getTagName(), "S" + juce::String(j)) << j;
            // Position 1 was removed, so child 0 comes from segment 0, child 1 from segment 2,
            // child 2 from segment 3 and so on.
            const int k = j == 0 ? 0 : j + 1; // the source segment after the removed one
            ASSERT_EQ(child->getDoubleAttribute("b"), double(k % 100000)) << j;
            ++j;
        }
        EXPECT_EQ(j, n - 1);

        const std::unique_ptr<KALP_SHAPE_Store> back(SG::load_XML_LFO_SHAPE(parent.getChildElement(0)));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->size(), n - 1);
        // One more segment: n in all, refused above the cap.
        auto* grown = parent.getChildElement(0);
        grown->setAttribute("nos", n);
        // The names S0 to S(n - 2) are taken, so this one completes the row. Putting it first is
        // fine because children are found by name, and the element takes ownership of the new
        // child.
        grown->prependChildElement(new juce::XmlElement("S" + juce::String(n - 1)));
        const std::unique_ptr<KALP_SHAPE_Store> capped(SG::load_XML_LFO_SHAPE(grown));
        // Above the cap the whole curve is refused; it is not shortened to the cap.
        EXPECT_EQ(capped != nullptr, n <= SG::max_segments_per_curve) << n;
    }
}

// Random curves survive write -> read with the format's quantisation, and a second cycle changes
// nothing: read -> write -> read gives an equal curve list.
TEST(ShapeElementWriter, RoundTripOfRandomCurves)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int trial = 0; trial < 50; ++trial)
    {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<std::vector<Seg>> curves;
        std::vector<std::vector<Seg>> expected;
        // The trials run through lists of 1, 2, 3 and 4 curves in turn.
        const int count = 1 + trial % 4;
        for (int c = 0; c < count; ++c)
        {
            const int n = 1 + int(u(rng) * 6);
            // n segments need n + 1 x values: 0 at the front, n - 1 sorted random ones between,
            // and 1 at the end. Sorting comes before the 1 is added, so neighbours are in order
            // and the curve covers the whole range.
            std::vector<float> xs { 0.0f };
            for (int k = 1; k < n; ++k)
                xs.push_back(u(rng));
            std::sort(xs.begin(), xs.end());
            xs.push_back(1.0f);
            std::vector<Seg> segs, exp;
            float y = u(rng);
            for (int k = 0; k < n; ++k)
            {
                const float y1 = u(rng);
                // Neutral and random controls are mixed so that both left-out and written
                // attributes occur: segment 0 has only its second control neutral, segment 1 only
                // its first, segment 2 usually none and segment 3 both.
                const float c1 = (k % 2) ? 0.5f : u(rng);
                const float c2 = (k % 3) ? u(rng) : 0.5f;
                segs.push_back({ xs[std::size_t(k)], y, c1, c2, xs[std::size_t(k + 1)], y1 });
                // Whole hundred-thousandths below the value (the number above when it reads
                // back to exactly this float).
                auto q = [](float v)
                {
                    const float scaled = std::floor(v * 100000.0f);
                    // A value like 0.29072 that was itself read from a whole number stays as it
                    // is, although its plain floor would be one lower. A value like 0.123456 fails
                    // the comparison with 0.12346 and is cut to 0.12345.
                    return v1e5(scaled + 1) == v ? v : v1e5(scaled);
                };
                // x values are expected unchanged because they are written unrounded, and a
                // neutral control comes back as the default 0.5.
                exp.push_back({ xs[std::size_t(k)], q(y), c1 == 0.5f ? 0.5f : q(c1), c2 == 0.5f ? 0.5f : q(c2),
                                xs[std::size_t(k + 1)], q(y1) });
                // The next segment starts at this end point. Both ends go through the same
                // rounding, so the joined points still match after reading.
                y = y1;
            }
            curves.push_back(segs);
            expected.push_back(exp);
        }
        auto sg = sg_with_curves(curves);
        juce::XmlElement all("all_shapes");
        all.setAttribute("HS", count);
        for (int i = 0; i < count; ++i)
            sg->fill_XML_LFO_SHAPE(&all, i, "SH" + juce::String(i));

        // A new generator receives the curves, so nothing can be left over from the one that wrote
        // them.
        auto first = fresh_sg();
        first->load_XML_ALL_LFO_SHAPE(&all);
        ASSERT_EQ(first->shape_count(), count);
        for (int i = 0; i < count; ++i)
            expect_segments((*first->SG_LFO_SHAPE)[size_t(i)], expected[size_t(i)]);

        juce::XmlElement again("all_shapes");
        again.setAttribute("HS", count);
        for (int i = 0; i < count; ++i)
            first->fill_XML_LFO_SHAPE(&again, i, "SH" + juce::String(i));
        auto second = fresh_sg();
        second->load_XML_ALL_LFO_SHAPE(&again);
        ASSERT_EQ(second->shape_count(), count);
        // The comparison is with the first result, not with the random originals: the first cycle
        // is allowed to round, the second is not.
        for (int i = 0; i < count; ++i)
            expect_same_curve((*second->SG_LFO_SHAPE)[size_t(i)], (*first->SG_LFO_SHAPE)[size_t(i)]);
    }
}

// These are fragments, not whole elements: each starts with attributes and itself closes the
// opening tag. all_shapes puts the tag name in front and the end tag behind, so "SH0" with fall_sh
// becomes a complete SH0 element with one segment.
const char* const line_sh = "nos='1'><S0 a='0.0' b='0.0' e='64.0' f='100000.0'/>";
const char* const fall_sh = "nos='1'><S0 a='0.0' b='100000.0' e='64.0' f='0.0'/>";

// The children are written in the order given and their names are not checked, so a test can leave
// gaps or use odd spelling.
std::string all_shapes(const std::string& attrs, const std::vector<std::pair<std::string, std::string>>& children)
{
    std::string s = "<all_shapes " + attrs + ">";
    for (const auto& [tag, body] : children)
        s += "<" + tag + " " + body + "</" + tag + ">";
    return s + "</all_shapes>";
}

TEST(AllShapes, CountAndChildrenDecideTheCurveList)
{
    // The falling line is the opposite of the default curve, so a row can show whether a curve was
    // read or filled in.
    const std::vector<Seg> fall = { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } };
    struct Row
    {
        const char* name;
        std::string text;
        std::vector<std::vector<Seg>> expected;
    };
    // A missing child ends the reading, while a child that is there but unusable is passed over
    // and the next one is still read. If nothing usable is left, one default curve is put in, so
    // no row ends with an empty list.
    const Row rows[] = {
        { "HS 3 stops at the missing SH1", all_shapes("HS='3'", { { "SH0", fall_sh }, { "SH2", line_sh } }), { fall } },
        { "shape_size wins over HS",
          all_shapes("shape_size='2' HS='5'", { { "SH0", fall_sh }, { "SH1", line_sh }, { "SH2", fall_sh } }),
          { fall, straight_line } },
        { "shape_size -1 leaves HS",
          all_shapes("shape_size='-1' HS='3'", { { "SH0", fall_sh }, { "SH1", line_sh }, { "SH2", fall_sh } }),
          { fall, straight_line, fall } },
        { "tags match ignoring case",
          all_shapes("HS='2'", { { "sh0", fall_sh }, { "Sh1", fall_sh } }),
          { fall, fall } },
        { "HS 0 gives one default curve", all_shapes("HS='0'", { { "SH0", fall_sh } }), { straight_line } },
        { "no count gives one default curve", all_shapes("", { { "SH0", fall_sh } }), { straight_line } },
        { "negative count gives one default curve", all_shapes("HS='-7'", { { "SH0", fall_sh } }), { straight_line } },
        { "huge count reads what is there",
          all_shapes("HS='2147483647'", { { "SH0", fall_sh }, { "SH1", fall_sh } }),
          { fall, fall } },
        { "a curve without segments is skipped",
          all_shapes("HS='3'", { { "SH0", "nos='0'>" }, { "SH1", fall_sh }, { "SH2", line_sh } }),
          { fall, straight_line } },
        { "a curve missing segments is skipped",
          all_shapes("HS='2'", { { "SH0", "nos='3'><S0/>" }, { "SH1", fall_sh } }),
          { fall } },
        { "only broken curves give the default",
          all_shapes("HS='2'", { { "SH0", "nos='0'>" }, { "SH1", "nos='2'><S0/>" } }),
          { straight_line } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto e = xml(r.text);
        auto sg = fresh_sg();
        sg->load_XML_ALL_LFO_SHAPE(e.get());
        // The sizes must agree before the loop indexes the generator's list by the expected size.
        ASSERT_EQ(sg->shape_count(), int(r.expected.size()));
        for (size_t i = 0; i < r.expected.size(); ++i)
            expect_segments((*sg->SG_LFO_SHAPE)[i], r.expected[i]);
    }
}

TEST(AllShapes, GeneratorsTiedToAMasterKeepStoredCurvesOnlyAsKindFive)
{
    // Both curves fall, so the default rising line cannot be mistaken for a stored one.
    const auto text = all_shapes("HS='2'", { { "SH0", fall_sh }, { "SH1", fall_sh } });
    // 4 and 6 are the neighbours of 5 and would catch a range check used in place of an equality.
    for (int kind : { 0, 1, 4, 5, 6, 11 })
    {
        SCOPED_TRACE("display kind " + std::to_string(kind));
        auto e = xml(text);
        auto sg = fresh_sg();
        // The flag and the kind have to be set before the load, because the choice between stored
        // and default curves is made while loading.
        sg->data->SG_IS_CONNECTED_TO_MASTER = 1;
        sg->data->SG_GUI_SHOWS_AS = kind;
        sg->load_XML_ALL_LFO_SHAPE(e.get());
        if (kind == 5)
            EXPECT_EQ(sg->shape_count(), 2);
        else
        {
            ASSERT_EQ(sg->shape_count(), 1);
            expect_segments((*sg->SG_LFO_SHAPE)[0], straight_line);
        }
    }
}

TEST(AllShapes, AbsentElementKeepsTheCurves)
{
    auto sg = sg_with_curves({ { { 0, 1, 0.5f, 0.5f, 1, 0 } }, { { 0, 0, 0.5f, 0.5f, 1, 1 } } });
    // The address is kept, because an equal copy would not prove that the list was left alone.
    auto* before = (*sg->SG_LFO_SHAPE)[0];
    // A null element differs from an empty one: the empty one would replace the list with a single
    // default curve.
    sg->load_XML_ALL_LFO_SHAPE(nullptr);
    ASSERT_EQ(sg->shape_count(), 2);
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[0], before);
}

} // namespace
