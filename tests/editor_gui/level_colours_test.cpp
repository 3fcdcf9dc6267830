// The shape editor's level palette against its colours worked out here from hue, grey and weight.
#include "shape_editor/level_colours.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{

using tessmar::editor::_get_Level_Color;

// Channels are signed ints so that mix can subtract the grey and get a negative difference.
struct Rgb
{
    int r, g, b;
};

// Hue (saturation and brightness 1) to 8-bit channels, sector by sector.
Rgb hue_rgb(double h)
{
    // Subtracting the floor wraps any hue into 0 to 1, then six sectors are counted off. Hue 0.12
    // gives 0.72: sector 0, f 0.72, so green rises to 184.
    const double scaled = 6.0 * (h - std::floor(h));
    const int sector = static_cast<int>(std::floor(scaled));
    const double f = scaled - sector;
    const int up = static_cast<int>(std::lround(255.0 * f));
    const int down = static_cast<int>(std::lround(255.0 * (1.0 - f)));
    switch (sector)
    {
        case 0:
            return { 255, up, 0 };
        case 1:
            return { down, 255, 0 };
        case 2:
            return { 0, 255, up };
        case 3:
            return { 0, down, 255 };
        case 4:
            return { up, 0, 255 };
        // Sector 5: hue 0.9 scales to 5.4, so blue falls to 153.
        default:
            return { 255, 0, down };
    }
}

// A grey moved towards c with weight a/256, rounding towards minus infinity.
int mix(int grey, int c, int a)
{
    // The floor matters where c is below the grey: 146 towards 0 at weight 54 is -30.8, which
    // becomes -31 and gives 115. Truncation would give 116.
    return grey + static_cast<int>(std::floor(static_cast<double>((c - grey) * a) / 256.0));
}

juce::uint32 expected_argb(int index)
{
    const double light_hues[] = { 0.0, 0.12, 0.4, 0.6, 0.8, 0.02, 0.3, 0.5, 0.7, 0.9 };
    const double dark_hues[] = { 0.0, 0.2, 0.4, 0.6, 0.8, 0.1, 0.3, 0.5, 0.7, 0.9 };
    if (index < 0 || index > 19)
        return 0xff000000u | 0x8d8d8du;
    const bool dark = index >= 10;
    // The cast drops the fraction: light grey is 146 and dark grey 85. The weights below are
    // rounded instead, to 54 and 69.
    const int grey = static_cast<int>(255.0 / (dark ? 2.999 : 1.735));
    const int a = static_cast<int>(std::lround(255.0 * (dark ? 0.27 : 0.21)));
    const Rgb c = hue_rgb(dark ? dark_hues[index - 10] : light_hues[index]);
    return 0xff000000u | static_cast<juce::uint32>(mix(grey, c.r, a) << 16) |
           static_cast<juce::uint32>(mix(grey, c.g, a) << 8) | static_cast<juce::uint32>(mix(grey, c.b, a));
}

TEST(LevelColours, EveryIndexMatchesTheWorkedOutColour)
{
    for (int index = -1; index <= 22; ++index)
        EXPECT_EQ(_get_Level_Color(index).getARGB(), expected_argb(index)) << index;
    // Extreme indices would overflow in a lookup that did arithmetic before its range check.
    for (const int index : { INT_MIN, INT_MIN + 1, -20, 1000, INT_MAX })
        EXPECT_EQ(_get_Level_Color(index).getARGB(), 0xff8d8d8du) << index;
}

TEST(LevelColours, KnownColoursAndTheRowsHueDifference)
{
    const auto first = _get_Level_Color(0);
    EXPECT_EQ(first.getARGB(), 0xffa87373u);                // 168, 115, 115
    EXPECT_EQ(_get_Level_Color(10).getARGB(), 0xff823e3eu); // 130, 62, 62
    for (const int index : { 20, 21, 22, -1 })
        EXPECT_EQ(_get_Level_Color(index).getARGB(), 0xff8d8d8du) << index;
    // The two rows differ in hue only at positions 1 and 5.
    for (int i = 0; i < 10; ++i)
    {
        // Mixing with grey keeps the hue apart from rounding, hence the 0.02 tolerance. Position 1
        // compares 0.12 with 0.2 and position 5 compares 0.02 with 0.1.
        const float light = _get_Level_Color(i).getHue();
        const float dark = _get_Level_Color(10 + i).getHue();
        if (i == 1 || i == 5)
            EXPECT_GT(std::abs(light - dark), 0.03f) << i;
        else
            EXPECT_NEAR(light, dark, 0.02f) << i;
    }
}

} // namespace
