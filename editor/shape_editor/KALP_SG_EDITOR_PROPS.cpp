#include "KALP_SG_EDITOR_PROPS.h"

KALP_SG_EDITOR_PROPS::KALP_SG_EDITOR_PROPS(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
    , message_label(std::make_unique<KALP_SG_EDITOR_PROPS_LABEL>())
{
}

KALP_SG_EDITOR_PROPS::~KALP_SG_EDITOR_PROPS() = default;

void KALP_SG_EDITOR_PROPS::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff181b20));
}

void KALP_SG_EDITOR_PROPS::resized()
{
    ++layouts;
}

void KALP_SG_EDITOR_PROPS::handleCommandMessage(int id)
{
    commands_received.push_back(id);
}

void KALP_SG_EDITOR_PROPS::set_Preference(int index, bool on)
{
    preferences_received.emplace_back(index, on);
}

void KALP_SG_EDITOR_PROPS::update_visible_elements()
{
    ++visible_updates;
}

void KALP_SG_EDITOR_PROPS::Update_SHAPE_DRAW(bool)
{
    ++shape_draw_updates;
}

void KALP_SG_EDITOR_PROPS::restore_from_clicked()
{
    ++restores;
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(5012);
}

void KALP_SG_EDITOR_PROPS::update_SG_Current(SG* sg_)
{
    ++update_sg_calls;
    sg = sg_;
}

void KALP_SG_EDITOR_PROPS::reset_SG_SHAPE_SELECT()
{
    ++reset_select_calls;
}
