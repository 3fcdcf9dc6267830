// Knobs (types 17 to 19): a pointer at the value the user set and an arc at the value the
// modulation follows, drawn into the knob layer or, for a knob the engine keeps moving, on every
// paint with the same drawing.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "layout_steps.h"
#include "panel_draw.h"
#include "panel_titles.h"

#include <algorithm>
#include <cmath>

using tessmar::panel::ElementType;
namespace layout = tessmar::panel::layout;
namespace paint_layer = tessmar::panel::paint_layer;

namespace tessmar::panel
{

juce::Colour with_alpha(juce::Colour c, float a) noexcept
{
    if (!(a > 0.0f))
        return c.withAlpha(static_cast<juce::uint8>(0));
    if (a >= 1.0f)
        return c.withAlpha(static_cast<juce::uint8>(255));
    return c.withAlpha(static_cast<juce::uint8>(juce::roundToInt(255.0f * a)));
}

KnobGeometry knob_geometry(juce::Rectangle<float> px) noexcept
{
    KnobGeometry k;
    k.cx = px.getX() + px.getWidth() / 2.0f;
    k.cy = px.getY() + px.getHeight() / 2.0f;
    k.R = px.getWidth() * 0.262f * 1.12f;
    k.marking_diameter = 0.746f * px.getWidth();
    return k;
}

KnobArc knob_arc_kind(const FFX_Element& e) noexcept
{
    const float s = e.params[layout::step_setting];
    if (s < 1.0f && (layout_step_count(s) > 0 || e.type == ElementType::knob_stepped))
        return KnobArc::stepped;
    return s >= 1.0f ? KnobArc::bipolar : KnobArc::continuous;
}

juce::Rectangle<int> knob_clear_area(juce::Rectangle<float> px, float H) noexcept
{
    const KnobGeometry k = knob_geometry(px);
    const float left = k.cx - k.R - 0.00597f * H;
    const float right = k.cx + k.R + 0.00597f * H;
    const float top = k.cy - k.R - 0.73f * 0.046f * k.R;
    const float bottom = top + 2.0f * k.R * (1.0f - 0.046f);
    const auto area = juce::Rectangle<float>::leftTopRightBottom(left, top, right, bottom);
    // The disabled disc reaches the square's bottom, below that area: clearing the square too keeps
    // repeated drawings from darkening it.
    return area.getUnion(k.square().expanded(1.0f)).getSmallestIntegerContainer();
}

} // namespace tessmar::panel

void KALP_FINAL_FX_PANEL::draw_knob(juce::Graphics& g, size_t index, const FFX_Element& e)
{
    using namespace tessmar::panel;
    constexpr float pi = juce::MathConstants<float>::pi;
    const KnobGeometry k = knob_geometry(element_pixels(e));
    if (!(k.R > 0.0f))
        return;
    const float* L = e.params;

    // Pointer: a bar along the negative x axis of the knob's frame, turned to value 0.
    const float s = 0.82f * k.R;
    const float t = 0.028f * (2.0f * L[layout::knob_thickness] + 1.0f);
    const float reach = std::max(L[layout::knob_inner_reach], L[layout::knob_outer_reach]);
    const float length = 1.2f * std::abs(L[layout::knob_inner_reach] - L[layout::knob_outer_reach]);
    if (drawable(e.knob, 1.0e6f) && drawable(t, 100.0f) && drawable(reach, 100.0f) && drawable(length, 100.0f))
    {
        juce::Path pointer;
        pointer.addRoundedRectangle(-s * reach, -s * t, s * length, 2.0f * s * t, s * t);
        const float theta = e.knob * 4.712389f - 0.7853982f;
        g.setColour(element_colour(e, 4));
        g.fillPath(pointer, juce::AffineTransform::rotation(theta).translated(k.cx, k.cy));
    }

    if (!masters.FFX_Active[index])
    {
        g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xB5)));
        g.fillEllipse(k.square());
        return;
    }

    float glow = 0.0f;
    if (static_cast<int32_t>(index) == knob_drag.Knob_Drag_Element ||
        static_cast<int32_t>(index) == knob_drag.Knob_Drag_Last_Element)
    {
        glow = knob_fades.Knob_Drag_Fade * knob_fades.Knob_Drag_Fade * knob_fades.Knob_Drag_Pulse +
               0.04f * knob_fades.Knob_Drag_Glow;
        glow = glow > 0.0f ? std::min(glow, 1.0f) : 0.0f;
    }
    if (!(e.follow == e.follow))
        return;
    // Past its travel the arc would wind round the knob again.
    const float end = std::clamp(e.follow, 0.0f, 1.0f) * 4.712389f - 2.3561945f;
    float from = -0.75f * pi, to = end;
    switch (knob_arc_kind(e))
    {
        case KnobArc::stepped:
        {
            const float d = (glow + 1.0f) * 0.03f * pi;
            from = end - d;
            to = end + d;
            break;
        }
        case KnobArc::bipolar:
            from = 0.0f;
            break;
        case KnobArc::continuous:
            break;
    }
    if (from == to)
        return;
    const float inner = std::min(1.0f - 0.22f * std::clamp(e.h, -1.0f, 1.0f), 0.932f);
    juce::Path arc;
    arc.addPieSegment(k.square(), from, to, inner);
    g.setColour(element_colour(e, 6));
    g.fillPath(arc);
    if (glow > 0.0f)
        g.strokePath(arc, juce::PathStrokeType(inner * glow));
}

void KALP_FINAL_FX_PANEL::draw_knobs_layer(juce::Graphics& g)
{
    const float H = static_cast<float>(getHeight());
    const size_t n = element_count();
    juce::Image& layer = stage.Layer_Image[paint_layer::knobs];
    for (size_t i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[i];
        if (e == nullptr || e->sg_flag == 0 || !tessmar::panel::is_knob_type(e->type) || !marks.FFX_Dirty[i])
            continue;
        marks.FFX_Dirty[i] = false;
        const auto area = tessmar::panel::knob_clear_area(element_pixels(*e), H).getIntersection(layer.getBounds());
        // A knob made live by an update was taken back into this layer at the start of the paint.
        tessmar::panel::clear_area(layer, area);
        stage.Layer_Content[paint_layer::knobs].add(area);
        draw_knob(g, i, *e);
    }
}
