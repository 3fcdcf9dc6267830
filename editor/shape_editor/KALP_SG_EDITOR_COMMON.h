// The shape-generator editor window, as far as the main frame reaches it: its visibility covers
// the frame, and the frame hands it the cover fade. The editing itself comes with the shape editor.
#pragma once

#include "command_post.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KALP_SG_EDITOR_COMMON : public juce::Component, public POST_COMMAND
{
public:
    // A part of the window that draws its own cover (curve view, tool panel).
    struct CoveredPart
    {
        float cover = 0.0f;
    };

    KALP_SG_EDITOR_COMMON();
    ~KALP_SG_EDITOR_COMMON() override;

    void paint(juce::Graphics& g) override;

    std::unique_ptr<CoveredPart> curve_view;
    std::unique_ptr<CoveredPart> tool_panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_COMMON)
};
