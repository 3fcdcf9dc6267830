// The element renderer: seven cached layers, redrawn only where something changed, composited into
// one image and painted. The families' own drawings (grids, curves, buttons, knobs, marks) fill
// layers 1 to 4 and 6 and draw what moves over the composite.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "gui/embedded_pictures.h"
#include "panel_draw.h"
#include "panel_paint.h"
#include "panel_titles.h"
#include "pixel_math.h"

#include "KALP_SHAPE_Store.h"

#include <algorithm>
#include <cmath>

using tessmar::panel::ElementType;
namespace redraw_request = tessmar::panel::redraw_request;
namespace paint_layer = tessmar::panel::paint_layer;


namespace
{

// Draws `image` at the origin where the context's clip lets it. JUCE builds an edge table over the
// whole image it is given, however small the clip: a sub-image of the clip's bounds shares the
// pixels and gives the same result at the cost of that area alone.
void draw_within_clip(juce::Graphics& g, const juce::Image& image)
{
    // A scaled context (a high-density screen) filters across the sub-image's edges differently.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        g.drawImageAt(image, 0, 0);
        return;
    }
    const auto area = g.getClipBounds().getIntersection(image.getBounds());
    if (!area.isEmpty())
        g.drawImageAt(image.getClippedImage(area), area.getX(), area.getY());
}

} // namespace

void KALP_FINAL_FX_PANEL::FFX_OR_render(juce::Graphics& g)
{
    const size_t n = element_count();
    if (n == 0)
        return;

    // A knob made live by an update is back in the knob layer from this paint on, so one whose
    // modulation stops stays visible.
    for (size_t i = 0; i < n; ++i)
        if (live_values.Live_Knob[i] != 0)
        {
            live_values.Live_Knob[i] = 0;
            marks.FFX_Dirty[i] = true;
        }

    // Which layers to redraw: list-wide flags first, then the kinds of the dirty elements.
    std::array<bool, paint_layer::count> redraw {};
    const bool all_curves = marks.Layer_Dirty[redraw_request::grids] || marks.Layer_Dirty[redraw_request::curves];
    // Without a list-wide flag only the dirty elements' areas of the composite change.
    bool whole_composite = false;
    constexpr std::array<std::pair<redraw_request::Index, paint_layer::Index>, 5> request_layer { {
        { redraw_request::picture, paint_layer::picture },
        { redraw_request::grids, paint_layer::grids },
        { redraw_request::curves, paint_layer::curves },
        { redraw_request::value_texts, paint_layer::value_texts },
        { redraw_request::marks, paint_layer::marks },
    } };
    for (const auto& [request, layer] : request_layer)
        whole_composite = whole_composite || marks.Layer_Dirty[request];
    juce::RectangleList<int> changed;
    for (size_t i = 0; i < n; ++i)
        if (const FFX_Element* e = (*model.FFX_List)[i]; e != nullptr && e->sg_flag != 0 && marks.FFX_Dirty[i])
            changed.add(element_area(*e));
    for (const auto& [request, layer] : request_layer)
        if (marks.Layer_Dirty[request])
        {
            marks.Layer_Dirty[request] = false;
            redraw[layer] = true;
        }
    for (size_t i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[i];
        if (!marks.FFX_Dirty[i] || e == nullptr || e->sg_flag == 0)
            continue;
        if (tessmar::panel::is_curve_display(e->type))
            redraw[paint_layer::curves] = true;
        else if (tessmar::panel::is_knob_type(e->type))
            redraw[paint_layer::knobs] = true;
        else if (e->type == ElementType::button)
            redraw[paint_layer::buttons] = true;
    }

    bool any = false;
    for (size_t layer = 0; layer < redraw.size(); ++layer)
    {
        if (!redraw[layer] || !(stage.Layer_Enable[layer] > 0.0f) || !stage.Layer_Image[layer].isValid())
            continue;
        any = true;
        ++stage.Layer_Redraws[layer];
        if (layer <= paint_layer::grids)
        {
            stage.Composite_Base_Valid = false;
            stage.Composite_Base_Skipped = false;
        }
        juce::Graphics lg(stage.Layer_Image[layer]);
        switch (layer)
        {
            case paint_layer::picture:
                draw_titles_layer(lg);
                break;
            case paint_layer::value_texts:
                for (const auto& r : stage.Layer_Content[layer])
                    tessmar::panel::clear_area(stage.Layer_Image[layer], r);
                stage.Layer_Content[layer].clear();
                draw_value_texts_layer(lg);
                break;
            case paint_layer::marks:
                draw_marks_layer(lg);
                break;
            case paint_layer::buttons:
                draw_buttons_layer(lg);
                break;
            case paint_layer::knobs:
                draw_knobs_layer(lg);
                break;
            default:
                draw_curve_layer(lg, layer, all_curves);
                break;
        }
    }
    // A layer that is switched off keeps its picture but the marks it answered are spent.
    for (size_t i = 0; i < n; ++i)
        if (const FFX_Element* e = (*model.FFX_List)[i]; e == nullptr || e->sg_flag == 0 || marks.FFX_Dirty[i])
            marks.FFX_Dirty[i] = false;

    if (stage.Composite_Unpainted && stage.Composite_Image.isValid())
    {
        if (!(any && whole_composite))
            stage.Composite_Image.clear(stage.Composite_Image.getBounds(), juce::Colours::black);
        stage.Composite_Unpainted = false;
    }
    if (any && stage.Composite_Image.isValid())
    {
        // Transparent areas add nothing: each layer is blended only where it holds pixels.
        const auto bounds = stage.Composite_Image.getBounds();
        if (whole_composite || changed.intersectsRectangle(bounds))
        {
            // The picture and grid layers, with dark grey where the picture layer holds nothing.
            const auto compose_lower_layers = [this](juce::Image& into)
            {
                const auto all = into.getBounds();
                if (!stage.Layer_Content[paint_layer::picture].containsRectangle(all))
                    into.clear(all, juce::Colour(9, 9, 9));
                for (size_t layer = paint_layer::picture; layer <= paint_layer::grids; ++layer)
                    if (stage.Layer_Image[layer].isValid() && !stage.Layer_Content[layer].isEmpty())
                        tessmar::panel::composite_layer(into, stage.Layer_Image[layer], stage.Layer_Content[layer]);
            };
            // Every frame starts from the picture and grid layers composited once, until either of them is redrawn.
            // The first whole frame after such a redraw (a new size, a new list) composites them in
            // place: the kept copy is made by the next frame, if that one does not redraw them too.
            const bool base_ready = stage.Composite_Base_Valid && stage.Composite_Base.getBounds() == bounds;
            if (whole_composite && !base_ready && !stage.Composite_Base_Skipped)
            {
                compose_lower_layers(stage.Composite_Image);
                stage.Composite_Base_Skipped = true;
            }
            else
            {
                if (!base_ready)
                {
                    if (stage.Composite_Base.getBounds() != bounds)
                        stage.Composite_Base =
                            juce::Image(juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
                    compose_lower_layers(stage.Composite_Base);
                    stage.Composite_Base_Valid = true;
                }
                tessmar::panel::composite_layer(stage.Composite_Image, stage.Composite_Base,
                                                whole_composite ? juce::RectangleList<int>(bounds) : changed);
            }
            for (size_t layer = paint_layer::curves; layer < stage.Layer_Image.size(); ++layer)
            {
                if (!stage.Layer_Image[layer].isValid() || stage.Layer_Content[layer].isEmpty())
                    continue;
                juce::RectangleList<int> where(stage.Layer_Content[layer]);
                if (!whole_composite)
                    where.clipTo(changed);
                tessmar::panel::composite_layer(stage.Composite_Image, stage.Layer_Image[layer], where);
            }
        }
    }
    if (stage.Composite_Image.isValid())
        draw_within_clip(g, stage.Composite_Image);
    // A knob made live by an update was drawn into the knob layer above, in this same paint.
    draw_live_pass(g);
}

juce::Rectangle<float> KALP_FINAL_FX_PANEL::element_pixels(const FFX_Element& e) const
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    // Damaged rectangles become empty ones rather than undefined conversions.
    const auto safe = [](float v) { return std::isfinite(v) ? std::clamp(v, -1.0e6f, 1.0e6f) : 0.0f; };
    return { safe(e.x * w), safe(e.y * h), std::max(0.0f, safe(e.w * w)), std::max(0.0f, safe(e.h * h)) };
}

void KALP_FINAL_FX_PANEL::draw_titles_layer(juce::Graphics& g)
{
    using namespace tessmar::panel;
    const int w = getWidth();
    const int h = getHeight();
    if (!stage.Background_Image.isValid())
        stage.Background_Image = tessmar::gui::embedded_image(stage.Background_Resource);
    stage.Layer_Content[paint_layer::picture] = juce::Rectangle<int>(0, 0, w, h);
    if (!stage.Background_Image.isValid())
    {
        g.fillAll(juce::Colours::darkgrey);
        return;
    }
    if (stage.Background_Scaled.getWidth() != w)
    {
        // Scaled to the panel's width once per size, the height following the picture's proportion.
        const float scale = static_cast<float>(w) / static_cast<float>(stage.Background_Image.getWidth());
        const int sh = std::max(
            1, tessmar::panel::saturating_round(static_cast<float>(stage.Background_Image.getHeight()) * scale));
        stage.Background_Scaled = tessmar::panel::scale_picture(stage.Background_Image, w, sh);
    }
    g.setOpacity(1.0f);
    // A panel taller than the picture: the rest is dark grey, so no old title stays there.
    if (stage.Background_Scaled.getHeight() < h)
    {
        g.setColour(juce::Colours::darkgrey);
        g.fillRect(0, stage.Background_Scaled.getHeight(), w, h - stage.Background_Scaled.getHeight());
    }
    g.drawImageAt(stage.Background_Scaled, 0, 0);

    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const size_t n = element_count();
    for (size_t i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[i];
        if (e == nullptr || e->sg_flag == 0 || !tessmar::panel::is_drawn_type(e->type) || e->label[0] == '-')
            continue;
        juce::Colour colour = element_colour(*e, 7);
        const Title title = title_of(e->label);
        if (title.text.isEmpty() || colour.getAlpha() == 0)
            continue;
        if (prefs.Pref_Contrast_Labels)
            colour = contrast_colour(colour);
        const auto c = title_centre(*e);
        g.setColour(colour);
        draw_box_text(g, title.text,
                      text_box(c.x, c.y, title.characters, e->label_place[2], false, fw, fh, title.breaks),
                      e->label_place[3]);
    }
}

void KALP_FINAL_FX_PANEL::draw_value_texts_layer(juce::Graphics& g)
{
    using namespace tessmar::panel;
    const float fw = static_cast<float>(getWidth());
    const float fh = static_cast<float>(getHeight());
    const size_t n = element_count();
    for (size_t i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[i];
        if (e == nullptr || e->sg_flag == 0 || e->label[0] == '-')
            continue;
        const int type = e->type;
        if (type != ElementType::curve_morph_mix && type != ElementType::button && !tessmar::panel::is_knob_type(type))
            continue;
        const int index = static_cast<int>(i);
        float& countdown = live_values.FFX_Value_Text_Flash[i];
        bool shown = false;
        if (e->label[0] == '+')
        {
            if (knob_drag.Knob_Drag && index == knob_drag.Knob_Drag_Element)
            {
                countdown = 1.0f;
                shown = true;
            }
            else if (hints.Knob_Hover && index == hints.Knob_Hover_Element)
            {
                countdown = std::max(0.0f, std::min(1.0f, knob_fades.Knob_Hover_Fade - 0.3f)) * 0.7f;
                shown = countdown > 0.0f;
            }
            if ((midi_learn.MIDI_Learn_Mode && index == midi_learn.MIDI_Learn_Element) ||
                (hints.Wheel_Highlight_On && index == hints.Wheel_Highlight_Element))
            {
                countdown = 1.0f;
                shown = true;
            }
        }
        else if (e->label[0] == '*')
            shown = masters.FFX_Active[i];

        const Title title = title_of(e->label);
        const bool centred = std::hypot(e->label_place[0] - 0.5f, e->label_place[1] - 0.5f) < 0.01f;
        if (title.text.isNotEmpty() && type == ElementType::button && e->knob > 0.5f && masters.FFX_Active[i] &&
            centred && element_colour(*e, 7).getAlpha() != 0)
        {
            const auto c = title_centre(*e);
            g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x80)));
            const auto box = text_box(c.x, c.y, title.characters, e->label_place[2], false, fw, fh, title.breaks);
            draw_box_text(g, title.text, box, e->label_place[3]);
            stage.Layer_Content[paint_layer::value_texts].add(
                box.inside(stage.Layer_Image[paint_layer::value_texts].getBounds()));
        }
        if (!shown && !(countdown > 0.0f))
            continue;
        juce::String text;
        if (type == ElementType::curve_morph_mix)
        {
            const float speed = e->shape != nullptr ? e->shape->SP : 1.0f;
            if (masters.FFX_Active[i] && speed > 1.0f)
                text = "x " + juce::String(speed, 2);
        }
        else
            text = engine_text(countdown > 0.0f ? e->value_text2 : e->value_text);
        if (text.isEmpty())
            continue;
        juce::Colour colour = element_colour(*e, type == ElementType::curve_morph_mix ? 7 : 8);
        if (countdown > 0.0f)
            colour = colour.withAlpha(std::min(1.0f, countdown) * colour.getFloatAlpha());
        g.setOpacity(1.0f);
        g.setColour(colour);
        const float cx = e->x + e->w / 2.0f + 2.0f * (e->label_place[4] - 0.5f);
        const float cy = e->y + e->h / 2.0f + 2.0f * (e->label_place[5] - 0.5f);
        const auto box = text_box(cx, cy, title.characters, e->label_place[6], true, fw, fh);
        draw_box_text(g, text, box, e->label_place[7]);
        stage.Layer_Content[paint_layer::value_texts].add(
            box.inside(stage.Layer_Image[paint_layer::value_texts].getBounds()));
    }
}
