// Repaints asked for during the timer service's run, handed to their windows together.
//
// Each area a window is asked to repaint is rendered and copied to the screen on its own, and on X11
// every copy costs a request and a reply that wakes the message thread. Components whose timers
// tick together (the two level meters) ask through here: while a batch is open the requests wait,
// and when it closes those lying close in one window go out as one area. Outside a batch a
// component repaints at once. Message thread only; nothing is allocated per request.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessmar::gui::repaint_batch
{

// Who takes a closing batch's areas, each in its window's top-level component: true when it has put
// the area on the screen itself. Without one, or when it declines, the window repaints the area.
// `done` (may be null) follows the last area of each batch the painter was handed.
using Painter = bool (*)(juce::Component& window, juce::Rectangle<int> area);
using PainterDone = void (*)();
void set_painter(Painter painter, PainterDone done = nullptr) noexcept;

// The timer service opens a batch for each run and closes it at the end; nested opens count.
void open() noexcept;
void close();

// A repaint of `area` of `component`, in its own coordinates: what component.repaint(area) asks of
// its window, clipped the same way, deferred while a batch is open. Cached images below the window
// are told at once, as the component's own repaint would tell them.
void repaint(juce::Component& component, juce::Rectangle<int> area);

} // namespace tessmar::gui::repaint_batch
