// Sub-buttons of a button grid and the two cached label tests.
#include "KALP_OPENGL_FINAL_FX.h"
#include "element_props.h"
#include "panel_draw.h"

namespace prop = tessmar::panel::prop;

std::vector<FFX_Element*>* KALP_OPENGL_FINAL_FX::get_Button_Sub_Element(const FFX_Element* element, int columns,
                                                                        int rows, int extra, float padX, float padY)
{
    const int r = extra >= 1 ? rows + 1 : rows;
    if (element == nullptr || columns <= 0 || r <= 0)
        return nullptr;
    const float x = element->x, y = element->y, w = element->w, h = element->h;
    const float cw = w / static_cast<float>(columns);
    const float ch = h / static_cast<float>(r);
    const float ix = cw * 0.35f * padX;
    const float iy = ch * 0.35f * padY;
    auto* out = new std::vector<FFX_Element*>();
    out->reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows > 0 ? rows : 0) +
                 static_cast<size_t>(extra > 0 ? extra : 0));
    auto add = [&](float left, float top)
    {
        auto* b = new FFX_Element(element);
        b->x = left;
        b->y = top;
        b->w = cw - 2.0f * ix;
        b->h = ch - 2.0f * iy;
        out->push_back(b);
    };
    if (extra >= 1)
    {
        const float top = y + ch * static_cast<float>(rows) + iy;
        for (int k = 0; k < extra; ++k)
        {
            if (columns <= extra)
                add(x + ix + (w / static_cast<float>(extra)) * static_cast<float>(k), top);
            else
                add(x + static_cast<float>(columns - extra) * 0.5f * cw + ix + cw * static_cast<float>(k), top);
        }
    }
    for (int row = rows - 1; row >= 0; --row)
        for (int column = 0; column < columns; ++column)
            add(x + ix + cw * static_cast<float>(column), y + iy + ch * static_cast<float>(row));
    return out;
}

bool KALP_OPENGL_FINAL_FX::FFX_PROPS_NOCURVEDRAW(FFX_Element* element)
{
    if (element == nullptr)
        return false;
    return tessmar::panel::element_tag(*element, prop::no_curve_draw, ":NOCURVEDRAW:");
}

bool KALP_OPENGL_FINAL_FX::FFX_PROPS_ALLOW_EDIT(FFX_Element* element)
{
    if (element == nullptr)
        return false;
    int& cached = element->props[prop::allow_edit];
    if (cached == -2)
        cached = tessmar::panel::label_has(*element, ":NOEDIT:") ? 0 : 1;
    return cached == 1;
}
