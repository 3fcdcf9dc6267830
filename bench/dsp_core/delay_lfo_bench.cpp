// Fractional delay reads and the LFO module per 64-sample block at 48 kHz. The "core_pct_48k" counter
// is the share of one core (in percent) that running it continuously at 48 kHz takes.
#include "mfx/dsp/ctrl/env/AdsrRc.h"
#include "mfx/dsp/ctrl/lfo/LfoModule.h"
#include "mfx/dsp/dly/DelayLine.h"
#include "mfx/dsp/dly/DelayLineReader.h"
#include "mfx/dsp/rspl/InterpolatorHermite43.h"
#include "platform/denormals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int blk = 64;
constexpr double fs = 48000;

void set_share(benchmark::State& state)
{
    // time per block x blocks per second x 100
    state.counters["core_pct_48k"] = benchmark::Counter(
        1.0 / (fs / blk * 100), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A four-second line filled with 2000 blocks of a short ramp, as a running effect's line is.
void prime(mfx::dsp::dly::DelayLine& line, mfx::dsp::rspl::InterpolatorHermite43& interp, std::vector<float>& in)
{
    line.set_interpolator(interp);
    line.set_sample_freq(fs, 0);
    line.set_max_delay_time(4.0);
    in.assign(std::size_t(blk), 0.0f);
    for (int i = 0; i < blk; ++i)
        in[std::size_t(i)] = float(i % 9) * 0.1f;
    for (int k = 0; k < 2000; ++k)
        line.push_block(in.data(), blk);
}

void BM_delay_read_fractional(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    mfx::dsp::rspl::InterpolatorHermite43 interp;
    mfx::dsp::dly::DelayLine line;
    std::vector<float> in, out(blk);
    prime(line, interp, in);
    double d = 0.0123456;
    for (auto _ : state)
    {
        line.do_read_block(out.data(), blk, d, d + 1e-6, 0);
        line.push_block(in.data(), blk);
        d += 1e-6;
        if (d > 1.0)
            d = 0.0123456;
        benchmark::DoNotOptimize(out.data());
    }
    set_share(state);
}
BENCHMARK(BM_delay_read_fractional);

// A delay line read at a fixed delay, as a delay effect reads it between time changes: arg 0 a
// whole number of samples, 1 a delay with a fraction.
void BM_delay_read_fixed(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    mfx::dsp::rspl::InterpolatorHermite43 interp;
    mfx::dsp::dly::DelayLine line;
    std::vector<float> in, out(blk);
    prime(line, interp, in);
    const double d = state.range(0) == 0 ? 0.375 : 0.0123456;
    for (auto _ : state)
    {
        line.do_read_block(out.data(), blk, d, d, 0);
        line.push_block(in.data(), blk);
        benchmark::DoNotOptimize(out.data());
    }
    set_share(state);
}
BENCHMARK(BM_delay_read_fixed)->DenseRange(0, 1);

void BM_delay_reader_gliding(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    mfx::dsp::rspl::InterpolatorHermite43 interp;
    mfx::dsp::dly::DelayLine line;
    line.set_interpolator(interp);
    line.set_sample_freq(fs, 0);
    line.set_max_delay_time(0.08);
    mfx::dsp::dly::DelayLineReader reader;
    std::vector<float> tmp(blk), in(blk, 0.25f), out(blk);
    reader.set_delay_line(line);
    reader.set_tmp_buf(tmp.data(), blk);
    reader.set_resampling_range(-4, 4);
    reader.set_crossfade(256);
    long k = 0;
    for (auto _ : state)
    {
        reader.set_delay_time(0.01 + 0.0001 * double(k % 100), blk);
        reader.read_data(out.data(), blk);
        line.push_block(in.data(), blk);
        ++k;
        benchmark::DoNotOptimize(out.data());
    }
    set_share(state);
}
BENCHMARK(BM_delay_reader_gliding);

void BM_lfo_module(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    using mfx::dsp::ctrl::lfo::LfoModule;
    LfoModule lfo;
    lfo.set_sample_freq(fs);
    lfo.set_period(0.3);
    lfo.set_type(LfoModule::Type(state.range(0)));
    lfo.set_chaos(0.5);
    lfo.set_phase_dist(0.3);
    lfo.set_snh(0.1);
    lfo.set_smooth(0.05);
    double acc = 0;
    for (auto _ : state)
    {
        lfo.tick(blk);
        acc += lfo.get_val();
        benchmark::DoNotOptimize(acc);
    }
    set_share(state);
}
BENCHMARK(BM_lfo_module)->DenseRange(0, 9);

void BM_adsr_block(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    mfx::dsp::ctrl::env::AdsrRc env;
    env.set_sample_freq(float(fs));
    std::vector<float> out(blk);
    long k = 0;
    for (auto _ : state)
    {
        if (k % 400 == 0)
            env.note_on();
        if (k % 400 == 200)
            env.note_off();
        env.process_block(out.data(), blk);
        ++k;
        benchmark::DoNotOptimize(out.data());
    }
    set_share(state);
}
BENCHMARK(BM_adsr_block);

} // namespace
