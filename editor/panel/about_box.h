// The panel's about box: a near-white page with the about picture sliding in from the left, the
// title band sliding in from the right, the version and link lines and the product picture. It is
// drawn instead of the element view while its fade is above 0. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessmar::panel
{

struct AboutBoxState
{
    float fade = 0.0f;       // 0..1
    bool open = false;       // wanted open: the picture fades with the fade, else with its cube
    float link_hover = 0.0f; // 0 black link line .. 1 blue
    int wrapper_type = 0;
};

// The two pictures; a null or empty one is left out of the drawing.
struct AboutPictures
{
    juce::Image about;   // drawn over the page, 1024 x 680
    juce::Image product; // stretched to a square of at most 256 px

    // The about picture at the scale it was last drawn at: scaling it on every frame of the fade
    // would take most of the frame's time on a large panel.
    juce::Image about_scaled;
    float about_scale = 0.0f;
};

// The pictures compiled into the editor, decoded through JUCE's image cache.
AboutPictures load_about_pictures();

// "VST", "VST3", "Audio Unit", "AAX", "Standalone", "Unity", "LV2" by wrapper kind, else one blank.
juce::String format_name(int wrapper_type);
// "Version 1.0.2 - " followed by the format name.
juce::String version_line(int wrapper_type);
// The product word of the plug-in's name in capitals.
juce::String about_title();
// The maker's web address in capitals.
juce::String about_link_text();

// A fraction as an alpha byte: 0 at or below 0, 255 at or above 1, else 255 x a rounded.
juce::uint8 alpha_byte(float a) noexcept;

// The layout units of a w-wide box: U = w / 2.33 and from it the title height, top margin and gap.
struct AboutUnits
{
    explicit AboutUnits(float w) noexcept
        : U(w / 2.33f)
        , T(0.0777f * U)
        , M(0.05f * U)
        , e(0.1f * T)
    {
    }
    float U, T, M, e;
};

// The square the product picture is stretched to in a w x h box at fade f.
juce::Rectangle<float> product_picture_area(int w, int h, float fade) noexcept;

// Draws the whole box over a w x h area (nothing when its fade is 0 or less).
void paint_about_box(juce::Graphics& g, int w, int h, const AboutBoxState& box, AboutPictures& pictures);

} // namespace tessmar::panel
