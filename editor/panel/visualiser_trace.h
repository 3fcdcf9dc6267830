// The panel's visualiser traces: each engine block of waveform columns is cleared and drawn into the
// slot's persistent image, joining up with the previous block.
#pragma once

#include "panel_state.h"

#include <juce_graphics/juce_graphics.h>

struct VISUALIZER_for_WTS_Structure;

namespace tessmar::panel
{

// Draws one block into `image` (the size of the display it covers, `display_width` its unrounded
// pixel width) in visualiser mode 0..3 with the slot colour. The caller has checked the block's
// geometry against the display. Clearing and drawing stay inside the image whatever the block says.
void draw_visualiser_block(juce::Image& image, VisualTrace& trace, juce::Colour colour, int mode, float display_width,
                           const VISUALIZER_for_WTS_Structure& block);

} // namespace tessmar::panel
