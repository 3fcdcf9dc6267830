/*
 * Turns a requested family name and style into one of the embedded typefaces. A name is first
 * mapped to a Face, then the Face indexes a process-wide table that creates its typeface from the
 * linked-in bytes on first use. Explicit font requests and the look-and-feel's lookup share both
 * steps, so a name gives the same typeface by either route. The table has no lock, so calls must
 * stay on one thread.
 */
#include "fonts.h"

#include "font_data.h"

#include <array>

namespace tessmar::gui
{
namespace
{

bool any_of(const juce::String& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name.equalsIgnoreCase(n))
            return true;
    return false;
}

} // namespace

Face face_for_family(const juce::String& family, bool bold)
{
    juce::String name = family.trim();
    // "Arial Bold" and the like ask for the bold face by name.
    if (name.endsWithIgnoreCase(" Bold"))
    {
        bold = true;
        // Five characters are the space and the word: " Arial Bold " becomes "Arial" with bold
        // set, whatever the caller passed.
        name = name.dropLastCharacters(5).trim();
    }

    if (name.isEmpty() || name == juce::Font::getDefaultSansSerifFontName() ||
        any_of(name, { "Arial", "Helvetica", "Lucida Sans Unicode", "Trebuchet MS", "MS Sans Serif", "Comic Sans MS",
                       "Liberation Sans", "Sans", "Sans-Serif" }))
        return bold ? Face::sans_bold : Face::sans;
    if (any_of(name, { "Arial Black" }))
        return Face::sans_bold;
    if (any_of(name, { "Arial Narrow", "Liberation Sans Narrow" }))
        return bold ? Face::sans_narrow_bold : Face::sans_narrow;
    if (any_of(name, { "Impact" }))
        return Face::sans_narrow_bold;
    if (any_of(name, { "Tahoma", "DejaVu Sans Condensed" }))
        return bold ? Face::dejavu_condensed_bold : Face::dejavu_condensed;
    // Serif, mono and menu have a single weight here, so bold is ignored from this point until the
    // fallback.
    if (name == juce::Font::getDefaultSerifFontName() ||
        any_of(name, { "Times New Roman", "Georgia", "Palatino Linotype", "MS Serif", "Liberation Serif", "Serif" }))
        return Face::serif;
    if (name == juce::Font::getDefaultMonospacedFontName() ||
        any_of(name, { "Courier New", "Lucida Console", "Liberation Mono", "Monospace" }))
        return Face::mono;
    if (any_of(name, { "Noto Sans" }))
        return Face::menu;
    // Verdana, the symbol fonts and every unknown name.
    return bold ? Face::dejavu_bold : Face::dejavu;
}

juce::Typeface::Ptr typeface(Face face)
{
    static std::array<juce::Typeface::Ptr, static_cast<size_t>(Face::count)> faces;
    const auto index = static_cast<size_t>(face);
    // Catches Face::count and out-of-range values; the recursion ends at once because dejavu lies
    // below count.
    if (index >= faces.size())
        return typeface(Face::dejavu);
    if (faces[index] == nullptr)
    {
        const FontFile file = font_file(face);
        // A null result leaves the slot empty, so the next request tries again.
        faces[index] = juce::Typeface::createSystemTypefaceFor(file.data, file.size);
    }
    return faces[index];
}

juce::Font font(const juce::String& family, float height, int style_flags)
{
    // No italic faces are embedded: italic requests draw upright.
    const bool bold = (style_flags & juce::Font::bold) != 0;
    juce::Font f(typeface(face_for_family(family, bold)));
    f.setHeight(height);
    if ((style_flags & juce::Font::underlined) != 0)
        f.setUnderline(true);
    return f;
}

juce::Font menu_font(float height)
{
    juce::Font f(typeface(Face::menu));
    f.setHeight(height);
    return f;
}

// JUCE caches what a family name resolved to; names looked up under another look must resolve again.
FontLookAndFeel::FontLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel(this);
    juce::Typeface::clearTypefaceCache();
}

FontLookAndFeel::~FontLookAndFeel()
{
    // Another look may have become the default since; that one is left in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    // Cached names may still point to typefaces resolved through this look.
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr FontLookAndFeel::getTypefaceForFont(const juce::Font& f)
{
    return typeface(face_for_family(f.getTypefaceName(), f.isBold()));
}

} // namespace tessmar::gui
