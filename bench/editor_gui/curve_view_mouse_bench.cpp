// The curve view's pointer handling at its size in the 1200 x 800 editor (791 x 800) with a
// 256-segment curve: one hover move (goal: under 0.5 ms), alternating over the line, a point, a
// handle and empty space, outside and inside the block tool; a press on the line that inserts a point
// and its release; and the same with the next timer tick and the paint that shows it, every layer
// redrawn (goal: within one 5 ms frame tick). Runs without an X display.
#include "curve_fixtures.h"

#include "SG.h"
#include "gui/gui_clock.h"
#include "shape_editor/KALP_SG_EDITOR_CURVE_GL.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{

constexpr int kW = 791, kH = 800;

struct Bench
{
    Bench()
    {
        sg->clear_SG_LFO_SHAPE();
        sg->SG_LFO_SHAPE->push_back(tessmar_test::make_store(tessmar_test::wavy_segments(256)).release());
        sg->data->SG_MODE = 1;
        sg->data->SG_GRID_X = 16;
        sg->data->SG_GRID_Y = 16;
        view = std::make_unique<KALP_SG_EDITOR_CURVE_GL>(sg.get(), &tessmar_test::shared_evaluator());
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
    // Component pixels of a curve position (x, value).
    juce::Point<float> at(float x, float value) const
    {
        const float W = kW, H = kH;
        return { W * ((x - 0.5f) * KALP_SG_EDITOR_CURVE_GL::display_factor_x + 0.5f),
                 H * ((0.5f - value) * view->display_factor_y + 0.5f) };
    }
    float line_value(float x) const
    {
        return view->editable_shape->get_value_at_X_Position(x, &tessmar_test::shared_evaluator());
    }
    juce::MouseEvent event(juce::Point<float> p, juce::ModifierKeys mods = {}) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(),
                                now, p, now, 1, false);
    }

    const juce::ScopedJuceInitialiser_GUI juce_init;
    tessmar::gui::ManualGuiClock clock;
    std::unique_ptr<SG> sg { SG::create_new() };
    juce::Component parent;
    std::unique_ptr<KALP_SG_EDITOR_CURVE_GL> view;
    juce::Image image { juce::Image::ARGB, kW, kH, true };
};

void BM_CurveViewHover(benchmark::State& state)
{
    Bench b;
    if (state.range(0) != 0)
    {
        b.view->tool = KALP_SG_EDITOR_CURVE_GL::tool_block;
        b.view->block_mode = true;
        b.view->block_range = { 0.3f, 0.6f };
        b.view->Generate_Move_All_Select_Grid(false);
    }
    // Far right, where the hit test walks the whole segment list.
    const float x = 0.9f + 0.3f / 256.0f;
    const auto* s = b.view->editable_shape->segments[230].get();
    const std::array<juce::MouseEvent, 4> moves { b.event(b.at(x, b.line_value(x))), b.event(b.at(s->x1, s->y1)),
                                                  b.event(b.at(s->x1 + s->c1 * s->dx, s->y1 + s->c2 * s->dy)),
                                                  b.event(b.at(x, 0.02f)) };
    size_t i = 0;
    for (auto _ : state)
    {
        b.view->mouseMove(moves[i]);
        i = (i + 1) % moves.size();
    }
    b.tick(5);
}
BENCHMARK(BM_CurveViewHover)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_CurveViewPressRelease(benchmark::State& state)
{
    Bench b;
    const float x = 0.9f + 0.3f / 256.0f;
    const auto press = b.event(b.at(x, b.line_value(x)), juce::ModifierKeys::leftButtonModifier);
    for (auto _ : state)
    {
        b.view->mouseDown(press);
        b.view->mouseUp(press);
        state.PauseTiming();
        b.view->undo_edit();
        b.view->undo_history.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CurveViewPressRelease)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_CurveViewPressToFrame(benchmark::State& state)
{
    Bench b;
    const float x = 0.9f + 0.3f / 256.0f;
    const auto press = b.event(b.at(x, b.line_value(x)), juce::ModifierKeys::leftButtonModifier);
    for (auto _ : state)
    {
        b.view->mouseDown(press);
        b.view->mouseUp(press);
        b.tick(5);
        b.paint();
        benchmark::DoNotOptimize(b.image.getPixelAt(400, 400));
        state.PauseTiming();
        b.view->undo_edit();
        b.view->undo_history.Clear();
        b.view->mark_all_layers_dirty();
        b.tick(5);
        b.paint();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CurveViewPressToFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
