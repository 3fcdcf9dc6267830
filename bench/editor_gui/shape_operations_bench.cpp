// The curve view's operations on a 256-segment curve, each with its undo snapshot (goal: under 5 ms,
// so a button press reaches the screen within one frame tick); RANDOM CURVE with the most smoothing
// passes (goal: under 50 ms); one snapshot into a full history (goal: under 0.2 ms).
#include "curve_fixtures.h"

#include "KALP_SHAPE.h"
#include "SHAPE_DRAW_Data.h"
#include "shape_editor/shape_operations.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using tessmar::editor::ShapeOperations;

struct View : tessmar::editor::ShapeOperationsView
{
    ChangesManager<KALP_SHAPE> history;
    SHAPE_DRAW_Data pencil;
    int repeat = -1;
    ChangesManager<KALP_SHAPE>& shape_history() override { return history; }
    fast_Bezier* shape_evaluator() override { return &tessmar_test::shared_evaluator(); }
    SHAPE_DRAW_Data& pencil_template() override { return pencil; }
    int current_tool() const override { return 0; }
    bool block_mode() const override { return false; }
    std::pair<float, float> block_range() const override { return { 0.0f, 0.0f }; }
    std::pair<float, float> remembered_selection() const override { return { 0.25f, 0.5f }; }
    int grid_x() const override { return 16; }
    int grid_y() const override { return 16; }
    bool snap_to_grid() const override { return false; }
    std::pair<float, float> pencil_curvature() const override { return { 0.5f, 0.5f }; }
    int repeat_counter() const override { return repeat; }
    void set_repeat_counter(int value) override { repeat = value; }
    std::pair<float, float> sync_and_rate() const override { return { 0.0f, 0.5f }; }
    void post_to_window(int) override {}
    void mark_for_redraw() override {}
    void mark_shape_changed() override {}
    void rebuild_selection_grid() override {}
};

// 256 curved segments: three periods of a sine between 0.1 and 0.9, or a zigzag from 0.1 to 0.9 and
// back in every segment, the costliest case for splitting segments.
std::unique_ptr<KALP_SHAPE> curve256(bool zigzag)
{
    auto y = [&](int k)
    {
        if (zigzag)
            return k % 2 == 0 ? 0.1f : 0.9f;
        return 0.5f + 0.4f * std::sin(6.0f * 3.14159265f * static_cast<float>(k) / 256.0f);
    };
    auto shape = std::make_unique<KALP_SHAPE>();
    for (int k = 0; k < 256; ++k)
        shape->push_segment(new KALP_SHAPE_SEGMENT(static_cast<float>(k) / 256.0f, y(k), 0.3f, 0.7f,
                                                   static_cast<float>(k + 1) / 256.0f, y(k + 1)));
    return shape;
}

void BM_Operation(benchmark::State& state)
{
    const int op = static_cast<int>(state.range(0));
    const bool zigzag = state.range(1) != 0;
    View view;
    view.repeat = 0;
    ShapeOperations ops(view, { 1, 2, 3, 4 });
    const auto base = curve256(zigzag);
    for (int k = 0; k < 169; ++k)
        view.history.AddPrevValue(new KALP_SHAPE(base.get()));
    for (auto _ : state)
    {
        state.PauseTiming();
        KALP_SHAPE shape(base.get());
        state.ResumeTiming();
        ops.Global_Functions(&shape, op);
        benchmark::DoNotOptimize(shape.segments.data());
    }
}
// SMOOTH at level 0, MIRROR, both flips, both rolls, chop on grid, SIMPLIFY.
BENCHMARK(BM_Operation)
    ->ArgNames({ "op", "zigzag" })
    ->ArgsProduct({ { ShapeOperations::smooth, ShapeOperations::mirror, ShapeOperations::flip_horizontal,
                      ShapeOperations::flip_vertical, ShapeOperations::roll_left, ShapeOperations::roll_right,
                      ShapeOperations::chop_on_grid, ShapeOperations::simplify },
                    { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

// RANDOM CURVE with 24 smoothing passes over a doubled step count: generator 1 asks for doubling,
// generator 2 for the most passes.
void BM_RandomCurveWorst(benchmark::State& state)
{
    int64_t doubling = 0;
    while (juce::Random(doubling).nextInt(10) < 8)
        ++doubling;
    int64_t passes = 0;
    while (juce::Random(passes).nextInt(18) != 17)
        ++passes;
    View view;
    for (auto _ : state)
    {
        state.PauseTiming();
        ShapeOperations ops(view, { doubling, passes, 3, 4 });
        KALP_SHAPE shape;
        shape.push_segment(new KALP_SHAPE_SEGMENT(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
        state.ResumeTiming();
        ops.Global_Functions(&shape, ShapeOperations::random_curve);
        benchmark::DoNotOptimize(shape.segments.data());
    }
}
BENCHMARK(BM_RandomCurveWorst)->Unit(benchmark::kMillisecond);

// One snapshot of a 256-segment curve into a full history (the oldest entry goes).
void BM_Snapshot(benchmark::State& state)
{
    ChangesManager<KALP_SHAPE> history;
    const auto base = curve256(false);
    for (int k = 0; k < 169; ++k)
        history.AddPrevValue(new KALP_SHAPE(base.get()));
    for (auto _ : state)
        history.AddPrevValue(new KALP_SHAPE(base.get()));
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);
} // namespace
