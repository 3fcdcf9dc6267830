// Reaching JUCE's software renderer's current state (target image, transform, clip) from a Graphics.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tessmar::gui::software
{

using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

// JUCE keeps the state in a protected stack. A member pointer named through a derived class reaches
// it without copying the renderer; any other context gives null.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static SavedState* of(juce::LowLevelGraphicsContext& context)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&context);
        if (renderer == nullptr)
            return nullptr;
        return &*(renderer->*(&RendererState::stack));
    }
};

} // namespace tessmar::gui::software
