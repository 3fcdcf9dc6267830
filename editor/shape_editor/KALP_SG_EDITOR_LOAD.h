// The shape browser, as far as the main frame reaches it: the generator it browses for and its
// strip of shape previews. Browsing comes with the shape editor.
#pragma once

#include "KALP_SHAPE_PREVIEW_CONTAINER.h"
#include "widgets/reorder_strip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class SG;
class fast_Bezier;

class KALP_SG_EDITOR_LOAD : public juce::Component
{
public:
    // The strip of previews; counts its layouts.
    struct PreviewStrip : public tessmar::gui::KALP_ARRAY
    {
        void resized() override
        {
            KALP_ARRAY::resized();
            ++layouts;
        }
        int layouts = 0;
    };

    KALP_SG_EDITOR_LOAD(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_LOAD() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Rebinds the previews to a newly selected generator and lays them out.
    void update_SG_Current(SG* sg);

    SG* sg = nullptr; // not owned
    fast_Bezier* curves = nullptr;
    PreviewStrip preview_strip;
    // Slot = shape index; each preview is also a tile of the strip.
    std::array<std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER>, 10> previews;

    int update_sg_calls = 0;
    int layouts = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_LOAD)
};
