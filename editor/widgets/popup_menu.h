// The one look every popup menu of the editor shares, and the menu that carries it.
//
// Menus open asynchronously, so the caller's menu object is usually gone while its window is still
// up, and JUCE's menu holds its look only by weak reference. The look is therefore one object per
// process, held by every menu and by every open menu's callback until that menu closes. Message
// thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tessmar::gui
{

class PopupMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 background_argb = 0xff0a0c0e;
    static constexpr juce::uint32 text_argb = 0xffe5e5e5;
    static constexpr juce::uint32 tick_gradient_start_argb = 0x2be8fbe8;
    static constexpr juce::uint32 tick_gradient_end_argb = 0xcce8fbe8;
    static constexpr float font_height = 20.0f;

    // The embedded menu typeface, made once per process.
    PopupMenuLookAndFeel();
    // A given typeface; null stands for one that failed to load (the default font is used).
    explicit PopupMenuLookAndFeel(juce::Typeface::Ptr face);
    ~PopupMenuLookAndFeel() override;

    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool is_separator, bool is_active,
                           bool is_highlighted, bool is_ticked, bool has_sub_menu, const juce::String& text,
                           const juce::String& shortcut_text, const juce::Drawable* icon,
                           const juce::Colour* text_colour) override;
    juce::Font getPopupMenuFont() override;

    const juce::Typeface::Ptr& typeface() const noexcept { return _face; }

private:
    juce::Typeface::Ptr _face;
};

class CustomPopupMenu : public juce::PopupMenu
{
public:
    CustomPopupMenu();
    ~CustomPopupMenu();
    CustomPopupMenu(const CustomPopupMenu&) = delete;
    CustomPopupMenu& operator=(const CustomPopupMenu&) = delete;

    // Opens the menu and returns at once; `on_result` gets the chosen id (0 when dismissed). The
    // look stays alive until the menu has closed, even when this object is destroyed first.
    void show_async(const juce::PopupMenu::Options& options, std::function<void(int)> on_result);

    PopupMenuLookAndFeel& look() noexcept { return *_look; }

private:
    juce::SharedResourcePointer<PopupMenuLookAndFeel> _look;
};

} // namespace tessmar::gui
