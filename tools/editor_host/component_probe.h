// Looking into the editor's windows for the script: components by name, when each last painted,
// their bounds, and the items of an open popup menu. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace editor_host
{

// Notes, for every component below `root` that has no cached image of its own, the GUI clock's
// time of its last paint. What it paints is unchanged. Components added later are taken in by the
// next call.
void watch_paints(juce::Component& root);
std::optional<uint32_t> last_paint_ms(juce::Component& component);
// When its last paint began and ended, in high-resolution ticks (juce::Time); none before the first.
std::optional<std::pair<int64_t, int64_t>> last_paint_ticks(juce::Component& component);

// The component below `root` (or `root` itself) whose component ID is `name`; null when none.
juce::Component* find_component(juce::Component& root, const juce::String& name);

// "X Y W H", as the probes write places.
juce::String rect(juce::Rectangle<int> r);

// One line per visible component of `root`'s tree, depth first: "component PATH X Y W H painted
// MS|never", with PATH the components' IDs (or class names) from `root` down and the bounds in
// `root`'s coordinates. Then one line per other window on the desktop: "window PATH X Y W H" in
// screen coordinates.
juce::String describe_components(juce::Component& root);

// Picks an item of the topmost open popup menu: `which` is its position among the menu's items
// (from 1) or its text. Returns an error text, empty when the item was picked.
juce::String pick_menu_item(const juce::String& which);

} // namespace editor_host
