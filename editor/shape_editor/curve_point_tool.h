// The point tool's side of a gesture on the curve view: a press on a point, on the last point or on
// a handle starts its drag (a pressed point holds still for the first pixels, see CurvePointDrag),
// a press on the line adds a point there and drags that; a click on an unselected point erases it;
// a double-click on a point unlinks it and removes the selected points, on a handle straightens the
// handles, on the last point unlinks the ends. The view takes the undo snapshot and decides which
// presses reach the tool (in block editing only selected points move).
#pragma once

#include "curve_point_drag.h"
#include "curve_selection.h"
#include "curve_tool.h"

#include <array>
#include <cstdint>

class KALP_SHAPE;
struct CurveViewAccess;

namespace tessmar::editor
{

class CurvePointTool
{
public:
    // What a press works on: the edited shape and the selection, the drawing area's size, the hit
    // test's zoom scale and the grid for snapping.
    struct Canvas
    {
        KALP_SHAPE* shape = nullptr;
        CurveSelection* selection = nullptr;
        float width = 0.0f, height = 0.0f;
        float hit_zoom = 1.0f;
        int columns = 16, rows = 16;
        bool block_mode = false;
    };
    enum class Press
    {
        none, // nothing of the point tool's: an unselected point under the block tool is no point
        point,
        end_point,
        handle,
        inserted, // a new point on the line, dragged
    };
    // A press at `at` (drawing pixels, y from the top) on what the hit test found at segment
    // `index` (the hit point in curve units for the line).
    Press press(CurveHit hit, int index, std::array<float, 2> hit_point, std::array<float, 2> at, uint32_t now_ms,
                const Canvas& canvas);
    // The pointer's x at any press: a shake starts from it.
    void pointer_pressed(float x) noexcept { _drag.pointer_pressed(x); }

    // A drag step of the held point, handle or selection, dx and dy pixels from the press (dx times
    // the zoom span): a held point stays until the pointer has moved far enough, and a left-right
    // shake (followed outside block editing) releases it. translate moves the selected points with
    // the block range; gx and gy are the snap grid's counts, 0 without snapping.
    void drag_step(float x, float dx, float dy, float span, uint32_t now_ms, const Canvas& canvas, int gx, int gy,
                   std::array<float, 2> block);
    // How many of the shape's Drag calls a step makes: one more than half the selected points'
    // start and end flags.
    static int drag_calls(const KALP_SHAPE& shape) noexcept;
    // The drag went more than 3 pixels right: a click on the inserted point would erase it again.
    void moved_on(float dx) noexcept
    {
        if (dx > 3.0f)
            _inserted = -1;
    }

    // The release of a press that dragged points: a click (on what the hit test found there) on an
    // unselected start point erases it, unless this press inserted it. Returns whether the release
    // was a click on a start point.
    bool release(bool click, CurveHit hit, int index, KALP_SHAPE& shape, CurveSelection& selection);
    // The gesture ended: nothing holds.
    void end_gesture() noexcept { _drag.release_hold(); }
    // A click erased a point since the pointer last moved away from the press.
    bool removed_point() const noexcept { return _removed; }
    void forget_removal() noexcept { _removed = false; }

    // A double-click on a point, a handle or the last point of segment `index`.
    void double_click(CurveHit hit, int index, KALP_SHAPE& shape, CurveSelection& selection);

    const CurvePointDrag& drag() const noexcept { return _drag; }

private:
    friend struct ::CurveViewAccess; // tests reach the drag's hold and shake
    void prepare_point_drag(int index, std::array<float, 2> at, uint32_t now_ms, const Canvas& canvas);

    CurvePointDrag _drag;
    int32_t _inserted = -1; // the point the last press put on the line
    bool _removed = false;
};

} // namespace tessmar::editor
