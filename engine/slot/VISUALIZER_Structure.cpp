/*
 * Frees and rebuilds the two history buffers of a visualiser view, and stores the view's settings
 * with them.
 */
#include "slot/VISUALIZER_Structure.h"

#include <cstddef>

VISUALIZER_Structure::~VISUALIZER_Structure()
{
    delete[] HIST_A;
    delete[] HIST_B;
}

void VISUALIZER_Structure::VISUALIZER_reset(int element, int x, int y, int w, int h, int mode, float lo, float hi,
                                            int rows, float step, float displayA, float displayB, bool force)
{
    // The caller's step is kept only when size and range both stay the same: a width going from
    // 300 to 400 stores -1 instead.
    float new_step = -1.0f;
    if (w == VIEW_W && h == VIEW_H)
    {
        const bool same_range = lo == RANGE_LO && hi == RANGE_HI;
        if (element == ELEMENT && mode == CHANNEL_MODE && same_range && !force)
            return;
        if (same_range)
            new_step = step;
    }
    RANGE_HI = hi;
    POINT_STEP = new_step;
    VIEW_X = x;
    VIEW_Y = y;
    VIEW_W = w;
    VIEW_H = h;
    ELEMENT = element;
    CHANNEL_MODE = mode;
    RANGE_LO = lo;
    COUNTDOWN = 0.0f;
    ROWS = rows;
    DISPLAY_A = displayA;
    DISPLAY_B = displayB;

    delete[] HIST_A;
    delete[] HIST_B;
    // Cleared at once, so a size refused below leaves no freed pointer for the destructor to
    // delete again.
    HIST_A = nullptr;
    HIST_B = nullptr;
    // A view without width (or one too wide to count) has nothing to hold.
    if (rows >= 1 && rows <= 16 && w >= 1 && w <= (1 << 26))
    {
        // Cannot overflow: the limits allow at most 16 * 2^26 = 2^30, which fits 32 bits.
        HIST_SIZE = rows * w;
        HIST_A = new float[static_cast<std::size_t>(HIST_SIZE)];
        HIST_B = new float[static_cast<std::size_t>(HIST_SIZE)];
        for (int32_t i = 0; i < HIST_SIZE; ++i)
        {
            HIST_A[i] = -1000.0f;
            HIST_B[i] = -1000.0f;
        }
    }
    LAST_INDEX = -1;
    HOLD_L = 0.0f;
    HOLD_R = 0.0f;
}
