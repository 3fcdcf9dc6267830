// The shape editor's tool icons: a sheet of 22 columns of 64 x 64 cells in two rows, the icons of
// buttons that are on at the top (dark on their light face), of buttons that are off below (light
// on dark). Column 0 stays empty.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

constexpr int tool_sheet_columns = 22;
constexpr juce::uint32 tool_sheet_on_face = 0xffc1c0cc;
constexpr juce::uint32 tool_sheet_off_face = 0xff16191b;

juce::Image draw_tool_sheet();
