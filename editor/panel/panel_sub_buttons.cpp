// Sub-buttons of a button grid and the two cached label tests.
#include "KALP_FINAL_FX_PANEL.h"
#include "element_props.h"
#include "layout_steps.h"
#include "panel_draw.h"

namespace prop = tessmar::panel::prop;

// Makes a heap copy of the element for each cell of button_cells and gives it that cell's
// rectangle. The vector and the copies are raw allocations that nothing here keeps, so releasing
// both falls to the caller.
std::vector<FFX_Element*>* KALP_FINAL_FX_PANEL::get_Button_Sub_Element(const FFX_Element* element, int columns,
                                                                       int rows, int extra, float padX, float padY)
{
    // An extra of 1 or more counts as one row: rows 0 with extra 1 passes, rows 0 with extra 0
    // gives null.
    if (element == nullptr || columns <= 0 || (extra >= 1 ? rows + 1 : rows) <= 0)
        return nullptr;
    auto* out = new std::vector<FFX_Element*>();
    const auto cells =
        tessmar::panel::button_cells(element->x, element->y, element->w, element->h, columns, rows, extra, padX, padY);
    out->reserve(cells.size());
    for (const auto& cell : cells)
    {
        auto* b = new FFX_Element(element);
        b->x = cell.x;
        b->y = cell.y;
        b->w = cell.w;
        b->h = cell.h;
        out->push_back(b);
    }
    return out;
}

bool KALP_FINAL_FX_PANEL::FFX_PROPS_NOCURVEDRAW(FFX_Element* element)
{
    if (element == nullptr)
        return false;
    return tessmar::panel::element_tag(*element, prop::no_curve_draw, ":NOCURVEDRAW:");
}

bool KALP_FINAL_FX_PANEL::FFX_PROPS_ALLOW_EDIT(FFX_Element* element)
{
    if (element == nullptr)
        return false;
    // Held by reference so the result lands in props: -2 means not tested yet, and the label is
    // searched only then. A later label change goes unseen until the entry is -2 again.
    int& cached = element->props[prop::allow_edit];
    if (cached == -2)
        cached = tessmar::panel::label_has(*element, ":NOEDIT:") ? 0 : 1;
    return cached == 1;
}
