#include "KALP_SG_EDITOR_CURVE_GL.h"

#include "SG.h"
#include "shape_positions.h"

KALP_SG_EDITOR_CURVE_GL::KALP_SG_EDITOR_CURVE_GL(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
{
    for (auto& p : visualiser_previous)
        p.fill(-1.0f);
    copy_current_shape();
}

KALP_SG_EDITOR_CURVE_GL::~KALP_SG_EDITOR_CURVE_GL() = default;

void KALP_SG_EDITOR_CURVE_GL::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff101216));
    for (int s = 0; s < 2; ++s)
        if (visualiser_switch[static_cast<size_t>(s)] != 0 && visualiser_image[static_cast<size_t>(s)].isValid())
            g.drawImageAt(visualiser_image[static_cast<size_t>(s)], juce::roundToInt(visualiser_bounds.getX()),
                          juce::roundToInt(visualiser_bounds.getY()));
}

void KALP_SG_EDITOR_CURVE_GL::resized()
{
    ++layouts;
}

void KALP_SG_EDITOR_CURVE_GL::copy_current_shape()
{
    const int n = sg != nullptr ? sg->shape_count() : 0;
    current_morph_shape = tessmar::nearest_shape_index(sg != nullptr ? sg->morph_position() : 0.0f, n);
    if (n < 1)
    {
        editable_shape.reset();
        return;
    }
    if (editable_shape == nullptr)
        editable_shape = std::make_unique<KALP_SHAPE>();
    if (auto* store = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(current_morph_shape)])
        store->update_to_SHAPE(editable_shape.get());
}

void KALP_SG_EDITOR_CURVE_GL::update_SG_Current(SG* sg_)
{
    ++update_sg_calls;
    sg = sg_;
    copy_current_shape();
}

void KALP_SG_EDITOR_CURVE_GL::reset_SG_SHAPE_SELECT()
{
    ++reset_select_calls;
    const int before = current_morph_shape;
    copy_current_shape();
    if (current_morph_shape != before && multi_shape_edit == 0)
        undo_history.Clear();
}

void KALP_SG_EDITOR_CURVE_GL::VISUALIZER_Update_States()
{
    ++visualiser_updates;
    const int w = juce::jmax(1, juce::roundToInt(visualiser_bounds.getWidth()));
    const int h = juce::jmax(1, juce::roundToInt(visualiser_bounds.getHeight()));
    for (auto& image : visualiser_image)
        image = juce::Image(juce::Image::ARGB, w, h, true);
    visualiser_last_x.fill(-1.0f);
    for (auto& p : visualiser_previous)
        p.fill(-1.0f);
}
