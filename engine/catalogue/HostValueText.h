// Value-to-text functions of the continuous host parameters, one per own unit code 0..126.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

// Entry k turns a host value 0..100 into the long text of unit k at host value x 0.01, limited to
// 0..1. The maximum length is ignored: the host gets the whole text. Built at static
// initialisation and never changed; the entries hold no state, so copies are as good as the table.
extern const std::array<std::function<juce::String(float, int)>, 127> valueToKALP_UNIT;

namespace tessmar::catalogue
{
// The entry a host parameter of this unit code uses: the unit's own for 0..126, unit 7's otherwise.
const std::function<juce::String(float, int)>& host_value_to_text(int unit) noexcept;
} // namespace tessmar::catalogue
