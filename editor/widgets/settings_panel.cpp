/*
 * Runs a panel of preference toggles and a gear button, both drawn with the same disc and tooth
 * helpers. A toggle posts its option number to the panel, which sends that toggle's state to the
 * engine; show_option later writes the engine's state back into the toggle. Both gears turn by
 * elapsed clock time: the panel's runs from restart_opening until its timer stops itself, while
 * the button's angle keeps adding up.
 */
#include "settings_panel.h"

#include "gui/gui_clock.h"
#include "post_codes.h"
#include "preferences.h"

#include <cmath>
#include <numbers>

namespace tessmar::gui
{

namespace
{

constexpr float kTenthPi = 0.31415927f;
constexpr float kToothStep = 0.62831854f; // a tenth of a turn
constexpr float kToothScale = 0.01171f;

// Ten teeth around `centre`, the first at `base` radians, each `distance` from the centre with its
// wide side towards it.
void fill_teeth(juce::Graphics& g, juce::Point<float> centre, float base, float distance, float scale)
{
    juce::Path tooth;
    tooth.addQuadrilateral(-12.0f, -10.0f, 12.0f, -10.0f, 20.0f, 10.0f, -20.0f, 10.0f);
    for (int k = 0; k < 10; ++k)
    {
        const float a = base + static_cast<float>(k) * kToothStep;
        // The extra quarter turn points the tooth's narrow edge outwards: at a = 0 the tooth lies
        // right of the centre, and its edge at y = -10 has to face right.
        g.fillPath(tooth, juce::AffineTransform::scale(scale)
                              .rotated(a + 0.5f * std::numbers::pi_v<float>)
                              .translated(centre + juce::Point<float>(std::cos(a), std::sin(a)) * distance));
    }
}

void fill_disc(juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

} // namespace

// ---- the panel ----------------------------------------------------------------------------------

KALP_SETTINGS::KALP_SETTINGS()
{
    setOpaque(false);
    for (int i = 0; i < options; ++i)
    {
        auto& toggle = toggles[static_cast<size_t>(i)];
        // The option number doubles as the toggle's command id, which tells handleCommandMessage
        // whose click arrived. Toggles start hidden; resized shows those that have a cell.
        toggle = std::make_unique<KALP_SG_SELECTOR>(i, KALP_SG_SELECTOR::kind_toggle);
        toggle->help_index = i;
        toggle->add_selection(juce::translate(preference_info(i)->label), {});
        addChildComponent(*toggle);
    }
}

KALP_SETTINGS::~KALP_SETTINGS()
{
    stopTimer();
}

void KALP_SETTINGS::restart_opening()
{
    opening = 0.0f;
    // With an old time here the first tick would count the whole pause since the last run and
    // could jump to the end.
    last_tick = GuiClock::now_ms();
    startTimer(timer_ms);
}

void KALP_SETTINGS::show_option(int option, bool on)
{
    if (option < 0 || option >= options || toggles[static_cast<size_t>(option)] == nullptr)
        return;
    auto& toggle = *toggles[static_cast<size_t>(option)];
    if (toggle.state == on)
        return;
    // Set directly, without posting, so the engine's answer does not go back to it as a new
    // request.
    toggle.state = on;
    toggle.repaint();
}

void KALP_SETTINGS::handleCommandMessage(int id)
{
    if (id >= 0 && id < options)
    {
        const auto& toggle = toggles[static_cast<size_t>(id)];
        if (toggle == nullptr)
            return;
        // The id names only the option, so the state is read from the toggle when the message is
        // handled.
        send(posts::set_preference { .index = id, .on = toggle->state });
    }
    else if (id >= first_hover_id && id <= last_hover_id)
    {
        if (auto* parent = getParentComponent())
            parent->postCommandMessage(id);
    }
}

void KALP_SETTINGS::timerCallback()
{
    const uint32_t now = GuiClock::now_ms();
    const uint32_t delta = now - last_tick;
    last_tick = now;
    if (opening >= 1.0f)
        return;
    // Fast at first, slower towards the end: 0.5 per second at 0, 0.02 at 1.
    opening += static_cast<float>(delta) * 0.001f * 0.1f * (5.0f - 4.8f * opening);
    // Getting here from 0 takes about 6.7 seconds (ln 25 / 0.48). A late tick can overshoot, so
    // the last frame is drawn at exactly 1.
    if (opening >= 1.0f)
    {
        stopTimer();
        opening = 1.0f;
    }
    repaint();
}

void KALP_SETTINGS::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto hf = static_cast<float>(h);
    g.fillAll(juce::Colours::black);
    const auto gear = juce::Colour(gear_argb).withMultipliedBrightness(0.9f);
    const juce::Point<float> centre(0.21f * hf, 0.95f * hf);
    const float radius = 0.3f * 2.3f * hf;
    g.setColour(gear);
    fill_disc(g, centre, radius);
    g.setColour(juce::Colours::black);
    fill_disc(g, centre, 0.68f * radius);
    g.setColour(gear);
    // The square root puts much of the turn early: opening 0.25 already gives half of the full 126
    // degrees. For h = 100 the disc's radius is 69 and the teeth reach from about 68 to 84, so
    // they join the rim.
    fill_teeth(g, centre, std::sqrt(opening) * kTenthPi * 7.0f, 0.33f * 2.3f * hf, kToothScale * radius);
    g.setColour(juce::Colour(outline_argb));
    // Shifted by one pixel, so the left and top lines fall outside and only the right and bottom
    // ones show.
    g.drawRect(-1, -1, w + 1, h + 1, 1);
}

void KALP_SETTINGS::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto wf = static_cast<float>(w);
    const auto hf = static_cast<float>(h);
    const int r1 = juce::roundToInt(0.01f * hf);
    const int r2 = juce::roundToInt(0.29f * hf);
    const float columns[] = { 0.10f, 0.27f, 0.44f, 0.61f, 0.78f };
    // For h = 100 the rows start at 1, 30 and 59 while cells are 40 high, so neighbouring rows
    // overlap by 11 pixels; the check boxes, 16 high, stay apart.
    const int rows[] = { r1, r2 + r1, r1 + 2 * r2 };
    const int cell_w = juce::roundToInt(0.17f * wf);
    const int cell_h = juce::roundToInt(0.4f * hf);
    for (const auto& cell : shown_cells)
        toggles[static_cast<size_t>(cell.option)]->setBounds(juce::roundToInt(columns[cell.column - 1] * wf),
                                                             rows[cell.row - 1], cell_w, cell_h);
    for (auto& toggle : toggles)
    {
        toggle->setEnabled(false);
        toggle->setVisible(false);
    }
    for (const auto& cell : shown_cells)
    {
        toggles[static_cast<size_t>(cell.option)]->setVisible(true);
        toggles[static_cast<size_t>(cell.option)]->setEnabled(true);
    }
}

// ---- the gear button ----------------------------------------------------------------------------

KALP_PREFERENCE_SHOW::KALP_PREFERENCE_SHOW()
    : BarSwitch({ id_enter, id_leave, id_open, id_close })
    , last_tick(GuiClock::now_ms())
{
    setOpaque(true);
}

KALP_PREFERENCE_SHOW::~KALP_PREFERENCE_SHOW() = default;

void KALP_PREFERENCE_SHOW::mouseEnter(const juce::MouseEvent& event)
{
    // The turn starts from here, not from the last time the pointer was over the gear.
    last_tick = GuiClock::now_ms();
    BarSwitch::mouseEnter(event);
}

void KALP_PREFERENCE_SHOW::timerCallback()
{
    const uint32_t now = GuiClock::now_ms();
    // At 2.5 units a second a 40 ms tick adds 0.1 unit, or 1.8 degrees; a full turn is 20 units
    // and takes 8 seconds.
    angle += static_cast<float>(now - last_tick) * 0.001f * turn_rate;
    last_tick = now;
    repaint();
}

void KALP_PREFERENCE_SHOW::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto wf = static_cast<float>(w);
    const auto gear = paint_background(g);
    const juce::Point<float> centre(0.5f * wf, 0.5f * static_cast<float>(h));
    const float radius = 0.3f * wf;
    g.setColour(gear);
    fill_disc(g, centre, radius);
    g.setColour(on != 0 ? juce::Colours::grey : juce::Colours::black);
    fill_disc(g, centre, 0.68f * radius);
    g.setColour(gear);
    fill_teeth(g, centre, angle * kTenthPi, 0.33f * wf, kToothScale * radius);
}

} // namespace tessmar::gui
