/*
 * Generates one text function per unit code at compile time and keeps them in a table, so a lookup
 * by unit returns a callable that needs only the host value.
 */
#include "catalogue/HostValueText.h"

#include "catalogue/UnitText.h"

#include <utility>

namespace
{

template <int K>
juce::String host_text(float value, int /*maximumLength*/)
{
    float n = value * 0.01f;
    if (n < 0.0f)
        n = 0.0f;
    if (n > 1.0f)
        n = 1.0f;
    juce::String text;
    UNIT_get_LABEL(false, text, K, n);
    return text;
}

template <int... K>
std::array<std::function<juce::String(float, int)>, sizeof...(K)> make_table(std::integer_sequence<int, K...>)
{
    return { std::function<juce::String(float, int)>(&host_text<K>)... };
}

} // namespace

const std::array<std::function<juce::String(float, int)>, 127> valueToKALP_UNIT =
    make_table(std::make_integer_sequence<int, 127>());

namespace tessmar::catalogue
{
const std::function<juce::String(float, int)>& host_value_to_text(int unit) noexcept
{
    // The unsigned cast turns negatives into huge numbers, so one comparison covers both ends: -1
    // and 10000 both get entry 7.
    return valueToKALP_UNIT[static_cast<unsigned>(unit) < 127u ? static_cast<size_t>(unit) : 7u];
}
} // namespace tessmar::catalogue
