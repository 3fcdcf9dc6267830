// What the shape editor window's commands do to the curve view: the tool buttons, the operation
// buttons and their repeat count, undo and redo, copy and paste of the operated range, the caption
// and the fade of the operation under the pointer, the pencil settings and the frame's cover.
#include "KALP_SG_EDITOR_CURVE_VIEW.h"

#include "shape_file_commands.h"

#include <algorithm>

namespace
{
// The pencil tools' pointer: 32 x 32, its tip at (1, 30).
const juce::MouseCursor& pencil_cursor()
{
    static const juce::MouseCursor cursor = []
    {
        juce::Image image(juce::Image::ARGB, 32, 32, true);
        juce::Graphics g(image);
        juce::Path pencil;
        pencil.startNewSubPath(1.0f, 30.0f);
        pencil.lineTo(4.0f, 22.0f);
        pencil.lineTo(24.0f, 2.0f);
        pencil.lineTo(30.0f, 8.0f);
        pencil.lineTo(10.0f, 28.0f);
        pencil.closeSubPath();
        g.setColour(juce::Colours::white);
        g.fillPath(pencil);
        g.setColour(juce::Colours::black);
        g.strokePath(pencil, juce::PathStrokeType(1.5f));
        return juce::MouseCursor(image, 1, 30);
    }();
    return cursor;
}
} // namespace

// ---- tools --------------------------------------------------------------------------------------

// Block editing ends: no zone, no operation, no flashes. A pencil press or a block release hid the
// selection, and a point drag moves points only while it shows: every tool but the block editor
// shows it again.
void KALP_SG_EDITOR_CURVE_VIEW::end_block_editing()
{
    tools.set_block_mode(false);
    block.end_block_editing();
    selection.set_shown(true);
    mark_all_layers_dirty();
}

void KALP_SG_EDITOR_CURVE_VIEW::choose_tool(Tool target, bool whole_curve)
{
    // A drag keeps its tool to the end.
    if (isMouseButtonDown() || target == tools.tool())
        return;
    tools.choose(target);
    mark_layer_dirty(tessmar::editor::CurveLayerCache::grid);
    const auto pencil_on = [this]
    {
        if (editable_shape != nullptr && isMouseButtonDown())
            return;
        pencil.arm();
        setMouseCursor(pencil_cursor());
    };
    switch (target)
    {
        case Tool::point:
            pencil.disarm();
            setMouseCursor(juce::MouseCursor::NormalCursor);
            end_block_editing();
            block.set_range({ 0.0f, 0.0f });
            selection.remember({ 0.0f, 0.0f });
            mark_all_layers_dirty();
            break;
        case Tool::line_pencil:
        case Tool::step_pencil:
            selection.disarm_rubber_band();
            pencil_on();
            end_block_editing();
            block.set_range({ 0.0f, 0.0f });
            mark_all_layers_dirty();
            break;
        case Tool::decay_pencil:
        case Tool::attack_pencil:
            editable_shape->clear_selection();
            selection.disarm_rubber_band();
            pencil_on();
            end_block_editing();
            break;
        case Tool::block:
        {
            // The block starts as the span of the selected points; with whole_curve the whole curve
            // when nothing is selected.
            float lo = 1.0f, hi = 0.0f;
            for (auto& s : editable_shape->segments)
                if (s != nullptr)
                {
                    if (s->selected_start)
                        lo = std::min(lo, s->x1), hi = std::max(hi, s->x1);
                    if (s->selected_end)
                        lo = std::min(lo, s->x2), hi = std::max(hi, s->x2);
                }
            Range range { 0.0f, 0.0f };
            if (hi > lo)
                range = { lo, hi };
            else if (whole_curve)
                range = { 0.0f, 1.0f };
            block.set_range(range);
            selection.remember(range);
            tools.set_block_mode(true);
            selection.hide_rubber_band();
            pencil.disarm();
            Reselect();
            mark_all_layers_dirty();
            setMouseCursor(juce::MouseCursor::IBeamCursor);
            Generate_Move_All_Select_Grid(false);
            break;
        }
    }
    repaint();
}

// ---- operations ---------------------------------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::count_operation(bool grows)
{
    if (grows)
    {
        repeat.counter += 1;
        overlay.flash_green();
    }
    else
    {
        repeat.counter = -1;
    }
}

void KALP_SG_EDITOR_CURVE_VIEW::apply_operation(int op)
{
    if (!tools.block_mode())
    {
        selection.remember({ 0.0f, 0.0f });
        block.set_range({ 0.0f, 0.0f });
        editable_shape->clear_selection();
        mark_all_layers_dirty();
    }
    run_operation(op);
}

bool KALP_SG_EDITOR_CURVE_VIEW::finish_history_step()
{
    editable_shape->Repare_in_case_lot_of_point_mess(false);
    for (int layer = tessmar::editor::CurveLayerCache::area; layer <= tessmar::editor::CurveLayerCache::highlights;
         ++layer)
        mark_layer_dirty(layer);
    if (!tools.block_mode())
        return false;
    block.set_range({ 0.0f, 0.0f });
    selection.remember({ 0.0f, 0.0f });
    editable_shape->clear_selection();
    tools.choose(Tool::block);
    Generate_Move_All_Select_Grid(false);
    return true;
}

KALP_SG_EDITOR_CURVE_VIEW::Range KALP_SG_EDITOR_CURVE_VIEW::operated_range() const noexcept
{
    const auto [a, b] = block.range();
    if (tools.block_mode() && !(a == 0.0f && b == 0.0f))
        return { std::min(a, b), std::max(a, b) };
    return { 0.0f, 1.0f };
}

void KALP_SG_EDITOR_CURVE_VIEW::copy_operated_part(const juce::File& file) const
{
    const auto [lo, hi] = operated_range();
    tessmar::editor::copy_shape_part(*editable_shape, lo, hi, curves, file);
}

void KALP_SG_EDITOR_CURVE_VIEW::paste_part(const KALP_SHAPE& part)
{
    take_undo_snapshot();
    const auto [lo, hi] = operated_range();
    if (lo == hi)
        return;
    tessmar::editor::paste_shape_part(*editable_shape, part, lo, hi, curves);
    Reselect();
    mark_all_layers_dirty();
    repaint();
    post_to_parent(command_shape_drawn);
    Generate_Move_All_Select_Grid(false);
}

// ---- what the window shows over the curve -------------------------------------------------------

void KALP_SG_EDITOR_CURVE_VIEW::point_at_operation(bool entering)
{
    const Tool t = tools.tool();
    overlay.set_pointer_over_operation(entering && (t == Tool::point || t == Tool::block));
}

void KALP_SG_EDITOR_CURVE_VIEW::restart_operation_fade()
{
    overlay.restart_operation_fade();
}

void KALP_SG_EDITOR_CURVE_VIEW::show_caption(int id)
{
    overlay.point_at_caption(id);
    repaint();
}

void KALP_SG_EDITOR_CURVE_VIEW::set_cover(float cover)
{
    overlay.set_cover(cover);
}
