// Attribute readers: JUCE's text forms, with saturation and non-finite numbers mapped to defaults.
#include "docs/xml_guard.h"
#include "docs/xml_values.h"
#include "juce_xml_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{

// The first table holds its results as literals, since text beyond the int range has to saturate.
// The second loop takes its expected value from juce::String::getIntValue at run time, so a text
// added there must hold a number that fits an int.
TEST(XmlValues, IntegersReadLikeJuceAndSaturate)
{
    struct Row
    {
        const char* text;
        int expected;
    };
    // Reading stops at the first character that is not a digit, so "3.9" gives 3 without rounding
    // and "16abc" gives 16. 2147483648 is one above the largest int and must come back as that
    // largest int. -2147483648 still fits, so the 20-digit row after it is the one that tests
    // saturation downwards.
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
    // Within the int range the value is JUCE's, whatever blanks (Unicode ones too) come first.
    for (const char* t : { "42", "-42", "\t 9",
                           "\xc2\xa0"
                           "5",
                           "\xe2\x80\x83"
                           "7",
                           "\xe3\x80\x80-3", "4\xc2\xb2", "-", "--1", "0x1F", "12 34" })
    {
        SCOPED_TRACE(t);
        // The texts hold multi-byte characters, so they are decoded as UTF-8 once and both readers
        // get the same string. The literals in the list are split before a digit because a hex
        // escape takes in the hex digits that follow it: "\xa0" and "5" written together would be
        // one escape.
        const auto text = juce::String::fromUTF8(t);
        EXPECT_EQ(sgxml::parse_int(text), text.getIntValue());
    }
}

TEST(XmlValues, DoublesReadLikeJuceAndSettleHugeExponents)
{
    EXPECT_EQ(sgxml::parse_double("64.0"), 64.0);
    EXPECT_EQ(sgxml::parse_double(" 4.287526725e9"), 4.287526725e9);
    EXPECT_EQ(sgxml::parse_double("12x"), 12.0);
    EXPECT_EQ(sgxml::parse_double("x12"), 0.0);
    // NaN is unequal even to itself, so EXPECT_EQ could not check this result.
    EXPECT_TRUE(std::isnan(sgxml::parse_double("nan")));
    EXPECT_TRUE(std::isinf(sgxml::parse_double("-inf")));
    EXPECT_TRUE(std::isinf(sgxml::parse_double("1e99999999999999")));
    EXPECT_EQ(sgxml::parse_double("1e-99999999999999"), 0.0);
    // A zero mantissa wins over the exponent: the result is 0, not the infinity that the exponent
    // gives after a 1.
    EXPECT_EQ(sgxml::parse_double("0e99999999999999"), 0.0);
    // The same after blanks, where the general reader takes the text.
    EXPECT_TRUE(std::isinf(sgxml::parse_double(" 1e99999999999999")));
    // Minus zero compares equal to plus zero, so the sign needs its own signbit check. The next
    // line then checks the magnitude.
    EXPECT_TRUE(std::signbit(sgxml::parse_double("\t-1e-99999999999999")));
    EXPECT_EQ(sgxml::parse_double(" -1e-99999999999999"), 0.0);
    EXPECT_EQ(sgxml::parse_double("2.5e2"), 250.0);
    // A second point ends the number: a long exponent after it belongs to the junk.
    EXPECT_EQ(sgxml::parse_double("1.2.3e1234567"), 1.2);
    EXPECT_EQ(sgxml::parse_double(" 1.2.3e1234567"), 1.2);
    EXPECT_EQ(sgxml::parse_double("1..2e-9999999"), 1.0);
}

// The reader converts numbers itself; each result must be JUCE's, bit for bit, on every text whose
// exponent JUCE can hold (longer exponents are settled above).
TEST(XmlValues, DoublesMatchJucesReaderBitForBit)
{
    // Compares our reader with getDoubleValue on one text. When JUCE gives NaN, a NaN with other
    // bits is accepted too, since sign and payload of a NaN carry no value here.
    const auto same = [](const juce::String& text)
    {
        const double ours = sgxml::parse_double(text);
        const double juces = text.getDoubleValue();
        if (std::isnan(juces))
            return std::isnan(ours);
        // Comparing bytes instead of using == keeps -0.0 apart from 0.0, so "-0" has to keep its
        // sign. It also allows no rounding difference, not even in the last bit.
        return std::memcmp(&ours, &juces, sizeof(double)) == 0;
    };
    // The texts crowd around places where readers tend to part: signs, points and exponents
    // without digits, values at both ends of the double range, and digit runs longer than a double
    // can hold. 9007199254740993, for example, is 2^53 + 1 and lies halfway between two doubles,
    // so how the reader rounds decides the result.
    const char* const table[] = {
        "0",
        "-0",
        "+0",
        "0.0",
        "-0.0",
        ".5",
        "-.5",
        "+.5",
        "5.",
        "0.",
        ".",
        "-",
        "+",
        "-.",
        "",
        "64.0",
        "100000.0",
        "99999",
        "0.015625",
        "-12.5",
        "1e5",
        "1E5",
        "1e+5",
        "1e-5",
        "1e",
        "1e+",
        "1e-",
        "1.e3",
        ".e3",
        "0.e3",
        "2.5e2",
        "-2.5E-2",
        "0.000001",
        "5e0000000000012",
        "1e308",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e309",
        "1e310",
        "-1e310",
        "0e400",
        "-0e400",
        "1e-307",
        "1e-308",
        "1e-309",
        "4.9e-324",
        "2.4703282292062328e-324",
        "2e-324",
        "1e-324",
        "-1e-330",
        "1e-400",
        "2.2250738585072011e-308",
        "2.2250738585072014e-308",
        "123456789012345678901234567890",
        "1234567890.12345678901234567890",
        "0.123456789012345678901234",
        "9007199254740993",
        "9007199254740993.0000000001",
        "99999999999999999999",
        "0.1",
        "0.2",
        "0.3",
        "4.287526725e9",
        "3.141592653589793238462643",
        "1e0",
        "00000000000000000000001",
        "0x10",
        "0x1p3",
        "0X1A",
        "1x",
        "0b101",
        "12abc",
        "abc",
        "--5",
        "+-5",
        "-+5",
        "1.2.3",
        "1..2",
        "123456789e-310",
        "100e-309",
        "0.001e310",
        "0e400",
        "1e5e5",
        "1e5.5",
        "1,5",
        " 12",
        "\t-3.5",
        "\xd9\xa1\xd9\xa2",
        "5\xc2\xa0",
        "nan",
        "NaN",
        "-inf",
        "Infinity",
        "i",
        "n",
        "1e-5x",
        "7e+",
        "-.e1",
        // Whole numbers as they are written, and the forms next to them.
        "100000.0",
        "64.00",
        "-64.0",
        "0064.0",
        "+7.0",
        "12.",
        "12.0x",
        "12.0.5",
        "12.05",
        "12.0e3",
        "-0.0",
        "-0",
        "0.0",
        "123456789012345.0",
        "1234567890123456.0",
        "999999999999999",
        "9999999999999999",
        "1 2",
    };
    for (const char* t : table)
    {
        SCOPED_TRACE(t);
        EXPECT_TRUE(same(juce::String::fromUTF8(t)));
    }
    // Long digit runs: integer digits beyond 18 raise the exponent (up to past any double), fraction
    // digits beyond 18 are dropped.
    for (int zeros : { 17, 18, 19, 300, 320, 1200 })
    {
        SCOPED_TRACE(zeros);
        // With 17 zeros the number has 18 digits and with 18 zeros it has 19, so the list steps
        // over the digit limit by one. 300 zeros still fit a double, 320 do not.
        EXPECT_TRUE(same("1" + juce::String::repeatedString("0", zeros)));
        // Here the 1 stands at decimal place 18 for 17 zeros and at place 19 for 18 zeros, which
        // tests the same limit in the fraction.
        EXPECT_TRUE(same("0." + juce::String::repeatedString("0", zeros) + "1"));
        EXPECT_TRUE(same("-9." + juce::String::repeatedString("9", zeros) + "e-3"));
    }

    // Random text: printed doubles in both forms, and digits, points, signs and exponents mixed with junk.
    std::mt19937_64 rng(45);
    // Draws one character of the set. strlen leaves out the terminating zero, so no zero byte gets
    // into the text. The generator has a fixed seed, so a mismatch comes back on the next run.
    const auto pick = [&rng](const char* set) { return set[rng() % std::strlen(set)]; };
    int mismatches = 0;
    // The loop ends early after ten mismatches, so a broken reader does not fill the log with up
    // to 200000 failures.
    for (int k = 0; k < 200000 && mismatches < 10; ++k)
    {
        juce::String text;
        if (k % 3 == 0)
        {
            // Random bits taken as a double spread over all exponents, so very small values,
            // infinities and NaN can come up as well. A random number from a plain range would
            // hardly reach them.
            std::uint64_t bits = rng();
            double d = 0.0;
            std::memcpy(&d, &bits, sizeof d);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*g", int(rng() % 18) + 1, d);
            // k is a multiple of 3 here, so odd values such as 3 and 9 use the text from snprintf
            // with 1 to 18 significant digits, and even ones such as 0 and 6 use JUCE's own
            // formatting.
            text = (k & 1) != 0 ? juce::String(buf) : juce::String(d);
        }
        else
        {
            std::string s;
            if (rng() % 4 == 0)
                s += pick("-+");
            for (int n = int(rng() % 24); n > 0; --n)
                s += rng() % 12 == 0 ? pick(".x ") : pick("0123456789");
            if (rng() % 2 == 0)
            {
                s += pick("eE");
                if (rng() % 2 == 0)
                    s += pick("-+");
                // At most six exponent digits, which stays within what JUCE's reader can hold. The
                // count can also be 0, which yields unfinished forms such as "12e" or "12e-". The
                // junk added below contains no digit, so it cannot lengthen the exponent.
                for (int n = int(rng() % 7); n > 0; --n)
                    s += pick("0123456789");
            }
            if (rng() % 8 == 0)
                s += pick(".eE-x");
            text = juce::String(s);
        }
        if (!same(text))
        {
            ++mismatches;
            ADD_FAILURE() << "differs from JUCE on \"" << text << "\"";
        }
    }
}

TEST(XmlValues, FractionsColoursAndDefaultsPerNamingForm)
{
    auto e =
        juce::parseXML("<E PA=\"50000\" PB=\"-1\" PC=\"nan\" L1=\"0.25\" L2=\"inf\" L3=\"1e300\""
                       " H0=\"4.294967295e9\" H1=\"-5\" H2=\"5e10\" H3=\"nan\" H4=\"123.9\" B=\" yes\" N=\"no\"/>");
    ASSERT_NE(e, nullptr);
    // With true the reader uses the short naming form, whose fractions are whole numbers in units
    // of 1/100000: 50000 reads 0.5.
    const sgxml::AttrReader s(e.get(), true);
    EXPECT_FLOAT_EQ(s.read_frac("PA", 0.f), 0.5f);
    EXPECT_FLOAT_EQ(s.read_frac("PB", 0.3f), 0.3f); // -1 keeps the default
    EXPECT_FLOAT_EQ(s.read_frac("PC", 0.3f), 0.f);  // short form is integer text: "nan" reads 0
    EXPECT_FLOAT_EQ(s.read_frac("missing", 0.7f), 0.7f);
    // With false the reader uses the long form, whose fractions are decimal text taken as it
    // stands. The same PC="nan" that read 0 above now keeps the default.
    const sgxml::AttrReader l(e.get(), false);
    EXPECT_FLOAT_EQ(l.read_frac("L1", 0.f), 0.25f);
    EXPECT_FLOAT_EQ(l.read_frac("L2", 0.6f), 0.6f);
    EXPECT_FLOAT_EQ(l.read_frac("L3", 0.6f), 0.6f); // beyond float range
    EXPECT_FLOAT_EQ(l.read_frac("PC", 0.6f), 0.6f);
    // Colours are read as a floating number and then fitted to 32 bits: 4.294967295e9 is exactly
    // the largest value, -5 becomes 0, 5e10 becomes the largest value, and 123.9 loses its
    // fraction. NaN has no nearest colour and keeps the default 7.
    EXPECT_EQ(l.read_colour("H0", 7u), 4294967295u);
    EXPECT_EQ(l.read_colour("H1", 7u), 0u);
    EXPECT_EQ(l.read_colour("H2", 7u), 4294967295u);
    EXPECT_EQ(l.read_colour("H3", 7u), 7u);
    EXPECT_EQ(l.read_colour("H4", 7u), 123u);
    EXPECT_TRUE(l.read_bool("B", false));
    // The default is the opposite of the expected result, which proves that the attribute was
    // read.
    EXPECT_FALSE(l.read_bool("N", true));
    EXPECT_TRUE(l.read_bool("missing", true));
    EXPECT_DOUBLE_EQ(l.read_double("L2", 4.0), 4.0);

    // A reader without an element acts as if all attributes were missing, so callers need no null
    // check before reading.
    const sgxml::AttrReader none(nullptr, true);
    EXPECT_EQ(none.read_int("A", -1), -1);
    EXPECT_FLOAT_EQ(none.read_frac("PA", 0.25f), 0.25f);
    EXPECT_TRUE(none.read_text("E").isEmpty());
}

TEST(XmlValues, IndexedChildrenMatchPrefixIgnoringCaseAndKeepTheFirst)
{
    // Ten children: index 12 lies beyond their count, index 9 within it.
    auto e = juce::parseXML("<P><s1 k=\"a\"/><S1 k=\"b\"/><S01 k=\"c\"/><S-2/><SX3/><sh0/><S99999999999/><S2 "
                            "k=\"d\"/><S12 k=\"e\"/><s12 k=\"f\"/></P>");
    ASSERT_NE(e, nullptr);
    const sgxml::IndexedChildren idx(e.get(), "S");
    ASSERT_NE(idx.get(1).xml(), nullptr);
    // s1 and S1 both match index 1 when case is ignored. The one that comes first in the document
    // wins, hence "a" and not "b".
    EXPECT_EQ(idx.get(1).xml()->getStringAttribute("k"), "a");
    EXPECT_EQ(idx.get(0).xml(), nullptr); // "sh0" is not "S" + 0
    // An element named S-2 does exist, yet a negative index must find nothing.
    EXPECT_EQ(idx.get(-2).xml(), nullptr);
    ASSERT_NE(idx.get(2).xml(), nullptr);
    EXPECT_EQ(idx.get(2).xml()->getStringAttribute("k"), "d");
    ASSERT_NE(idx.get(12).xml(), nullptr);
    EXPECT_EQ(idx.get(12).xml()->getStringAttribute("k"), "e");
    EXPECT_EQ(idx.get(9).xml(), nullptr);
    EXPECT_EQ(idx.get(13).xml(), nullptr);
    // The same sh0 that was no match for the prefix "S" is number 0 under the prefix "SH".
    const sgxml::IndexedChildren sh(e.get(), "SH");
    EXPECT_NE(sh.get(0).xml(), nullptr);
    EXPECT_EQ(sgxml::find_child_ignore_case(e.get(), "SX3"), e->getChildElement(4));
    EXPECT_EQ(sgxml::find_child_ignore_case(nullptr, "SX3"), nullptr);
}

// The index answers every lookup as the element itself does: the first attribute of a name, an empty
// value as present, an absent name as null, in a JUCE tree and in a plain document alike; an element
// with more attributes than it holds stays unindexed and the reader still reads it.
TEST(XmlValues, AttributeIndexAnswersAsTheElementDoes)
{
    std::string text = "<r";
    for (int i = 0; i < 120; ++i)
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    // These five bring the first element to 125 attributes, which the index still holds, while the
    // second element with 300 goes beyond it. A and a differ in case alone, and dup appears twice
    // to show which one is found.
    text += " e=\"\" A=\"upper\" a=\"short\" dup=\"first\" dup=\"second\"/>";
    std::string wide = "<w";
    for (int i = 0; i < 300; ++i)
        wide += " b" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    wide += "/>";
    // Besides the names that exist, the probes hold near misses: the empty name, the element's own
    // name, a bare prefix, "a00" beside "a0", and "b300", one past the last.
    std::vector<std::string> probes { "e", "A", "a", "dup", "", "a120", "a1000", "b", "r", "a00", "b299", "b300" };
    for (int i = 0; i < 130; ++i)
        probes.push_back(std::string(1, 'a').append(std::to_string(i)));
    for (const std::string* one : { &text, &wide })
    {
        const std::string& source = *one;
        auto tree = juce::parseXML(source);
        ASSERT_NE(tree, nullptr);
        const auto bytes = xml_reference::binary_block(source) + '\0';
        juce::MemoryBlock block(bytes.data(), bytes.size());
        const auto plain = sgxml::read_binary_document(std::move(block));
        ASSERT_TRUE(plain);
        for (const sgxml::Element e : { sgxml::Element(tree.get()), plain.root() })
        {
            const sgxml::AttrIndex index(e);
            EXPECT_EQ(index.indexed(), one == &text);
            sgxml::AttrReader indexed(e, false), direct(e, false);
            // The two readers differ in this one call, so a difference below comes from the index.
            // The index is handed over by address and is declared before the readers, so it
            // outlives them.
            indexed.use_index(&index);
            for (const auto& name : probes)
            {
                SCOPED_TRACE(name);
                if (index.indexed())
                {
                    EXPECT_EQ(index.find(name.c_str()), e.attribute(name.c_str()));
                }
                // The attributes count upwards from 0, so the default -7 cannot be mistaken for a
                // stored value.
                EXPECT_EQ(indexed.read_int(name.c_str(), -7), direct.read_int(name.c_str(), -7));
                EXPECT_EQ(indexed.has(name.c_str()), direct.has(name.c_str()));
            }
        }
    }
}

} // namespace
