/*
 * Looks up a hue and a row for the index and mixes a little of that hue into the row's grey.
 */
#include "shape_editor/level_colours.h"

#include <array>

namespace tessmar::editor
{

namespace
{

struct Level
{
    float hue;
    bool dark;
};

// Both rows share the hue order except at positions 1 and 5.
constexpr std::array<Level, 20> kLevels { {
    { 0.0f, false },  { 0.12f, false }, { 0.4f, false }, { 0.6f, false }, { 0.8f, false },
    { 0.02f, false }, { 0.3f, false },  { 0.5f, false }, { 0.7f, false }, { 0.9f, false },
    { 0.0f, true },   { 0.2f, true },   { 0.4f, true },  { 0.6f, true },  { 0.8f, true },
    { 0.1f, true },   { 0.3f, true },   { 0.5f, true },  { 0.7f, true },  { 0.9f, true },
} };

} // namespace

juce::Colour _get_Level_Color(int index) noexcept
{
    // Unsigned, so a negative index falls back too.
    const auto i = static_cast<unsigned>(index);
    // The check must precede the table access; -1 has become a huge value here and gets the plain
    // grey.
    if (i >= kLevels.size())
        return juce::Colours::white.darker(0.8f);
    const Level& level = kLevels[i];
    const juce::Colour hue(level.hue, 1.0f, 1.0f, static_cast<juce::uint8>(0xff));
    // A larger darker amount gives a deeper grey, about 85 of 255 for the dark row against 146,
    // and the dark row takes slightly more of the hue.
    return level.dark ? juce::Colours::white.darker(1.999f).interpolatedWith(hue, 0.27f)
                      : juce::Colours::white.darker(0.735f).interpolatedWith(hue, 0.21f);
}

} // namespace tessmar::editor
