// Filters, FFTs and reverberation cores against reference loops written here.
// Per-sample filter figures: compare BM_Biquad with BM_DirectFormRef, BM_Biquad4Serial with
// BM_DirectFormRef4Series, and BM_Biquad4Serial64 with BM_DirectFormRef4PerSample64. FFT: BM_FFTReal
// and BM_FFTRealFixLen against BM_Fftw, per size. Reverbs report "core_pct", the share of one core
// needed for 48 kHz stereo.
#include "FFTReal.h"
#include "ffft/FFTRealFixLen.h"
#include "mfx/dsp/iir/Biquad.h"
#include "mfx/dsp/iir/Biquad4Simd.h"
#include "mfx/dsp/spat/ReverbDattorro.h"
#include "mfx/dsp/spat/fv/FreeverbCore.h"
#include "platform/denormals.h"
#include "revmodel/revmodel.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Samples that each filter benchmark processes per iteration. The item counts are built from it,
// so the filter figures all come out as samples per second and compare directly, whatever the
// block size used inside the loop.
constexpr int blk_len = 4096;

// The generator is seeded with 1 on each call, so calls with the same n return identical data. A
// block under test and its reference therefore run on the same input.
std::vector<float> noise(int n)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> v(std::size_t(n), 0.f);
    for (auto& x : v)
    {
        x = dist(gen);
    }
    return v;
}

// Low-pass section for a cutoff f given in cycles per sample, so 0.05 means 2400 Hz at 48 kHz.
// Everything is divided by a0, which makes a[0] exactly 1. For f = 0.05: w = 0.314, al = 0.2207,
// a0 = 1.2207, hence b = 0.0200, 0.0401, 0.0200 and a = 1, -1.5582, 0.6384. Both sets sum to
// 0.0802, so the gain at DC is 1.
void lpf(float b[3], float a[3], double f)
{
    // Dividing by 1.4 is dividing by 2Q with Q = 0.7, close to a Butterworth response.
    const double w = 2 * 3.14159265358979 * f, al = std::sin(w) / 1.4, a0 = 1 + al;
    b[0] = float((1 - std::cos(w)) / 2 / a0);
    b[1] = float((1 - std::cos(w)) / a0);
    b[2] = b[0];
    a[0] = 1;
    a[1] = float(-2 * std::cos(w) / a0);
    a[2] = float((1 - al) / a0);
}

// The plain reference: one direct-form-I section, state in locals.
struct DirectForm
{
    // The order of these members matters: make_df fills them by aggregate initialisation and
    // leaves the four state values below to their zero defaults.
    float b0, b1, b2, a1, a2;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // The state outlasts the call, so consecutive calls continue one signal and cutting a buffer
    // into blocks doesn't change the output.
    void run(float* dst, const float* src, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The input is read before dst[i] is written, so dst may be src. The in-place passes
            // of BM_DirectFormRef4Series depend on this.
            const float x = src[i];
            // The feedback terms are subtracted, which matches the sign of the a values that lpf
            // produces.
            const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older value has to move first: with x1 assigned before x2, both would hold the
            // current sample.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            dst[i] = y;
        }
    }
};

// a[0] is left out because lpf has already normalised it to 1.
DirectForm make_df(double f)
{
    float b[3], a[3];
    lpf(b, a, f);
    return DirectForm { b[0], b[1], b[2], a[1], a[2] };
}

void BM_DirectFormRef(benchmark::State& state)
{
    const auto x = noise(blk_len);
    std::vector<float> y(blk_len);
    auto df = make_df(0.05);
    for (auto _ : state)
    {
        df.run(y.data(), x.data(), blk_len);
        // Passing the pointer makes the buffer visible to the outside, and the clobber then counts
        // as a read of it. Without the pair the compiler could drop the filter's stores.
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blk_len);
}
BENCHMARK(BM_DirectFormRef);

void BM_Biquad(benchmark::State& state)
{
    const auto x = noise(blk_len);
    std::vector<float> y(blk_len);
    mfx::dsp::iir::Biquad biq;
    float b[3], a[3];
    lpf(b, a, 0.05);
    // The same coefficients as make_df(0.05) in BM_DirectFormRef, so both benchmarks compute the
    // same filter.
    biq.set_z_eq(b, a);
    for (auto _ : state)
    {
        biq.process_block(y.data(), x.data(), blk_len);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blk_len);
}
BENCHMARK(BM_Biquad);

void BM_DirectFormRef4Series(benchmark::State& state)
{
    const auto x = noise(blk_len);
    std::vector<float> y(blk_len);
    DirectForm df[4] = { make_df(0.02), make_df(0.05), make_df(0.1), make_df(0.2) };
    for (auto _ : state)
    {
        // Only the first pass reads x. The other three work in place on y, so x stays intact and
        // every iteration starts from the same input.
        df[0].run(y.data(), x.data(), blk_len);
        df[1].run(y.data(), y.data(), blk_len);
        df[2].run(y.data(), y.data(), blk_len);
        df[3].run(y.data(), y.data(), blk_len);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blk_len);
}
BENCHMARK(BM_DirectFormRef4Series);

void BM_Biquad4Serial(benchmark::State& state)
{
    const auto x = noise(blk_len);
    std::vector<float> y(blk_len);
    auto b4 = std::make_unique<mfx::dsp::iir::Biquad4Simd<>>();
    // Same cutoffs in the same order as the df array of BM_DirectFormRef4Series, with index k
    // selecting the section.
    const double f[4] = { 0.02, 0.05, 0.1, 0.2 };
    for (int k = 0; k < 4; ++k)
    {
        float b[3], a[3];
        lpf(b, a, f[k]);
        b4->set_z_eq_one(k, b, a);
    }
    for (auto _ : state)
    {
        b4->process_block_serial_immediate(y.data(), x.data(), blk_len);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blk_len);
}
BENCHMARK(BM_Biquad4Serial);

// The same cascade as one plain loop running all four sections per sample, state in locals through
// the block; the compiler's own vectorisation gets what it can of it. Both in 64-sample blocks.
struct DirectForm4
{
    DirectForm s[4];
    void run(float* dst, const float* src, int n)
    {
        // One array per term instead of one struct per section. Their addresses never leave the
        // function, so a store through dst can't alter them and they needn't be reloaded for each
        // sample.
        float b0[4], b1[4], b2[4], a1[4], a2[4], x1[4], x2[4], y1[4], y2[4];
        for (int k = 0; k < 4; ++k)
        {
            b0[k] = s[k].b0, b1[k] = s[k].b1, b2[k] = s[k].b2, a1[k] = s[k].a1, a2[k] = s[k].a2;
            x1[k] = s[k].x1, x2[k] = s[k].x2, y1[k] = s[k].y1, y2[k] = s[k].y2;
        }
        for (int i = 0; i < n; ++i)
        {
            float x = src[i];
            // Section k needs the output of section k - 1 for the same sample, so the y values
            // form a chain of four through this loop.
            for (int k = 0; k < 4; ++k)
            {
                const float y = b0[k] * x + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
                x2[k] = x1[k];
                x1[k] = x;
                y2[k] = y1[k];
                y1[k] = y;
                // The output becomes the next section's input. This must come after x1[k] = x,
                // which has to record the input of section k and not its output.
                x = y;
            }
            dst[i] = x;
        }
        // Only the state goes back, as the loop never changes the coefficients. Without this the
        // next block would restart from old history.
        for (int k = 0; k < 4; ++k)
            s[k].x1 = x1[k], s[k].x2 = x2[k], s[k].y1 = y1[k], s[k].y2 = y2[k];
    }
};

// Must divide blk_len, since the loops that step by it handle no remainder: 4096 / 64 gives 64
// calls per iteration.
constexpr int small_blk = 64;

void BM_DirectFormRef4PerSample64(benchmark::State& state)
{
    const auto x = noise(blk_len);
    std::vector<float> y(blk_len);
    DirectForm4 df { { make_df(0.02), make_df(0.05), make_df(0.1), make_df(0.2) } };
    for (auto _ : state)
    {
        // The state is loaded and stored once per call, so 64 times per iteration, and that
        // overhead is part of the figure.
        for (int pos = 0; pos < blk_len; pos += small_blk)
            df.run(y.data() + pos, x.data() + pos, small_blk);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blk_len);
}
BENCHMARK(BM_DirectFormRef4PerSample64);

void BM_Biquad4Serial64(benchmark::State& state)
{
    const auto x = noise(blk_len);
    std::vector<float> y(blk_len);
    auto b4 = std::make_unique<mfx::dsp::iir::Biquad4Simd<>>();
    const double f[4] = { 0.02, 0.05, 0.1, 0.2 };
    for (int k = 0; k < 4; ++k)
    {
        float b[3], a[3];
        lpf(b, a, f[k]);
        b4->set_z_eq_one(k, b, a);
    }
    for (auto _ : state)
    {
        // Same 64-sample steps as the reference, so the cost of entering and leaving the call
        // weighs on both sides.
        for (int pos = 0; pos < blk_len; pos += small_blk)
            b4->process_block_serial_immediate(y.data() + pos, x.data() + pos, small_blk);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blk_len);
}
BENCHMARK(BM_Biquad4Serial64);

// Sizes 256..16384; FFTW's single-precision real plan runs in the same process as the reference.
void fft_sizes(benchmark::internal::Benchmark* b)
{
    // Doubling keeps each size a power of two, which the fixed-length engine needs because it is
    // built from log2(n).
    for (long n = 256; n <= 16384; n *= 2)
        b->Arg(n);
}

void BM_Fftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    float* in = fftwf_alloc_real(std::size_t(n));
    // A real input of n samples has n / 2 + 1 distinct bins, 129 for n = 256; the others are their
    // conjugates.
    fftwf_complex* out = fftwf_alloc_complex(std::size_t(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const auto x = noise(n);
    // The input is filled after planning because FFTW_MEASURE overwrites both arrays while it
    // tries out algorithms.
    std::copy(x.begin(), x.end(), in);
    for (auto _ : state)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw)->Apply(fft_sizes);

void BM_FFTReal(benchmark::State& state)
{
    const long n = long(state.range(0));
    FFTReal fft(n);
    const auto x = noise(int(n));
    std::vector<float> f(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
        fft.do_fft(f.data(), x.data());
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFTReal)->Apply(fft_sizes);

void BM_FFTRealFixLen(benchmark::State& state)
{
    const long n = long(state.range(0));
    // The engine takes the exponent and not the length: 1024 gives 10. Rounding protects against a
    // logarithm that lands just below the integer, which a plain cast would cut to 9.
    ffft::FFTRealFixLenEngine fft(int(std::lround(std::log2(double(n)))));
    const auto x = noise(int(n));
    std::vector<float> f(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
        fft.do_fft(f.data(), x.data());
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFTRealFixLen)->Apply(fft_sizes);

// The inverse direction: FFTW's real c2r plan (out of place, its default flags, so it may use its
// input as scratch) against the fixed-length inverse, which leaves its input as it is.
void BM_FftwInverse(benchmark::State& state)
{
    const int n = int(state.range(0));
    fftwf_complex* in = fftwf_alloc_complex(std::size_t(n / 2 + 1));
    float* out = fftwf_alloc_real(std::size_t(n));
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE);
    // Two floats for each of the n / 2 + 1 bins: for n = 256 the last bin, k = 128, reads elements
    // 256 and 257 of 258.
    const auto x = noise(n + 2);
    for (int k = 0; k <= n / 2; ++k)
    {
        in[k][0] = x[std::size_t(2 * k)];
        in[k][1] = x[std::size_t(2 * k + 1)];
    }
    for (auto _ : state)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwInverse)->Apply(fft_sizes);

void BM_FFTRealFixLenInverse(benchmark::State& state)
{
    const long n = long(state.range(0));
    ffft::FFTRealFixLenEngine fft(int(std::lround(std::log2(double(n)))));
    const auto f = noise(int(n));
    std::vector<float> x(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
        // The spectrum is the first argument here as in do_fft, but now it is the input and x
        // receives the result.
        fft.do_ifft(f.data(), x.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFTRealFixLenInverse)->Apply(fft_sizes);

// Share of one core for 48 kHz stereo, from the time per 64-sample stereo block.
void set_core_pct(benchmark::State& state, int spl_per_iter)
{
    // The value is the seconds of audio processed, divided by 100. kIsRate divides it by the
    // measured time and kInvert flips the quotient, leaving 100 x time / audio time. A 64-sample
    // block lasts 1333 us, so one that takes 1.333 us to compute reports 0.1.
    state.counters["core_pct"] = benchmark::Counter(double(state.iterations()) * spl_per_iter / 48000.0 / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlateTank(benchmark::State& state)
{
    // Has to be a named object that lives until the function ends; an unnamed temporary would be
    // gone before the loop starts.
    fnd::ScopedFlushDenormals ftz;
    auto tank = std::make_unique<mfx::dsp::spat::ReverbDattorro>();
    tank->set_sample_freq(48000);
    tank->set_decay(0.7f);
    tank->set_diffusion(0.75f);
    tank->set_decay_diffusion(0.7f);
    tank->set_room_size(1);
    tank->set_pitch_shift(0, false);
    tank->set_filter_output(20, 20000);
    tank->set_filter_tank(50, 10000);
    const auto xl = noise(64 * 750);
    const auto xr = noise(64 * 750 + 1);
    std::vector<float> yl(64), yr(64);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        float* dst[2] = { yl.data(), yr.data() };
        const float* src[2] = { xl.data() + pos, xr.data() + pos };
        tank->process_block(dst, src, 64);
        // The input is 48000 samples, or 750 whole blocks. After the block at 47936 the position
        // wraps to 0, so no read runs past the end.
        pos = (pos + 64) % (64 * 750);
        benchmark::DoNotOptimize(yl.data());
    }
    set_core_pct(state, 64);
}
BENCHMARK(BM_PlateTank);

void BM_FreeverbCore(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    auto core = std::make_unique<mfx::dsp::spat::fv::FreeverbCore>();
    core->set_sample_freq(48000);
    core->set_feedback(0.84f);
    core->set_damping(0.2f);
    const auto x = noise(64 * 750);
    std::vector<float> y(64);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        // One call per channel, 0 then 1, on the same input. The two calls make one stereo block,
        // which is why set_core_pct is given 64 and not 128.
        core->process_block(y.data(), x.data() + pos, 0, 64);
        core->process_block(y.data(), x.data() + pos, 1, 64);
        pos = (pos + 64) % (64 * 750);
        benchmark::DoNotOptimize(y.data());
    }
    set_core_pct(state, 64);
}
BENCHMARK(BM_FreeverbCore);

void BM_RevModel(benchmark::State& state)
{
    fnd::ScopedFlushDenormals ftz;
    // One instance per channel, since processmono is handed a single buffer.
    auto l = std::make_unique<revmodel>();
    auto r = std::make_unique<revmodel>();
    const auto x = noise(64 * 750);
    std::vector<float> yl(64), yr(64);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        // processmono works in place, so both buffers get fresh input each time; otherwise the
        // reverb would be fed its own output. The copies are part of the measured time.
        std::copy(x.begin() + long(pos), x.begin() + long(pos) + 64, yl.begin());
        std::copy(x.begin() + long(pos), x.begin() + long(pos) + 64, yr.begin());
        l->processmono(yl.data(), 64);
        r->processmono(yr.data(), 64);
        pos = (pos + 64) % (64 * 750);
        benchmark::DoNotOptimize(yl.data());
    }
    set_core_pct(state, 64);
}
BENCHMARK(BM_RevModel);

} // namespace
