// The typeface files, linked in as read-only data straight from resources/fonts.
#include "font_data.h"
#include "embed_file.h"

#ifndef TESSMAR_FONT_DIR
#error "TESSMAR_FONT_DIR must name the folder of the embedded typefaces"
#endif

// TESSMAR_FONT_DIR has to be a quoted string, since the path is built by joining adjacent string
// literals. Each use must yield two symbols, the given name and the same name with _end, which
// font_file reads as a pair.
#define TESSMAR_EMBED_FONT(sym, file) TESSMAR_EMBED_FILE(sym, TESSMAR_FONT_DIR "/" file)

// Symbol and Face names differ in places: tessmar_font_narrow serves Face::sans_narrow,
// tessmar_font_condensed serves Face::dejavu_condensed. A new typeface needs a line here, a Face
// value before count and a case in font_file.
TESSMAR_EMBED_FONT(tessmar_font_sans, "LiberationSans-Regular.ttf")
TESSMAR_EMBED_FONT(tessmar_font_sans_bold, "LiberationSans-Bold.ttf")
TESSMAR_EMBED_FONT(tessmar_font_narrow, "LiberationSansNarrow-Regular.ttf")
TESSMAR_EMBED_FONT(tessmar_font_narrow_bold, "LiberationSansNarrow-Bold.ttf")
TESSMAR_EMBED_FONT(tessmar_font_dejavu, "DejaVuSans.ttf")
TESSMAR_EMBED_FONT(tessmar_font_dejavu_bold, "DejaVuSans-Bold.ttf")
TESSMAR_EMBED_FONT(tessmar_font_condensed, "DejaVuSansCondensed.ttf")
TESSMAR_EMBED_FONT(tessmar_font_condensed_bold, "DejaVuSansCondensed-Bold.ttf")
TESSMAR_EMBED_FONT(tessmar_font_serif, "LiberationSerif-Regular.ttf")
TESSMAR_EMBED_FONT(tessmar_font_mono, "LiberationMono-Regular.ttf")
TESSMAR_EMBED_FONT(tessmar_font_menu, "NotoSans-Regular.ttf")

namespace tessmar::gui
{
namespace
{
// Both pointers must belong to the same embedded file, with end one past its last byte, because
// the size is their difference.
FontFile file(const unsigned char* begin, const unsigned char* end)
{
    return { begin, static_cast<size_t>(end - begin) };
}
} // namespace

FontFile font_file(Face face)
{
    // There is no default label, so a compiler that checks enum switches can report a Face without
    // a case.
    switch (face)
    {
        case Face::sans:
            return file(tessmar_font_sans, tessmar_font_sans_end);
        case Face::sans_bold:
            return file(tessmar_font_sans_bold, tessmar_font_sans_bold_end);
        case Face::sans_narrow:
            return file(tessmar_font_narrow, tessmar_font_narrow_end);
        case Face::sans_narrow_bold:
            return file(tessmar_font_narrow_bold, tessmar_font_narrow_bold_end);
        case Face::dejavu_bold:
            return file(tessmar_font_dejavu_bold, tessmar_font_dejavu_bold_end);
        case Face::dejavu_condensed:
            return file(tessmar_font_condensed, tessmar_font_condensed_end);
        case Face::dejavu_condensed_bold:
            return file(tessmar_font_condensed_bold, tessmar_font_condensed_bold_end);
        case Face::serif:
            return file(tessmar_font_serif, tessmar_font_serif_end);
        case Face::mono:
            return file(tessmar_font_mono, tessmar_font_mono_end);
        case Face::menu:
            return file(tessmar_font_menu, tessmar_font_menu_end);
        case Face::dejavu:
        case Face::count:
            break;
    }
    // Face::count and values outside the enum also end here, so the caller gets a real typeface
    // rather than an empty range.
    return file(tessmar_font_dejavu, tessmar_font_dejavu_end);
}

} // namespace tessmar::gui
