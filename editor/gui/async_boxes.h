// Message boxes and OK/Cancel questions without modal loops.
//
// Each call returns at once. Boxes are shown one at a time: a box asked for while another is open
// waits in a queue and appears when the open one closes. What the caller would do "after the box"
// runs in a callback, and only after the callback has re-resolved its target: the component,
// element or file that the box was about may be gone by the time the user answers, and then the
// action is dropped. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tessmar::gui
{

class AsyncBoxes
{
public:
    // Returns true while the box's target still exists; an empty function means "always".
    using Resolver = std::function<bool()>;

    // An information box with one "OK" button; `on_close` (may be empty) runs after it closes.
    static void show_message(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                             Resolver resolve = {}, std::function<void()> on_close = {});

    // A question with "OK" and "Cancel" (or the given texts). `action` receives true for OK.
    static void show_ok_cancel(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                               Resolver resolve, std::function<void(bool ok)> action,
                               const juce::String& ok_text = "OK", const juce::String& cancel_text = "Cancel");

    // A window without icon asking for one line of text: a field named `field` holding `initial`
    // under `label`, with `ok_text` (Return) and `cancel_text` (Escape). `action` receives true for
    // OK and the field's text.
    static void ask_text(const juce::String& title, const juce::String& text, const juce::String& field,
                         const juce::String& initial, const juce::String& label, Resolver resolve,
                         std::function<void(bool ok, const juce::String& typed)> action,
                         const juce::String& ok_text = "OK", const juce::String& cancel_text = "Cancel");

    // The box on screen, or null.
    static juce::AlertWindow* showing();
    // What the box on screen was asked with (title, message, icon); empty options when none is open.
    static juce::MessageBoxOptions showing_options();
    // Boxes waiting behind the one on screen.
    static int queued();
    // Closes the box on screen as if the given button result were chosen (1 OK, 0 Cancel or the
    // single button); returns false when no box is open. Used by the editor host and tests.
    static bool answer(int result);
    // The same after typing `typed` into the box's text field (when it has one).
    static bool answer(int result, const juce::String& typed);
};

} // namespace tessmar::gui
