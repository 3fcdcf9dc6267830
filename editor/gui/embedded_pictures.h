// Pictures compiled into the editor library, found by resource name: "PLUGIN_ABOUT_png",
// "PLUGIN_3DBOX_jpg", "alltools_png" and the preset bar's "logo1_png" and "logo2_png" (drawn by
// tools/about_art when the editor is built), and
// "PLUGIN_IMAGE_PNG", the panel's picture (drawn by tools/panel_picture).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tessmar::gui
{

// The bytes of the named picture and their count; null and 0 for an unknown name.
const void* embedded_picture(const char* name, int& size) noexcept;

// The named picture decoded (through JUCE's image cache); an invalid image for an unknown name.
juce::Image embedded_image(const char* name);

} // namespace tessmar::gui
