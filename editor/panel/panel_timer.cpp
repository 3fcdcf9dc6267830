// The panel's timer: the ring drain on every call, and at most once per visual interval the visual
// tick (repaints, the element-list request, the redraw delays, the menus and every fade).
#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "panel_draw.h"

#include "gui/gui_clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace redraw_request = tessmar::panel::redraw_request;

namespace
{

constexpr uint32_t kFastVisualMs = 6;
constexpr uint32_t kSlowVisualMs = 66;
constexpr int32_t kListPollTicks = 30;
constexpr float kTwoPi = 6.2831855f;

bool skip_unchanged_frames = true;

// Moves a fade towards its flag at `up` or `down` per second; true when it moved.
bool fade_towards(float& value, bool flag, float up, float down, float dt)
{
    if (flag && value < 1.0f)
        value = juce::jlimit(0.0f, 1.0f, value + up * dt);
    else if (!flag && value > 0.0f)
        value = juce::jlimit(0.0f, 1.0f, value - down * dt);
    else
        return false;
    return true;
}

// Whether any of the first n marks is set: a byte search, as a bool's byte is 1 when set.
bool any_set(const bool* marks, size_t n) noexcept
{
    static_assert(sizeof(bool) == 1);
    return n > 0 && std::memchr(marks, 1, n) != nullptr;
}

// Lowers a value that decays on its own; floor 0.
void decay(float& value, float rate, float dt)
{
    if (value > 0.0f)
        value = std::max(0.0f, value - rate * dt);
}

} // namespace

KALP_FINAL_FX_PANEL::VisualPace KALP_FINAL_FX_PANEL::visual_pace(int timer_ms, bool fast) noexcept
{
    const uint32_t interval = fast ? kFastVisualMs : kSlowVisualMs;
    const auto period = static_cast<uint32_t>(std::max(1, timer_ms));
    // The first call at or past the interval runs the visual tick.
    return { period, (interval + period - 1) / period * period };
}

KALP_FINAL_FX_PANEL::VisualStep KALP_FINAL_FX_PANEL::visual_step(uint32_t elapsed_ms) noexcept
{
    // A stopped timer paces as the preference would start it.
    const int timer_ms =
        isTimerRunning() ? getTimerInterval() : (prefs.Pref_Fast_Animation ? kFastTimerMs : kSlowTimerMs);
    const VisualPace pace = visual_pace(timer_ms, prefs.Pref_Fast_Animation);
    const uint64_t span = static_cast<uint64_t>(clock.Visual_Carry_Ms) + elapsed_ms;
    clock.Visual_Carry_Ms = static_cast<uint32_t>(span % pace.tick_ms);
    VisualStep step;
    step.ticks = static_cast<uint32_t>(std::min<uint64_t>(span / pace.tick_ms, 0xffffffffu));
    step.dt = static_cast<float>(static_cast<double>(elapsed_ms) * pace.period_ms / pace.tick_ms * 0.001);
    return step;
}

void KALP_FINAL_FX_PANEL::set_unchanged_frame_skipping(bool on)
{
    skip_unchanged_frames = on;
}

void KALP_FINAL_FX_PANEL::timerCallback()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    if (menus.Panel_Menu_Open)
    {
        // The call time stays where the menu opened, so the first tick after it covers the whole wait.
        post_ring.drain(*this, element_count());
        clock.Visual_Menu_Wait = true;
        return;
    }
    const uint32_t prev = clock.Last_Tick;
    clock.Last_Tick = now;
    post_ring.drain(*this, element_count());

    const uint32_t interval = prefs.Pref_Fast_Animation ? kFastVisualMs : kSlowVisualMs;
    const uint32_t elapsed = now - clock.Last_Visual_Tick;
    if (elapsed < interval)
        return;
    clock.Last_Visual_Tick = now;
    VisualStep step = visual_step(elapsed);
    if (clock.Visual_Menu_Wait)
    {
        // As one long timer period: whatever moves reaches its end at once, and the countdowns
        // take one step.
        clock.Visual_Menu_Wait = false;
        clock.Visual_Carry_Ms = 0;
        step.dt = std::max(step.dt, static_cast<float>(now - prev) * 0.001f);
        step.ticks = 1;
    }
    visual_tick(step);
    request_frame();
}

void KALP_FINAL_FX_PANEL::visual_tick(VisualStep step)
{
    if (!isVisible())
        return;
    const float dt = step.dt;

    // The request goes out on every 31st visual tick the elapsed time holds.
    if (step.ticks > 0)
    {
        const uint64_t polls = static_cast<uint64_t>(std::max(clock.Empty_List_Poll, 0)) + step.ticks;
        clock.Empty_List_Poll = static_cast<int32_t>(polls % (kListPollTicks + 1));
        if (polls > static_cast<uint64_t>(kListPollTicks) && element_count() == 0)
            send(posts::signal<PostCode::resend_elements> {});
    }

    if (marks.Layer_Dirty[redraw_request::value_texts_later])
    {
        marks.Layer_Dirty[redraw_request::value_texts] = true;
        marks.Layer_Dirty[redraw_request::value_texts_later] = false;
    }

    // n >= 1 redraws everything n visual ticks later; 0 lapses without a redraw.
    if (clock.Redraw_Countdown >= 0 && step.ticks > 0)
    {
        if (clock.Redraw_Countdown == 0)
            clock.Redraw_Countdown = -1;
        else if (static_cast<uint32_t>(clock.Redraw_Countdown) <= step.ticks)
        {
            clock.Redraw_Countdown = -1;
            redraw_all();
        }
        else
            clock.Redraw_Countdown -= static_cast<int32_t>(step.ticks);
    }

    if (clock.Full_Redraw_Delay > 0.0f)
    {
        clock.Full_Redraw_Delay -= 10.0f * dt;
        if (clock.Full_Redraw_Delay <= 0.0f)
        {
            clock.Full_Redraw_Delay = 0.0f;
            redraw_all();
        }
    }
    decay(fades.Routing_Fade, (fades.Routing_Speed + 0.05f) * 10.0f, dt);
    decay(knob_fades.Step_Flash, 1.7f, dt);
    fade_towards(knob_fades.Knob_Arrow_Fade, hints.Knob_Arrow_Show, 7.0f, 7.0f, dt);

    // One menu at a time, in this order; a request waits while another menu is open.
    if (menus.Lock_Menu_Request)
        open_lock_menu();
    if (menus.Morph_Menu_Request && !menus.Panel_Menu_Open)
        open_morph_menu();
    if (menus.Knob_Menu_Request && !menus.Panel_Menu_Open)
        open_knob_menu();

    if (knob_fades.Wheel_Highlight > 0.0f)
    {
        knob_fades.Wheel_Highlight = juce::jlimit(0.0f, 1.0f, knob_fades.Wheel_Highlight - 2.2f * dt);
        if (knob_fades.Wheel_Highlight == 0.0f)
        {
            hints.Wheel_Highlight_On = false;
            hints.Wheel_Highlight_Element = -1;
        }
    }
    fade_towards(fades.Drop_Update_Fade, drops.update_code > 100, 7.0f, 7.0f, dt);
    fade_towards(fades.Drop_Pack_Fade, drops.pack, 7.0f, 7.0f, dt);
    fade_towards(fades.Drop_Preset_Fade, drops.preset, 7.0f, 7.0f, dt);

    fade_towards(fades.MIDI_Learn_Fade, midi_learn.MIDI_Learn_Mode, 3.7f, 3.7f, dt);
    if (midi_learn.MIDI_Learn_Armed)
    {
        fades.MIDI_Learn_Blink += 3.7f * dt;
        if (fades.MIDI_Learn_Blink > kTwoPi)
            fades.MIDI_Learn_Blink -= kTwoPi;
    }
    decay(fades.MIDI_Learn_Flash, 0.37f, dt);
    decay(fades.Overlay_Alpha, 2.0f, dt);

    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 4; ++k)
        {
            if (fade_towards(fades.Visual_Handle_Hover_Fade[s][k], displays.Visual_Handle_Hover[s][k], 4.0f, 7.0f, dt))
                marks.Layer_Dirty[redraw_request::grids] = true;
            if (fade_towards(fades.Visual_Handle_Active_Fade[s][k], displays.Visual_Handle_Active[4 * s + k], 4.0f,
                             7.0f, dt))
            {
                marks.Layer_Dirty[redraw_request::curves] = true;
                marks.Layer_Dirty[redraw_request::grids] = true;
            }
        }
    fade_towards(fades.Display_Hover_Fade, displays.Display_Hover, 17.0f, 17.0f, dt);
    fade_towards(fades.Display_Menu_Button_Fade, displays.Display_Menu_Button_Hover, 17.0f, 17.0f, dt);

    if (about.ABOUT_open)
    {
        fade_towards(fades.ABOUT_link_hover, about.ABOUT_link_over, 2.8f, 2.8f, dt);
        if (fades.ABOUT_fade < 1.0f)
            fades.ABOUT_fade = std::min(1.0f, fades.ABOUT_fade + 2.8f * dt);
    }
    else if (fades.ABOUT_fade > 0.0f)
    {
        fades.ABOUT_fade = std::max(0.0f, fades.ABOUT_fade - 2.8f * dt);
    }

    if (fade_towards(fades.Lock_Mode_Alt_Fade, locks.Lock_Mode_Alt, 7.5f, 7.5f, dt))
        marks.Layer_Dirty[redraw_request::marks] = true;
    if (fade_towards(fades.Lock_Mode_Fade, locks.Lock_Mode, 7.5f, 7.5f, dt))
        marks.Layer_Dirty[redraw_request::marks] = true;

    if (help.Bar_Help_Item >= 0 && fades.Bar_Help_Fade < 1.0f)
        fades.Bar_Help_Fade = std::max(0.0f, fades.Bar_Help_Fade + 2.5f * dt);
    else if (help.Bar_Help_Item < 0 && fades.Bar_Help_Fade > 0.0f)
    {
        fades.Bar_Help_Fade = std::max(0.0f, fades.Bar_Help_Fade - 2.5f * dt);
        if (fades.Bar_Help_Fade == 0.0f)
            help.Bar_Help_Shown = -1;
    }

    animate_knob_drag(dt);
    if (fade_towards(knob_fades.Knob_Hover_Fade, hints.Knob_Hover, 0.777f, 0.777f, dt))
    {
        if (hints.Knob_Hover_Element >= 0)
            FFX_OR_repaint(hints.Knob_Hover_Element);
        marks.Layer_Dirty[redraw_request::value_texts] = true;
    }
    if (fade_towards(knob_fades.Knob_Drag_Glow, knob_drag.Knob_Drag, 9.5f, 1.5f, dt))
        repaint_drag_element();

    const int n = static_cast<int>(element_count());
    for (int i = 0; i < n; ++i)
    {
        // The flashes first: most are out, and the list's pointers are then never read.
        float& flash = live_values.FFX_Value_Text_Flash[static_cast<size_t>(i)];
        if (flash > 0.0f && (*model.FFX_List)[static_cast<size_t>(i)] != nullptr)
        {
            if (!(knob_drag.Knob_Drag && i == knob_drag.Knob_Drag_Element))
                flash -= 3.1f * dt;
            flash = juce::jlimit(0.0f, 3.0f, flash);
            marks.Layer_Dirty[redraw_request::value_texts] = true;
            marks.Layer_Dirty[redraw_request::value_texts_later] = true;
        }
    }
}

void KALP_FINAL_FX_PANEL::animate_knob_drag(float dt)
{
    if (knob_drag.Knob_Drag)
    {
        if (knob_fades.Knob_Drag_Fade < 1.0f)
        {
            knob_fades.Knob_Drag_Fade = juce::jlimit(0.0f, 1.0f, knob_fades.Knob_Drag_Fade + 13.0f * dt);
            repaint_drag_element();
        }
        if (knob_drag.Knob_Drag_Fine)
        {
            knob_fades.Knob_Drag_Pulse_Phase += 16.0f * dt;
            knob_fades.Knob_Drag_Pulse =
                juce::jlimit(0.0f, 1.0f, 0.5f + 0.25f * std::sin(knob_fades.Knob_Drag_Pulse_Phase));
            repaint_drag_element();
        }
        else
        {
            knob_fades.Knob_Drag_Pulse = 1.0f;
        }
    }
    else if (knob_fades.Knob_Drag_Fade > 0.0f)
    {
        knob_fades.Knob_Drag_Fade = juce::jlimit(0.0f, 1.0f, knob_fades.Knob_Drag_Fade - 6.0f * dt);
        knob_fades.Knob_Drag_Pulse = 1.0f;
        if (knob_fades.Knob_Drag_Fade == 0.0f)
            knob_drag.Knob_Drag_Last_Element = -1;
        repaint_drag_element();
    }
}

void KALP_FINAL_FX_PANEL::repaint_drag_element()
{
    const int32_t index = std::max(knob_drag.Knob_Drag_Element, knob_drag.Knob_Drag_Last_Element);
    if (index >= 0)
        FFX_OR_repaint(index);
}

// ---- repaints that would paint the same frame again ----

bool KALP_FINAL_FX_PANEL::element_view_dirty() const noexcept
{
    const size_t n = element_count();
    for (const int layer : { 0, 1, 2, 3, 5 })
        if (marks.Layer_Dirty[static_cast<size_t>(layer)])
            return true;
    return any_set(marks.FFX_Dirty.data(), n) || any_set(live_values.FFX_Keeps_Animating.data(), n) ||
           any_set(marks.Overlay_Moved.data(), n) || knob_drag.Knob_Drag;
}

KALP_FINAL_FX_PANEL::FrameKey KALP_FINAL_FX_PANEL::frame_key() const
{
    FrameKey key {};
    size_t i = 0;
    auto put = [&key, &i](float v) { key[i++] = v; };
    put(static_cast<float>(getWidth()));
    put(static_cast<float>(getHeight()));
    put(fades.Cover_Fade);
    put(fades.ABOUT_fade);
    if (fades.ABOUT_fade > 0.0f)
    {
        // The about box hides the element view: only its own values show.
        put(about.ABOUT_open ? 1.0f : 0.0f);
        put(fades.ABOUT_link_hover);
        put(static_cast<float>(host_links.WRAPPER_type));
        return key;
    }
    for (const float v : { fades.Routing_Fade,         knob_fades.Step_Flash,     knob_fades.Knob_Arrow_Fade,
                           knob_fades.Wheel_Highlight, fades.Drop_Update_Fade,    fades.Drop_Pack_Fade,
                           fades.Drop_Preset_Fade,     fades.MIDI_Learn_Fade,     fades.MIDI_Learn_Blink,
                           fades.MIDI_Learn_Flash,     fades.Display_Hover_Fade,  fades.Display_Menu_Button_Fade,
                           fades.Lock_Mode_Fade,       fades.Lock_Mode_Alt_Fade,  fades.Bar_Help_Fade,
                           knob_fades.Knob_Drag_Fade,  knob_fades.Knob_Drag_Glow, knob_fades.Knob_Drag_Pulse,
                           knob_fades.Knob_Hover_Fade, fades.Overlay_Alpha,       overlay.Press_Ring_A.alpha,
                           overlay.Press_Ring_B.alpha })
        put(v);
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 4; ++k)
        {
            put(fades.Visual_Handle_Hover_Fade[s][k]);
            put(fades.Visual_Handle_Active_Fade[s][k]);
        }
    put(static_cast<float>(help.Bar_Help_Shown));
    put(engine.Engine_Alive ? 1.0f : 0.0f);
    put(static_cast<float>(help.Help_Element));
    put(static_cast<float>(help.Help_Text.hashCode()));
    jassert(i <= key.size());
    return key;
}

bool KALP_FINAL_FX_PANEL::shows_same_when_dirty(size_t index) const noexcept
{
    // A switched-off display draws its cover and no overlay, whatever its curve; the engine still
    // sends it every new curve. Its mark waits for the next paint.
    const FFX_Element* e = index < element_count() ? (*model.FFX_List)[index] : nullptr;
    return e != nullptr && tessmar::panel::is_curve_display(e->type) && !masters.FFX_Active[index] &&
           marks.Display_Covered[index];
}

juce::Rectangle<int> KALP_FINAL_FX_PANEL::element_area(const FFX_Element& e) const
{
    // The element's drawings stay inside its rectangle (its layers are cleared there); two pixels
    // more cover the edges of anti-aliased strokes and a curve display's cleared border.
    auto area = element_pixels(e).getSmallestIntegerContainer().expanded(2);
    // A knob's ring may stand out of a flat element.
    if (tessmar::panel::is_knob_type(e.type))
        area = area.getUnion(tessmar::panel::knob_clear_area(element_pixels(e), static_cast<float>(getHeight())));
    return area.getIntersection(getLocalBounds());
}

void KALP_FINAL_FX_PANEL::remember_painted_frame(const juce::Graphics& g)
{
    // Only a whole frame sets what the screen shows; a paint of some elements' areas leaves the
    // rest of the last whole frame as it was, and anything else that changed meanwhile differs
    // from that frame's key and so asks for a whole frame.
    if (g.getClipBounds().contains(getLocalBounds()))
    {
        Painted_Frame_Valid = true;
        Painted_Frame = frame_key();
    }
}

void KALP_FINAL_FX_PANEL::request_frame()
{
    const bool elements_only = fades.ABOUT_fade <= 0.0f && element_view_dirty();
    bool whole = !skip_unchanged_frames || !Painted_Frame_Valid || frame_key() != Painted_Frame;
    if (!whole && elements_only)
    {
        for (const int layer : { 0, 1, 2, 3, 5 })
            whole = whole || marks.Layer_Dirty[static_cast<size_t>(layer)];
        whole = whole || knob_drag.Knob_Drag;
    }
    if (whole)
    {
        repaint();
        marks.Overlay_Moved.fill(false);
        return;
    }
    if (!elements_only)
        return;
    // Knobs that follow their modulation and moving overlays: each one's area alone, not the whole
    // panel.
    const size_t n = element_count();
    for (size_t i = 0; i < n; ++i)
        if (const FFX_Element* e = (*model.FFX_List)[i];
            e != nullptr && ((marks.FFX_Dirty[i] && !shows_same_when_dirty(i)) || live_values.FFX_Keeps_Animating[i] ||
                             marks.Overlay_Moved[i]))
            repaint(element_area(*e));
    marks.Overlay_Moved.fill(false);
}
