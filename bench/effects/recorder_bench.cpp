// The recorder at 48 kHz: the cost of listening and capturing per 64-sample sub-block (level
// detection 0, spectral detection 1), and the worst sub-block while its worker exports the slots (0)
// or reorders them by note (1), which is what the audio thread sees of the heavy jobs; (2) the worst
// of 2,000,000 sub-blocks with no job, the machine's own noise over a comparable time.
#include "Export_Folder.h"
#include "Turnix_FX_DAD2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

constexpr double kRate = 48000.0;

struct Bench_Recorder
{
    Bench_Recorder()
        : fx(kRate)
    {
        in.on[Turnix_FX_DAD2::p_on] = true;
        in.on[Turnix_FX_DAD2::p_record] = true;
        in.on[Turnix_FX_DAD2::p_stereo] = true;
        in.gate = 0.05f;
        in.trig = 0.1f;
        in.decay = 0.5f;
    }

    // Sounds of 0.2 s every 2 s: the level followers fall below the gate in between, so each sound
    // is captured and closed.
    void run()
    {
        for (int i = 0; i < 64; ++i, ++clock)
        {
            const long t = clock % 96000;
            const float x = t < 9600 ? 0.5f * std::sin(0.031f * static_cast<float>(t)) : 0.0f;
            l[i] = x;
            r[i] = x;
        }
        fx.process(l, r, 64, in);
    }

    void press(int p)
    {
        in.on[static_cast<size_t>(p)] = true;
        run();
        in.on[static_cast<size_t>(p)] = false;
        run();
    }

    Turnix_FX_DAD2 fx;
    DAD2_Inputs in;
    long clock = 0;
    float l[64] = {}, r[64] = {};
};

void BM_RecorderCapture(benchmark::State& state)
{
    Bench_Recorder b;
    b.in.on[Turnix_FX_DAD2::p_magic_sens] = state.range(0) == 1;
    for (auto _ : state)
    {
        b.run();
        benchmark::DoNotOptimize(b.l[0]);
        if (b.fx.current_slot >= 120)
        {
            // Keep capturing: empty the slots before they run out.
            state.PauseTiming();
            b.press(Turnix_FX_DAD2::p_reset_all);
            state.ResumeTiming();
        }
    }
    state.counters["pct_core_48k"] =
        benchmark::Counter(1.0 / 75000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["slots"] = static_cast<double>(b.fx.current_slot);
}

void BM_RecorderWorstBlockDuringJob(benchmark::State& state)
{
    const juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("recorder-bench", "");
    folder.createDirectory();
    _set_Export_Folder(folder.getFullPathName());

    Bench_Recorder b;
    // 40 sounds of 0.2 s in 80 s of audio.
    for (int i = 0; i < 60000; ++i)
        b.run();
    b.in.on[Turnix_FX_DAD2::p_record] = false;
    b.in.on[Turnix_FX_DAD2::p_24bit] = true;
    const int job = state.range(0) == 0 ? Turnix_FX_DAD2::p_export : Turnix_FX_DAD2::p_reorder_note;
    const bool baseline = state.range(0) == 2; // the same blocks with no job, for comparison
    double worst = 0.0;
    long blocks = 0;
    long late = 0; // sub-blocks that took longer than the 1.333 ms they last
    for (auto _ : state)
    {
        if (job == Turnix_FX_DAD2::p_reorder_note)
            for (auto& s : b.fx.slots)
                s.note_frequency = 0.0f; // measure again
        // Past the export countdown, so the press exports again instead of opening the folder.
        for (int i = 0; i < 1600; ++i)
            b.run();
        double total = 0.0;
        long baseline_blocks = 0;
        b.in.on[static_cast<size_t>(job)] = !baseline;
        do
        {
            const auto t0 = std::chrono::steady_clock::now();
            b.run();
            const auto t1 = std::chrono::steady_clock::now();
            const double s = std::chrono::duration<double>(t1 - t0).count();
            b.in.on[static_cast<size_t>(job)] = false;
            worst = std::max(worst, s);
            late += s > 64.0 / kRate ? 1 : 0;
            total += s;
            ++blocks;
        } while (baseline ? ++baseline_blocks < 2000000 : b.fx.busy());
        state.SetIterationTime(total);
    }
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["blocks_during_job"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
    state.counters["late_per_million"] = 1e6 * static_cast<double>(late) / static_cast<double>(std::max(blocks, 1L));
    state.counters["slots"] = static_cast<double>(b.fx.current_slot);
    folder.deleteRecursively();
}

} // namespace

BENCHMARK(BM_RecorderCapture)->Arg(0)->Arg(1);
BENCHMARK(BM_RecorderWorstBlockDuringJob)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
