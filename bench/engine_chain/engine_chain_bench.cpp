// Cost of the whole default structure per 64-sample sub-block at 48 kHz, as the engine builds it from
// the embedded document (62 generators, 84 parameters, six effect slots), playing and stopped, next
// to a reference of one LFO driving one parameter through the same engine.
// Reported: time per sub-block and the share of one core it takes in real time.
#include <benchmark/benchmark.h>

#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "default_structure.h"
#include "fast_Bezier.h"
#include "platform/denormals.h"

#include <memory>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBlockSeconds = kBlock / kSampleRate;

void report(benchmark::State& state)
{
    state.counters["core_pct"] = benchmark::Counter(double(state.iterations()) * kBlockSeconds / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One LFO (time-driven, a curved shape, half a bar per cycle) driving the only parameter of an
// effect without an effect object.
const char* const kOneLfo = R"(<KFX><ALL_FX><PGUI SHO="1"/>
<FXC><FXCHAIN A="1"><FX0 A="0" B="-1" C="0" D="21">
  <SG0 A="0" B="-1" C="0" D="0" GA="0" GB="0" PA="50000" PQ8="100000"/></FX0></FXCHAIN></FXC>
<SGC><SGCHAIN><Structure As="1">
  <SG0 A="0" B="0" C="0" D="0" O="1" PQ5="41667" PQ6="22222" PQ8="100000" PQ9="50000">
    <all_shapes HS="1"><SH0 nos="2"><S0 a="0" b="0" c="20000" d="80000" e="32" f="100000"/>
      <S1 a="32" b="100000" c="80000" d="20000" e="64" f="0"/></SH0></all_shapes></SG0>
</Structure></SGCHAIN></SGC></ALL_FX></KFX>)";

struct Engine
{
    fast_Bezier bezier;
    std::vector<SG_Processor*> slot_nodes;
    std::unique_ptr<Engine_FX_Chain> root;
    juce::AudioPlayHead::CurrentPositionInfo pos;
    juce::MidiBuffer midi;
    int trig[67] = {};
    bool sync_out = false;
    float offset_out = 0.0f, level_out = 0.0f;
    float left[kBlock] = {}, right[kBlock] = {};

    explicit Engine(std::unique_ptr<juce::XmlElement> doc)
    {
        for (int i = 0; i < 18; ++i)
            slot_nodes.push_back(SG_Processor::make_constant(0.0f, &bezier));
        root = std::make_unique<Engine_FX_Chain>(0, 0, -1, &bezier, &slot_nodes, nullptr);
        root->prepareToPlay(44100.0, 512);
        root->load_KFX_document(doc.get(), &slot_nodes);
        root->Rebuild_FX_and_send_to_GUI(false);
        root->prepareToPlay(kSampleRate, 512);
        pos.bpm = 120.0;
        pos.timeSigNumerator = 4;
        pos.timeSigDenominator = 4;
        pos.isPlaying = true;
    }
    ~Engine()
    {
        root.reset();
        for (auto* n : slot_nodes)
            delete n;
    }

    void block(bool stopped)
    {
        for (int i = 0; i < kBlock; ++i)
            left[i] = right[i] = 0.25f;
        std::fill(std::begin(trig), std::end(trig), 0);
        root->process_Stereo(stopped, &pos, left, right, nullptr, nullptr, stopped ? nullptr : left,
                             stopped ? nullptr : right, trig, &sync_out, &offset_out, midi, 0, kBlock, nullptr,
                             &level_out, 0, false, 0.5f);
        if (!stopped)
        {
            pos.timeInSeconds += kBlockSeconds;
            pos.ppqPosition += kBlockSeconds * pos.bpm / 60.0;
        }
    }
};

void run(benchmark::State& state, std::unique_ptr<juce::XmlElement> doc, bool stopped)
{
    fnd::ScopedFlushDenormals ftz;
    Engine e(std::move(doc));
    for (int b = 0; b < 2000; ++b)
        e.block(stopped);
    for (auto _ : state)
    {
        e.block(stopped);
        benchmark::DoNotOptimize(e.left);
    }
    report(state);
}

void BM_DefaultStructure_Playing(benchmark::State& state)
{
    run(state, default_structure_document(), false);
}

void BM_DefaultStructure_Stopped(benchmark::State& state)
{
    run(state, default_structure_document(), true);
}

void BM_Reference_OneLfo(benchmark::State& state)
{
    run(state, juce::parseXML(juce::String(kOneLfo)), false);
}
} // namespace

BENCHMARK(BM_DefaultStructure_Playing)->MinTime(1.0);
BENCHMARK(BM_DefaultStructure_Stopped)->MinTime(1.0);
BENCHMARK(BM_Reference_OneLfo)->MinTime(1.0);
