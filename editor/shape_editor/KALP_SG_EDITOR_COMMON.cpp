#include "KALP_SG_EDITOR_COMMON.h"

#include "SG.h"

#include <cmath>

KALP_SG_EDITOR_COMMON::KALP_SG_EDITOR_COMMON()
    : KALP_SG_EDITOR_COMMON(nullptr, 0, 0, 0, 0, nullptr)
{
}

KALP_SG_EDITOR_COMMON::KALP_SG_EDITOR_COMMON(SG* sg, int rk, int lv, int fx, int sgn, fast_Bezier* curves)
    : curve_view(std::make_unique<KALP_SG_EDITOR_CURVE_GL>(sg, curves))
    , tool_panel(std::make_unique<KALP_SG_EDITOR_PROPS>(sg, curves))
    , browser(std::make_unique<KALP_SG_EDITOR_LOAD>(sg, curves))
    , fx_load(std::make_unique<tessmar::gui::KALP_FX_LOAD>())
    , edited_SG(sg)
    , identity { rk, lv, fx, sgn }
{
    setComponentID("shape_editor");
    curve_view->setComponentID("curve_view");
    tool_panel->setComponentID("tool_panel");
    browser->setComponentID("browser");
    setOpaque(true);
    addAndMakeVisible(curve_view.get());
    addAndMakeVisible(tool_panel.get());
    addChildComponent(browser.get());
    fx_load->clickable = 1;
    addAndMakeVisible(fx_load.get());
}

KALP_SG_EDITOR_COMMON::~KALP_SG_EDITOR_COMMON() = default;

void KALP_SG_EDITOR_COMMON::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1b1e23));
}

void KALP_SG_EDITOR_COMMON::resized()
{
    auto area = getLocalBounds();
    const int curve_width =
        juce::roundToInt(static_cast<float>(area.getWidth()) *
                         juce::jlimit(0.0f, 1.0f, std::isfinite(curve_view_fraction) ? curve_view_fraction : 0.5f));
    if (curve_view != nullptr)
        curve_view->setBounds(area.removeFromLeft(curve_width));
    if (tool_panel != nullptr)
        tool_panel->setBounds(area);
    if (browser != nullptr)
    {
        browser->setVisible(browser_shown);
        browser->setEnabled(browser_shown);
    }
}

// The window's command handlers come with the shape editor's tools.
void KALP_SG_EDITOR_COMMON::handleCommandMessage(int) {}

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
