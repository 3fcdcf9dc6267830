// How the selector, its arrows and its pack button draw themselves.
#include "widgets/selector.h"

#include "gui/fonts.h"

#include <algorithm>

namespace tessmar::gui
{

namespace
{

// Names longer than this shrink so that they keep the width of this many characters.
constexpr int kFullSizeChars = 22;

juce::String marked(const juce::String& text, bool edited)
{
    return edited ? "* " + text + " *" : text;
}

} // namespace

void KALP_SG_SELECTOR_ARROW::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;

    if (mode == 0)
    {
        const auto& path = direction ? path_next : path_previous;
        const juce::Colour fill(mouse_over ? hover_argb : pressed ? pressed_argb : arrow_argb);
        g.setColour(fill);
        g.fillPath(path);
        g.setColour(juce::Colour(mouse_over && !pressed ? hover_stroke_argb : arrow_argb));
        g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        return;
    }

    const float p = 0.15f * static_cast<float>(h);
    const juce::Rectangle<float> box(p, p, std::max(static_cast<float>(w) - 2.0f * p, 0.0f),
                                     std::max(static_cast<float>(h) - 2.0f * p, 0.0f));
    g.setColour(juce::Colour(pressed ? pressed_argb : mouse_over ? hover_argb : pack_argb));
    g.fillRoundedRectangle(box, p);
    const float d = 0.15f * static_cast<float>(h);
    g.setColour(juce::Colour(pack_dot_argb));
    g.fillEllipse(juce::Rectangle<float>(d, d).withCentre(box.getCentre()));
}

void KALP_SG_SELECTOR::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    if (kind == kind_list)
        paint_list(g, w, h);
    else if (kind == kind_toggle)
        paint_toggle(g, w, h);
    else if (kind == kind_preset)
        paint_preset(g, w, h);
}

void KALP_SG_SELECTOR::paint_list(juce::Graphics& g, int w, int h)
{
    g.fillAll(juce::Colours::black);
    if (!items.isEmpty())
    {
        juce::String text;
        if (selected_index == -1)
            text = marked(juce::translate("INIT"), is_edited);
        else
        {
            selected_index = std::clamp(selected_index, 0, items.size() - 1);
            text = marked(items[selected_index], is_edited);
        }
        g.setColour(juce::Colour(list_text_argb));
        auto list_font = font("Verdana", std::max(0.61f * static_cast<float>(h), 8.0f));
        // The text stays centred between the two arrows: a selector narrow for its height (the
        // browser's sort order in a tall window) shrinks it, down to 8 pixels, rather than letting
        // the arrows cover its ends; still too wide, it ends in an ellipsis.
        const int room = std::max(w - 2 * h, 0);
        if (const float natural = list_font.getStringWidthFloat(text); natural > 0.99f * static_cast<float>(room))
            list_font = list_font.withHeight(
                std::max(8.0f, list_font.getHeight() * 0.99f * static_cast<float>(room) / std::max(natural, 1.0f)));
        g.setFont(list_font);
        g.drawText(text, h, 0, room, h, juce::Justification::centred, true);
    }
    g.setColour(juce::Colour(list_frame_argb));
    g.drawRect(0, 0, w, h, 2);
}

void KALP_SG_SELECTOR::paint_toggle(juce::Graphics& g, int w, int h)
{
    if (items.isEmpty())
        return;
    const float hf = static_cast<float>(h);
    const int side = juce::roundToInt(0.4f * hf);
    const int box_y = juce::roundToInt(0.3f * hf);
    if (state)
    {
        g.setColour(juce::Colours::white);
        g.fillRect(0, box_y, side, side);
    }
    g.setColour(juce::Colour(toggle_outline_argb));
    g.drawRect(0, box_y, side, side, 1);

    g.setColour(juce::Colour(mouse_over ? toggle_hover_argb : state ? toggle_on_argb : toggle_off_argb));
    const int text_height = juce::roundToInt(0.95f * hf);
    const int text_x = juce::roundToInt(0.55f * hf);
    // A label wider than its cell (the settings panel's cells narrow with the window) shrinks to fit
    // rather than losing its last word; below 60 % of its size it takes an ellipsis instead.
    const int text_w = std::max(w - text_x, 0);
    auto label_font = font("Verdana", 0.6f * static_cast<float>(text_height));
    if (const float natural = label_font.getStringWidthFloat(items[0]); natural > static_cast<float>(text_w))
        label_font =
            label_font.withHeight(label_font.getHeight() * std::max(static_cast<float>(text_w) / natural, 0.6f));
    g.setFont(label_font);
    g.drawText(items[0], text_x, 0, text_w, text_height, juce::Justification::centredLeft, true);
}

void KALP_SG_SELECTOR::paint_preset(juce::Graphics& g, int w, int h)
{
    g.fillAll(juce::Colour(preset_background_argb));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xf0000000u), 0.0f, 0.0f, juce::Colour(0x00000000u), 0.0f,
                                           static_cast<float>(h / 2), false));
    g.fillAll();

    juce::String name;
    juce::String text;
    if (items.isEmpty())
    {
        name = displayed_name;
        text = marked(name, is_edited);
    }
    else if (selected_index == -1 && displayed_name.isEmpty())
        text = marked(juce::translate("INIT"), is_edited);
    else if (selected_index == -1)
    {
        // A preset that plays but is not listed (deleted, or gone from the folder): its own name.
        name = get_current_preset_name();
        text = marked(name, is_edited);
    }
    else
    {
        name = get_current_preset_name();
        text = marked(name, is_edited);
    }

    g.setColour(juce::Colour(name.startsWithChar('=') ? preset_marked_argb : preset_text_argb));

    float height = 0.6f * static_cast<float>(h);
    if (const int chars = text.length(); chars > kFullSizeChars)
        height = height * 21.0f / static_cast<float>(chars);
    if (typeface == nullptr)
        typeface = make_preset_typeface();
    if (typeface != nullptr)
        g.setFont(juce::Font(typeface).withHeight(height));
    else
        g.setFont(font("Verdana", 0.88f * height));
    g.drawText(text, w / 5, 0, w - w / 5, h, juce::Justification::centred, true);

    g.setColour(juce::Colour(preset_frame_argb));
    g.drawRect(0, 0, w, h, 2);
}

juce::Typeface::Ptr KALP_SG_SELECTOR::make_preset_typeface()
{
    return gui::typeface(Face::menu);
}

void KALP_SG_SELECTOR::paintOverChildren(juce::Graphics& g)
{
    if (kind != kind_preset || name_label == nullptr || name_label->getCurrentTextEditor() == nullptr || name_entered)
        return;
    const auto r = name_label->getBounds();
    // The hint takes only the room right of the name being edited (selected in full when the editor
    // opens), squeezed or cut short there, so it never shows through that name.
    const auto* editor = name_label->getCurrentTextEditor();
    const int left = r.getX() + 4 + editor->getLeftIndent() +
                     juce::roundToInt(editor->getFont().getStringWidthFloat(editor->getText())) + 8;
    const int right = r.getRight() - 4;
    if (right - left < 8)
        return;
    g.setColour(juce::Colour(hint_argb));
    g.setFont(font("Impact", 0.61f * static_cast<float>(r.getHeight())));
    g.drawFittedText(juce::translate("ENTER PRESET NAME"), left, r.getY(), right - left, std::max(r.getHeight(), 0),
                     juce::Justification::centredRight, 1);
}

} // namespace tessmar::gui
