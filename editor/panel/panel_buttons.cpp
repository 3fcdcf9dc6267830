// Buttons and button grids (type 23): the lit fill of a switch, or the selected cell of a grid with
// the choice text of certain units. The unlit look comes from the panel picture.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "catalogue/UnitText.h"
#include "layout_steps.h"
#include "panel_draw.h"
#include "panel_titles.h"
#include "pixel_math.h"

#include <algorithm>
#include <cmath>
#include <memory>

using tessmar::panel::ElementType;
namespace layout = tessmar::panel::layout;
namespace paint_layer = tessmar::panel::paint_layer;

namespace tessmar::panel
{

// Picks the nearest of n evenly spaced positions. For n = 4 and value 0.4 the sum is (0.1667 +
// 0.4) x 3 = 1.7, so cell 1 is chosen, whose own value is 0.333.
int selected_cell(float value, int n) noexcept
{
    if (value >= 1.0f)
        return n - 1;
    if (value <= 0.0f)
        return 0;
    // NaN fails both comparisons above and ends here. Fewer than two cells would make the division
    // below one by zero.
    if (!(value == value) || n < 2)
        return -1;
    const float m = static_cast<float>(n - 1);
    return std::min(n - 1, static_cast<int>(std::floor((0.5f / m + value) * m)));
}

} // namespace tessmar::panel

namespace
{

// The lit fill: inset by 4.1 % of the width and height on each side.
void fill_lit(juce::Graphics& g, juce::Rectangle<float> px, float corner)
{
    // A 100 x 40 button gets a fill of 91.8 x 36.72; the corner radius is still the one the caller
    // took from the full height.
    const auto r = px.reduced(px.getWidth() * 0.041f, px.getHeight() * 0.041f);
    if (r.isEmpty() || !tessmar::panel::drawable(corner))
        return;
    g.fillRoundedRectangle(r, corner);
}

} // namespace

void KALP_FINAL_FX_PANEL::draw_button(juce::Graphics& g, const FFX_Element& e)
{
    using namespace tessmar::panel;
    const juce::Rectangle<float> px = element_pixels(e);
    const ButtonGrid grid = button_grid(e.params);
    if (!grid.valid)
        return;
    const int n = grid.cells();
    // Zero layout values give one column, one row and no extra cell, so a plain switch takes this
    // branch.
    if (n < 2)
    {
        // The value is also the alpha, so a switch at 0.5 is half lit.
        if (e.knob > 0.01f)
        {
            g.setColour(with_alpha(element_colour(e, 1), e.knob));
            fill_lit(g, px, e.params[layout::button_corner] * px.getHeight());
        }
        return;
    }
    const int s = selected_cell(e.knob, n);
    if (s < 0)
        return;
    // The unique_ptr frees the vector but not the elements it points to; the loop at the end
    // deletes those. An exit added in between has to delete them first.
    const std::unique_ptr<std::vector<FFX_Element*>> cells(get_Button_Sub_Element(
        &e, grid.columns, grid.rows, grid.extra, e.params[layout::cell_pad_x], e.params[layout::cell_pad_y]));
    if (cells == nullptr)
        return;
    if (static_cast<size_t>(s) < cells->size())
    {
        // Rectangle and corner come from the cell, while colour, unit and text settings come from
        // the grid element.
        const FFX_Element& cell = *(*cells)[static_cast<size_t>(s)];
        const juce::Rectangle<float> cp = element_pixels(cell);
        g.setColour(element_colour(e, 1));
        fill_lit(g, cp, cell.params[layout::button_corner] * cp.getHeight());
        if (unit_shows_choice_text(e.unit))
        {
            juce::String text;
            // Turns the cell back into the value it stands for, the reverse of selected_cell: cell
            // 2 of 5 gives 0.5.
            UNIT_get_LABEL(true, text, e.unit, s == n - 1 ? 1.0f : static_cast<float>(s) / static_cast<float>(n - 1));
            const float height = cp.getHeight() * 0.95f * e.params[layout::cell_text_size] + 1.0f;
            const juce::Rectangle<int> box(saturating_round(cp.getX()), saturating_round(cp.getY()),
                                           saturating_round(cp.getWidth()), saturating_round(cp.getHeight()));
            if (text.isNotEmpty() && drawable(height, 4096.0f) && !box.isEmpty())
            {
                g.setColour(juce::Colours::black);
                g.setFont(element_font(e.params[layout::cell_text_font], std::max(0.1f, height)));
                g.drawFittedText(text, box, juce::Justification::centred, 2);
            }
        }
    }
    for (auto* cell : *cells)
        delete cell;
}

void KALP_FINAL_FX_PANEL::draw_buttons_layer(juce::Graphics& g)
{
    const size_t n = element_count();
    juce::Image& layer = stage.Layer_Image[paint_layer::buttons];
    for (size_t i = 0; i < n; ++i)
    {
        const FFX_Element* e = (*model.FFX_List)[i];
        if (e == nullptr || e->sg_flag == 0 || e->type != ElementType::button || !marks.FFX_Dirty[i])
            continue;
        // The mark is cleared before the cases split, so inactive and blank buttons are not
        // visited again until something marks them.
        marks.FFX_Dirty[i] = false;
        const auto area = element_pixels(*e).getSmallestIntegerContainer().getIntersection(layer.getBounds());
        if (!masters.FFX_Active[i])
        {
            tessmar::panel::clear_area(layer, area);
            continue;
        }
        // A button drawn elsewhere keeps what this layer last held for it.
        if (e->params[layout::button_blank] >= 0.5f)
            continue;
        // A switch that is off draws nothing, so this clearing is what removes its old lit fill.
        tessmar::panel::clear_area(layer, area);
        stage.Layer_Content[paint_layer::buttons].add(area);
        draw_button(g, *e);
    }
}
