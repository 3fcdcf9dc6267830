// The factory presets in-process (no plug-in wrapper), 48 kHz stereo, no editor, a 440 Hz tone.
//
// BM_FactoryPreset/preset/block: ns per stereo frame (ns_per_frame) and per host call (ns_per_call) for
// each factory preset in host blocks of 1, 16, 64 and 512 frames. Preset 0 is INIT, the reference for
// the others: compare figures of one run (--benchmark_enable_random_interleaving=true interleaves the
// repetitions, so load changes hit every row alike).
//
// BM_FactoryEditor/preset/editor: the same at 64 frames with the processor told that an editor is
// open (1) or not (0), as the editor's constructor and destructor tell it, so every row of one run
// compares the editor-open cost with the closed one. No editor is built: only the engine's side.
//
// BM_FirstBlockAfterPrepare/preset/fresh: the first 512-frame block after prepareToPlay against a
// steady one (first_over_steady), each timed alone (medians), and the mean block of the second
// after it against the steady one (first_second_over_steady). first_page_faults: the minor page
// faults the calling thread took during the first block (median), so a cost that comes from
// memory touched for the first time shows apart from one that comes from cold caches.
#include "factory_render.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <sys/resource.h>

namespace
{

struct Tone
{
    explicit Tone(double rate)
        : samples(size_t(rate))
    {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * float(std::sin(2.0 * 3.141592653589793 * 440.0 * double(i) / rate));
    }
    // Fills both channels of `b` with the next `n` samples.
    void feed(juce::AudioBuffer<float>& b, int n)
    {
        if (at + size_t(n) > samples.size())
            at = 0;
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(samples.data() + at, n, b.getWritePointer(ch));
        at += size_t(n);
    }
    std::vector<float> samples;
    size_t at = 0;
};

// Times host blocks of `size` frames of factory preset `index`, with the processor told that an
// editor is open or not.
void time_preset(benchmark::State& state, int index, int size, bool editor)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    tessmar_test::FactoryRig rig(index, size);
    if (!rig.loaded)
    {
        state.SkipWithError("preset did not load");
        return;
    }
    state.SetLabel(tessmar_test::factory_preset_name(index).toStdString());
    rig.processor->set_active_editor(editor);
    rig.processor->set_editor_open(editor);
    juce::AudioBuffer<float> b(2, size);
    juce::MidiBuffer midi;
    Tone tone(rig.rate);
    // Past the start-up crossfade, as in a running session.
    for (int i = 0; i < int(rig.rate); i += size)
    {
        tone.feed(b, size);
        midi.clear();
        rig.processor->processBlock(b, midi);
    }
    for (auto _ : state)
    {
        tone.feed(b, size);
        midi.clear();
        rig.processor->processBlock(b, midi);
        benchmark::DoNotOptimize(b.getReadPointer(0));
    }
    rig.processor->set_active_editor(false);
    rig.processor->set_editor_open(false);
    const double frames = double(state.iterations()) * size;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_call"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FactoryPreset(benchmark::State& state)
{
    time_preset(state, int(state.range(0)), int(state.range(1)), false);
}

void BM_FactoryEditor(benchmark::State& state)
{
    time_preset(state, int(state.range(0)), 64, state.range(1) != 0);
}

// arg fresh 0: the same instance released and prepared again; 1: a new instance each time (built,
// preset loaded, prepared), as a host adds the plug-in and starts playing.
void BM_FirstBlockAfterPrepare(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const int index = int(state.range(0));
    const bool fresh = state.range(1) != 0;
    constexpr int size = 512;
    auto rig = std::make_unique<tessmar_test::FactoryRig>(index, size);
    state.SetLabel(tessmar_test::factory_preset_name(index).toStdString());
    juce::AudioBuffer<float> b(2, size);
    juce::MidiBuffer midi;
    Tone tone(rig->rate);
    auto minor_faults = []
    {
#ifdef RUSAGE_THREAD
        rusage u {};
        getrusage(RUSAGE_THREAD, &u);
        return long(u.ru_minflt);
#else
        return 0L;
#endif
    };
    long faults = 0;
    auto timed = [&]
    {
        tone.feed(b, size);
        midi.clear();
        const long f0 = minor_faults();
        const auto t0 = std::chrono::steady_clock::now();
        rig->processor->processBlock(b, midi);
        const auto t1 = std::chrono::steady_clock::now();
        faults = minor_faults() - f0;
        return std::chrono::duration<double>(t1 - t0).count();
    };
    std::vector<double> first, first_second, steady, first_faults;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (fresh)
        {
            // The previous instance goes first: its teardown is no part of the new one's start.
            rig.reset();
            rig = std::make_unique<tessmar_test::FactoryRig>(index, size);
        }
        else
        {
            rig->processor->releaseResources();
            rig->processor->prepareToPlay(rig->rate, size);
        }
        state.ResumeTiming();
        first.push_back(timed());
        state.PauseTiming();
        first_faults.push_back(double(faults));
        // Past the start-up crossfade, then one steady block timed the same way.
        const int settling = int(rig->rate) / size;
        double sum = 0.0;
        for (int i = 0; i < settling; ++i)
            sum += timed();
        first_second.push_back(sum / settling);
        steady.push_back(timed());
        state.ResumeTiming();
    }
    for (auto* v : { &first, &first_second, &steady, &first_faults })
        std::sort(v->begin(), v->end());
    const double f = first[first.size() / 2], s = steady[steady.size() / 2];
    state.counters["first_second_over_steady"] = first_second[first_second.size() / 2] / s;
    state.counters["first_us"] = f * 1e6;
    state.counters["steady_us"] = s * 1e6;
    state.counters["first_over_steady"] = f / s;
    state.counters["first_page_faults"] = first_faults[first_faults.size() / 2];
    state.counters["first_pct_of_period"] = 100.0 * f / (size / rig->rate);
}

} // namespace

BENCHMARK(BM_FactoryPreset)
    ->ArgNames({ "preset", "block" })
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 13, 1), { 64 } })
    ->ArgsProduct({ { 0, 4, 10 }, { 1, 16, 512 } });
BENCHMARK(BM_FactoryEditor)->ArgNames({ "preset", "editor" })->ArgsProduct({ { 0, 4 }, { 0, 1 } });
BENCHMARK(BM_FirstBlockAfterPrepare)
    ->ArgNames({ "preset", "fresh" })
    ->ArgsProduct({ { 0, 4, 10 }, { 0, 1 } })
    ->Iterations(40);
