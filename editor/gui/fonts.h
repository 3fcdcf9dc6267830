// The editor's one font helper.
//
// JUCE on Linux matches family names exactly and substitutes nothing, so a family that the system
// lacks draws no text at all. Every text of the editor therefore goes through here: the family
// names the editor asks for are mapped onto typefaces compiled into the library, each created once
// per process. Nothing depends on fontconfig or on installed fonts. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessmar::gui
{

enum class Face
{
    sans,
    sans_bold,
    sans_narrow,
    sans_narrow_bold,
    dejavu,
    dejavu_bold,
    dejavu_condensed,
    dejavu_condensed_bold,
    serif,
    mono,
    menu,
    count
};

// The typeface a family name stands for; `bold` asks for the bold face where the family has one.
Face face_for_family(const juce::String& family, bool bold);

// The embedded typeface, created on first use and kept for the process's life.
juce::Typeface::Ptr typeface(Face face);

// A font of the mapped typeface at the given height (bold and italic taken from the style flags).
juce::Font font(const juce::String& family, float height, int style_flags = juce::Font::plain);

// The popup-menu font.
juce::Font menu_font(float height);

// A look whose typeface lookup goes through the helper, so JUCE's own widgets (boxes, labels) and
// any font made by family name draw with the embedded faces. While one exists it is JUCE's default
// look; hold it through a juce::SharedResourcePointer.
class FontLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FontLookAndFeel();
    ~FontLookAndFeel() override;
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
};

} // namespace tessmar::gui
