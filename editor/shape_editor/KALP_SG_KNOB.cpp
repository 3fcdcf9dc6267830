/*
 * Turns mouse drags, wheel steps and double clicks into values from 0 to 1 in the record the knob
 * points at, and paints that record as an arc and a pointer. The input handlers write the record
 * first and then post a command message to the parent. During a gesture a timer runs: it lets the
 * wheel activity fade, which ends a wheel gesture, and it resends a value that is held at an end.
 * Without a record the values are left alone and nothing is painted.
 */
#include "shape_editor/KALP_SG_KNOB.h"

#include "KALP_SHAPE_Store.h"
#include "clamp01.h"
#include "gui/gui_clock.h"

#include <cmath>

namespace
{

// Clockwise from 12 o'clock; the gap of the track is at the bottom.
constexpr float kArcStart = 4.08407f;
// The sweep is 252 degrees from 234, so arc_angle(0.5) is 4.08407 + 2.19912 = 6.28319, which is
// kTop: a bipolar arc has no length at 0.5. kArcEnd is arc_angle(1) and has to change with the
// start and the sweep.
constexpr float kArcSweep = 4.3982306f;
constexpr float kArcEnd = 8.482301f;
constexpr float kTop = 6.2831855f;
constexpr float kCentreMark = 0.08f;
constexpr float kPixelStep = 0.004f;
constexpr float kPixelScale = 1.7f;

float arc_angle(float v)
{
    return kArcStart + kArcSweep * v;
}

juce::Path pie(juce::Point<float> centre, float half_side, float from, float to, float inner)
{
    juce::Path p;
    p.addPieSegment(juce::Rectangle<float>(2.0f * half_side, 2.0f * half_side).withCentre(centre), from, to, inner);
    return p;
}

juce::Rectangle<float> inset_ellipse(float w, float h, float d)
{
    return { d, d, std::max(0.0f, w - 2.0f * d), std::max(0.0f, h - 2.0f * d) };
}

} // namespace

SG_GUI::SG_GUI() = default;
SG_GUI::~SG_GUI() = default;

KALP_SG_KNOB::KALP_SG_KNOB()
    : last_tick(tessmar::gui::GuiClock::now_ms())
{
    setOpaque(false);
}

KALP_SG_KNOB::~KALP_SG_KNOB()
{
    stopTimer();
}

void KALP_SG_KNOB::post_to_parent(int message)
{
    // The message is queued, not delivered here, so the parent reads the record as it stands later
    // and may find the newest value more than once. Without a parent the message is dropped.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(message);
}

void KALP_SG_KNOB::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void KALP_SG_KNOB::mouseExit(const juce::MouseEvent&)
{
    repaint();
    // Leaving the knob ends a wheel gesture at once, without waiting for the timer to run the
    // activity down.
    if (wheel_activity > 0.0f)
    {
        wheel_activity = 0.0f;
        stopTimer();
        post_to_parent(message_gesture_end);
    }
}

void KALP_SG_KNOB::mouseDown(const juce::MouseEvent& event)
{
    if (record == nullptr)
        return;
    drag_start_value = record->value;
    if (hide_cursor)
    {
        event.source.enableUnboundedMouseMovement(true);
        press_position = juce::Desktop::getMousePosition();
    }
    startTimer(drag_timer_ms);
    last_tick = tessmar::gui::GuiClock::now_ms();
    dragging = true;
    post_to_parent(message_gesture_start);
}

void KALP_SG_KNOB::mouseDrag(const juce::MouseEvent& event)
{
    if (record == nullptr)
        return;
    const int down = juce::roundToInt(event.position.y - event.mouseDownPosition.y);
    // One pixel is worth 0.004 * 1.7 = 0.0068, so about 147 pixels cover the range. Dragging 50
    // pixels up from 0.9 gives a delta of -0.34; the sum 1.24 is held at 1 and the start becomes
    // 0.66. One pixel back down then gives 0.66 + 0.3332 = 0.9932.
    const float delta = static_cast<float>(down) * kPixelStep * kPixelScale;
    // Dragging up raises the value. A record the panel left out of range, or not a number, still
    // gives a value in 0..1.
    const float v = clamp01_nan0(drag_start_value - delta);
    // Pinned at an end, the start moves so that turning back acts at once.
    if (v == 0.0f)
        drag_start_value = delta;
    else if (v == 1.0f)
        drag_start_value = delta + 1.0f;
    last_drag_value = v;
    record->value = v;
    post_to_parent(message_changed);
    repaint();
}

void KALP_SG_KNOB::mouseUp(const juce::MouseEvent& event)
{
    if (hide_cursor)
    {
        event.source.enableUnboundedMouseMovement(false);
        juce::Desktop::setMousePosition(press_position);
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    dragging = false;
    wheel_activity = 0.0f;
    post_to_parent(message_gesture_end);
    stopTimer();
    repaint();
}

void KALP_SG_KNOB::mouseDoubleClick(const juce::MouseEvent&)
{
    if (record == nullptr)
        return;
    record->value = record->default_value;
    post_to_parent(message_changed);
    repaint();
}

void KALP_SG_KNOB::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The knob keeps the wheel even when it may not use it: the panel's own wheel handling is not
    // for the knobs.
    if (!wheel_enabled || record == nullptr)
        return;
    const float step = event.mods.isShiftDown() ? 0.05f : 0.5f;
    float delta = wheel.deltaY * step;
    if (wheel.isReversed)
        delta = -delta;
    record->value = clamp01_nan0(record->value + delta);
    // No start message goes out for the wheel. The activity makes is_dragged() true until the
    // timer, or the pointer leaving, ends the gesture.
    wheel_activity = 1.0f;
    startTimer(wheel_timer_ms);
    post_to_parent(message_changed);
}

bool KALP_SG_KNOB::hitTest(int x, int y)
{
    const float dx = static_cast<float>(x) - 0.5f * static_cast<float>(getWidth());
    const float dy = static_cast<float>(y) - 0.5f * static_cast<float>(getHeight());
    // The mouse is taken inside a circle around the middle, with a radius of 29.3 pixels at a
    // height of 100; the corners let clicks through to what lies behind.
    const float radius = static_cast<float>(getHeight()) * (150.0f / 512.0f);
    return dx * dx + dy * dy < radius * radius;
}

void KALP_SG_KNOB::timerCallback()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    // The unsigned difference stays right when the millisecond counter wraps round.
    const uint32_t dt = now - last_tick;
    last_tick = now;
    if (wheel_activity > 0.0f)
    {
        wheel_activity -= static_cast<float>(dt) * 0.001f * 4.3f;
        if (wheel_activity < 0.0f)
        {
            wheel_activity = 0.0f;
            stopTimer();
            post_to_parent(message_gesture_end);
        }
    }
    // Held at an end, the value is sent again every tick with a tiny jitter, so that the receiver
    // sees a change each time.
    if (dragging && record != nullptr && (last_drag_value == 0.0f || last_drag_value == 1.0f))
    {
        // The jitter is at most 5e-6 and is added to last_drag_value, not to the record, so it
        // does not build up from tick to tick.
        const float r = juce::Random::getSystemRandom().nextFloat();
        record->value = clamp01(last_drag_value + (r - 0.5f) * 1e-5f);
        post_to_parent(message_changed);
    }
}

void KALP_SG_KNOB::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1 || record == nullptr)
        return;
    const auto wf = static_cast<float>(w);
    const auto hf = static_cast<float>(h);
    const int half = std::min(w / 2, h / 2);
    const float r = static_cast<float>(half - 2) * 0.73f * 0.94f;
    const juce::Point<float> centre(0.5f * wf, 0.5f * hf);
    // Values the panel wrote out of range are drawn at the nearer end.
    const float shown = clamp01_nan0(record->shown_value);
    const float value = clamp01_nan0(record->value);
    const juce::Colour arc(custom_colour_on ? custom_colour : arc_colour);
    // This close to the middle the arc from the top would be too thin to see, so a short grey mark
    // is drawn instead.
    const bool bipolar_centre = record->kind == 1 && std::abs(shown - 0.5f) < 0.002f;

    if (record->kind == 0 || record->kind == 1)
    {
        const juce::Path track = pie(centre, 1.08f * r, kArcStart, kArcEnd, 0.6f);
        g.setColour(juce::Colours::black.brighter(0.15f));
        g.fillPath(track);
        if (record->kind == 0)
        {
            g.setColour(arc);
            g.fillPath(pie(centre, 1.07f * r, kArcStart, arc_angle(shown), 0.64f));
        }
        else if (bipolar_centre)
        {
            g.setColour(juce::Colours::grey.brighter(1.4f));
            g.fillPath(pie(centre, 1.07f * r, kTop - kCentreMark, kTop + kCentreMark, 0.64f));
        }
        else
        {
            g.setColour(arc);
            g.fillPath(pie(centre, 1.07f * r, kTop, arc_angle(shown), 0.64f));
        }
        g.setColour(juce::Colours::black);
        g.strokePath(track, juce::PathStrokeType(hf * 0.0061f * 3.18f));
    }

    const float d = 0.226f * hf;
    g.setColour(juce::Colours::black);
    g.fillEllipse(inset_ellipse(wf, hf, d));
    const float d2 = d + 0.02f * hf;
    g.setColour(juce::Colour(0xff555555u));
    g.drawEllipse(inset_ellipse(wf, hf, d2), 1.0f);

    if (inner_disc)
    {
        g.setColour(juce::Colours::royalblue.withAlpha(static_cast<juce::uint8>(0x36)));
        g.fillEllipse(inset_ellipse(wf, hf, 0.22f * wf));
    }

    // The pointer shows the value itself, the arcs the shown value.
    const auto m2 = static_cast<float>(half - 2);
    // Path angles run clockwise from 12 o'clock while cos and sin start at 3 o'clock, hence the
    // quarter turn taken off. A value of 0.5 gives the direction (0, -1), straight up.
    const float a = arc_angle(value) - juce::MathConstants<float>::halfPi;
    const juce::Point<float> direction(std::cos(a), std::sin(a));
    const juce::Point<float> inner = centre + direction * (0.15f * m2);
    const juce::Point<float> outer = centre + direction * (0.46f * m2);
    const float thickness = 0.05f * hf;
    g.setColour(juce::Colours::white.darker(0.1f));
    g.drawLine({ inner, outer }, thickness);
    for (const auto end : { inner, outer })
        g.fillEllipse(juce::Rectangle<float>(thickness, thickness).withCentre(end));

    // The value arc is laid on again, almost transparent, after the disc, which covers the arc's
    // inner edge. At 100 x 100 the arc reaches in to a radius of about 22.5 and the disc out to
    // 27.4, so the disc's rim takes a faint tint.
    const juce::Colour glow = arc.withAlpha(static_cast<juce::uint8>(0x08));
    if (record->kind == 0)
    {
        g.setColour(glow);
        g.fillPath(pie(centre, 1.07f * r, kArcStart, arc_angle(shown), 0.64f));
    }
    else if (record->kind == 1 && !bipolar_centre)
    {
        g.setColour(glow);
        g.fillPath(pie(centre, 1.07f * r, kTop, arc_angle(shown), 0.64f));
    }
}
