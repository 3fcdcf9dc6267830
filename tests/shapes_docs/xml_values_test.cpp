// Attribute readers: JUCE's text forms, with saturation and non-finite numbers mapped to defaults.
#include "docs/xml_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

TEST(XmlValues, IntegersReadLikeJuceAndSaturate)
{
    struct Row
    {
        const char* text;
        int expected;
    };
    const Row rows[] = {
        { "12", 12 },
        { "  -7", -7 },
        { "3.9", 3 },
        { "16abc", 16 },
        { "abc", 0 },
        { "", 0 },
        { "+5", 0 }, // JUCE reads no '+'
        { "2147483647", 2147483647 },
        { "2147483648", std::numeric_limits<int>::max() },
        { "99999999999999999999999", std::numeric_limits<int>::max() },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "-99999999999999999999", std::numeric_limits<int>::min() },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(sgxml::parse_int(r.text), r.expected);
    }
}

TEST(XmlValues, DoublesReadLikeJuceAndSettleHugeExponents)
{
    EXPECT_EQ(sgxml::parse_double("64.0"), 64.0);
    EXPECT_EQ(sgxml::parse_double(" 4.287526725e9"), 4.287526725e9);
    EXPECT_EQ(sgxml::parse_double("12x"), 12.0);
    EXPECT_EQ(sgxml::parse_double("x12"), 0.0);
    EXPECT_TRUE(std::isnan(sgxml::parse_double("nan")));
    EXPECT_TRUE(std::isinf(sgxml::parse_double("-inf")));
    EXPECT_TRUE(std::isinf(sgxml::parse_double("1e99999999999999")));
    EXPECT_EQ(sgxml::parse_double("1e-99999999999999"), 0.0);
    EXPECT_EQ(sgxml::parse_double("0e99999999999999"), 0.0);
    EXPECT_EQ(sgxml::parse_double("2.5e2"), 250.0);
}

TEST(XmlValues, FractionsColoursAndDefaultsPerNamingForm)
{
    auto e =
        juce::parseXML("<E PA=\"50000\" PB=\"-1\" PC=\"nan\" L1=\"0.25\" L2=\"inf\" L3=\"1e300\""
                       " H0=\"4.294967295e9\" H1=\"-5\" H2=\"5e10\" H3=\"nan\" H4=\"123.9\" B=\" yes\" N=\"no\"/>");
    ASSERT_NE(e, nullptr);
    const sgxml::AttrReader s(e.get(), true);
    EXPECT_FLOAT_EQ(s.read_frac("PA", 0.f), 0.5f);
    EXPECT_FLOAT_EQ(s.read_frac("PB", 0.3f), 0.3f); // -1 keeps the default
    EXPECT_FLOAT_EQ(s.read_frac("PC", 0.3f), 0.f);  // short form is integer text: "nan" reads 0
    EXPECT_FLOAT_EQ(s.read_frac("missing", 0.7f), 0.7f);
    const sgxml::AttrReader l(e.get(), false);
    EXPECT_FLOAT_EQ(l.read_frac("L1", 0.f), 0.25f);
    EXPECT_FLOAT_EQ(l.read_frac("L2", 0.6f), 0.6f);
    EXPECT_FLOAT_EQ(l.read_frac("L3", 0.6f), 0.6f); // beyond float range
    EXPECT_FLOAT_EQ(l.read_frac("PC", 0.6f), 0.6f);
    EXPECT_EQ(l.read_colour("H0", 7u), 4294967295u);
    EXPECT_EQ(l.read_colour("H1", 7u), 0u);
    EXPECT_EQ(l.read_colour("H2", 7u), 4294967295u);
    EXPECT_EQ(l.read_colour("H3", 7u), 7u);
    EXPECT_EQ(l.read_colour("H4", 7u), 123u);
    EXPECT_TRUE(l.read_bool("B", false));
    EXPECT_FALSE(l.read_bool("N", true));
    EXPECT_TRUE(l.read_bool("missing", true));
    EXPECT_DOUBLE_EQ(l.read_double("L2", 4.0), 4.0);

    const sgxml::AttrReader none(nullptr, true);
    EXPECT_EQ(none.read_int("A", -1), -1);
    EXPECT_FLOAT_EQ(none.read_frac("PA", 0.25f), 0.25f);
    EXPECT_TRUE(none.read_text("E").isEmpty());
}

TEST(XmlValues, IndexedChildrenMatchPrefixIgnoringCaseAndKeepTheFirst)
{
    auto e =
        juce::parseXML("<P><s1 k=\"a\"/><S1 k=\"b\"/><S01 k=\"c\"/><S-2/><SX3/><sh0/><S99999999999/><S2 k=\"d\"/></P>");
    ASSERT_NE(e, nullptr);
    const sgxml::IndexedChildren idx(e.get(), "S");
    ASSERT_NE(idx.get(1), nullptr);
    EXPECT_EQ(idx.get(1)->getStringAttribute("k"), "a");
    EXPECT_EQ(idx.get(0), nullptr); // "sh0" is not "S" + 0
    EXPECT_EQ(idx.get(-2), nullptr);
    ASSERT_NE(idx.get(2), nullptr);
    EXPECT_EQ(idx.get(2)->getStringAttribute("k"), "d");
    const sgxml::IndexedChildren sh(e.get(), "SH");
    EXPECT_NE(sh.get(0), nullptr);
    EXPECT_EQ(sgxml::find_child_ignore_case(e.get(), "SX3"), e->getChildElement(4));
    EXPECT_EQ(sgxml::find_child_ignore_case(nullptr, "SX3"), nullptr);
}

} // namespace
