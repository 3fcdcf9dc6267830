// Curve evaluation costs: single lookups (cached and not), a 64-value block of one curve as the
// time-driven evaluation reads it, the one-time table build, and a morph-position change.
// Inputs are prepared outside the timed loops; "ns/lookup" and "ns/block" are per item.
#include "SG.h"
#include "curve_fixtures.h"
#include "fast_Bezier.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 64;
constexpr int kLookups = 4096;

fast_Bezier& evaluator()
{
    return tessmar_test::shared_evaluator();
}

void per_item(benchmark::State& state, const char* name, double items_per_iteration)
{
    state.counters[name] = benchmark::Counter(items_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}

// Positions that stay inside one table cell: the cache holds tables and both blended entries.
void BM_LookupCached(benchmark::State& state)
{
    fast_Bezier& fb = evaluator();
    std::vector<float> xs(kLookups);
    for (int i = 0; i < kLookups; ++i)
        xs[static_cast<size_t>(i)] = 0.4002f + static_cast<float>(i) * 1.0e-7f; // within 1/1023
    for (auto _ : state)
    {
        float acc = 0.0f;
        for (float x : xs)
            acc += fb.get_Y_01_from_X_01_DATA(x, 0.0f, 1.0f, 0.1f, 0.9f, 0.23f, 0.81f, 1.0f, 0.8f);
        benchmark::DoNotOptimize(acc);
    }
    per_item(state, "ns/lookup", kLookups);
}
BENCHMARK(BM_LookupCached);

// Audio-rate positions through one segment: tables cached, a new entry pair every few samples.
void BM_LookupAudioRate(benchmark::State& state)
{
    fast_Bezier& fb = evaluator();
    std::vector<float> xs(kLookups);
    for (int i = 0; i < kLookups; ++i)
        xs[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(kLookups);
    for (auto _ : state)
    {
        float acc = 0.0f;
        for (float x : xs)
            acc += fb.get_Y_01_from_X_01_DATA(x, 0.0f, 1.0f, 0.1f, 0.9f, 0.23f, 0.81f, 1.0f, 0.8f);
        benchmark::DoNotOptimize(acc);
    }
    per_item(state, "ns/lookup", kLookups);
}
BENCHMARK(BM_LookupAudioRate);

// Worst case: every lookup changes controls and position (no cache help at all).
void BM_LookupUncached(benchmark::State& state)
{
    fast_Bezier& fb = evaluator();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    std::vector<float> v(kLookups * 3);
    for (float& f : v)
        f = U(rng);
    for (auto _ : state)
    {
        float acc = 0.0f;
        for (size_t i = 0; i < v.size(); i += 3)
            acc += fb.get_Y_01_from_X_01_DATA(v[i], 0.0f, 1.0f, 0.0f, 1.0f, v[i + 1], v[i + 2], 1.0f, 1.0f);
        benchmark::DoNotOptimize(acc);
    }
    per_item(state, "ns/lookup", kLookups);
}
BENCHMARK(BM_LookupUncached);

// Reference: the same loop over a straight line, no tables.
void BM_LookupReferenceLinear(benchmark::State& state)
{
    std::vector<float> xs(kLookups);
    for (int i = 0; i < kLookups; ++i)
        xs[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(kLookups);
    for (auto _ : state)
    {
        float acc = 0.0f;
        for (float x : xs)
            acc += 0.1f + x * 0.8f;
        benchmark::DoNotOptimize(acc);
    }
    per_item(state, "ns/lookup", kLookups);
}
BENCHMARK(BM_LookupReferenceLinear);

// An 8-segment curve with random heights and bends, and one second of LFO positions at 48 kHz
// (one cycle per second), prepared outside the timed loops.
struct CurveFixture
{
    KALP_SHAPE_Store curve;
    std::vector<float> positions;

    CurveFixture()
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> U(0.0f, 1.0f);
        float y = U(rng);
        for (int i = 0; i < 8; ++i)
        {
            const float y1 = U(rng);
            curve.push_segment(
                new KALP_SHAPE_SEGMENT_Store(i / 8.0f, y, U(rng), U(rng), i == 7 ? 1.0f : (i + 1) / 8.0f, y1));
            y = y1;
        }
        positions.resize(48000 + kBlock + 1);
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = static_cast<float>(static_cast<double>(i % 48000) / 48000.0);
    }
};

// One 64-value block (65 values: the next block's start included) read sample by sample.
void BM_CurveBlock64(benchmark::State& state)
{
    fast_Bezier& fb = evaluator();
    CurveFixture f;
    size_t at = 0;
    float out[kBlock + 1];
    for (auto _ : state)
    {
        const float* xs = f.positions.data() + at;
        for (int i = 0; i <= kBlock; ++i)
            out[i] = f.curve.get_value_at_X_Position(xs[i], &fb);
        at = (at + kBlock) % 48000;
        benchmark::DoNotOptimize(out);
    }
    per_item(state, "ns/block", 1.0);
}
BENCHMARK(BM_CurveBlock64);

// The same block through the block call.
void BM_CurveBlock64BlockCall(benchmark::State& state)
{
    fast_Bezier& fb = evaluator();
    CurveFixture f;
    size_t at = 0;
    float out[kBlock + 1];
    for (auto _ : state)
    {
        f.curve.get_values_at_X_Positions(f.positions.data() + at, out, kBlock + 1, &fb);
        at = (at + kBlock) % 48000;
        benchmark::DoNotOptimize(out);
    }
    per_item(state, "ns/block", 1.0);
}
BENCHMARK(BM_CurveBlock64BlockCall);

// Reference for the machine's speed in this run: copying the same 65 positions with one multiply.
void BM_Block64ReferenceScale(benchmark::State& state)
{
    CurveFixture f;
    size_t at = 0;
    float out[kBlock + 1];
    for (auto _ : state)
    {
        const float* xs = f.positions.data() + at;
        for (int i = 0; i <= kBlock; ++i)
            out[i] = xs[i] * 0.5f;
        at = (at + kBlock) % 48000;
        benchmark::DoNotOptimize(out);
    }
    per_item(state, "ns/block", 1.0);
}
BENCHMARK(BM_Block64ReferenceScale);

// The same block with the position jumping around (a follower driven by noise).
void BM_CurveBlock64RandomPositions(benchmark::State& state)
{
    fast_Bezier& fb = evaluator();
    KALP_SHAPE_Store curve;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    for (int i = 0; i < 8; ++i)
        curve.push_segment(
            new KALP_SHAPE_SEGMENT_Store(i / 8.0f, U(rng), U(rng), U(rng), i == 7 ? 1.0f : (i + 1) / 8.0f, U(rng)));
    std::vector<float> xs(kBlock * 64);
    for (float& x : xs)
        x = U(rng);
    size_t at = 0;
    float out[kBlock + 1];
    for (auto _ : state)
    {
        for (int i = 0; i <= kBlock; ++i)
            out[i] = curve.get_value_at_X_Position(xs[(at + static_cast<size_t>(i)) % xs.size()], &fb);
        at = (at + kBlock) % xs.size();
        benchmark::DoNotOptimize(out);
    }
    per_item(state, "ns/block", 1.0);
}
BENCHMARK(BM_CurveBlock64RandomPositions);

// The one-time build of the 256 tables (done once per process; instances copy it).
void BM_TableBuild(benchmark::State& state)
{
    std::vector<float> tables(static_cast<size_t>(fast_Bezier::kTableCount) * fast_Bezier::kTableSize);
    for (auto _ : state)
    {
        fast_Bezier::build_tables(tables.data());
        benchmark::DoNotOptimize(tables.data());
    }
}
BENCHMARK(BM_TableBuild)->Unit(benchmark::kMillisecond);

// A new evaluator instance after the first: a copy of the process-wide tables.
void BM_EvaluatorConstruct(benchmark::State& state)
{
    evaluator();
    for (auto _ : state)
    {
        auto fb = std::make_unique<fast_Bezier>();
        benchmark::DoNotOptimize(fb.get());
    }
}
BENCHMARK(BM_EvaluatorConstruct)->Unit(benchmark::kMicrosecond);

// A morph-position change between two 8-segment shapes (eased mode), as each block may see it.
void BM_MorphPositionChange(benchmark::State& state)
{
    std::unique_ptr<SG> sg(SG::create_new());
    sg->clear_SG_LFO_SHAPE();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    for (int s = 0; s < 2; ++s)
    {
        auto* shape = new KALP_SHAPE_Store();
        for (int i = 0; i < 8; ++i)
            shape->push_segment(
                new KALP_SHAPE_SEGMENT_Store(i / 8.0f, U(rng), U(rng), U(rng), i == 7 ? 1.0f : (i + 1) / 8.0f, U(rng)));
        sg->SG_LFO_SHAPE->push_back(shape);
    }
    sg->Update_Morph();
    float p = 0.0f;
    for (auto _ : state)
    {
        p += 0.001f;
        if (p > 1.0f)
            p = 0.0f;
        sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = p;
        benchmark::DoNotOptimize(sg->Update_SG_LFO_SHAPE_MORPHED(nullptr, false));
    }
}
BENCHMARK(BM_MorphPositionChange);
} // namespace
