#include "KALP_SHAPE_PREVIEW_CONTAINER.h"

#include "KALP_SHAPE_Store.h"

KALP_SHAPE_PREVIEW_CONTAINER::KALP_SHAPE_PREVIEW_CONTAINER(SG* sg_, int a, int b, int c, int d, int index_,
                                                           fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
    , identity { a, b, c, d }
    , index(index_)
{
    if (index == -1)
    {
        add_tile = std::make_unique<tessmar::gui::KALP_FX_LOAD>();
        add_tile->clickable = 1;
        addAndMakeVisible(add_tile.get());
    }
}

KALP_SHAPE_PREVIEW_CONTAINER::~KALP_SHAPE_PREVIEW_CONTAINER() = default;

void KALP_SHAPE_PREVIEW_CONTAINER::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff23272e));
}

void KALP_SHAPE_PREVIEW_CONTAINER::resized()
{
    if (add_tile != nullptr)
        add_tile->setBounds(getLocalBounds());
}

void KALP_SHAPE_PREVIEW_CONTAINER::Update_Shape_from_engine(KALP_SHAPE_Store* store)
{
    if (store == nullptr)
        return;
    shape = std::make_unique<KALP_SHAPE_Store>(store);
}
