/*
 * Holds the editor window together: it splits its area between the curve view and the tool panel,
 * swaps both for the shape browser while browser_shown is set, and hands one generator to all
 * three parts. State setters such as bind and set_curve_view_fraction store the new value and then
 * call resized, which applies bounds and visibility. Requests from the curve view arrive as posted
 * command ids and leave as engine posts. A timer gathers the changed flag into single refresh
 * posts and keeps the dice in step with the tool in use.
 */
#include "KALP_SG_EDITOR_COMMON.h"

#include "SG.h"
#include "post_codes.h"
#include "shape_positions.h"

#include <algorithm>
#include <cmath>

namespace
{
// The shape on show: the nearest to the generator's morph input.
int32_t shape_index_of(const SG* sg)
{
    // A window without a generator, or with one that has no data, shows index 0, so bind(nullptr)
    // and the default constructor need no case of their own.
    if (sg == nullptr || sg->data == nullptr)
        return 0;
    return tessmar::nearest_shape_index(sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH], sg->shape_count());
}

// The curve view's share as drawn: the engine's value comes from stored state, so it is kept in
// 0..1 and a value that is not a number gives the default three quarters.
float drawn_split(float fraction)
{
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.75f;
}
} // namespace

KALP_SG_EDITOR_COMMON::KALP_SG_EDITOR_COMMON()
    : KALP_SG_EDITOR_COMMON(nullptr, 0, 0, 0, 0, nullptr)
{
}

KALP_SG_EDITOR_COMMON::KALP_SG_EDITOR_COMMON(SG* sg, int rk, int lv, int fx, int sgn, fast_Bezier* curves)
    : curve_view(std::make_unique<KALP_SG_EDITOR_CURVE_GL>(sg, curves))
    , tool_panel(std::make_unique<KALP_SG_EDITOR_PROPS>(sg, curves))
    , browser(std::make_unique<KALP_SG_EDITOR_LOAD>(sg, curves))
    , edited_SG(sg)
    , identity { rk, lv, fx, sgn }
    , shape_index(shape_index_of(sg))
{
    setComponentID("shape_editor");
    curve_view->setComponentID("curve_view");
    tool_panel->setComponentID("tool_panel");
    browser->setComponentID("browser");
    // An opaque component has to cover its whole area, which paint does with fillAll before it
    // draws the divider.
    setOpaque(true);
    addAndMakeVisible(curve_view.get());
    addAndMakeVisible(tool_panel.get());
    // addChildComponent leaves the browser hidden, in line with browser_shown starting as false.
    addChildComponent(browser.get());
    curve_view->setAlwaysOnTop(true);
    startTimer(timer_ms);
}

KALP_SG_EDITOR_COMMON::~KALP_SG_EDITOR_COMMON()
{
    curve_view.reset();
    tool_panel.reset();
    browser.reset();
    stopTimer();
}

void KALP_SG_EDITOR_COMMON::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    g.fillAll(juce::Colours::black);
    if (browser_shown)
        return;
    g.setColour(juce::Colours::darkgrey);
    g.fillRect(split_for(curve_view_fraction, w, h).divider, 0, 1, h);
}

// With w = 1000 and a ratio of 0.75 the split is 750. If the panel needs 400, widest is 598, so
// the divider goes to 598 and the panel gets the 400 left after the 2 pixel gap. If it needs 600,
// widest is 398 and the half-window limit wins: divider 500, panel 498. A split already left of
// the middle, say 400, then stays where it is.
KALP_SG_EDITOR_COMMON::Split KALP_SG_EDITOR_COMMON::split_for(float fraction, int w, int h)
{
    const float ratio = drawn_split(fraction);
    const auto wf = static_cast<float>(w);
    const int split = juce::roundToInt(ratio * wf);
    // The panel lays its rows out from its height, so a window taller than the editor's own shape
    // would squeeze its columns below its buttons' height and its morph-mode bar to nothing. There
    // the divider moves left until the panel has its usual proportion, the curve view keeping at
    // least half the window.
    const int needed = juce::roundToInt(min_panel_proportion * static_cast<float>(juce::roundToInt(0.96f * h)));
    const int widest = w - 2 - needed;
    if (split <= widest)
        return { split, std::max(0, juce::roundToInt((1.0f - ratio) * wf) - 2) };
    const int divider = std::max(widest, std::min(split, juce::roundToInt(0.5f * wf)));
    return { divider, std::max(0, w - divider - 2) };
}

// Besides laying out, this turns browser_shown into visibility, so code that flips the flag has to
// call it. A window with no area returns first, and the flag then takes effect at the next real
// size.
void KALP_SG_EDITOR_COMMON::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto [split, panel_width] = split_for(curve_view_fraction, w, h);
    if (tool_panel != nullptr)
    {
        tool_panel->setBounds(split + 2, 0, panel_width, juce::roundToInt(0.96f * static_cast<float>(h)));
        tool_panel->setVisible(!browser_shown);
    }
    if (curve_view != nullptr)
    {
        curve_view->setBounds(0, 0, std::max(0, split), h);
        curve_view->setVisible(!browser_shown);
        curve_view->setEnabled(!browser_shown);
    }
    if (browser != nullptr)
    {
        browser->setBounds(0, 0, w, h);
        browser->setVisible(browser_shown);
        browser->setEnabled(browser_shown);
    }
}

void KALP_SG_EDITOR_COMMON::handleCommandMessage(int id)
{
    // The curve view's visualiser images: the engine draws its traces for their bounds and range.
    if (id == KALP_SG_EDITOR_CURVE_GL::command_images_rebuilt && isVisible() && curve_view != nullptr)
    {
        // Bounds and range are read when the message is handled, not when it was posted, so
        // several rebuilds in a row all report the newest values.
        const auto b = curve_view->visualiser.bounds.toNearestInt();
        ___POST_4VALUE(true, PostCode::reset_visualisers, false, 0, 0, 0, 0, -1.0f, -1.0f, curve_view->view_range[0],
                       curve_view->view_range[1], b.getX(), b.getY(), b.getWidth(), b.getHeight(), nullptr, nullptr,
                       nullptr);
        return;
    }
    if (id == KALP_SG_EDITOR_CURVE_GL::command_no_visualiser_states)
    {
        ___POST(true, PostCode::report_visualisers, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        return;
    }
    // Close: the browser goes back to the editor, the editor back to the panel.
    if (id == 5000)
    {
        if (browser_shown)
        {
            browser_shown = false;
            resized();
            repaint();
        }
        else if (auto* parent = getParentComponent())
        {
            parent->postCommandMessage(id);
        }
    }
}

void KALP_SG_EDITOR_COMMON::timerCallback()
{
    // However often changed is set between two ticks, one refresh goes out. The flag is cleared
    // below even without a generator, so no stale refresh is sent after a later bind.
    if (changed != 0 && edited_SG != nullptr && edited_SG->data != nullptr)
    {
        const auto& d = *edited_SG->data;
        ___POST(true, PostCode::refresh_morph, false, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG, 0.0f, 0.0f, 0.0f, 1, 0, 0,
                nullptr, nullptr);
    }
    changed = 0;
    if (tool_panel == nullptr)
        return;
    const bool pencil = curve_view != nullptr && (curve_view->tool == 2 || curve_view->tool == 3);
    for (int k = KALP_SG_EDITOR_BUTTON::kind_first_die; k <= KALP_SG_EDITOR_BUTTON::kind_last_die; ++k)
    {
        auto& die = *tool_panel->buttons[static_cast<size_t>(k)];
        // Only a die whose flag differs is repainted, so an unchanged tool costs no drawing.
        if ((die.step != 0) != pencil)
        {
            die.step = pencil ? 1 : 0;
            die.repaint();
        }
    }
}

// This and the next two accessors hand out bare pointers to parts the window goes on owning; the
// result is null when the part is absent.
tessmar::editor::CurveViewReceiver* KALP_SG_EDITOR_COMMON::curve()
{
    return curve_view.get();
}

tessmar::editor::ToolPanelReceiver* KALP_SG_EDITOR_COMMON::tools()
{
    return tool_panel.get();
}

tessmar::editor::BrowserReceiver* KALP_SG_EDITOR_COMMON::shape_browser()
{
    return browser.get();
}

void KALP_SG_EDITOR_COMMON::show(bool shown)
{
    setVisible(shown);
    setEnabled(shown);
}

void KALP_SG_EDITOR_COMMON::bind(SG* sg)
{
    edited_SG = sg;
    shape_index = shape_index_of(sg);
    // Without generator data the previous identity stays in place.
    if (sg != nullptr && sg->data != nullptr)
        identity = { sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_FX, sg->data->ID_SG };
    if (curve_view != nullptr)
        curve_view->update_SG_Current(sg);
    if (browser != nullptr)
        browser->update_SG_Current(sg);
    if (tool_panel != nullptr)
        tool_panel->update_SG_Current(sg);
    resized();
}

void KALP_SG_EDITOR_COMMON::set_curve_view_fraction(float fraction)
{
    if (fraction == curve_view_fraction)
        return;
    // The value is kept as given, even outside 0..1; drawn_split limits it each time a layout or
    // the divider is worked out.
    curve_view_fraction = fraction;
    resized();
}

void KALP_SG_EDITOR_COMMON::take_preference(int index, bool on)
{
    switch (index)
    {
        case 0:
        case 1:
        case 7:
        case 10:
        case 12:
        case 13:
        case 14:
            if (tool_panel != nullptr)
                tool_panel->set_Preference(index, on);
            break;
        case 16:
        case 22:
            if (curve_view != nullptr)
                curve_view->set_Preference(index, on);
            break;
        default:
            break;
    }
}
