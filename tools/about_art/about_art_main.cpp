// tessmar-about-art: draws the editor's pictures and writes them as files, which the editor library
// then links in: the two of the about box (they hold no text; the box draws its texts) and the shape
// editor's tool icons.
//
//   tessmar-about-art OUT_DIR     writes OUT_DIR/PLUGIN_ABOUT.png (1024 x 680, transparent around its
//                                 drawing, meant for a page of 0xFCFCFC), OUT_DIR/PLUGIN_3DBOX.jpg
//                                 (256 x 256 on that page colour), OUT_DIR/alltools.png (1408 x 128),
//                                 and the preset bar's OUT_DIR/logo1.png and logo2.png (512 x 115)
#include "tool_sheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <numbers>
#include <cstdio>

namespace
{

constexpr juce::uint32 kPage = 0xfffcfcfc;
constexpr float kPi = std::numbers::pi_v<float>;

// Flowing modulation curves over a faint dot grid, with a soft glow behind them.
juce::Image draw_about_picture()
{
    const int w = 1024, h = 680;
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);

    juce::ColourGradient glow(juce::Colour(0x5533b5c8), 520.0f, 330.0f, juce::Colour(0x0033b5c8), 980.0f, 330.0f, true);
    g.setGradientFill(glow);
    g.fillEllipse(60.0f, -130.0f, 920.0f, 920.0f);

    g.setColour(juce::Colour(0x22303a44));
    for (int y = 40; y < h; y += 32)
        for (int x = 24; x < w; x += 32)
            g.fillEllipse(static_cast<float>(x) - 1.5f, static_cast<float>(y) - 1.5f, 3.0f, 3.0f);

    const juce::Colour colours[] = { juce::Colour(0xff1a8fa3), juce::Colour(0xff2a6fdb), juce::Colour(0xff7a4bd8),
                                     juce::Colour(0xffd8587a), juce::Colour(0xfff0a040), juce::Colour(0xff3cbf7c) };
    for (int k = 0; k < 6; ++k)
    {
        juce::Path wave;
        const float base = 250.0f + 28.0f * static_cast<float>(k);
        const float amp = 120.0f - 14.0f * static_cast<float>(k);
        const float cycles = 1.2f + 0.25f * static_cast<float>(k);
        const float phase = 0.7f * static_cast<float>(k);
        for (int x = 0; x <= w; x += 4)
        {
            const float t = static_cast<float>(x) / static_cast<float>(w);
            const float y = base + amp * std::sin(2.0f * kPi * cycles * t + phase) * (0.35f + 0.65f * t);
            if (x == 0)
                wave.startNewSubPath(0.0f, y);
            else
                wave.lineTo(static_cast<float>(x), y);
        }
        g.setColour(colours[k].withAlpha(0.85f));
        g.strokePath(wave, juce::PathStrokeType(5.0f - 0.5f * static_cast<float>(k), juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
    }

    // A row of knobs at the foot, each at another position.
    for (int k = 0; k < 7; ++k)
    {
        const float cx = 90.0f + 112.0f * static_cast<float>(k);
        const float cy = 585.0f;
        const float r = 34.0f;
        g.setColour(juce::Colour(0xff20262e));
        g.fillEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);
        juce::Path arc;
        const float v = 0.15f + 0.12f * static_cast<float>(k);
        arc.addCentredArc(cx, cy, r + 7.0f, r + 7.0f, 0.0f, -0.75f * kPi, -0.75f * kPi + 1.5f * kPi * v, true);
        g.setColour(colours[k % 6]);
        g.strokePath(arc, juce::PathStrokeType(5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        const float a = -0.75f * kPi + 1.5f * kPi * v;
        g.setColour(juce::Colour(0xffe8eef2));
        g.drawLine(cx, cy, cx + 0.75f * r * std::sin(a), cy - 0.75f * r * std::cos(a), 4.0f);
    }
    return image;
}

// A box seen from above the right front corner: front, side and top faces, a curve on the front.
juce::Image draw_product_picture()
{
    const int s = 256;
    juce::Image image(juce::Image::RGB, s, s, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(kPage));

    const juce::Point<float> f0(40.0f, 70.0f), f1(170.0f, 88.0f), f2(170.0f, 236.0f), f3(40.0f, 214.0f);
    const juce::Point<float> back(48.0f, -26.0f);

    g.setColour(juce::Colour(0x30000000));
    g.fillEllipse(30.0f, 222.0f, 200.0f, 26.0f);

    juce::Path top;
    top.addQuadrilateral(f0.x, f0.y, f1.x, f1.y, f1.x + back.x, f1.y + back.y, f0.x + back.x, f0.y + back.y);
    g.setColour(juce::Colour(0xff59636e));
    g.fillPath(top);

    juce::Path side;
    side.addQuadrilateral(f1.x, f1.y, f1.x + back.x, f1.y + back.y, f2.x + back.x, f2.y + back.y, f2.x, f2.y);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff262c33), f1.x, f1.y, juce::Colour(0xff15191d),
                                           f2.x + back.x, f2.y, false));
    g.fillPath(side);

    juce::Path front;
    front.addQuadrilateral(f0.x, f0.y, f1.x, f1.y, f2.x, f2.y, f3.x, f3.y);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff3a434d), f0.x, f0.y, juce::Colour(0xff1d2228), f2.x, f2.y, false));
    g.fillPath(front);

    // The curve follows the front face's slant.
    juce::Path wave;
    for (int i = 0; i <= 60; ++i)
    {
        const float t = static_cast<float>(i) / 60.0f;
        const float x = f0.x + 14.0f + t * (f1.x - f0.x - 28.0f);
        const float slant = (f1.y - f0.y) * t;
        const float y = 150.0f + slant + 26.0f * std::sin(2.0f * kPi * 1.5f * t) * (1.0f - 0.4f * t);
        if (i == 0)
            wave.startNewSubPath(x, y);
        else
            wave.lineTo(x, y);
    }
    g.setColour(juce::Colour(0xff33c3d6));
    g.strokePath(wave, juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour(juce::Colour(0xff8fd8e2));
    for (int k = 0; k < 3; ++k)
    {
        const float cx = f0.x + 30.0f + 36.0f * static_cast<float>(k);
        const float cy = f0.y + 34.0f + (f1.y - f0.y) * (cx - f0.x) / (f1.x - f0.x);
        g.drawEllipse(cx - 10.0f, cy - 10.0f, 20.0f, 20.0f, 3.0f);
    }
    return image;
}

// The maker's name, "TORV Audio", in white strokes on transparent (512 x 115), letter by letter so
// that no font is needed.
juce::Image draw_logo_picture()
{
    juce::Image image(juce::Image::ARGB, 512, 115, true);
    juce::Graphics g(image);
    // The bar draws the link picture's symbol just right of the name: the name keeps clear of it.
    g.addTransform(juce::AffineTransform::scale(0.8f, 0.8f, 30.0f, 57.5f));
    juce::Path p;
    float x = 30.0f;
    const float top = 22.0f;
    const auto line = [&](float x0, float y0, float x1, float y1)
    {
        p.startNewSubPath(x + x0, top + y0);
        p.lineTo(x + x1, top + y1);
    };
    line(0, 0, 40, 0); // T
    line(20, 0, 20, 70);
    x += 54.0f;
    p.addEllipse(x, top, 50.0f, 70.0f); // O
    x += 64.0f;
    line(0, 0, 0, 70); // R
    p.startNewSubPath(x, top);
    p.lineTo(x + 24.0f, top);
    p.quadraticTo(x + 42.0f, top, x + 42.0f, top + 18.0f);
    p.quadraticTo(x + 42.0f, top + 36.0f, x + 24.0f, top + 36.0f);
    p.lineTo(x, top + 36.0f);
    line(20, 36, 42, 70);
    x += 56.0f;
    p.startNewSubPath(x, top); // V
    p.lineTo(x + 22.0f, top + 70.0f);
    p.lineTo(x + 44.0f, top);
    x += 82.0f;
    p.startNewSubPath(x, top + 70.0f); // A
    p.lineTo(x + 22.0f, top);
    p.lineTo(x + 44.0f, top + 70.0f);
    line(9, 46, 35, 46);
    x += 58.0f;
    p.startNewSubPath(x, top + 24.0f); // u
    p.lineTo(x, top + 52.0f);
    p.quadraticTo(x, top + 70.0f, x + 18.0f, top + 70.0f);
    p.quadraticTo(x + 36.0f, top + 70.0f, x + 36.0f, top + 52.0f);
    line(36, 24, 36, 70);
    x += 50.0f;
    p.addEllipse(x, top + 24.0f, 34.0f, 46.0f); // d
    line(34, 0, 34, 70);
    x += 50.0f;
    line(0, 24, 0, 70); // i
    x += 16.0f;
    p.addEllipse(x, top + 24.0f, 38.0f, 46.0f); // o
    g.setColour(juce::Colours::white);
    g.strokePath(p, juce::PathStrokeType(10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillEllipse(x - 16.0f - 6.5f, top - 2.0f, 13.0f, 13.0f);
    return image;
}

// A white outward-arrow link symbol near the right end of a transparent 512 x 115 picture.
juce::Image draw_link_picture()
{
    juce::Image image(juce::Image::ARGB, 512, 115, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    const juce::PathStrokeType stroke(9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path box;
    box.startNewSubPath(468.0f, 32.0f);
    box.lineTo(432.0f, 32.0f);
    box.lineTo(432.0f, 92.0f);
    box.lineTo(492.0f, 92.0f);
    box.lineTo(492.0f, 56.0f);
    g.strokePath(box, stroke);
    juce::Path arrow;
    arrow.startNewSubPath(458.0f, 66.0f);
    arrow.lineTo(500.0f, 24.0f);
    arrow.startNewSubPath(478.0f, 22.0f);
    arrow.lineTo(502.0f, 22.0f);
    arrow.lineTo(502.0f, 46.0f);
    g.strokePath(arrow, stroke);
    return image;
}

bool write(const juce::Image& image, juce::ImageFileFormat& format, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !format.writeImageToStream(image, out))
        return false;
    out.flush();
    return !out.getStatus().failed();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tessmar-about-art OUT_DIR\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1])));
    if (!dir.createDirectory())
    {
        std::fprintf(stderr, "tessmar-about-art: cannot create %s\n", argv[1]);
        return 1;
    }
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(0.9f);
    if (!write(draw_about_picture(), png, dir.getChildFile("PLUGIN_ABOUT.png")) ||
        !write(draw_product_picture(), jpeg, dir.getChildFile("PLUGIN_3DBOX.jpg")) ||
        !write(draw_tool_sheet(), png, dir.getChildFile("alltools.png")) ||
        !write(draw_logo_picture(), png, dir.getChildFile("logo1.png")) ||
        !write(draw_link_picture(), png, dir.getChildFile("logo2.png")))
    {
        std::fprintf(stderr, "tessmar-about-art: cannot write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
