// The one clock, modifier and key source of every GUI timer.
//
// Animations move by elapsed milliseconds, and a few timers poll the keyboard modifiers and keys (on
// X11 they come only from events to our own windows). All are read here, so tests and the editor
// host can replace them and run animations deterministically. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tessmar::gui
{

class GuiClock
{
public:
    using MsSource = std::function<uint32_t()>;
    using ModifierSource = std::function<juce::ModifierKeys()>;
    using KeySource = std::function<bool(int key_code)>;

    // juce::Time::getMillisecondCounter unless replaced.
    static uint32_t now_ms();
    // True while now_ms reads the system's millisecond counter.
    static bool is_system_ms();
    // juce::ModifierKeys::currentModifiers unless replaced.
    static juce::ModifierKeys modifiers();
    // The buttons and keys held at this moment (juce::ModifierKeys::getCurrentModifiersRealtime) unless
    // replaced, for a click handled after its release.
    static juce::ModifierKeys modifiers_realtime();
    // Whether a key (a juce::KeyPress code) is held. Without a replacement it asks the window system,
    // which knows keys only while `window_shown` (one of our windows is on screen).
    static bool key_down(int key_code, bool window_shown);

    // An empty function restores the system source.
    static void set_ms_source(MsSource source);
    static void set_modifier_source(ModifierSource source);
    static void set_key_source(KeySource source);
};

// A hand-driven clock and modifier state, installed for the object's life.
class ManualGuiClock
{
public:
    explicit ManualGuiClock(uint32_t start_ms = 1000);
    ~ManualGuiClock();
    ManualGuiClock(const ManualGuiClock&) = delete;
    ManualGuiClock& operator=(const ManualGuiClock&) = delete;

    void set(uint32_t ms) noexcept { _now = ms; }
    void advance(uint32_t ms) noexcept { _now += ms; }
    uint32_t now() const noexcept { return _now; }
    void set_modifiers(juce::ModifierKeys mods) noexcept { _mods = mods; }

private:
    uint32_t _now;
    juce::ModifierKeys _mods;
};

} // namespace tessmar::gui
