// The whole X screen as the X server holds it: every window, the editor's message boxes and menus
// included, where they are. Read through a connection of its own.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace editor_host
{

// An empty image and `error` set when there is no X server or it refuses.
juce::Image capture_x_screen(juce::String& error);

// Where the X server has the pointer now, on the screen; none without an X server. JUCE's own
// position adds what a drag in unbounded mode has moved beyond the pointer.
std::optional<juce::Point<int>> x_pointer_position();

} // namespace editor_host
