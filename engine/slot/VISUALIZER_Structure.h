// The visualiser feed's history (engine side, one per visualiser view) and the snapshot the editor
// receives. All of it runs on the thread that runs the engine; the editor only sees snapshots.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct VISUALIZER_Structure
{
    VISUALIZER_Structure() = default;
    ~VISUALIZER_Structure();
    VISUALIZER_Structure(const VISUALIZER_Structure&) = delete;
    VISUALIZER_Structure& operator=(const VISUALIZER_Structure&) = delete;

    // (Re)dimensions the history: with an unchanged view and range and force false nothing changes;
    // otherwise the rings are freed and, for 1..16 rows, made again empty. Allocates.
    void VISUALIZER_reset(int element, int x, int y, int w, int h, int mode, float lo, float hi, int rows, float step,
                          float displayA, float displayB, bool force);

    int32_t VIEW_X = -1;
    int32_t VIEW_Y = -1;
    int32_t VIEW_W = -1;
    int32_t VIEW_H = -1;
    int32_t FX_ID = -1;
    int32_t SLOT_ID = -1;
    int32_t ELEMENT = -1;
    float* HIST_A = nullptr; // owned, HIST_SIZE entries, -1000 = empty
    float* HIST_B = nullptr;
    int32_t HIST_SIZE = 0;
    int32_t ROWS = -1;
    float DISPLAY_A = 1.0f;
    float DISPLAY_B = 2.0f;
    int32_t CHANNEL_MODE = -1;
    int32_t LAST_INDEX = -1;
    float HOLD_L = 0.0f;
    float HOLD_R = 0.0f;
    int32_t RATE_INDEX = -1;
    float RANGE_LO = -1.0f;
    float RANGE_HI = -1.0f;
    float POINT_STEP = -1.0f;
    float COUNTDOWN = 0.0f;
};

// The slot's holder of its history; the dispatcher hangs the structure in on the first request.
struct VISUALIZER_Holder
{
    VISUALIZER_Structure* structure = nullptr; // owned
};

// One snapshot for the editor, which owns it and its points.
struct VISUALIZER_for_WTS_Structure
{
    int32_t SLOT_ID = 0;
    int32_t ELEMENT = 0;
    int32_t VIEW_X = 0;
    int32_t VIEW_Y = 0;
    int32_t VIEW_W = 0;
    int32_t VIEW_H = 0;
    int32_t CHANNEL_MODE = 0;
    int32_t STOP_INDEX = 0;
    int32_t POINT_COUNT = 0;
    std::vector<std::pair<float, float>>* POINTS = nullptr; // owned by the receiver, oldest first
    int32_t ROWS = 0;
    float DISPLAY_A = 0.0f;
    float DISPLAY_B = 0.0f;
};

// One entry of the processor's per-sub-block results.
struct WTS_Structure
{
    VISUALIZER_for_WTS_Structure* visualizer = nullptr;
};

// The visualiser states the shape editor's curve view asks for (payload of post visualiser_states, owned by the
// receiver): the two sources tagged ":INVISU" 1 and 2 and the display mode of the ":ISDISPLAY" master.
struct VISUALIZER_STATE_RECORD
{
    int32_t source1_colour = 0;
    int32_t source2_colour = 0;
    uint8_t source1_on = 0;
    uint8_t source2_on = 0;
    uint8_t source1_found = 0;
    uint8_t source2_found = 0;
    int32_t display_mode = 0;
};
