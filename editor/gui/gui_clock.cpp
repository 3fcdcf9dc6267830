/*
 * Routes time, modifier and key queries through three replaceable functions held as function-local
 * statics. Each query calls its replacement when one is set and otherwise asks JUCE, so passing an
 * empty function to a setter brings the system source back. ManualGuiClock fills the time and
 * modifier slots for its lifetime and leaves the key slot alone.
 */
#include "gui_clock.h"

namespace tessmar::gui
{
namespace
{
GuiClock::MsSource& ms_source()
{
    static GuiClock::MsSource source;
    return source;
}

GuiClock::ModifierSource& modifier_source()
{
    static GuiClock::ModifierSource source;
    return source;
}

GuiClock::KeySource& key_source()
{
    static GuiClock::KeySource source;
    return source;
}
} // namespace

uint32_t GuiClock::now_ms()
{
    const auto& source = ms_source();
    return source ? source() : juce::Time::getMillisecondCounter();
}

bool GuiClock::is_system_ms()
{
    return !ms_source();
}

juce::ModifierKeys GuiClock::modifiers()
{
    const auto& source = modifier_source();
    return source ? source() : juce::ModifierKeys::currentModifiers;
}

juce::ModifierKeys GuiClock::modifiers_realtime()
{
    const auto& source = modifier_source();
    return source ? source() : juce::ModifierKeys::getCurrentModifiersRealtime();
}

bool GuiClock::key_down(int key_code, bool window_shown)
{
    const auto& source = key_source();
    // A replacement decides alone; window_shown matters only for the system query.
    if (source)
        return source(key_code);
    return window_shown && juce::KeyPress::isKeyCurrentlyDown(key_code);
}

void GuiClock::set_key_source(KeySource source)
{
    key_source() = std::move(source);
}

void GuiClock::set_ms_source(MsSource source)
{
    ms_source() = std::move(source);
}

void GuiClock::set_modifier_source(ModifierSource source)
{
    modifier_source() = std::move(source);
}

ManualGuiClock::ManualGuiClock(uint32_t start_ms)
    : _now(start_ms)
{
    // The lambdas hold this, so the object must stay put until its destructor clears them.
    GuiClock::set_ms_source([this] { return _now; });
    GuiClock::set_modifier_source([this] { return _mods; });
}

ManualGuiClock::~ManualGuiClock()
{
    // Restores the system sources, not ones set before construction.
    GuiClock::set_ms_source({});
    GuiClock::set_modifier_source({});
}

} // namespace tessmar::gui
