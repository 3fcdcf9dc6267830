// The curve view's drag step: what a pointer movement between press and release does to the shape.
#include "KALP_SG_EDITOR_CURVE_GL.h"

#include <cmath>

float KALP_SG_EDITOR_CURVE_GL::nearest_in(const juce::Array<float>& list, float v) noexcept
{
    if (list.isEmpty())
        return 0.5f;
    float best = list.getUnchecked(0);
    float best_distance = std::abs(best - v);
    for (const float entry : list)
    {
        const float d = std::abs(entry - v);
        if (d < best_distance)
        {
            best = entry;
            best_distance = d;
        }
    }
    return best;
}

void KALP_SG_EDITOR_CURVE_GL::GL_mouseDrag(const juce::MouseEvent&, float, float, float, float, float, float)
{
    pointer_line = false;
    post_to_parent(command_drag_step_begins);
}

bool KALP_SG_EDITOR_CURVE_GL::prepare_block_operation(int)
{
    return false;
}
