// The editor window's size rules, as pure functions of the display, the layout ratio and the
// remembered height, and the guarded reader of the remembered-height file.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace tessmar::editor
{

struct WindowSize
{
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The display area the window is sized from: the tallest non-empty user area (the first of the
// greatest height), each side raised to 400 when it is 400 or less; 400 x 400 without any area.
WindowSize display_area(const juce::Array<juce::Rectangle<int>>& user_areas);

// The panel's width-to-height proportion as the editor uses it. The structure's proportion comes
// from a document, a preset or a host state: one the window could not hold (a panel thousands of
// pixels tall, or one a few pixels high) is limited to 2..20; a zero, negative or non-finite one
// gives the default 6.5.
float usable_panel_ratio(float ratio);

// Width-to-height aspect of the whole window: a panel at `layout_ratio` under a preset bar that is
// 68 units high at a width of 2000 units.
double window_aspect(float layout_ratio);

// The smallest window the resize corner and the host may make: trunc(200 a) x 200.
WindowSize minimum_window_size(double aspect);

// The host's resize limits set before the own constrainer replaces JUCE's default one.
WindowSize host_maximum_size(const WindowSize& display);

// A remembered height counts from 30 to 1000; anything else is "none" (0).
constexpr int kMinRememberedHeight = 30;
constexpr int kMaxRememberedHeight = 1000;
bool is_valid_remembered_height(int height);

// The first window size: from a valid remembered height when it fits 0.777 of the display width
// (0.777 of the width when it does not), else 0.55 of the display width at the window's aspect. A
// remembered height below the window's own minimum (an editor a host once squeezed) is no height:
// the resize corner could not make such a window either.
WindowSize initial_window_size(const WindowSize& display, double aspect, int remembered_height);

// Leading blanks, an optional sign and decimal digits, as atoi reads them; the value saturates at the
// int range; a text without digits gives 0.
int parse_decimal(const char* text, size_t length);

// The height stored in "last_resized_H.txt": only a small regular file is read (a folder, FIFO or
// device, also behind a link, or a file longer than kHeightFileReadLimit counts as missing). 0 when
// there is no valid height.
constexpr size_t kHeightFileReadLimit = 1024;
int read_remembered_height(const juce::File& file);

} // namespace tessmar::editor
