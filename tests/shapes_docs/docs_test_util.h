// Helpers shared by the shape-document tests: fixtures, fresh generators, curve comparison.
#pragma once

#include "SG.h"
#include "curve_fixtures.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace docs_test
{

// TESSMAR_TEST_DATA_DIR has to be a string literal, since it is joined to the folder name at
// compile time.
inline juce::File fixture(const std::string& name)
{
    return juce::File(TESSMAR_TEST_DATA_DIR "/shapes_docs").getChildFile(name);
}

// Uses EXPECT_NE because gtest's ASSERT macros need a void function; on a parse failure the test
// is marked failed, but the caller still gets null and goes on.
inline std::unique_ptr<juce::XmlElement> fixture_xml(const std::string& name)
{
    auto e = juce::parseXML(fixture(name));
    EXPECT_NE(e, nullptr) << name;
    return e;
}

inline std::unique_ptr<juce::XmlElement> xml(const std::string& text)
{
    auto e = juce::parseXML(juce::String::fromUTF8(text.data(), int(text.size())));
    EXPECT_NE(e, nullptr) << text;
    return e;
}

struct SGDeleter
{
    void operator()(SG* sg) const { delete sg; }
};
using SGPtr = std::unique_ptr<SG, SGDeleter>;

inline SGPtr fresh_sg()
{
    return SGPtr(SG::create_new());
}

using tessmar_test::make_store;
using tessmar_test::Seg;
using tessmar_test::segments_of;

// Exact comparison: the formats promise bit-for-bit values after one write-read cycle.
inline void expect_segments(const KALP_SHAPE_Store* s, const std::vector<Seg>& expected)
{
    const auto got = segments_of(s);
    // Leaves this function, not the calling test, and keeps the index loop inside both vectors.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_EQ(got[i].x0, expected[i].x0);
        EXPECT_EQ(got[i].y0, expected[i].y0);
        EXPECT_EQ(got[i].c1, expected[i].c1);
        EXPECT_EQ(got[i].c2, expected[i].c2);
        EXPECT_EQ(got[i].x1, expected[i].x1);
        EXPECT_EQ(got[i].y1, expected[i].y1);
    }
}

// Compares the three curve settings, then the segments through expect_segments, all with exact
// equality. A null curve fails and returns before it is read.
inline void expect_same_curve(const KALP_SHAPE_Store* a, const KALP_SHAPE_Store* b)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->ST, b->ST);
    EXPECT_EQ(a->SP, b->SP);
    EXPECT_EQ(a->LI, b->LI);
    expect_segments(a, segments_of(b));
}

inline const std::vector<Seg> straight_line = { { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } };

// Values as the readers store them: x = n / 64 and v = n x 0.00001, in double, then float.
inline float x64(double n)
{
    return float(n * 0.015625);
}
inline float v1e5(double n)
{
    // 0.00001 has no exact binary form, so multiplying here and dividing by 100000 can differ in
    // the last bit of the double; the 1/64 in x64 is exact, as in x64(16) = 0.25.
    return float(n * 0.00001);
}

} // namespace docs_test
