// The curve view's shape operations, bound to its state: the view's tool, block, remembered
// selection, grids, pencil and repeat counter are read from the view as the operations run.
#pragma once

#include "shape_operations.h"

class KALP_SG_EDITOR_CURVE_VIEW;

class CurveViewOperations final : public tessmar::editor::ShapeOperationsView
{
public:
    explicit CurveViewOperations(KALP_SG_EDITOR_CURVE_VIEW& view);

    ChangesManager<KALP_SHAPE>& shape_history() override;
    fast_Bezier* shape_evaluator() override;
    SHAPE_DRAW_Data& pencil_template() override;
    int current_tool() const override;
    bool block_mode() const override;
    std::pair<float, float> block_range() const override;
    std::pair<float, float> remembered_selection() const override;
    int grid_x() const override;
    int grid_y() const override;
    bool snap_to_grid() const override;
    std::pair<float, float> pencil_curvature() const override;
    int repeat_counter() const override;
    void set_repeat_counter(int value) override;
    std::pair<float, float> sync_and_rate() const override;
    void post_to_window(int command) override;
    void mark_for_redraw() override;
    void mark_shape_changed() override;
    void rebuild_selection_grid() override;

private:
    KALP_SG_EDITOR_CURVE_VIEW& view;

public:
    // After `view`: it holds this object as its view.
    tessmar::editor::ShapeOperations operations { *this };
};
