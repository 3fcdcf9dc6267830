// The typeface files compiled into the editor library.
#pragma once

#include "fonts.h"

#include <cstddef>

namespace tessmar::gui
{

struct FontFile
{
    const void* data;
    size_t size;
};

FontFile font_file(Face face);

} // namespace tessmar::gui
