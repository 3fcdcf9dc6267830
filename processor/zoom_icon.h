// The zoom icon of the curve displays' handle: an arrow pointing up over an empty anchor line that
// holds the outline's lower bound, so the arrow sits in the top half of its box. The handle draws it
// a second time turned by 180 degrees, which gives the down arrow.
#pragma once

namespace tessmar
{

inline const char* zoom_icon_svg() noexcept
{
    return "M202.314,154.591l-22.322-12.888z"
           "M191.153,20L251.153,62L209.153,62V80l-36,0V62L131.153,62z";
}

} // namespace tessmar
