// The shape editor's knob: one paint at 60 x 60 and at the MORPH knob's 73 x 73 (unipolar, bipolar),
// and one drag step with the paint it asks for, against JUCE's own rotary slider painted at the same
// size by its standard look. Goals: a paint under 0.2 ms, a drag step and its paint well inside one
// 5 ms frame tick.
#include "shape_editor/KALP_SG_KNOB.h"

#include <benchmark/benchmark.h>

namespace
{

void paint_knob(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const int side = static_cast<int>(state.range(0));
    SG_GUI record;
    record.kind = static_cast<int32_t>(state.range(1));
    record.value = record.shown_value = 0.7f;
    KALP_SG_KNOB knob;
    knob.record = &record;
    knob.inner_disc = true;
    knob.setSize(side, side);
    juce::Image image(juce::Image::ARGB, side, side, true);
    for (auto _ : state)
    {
        image.clear(image.getBounds());
        juce::Graphics g(image);
        knob.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(side / 2, 2));
    }
    state.SetLabel(record.kind == 1 ? "bipolar" : "unipolar");
}
BENCHMARK(paint_knob)->Args({ 60, 0 })->Args({ 73, 0 })->Args({ 73, 1 })->Unit(benchmark::kMicrosecond);

// JUCE's rotary slider in its standard look, same size and value.
void paint_juce_rotary(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const int side = static_cast<int>(state.range(0));
    juce::LookAndFeel_V4 look;
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize(side, side);
    juce::Image image(juce::Image::ARGB, side, side, true);
    for (auto _ : state)
    {
        image.clear(image.getBounds());
        juce::Graphics g(image);
        look.drawRotarySlider(g, 0, 0, side, side, 0.7f, 1.3f * juce::MathConstants<float>::pi,
                              2.7f * juce::MathConstants<float>::pi, slider);
        benchmark::DoNotOptimize(image.getPixelAt(side / 2, 2));
    }
}
BENCHMARK(paint_juce_rotary)->Arg(60)->Arg(73)->Unit(benchmark::kMicrosecond);

// One drag event on a pressed knob and the paint it asks for.
void drag_step(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    SG_GUI record;
    record.value = 0.5f;
    KALP_SG_KNOB knob;
    knob.record = &record;
    knob.setSize(73, 73);
    juce::Image image(juce::Image::ARGB, 73, 73, true);
    const auto now = juce::Time::getCurrentTime();
    auto event = [&](float y)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 36.0f, y }, {},
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob, now,
                                { 36.0f, 36.0f }, now, 1, true);
    };
    knob.mouseDown(event(36.0f));
    int step = 0;
    for (auto _ : state)
    {
        knob.mouseDrag(event(36.0f - static_cast<float>(step++ % 60)));
        record.shown_value = record.value;
        image.clear(image.getBounds());
        juce::Graphics g(image);
        knob.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(36, 2));
    }
    knob.mouseUp(event(36.0f));
}
BENCHMARK(drag_step)->Unit(benchmark::kMicrosecond);

} // namespace
