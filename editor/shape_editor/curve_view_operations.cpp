/*
 * Connects the curve view and its shape operations in both directions. The adapter's methods go
 * straight to the view's members on each call, so an operation sees the current tool, block and
 * grid and not a copy. The view's own calls forward to the operations object inside
 * shape_operations, which reaches back through this adapter. Undo and redo bypass that route and
 * work on undo_history and editable_shape directly.
 */
#include "curve_view_operations.h"

#include "KALP_SG_EDITOR_CURVE_VIEW.h"
#include "SG.h"

CurveViewOperations::CurveViewOperations(KALP_SG_EDITOR_CURVE_VIEW& view_)
    : view(view_)
{
}

// Hands out the view's own history by reference, so what an operation does to it is what undo_edit
// and redo_edit later work on.
ChangesManager<KALP_SHAPE>& CurveViewOperations::shape_history()
{
    return view.undo_history;
}

fast_Bezier* CurveViewOperations::shape_evaluator()
{
    return view.curves;
}

SHAPE_DRAW_Data& CurveViewOperations::pencil_template()
{
    return view.pencil.settings();
}

int CurveViewOperations::current_tool() const
{
    return view.tools.number();
}

bool CurveViewOperations::block_mode() const
{
    return view.tools.block_mode();
}

std::pair<float, float> CurveViewOperations::block_range() const
{
    return { view.block.range()[0], view.block.range()[1] };
}

std::pair<float, float> CurveViewOperations::remembered_selection() const
{
    return { view.selection.remembered()[0], view.selection.remembered()[1] };
}

int CurveViewOperations::grid_x() const
{
    return view.grid_x;
}

int CurveViewOperations::grid_y() const
{
    return view.grid_y;
}

bool CurveViewOperations::snap_to_grid() const
{
    return view.snap_to_grid;
}

std::pair<float, float> CurveViewOperations::pencil_curvature() const
{
    return { view.pencil.curvature()[0], view.pencil.curvature()[1] };
}

int CurveViewOperations::repeat_counter() const
{
    return view.repeat.counter;
}

void CurveViewOperations::set_repeat_counter(int value)
{
    view.repeat.counter = value;
}

std::pair<float, float> CurveViewOperations::sync_and_rate() const
{
    // Without a generator or its data both values read as 0, so callers need no null check of
    // their own.
    if (view.sg == nullptr || view.sg->data == nullptr)
        return { 0.0f, 0.0f };
    const auto& in = view.sg->data->SGC_GUI_CURRENT_IN;
    return { in[SGC_SYNC], in[SGC_RATE] };
}

void CurveViewOperations::post_to_window(int command)
{
    view.post_to_parent(command);
}

void CurveViewOperations::mark_for_redraw()
{
    view.mark_all_layers_dirty();
    view.repaint();
}

// Only marks the layers; unlike mark_for_redraw it asks for no repaint.
void CurveViewOperations::mark_shape_changed()
{
    view.mark_all_layers_dirty();
}

void CurveViewOperations::rebuild_selection_grid()
{
    view.Generate_Move_All_Select_Grid(false);
}

// ---- the view's calls -----------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::Global_Functions(KALP_SHAPE* shape, int op)
{
    shape_operations->operations.Global_Functions(shape, op);
}

void KALP_SG_EDITOR_CURVE_VIEW::Global_Functions_Shift(KALP_SHAPE* shape, float d)
{
    shape_operations->operations.Global_Functions_Shift(shape, d);
}

void KALP_SG_EDITOR_CURVE_VIEW::Reselect()
{
    shape_operations->operations.Reselect(editable_shape.get());
}

void KALP_SG_EDITOR_CURVE_VIEW::run_operation(int op)
{
    Global_Functions(editable_shape.get(), op);
}

bool KALP_SG_EDITOR_CURVE_VIEW::undo_edit()
{
    // Takes the owning pointer itself, not a raw one as the operations do. A false result leaves
    // before the layers are marked, so nothing is redrawn.
    if (!tessmar::editor::undo_shape(undo_history, editable_shape))
        return false;
    mark_all_layers_dirty();
    repaint();
    return true;
}

bool KALP_SG_EDITOR_CURVE_VIEW::redo_edit()
{
    if (!tessmar::editor::redo_shape(undo_history, editable_shape))
        return false;
    mark_all_layers_dirty();
    repaint();
    return true;
}
