// Test access to the curve view: how tests, benchmarks and the editor host look inside it, where a
// case sets up a gesture's middle, a picture's fades or a zoom's animation directly or reads what
// the view keeps between events. The editor never does; it uses the view's public interface.
#pragma once

#include "shape_editor/KALP_SG_EDITOR_CURVE_VIEW.h"

#include <ostream>

struct CurveViewAccess
{
    using View = KALP_SG_EDITOR_CURVE_VIEW;

    // ---- the bound generator and the edited shape ----
    static std::unique_ptr<KALP_SHAPE>& edited(View& v) noexcept { return v.editable_shape; }
    static KALP_SHAPE& shape(View& v) noexcept { return *v.editable_shape; }
    static std::unique_ptr<KALP_SHAPE>& engine_shape(View& v) noexcept { return v.engine_shape; }
    static SG*& sg(View& v) noexcept { return v.sg; }
    static std::array<int32_t, 4>& identity(View& v) noexcept { return v.identity; }
    static int32_t& sg_mode(View& v) noexcept { return v.sg_mode; }
    static int32_t& shape_index(View& v) noexcept { return v.current_morph_shape; }
    static uint8_t& morph_view(View& v) noexcept { return v.multi_shape_edit; }
    static int32_t& morph_view_index(View& v) noexcept { return v.undo_shape_index; }
    static ChangesManager<KALP_SHAPE>& history(View& v) noexcept { return v.undo_history; }
    static int32_t& history_shape(View& v) noexcept { return v.undo_history_shape; }

    // ---- grid, colours and kind ----
    static int32_t& grid_x(View& v) noexcept { return v.grid_x; }
    static int32_t& grid_y(View& v) noexcept { return v.grid_y; }
    static bool& snap_to_grid(View& v) noexcept { return v.snap_to_grid; }
    static auto& colours(View& v) noexcept { return v.colours; }
    static bool& echo_display(View& v) noexcept { return v.echo_display; }
    static bool& dynamics(View& v) noexcept { return v.dynamics; }
    static bool& unison(View& v) noexcept { return v.unison; }

    // ---- live state and the visualiser ----
    static auto& live(View& v) noexcept { return v.live; }
    static std::array<uint8_t, 2>& visualiser_switch(View& v) noexcept { return v.visualiser_switch; }
    static bool& visualiser_states_received(View& v) noexcept { return v.visualiser_states_received; }
    static bool& missing_states_latch(View& v) noexcept { return v.missing_states_latch; }
    static std::array<float, 2>& visualiser_window(View& v) noexcept { return v.visualiser_window; }
    static std::array<float, 2>& view_range(View& v) noexcept { return v.view_range; }

    // ---- zoom ----
    // The zoom window's state: the windows, the animation and the drawing area.
    static auto& zoom(View& v) noexcept { return v.zoom._state; }
    static tessmar::editor::CurveZoomWindow& zoom_window(View& v) noexcept { return v.zoom; }
    static tessmar::editor::CurveZoomBar& zoom_bar(View& v) noexcept { return v.zoom_bar; }
    static tessmar::editor::CurveZoomBar::Hover& zoom_bar_hover(View& v) noexcept { return v.zoom_bar._hover; }
    // What the last press on the zoom bar stored for its drag.
    static const auto& zoom_bar_drag(View& v) noexcept { return v.zoom_bar._drag; }

    // ---- tools and gestures ----
    static tessmar::editor::CurveToolState& tools(View& v) noexcept { return v.tools; }
    // Chooses a tool and block editing as a gesture's middle finds them, without what choosing a
    // tool from the window does.
    static void use_tool(View& v, View::Tool tool, bool block_mode) noexcept
    {
        v.tools.choose(tool);
        v.tools.set_block_mode(block_mode);
    }
    static auto& pencil(View& v) noexcept { return v.pencil._state; }
    static SHAPE_DRAW_Data& pencil_settings(View& v) noexcept { return *v.pencil._settings; }
    static auto& point_drag(View& v) noexcept { return v.point_tool._drag._state; }
    static int32_t& inserted_point(View& v) noexcept { return v.point_tool._inserted; }
    static bool& point_removed(View& v) noexcept { return v.point_tool._removed; }
    static auto& block(View& v) noexcept { return v.block._state; }
    static tessmar::editor::CurveBlockTool& block_tool(View& v) noexcept { return v.block; }
    static std::array<std::unique_ptr<KALP_SHAPE>, 4>& working_shapes(View& v) noexcept { return v.block._working; }
    static juce::Array<float>& block_grid(View& v) noexcept { return v.block._grid; }
    static auto& selection(View& v) noexcept { return v.selection._state; }
    static juce::Array<float>& select_grid(View& v) noexcept { return v.select_grid; }
    static auto& pointer(View& v) noexcept { return v.pointer; }
    static auto& repeat(View& v) noexcept { return v.repeat; }
    static auto& wheel(View& v) noexcept { return v.wheel; }
    static CurveViewOperations& operations(View& v) noexcept { return *v.shape_operations; }

    // ---- drawing ----
    static auto& overlay(View& v) noexcept { return v.overlay._state; }
    static auto& fades(View& v) noexcept { return v.overlay._state.fades; }
    static const tessmar::editor::CurveIcons& icons(View& v) noexcept { return v.icons; }
    static tessmar::editor::CurveLayerCache& layers(View& v) noexcept { return v.layer_cache; }
    static auto& ticks(View& v) noexcept { return v.ticks; }
};

namespace tessmar::editor
{
// The tools, zones, hits, help codes and move locks by number in test messages.
inline std::ostream& operator<<(std::ostream& s, CurveTool t)
{
    return s << "tool " << static_cast<int>(t);
}
inline std::ostream& operator<<(std::ostream& s, BlockZone z)
{
    return s << "zone " << static_cast<int>(z);
}
inline std::ostream& operator<<(std::ostream& s, CurveHit h)
{
    return s << "hit " << static_cast<int>(h);
}
inline std::ostream& operator<<(std::ostream& s, CurveHelp h)
{
    return s << "help " << static_cast<int>(h);
}
inline std::ostream& operator<<(std::ostream& s, CurveBlockTool::MoveLock l)
{
    return s << "lock " << static_cast<int>(l);
}
} // namespace tessmar::editor
