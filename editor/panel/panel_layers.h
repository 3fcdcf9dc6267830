// The visual panel's cached drawing: seven layer images of the panel's size, composited bottom to
// top, and the requests that redraw a whole layer at the next paint. Buttons and knobs have no
// request of their own: the renderer redraws only their dirty elements.
#pragma once

#include <cstddef>

namespace tessmar::panel
{

// Index into the per-layer arrays (images, enables, redraw counts, content areas), bottom to top.
namespace paint_layer
{
enum Index : size_t
{
    picture = 0, // the panel picture and the titles
    grids,       // the displays' grids and zoom marks
    curves,      // the displays' curves
    buttons,
    knobs,
    value_texts, // value texts and lit-button titles
    marks,       // the lock and kind marks
    count,
};
} // namespace paint_layer

// Index into the redraw requests. value_texts_later asks for the value texts one panel timer call
// later: the timer turns it into value_texts.
namespace redraw_request
{
enum Index : size_t
{
    picture = 0,
    grids,
    curves,
    value_texts,
    value_texts_later,
    marks,
    count,
};
// What a redraw of the whole panel asks for: every request but the later one.
inline constexpr Index whole_panel[] = { picture, grids, curves, value_texts, marks };
} // namespace redraw_request

} // namespace tessmar::panel
