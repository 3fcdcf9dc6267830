/*
 * Draws a two-channel level meter that a timer animates. Reported peaks are only collected, the
 * highest per channel; each tick turns them into bar levels, clip colour and held dB numbers by
 * the time that has passed. A change is then reduced to a Look, a snapshot of what the paint would
 * draw, and compared with the last one asked for, so that just the differing area is repainted.
 * Anything new that the paint reads must therefore enter the Look too, or a change to it may stay
 * off the screen. Mouse events reach the parent as posted command messages.
 */
#include "presets/KALP_VUMETER.h"

#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "gui/repaint_batch.h"
#include "gui/solid_fills.h"

#include <algorithm>
#include <cmath>

namespace
{

// One flag for all meters: when off, each tick, report or change of the stopped state repaints the
// whole meter.
bool skip_unchanged_frames = true;

// The alpha byte of a factor: nearest to f * 255, 0 at or below 0, 255 at or above 1.
juce::uint8 alpha_of(float f)
{
    // The negated test also sends NaN here, which must not reach the integer cast below.
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(juce::roundToInt(f * 255.0f));
}

juce::Colour bar_colour(float hover, float clip)
{
    // Hover is mixed first and clip last, so at clip 1 the bar has the full clip colour whatever
    // the hover.
    auto c = juce::Colour(0x26e0e0e0u).interpolatedWith(juce::Colour(0x73e0e0e0u), hover);
    if (clip > 0.0f)
        c = c.interpolatedWith(juce::Colour(0xccff0000u), clip);
    return c;
}

// The attenuation in whole dB that column x of a meter `width` wide stands for.
int attenuation(int x, int width)
{
    // Half the width gives 6.02, so 6; x equal to the width gives 0, and one column further gives
    // -1. Column 0 must not be asked for: its logarithm is infinite and does not fit an int.
    return static_cast<int>(std::floor(-20.0 * std::log10(static_cast<double>(x) / static_cast<double>(width))));
}

// Must stay opaque: the plain fills in draw_frame match the stroke only because nothing shows
// through.
constexpr juce::uint32 kFrameArgb = 0xff303030u;

// A peak from the engine: 0..1, NaN as 0.
float peak_of(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

} // namespace

KALP_VUMETER::KALP_VUMETER(int kind)
    : meter_kind(kind)
    , last_tick_ms(tessmar::gui::GuiClock::now_ms())
{
    startTimer(kTimerMs);
    // Holds because paint fills the whole area with black before anything else.
    setOpaque(true);
}

KALP_VUMETER::~KALP_VUMETER()
{
    stopTimer();
}

void KALP_VUMETER::set_unchanged_frame_skipping(bool on) noexcept
{
    skip_unchanged_frames = on;
}

void KALP_VUMETER::post_to_parent(int id)
{
    // The message is posted, so the parent handles it later from the message loop, not inside the
    // mouse callback. Without a parent it is dropped.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_VUMETER::mouseEnter(const juce::MouseEvent&)
{
    mouse_over = true;
    post_to_parent(meter_kind == kind_in ? id_enter_in : id_enter_out);
}

void KALP_VUMETER::mouseExit(const juce::MouseEvent&)
{
    mouse_over = false;
    post_to_parent(id_leave);
}

void KALP_VUMETER::mouseDown(const juce::MouseEvent&)
{
    post_to_parent(meter_kind == kind_in ? id_press_in : id_press_out);
}

void KALP_VUMETER::report(float left, float right)
{
    // Several reports between two ticks leave their highest value. No bar moves here: the next
    // tick lowers the peak by its fall and then lifts the level to it.
    const float peaks[2] = { peak_of(left), peak_of(right) };
    for (int c = 0; c < 2; ++c)
        if (peaks[c] > input_peak[c])
            input_peak[c] = peaks[c];
    repaint_if_changed();
}

void KALP_VUMETER::set_host_stopped(bool stopped)
{
    if (host_stopped != stopped)
    {
        host_stopped = stopped;
        repaint_if_changed();
    }
}

void KALP_VUMETER::hold_peaks_at_zero()
{
    // The tick lowers input_peak without a floor, so it goes negative while nothing is reported.
    // This lifts it back to 0 and leaves a positive peak alone.
    for (float& p : input_peak)
        p = std::max(p, 0.0f);
}

void KALP_VUMETER::timerCallback()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    // The unsigned difference stays right when the millisecond counter wraps round.
    const float dt = static_cast<float>(now - last_tick_ms) * 0.001f;
    // Stored before the early return below, so that time spent at rest does not pile up into one
    // huge step when the meter wakes.
    last_tick_ms = now;
    // Silent and settled, a tick moves nothing a paint reads (a peak at or below 0 raises nothing),
    // and the screen already shows that look: no look to make and compare.
    if (skip_unchanged_frames && _shown_at_rest && at_rest() && hover == _shown.hover &&
        host_stopped == _shown.host_stopped && getWidth() == _shown.width && getHeight() == _shown.height)
        return;

    const float hover_step = kHoverRate * dt;
    hover = juce::jlimit(0.0f, 1.0f, (mouse_over || is_selected) ? hover + hover_step : hover - hover_step);

    for (int c = 0; c < 2; ++c)
    {
        // The clip colour fades before the level is tested, so a level above 0.99 holds it at
        // exactly 1 and the fade starts only once the level has dropped.
        clip[c] = juce::jlimit(0.0f, 1.0f, clip[c] - kClipFall * dt);
        input_peak[c] -= kPeakFall * dt;
        // A higher peak is taken over at once, while a fall is gradual. As the peak sinks at its
        // own rate, the level comes down at about the slower of the two rates.
        if (level[c] < input_peak[c])
            level[c] = input_peak[c];
        else
            level[c] -= kLevelFall * dt;
        level[c] = juce::jlimit(0.0f, 1.0f, level[c]);
        if (level[c] > 0.99f)
            clip[c] = 1.0f;
        // A level of 0 has no finite logarithm and takes kRestDb, the exact value at_rest() looks
        // for.
        const float db = level[c] > 0.0f ? 20.0f * std::log10(level[c]) : kRestDb;
        if (db > held_db[c])
        {
            // hold_time is shared, so a new maximum on either channel restarts the hold for both
            // numbers.
            held_db[c] = db;
            hold_time = 1.0f;
        }
        // This runs once per channel, so one tick takes 2 * kHoldFall * dt off the shared hold.
        hold_time = juce::jlimit(0.0f, 1.0f, hold_time - kHoldFall * dt);
        // Once the hold has run out, the number drops to the present level and follows it down on
        // each tick.
        if (hold_time == 0.0f && held_db[c] != db)
            held_db[c] = db;
    }
    repaint_if_changed();
}

juce::String KALP_VUMETER::held_text(float db)
{
    // A level of 0.5 is about -6.02 dB and reads "-6.0 dB"; from -60 dB down the text no longer
    // changes.
    if (db <= -60.0f)
        return "-inf.";
    return juce::String(db, 1) + " dB";
}

std::vector<int> KALP_VUMETER::scale_ticks(int width)
{
    std::vector<int> ticks;
    for (int x = 1; x <= width; ++x)
    {
        // A tick is the last column of a whole-dB step divisible by 3. At width 200, column 100
        // gives 6 and column 101 gives 5, so 100 is a tick. The last column tested, x equal to the
        // width, is always the 0 dB tick.
        const int a = attenuation(x, width);
        if (a != attenuation(x + 1, width) && a % 3 == 0)
            ticks.push_back(x);
    }
    return ticks;
}

std::vector<KALP_VUMETER::ScaleLabel> KALP_VUMETER::scale_labels(int width, int height)
{
    std::vector<ScaleLabel> labels;
    const auto ticks = scale_ticks(width);
    const float h = static_cast<float>(height);
    // Each label stands just right of the tick before its own and names that one, hence a + 3 and
    // the start at 1. At width 200 the ticks for 6 and 3 dB are 100 and 141: the second yields
    // "-6dB" at x 102. The skipped values leave out -18, -21 and everything below -24.
    for (size_t i = 1; i < ticks.size(); ++i)
    {
        const int a = attenuation(ticks[i], width);
        if (a > 22 || a == 15 || a == 18)
            continue;
        labels.push_back({ "-" + juce::String(a + 3) + "dB",
                           { ticks[i - 1] + 2, 0, static_cast<int>(h * 1.24f), static_cast<int>(h * 0.31f) } });
    }
    return labels;
}

bool KALP_VUMETER::Look::operator==(const Look& o) const
{
    // The held numbers are compared as text, so a move from -6.02 to -6.04 dB, both "-6.0 dB",
    // causes no repaint.
    return width == o.width && height == o.height && bar[0] == o.bar[0] && bar[1] == o.bar[1] &&
           bar_argb[0] == o.bar_argb[0] && bar_argb[1] == o.bar_argb[1] && hover == o.hover && held[0] == o.held[0] &&
           held[1] == o.held[1] && host_stopped == o.host_stopped;
}

bool KALP_VUMETER::at_rest() const noexcept
{
    // Exact comparisons work because the tick clamps these values, which therefore land on 0 or 1
    // exactly. The peak has no floor and is tested with <= instead.
    const float settled = (mouse_over || is_selected) ? 1.0f : 0.0f;
    return hover == settled && hold_time == 0.0f && level[0] == 0.0f && level[1] == 0.0f && clip[0] == 0.0f &&
           clip[1] == 0.0f && input_peak[0] <= 0.0f && input_peak[1] <= 0.0f && held_db[0] == kRestDb &&
           held_db[1] == kRestDb;
}

KALP_VUMETER::Look KALP_VUMETER::look() const
{
    Look l;
    l.width = getWidth();
    l.height = getHeight();
    // The same bar width as in paint(); if the two differ, the repainted strip misses the real end
    // of the bar.
    const float w = std::max(static_cast<float>(l.width) - 1.4f, 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        l.bar[c] = w * level[c];
        l.bar_argb[c] = bar_colour(hover, clip[c]).getARGB();
    }
    l.hover = hover;
    // The numbers are drawn only under hover, so they stay out of the look otherwise and their
    // changes cost no repaint.
    if (hover > 0.0f)
        for (int c = 0; c < 2; ++c)
            l.held[c] = held_text(held_db[c]);
    l.host_stopped = host_stopped;
    return l;
}

juce::Rectangle<int> KALP_VUMETER::bypass_text_area()
{
    const int iw = getWidth();
    const int ih = getHeight();
    if (iw != _text_width || ih != _text_height)
    {
        _text_width = iw;
        _text_height = ih;
        juce::GlyphArrangement glyphs;
        // Font, box and fit must match the bypass text in paint(), or the area found here is not
        // where the text is drawn. The layout is redone only when the size changes.
        glyphs.addFittedText(tessmar::gui::font("Tahoma", static_cast<float>(ih) * 0.5f), bypass_text, 2.0f, 2.0f,
                             static_cast<float>(std::max(iw, 4) - 4), static_cast<float>(std::max(ih, 4) - 4),
                             juce::Justification::centred, 1, 0.5f);
        _text_area = glyphs.getBoundingBox(0, -1, true).getSmallestIntegerContainer().expanded(2);
    }
    return _text_area;
}

juce::Rectangle<int> KALP_VUMETER::changed_area(const Look& from, const Look& to)
{
    if (from == to)
        return {};
    const juce::Rectangle<int> whole(to.width, to.height);
    if (from.width != to.width || from.height != to.height || from.hover != to.hover || from.held[0] != to.held[0] ||
        from.held[1] != to.held[1] || from.host_stopped != to.host_stopped)
        return whole;
    // The rows each bar's anti-aliased edges can touch, and two columns of margin around a moved end
    // for edges blended across a pixel boundary at any display scale.
    const float h2 = static_cast<float>(to.height) * 0.5f;
    // An odd height puts the middle row in both halves: at height 15 the top bar gets rows 0 to 7
    // and the bottom bar rows 7 to 14.
    const int split_low = static_cast<int>(std::floor(h2));
    const int split_high = static_cast<int>(std::ceil(h2));
    const juce::Rectangle<int> rows[2] = { { 0, 0, to.width, split_high },
                                           { 0, split_low, to.width, to.height - split_low } };
    juce::Rectangle<int> area;
    for (int c = 0; c < 2; ++c)
    {
        const float low = 0.7f + std::min(from.bar[c], to.bar[c]);
        const float high = 0.7f + std::max(from.bar[c], to.bar[c]);
        int x0 = 0;
        // With its colour unchanged, only the stretch between the old and new end needs drawing:
        // from 50 to 60 gives columns 48 up to 63. A new colour affects the bar from its left
        // edge.
        if (from.bar_argb[c] == to.bar_argb[c])
        {
            if (from.bar[c] == to.bar[c])
                continue;
            x0 = static_cast<int>(std::floor(low)) - 2;
        }
        const int x1 = static_cast<int>(std::ceil(high)) + 2;
        area = area.getUnion(rows[c].withLeft(std::max(x0, 0)).withRight(std::min(x1, to.width)));
    }
    // A strip touching the bypass text grows to the whole meter, so this never asks for just a
    // part of that text.
    if (to.host_stopped && area.intersects(bypass_text_area()))
        return whole;
    return area;
}

void KALP_VUMETER::repaint_if_changed()
{
    const Look now = look();
    const auto area = skip_unchanged_frames ? changed_area(_shown, now) : getLocalBounds();
    // This is the look last asked for, not last painted, so the areas requested between two paints
    // have to add up.
    _shown = now;
    _shown_at_rest = at_rest();
    // Both meters tick together: their areas go to the window as one.
    if (!area.isEmpty())
        tessmar::gui::repaint_batch::repaint(*this, area);
}

void KALP_VUMETER::draw_frame(juce::Graphics& g, int width, int height)
{
    g.setColour(juce::Colour(kFrameArgb));
    // Unscaled, the stroke's visible parts are whole pixels of an opaque colour: two plain fills set
    // the same bytes (JUCE clips a child to its bounds) without the edge table the renderer builds
    // for a list of rectangles, about half of a meter's narrow repaint. Scaled, edges blend: the
    // stroke itself.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        tessmar::gui::fill_rect(g, juce::Rectangle<int>(0, height - 1, width, 1).toFloat());
        tessmar::gui::fill_rect(g, juce::Rectangle<int>(width - 1, 0, 1, height - 1).toFloat());
        return;
    }
    // The left and top sides fall outside the meter, leaving only the right column and bottom row
    // visible.
    g.drawRect(
        juce::Rectangle<float>(-2.0f, -1.0f, static_cast<float>(width) + 2.0f, static_cast<float>(height) + 1.0f),
        1.0f);
}

void KALP_VUMETER::paint(juce::Graphics& g)
{
    const int iw = getWidth();
    const int ih = getHeight();
    // Also keeps the division by H further down away from 0.
    if (iw < 1 || ih < 1)
        return;
    const float W = static_cast<float>(iw);
    const float H = static_cast<float>(ih);

    const float w = std::max(W - 1.4f, 0.0f);
    const float h2 = H * 0.5f;
    const juce::Rectangle<float> bars[2] = { { 0.7f, 0.7f, w * level[0], std::max(h2 - 1.4f, 0.0f) },
                                             { 0.7f, h2 + 0.7f, w * level[1], std::max(H - h2 - 1.4f, 0.0f) } };
    const juce::Colour colours[2] = { bar_colour(hover, clip[0]), bar_colour(hover, clip[1]) };
    g.fillAll(juce::Colours::black);
    for (int c = 0; c < 2; ++c)
    {
        g.setColour(colours[c]);
        g.fillRect(bars[c]);
    }

    if (hover > 0.0f)
    {
        g.setColour(juce::Colour(0x00e0e0e0u).interpolatedWith(juce::Colours::white, hover));
        g.setFont(tessmar::gui::font("Tahoma", H * 0.33f, juce::Font::italic));
        const juce::Rectangle<int> area(0, 2, iw - 6, ih - 4);
        g.drawFittedText(held_text(held_db[0]), area, juce::Justification::topRight, 1, 0.5f);
        g.drawFittedText(held_text(held_db[1]), area, juce::Justification::bottomRight, 1, 0.5f);

        // The scale appears only on a meter at least three times as wide as high: 90 by 30 has it,
        // 80 by 30 does not.
        if (W / H >= 3.0f)
        {
            if (iw != _scale_width || ih != _scale_height)
            {
                _scale_ticks = scale_ticks(iw);
                _scale_labels = scale_labels(iw, ih);
                _scale_width = iw;
                _scale_height = ih;
            }
            const auto& ticks = _scale_ticks;
            g.setColour(juce::Colours::white.withAlpha(alpha_of(hover * 0.9f)));
            g.drawLine(0.0f, 0.0f, 0.0f, H, 0.3f);
            // The 0 dB tick lies at x equal to the width, one past the last column. It is kept in
            // the list because the "-3dB" label is made from it.
            for (const int x : ticks)
                if (x < iw)
                    g.drawLine(static_cast<float>(x), 0.0f, static_cast<float>(x), H, 0.3f);

            g.setColour(juce::Colours::white.withAlpha(alpha_of(hover * 0.7f)));
            g.setFont(tessmar::gui::font("Tahoma", H * 0.31f * 0.75f, juce::Font::italic));
            for (const auto& label : _scale_labels)
                g.drawFittedText(label.text, label.area, juce::Justification::centredLeft, 1, 0.5f);
        }
    }

    draw_frame(g, iw, ih);

    if (host_stopped)
    {
        // Drawn last, so the text lies over the bars, scale and frame.
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xa3)));
        g.setFont(tessmar::gui::font("Tahoma", H * 0.5f));
        g.drawFittedText(bypass_text, juce::Rectangle<int>(2, 2, std::max(iw, 4) - 4, std::max(ih, 4) - 4),
                         juce::Justification::centred, 1, 0.5f);
    }
}
