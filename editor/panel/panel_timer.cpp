// The panel's timer: the ring drain on every call, and at most once per visual interval the visual
// tick (repaints, the element-list request, the redraw delays, the menus and every fade).
#include "KALP_OPENGL_FINAL_FX.h"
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

KALP_OPENGL_FINAL_FX::VisualPace KALP_OPENGL_FINAL_FX::visual_pace(int timer_ms, bool fast) noexcept
{
    const uint32_t interval = fast ? kFastVisualMs : kSlowVisualMs;
    const auto period = static_cast<uint32_t>(std::max(1, timer_ms));
    // The first call at or past the interval runs the visual tick.
    return { period, (interval + period - 1) / period * period };
}

KALP_OPENGL_FINAL_FX::VisualStep KALP_OPENGL_FINAL_FX::visual_step(uint32_t elapsed_ms) noexcept
{
    // A stopped timer paces as the preference would start it.
    const int timer_ms =
        isTimerRunning() ? getTimerInterval() : (state.Pref_Fast_Animation ? kFastTimerMs : kSlowTimerMs);
    const VisualPace pace = visual_pace(timer_ms, state.Pref_Fast_Animation);
    const uint64_t span = static_cast<uint64_t>(state.Visual_Carry_Ms) + elapsed_ms;
    state.Visual_Carry_Ms = static_cast<uint32_t>(span % pace.tick_ms);
    VisualStep step;
    step.ticks = static_cast<uint32_t>(std::min<uint64_t>(span / pace.tick_ms, 0xffffffffu));
    step.dt = static_cast<float>(static_cast<double>(elapsed_ms) * pace.period_ms / pace.tick_ms * 0.001);
    return step;
}

void KALP_OPENGL_FINAL_FX::set_unchanged_frame_skipping(bool on)
{
    skip_unchanged_frames = on;
}

void KALP_OPENGL_FINAL_FX::timerCallback()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    if (state.Panel_Menu_Open)
    {
        // The call time stays where the menu opened, so the first tick after it covers the whole wait.
        state.Ring.drain(*this, element_count());
        state.Visual_Menu_Wait = true;
        return;
    }
    const uint32_t prev = state.Last_Tick;
    state.Last_Tick = now;
    state.Ring.drain(*this, element_count());

    const uint32_t interval = state.Pref_Fast_Animation ? kFastVisualMs : kSlowVisualMs;
    const uint32_t elapsed = now - state.Last_Visual_Tick;
    if (elapsed < interval)
        return;
    state.Last_Visual_Tick = now;
    VisualStep step = visual_step(elapsed);
    if (state.Visual_Menu_Wait)
    {
        // As one long timer period: whatever moves reaches its end at once, and the countdowns
        // take one step.
        state.Visual_Menu_Wait = false;
        state.Visual_Carry_Ms = 0;
        step.dt = std::max(step.dt, static_cast<float>(now - prev) * 0.001f);
        step.ticks = 1;
    }
    visual_tick(step);
    request_frame();
}

void KALP_OPENGL_FINAL_FX::visual_tick(VisualStep step)
{
    if (!isVisible())
        return;
    const float dt = step.dt;

    // The request goes out on every 31st visual tick the elapsed time holds.
    if (step.ticks > 0)
    {
        const uint64_t polls = static_cast<uint64_t>(std::max(state.Empty_List_Poll, 0)) + step.ticks;
        state.Empty_List_Poll = static_cast<int32_t>(polls % (kListPollTicks + 1));
        if (polls > static_cast<uint64_t>(kListPollTicks) && element_count() == 0)
            send(posts::signal<PostCode::resend_elements> {});
    }

    if (state.Layer_Dirty[redraw_request::value_texts_later])
    {
        state.Layer_Dirty[redraw_request::value_texts] = true;
        state.Layer_Dirty[redraw_request::value_texts_later] = false;
    }

    // n >= 1 redraws everything n visual ticks later; 0 lapses without a redraw.
    if (state.Redraw_Countdown >= 0 && step.ticks > 0)
    {
        if (state.Redraw_Countdown == 0)
            state.Redraw_Countdown = -1;
        else if (static_cast<uint32_t>(state.Redraw_Countdown) <= step.ticks)
        {
            state.Redraw_Countdown = -1;
            redraw_all();
        }
        else
            state.Redraw_Countdown -= static_cast<int32_t>(step.ticks);
    }

    if (state.Full_Redraw_Delay > 0.0f)
    {
        state.Full_Redraw_Delay -= 10.0f * dt;
        if (state.Full_Redraw_Delay <= 0.0f)
        {
            state.Full_Redraw_Delay = 0.0f;
            redraw_all();
        }
    }
    decay(state.Routing_Fade, (state.Routing_Speed + 0.05f) * 10.0f, dt);
    decay(state.Step_Flash, 1.7f, dt);
    fade_towards(state.Knob_Arrow_Fade, state.Knob_Arrow_Show, 7.0f, 7.0f, dt);

    // One menu at a time, in this order; a request waits while another menu is open.
    if (state.Lock_Menu_Request)
        open_lock_menu();
    if (state.Morph_Menu_Request && !state.Panel_Menu_Open)
        open_morph_menu();
    if (state.Knob_Menu_Request && !state.Panel_Menu_Open)
        open_knob_menu();

    if (state.Wheel_Highlight > 0.0f)
    {
        state.Wheel_Highlight = juce::jlimit(0.0f, 1.0f, state.Wheel_Highlight - 2.2f * dt);
        if (state.Wheel_Highlight == 0.0f)
        {
            state.Wheel_Highlight_On = false;
            state.Wheel_Highlight_Element = -1;
        }
    }
    fade_towards(state.Drop_Update_Fade, state.Drop_Hints.update_code > 100, 7.0f, 7.0f, dt);
    fade_towards(state.Drop_Pack_Fade, state.Drop_Hints.pack, 7.0f, 7.0f, dt);
    fade_towards(state.Drop_Preset_Fade, state.Drop_Hints.preset, 7.0f, 7.0f, dt);

    fade_towards(state.MIDI_Learn_Fade, state.MIDI_Learn_Mode, 3.7f, 3.7f, dt);
    if (state.MIDI_Learn_Armed)
    {
        state.MIDI_Learn_Blink += 3.7f * dt;
        if (state.MIDI_Learn_Blink > kTwoPi)
            state.MIDI_Learn_Blink -= kTwoPi;
    }
    decay(state.MIDI_Learn_Flash, 0.37f, dt);
    decay(state.Overlay_Alpha, 2.0f, dt);

    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 4; ++k)
        {
            if (fade_towards(state.Visual_Handle_Hover_Fade[s][k], state.Visual_Handle_Hover[s][k], 4.0f, 7.0f, dt))
                state.Layer_Dirty[redraw_request::grids] = true;
            if (fade_towards(state.Visual_Handle_Active_Fade[s][k], state.Visual_Handle_Active[4 * s + k], 4.0f, 7.0f,
                             dt))
            {
                state.Layer_Dirty[redraw_request::curves] = true;
                state.Layer_Dirty[redraw_request::grids] = true;
            }
        }
    fade_towards(state.Display_Hover_Fade, state.Display_Hover, 17.0f, 17.0f, dt);
    fade_towards(state.Display_Menu_Button_Fade, state.Display_Menu_Button_Hover, 17.0f, 17.0f, dt);

    if (state.ABOUT_open)
    {
        fade_towards(state.ABOUT_link_hover, state.ABOUT_link_over, 2.8f, 2.8f, dt);
        if (state.ABOUT_fade < 1.0f)
            state.ABOUT_fade = std::min(1.0f, state.ABOUT_fade + 2.8f * dt);
    }
    else if (state.ABOUT_fade > 0.0f)
    {
        state.ABOUT_fade = std::max(0.0f, state.ABOUT_fade - 2.8f * dt);
    }

    if (fade_towards(state.Lock_Mode_Alt_Fade, state.Lock_Mode_Alt, 7.5f, 7.5f, dt))
        state.Layer_Dirty[redraw_request::marks] = true;
    if (fade_towards(state.Lock_Mode_Fade, state.Lock_Mode, 7.5f, 7.5f, dt))
        state.Layer_Dirty[redraw_request::marks] = true;

    if (state.Bar_Help_Item >= 0 && state.Bar_Help_Fade < 1.0f)
        state.Bar_Help_Fade = std::max(0.0f, state.Bar_Help_Fade + 2.5f * dt);
    else if (state.Bar_Help_Item < 0 && state.Bar_Help_Fade > 0.0f)
    {
        state.Bar_Help_Fade = std::max(0.0f, state.Bar_Help_Fade - 2.5f * dt);
        if (state.Bar_Help_Fade == 0.0f)
            state.Bar_Help_Shown = -1;
    }

    animate_knob_drag(dt);
    if (fade_towards(state.Knob_Hover_Fade, state.Knob_Hover, 0.777f, 0.777f, dt))
    {
        if (state.Knob_Hover_Element >= 0)
            FFX_OR_repaint(state.Knob_Hover_Element);
        state.Layer_Dirty[redraw_request::value_texts] = true;
    }
    if (fade_towards(state.Knob_Drag_Glow, state.Knob_Drag, 9.5f, 1.5f, dt))
        repaint_drag_element();

    const int n = static_cast<int>(element_count());
    for (int i = 0; i < n; ++i)
    {
        // The flashes first: most are out, and the list's pointers are then never read.
        float& flash = state.FFX_Value_Text_Flash[static_cast<size_t>(i)];
        if (flash > 0.0f && (*state.FFX_List)[static_cast<size_t>(i)] != nullptr)
        {
            if (!(state.Knob_Drag && i == state.Knob_Drag_Element))
                flash -= 3.1f * dt;
            flash = juce::jlimit(0.0f, 3.0f, flash);
            state.Layer_Dirty[redraw_request::value_texts] = true;
            state.Layer_Dirty[redraw_request::value_texts_later] = true;
        }
    }
}

void KALP_OPENGL_FINAL_FX::animate_knob_drag(float dt)
{
    if (state.Knob_Drag)
    {
        if (state.Knob_Drag_Fade < 1.0f)
        {
            state.Knob_Drag_Fade = juce::jlimit(0.0f, 1.0f, state.Knob_Drag_Fade + 13.0f * dt);
            repaint_drag_element();
        }
        if (state.Knob_Drag_Fine)
        {
            state.Knob_Drag_Pulse_Phase += 16.0f * dt;
            state.Knob_Drag_Pulse = juce::jlimit(0.0f, 1.0f, 0.5f + 0.25f * std::sin(state.Knob_Drag_Pulse_Phase));
            repaint_drag_element();
        }
        else
        {
            state.Knob_Drag_Pulse = 1.0f;
        }
    }
    else if (state.Knob_Drag_Fade > 0.0f)
    {
        state.Knob_Drag_Fade = juce::jlimit(0.0f, 1.0f, state.Knob_Drag_Fade - 6.0f * dt);
        state.Knob_Drag_Pulse = 1.0f;
        if (state.Knob_Drag_Fade == 0.0f)
            state.Knob_Drag_Last_Element = -1;
        repaint_drag_element();
    }
}

void KALP_OPENGL_FINAL_FX::repaint_drag_element()
{
    const int32_t index = std::max(state.Knob_Drag_Element, state.Knob_Drag_Last_Element);
    if (index >= 0)
        FFX_OR_repaint(index);
}

// ---- repaints that would paint the same frame again ----

bool KALP_OPENGL_FINAL_FX::element_view_dirty() const noexcept
{
    const size_t n = element_count();
    for (const int layer : { 0, 1, 2, 3, 5 })
        if (state.Layer_Dirty[static_cast<size_t>(layer)])
            return true;
    return any_set(state.FFX_Dirty.data(), n) || any_set(state.FFX_Keeps_Animating.data(), n) ||
           any_set(state.Overlay_Moved.data(), n) || state.Knob_Drag;
}

KALP_OPENGL_FINAL_FX::FrameKey KALP_OPENGL_FINAL_FX::frame_key() const
{
    FrameKey key {};
    size_t i = 0;
    auto put = [&key, &i](float v) { key[i++] = v; };
    put(static_cast<float>(getWidth()));
    put(static_cast<float>(getHeight()));
    put(state.Cover_Fade);
    put(state.ABOUT_fade);
    if (state.ABOUT_fade > 0.0f)
    {
        // The about box hides the element view: only its own values show.
        put(state.ABOUT_open ? 1.0f : 0.0f);
        put(state.ABOUT_link_hover);
        put(static_cast<float>(state.WRAPPER_type));
        return key;
    }
    for (const float v :
         { state.Routing_Fade,       state.Step_Flash,         state.Knob_Arrow_Fade,    state.Wheel_Highlight,
           state.Drop_Update_Fade,   state.Drop_Pack_Fade,     state.Drop_Preset_Fade,   state.MIDI_Learn_Fade,
           state.MIDI_Learn_Blink,   state.MIDI_Learn_Flash,   state.Display_Hover_Fade, state.Display_Menu_Button_Fade,
           state.Lock_Mode_Fade,     state.Lock_Mode_Alt_Fade, state.Bar_Help_Fade,      state.Knob_Drag_Fade,
           state.Knob_Drag_Glow,     state.Knob_Drag_Pulse,    state.Knob_Hover_Fade,    state.Overlay_Alpha,
           state.Press_Ring_A.alpha, state.Press_Ring_B.alpha })
        put(v);
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 4; ++k)
        {
            put(state.Visual_Handle_Hover_Fade[s][k]);
            put(state.Visual_Handle_Active_Fade[s][k]);
        }
    put(static_cast<float>(state.Bar_Help_Shown));
    put(state.Engine_Alive ? 1.0f : 0.0f);
    put(static_cast<float>(state.Help_Element));
    put(static_cast<float>(state.Help_Text.hashCode()));
    jassert(i <= key.size());
    return key;
}

bool KALP_OPENGL_FINAL_FX::shows_same_when_dirty(size_t index) const noexcept
{
    // A switched-off display draws its cover and no overlay, whatever its curve; the engine still
    // sends it every new curve. Its mark waits for the next paint.
    const FFX_Element* e = index < element_count() ? (*state.FFX_List)[index] : nullptr;
    return e != nullptr && tessmar::panel::is_curve_display(e->type) && !state.FFX_Active[index] &&
           state.Display_Covered[index];
}

juce::Rectangle<int> KALP_OPENGL_FINAL_FX::element_area(const FFX_Element& e) const
{
    // The element's drawings stay inside its rectangle (its layers are cleared there); two pixels
    // more cover the edges of anti-aliased strokes and a curve display's cleared border.
    auto area = element_pixels(e).getSmallestIntegerContainer().expanded(2);
    // A knob's ring may stand out of a flat element.
    if (tessmar::panel::is_knob_type(e.type))
        area = area.getUnion(tessmar::panel::knob_clear_area(element_pixels(e), static_cast<float>(getHeight())));
    return area.getIntersection(getLocalBounds());
}

void KALP_OPENGL_FINAL_FX::remember_painted_frame(const juce::Graphics& g)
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

void KALP_OPENGL_FINAL_FX::request_frame()
{
    const bool elements_only = state.ABOUT_fade <= 0.0f && element_view_dirty();
    bool whole = !skip_unchanged_frames || !Painted_Frame_Valid || frame_key() != Painted_Frame;
    if (!whole && elements_only)
    {
        for (const int layer : { 0, 1, 2, 3, 5 })
            whole = whole || state.Layer_Dirty[static_cast<size_t>(layer)];
        whole = whole || state.Knob_Drag;
    }
    if (whole)
    {
        repaint();
        state.Overlay_Moved.fill(false);
        return;
    }
    if (!elements_only)
        return;
    // Knobs that follow their modulation and moving overlays: each one's area alone, not the whole
    // panel.
    const size_t n = element_count();
    for (size_t i = 0; i < n; ++i)
        if (const FFX_Element* e = (*state.FFX_List)[i];
            e != nullptr && ((state.FFX_Dirty[i] && !shows_same_when_dirty(i)) || state.FFX_Keeps_Animating[i] ||
                             state.Overlay_Moved[i]))
            repaint(element_area(*e));
    state.Overlay_Moved.fill(false);
}
