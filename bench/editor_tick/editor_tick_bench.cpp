// The editor's tick on the shipped structure: with empty rings (goal under 5 us) and after a stall
// of 4097 posts (the flood rule deletes 4095 of them, the last two are executed). The pump alone
// on empty rings is the floor. Runs without an X display.
#include "settled_editor.h"
#include "gui/gui_clock.h"
#include "window/ring_pump.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_EditorTickEmptyRings(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    SettledEditor open;
    // The host's last block is as recent as the tick's clock: the editor is alive and drives nothing.
    const tessmar::gui::ManualGuiClock clock(open.processor.get_last_callback_ms());
    for (auto _ : state)
        open.editor->timerCallback();
    state.counters["alive"] = open.editor->engine_alive ? 1.0 : 0.0;
}
BENCHMARK(BM_EditorTickEmptyRings)->Unit(benchmark::kNanosecond)->MinTime(1.0);

void BM_EditorTickFlood4097(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    SettledEditor open;
    const tessmar::gui::ManualGuiClock clock(open.processor.get_last_callback_ms());
    auto& ring = open.processor.engine_to_editor_ring();
    for (auto _ : state)
    {
        state.PauseTiming();
        // Status posts, each with the value the engine allocates for it.
        for (int i = 0; i < 4097; ++i)
        {
            auto* p = new POST_RECORD();
            p->code = 512;
            p->payload = new float[1] { 0.5f };
            ring.push(p);
        }
        state.ResumeTiming();
        open.editor->timerCallback();
    }
    state.counters["posts"] = 4097;
}
BENCHMARK(BM_EditorTickFlood4097)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The floor: the pump alone against empty rings, without the GUI's exchange.
class IdleLink : public tessmar::editor::RingPumpLink
{
public:
    bool closing() const override { return false; }
    bool suspended() const override { return false; }
    uint64_t block_counter() const override { return ++_blocks; }
    uint32_t last_callback_ms() const override { return 1000; }
    tessmar::CommandRing& to_editor() override { return _to_editor; }
    tessmar::CommandRing& to_engine() override { return _to_engine; }
    bool try_engine_ring_routine() override { return true; }

private:
    mutable uint64_t _blocks = 0;
    tessmar::CommandRing _to_editor;
    tessmar::CommandRing _to_engine;
};

void BM_RingPumpEmptyRings(benchmark::State& state)
{
    IdleLink link;
    std::vector<POST_RECORD*> incoming, outgoing, overflow;
    for (auto* list : { &incoming, &outgoing, &overflow })
        list->reserve(2 * tessmar::CommandRing::kSlots);
    tessmar::editor::RingPumpState s;
    s.incoming = &incoming;
    s.outgoing = &outgoing;
    s.overflow = &overflow;
    for (auto _ : state)
        benchmark::DoNotOptimize(tessmar::editor::pump_rings(
            link, s, 1000, 1, [] {}, [](int64_t, bool) {}));
}
BENCHMARK(BM_RingPumpEmptyRings)->Unit(benchmark::kNanosecond);

} // namespace
