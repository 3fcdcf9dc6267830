// Fixture elements for the element families' drawings: an element placed in pixels on the shown
// 1000 x 400 panel, with colours and layout values, and pixel probes of the layers.
#pragma once

#include "element_fixtures.h"
#include "panel_access.h"


#include <cmath>
#include <functional>
#include <string>

namespace tessmar_test
{

constexpr float kPanelW = 1000.0f;
constexpr float kPanelH = 400.0f;

// An element of `type` at the pixel rectangle (x, y, w, h) of the 1000 x 400 panel, visible.
inline FFX_Element* placed(int type, const std::string& label, float x, float y, float w, float h)
{
    FFX_Element* e = make_element({ type, label });
    e->x = x / kPanelW;
    e->y = y / kPanelH;
    e->w = w / kPanelW;
    e->h = h / kPanelH;
    e->sg_flag = 1;
    return e;
}

inline void set_colour(FFX_Element& e, int slot, juce::Colour c)
{
    e.colours[slot][0] = c.getRed();
    e.colours[slot][1] = c.getGreen();
    e.colours[slot][2] = c.getBlue();
    e.colours[slot][3] = c.getAlpha();
}

inline std::vector<FFX_Element*>* list_of(std::initializer_list<FFX_Element*> elements)
{
    return new std::vector<FFX_Element*>(elements);
}

inline juce::Image paint_panel(KALP_FINAL_FX_PANEL& panel)
{
    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g(image);
    panel.FFX_OR_paint(g);
    return image;
}

// The renderer alone (composite and live pass) on a fresh image of the panel's size; the layers
// must have been made by a paint before.
inline juce::Image render_panel(KALP_FINAL_FX_PANEL& panel)
{
    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g(image);
    panel.FFX_OR_render(g);
    return image;
}

// Redraws element `index` in every layer on the next paint, as an update would.
inline void mark(KALP_FINAL_FX_PANEL& panel, int index)
{
    PanelAccess::mark_element(panel, static_cast<size_t>(index));
}

// A pixel of an image at a float position (rounded down).
inline juce::Colour at(const juce::Image& image, float x, float y)
{
    return image.getPixelAt(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// A point at radius r and angle a (clockwise from 12 o'clock) about (cx, cy).
inline juce::Point<float> polar(float cx, float cy, float r, float a)
{
    return { cx + r * std::sin(a), cy - r * std::cos(a) };
}

// Whether a colour is close to another in its colour channels (alpha ignored).
inline bool near_rgb(juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Pixels of a rectangle of an image for which `test` holds.
inline int count_pixels(const juce::Image& image, juce::Rectangle<int> area,
                        const std::function<bool(juce::Colour)>& test)
{
    int n = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += test(image.getPixelAt(x, y)) ? 1 : 0;
    return n;
}

// Painted (not fully transparent) pixels of an image outside every one of `areas`, each grown by
// `margin` pixels for strokes and handles drawn on an element's edge.
inline int painted_outside(const juce::Image& image, std::initializer_list<juce::Rectangle<int>> areas, int margin)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            bool inside = false;
            for (const auto& a : areas)
                inside = inside || a.expanded(margin).contains(x, y);
            n += !inside && image.getPixelAt(x, y).getAlpha() != 0 ? 1 : 0;
        }
    return n;
}

} // namespace tessmar_test
