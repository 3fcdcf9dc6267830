/*
 * Draws the tool icons into one image. Each icon is a small function that works in its own 64 x 64
 * space, with helpers that build or stroke paths in the same coordinates. draw_tool_sheet runs
 * each icon once per row, after it has moved the origin to the cell, filled the face and set the
 * ink. An icon therefore takes its colour from the graphics context and is handed the face only
 * for cutting shapes out. An entry's place in the list decides its column.
 */
#include "tool_sheet.h"

#include <array>
#include <functional>

namespace
{

using Icon = std::function<void(juce::Graphics&, juce::Colour)>;

constexpr float kStroke = 4.0f;

// Round ends and joints reach half the width past the path: a 4 wide line ending at x = 8 paints
// from x = 6. Points closer to the edge than that are cut by the cell's clip.
void stroke(juce::Graphics& g, const juce::Path& path, float width = kStroke)
{
    g.strokePath(path, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// x and y are the centre, but fillEllipse wants the top left corner: centre 12, 50 and radius 5
// start at 7, 45.
void dot(juce::Graphics& g, float x, float y, float r)
{
    g.fillEllipse(x - r, y - r, 2.0f * r, 2.0f * r);
}

// Approximates a sine with 40 straight pieces. y grows downwards, so a positive amp starts upwards
// and a negative one gives the mirror image. With mid 28, amp 14 and half a cycle, the ends lie at
// 28 and the middle at 14.
juce::Path wave(float x0, float x1, float mid, float amp, float cycles)
{
    juce::Path p;
    for (int i = 0; i <= 40; ++i)
    {
        const float t = static_cast<float>(i) / 40.0f;
        const float y = mid - amp * std::sin(t * cycles * juce::MathConstants<float>::twoPi);
        if (i == 0)
            p.startNewSubPath(x0, y);
        else
            p.lineTo(x0 + (x1 - x0) * t, y);
    }
    return p;
}

juce::Path arrow(float x0, float x1, float y)
{
    juce::Path p;
    p.startNewSubPath(x0, y);
    p.lineTo(x1, y);
    // The barbs lie behind the tip at x1, so the order of x0 and x1 sets the direction: 12 to 52
    // puts them at 44, 52 to 12 at 20.
    const float d = x1 > x0 ? -8.0f : 8.0f;
    p.startNewSubPath(x1 + d, y - 8.0f);
    p.lineTo(x1, y);
    p.lineTo(x1 + d, y + 8.0f);
    return p;
}

// s mirrors the x values about the cell's middle, 32. For left the tail is at 32 + 16 = 48 and the
// tip at 32 - 18 = 14; for right they are 16 and 50.
juce::Path turn_arrow(bool left)
{
    juce::Path p;
    const float s = left ? 1.0f : -1.0f;
    p.startNewSubPath(32.0f + s * 16.0f, 46.0f);
    p.cubicTo(32.0f + s * 22.0f, 24.0f, 32.0f - s * 4.0f, 14.0f, 32.0f - s * 18.0f, 26.0f);
    p.startNewSubPath(32.0f - s * 18.0f, 14.0f);
    p.lineTo(32.0f - s * 18.0f, 26.0f);
    p.lineTo(32.0f - s * 6.0f, 28.0f);
    return p;
}

// Cells 1..21, in the order the tool buttons name them.
const std::array<Icon, 21>& icons()
{
    // Built once, on the first call. Taking an entry out without changing the size leaves an empty
    // function at the end, and calling that throws.
    static const std::array<Icon, 21> list { {
        // 1 line pencil: a straight line between two points
        [](juce::Graphics& g, juce::Colour)
        {
            juce::Path p;
            p.startNewSubPath(12.0f, 50.0f);
            p.lineTo(52.0f, 14.0f);
            stroke(g, p);
            dot(g, 12.0f, 50.0f, 5.0f);
            dot(g, 52.0f, 14.0f, 5.0f);
        },
        // 2 step pencil: stairs
        [](juce::Graphics& g, juce::Colour)
        {
            juce::Path p;
            p.startNewSubPath(10.0f, 52.0f);
            for (int i = 0; i < 4; ++i)
            {
                const float x = 10.0f + 11.0f * static_cast<float>(i);
                const float y = 52.0f - 10.0f * static_cast<float>(i);
                p.lineTo(x + 11.0f, y);
                p.lineTo(x + 11.0f, y - 10.0f);
            }
            stroke(g, p);
        },
        // 3 point editor: a curve through square handles
        [](juce::Graphics& g, juce::Colour)
        {
            juce::Path p;
            p.startNewSubPath(10.0f, 50.0f);
            p.cubicTo(24.0f, 10.0f, 40.0f, 10.0f, 54.0f, 40.0f);
            stroke(g, p, 3.0f);
            // The middle handle is placed by hand near the curve's halfway point, 32, 18.75, so a
            // changed curve needs a new handle.
            for (const auto& q : { juce::Point<float>(10.0f, 50.0f), juce::Point<float>(32.0f, 20.0f),
                                   juce::Point<float>(54.0f, 40.0f) })
                g.fillRect(q.x - 5.0f, q.y - 5.0f, 10.0f, 10.0f);
        },
        // 4 grid link: two chain links
        [](juce::Graphics& g, juce::Colour)
        {
            g.drawRoundedRectangle(8.0f, 24.0f, 28.0f, 16.0f, 8.0f, kStroke);
            g.drawRoundedRectangle(28.0f, 24.0f, 28.0f, 16.0f, 8.0f, kStroke);
        },
        // 5 grid X: columns
        [](juce::Graphics& g, juce::Colour)
        {
            g.drawRect(10.0f, 10.0f, 44.0f, 44.0f, 3.0f);
            for (int i = 1; i < 4; ++i)
                g.fillRect(9.0f + 11.0f * static_cast<float>(i), 10.0f, 3.0f, 44.0f);
        },
        // 6 grid Y: rows
        [](juce::Graphics& g, juce::Colour)
        {
            g.drawRect(10.0f, 10.0f, 44.0f, 44.0f, 3.0f);
            for (int i = 1; i < 4; ++i)
                g.fillRect(10.0f, 9.0f + 11.0f * static_cast<float>(i), 44.0f, 3.0f);
        },
        // 7 snap: a magnet over grid points
        [](juce::Graphics& g, juce::Colour)
        {
            juce::Path p;
            p.startNewSubPath(18.0f, 10.0f);
            p.lineTo(18.0f, 28.0f);
            p.cubicTo(18.0f, 44.0f, 46.0f, 44.0f, 46.0f, 28.0f);
            p.lineTo(46.0f, 10.0f);
            stroke(g, p, 7.0f);
            for (int i = 0; i < 4; ++i)
                dot(g, 14.0f + 12.0f * static_cast<float>(i), 54.0f, 3.0f);
        },
        // 8 roll left
        [](juce::Graphics& g, juce::Colour)
        {
            stroke(g, arrow(52.0f, 12.0f, 24.0f));
            for (int i = 0; i < 3; ++i)
                dot(g, 18.0f + 14.0f * static_cast<float>(i), 46.0f, 4.0f);
        },
        // 9 roll right
        [](juce::Graphics& g, juce::Colour)
        {
            stroke(g, arrow(12.0f, 52.0f, 24.0f));
            for (int i = 0; i < 3; ++i)
                dot(g, 18.0f + 14.0f * static_cast<float>(i), 46.0f, 4.0f);
        },
        // 10 flip vertical: a hump and its mirror image below the axis
        [](juce::Graphics& g, juce::Colour)
        {
            g.fillRect(8.0f, 31.0f, 48.0f, 2.0f);
            // Half a cycle is one hump. The base lines lie 4 above and below the axis at 32, and
            // the opposite amps reach 14 and 50.
            stroke(g, wave(10.0f, 54.0f, 28.0f, 14.0f, 0.5f), 3.0f);
            stroke(g, wave(10.0f, 54.0f, 36.0f, -14.0f, 0.5f), 3.0f);
        },
        // 11 select and flip horizontal: a dashed box with arrows both ways
        [](juce::Graphics& g, juce::Colour)
        {
            for (int i = 0; i < 5; ++i)
            {
                const float t = 8.0f + 10.0f * static_cast<float>(i);
                g.fillRect(t, 8.0f, 6.0f, 3.0f);
                g.fillRect(t, 53.0f, 6.0f, 3.0f);
                g.fillRect(8.0f, t, 3.0f, 6.0f);
                g.fillRect(53.0f, t, 3.0f, 6.0f);
            }
            stroke(g, arrow(32.0f, 18.0f, 32.0f), 3.0f);
            stroke(g, arrow(32.0f, 46.0f, 32.0f), 3.0f);
        },
        // 12 double: two waves in the space of one
        [](juce::Graphics& g, juce::Colour) { stroke(g, wave(8.0f, 56.0f, 32.0f, 16.0f, 2.0f), 3.5f); },
        // 13 mirror: a ramp and its image across the middle
        [](juce::Graphics& g, juce::Colour)
        {
            g.fillRect(31.0f, 8.0f, 2.0f, 48.0f);
            juce::Path p;
            p.startNewSubPath(8.0f, 50.0f);
            p.lineTo(26.0f, 16.0f);
            p.startNewSubPath(56.0f, 50.0f);
            p.lineTo(38.0f, 16.0f);
            stroke(g, p);
        },
        // 14 copy: two sheets
        [](juce::Graphics& g, juce::Colour)
        {
            g.drawRect(10.0f, 10.0f, 28.0f, 34.0f, 3.0f);
            g.drawRect(24.0f, 20.0f, 28.0f, 34.0f, 3.0f);
        },
        // 15 paste: a clipboard
        [](juce::Graphics& g, juce::Colour)
        {
            g.drawRect(14.0f, 12.0f, 36.0f, 44.0f, 3.0f);
            g.fillRect(24.0f, 8.0f, 16.0f, 8.0f);
            for (int i = 0; i < 3; ++i)
                g.fillRect(20.0f, 26.0f + 9.0f * static_cast<float>(i), 24.0f, 3.0f);
        },
        // 16 load: an open folder
        [](juce::Graphics& g, juce::Colour)
        {
            juce::Path p;
            p.startNewSubPath(8.0f, 50.0f);
            p.lineTo(8.0f, 14.0f);
            p.lineTo(24.0f, 14.0f);
            p.lineTo(28.0f, 20.0f);
            p.lineTo(50.0f, 20.0f);
            p.lineTo(50.0f, 28.0f);
            // The back stays an open line: closeSubPath closes only this second subpath, the
            // front.
            p.startNewSubPath(8.0f, 50.0f);
            p.lineTo(16.0f, 28.0f);
            p.lineTo(58.0f, 28.0f);
            p.lineTo(50.0f, 50.0f);
            p.closeSubPath();
            stroke(g, p, 3.0f);
        },
        // 17 save: a disk
        [](juce::Graphics& g, juce::Colour face)
        {
            juce::Path p;
            p.startNewSubPath(10.0f, 10.0f);
            p.lineTo(46.0f, 10.0f);
            p.lineTo(54.0f, 18.0f);
            p.lineTo(54.0f, 54.0f);
            p.lineTo(10.0f, 54.0f);
            p.closeSubPath();
            g.fillPath(p);
            // The two windows are painted over the ink in the face colour. The colour stays
            // changed on return; the caller's saved state puts it back.
            g.setColour(face);
            g.fillRect(18.0f, 14.0f, 24.0f, 12.0f);
            g.fillRect(18.0f, 36.0f, 28.0f, 14.0f);
        },
        // 18 normalize: a wave stretched between two limits
        [](juce::Graphics& g, juce::Colour)
        {
            g.fillRect(8.0f, 10.0f, 48.0f, 2.0f);
            g.fillRect(8.0f, 52.0f, 48.0f, 2.0f);
            // Amp 19 plus half the stroke spans 11.5 to 52.5, so the wave just touches the limits,
            // whose inner edges are 12 and 52.
            stroke(g, wave(10.0f, 54.0f, 32.0f, 19.0f, 1.0f), 3.0f);
        },
        // 19 smooth: one soft wave
        [](juce::Graphics& g, juce::Colour) { stroke(g, wave(8.0f, 56.0f, 32.0f, 14.0f, 1.0f)); },
        // 20 undo
        [](juce::Graphics& g, juce::Colour) { stroke(g, turn_arrow(true)); },
        // 21 redo
        [](juce::Graphics& g, juce::Colour) { stroke(g, turn_arrow(false)); },
    } };
    return list;
}

} // namespace

juce::Image draw_tool_sheet()
{
    juce::Image sheet(juce::Image::ARGB, tool_sheet_columns * 64, 128, true);
    juce::Graphics g(sheet);
    const auto& list = icons();
    // Column n uses entry n - 1, and column 0 keeps the cleared, transparent image. A larger
    // column count without more icons would index past the array.
    for (int cell = 1; cell < tool_sheet_columns; ++cell)
        for (int row = 0; row < 2; ++row)
        {
            // The top row for buttons that are on: dark on the light face; the bottom row light on dark.
            const juce::Colour face(row == 0 ? tool_sheet_on_face : tool_sheet_off_face);
            const juce::Colour ink = row == 0 ? juce::Colour(0xff202326) : juce::Colour(0xffe6e6ea);
            // Restores clip, origin and colour after each cell. setOrigin counts from the current
            // origin, so without this cell 2 would land at 64 + 128 = 192.
            juce::Graphics::ScopedSaveState saved(g);
            // The clip must come before setOrigin, while coordinates are still the sheet's;
            // afterwards the offset would count twice.
            g.reduceClipRegion(cell * 64, row * 64, 64, 64);
            g.setOrigin(cell * 64, row * 64);
            g.setColour(face);
            g.fillRect(0, 0, 64, 64);
            g.setColour(ink);
            list[static_cast<size_t>(cell - 1)](g, face);
        }
    return sheet;
}
