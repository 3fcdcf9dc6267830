// The shape browser, as far as the main frame reaches it: the generator it browses for and its
// strip of shape previews. Browsing comes with the shape editor.
#pragma once

#include "KALP_SHAPE_PREVIEW_CONTAINER.h"
#include "posts/post_receivers.h"
#include "widgets/reorder_strip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class SG;
class fast_Bezier;

class KALP_SG_EDITOR_LOAD : public juce::Component, public tessmar::editor::BrowserReceiver
{
public:
    KALP_SG_EDITOR_LOAD(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_LOAD() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // ---- what the engine's posts do to the browser ----
    // Rebinds the previews to a newly selected generator and lays them out.
    void update_SG_Current(SG* sg) override;
    void reselect() override;
    void mode_changed() override;

    SG* sg = nullptr; // not owned
    fast_Bezier* curves = nullptr;
    tessmar::gui::KALP_ARRAY preview_strip;
    // Slot = shape index; each preview is also a tile of the strip.
    std::array<std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER>, 10> previews;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_LOAD)
};
