// Pointer moves over a strip while a tile is dragged: time and heap allocations per event.
#include "alloc_counter.h"
#include "widgets/reorder_strip.h"

#include <benchmark/benchmark.h>

namespace
{

// Each iteration is one mouseDrag on a strip of 4 or 31 tiles; building the strip, the press and
// the release stay outside the timed loop.
void BM_StripDragEvent(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const int n = static_cast<int>(state.range(0));
    juce::Component parent;
    tessmar::gui::KALP_ARRAY strip;
    std::vector<std::unique_ptr<juce::Component>> tiles;
    parent.setSize(150, 3000);
    parent.addAndMakeVisible(strip);
    strip.setBounds(0, 0, 150, 3000);
    for (int i = 0; i < n; ++i)
    {
        tiles.push_back(std::make_unique<juce::Component>());
        strip.COMP_ADD(tiles.back().get(), i);
    }
    strip.refresh_comp_sizes();
    strip.stopTimer();

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    // Every event carries the press point (75, 20), so it must match the y given to mouseDown: an
    // event at y 60 reads as a drag of 40 pixels down.
    const auto event = [&](float y)
    {
        return juce::MouseEvent(source, { 75.0f, y }, left, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                                0.0f, &strip, &strip, now, { 75.0f, 20.0f }, now, 1, false);
    };
    strip.mouseDown(event(20.0f));
    // This first move comes before the counting window opens, so its allocations are left out of
    // the count.
    strip.mouseDrag(event(60.0f));

    const float length = strip.from_total;
    float y = 0.0f;
    long events = 0;
    alloc_counter::Window window(alloc_counter::Window::Threads::this_thread);
    for (auto _ : state)
    {
        // The pointer goes down in 7-pixel steps and jumps back to 0 once past the strip's total
        // length.
        y += 7.0f;
        if (y > length)
            y = 0.0f;
        strip.mouseDrag(event(y));
        ++events;
    }
    // Closed before the counter entry and the release, whose own allocations would otherwise be
    // counted.
    window.close();
    state.counters["allocs_per_event"] =
        benchmark::Counter(static_cast<double>(window.count()) / static_cast<double>(std::max(events, 1L)));
    strip.mouseUp(event(y));
}
BENCHMARK(BM_StripDragEvent)->Arg(4)->Arg(31);

} // namespace
