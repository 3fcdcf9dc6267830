// Shape preview tiles: sampling a curve into 1024 columns (curves of 8, 64 and 8000 segments, and a morph
// set of 10 parts mixed first), and one paint of a tile at 80 x 53, 200 x 120 and 1024 x 120. Goals:
// sampling under 50 us (under 150 us with the morph mix), a paint under 0.5 ms and 3 ms. Runs without
// an X display.
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "fast_Bezier.h"
#include "shape_editor/KALP_SHAPE_PREVIEW_CONTAINER.h"
#include "preview_access.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// A wave of n segments with varied curvature.
KALP_SHAPE_Store* wave(int n, float phase)
{
    auto* s = new KALP_SHAPE_Store();
    for (int i = 0; i < n; ++i)
    {
        const float x0 = static_cast<float>(i) / static_cast<float>(n);
        const float x1 = static_cast<float>(i + 1) / static_cast<float>(n);
        const float y0 = 0.5f + 0.45f * std::sin(6.2831853f * x0 + phase);
        const float y1 = 0.5f + 0.45f * std::sin(6.2831853f * x1 + phase);
        s->push_segment(new KALP_SHAPE_SEGMENT_Store(x0, y0, 0.2f + 0.6f * x0, 0.8f - 0.6f * x0, x1, y1));
    }
    return s;
}

// state.range(0): segments; state.range(1): morph parts (0: a single curve).
void BM_ShapePreviewSampling(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    fast_Bezier curves;
    KALP_SHAPE_PREVIEW_CONTAINER tile(nullptr, 0, 0, 0, 0, 0, &curves);
    tile.setBounds(0, 0, 1032, 120);
    const int segments = static_cast<int>(state.range(0));
    const int parts = static_cast<int>(state.range(1));
    if (parts == 0)
    {
        const std::unique_ptr<KALP_SHAPE_Store> s(wave(segments, 0.0f));
        tile.Update_Shape_from_engine(s.get());
    }
    else
    {
        tile.use_in_browser({});
        for (int i = 0; i < parts; ++i)
            tile.add_Container_LFO_SHAPE(wave(segments, static_cast<float>(i)));
        PreviewAccess::set_sweeping(tile, true);
    }
    float phase = 0.0f;
    for (auto _ : state)
    {
        // A phase between parts, so every run mixes.
        phase = phase > 1.9f ? 0.013f : phase + 0.037f;
        PreviewAccess::set_sweep(tile, phase);
        tile.Update_Shape_to_pixel();
        benchmark::DoNotOptimize(tile.column_values()[511]);
    }
    state.SetLabel(juce::String(tile.column_total()).toStdString() + " columns");
}
BENCHMARK(BM_ShapePreviewSampling)
    ->Args({ 8, 0 })
    ->Args({ 64, 0 })
    ->Args({ 8000, 0 })
    ->Args({ 8, 10 })
    ->Unit(benchmark::kMicrosecond);

// state.range(0), (1): tile width and height (80 x 53 is a tile of the browser at 1300 x 800); a
// hovered morph tile of 3 parts at speed 2, rated 3, so every layer of the picture is drawn.
void BM_ShapePreviewPaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    fast_Bezier curves;
    KALP_SHAPE_PREVIEW_CONTAINER tile(nullptr, 0, 0, 0, 0, 0, &curves);
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    tile.setBounds(0, 0, w, h);
    tile.use_in_browser({});
    for (int i = 0; i < 3; ++i)
    {
        auto* part = wave(16, static_cast<float>(i));
        part->SP = 2.0f;
        tile.add_Container_LFO_SHAPE(part);
    }
    PreviewAccess::set_hovered(tile, true);
    PreviewAccess::set_sweeping(tile, true);
    PreviewAccess::set_stars(tile, 3);
    PreviewAccess::set_sweep(tile, 0.3f);
    tile.Update_Shape_to_pixel();
    juce::Image image(juce::Image::ARGB, w, h, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        tile.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(w / 2, h / 2));
    }
}
BENCHMARK(BM_ShapePreviewPaint)
    ->Args({ 80, 53 })
    ->Args({ 200, 120 })
    ->Args({ 1024, 120 })
    ->Unit(benchmark::kMicrosecond);

} // namespace
