// One drain of a full panel ring (8192 messages) into the panel with the 46 elements of the shipped
// structure: element updates spread over every element, a shape copy on every fourth, and blocks of
// visualiser data for two elements, as a busy producer would leave them between two timer calls.
// The messages are written with the clock stopped; the time is the drain's alone, frees included.
#include "panel/KALP_FINAL_FX_PANEL.h"

#include "KALP_SHAPE_Store.h"
#include "slot/VISUALIZER_Structure.h"
#include "panel_access.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kElements = 46;

FINAL_FX_PANEL_RING_MESSAGE* message(uint64_t k)
{
    auto* m = new FINAL_FX_PANEL_RING_MESSAGE();
    if (k % 8 == 7)
    {
        m->kind = FINAL_FX_PANEL_RING_MESSAGE::visualiser_data;
        m->index = static_cast<uint32_t>(10 + (k / 8) % 2);
        m->visualizer = new VISUALIZER_for_WTS_Structure();
        m->visualizer->POINTS = new std::vector<std::pair<float, float>>(64);
        return m;
    }
    m->kind = FINAL_FX_PANEL_RING_MESSAGE::element_update;
    m->index = static_cast<uint32_t>(k % kElements);
    m->f1 = static_cast<float>(k % 100) * 0.01f;
    if (k % 4 == 0)
    {
        m->shape = new KALP_SHAPE_Store();
        m->shape->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
    }
    return m;
}

void BM_PanelRingDrain(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    KALP_FINAL_FX_PANEL panel;
    panel.stopTimer();
    auto* list = new std::vector<FFX_Element*>();
    for (int i = 0; i < kElements; ++i)
        list->push_back(new FFX_Element());
    panel.set_FFX_List_And_Rebuild_PANEL(list);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (uint64_t k = 0; k < tessmar::panel::PanelRing::kSlots; ++k)
            PanelAccess::push_ring_message(panel, message(k));
        state.ResumeTiming();
        PanelAccess::drain_ring(panel);
    }
    state.counters["messages"] = static_cast<double>(tessmar::panel::PanelRing::kSlots);
}
BENCHMARK(BM_PanelRingDrain)->Unit(benchmark::kMicrosecond);

} // namespace
