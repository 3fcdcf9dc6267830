/*
 * Runs the preset bar: it builds the child components, places them by fractions of the bar's size
 * and animates everything from one timer. Input and engine calls mostly set flags or start levels,
 * and timerCallback moves the matching levels between 0 and 1 by elapsed time. The two panel
 * levels feed resized(), which slides the help and settings panels; the other levels only lead to
 * a repaint. The same timer sends the preset list out whenever the cache has changed.
 */
#include "KALP_GUI_PRESET.h"

#include "gui/gui_clock.h"
#include "gui/utf8_copy.h"
#include "platform_paths.h"
#include "preset_info.h"

#include <algorithm>
#include <cmath>

namespace
{

// Turns a fraction of the bar's size into a whole pixel count by rounding to the nearest integer.
int R(double v)
{
    return juce::roundToInt(v);
}

// Moves `value` towards 1 while `on` (at `rise` per second) and towards 0 otherwise (at `fall`);
// false when it already sat at that end.
bool follow(float& value, bool on, float rise, float fall, float dt)
{
    // A settled value returns false, which spares the caller a repaint. The step that reaches the
    // end still returns true, so the final state gets drawn: 0.9 at rate 4 with dt 0.05 would be
    // 1.1, is limited to 1.0 and reports a move; the next call reports none.
    if (on ? value >= 1.0f : value <= 0.0f)
        return false;
    value = juce::jlimit(0.0f, 1.0f, on ? value + rise * dt : value - fall * dt);
    return true;
}

bool follow(float& value, bool on, float rate, float dt)
{
    return follow(value, on, rate, rate, dt);
}

} // namespace

bool KALP_GUI_PRESET::intro_blink_due(const juce::Time& local_time)
{
    // True for about one second in seven. At 3 minutes and 5 seconds past the hour the sum is 8,
    // the remainder 1, and the blink is due.
    return (local_time.getMinutes() + local_time.getSeconds()) % 7 == 1;
}

KALP_GUI_PRESET::KALP_GUI_PRESET(juce::MidiKeyboardState&)
{
    setComponentID("preset_bar");

    // Without a cache file the list is made from the presets folder at once.
    if (!preset_cache.cacheFile.existsAsFile())
        preset_cache.rebuildCacheFromDisk();

    preset_selector = std::make_unique<tessmar::gui::KALP_SG_SELECTOR>(
        tessmar::gui::KALP_SG_SELECTOR::id_preset_selector, tessmar::gui::KALP_SG_SELECTOR::kind_preset);
    preset_selector->help_index = selector_help_index;
    // The callback captures the bar itself. The bar owns the selector and destroys it in its
    // destructor, so the pointer is valid for as long as the selector can call it.
    preset_selector->before_list_use = [this] { follow_library_on_disk(); };
    preset_selector->setComponentID("preset_selector");
    addAndMakeVisible(*preset_selector);

    meter_in = std::make_unique<KALP_VUMETER>(KALP_VUMETER::kind_in);
    meter_in->setComponentID("input_meter");
    addAndMakeVisible(*meter_in);
    meter_out = std::make_unique<KALP_VUMETER>(KALP_VUMETER::kind_out);
    meter_out->setComponentID("output_meter");
    addAndMakeVisible(*meter_out);

    preferences_button = std::make_unique<tessmar::gui::KALP_PREFERENCE_SHOW>();
    preferences_button->setComponentID("preferences_button");
    addAndMakeVisible(*preferences_button);

    settings_panel = std::make_unique<tessmar::gui::KALP_SETTINGS>();
    settings_panel->setComponentID("settings_panel");
    for (size_t i = 0; i < settings_panel->toggles.size(); ++i)
        settings_panel->toggles[i]->setComponentID("option_" + juce::String(static_cast<int>(i)));
    addAndMakeVisible(*settings_panel);

    help_button = std::make_unique<tessmar::gui::KALP_HELP_SHOW>();
    help_button->setComponentID("help_button");
    // It fills its square in black first: nothing behind it needs painting.
    help_button->setOpaque(true);
    addAndMakeVisible(*help_button);

    help_panel = std::make_unique<tessmar::gui::KALP_HELP>();
    help_panel->setComponentID("help_panel");
    addAndMakeVisible(*help_panel);

    fx_load = std::make_unique<tessmar::gui::KALP_FX_LOAD>(0, 0);
    fx_load->setComponentID("save_tile");
    fx_load->clickable = 1;
    addAndMakeVisible(*fx_load);

    // A five-pointed star, one point up on screen.
    star_path.startNewSubPath(0.0f, 4.23f);
    // The points alternate between an inner radius of 4.23 and an outer radius of 10 around the
    // origin, so the path has to be scaled and moved to where it is drawn.
    star_path.lineTo(5.8779f, 8.0902f);
    star_path.lineTo(4.023f, 1.3071f);
    star_path.lineTo(9.5106f, -3.0902f);
    star_path.lineTo(2.4863f, -3.4221f);
    star_path.lineTo(0.0f, -10.0f);
    star_path.lineTo(-2.4863f, -3.4221f);
    star_path.lineTo(-9.5106f, -3.0902f);
    star_path.lineTo(-4.023f, 1.3071f);
    star_path.lineTo(-5.8778f, 8.0902f);
    star_path.closeSubPath();

    // A start value of 0 leaves the blink off for good, because the timer only counts down a delay
    // above 0.
    intro_delay = allow_intro_blink && intro_blink_due(juce::Time::getCurrentTime()) ? 1.0f : 0.0f;

    // Set before the timer starts, so the first tick measures the time since construction and not
    // since the clock's zero.
    last_tick_ms = tessmar::gui::GuiClock::now_ms();
    // Promises JUCE that painting covers the whole area; the parent is not drawn behind the bar.
    setOpaque(true);
    startTimer(kTimerMs);
}

KALP_GUI_PRESET::~KALP_GUI_PRESET()
{
    // Stopped before the children go, since the timer callback uses them.
    stopTimer();
    preset_selector.reset();
    preferences_button.reset();
    settings_panel.reset();
    help_button.reset();
    help_panel.reset();
    meter_in.reset();
    meter_out.reset();
}

// ---- layout ------------------------------------------------------------------------------------------

void KALP_GUI_PRESET::place_panel(juce::Component& panel, float anim)
{
    // A is the fully open width and E the fixed right edge. With W = 1000 and H = 40, A is 514 -
    // 80 = 434 and E is 434 + 486 = 920, which is where the help button starts. At anim 0.25 the
    // root is 0.5, so the panel is 217 wide and starts at 703.
    const int W = getWidth();
    const int H = getHeight();
    const int A = R(0.514 * W) - 2 * H;
    const int E = A + R(0.486 * W);
    // The square root opens the panel fast and slows it down at the end.
    const int w = static_cast<int>(std::sqrt(anim) * static_cast<float>(A));
    const int x = E - w;
    if (w >= 1)
    {
        panel.setBounds(x, 0, w, H);
        panel.setVisible(true);
        panel.setAlwaysOnTop(true);
    }
    else
    {
        // Below one pixel the panel is hidden, but it stays parked at the right edge, from where
        // the next opening grows to the left.
        panel.setBounds(x, 0, 0, H);
        panel.setVisible(false);
    }
}

void KALP_GUI_PRESET::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    // Without an area there is nothing to divide up; the children keep their earlier bounds.
    if (W < 1 || H < 1)
        return;

    preset_selector->setBounds(R(0.196 * W), R(0.18 * H), R(0.2 * W), R(0.64 * H));
    fx_load->setBounds(R(0.373 * W), 0, R(0.05 * W), H);
    // Squares of side H are counted from the right edge: preferences, help, MIDI learn, lock. The
    // last two are plain rectangles and not child components.
    preferences_button->setBounds(W - H, 0, H, H);
    help_button->setBounds(W - 2 * H, 0, H, H);
    const float h = static_cast<float>(H);
    lock_area = { static_cast<float>(W - 4 * H), 0.0f, h, h };
    midi_learn_area = { static_cast<float>(W - 3 * H), 0.0f, h, h };
    undo_redo_area = { static_cast<float>(R(0.424 * W)), 0.0f, 2.0f * h, h };

    // The meters end where the lock square begins. With W = 1000 and H = 40, X is 510 and M is
    // 330, so they reach 840, which is W - 4 * H.
    const int X = R(0.55 * W) - H;
    const int M = R(0.45 * W) - 3 * H;
    const int half = R(0.5 * H);
    // The meters disappear only when a panel is fully open and stay visible while it slides.
    // Comparing with exactly 1.0f works because follow() clamps to that value and set_PRESET
    // assigns it.
    const bool shown = settings_anim != 1.0f && help_anim != 1.0f;
    const auto show = [](KALP_VUMETER& m, bool on)
    {
        m.setVisible(on);
        m.setEnabled(on);
    };
    // Mode 1 gives the input meter the full height, mode 2 the output meter; with other values
    // both share the height, input above output. A meter that is not shown is disabled too.
    if (meter_mode == 1)
    {
        meter_in->setBounds(X, 0, M, H);
        meter_out->setBounds(X, 0, M, H);
        show(*meter_in, shown);
        show(*meter_out, false);
    }
    else if (meter_mode == 2)
    {
        meter_in->setBounds(X, 0, M, half);
        meter_out->setBounds(X, 0, M, H);
        show(*meter_in, false);
        show(*meter_out, shown);
    }
    else
    {
        meter_in->setBounds(X, 0, M, half);
        meter_out->setBounds(X, half, M, half);
        show(*meter_in, shown);
        show(*meter_out, shown);
    }
    fx_load->setVisible(true);

    place_panel(*help_panel, help_anim);
    place_panel(*settings_panel, settings_anim);
}

// ---- timer -------------------------------------------------------------------------------------------

void KALP_GUI_PRESET::publish_preset_list()
{
    if (!preset_cache.cacheChanged)
        return;
    // The flag may be set while the list in memory is still empty; it is then read from the cache
    // before it is sent.
    if (preset_cache.presets.isEmpty())
        preset_cache.loadCache();
    // The array is copied into the holder, so later changes to the cache do not alter a list that
    // has already been sent.
    auto* holder = new PresetListHolder { std::make_shared<juce::Array<PresetInfo>>(preset_cache.presets) };
    preset_cache.cacheChanged = false;
    send(posts::set_preset_list { .list = holder });
}

void KALP_GUI_PRESET::timerCallback()
{
    // The list goes out while the bar is hidden too (the shape editor hides it): a processor left with
    // a stale list would hand it to the next editor, which would write it over the cache file.
    take_landed_saves();
    // last_tick_ms is left alone while hidden. The first tick after that gets the whole hidden
    // time as dt, and the clamp in follow() then takes the levels to their ends.
    if (!isVisible())
    {
        publish_preset_list();
        return;
    }
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    const float dt = static_cast<float>(now - last_tick_ms) * 0.001f;
    last_tick_ms = now;

    if (intro_delay > 0.0f)
    {
        // Counts down from 1 and then starts a blink of one second. The block below runs in the
        // same tick and already takes this dt off the blink time.
        intro_delay -= kIntroDelayFall * dt;
        if (intro_delay < 0.0f)
        {
            intro_delay = 0.0f;
            intro_blink_on = true;
            intro_blink_time = 1.0f;
        }
    }
    if (intro_blink_on && intro_blink_time > 0.0f)
    {
        intro_blink_time -= dt;
        if (intro_blink_time < 0.0f)
        {
            intro_blink_on = false;
            intro_blink_time = 0.0f;
            intro_blink_level = 0.0f;
        }
        else
        {
            // It alternates once per timer period of elapsed time, however seldom the calls come:
            // the periods before this one flip it unseen.
            const long periods = std::max(1L, std::lround(dt * 1000.0f / static_cast<float>(kTimerMs)));
            // An even number of unseen flips cancels out. For 3 periods there are 2 and nothing is
            // done; for 4 there are 3, so the phase is flipped once here before the visible flip.
            if ((periods - 1) % 2 != 0)
                intro_blink_phase = !intro_blink_phase;
            // The lit level is the time left, so each flash is weaker than the one before.
            intro_blink_level = intro_blink_phase ? intro_blink_time : 0.0f;
            intro_blink_phase = !intro_blink_phase;
        }
        repaint();
    }

    // The sliding panels are the only animations that move children; both advance, one layout.
    const bool help_moved = follow(help_anim, help_open, kPanelRate, dt);
    // Each result has its own variable on purpose: joined directly by ||, the second call would be
    // skipped whenever the help panel moved, and the settings panel would stand still.
    const bool settings_moved = follow(settings_anim, settings_open, kPanelRate, dt);
    if (help_moved || settings_moved)
        resized();

    publish_preset_list();

    // The lock, undo/redo and MIDI-learn fades only change what is drawn.
    const auto moved = [this] { repaint(); };
    // A lock state of 1 or more counts as locked. JUCE merges repaint requests, so several fades
    // moving in one tick do not each cause a paint.
    if (follow(lock_on_anim, lock_state >= 1, kPanelRate, dt))
        moved();
    if (follow(lock_hover_anim, lock_hover, kPanelRate, dt))
        moved();
    if (follow(undo_hover_anim, undo_hover, kPanelRate, dt))
        moved();
    if (follow(redo_hover_anim, redo_hover, kPanelRate, dt))
        moved();
    if (follow(undo_press_anim, undo_pressed, kPanelRate, kPanelRate, dt))
        moved();
    // The redo press has its own rise rate; it falls at the same rate as the undo press.
    if (follow(redo_press_anim, redo_pressed, kRedoPressRise, kPanelRate, dt))
        moved();

    // Flashes only ever fall here. Other methods set them to 1, and the timer lets them fade out.
    for (float* flash : { &activity_flash, &midi_learn_flash })
        if (follow(*flash, false, kFlashFall, dt))
            repaint();

    if (follow(midi_learn_on_anim, midi_learn_on, kPanelRate, dt))
        moved();
    if (follow(midi_learn_hover_anim, midi_learn_hover, kPanelRate, dt))
        moved();
}

// ---- the engine's state --------------------------------------------------------------------------------

void KALP_GUI_PRESET::set_PRESET(juce::String name, bool edited, bool help_on, bool settings_on, int mode, int,
                                 bool learn, bool favorite)
{
    // Takes over a complete state at once: flags and animation levels are set together, so nothing
    // slides or fades into place for the panels.
    is_favorite = favorite;
    midi_learn_on = learn;
    // A pack preset may come as "/Pack/Song".
    current_preset = name.startsWithChar('/') ? name.substring(1) : name;
    save_mark_pending = false;

    if (preset_selector != nullptr)
    {
        // The selector gets the name as it came, leading slash included, while current_preset
        // holds it without: "/Pack/Song" is kept as "Pack/Song".
        preset_selector->set_Displayed_preset_when_not_refreshed_yet(name);
        if (preset_selector->is_edited != edited)
        {
            preset_selector->is_edited = edited;
            preset_selector->repaint();
        }
    }

    help_open = help_on;
    // Writing the end value along with the flag leaves follow() nothing to move, so the panel
    // appears open or closed without sliding.
    help_anim = help_on ? 1.0f : 0.0f;
    const uint8_t shown = help_on ? 1 : 0;
    if (help_panel->help_on != shown)
    {
        help_panel->help_on = shown;
        help_panel->repaint();
    }
    if (help_button != nullptr)
    {
        help_button->on = shown;
        help_button->hovered = 0;
        help_button->repaint();
    }

    settings_open = settings_on;
    settings_anim = settings_on ? 1.0f : 0.0f;
    if (settings_on && preferences_button != nullptr)
    {
        preferences_button->on = 1;
        preferences_button->hovered = 0;
        preferences_button->angle = 0.0f;
        preferences_button->repaint();
    }

    // Must be stored before resized() below, which reads it to divide the meter area.
    meter_mode = mode;
    meter_in->is_selected = mode == 1;
    meter_out->is_selected = mode == 2;
    // Laid out at once, as a click lays out the meters: a mode looks the same however it was
    // reached (a restored state's meter mode, an open panel).
    resized();
    repaint();
}

void KALP_GUI_PRESET::set_pack_list(const juce::StringArray& packs)
{
    move_targets = packs;
}

void KALP_GUI_PRESET::set_undo_redo(bool undo, bool redo)
{
    undo_available = undo;
    redo_available = redo;
    repaint();
}

void KALP_GUI_PRESET::set_cover(float level)
{
    dim_level = level;
    repaint();
}

// Only stores the state; the timer then fades the lock picture towards it.
void KALP_GUI_PRESET::set_lock_state(int32_t state)
{
    lock_state = state;
    repaint();
}

void KALP_GUI_PRESET::flash_midi_learn()
{
    midi_learn_flash = 1.0f;
    repaint();
}

void KALP_GUI_PRESET::set_host(int32_t kind, const juce::String& description)
{
    wrapper_kind = kind;
    host_description = description;
    wrapper_not_kind_2 = kind != 2;
    if (settings_panel != nullptr)
    {
        // The settings panel keeps its own copy of both values and has them before the layout
        // below reaches it.
        settings_panel->wrapper_kind = kind;
        settings_panel->host_description = description;
    }
    resized();
    repaint();
}

void KALP_GUI_PRESET::set_device_name(const char* name)
{
    // The bar and the selector each hold a copy in a fixed buffer. sizeof gives the capacity only
    // while these members are arrays; with a pointer it would give the pointer's size.
    tessmar::gui::copy_utf8(device_name, sizeof(device_name), name);
    tessmar::gui::copy_utf8(preset_selector->device_name, sizeof(preset_selector->device_name), name);
}

void KALP_GUI_PRESET::set_midi_state(bool learn, bool keep, bool, int mappings)
{
    midi_learn_on = learn;
    keep_midi_learn = keep;
    mapping_count = mappings;
    repaint();
}

void KALP_GUI_PRESET::midi_activity()
{
    // Steps through 0 to 4 and wraps: 3 goes to 4, and 4 goes back to 0. No repaint is asked for
    // here, because the next visible timer tick fades the flash and repaints.
    activity_step = activity_step > 3 ? 0 : activity_step + 1;
    activity_flash = 1.0f;
}

void KALP_GUI_PRESET::set_engine_alive(bool is_alive)
{
    // Compares with the old value, which is why alive is assigned last.
    if (alive != is_alive)
        repaint();
    preset_selector->alive = is_alive;
    for (auto* arrow : { preset_selector->arrow_previous.get(), preset_selector->arrow_next.get() })
        if (arrow != nullptr)
            arrow->alive = is_alive;
    alive = is_alive;
}

// ---- drawing and commands ------------------------------------------------------------------------------

void KALP_GUI_PRESET::mouseUp(const juce::MouseEvent&)
{
    // Both flags are cleared without asking which button was down; the timer then lets the press
    // levels fall.
    undo_pressed = false;
    redo_pressed = false;
}

juce::String KALP_GUI_PRESET::shown_pack_folder()
{
    // The section name is handed on only for a preset inside a pack; otherwise the result is an
    // empty string.
    const auto section = preset_selector->get_preset_section();
    return preset_selector->is_in_pack ? section : juce::String();
}
