// The editor's pictures, linked in as read-only data from the files the art tool wrote.
#include "embedded_pictures.h"
#include "embed_file.h"

#include <cstring>

#ifndef TESSMAR_ABOUT_ART_DIR
#error "TESSMAR_ABOUT_ART_DIR must name the folder of the generated pictures"
#endif

// Adjacent string literals join into the single path that the assembler reads, so the folder macro
// must expand to a string literal.
#define TESSMAR_EMBED_PICTURE(sym, file) TESSMAR_EMBED_FILE(sym, TESSMAR_ABOUT_ART_DIR "/" file)

// Each use defines a start and an end symbol; a picture can be found by name only if
// embedded_picture has a branch for its pair.
TESSMAR_EMBED_PICTURE(tessmar_about_png, "PLUGIN_ABOUT.png")
TESSMAR_EMBED_PICTURE(tessmar_product_jpg, "PLUGIN_3DBOX.jpg")
TESSMAR_EMBED_PICTURE(tessmar_alltools_png, "alltools.png")
TESSMAR_EMBED_PICTURE(tessmar_panel_png, "PLUGIN_IMAGE.png")
TESSMAR_EMBED_PICTURE(tessmar_logo1_png, "logo1.png")
TESSMAR_EMBED_PICTURE(tessmar_logo2_png, "logo2.png")

namespace tessmar::gui
{

// Names are matched exactly, including the case of the ending. The pointer refers to data linked
// into the library, so the caller must not free it.
const void* embedded_picture(const char* name, int& size) noexcept
{
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    if (name != nullptr && std::strcmp(name, "PLUGIN_ABOUT_png") == 0)
    {
        begin = tessmar_about_png;
        end = tessmar_about_png_end;
    }
    else if (name != nullptr && std::strcmp(name, "PLUGIN_3DBOX_jpg") == 0)
    {
        begin = tessmar_product_jpg;
        end = tessmar_product_jpg_end;
    }
    else if (name != nullptr && std::strcmp(name, "alltools_png") == 0)
    {
        begin = tessmar_alltools_png;
        end = tessmar_alltools_png_end;
    }
    else if (name != nullptr && std::strcmp(name, "PLUGIN_IMAGE_PNG") == 0)
    {
        begin = tessmar_panel_png;
        end = tessmar_panel_png_end;
    }
    else if (name != nullptr && std::strcmp(name, "logo1_png") == 0)
    {
        begin = tessmar_logo1_png;
        end = tessmar_logo1_png_end;
    }
    else if (name != nullptr && std::strcmp(name, "logo2_png") == 0)
    {
        begin = tessmar_logo2_png;
        end = tessmar_logo2_png_end;
    }
    // The end symbol stands before the extra zero byte, so a 1000-byte file gives 1000, not 1001.
    size = begin != nullptr ? static_cast<int>(end - begin) : 0;
    return begin;
}

juce::Image embedded_image(const char* name)
{
    int size = 0;
    const void* data = embedded_picture(name, size);
    // The cache recognises a picture by its data address, which is fixed here, so repeated calls
    // can share one decoded image.
    return data != nullptr ? juce::ImageCache::getFromMemory(data, size) : juce::Image();
}

} // namespace tessmar::gui
