/*
 * Computes window sizes from the display, the panel's ratio and a stored height. The aspect from
 * window_aspect feeds both the minimum and the initial size, and a display size such as
 * display_area returns feeds the host maximum and the initial size. read_remembered_height reports
 * a missing or invalid height as 0, which initial_window_size takes as no height. Nothing is kept
 * between calls.
 */
#include "window_size.h"

#include "platform_paths.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

namespace tessmar::editor
{
namespace
{
// The golden section as the single-precision constant widened to double.
constexpr double kGolden = static_cast<double>(1.618f);
constexpr double kBarUnits = 68.0;
constexpr double kWidthUnits = 2000.0;
} // namespace

WindowSize display_area(const juce::Array<juce::Rectangle<int>>& user_areas)
{
    const juce::Rectangle<int>* tallest = nullptr;
    for (const auto& area : user_areas)
        if (!area.isEmpty() && (tallest == nullptr || area.getHeight() > tallest->getHeight()))
            tallest = &area;
    if (tallest == nullptr)
        return { 400, 400 };
    return { tallest->getWidth() <= 400 ? 400 : tallest->getWidth(),
             tallest->getHeight() <= 400 ? 400 : tallest->getHeight() };
}

float usable_panel_ratio(float ratio)
{
    // NaN fails both comparisons inside clamp and would pass through it, so it is caught first.
    if (!std::isfinite(ratio) || ratio <= 0.0f)
        return 6.5f;
    return std::clamp(ratio, 2.0f, 20.0f);
}

double window_aspect(float layout_ratio)
{
    // A ratio of 6.5 gives 2000 / (307.69 + 68), about 5.32, and from that a minimum window of
    // 1064 x 200.
    return kWidthUnits / (kWidthUnits / static_cast<double>(layout_ratio) + kBarUnits);
}

WindowSize minimum_window_size(double aspect)
{
    return { static_cast<int>(200.0 * aspect), 200 };
}

WindowSize host_maximum_size(const WindowSize& display)
{
    // A 1920 x 1080 display gives x = min(1080, 1186) = 1080, then w = 1677 and h = 1036.
    const int x = std::min(display.height, static_cast<int>(display.width / kGolden));
    // 0.96 and 1.618 as single-precision values, multiplied in double precision.
    const int w = static_cast<int>(x * (static_cast<double>(0.96f) * kGolden));
    const int h = static_cast<int>(w / kGolden);
    return { std::max(w, 400), std::max(h, 247) };
}

bool is_valid_remembered_height(int height)
{
    return height >= kMinRememberedHeight && height <= kMaxRememberedHeight;
}

WindowSize initial_window_size(const WindowSize& display, double aspect, int remembered_height)
{
    // Both limits come from the display's width; its height plays no part. At 1920 and an aspect
    // of 5.3235 they are 1491 and 280, so a remembered 250 opens at 1330 x 250 and a remembered
    // 300 at 1491 x 280.
    const double w_limit = static_cast<double>(static_cast<int>(0.777 * display.width));
    const double h_limit = static_cast<double>(static_cast<int>(0.777 * display.width / aspect));
    double width = 0.0;
    double height = 0.0;
    // The minimum height is 200 at every aspect, so in effect heights from 200 to 1000 count.
    if (is_valid_remembered_height(remembered_height) && remembered_height >= minimum_window_size(aspect).height)
    {
        height = remembered_height;
        width = aspect * remembered_height;
        if (height > h_limit || width > w_limit)
        {
            width = w_limit;
            height = h_limit;
        }
    }
    else
    {
        width = 0.55 * display.width;
        height = 0.55 * display.width / aspect;
    }
    return { static_cast<int>(width), static_cast<int>(height) };
}

int parse_decimal(const char* text, size_t length)
{
    size_t i = 0;
    // The cast matters because isspace is undefined for negative char values.
    while (i < length && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        // Capping at each digit keeps long runs of digits from overflowing. The cap is one above
        // INT_MAX so that its negation is exactly INT_MIN; the positive case is trimmed at the
        // return.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(std::min<long long>(value, INT_MAX));
}

int read_remembered_height(const juce::File& file)
{
    juce::String text;
    if (!_read_small_regular_file(file, kHeightFileReadLimit, text))
        return 0;
    const int height = parse_decimal(text.toRawUTF8(), text.getNumBytesAsUTF8());
    return is_valid_remembered_height(height) ? height : 0;
}

} // namespace tessmar::editor
