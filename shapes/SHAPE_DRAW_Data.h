// Tool state of the shape editor's template pencils (DECAY and ATTACK): the rise and fall lengths and
// controls, and the three-segment template shape they insert into one grid step.
#pragma once

#include "KALP_SHAPE.h"

#include <memory>

class KALP_SHAPE_Store;
class fast_Bezier;

class SHAPE_DRAW_Data
{
public:
    // Defaults (attack 0, decay 1, neutral controls) and the template built from them.
    SHAPE_DRAW_Data();
    // A copy owns its template: a copy of the source's, or one built from the fields when it has none.
    SHAPE_DRAW_Data(const SHAPE_DRAW_Data& other);
    SHAPE_DRAW_Data& operator=(const SHAPE_DRAW_Data& other);

    // The store to build the template from: the given store when it holds exactly three segments
    // (rewritten in place), otherwise a new one (the given store is deleted). The caller owns the result.
    KALP_SHAPE_Store* get_store_shape_from_tool(KALP_SHAPE_Store* store) const;
    // Rebuilds the template after a change of the tool fields.
    void update_from_current_tools() const;

    // Draws the template into step `step` of `grid` equal steps of target, peak at height. A control
    // shift >= 0 moves the matching template control by shift - 0.5; -1 leaves it. With repeats >= 2 the
    // step holds floor(repeats) copies whose peaks change by height_step from one to the next.
    void Insert_Step(int step, float height, float attack_c1_shift, float attack_c2_shift, float decay_c1_shift,
                     float decay_c2_shift, fast_Bezier* evaluator, float repeats, float height_step, KALP_SHAPE* target,
                     int grid) const;

    bool peak_on_grid = false; // move each step left by its attack length so the peak sits on the grid
    float attack_length = 0.0f;
    float attack_c1 = 0.5f, attack_c2 = 0.5f;
    float decay_length = 1.0f;
    float decay_c1 = 0.5f, decay_c2 = 0.5f;
    std::unique_ptr<KALP_SHAPE> template_shape;
};
