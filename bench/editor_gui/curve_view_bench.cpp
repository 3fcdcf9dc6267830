// The shape editor's curve view at its size in the 1200 x 800 editor (791 x 800, from the editor
// host's dump) with a 256-segment curve: a paint with all nine layers to redraw (goal: under 8 ms);
// one frame of the zoom animation, a tick and a paint with every layer redrawn (goal: under 5 ms so
// the animation keeps its length); a paint with all layers at a 0.01 window; the steady frame with
// nothing to redraw; a paint of a preset's grid of 100000 (drawn as 64; goal: under 8 ms); a paint
// after one layer's redraw; an idle tick that repaints nothing; two drag steps with the redraw of
// the layers the mouse handler marks for them, one with all 256 points selected and one moving a
// block (goal: under one 5 ms frame tick); the overlays' share of a paint (goal: under 1 ms); one
// hover move over a point, the line or empty space, with and without the block tool (goal: under
// 0.5 ms); and a press on the line that inserts a point with its release, alone and with the next
// tick's paint (goal: shown within one 5 ms frame tick). Runs without an X display.
#include "curve_fixtures.h"
#include "recording_parent.h"

#include "SG.h"
#include "gui/gui_clock.h"
#include "shape_editor/KALP_SG_EDITOR_CURVE_VIEW.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include "curve_view_access.h"

namespace
{

constexpr int kW = 791, kH = 800;

struct Bench
{
    explicit Bench(int grid = 16, int segments = 256)
    {
        sg->clear_SG_LFO_SHAPE();
        sg->SG_LFO_SHAPE->push_back(tessmar_test::make_store(tessmar_test::wavy_segments(segments)).release());
        sg->data->SG_MODE = 1;
        sg->data->SG_GRID_X = grid;
        sg->data->SG_GRID_Y = grid;
        view = std::make_unique<KALP_SG_EDITOR_CURVE_VIEW>(sg.get(), &tessmar_test::shared_evaluator());
        view->stopTimer();
        parent.setSize(kW, kH);
        parent.setVisible(true);
        parent.addAndMakeVisible(*view);
        view->setBounds(0, 0, kW, kH);
        view->update_SG_Current(sg.get());
        tick(5);
        paint();
    }
    ~Bench() { sg->clear_SG_LFO_SHAPE(); }

    void tick(uint32_t ms)
    {
        clock.advance(ms);
        view->timerCallback();
    }
    void paint()
    {
        juce::Graphics g(image);
        view->paint(g);
    }
    // Component pixels of a curve position (x, value) in the whole view.
    juce::Point<float> at(float x, float value) const
    {
        return { kW * ((x - 0.5f) * tessmar::editor::CurveZoomWindow::display_factor_x + 0.5f),
                 kH * ((0.5f - value) * view->zoom_window().display_factor_y() + 0.5f) };
    }
    float line_value(float x) const
    {
        return CurveViewAccess::edited(*view)->get_value_at_X_Position(x, &tessmar_test::shared_evaluator());
    }

    const juce::ScopedJuceInitialiser_GUI juce_init;
    tessmar::gui::ManualGuiClock clock;
    std::unique_ptr<SG> sg { SG::create_new() };
    juce::Component parent;
    std::unique_ptr<KALP_SG_EDITOR_CURVE_VIEW> view;
    juce::Image image { juce::Image::ARGB, kW, kH, true };
};

void BM_CurveViewPaintAllLayers(benchmark::State& state)
{
    Bench b;
    for (auto _ : state)
    {
        b.view->mark_all_layers_dirty();
        b.paint();
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
}
BENCHMARK(BM_CurveViewPaintAllLayers)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A paint with every layer redrawn for a shape of 3 and of 8000 segments (the file reader takes up
// to 16384): the curve is drawn at the view's resolution, so the big shape stays within 2x.
void BM_CurveViewPaintSegments(benchmark::State& state)
{
    Bench b(16, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        b.view->mark_all_layers_dirty();
        b.paint();
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
}
BENCHMARK(BM_CurveViewPaintSegments)->Arg(3)->Arg(8000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Zooming in to (0.45, 0.55) and out again, one 5 ms tick and its paint per iteration.
void BM_CurveViewZoomFrame(benchmark::State& state)
{
    Bench b;
    CurveViewAccess::zoom(*b.view).target = { 0.45f, 0.55f };
    for (auto _ : state)
    {
        auto& v = *b.view;
        if (v.zoom_window().on() ? v.zoom_window().position() >= 1.0f : v.zoom_window().position() <= 0.0f)
        {
            CurveViewAccess::zoom(v).on = !v.zoom_window().on();
            CurveViewAccess::zoom(v).target = { 0.45f, 0.55f };
        }
        b.tick(5);
        b.paint();
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
}
BENCHMARK(BM_CurveViewZoomFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CurveViewPaintDeepZoom(benchmark::State& state)
{
    Bench b;
    CurveViewAccess::zoom(*b.view).target = { 0.5f, 0.51f };
    CurveViewAccess::zoom(*b.view).on = true;
    b.tick(500);
    for (auto _ : state)
    {
        b.view->mark_all_layers_dirty();
        b.paint();
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
}
BENCHMARK(BM_CurveViewPaintDeepZoom)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_CurveViewSteadyFrame(benchmark::State& state)
{
    Bench b;
    for (auto _ : state)
    {
        b.paint();
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
    state.counters["layer0_redraws"] = static_cast<double>(CurveViewAccess::layers(*b.view).redraws()[0]);
}
BENCHMARK(BM_CurveViewSteadyFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_CurveViewPaintGrid100000(benchmark::State& state)
{
    Bench b(100000);
    for (auto _ : state)
    {
        b.view->mark_all_layers_dirty();
        b.paint();
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
    state.counters["select_grid"] = CurveViewAccess::select_grid(*b.view).size();
}
BENCHMARK(BM_CurveViewPaintGrid100000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A tick of the open, idle view: nothing moves, so nothing is repainted.
void BM_CurveViewIdleTick(benchmark::State& state)
{
    Bench b;
    for (auto _ : state)
        b.tick(5);
    state.counters["repaints_asked"] = static_cast<double>(CurveViewAccess::ticks(*b.view).repaints);
}
BENCHMARK(BM_CurveViewIdleTick)->Unit(benchmark::kNanosecond)->MinTime(0.5);

// A paint after one layer is redrawn: the layer and the composite's share.
void BM_CurveViewOneLayer(benchmark::State& state)
{
    Bench b;
    const int layer = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        if (layer < 9)
            b.view->mark_layer_dirty(layer);
        b.paint();
    }
}
BENCHMARK(BM_CurveViewOneLayer)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// The steady frame with the layers not redrawn: no overlay (0); a busy frame of the block tool (1:
// moving playhead, level bar, start marker, the block's edges, marks and icons, pointer line,
// guides, pencil column, caption with its icon, title, speed and zoom span readouts, the zoom bar
// with its text, thumb and cursor); that with 48 flash columns (2); with the two full-view flashes
// and the dim as well (3); and with the echo of two visualiser images (4). Goal: the overlays add
// under 1 ms to a paint.
void BM_CurveViewOverlays(benchmark::State& state)
{
    Bench b;
    auto& v = *b.view;
    const int which = static_cast<int>(state.range(0));
    if (which >= 1)
    {
        CurveViewAccess::live(v).curve_flag = 1;
        CurveViewAccess::live(v).view_value = 0.7f;
        CurveViewAccess::edited(v)->ST = 0.1f;
        CurveViewAccess::edited(v)->SP = 2.5f;
        CurveViewAccess::zoom(v).current = CurveViewAccess::zoom(v).target = { 0.4f, 0.5f };
        v.visualiser_canvas()->cycle_seconds = 2.0f;
        CurveViewAccess::tools(v).set_block_mode(true);
        CurveViewAccess::block(v).range = { 0.42f, 0.47f };
        CurveViewAccess::block(v).zone = KALP_SG_EDITOR_CURVE_VIEW::BlockZone::start_marker;
        CurveViewAccess::pointer(v).line = true;
        CurveViewAccess::pointer(v).position = { 0.45f, 0.5f };
        auto& f = CurveViewAccess::fades(v);
        f.left_edge = f.right_edge = f.move = f.copy = 1.0f;
        f.repeat_left = f.expand_left = f.repeat_right = f.expand_right = 1.0f;
        f.vertical_guide = f.tilted_guide = f.pointer_outside = f.block_tool = 1.0f;
        f.selection_shown = 0.0f;
        CurveViewAccess::block(v).tilt = 3.0f;
        CurveViewAccess::tools(v).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::step_pencil);
        CurveViewAccess::pencil(v).preview_cell = { 0.44f, 0.45f };
        CurveViewAccess::overlay(v).shown_caption = CurveViewAccess::overlay(v).caption_target = 47;
        CurveViewAccess::overlay(v).caption_fade = 1.0f;
        CurveViewAccess::zoom(v).on = true;
        CurveViewAccess::zoom(v).position = 1.0f;
        v.lay_out_zoom_bar(1.0f);
        CurveViewAccess::zoom_bar_hover(v).beside_thumb = true;
        CurveViewAccess::zoom_bar_hover(v).bar_cursor = 0.45f;
        v.mark_all_layers_dirty();
    }
    if (which >= 2)
        for (size_t k = 0; k < CurveViewAccess::block(v).flashes.size(); ++k)
            CurveViewAccess::block(v).flashes[k] = { 0.4f + 0.002f * static_cast<float>(k),
                                                     0.401f + 0.002f * static_cast<float>(k), 1.0f };
    if (which >= 3)
    {
        CurveViewAccess::overlay(v).green_flash = CurveViewAccess::overlay(v).violet_flash = 0.5f;
        v.set_cover(0.3f);
    }
    if (which >= 4)
    {
        CurveViewAccess::echo_display(v) = true;
        v.set_visualiser_states({ juce::Colours::white, juce::Colours::red }, { 1, 1 });
    }
    b.paint();
    float phase = 0.0f;
    for (auto _ : state)
    {
        // A moving playhead, drawn on every paint.
        phase = phase < 0.5f ? phase + 0.001f : 0.4f;
        CurveViewAccess::live(v).play_position = phase;
        b.paint();
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
    state.counters["layer0_redraws"] = static_cast<double>(CurveViewAccess::layers(v).redraws()[0]);
    state.counters["echo_images"] =
        static_cast<double>(v.visualiser_canvas()->images[0].isValid() + v.visualiser_canvas()->images[1].isValid());
}
BENCHMARK(BM_CurveViewOverlays)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

// One drag step as the mouse handler runs it, with the redraw of the layers it marks and a paint.
void drag_step(Bench& b, float x, float y, float dx, float dy, float press_x, float press_y, bool redraw)
{
    auto& v = *b.view;
    const auto e = tessmar_test::mouse_at(v, 1.0f, 1.0f, juce::ModifierKeys::leftButtonModifier);
    v.GL_mouseDrag(e, x * v.zoom_window().draw_w(), y * v.zoom_window().draw_h(), dx, dy,
                   press_x * v.zoom_window().draw_w(), press_y * v.zoom_window().draw_h());
    v.mark_edit_layers_dirty();
    if (redraw)
        b.paint();
}

// Goal for both with their redraw (argument 1): under one 5 ms frame tick; argument 0 is the step alone.
void BM_CurveViewDragAllPointsSelected(benchmark::State& state)
{
    Bench b;
    auto& shape = *CurveViewAccess::edited(*b.view);
    for (auto& s : shape.segments)
        s->selected_start = true;
    shape.segments.back()->selected_end = true;
    shape.Drag_Start_X1(100, b.view->zoom_window().draw_w(), b.view->zoom_window().draw_h());
    CurveViewAccess::point_drag(*b.view).snap_hold = 0;
    float dy = 30.0f;
    for (auto _ : state)
    {
        dy = -dy;
        drag_step(b, 0.4f, 0.5f, 0.0f, dy, 0.4f, 0.5f, state.range(0) != 0);
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
}
BENCHMARK(BM_CurveViewDragAllPointsSelected)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CurveViewBlockMoveStep(benchmark::State& state)
{
    Bench b;
    CurveViewAccess::tools(*b.view).set_block_mode(true);
    CurveViewAccess::block(*b.view).range = { 0.25f, 0.5f };
    if (!b.view->prepare_block_operation(KALP_SG_EDITOR_CURVE_VIEW::BlockZone::move))
        state.SkipWithError("no block operation");
    float dx = 0.1f;
    for (auto _ : state)
    {
        dx = 0.4f - dx; // 0.3 and 0.1 of the width in turn, so every step moves the block
        drag_step(b, 0.4f, 0.5f, dx * b.view->zoom_window().draw_w(), 0.0f, 0.3f, 0.5f, state.range(0) != 0);
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
    }
}
BENCHMARK(BM_CurveViewBlockMoveStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Near the right end, where the hit test walks the whole segment list.
constexpr float far_x = 0.9f + 0.3f / 256.0f;

void BM_CurveViewHover(benchmark::State& state)
{
    Bench b;
    auto& v = *b.view;
    if (state.range(0) != 0)
    {
        CurveViewAccess::tools(v).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::block);
        CurveViewAccess::tools(v).set_block_mode(true);
        CurveViewAccess::block(v).range = { 0.3f, 0.6f };
        v.Generate_Move_All_Select_Grid(false);
    }
    // 256 points across the view lie closer than a point's pick radius: near the curve the pointer is
    // on a point; 0.1 below it on the line; far from it on nothing, after every point was tried.
    const auto move = [&](float x, float value)
    {
        const auto p = b.at(x, value);
        return tessmar_test::mouse_at(v, p.x, p.y);
    };
    const std::array<juce::MouseEvent, 4> moves { move(far_x, b.line_value(far_x)), move(far_x, 0.02f),
                                                  move(far_x, 0.95f), move(0.1f, 0.02f) };
    size_t i = 0;
    for (auto _ : state)
    {
        v.mouseMove(moves[i]);
        i = (i + 1) % moves.size();
    }
}
BENCHMARK(BM_CurveViewHover)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Argument 1 adds the next tick and its paint, with the layers the press and its release mark redrawn
// (the undo between presses is painted outside the timing).
void BM_CurveViewPressOnLine(benchmark::State& state)
{
    Bench b;
    auto& v = *b.view;
    const auto p = b.at(far_x, b.line_value(far_x));
    const auto press = tessmar_test::mouse_at(v, p.x, p.y, juce::ModifierKeys::leftButtonModifier);
    for (auto _ : state)
    {
        v.mouseDown(press);
        v.mouseUp(press);
        if (state.range(0) != 0)
        {
            b.tick(5);
            b.paint();
            benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
        }
        state.PauseTiming();
        v.undo_edit();
        v.clear_shape_history();
        if (state.range(0) != 0)
        {
            b.tick(5);
            b.paint();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CurveViewPressOnLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
