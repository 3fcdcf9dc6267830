// The host's value-to-text table: entry k is unit k's long text at host value / 100, limited.
#include "catalogue/HostValueText.h"
#include "catalogue/UnitText.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// The reference text: the unit's long form, chosen by the false argument, for a value that is
// already normalised.
juce::String long_text(int unit, float v)
{
    juce::String s;
    UNIT_get_LABEL(false, s, unit, v);
    return s;
}

TEST(HostValueText, EveryEntryShowsItsUnitsTextAtHostValueOverHundred)
{
    ASSERT_EQ(valueToKALP_UNIT.size(), 127u);
    for (int k = 0; k < 127; ++k)
    {
        SCOPED_TRACE("unit " + std::to_string(k));
        const auto& fn = valueToKALP_UNIT[static_cast<size_t>(k)];
        // An empty function object would throw when called, so the test stops here with the unit
        // number instead.
        ASSERT_TRUE(static_cast<bool>(fn));
        EXPECT_EQ(fn(50.0f, 100), long_text(k, 0.5f));
        EXPECT_EQ(fn(0.0f, 100), long_text(k, 0.0f));
        EXPECT_EQ(fn(100.0f, 100), long_text(k, 1.0f));
        // The expected value is the float product 37 * 0.01f. A division by 100 can round
        // differently, and a changed last bit may show in the text.
        EXPECT_EQ(fn(37.0f, 100), long_text(k, 37.0f * 0.01f));
        // Limited to 0..1.
        EXPECT_EQ(fn(-20.0f, 100), long_text(k, 0.0f));
        EXPECT_EQ(fn(250.0f, 100), long_text(k, 1.0f));
        // A NaN passes through a plain pair of comparisons unchanged, so this pins that it ends up
        // as 0.
        EXPECT_EQ(fn(std::numeric_limits<float>::quiet_NaN(), 100), long_text(k, 0.0f));
        // The maximum length is not applied.
        EXPECT_EQ(fn(50.0f, 4), long_text(k, 0.5f));
    }
    EXPECT_EQ(valueToKALP_UNIT[7](50.0f, 4), "50.0 %");
    EXPECT_EQ(valueToKALP_UNIT[30](50.0f, 100), "");
    EXPECT_EQ(valueToKALP_UNIT[5](100.0f, 100), "Futur5");
}

TEST(HostValueText, CodesOutsideTheOwnUnitsUseUnitSeven)
{
    using tessmar::catalogue::host_value_to_text;
    // The list has both neighbours of the range 0 to 126, the extremes, and library codes such as
    // 10502. All of them fall back to unit 7, where 25 becomes 0.25 and reads "25.0 %".
    for (const int unit : { 127, -1, 10000, 10502, 9999, INT32_MAX })
        EXPECT_EQ(host_value_to_text(unit)(25.0f, 100), "25.0 %") << unit;
    EXPECT_EQ(host_value_to_text(5)(0.0f, 100), "---");
    // A copy is as good as the entry.
    const auto copy = valueToKALP_UNIT[14];
    EXPECT_EQ(copy(50.0f, 100), "-6.0 dB");
}

} // namespace
