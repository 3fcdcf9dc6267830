/*
 * Draws popup menu rows and opens menus whose look can outlive them. A row is drawn from one
 * rectangle that shrinks step by step: background first, then the side margins, the icon or tick
 * strip cut from the left, the submenu arrow cut from the right, and last the two texts in what is
 * left. The order of these cuts therefore decides the layout. The menu class lends the shared look
 * to the framework's menu and takes it back on destruction.
 */
#include "widgets/popup_menu.h"

#include "gui/fonts.h"

#include <algorithm>
#include <cmath>

namespace tessmar::gui
{

namespace
{

// Nearest integer, halves to the even neighbour (the default rounding mode).
int round_even(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

juce::Colour with_alpha_times(juce::Colour c, float factor)
{
    // The clamp keeps the cast to eight bits in range, since casting a float outside it is
    // undefined. Alpha 255 at factor 0.5 gives 127.5, which rounds to the even 128.
    const float a = std::nearbyint(static_cast<float>(c.getAlpha()) * factor);
    return c.withAlpha(static_cast<juce::uint8>(std::clamp(a, 0.0f, 255.0f)));
}

} // namespace

PopupMenuLookAndFeel::PopupMenuLookAndFeel()
    : PopupMenuLookAndFeel(gui::typeface(Face::menu))
{
}

PopupMenuLookAndFeel::PopupMenuLookAndFeel(juce::Typeface::Ptr face)
    : _face(std::move(face))
{
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(background_argb));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::grey);
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour(juce::PopupMenu::textColourId, juce::Colour(text_argb));
}

PopupMenuLookAndFeel::~PopupMenuLookAndFeel() = default;

juce::Font PopupMenuLookAndFeel::getPopupMenuFont()
{
    if (_face == nullptr)
        return juce::Font(font_height);
    juce::Font f(_face);
    f.setHeight(font_height);
    return f;
}

void PopupMenuLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool is_separator,
                                             bool is_active, bool is_highlighted, bool is_ticked, bool has_sub_menu,
                                             const juce::String& text, const juce::String& shortcut_text,
                                             const juce::Drawable* icon, const juce::Colour* text_colour)
{
    const int area_w = std::max(area.getWidth(), 0);
    const int area_h = std::max(area.getHeight(), 0);

    if (is_separator)
    {
        const int x = area.getX() + 5;
        const int w = std::max(area_w, 10) - 10;
        // Puts the line at the middle row: height 10 gives 4.5, rounded to 4. Height 0 ends as
        // drop 0 with no row left below it, so the rectangle drawn is empty.
        const int drop = std::clamp(round_even(static_cast<float>(area_h) * 0.5f - 0.5f), 0, area_h);
        const int left = area_h - drop;
        g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(static_cast<juce::uint8>(0x4c)));
        g.fillRect(x, area.getY() + drop, w, left > 0 ? 1 : 0);
        return;
    }

    const juce::Colour base_text = text_colour != nullptr ? *text_colour : findColour(juce::PopupMenu::textColourId);
    juce::Rectangle<int> r(area.getX() + 1, area.getY() + 1, std::max(area_w - 2, 0), std::max(area_h - 2, 0));

    juce::Colour colour;
    if (is_highlighted && is_active)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(r);
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    }
    else
    {
        // An inactive row comes here even under the pointer, so it shows no highlight. A ticked
        // row that opens a submenu gets no gradient.
        if (is_ticked && !has_sub_menu && !r.isEmpty())
        {
            g.setGradientFill(juce::ColourGradient(
                juce::Colour(tick_gradient_start_argb), static_cast<float>(r.getX() + r.getWidth() / 4), 0.0f,
                juce::Colour(tick_gradient_end_argb), static_cast<float>(r.getRight()), 0.0f, false));
            g.fillRect(r);
        }
        colour = with_alpha_times(base_text, is_active ? 1.0f : 0.5f);
    }

    // One twentieth of the width, up to 5: 60 wide gives 3, 100 and more give 5. It is cut after
    // the background was filled, so the background keeps the wider area.
    const int m = std::min(5, area_w / 20);
    r = { r.getX() + m, r.getY(), std::max(r.getWidth() - 2 * m, 0), r.getHeight() };

    juce::Font font = getPopupMenuFont();
    // The row height limits the font: 26 pixels hold about the full 20, while 13 allow only 10.
    const float max_font_height = static_cast<float>(r.getHeight()) / 1.3f;
    if (font.getHeight() > max_font_height)
        font.setHeight(max_font_height);
    g.setFont(font);

    // Taken even when there is neither icon nor tick, so plain and ticked rows of one size start
    // their text at the same x.
    const auto icon_strip = r.removeFromLeft(std::min(round_even(max_font_height), r.getWidth()));
    const bool white_text = is_ticked && icon == nullptr;
    if (icon != nullptr)
    {
        icon->drawWithin(g, icon_strip.toFloat(), juce::RectanglePlacement(0x124), 1.0f);
        r.removeFromLeft(std::min(round_even(max_font_height * 0.5f), r.getWidth()));
    }
    else if (is_ticked)
    {
        const auto tick_area = icon_strip.toFloat().reduced(static_cast<float>(icon_strip.getWidth()) / 5.0f, 0.0f);
        if (!tick_area.isEmpty())
        {
            const auto tick = getTickShape(1.0f);
            g.setColour(juce::Colours::white);
            g.fillPath(tick, tick.getTransformToScaleToFit(tick_area, true));
        }
    }

    g.setColour(white_text ? juce::Colours::white : colour);

    if (has_sub_menu && r.getHeight() > 0)
    {
        // Measured on the menu font at its full height, not on the copy shrunk above. With an
        // ascent of 15 the arrow is 9 high and its tip lies 5.4 right of the strip's left edge.
        const float arrow_h = 0.6f * getPopupMenuFont().getAscent();
        const auto strip = r.removeFromRight(std::min(static_cast<int>(arrow_h), r.getWidth()));
        const auto x = static_cast<float>(strip.getX());
        const auto cy = static_cast<float>(r.getY() + r.getHeight() / 2);
        juce::Path arrow;
        arrow.startNewSubPath(x, cy - arrow_h * 0.5f);
        arrow.lineTo(x + arrow_h * 0.6f, cy);
        arrow.lineTo(x, cy + arrow_h * 0.5f);
        g.strokePath(arrow, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    r.removeFromRight(std::min(3, r.getWidth()));
    g.drawFittedText(text, r, juce::Justification(0x21), 1);

    if (shortcut_text.isNotEmpty())
    {
        juce::Font small = font;
        small.setHeight(font.getHeight() * 0.75f);
        small.setHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(shortcut_text, r.toFloat(), juce::Justification(0x22), true);
    }
}

CustomPopupMenu::CustomPopupMenu()
{
    setLookAndFeel(&_look.get());
}

CustomPopupMenu::~CustomPopupMenu()
{
    // This body runs before the member gives up its share of the look, so the menu lets go of the
    // look while it still exists.
    setLookAndFeel(nullptr);
}

void CustomPopupMenu::show_async(const juce::PopupMenu::Options& options, std::function<void(int)> on_result)
{
    // The callback's copy keeps the shared look alive while the window is open.
    juce::SharedResourcePointer<PopupMenuLookAndFeel> keep;
    showMenuAsync(options,
                  [keep, on_result = std::move(on_result)](int result)
                  {
                      // Calling an empty std::function throws, so this test lets a caller pass
                      // none.
                      if (on_result)
                          on_result(result);
                  });
}

} // namespace tessmar::gui
