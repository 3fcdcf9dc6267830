// The plug-in in-process with the default structure plus one library slot (its catalogue defaults,
// switched on, fully wet), and with the default structure alone: ns per stereo frame at 48 kHz in host
// blocks of 64 samples, on a rolling transport. The difference is what the slot costs inside the plug-in.
#include "PluginProcessor.h"
#include "default_structure.h"
#include "root_engine.h"
#include "rolling_head.h"
#include "structure_with.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

// The plug-in writes its folders and factory presets into the user's data folder: a temporary HOME
// keeps the real one untouched.
struct BenchHome
{
    BenchHome() { tessmar_test::enter_fresh_home(); }
    ~BenchHome() { tessmar_test::remove_fresh_home(); }
} const bench_home;

// The default structure with one more slot of `type` (none when negative).
std::unique_ptr<juce::XmlElement> structure_with(int type)
{
    return type < 0 ? default_structure_document() : processor_test::structure_with(type, type);
}

// Plays `warm_up` blocks past the start-up crossfade, then times one block per iteration; the
// counter is the time per frame of the buffer's size.
template <typename Feed>
void play_blocks(benchmark::State& state, KALPAudioProcessor& p, juce::AudioBuffer<float>& b, juce::MidiBuffer& midi,
                 Feed&& feed, int warm_up)
{
    // Without a play head the generators' clocks would stand still, and the walk would cost less
    // than in any host.
    RollingHead head;
    p.setPlayHead(&head);
    for (int i = 0; i < warm_up; ++i)
    {
        feed();
        p.processBlock(b, midi);
        head.samples += b.getNumSamples();
    }
    for (auto _ : state)
    {
        feed();
        p.processBlock(b, midi);
        head.samples += b.getNumSamples();
        benchmark::DoNotOptimize(b.getReadPointer(0));
    }
    p.setPlayHead(nullptr);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * b.getNumSamples(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// arg: the library type (-1: the default structure alone)
void BM_TessmarWithSlot(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    constexpr double rate = 48000.0;
    constexpr int size = 64;
    auto doc = structure_with(static_cast<int>(state.range(0)));
    KALPAudioProcessor p;
    p.set_engine(std::make_unique<tessmar::RootEngine>(doc.get()));
    p.prepareToPlay(rate, size);
    juce::AudioBuffer<float> b(2, size);
    juce::MidiBuffer midi;
    std::vector<float> tone(static_cast<size_t>(rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    size_t at = 0;
    auto feed = [&]
    {
        if (at + size > tone.size())
            at = 0;
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(tone.data() + at, size, b.getWritePointer(ch));
        at += size;
        midi.clear();
    };
    play_blocks(state, p, b, midi, feed, static_cast<int>(rate) / size);
}
// One-frame host calls in-process: the default structure (tree 1) and the processor alone with no tree
// (tree 0), the fixed cost of a host call that nothing in the tree can go below.
void BM_TessmarOneFrame(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    constexpr double rate = 48000.0;
    KALPAudioProcessor p;
    if (state.range(0) == 0)
        p.set_engine(nullptr);
    p.prepareToPlay(rate, 1);
    juce::AudioBuffer<float> b(2, 1);
    juce::MidiBuffer midi;
    size_t at = 0;
    auto feed = [&]
    {
        const float v = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * at / rate));
        at = (at + 1) % static_cast<size_t>(rate);
        b.setSample(0, 0, v);
        b.setSample(1, 0, v);
        midi.clear();
    };
    play_blocks(state, p, b, midi, feed, static_cast<int>(rate));
}
BENCHMARK(BM_TessmarOneFrame)->ArgName("tree")->Arg(1)->Arg(0)->MinTime(1.0);

// -1 default structure, 88 plate reverb, 79 and 80 phasers, 61 compressor, 62 delay, 72 reverb
BENCHMARK(BM_TessmarWithSlot)
    ->ArgName("type")
    ->Arg(-1)
    ->Arg(88)
    ->Arg(79)
    ->Arg(80)
    ->Arg(61)
    ->Arg(62)
    ->Arg(72)
    ->MinTime(1.0);

} // namespace
