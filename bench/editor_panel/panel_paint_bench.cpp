// The panel's paint stage with the shipped structure at 1200 x 800: a paint with every layer to
// redraw (a new list, or a new size that also rebuilds the images; goal under 8 ms), a frame of a
// fading value text (layer 5 and the composite; goal under 8 ms), the steady paint with nothing to
// redraw, and a knob update from the engine painted (goal: within one 5 ms frame tick). Runs
// without an X display.
#include "PluginProcessor.h"
#include "panel/KALP_FINAL_FX_PANEL.h"
#include "root_engine.h"

#include "Engine_FX_Chain.h"
#include "panel_access.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace redraw_request = tessmar::panel::redraw_request;
namespace paint_layer = tessmar::panel::paint_layer;

namespace
{

// A panel of 1200 x 800 with the shipped structure's list, painted once.
struct ShippedPanel
{
    ShippedPanel()
    {
        panel.stopTimer();
        panel.setSize(1200, 800);
        panel.setVisible(true);
        auto* root = static_cast<tessmar::RootEngine*>(processor.get_engine())->root();
        std::vector<POST_RECORD*> posts;
        root->fill_all_posts(&posts);
        root->PANEL_Send_FFX_Data();
        root->fill_all_posts(&posts);
        for (auto* p : posts)
        {
            if (p->code == PostCode::element_list && panel.element_count() == 0 &&
                panel.set_FFX_List_And_Rebuild_PANEL(static_cast<std::vector<FFX_Element*>*>(p->payload)))
                p->payload = nullptr;
            POST_RECORD_delete(p);
        }
        paint();
        for (int i = 0; i < static_cast<int>(panel.element_count()); ++i)
        {
            if (const FFX_Element* e = panel.element(i); e != nullptr && e->type == 17 && knob < 0)
                knob = i;
            if (const FFX_Element* e = panel.element(i); e != nullptr && e->type == 10 && display < 0)
                display = i;
        }
    }
    void paint()
    {
        juce::Graphics g(screen);
        panel.FFX_OR_paint(g);
    }
    // As the window paints a repaint request of one area: clipped to it.
    void paint(juce::Rectangle<int> area)
    {
        juce::Graphics g(screen);
        g.reduceClipRegion(area);
        panel.FFX_OR_paint(g);
    }

    KALPAudioProcessor processor;
    KALP_FINAL_FX_PANEL panel;
    juce::Image screen { juce::Image::ARGB, 1200, 800, true };
    int knob = -1;
    int display = -1;
};

void BM_PanelPaintEveryLayer(benchmark::State& state)
{
    ShippedPanel p;
    for (auto _ : state)
    {
        p.panel.redraw_all();
        p.paint();
    }
    state.counters["redraws_layer0"] =
        static_cast<double>(PanelAccess::stage(p.panel).Layer_Redraws[paint_layer::picture]);
}
BENCHMARK(BM_PanelPaintEveryLayer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Argument 1: the opening cover still over the panel, as right after the editor opens; 0: gone, as
// when the user drags the editor's corner.
void BM_PanelPaintAfterResize(benchmark::State& state)
{
    ShippedPanel p;
    p.panel.set_cover(static_cast<float>(state.range(0)));
    int width = 1200;
    for (auto _ : state)
    {
        width = width == 1200 ? 1201 : 1200;
        state.PauseTiming();
        p.panel.setSize(width, 800);
        state.ResumeTiming();
        p.paint();
    }
}
BENCHMARK(BM_PanelPaintAfterResize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PanelPaintValueTextFade(benchmark::State& state)
{
    ShippedPanel p;
    for (auto _ : state)
    {
        // What one panel tick of a fading value text leaves to paint.
        PanelAccess::flash_value_text(p.panel, static_cast<size_t>(p.knob), 0.5f);
        PanelAccess::mark_layer(p.panel, redraw_request::value_texts);
        PanelAccess::mark_layer(p.panel, redraw_request::value_texts_later);
        p.paint();
    }
}
BENCHMARK(BM_PanelPaintValueTextFade)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PanelPaintSteady(benchmark::State& state)
{
    ShippedPanel p;
    for (auto _ : state)
        p.paint();
}
BENCHMARK(BM_PanelPaintSteady)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PanelKnobUpdateToScreen(benchmark::State& state)
{
    ShippedPanel p;
    float v = 0.0f;
    for (auto _ : state)
    {
        v = v > 0.9f ? 0.0f : v + 0.01f;
        p.panel.set_FFX_UPDATE_PANEL({ .out = v, .follow = v, .panel_index = p.knob, .shape_count = 1 });
        p.paint();
    }
}
BENCHMARK(BM_PanelKnobUpdateToScreen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// What the idle editor paints most with audio running: a display's new curve from the engine,
// painted within the area the update asked to repaint.
void BM_PanelDisplayUpdateClipped(benchmark::State& state)
{
    ShippedPanel p;
    const FFX_Element* e = p.panel.element(p.display);
    if (e == nullptr)
    {
        state.SkipWithError("no display in the shipped structure");
        return;
    }
    const auto area = juce::Rectangle<float>(e->x * 1200.0f, e->y * 800.0f, e->w * 1200.0f, e->h * 800.0f)
                          .getSmallestIntegerContainer()
                          .expanded(1);
    float v = 0.0f;
    for (auto _ : state)
    {
        v = v > 0.9f ? 0.0f : v + 0.01f;
        p.panel.set_FFX_UPDATE_PANEL({ .in = v,
                                       .out = v,
                                       .follow = v,
                                       .panel_index = p.display,
                                       .grid_x = e->grid_x,
                                       .grid_y = e->grid_y,
                                       .shape_count = e->shape_count,
                                       .shape = new KALP_SHAPE_Store() });
        p.paint(area);
    }
    state.counters["area_px"] = static_cast<double>(area.getWidth() * area.getHeight());
}
BENCHMARK(BM_PanelDisplayUpdateClipped)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
