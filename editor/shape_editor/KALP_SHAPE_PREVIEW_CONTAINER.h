// One shape preview of the tool panel's or the shape browser's strip, as far as the editor's tick
// reaches it: the shape it shows (a copy of the engine's), its flash and its show-speed flag.
// Drawing and editing come with the shape editor.
#pragma once

#include "widgets/plus_tile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

class SG;
class fast_Bezier;
class KALP_SHAPE_Store;

class KALP_SHAPE_PREVIEW_CONTAINER : public juce::Component
{
public:
    KALP_SHAPE_PREVIEW_CONTAINER(SG* sg, int a, int b, int c, int d, int index, fast_Bezier* curves);
    ~KALP_SHAPE_PREVIEW_CONTAINER() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Takes a deep copy of the engine's shape; a null store is ignored.
    void Update_Shape_from_engine(KALP_SHAPE_Store* store);

    SG* sg = nullptr; // not owned
    fast_Bezier* curves = nullptr;
    std::array<int32_t, 4> identity {};
    int32_t index = 0;
    std::unique_ptr<KALP_SHAPE_Store> shape;
    float flash = 0.0f;
    uint32_t last_tick = 0;
    bool show_speed = false;
    bool speed_editor_open = false; // the speed label's text editor
    // Index -1 is the tile that adds a new shape: a "+" tile instead of a shape.
    std::unique_ptr<tessmar::gui::KALP_FX_LOAD> add_tile;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SHAPE_PREVIEW_CONTAINER)
};
