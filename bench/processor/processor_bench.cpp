// The processor in-process (no plug-in wrapper), 48 kHz stereo, host blocks of 1, 16, 64, 256 and 512
// samples, no editor; with the default structure (tree 1) and without a tree (tree 0): at 1 and 16
// frames tree 0 is the processor's own fixed cost per host call (median_block_ns).
//
// Counters: x_realtime (audio seconds per second spent inside the timed blocks, one core); worst_block_pct (the
// slowest single block as a share of its own period); p9999_block_pct (the 99.99th percentile of that
// share); worst_unswitched_pct (the slowest block during which the kernel did not switch the thread
// out); switched_blocks (blocks that saw a context switch); minor_faults (page faults during the run).
//
// BM_InputCopy: the copy of a host block's two input channels into the processor's work buffer, as
// JUCE's plain copy (check 0) and with NaN and infinities replaced by 0 (check 1): the difference is
// what the input check costs per frame.
//
// BM_FixedWork times a plain arithmetic loop of about the same length as a 64-sample block with the
// same harness: its worst block is what the machine itself adds (pre-emption by other processes or by
// the hypervisor, interrupts), which no code in the plug-in can remove.
#include "PluginProcessor.h"
#include "fnd/Finite.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{

long thread_switches()
{
    rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nivcsw + u.ru_nvcsw;
}

long thread_minor_faults()
{
    rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Times `block()` once per benchmark iteration and reports the block-time counters for `period` seconds
// of audio per block.
template <typename Prepare, typename Block>
void time_blocks(benchmark::State& state, double period, Prepare&& prepare, Block&& block)
{
    // Touched before the run so that recording a time never faults a page in.
    std::vector<double> times(size_t { 1 } << 22, 0.0);
    size_t recorded = 0;
    double worst_unswitched = 0.0;
    long switched = 0;
    long switches = thread_switches();
    const long faults_before = thread_minor_faults();
    for (auto _ : state)
    {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        block();
        const auto t1 = std::chrono::steady_clock::now();
        const double t = std::chrono::duration<double>(t1 - t0).count();
        if (recorded < times.size())
            times[recorded++] = t;
        // Outside the timed span: whether the kernel took the core away during this block.
        state.PauseTiming();
        const long now = thread_switches();
        if (now != switches)
            ++switched;
        else
            worst_unswitched = std::max(worst_unswitched, t);
        switches = now;
        state.ResumeTiming();
    }
    const long faults = thread_minor_faults() - faults_before;
    times.resize(recorded);
    double total = 0.0;
    for (const double t : times)
        total += t;
    if (total > 0.0)
        state.counters["x_realtime"] = static_cast<double>(times.size()) * period / total;
    if (!times.empty())
    {
        std::sort(times.begin(), times.end());
        state.counters["worst_block_pct"] = 100.0 * times.back() / period;
        state.counters["p9999_block_pct"] = 100.0 * times[times.size() * 9999 / 10000] / period;
        state.counters["median_block_ns"] = 1e9 * times[times.size() / 2];
    }
    state.counters["worst_unswitched_pct"] = 100.0 * worst_unswitched / period;
    state.counters["switched_blocks"] = static_cast<double>(switched);
    state.counters["minor_faults"] = static_cast<double>(faults);
}

void BM_ProcessorBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const int size = static_cast<int>(state.range(0));
    constexpr double rate = 48000.0;

    KALPAudioProcessor p;
    if (state.range(1) == 0)
        p.set_engine(nullptr);
    p.prepareToPlay(rate, size);
    juce::AudioBuffer<float> b(2, size);
    juce::MidiBuffer midi;
    // Past the start-up crossfade, as in a running session.
    for (int i = 0; i < static_cast<int>(rate) / size; ++i)
    {
        midi.clear();
        p.processBlock(b, midi);
    }

    // A second of a 440 Hz tone, fed block by block (the copy is part of what a host does too).
    std::vector<float> tone(static_cast<size_t>(rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));

    size_t at = 0;
    time_blocks(
        state, size / rate,
        [&]
        {
            if (at + static_cast<size_t>(size) > tone.size())
                at = 0;
            at += static_cast<size_t>(size);
            midi.clear(); // a host hands over a fresh buffer; the plug-in's MIDI output is not input
        },
        [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(tone.data() + at - static_cast<size_t>(size), size, b.getWritePointer(ch));
            p.processBlock(b, midi);
            benchmark::DoNotOptimize(b.getReadPointer(0));
        });
}

// About 2 us of dependent arithmetic per iteration on this class of machine, timed as a 64-sample block.
void BM_FixedWork(benchmark::State& state)
{
    float x = 0.1f;
    time_blocks(
        state, 64 / 48000.0, [] {},
        [&]
        {
            float acc = 0.0f;
            for (int k = 0; k < 1200; ++k)
                acc = acc * 0.999f + x * static_cast<float>(k);
            benchmark::DoNotOptimize(acc);
        });
}

void BM_InputCopy(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool check = state.range(1) != 0;
    juce::AudioBuffer<float> host(2, n);
    juce::AudioBuffer<float> work(2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            host.setSample(ch, i, 0.5f * static_cast<float>(std::sin(0.01 * (i + 7 * ch))));
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            if (check)
                fnd::copy_finite(work.getWritePointer(ch), host.getReadPointer(ch), n);
            else
                work.copyFrom(ch, 0, host, ch, 0, n);
        }
        benchmark::DoNotOptimize(work.getReadPointer(0));
        benchmark::DoNotOptimize(work.getReadPointer(1));
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_InputCopy)->ArgNames({ "block", "check" })->ArgsProduct({ { 64, 512 }, { 0, 1 } });
BENCHMARK(BM_ProcessorBlock)
    ->ArgNames({ "block", "tree" })
    ->ArgsProduct({ { 1, 16, 64, 256, 512 }, { 1, 0 } })
    ->UseRealTime();
BENCHMARK(BM_FixedWork)->UseRealTime();
