// The shape-generator editor window, as far as the main frame reaches it: its three parts (curve
// view, tool panel, shape browser), the generator it edits, and its visibility, which covers the
// frame. The editing itself comes with the shape editor.
#pragma once

#include "KALP_SG_EDITOR_CURVE_GL.h"
#include "KALP_SG_EDITOR_LOAD.h"
#include "KALP_SG_EDITOR_PROPS.h"
#include "command_post.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class SG;
class fast_Bezier;

class KALP_SG_EDITOR_COMMON : public juce::Component, public POST_COMMAND
{
public:
    // A window without a generator.
    KALP_SG_EDITOR_COMMON();
    // The window for one generator; the four ints are its identity (0 when not known yet).
    KALP_SG_EDITOR_COMMON(SG* sg, int rk, int lv, int fx, int sgn, fast_Bezier* curves);
    ~KALP_SG_EDITOR_COMMON() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;

    // One preference for the window's parts: 0, 1, 7, 10, 12, 13 and 14 to the tool panel, 16 and
    // 22 to the curve view; the others have nothing here.
    void take_preference(int index, bool on);

    // Any part may be absent.
    std::unique_ptr<KALP_SG_EDITOR_CURVE_GL> curve_view;
    std::unique_ptr<KALP_SG_EDITOR_PROPS> tool_panel;
    std::unique_ptr<KALP_SG_EDITOR_LOAD> browser;

    SG* edited_SG = nullptr; // the frame's copy, not owned
    std::array<int32_t, 4> identity {};
    float curve_view_fraction = 0.5f; // share of the width given to the curve view
    uint8_t undo_all_shapes = 0;
    int32_t current_shape_index = 0;
    bool browser_shown = false;

    // Command messages received, and layouts, for the frame's tests until the shape editor lands.
    std::vector<int> commands_received;
    int layouts = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_COMMON)
};
