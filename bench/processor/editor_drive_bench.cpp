// The editor's drive while the host sends no audio: one silent 256-sample block from the message
// thread, against the same silent block from the host's callback (48 kHz stereo, default structure).
// what 0: `editor_drive_silent_block`; 1: `processBlock` of a silent block; 2: the same with the
// root's forced-update counter and countdown set first, as the drive does on every block.
// editor 1: the editor-open flag is set (the engine feeds the editor's knobs and visuals).
// cold 1: 8 MB are walked between blocks (untimed), as the message thread's other work does in
// the 11 ms between two drives, so the block starts with the caches holding none of its data.
#include "Engine_FX_Chain.h"
#include "engine_access.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{

void BM_EditorDrive(benchmark::State& state)
{
    const int what = static_cast<int>(state.range(0));
    const bool cold = state.range(2) != 0;
    KALPAudioProcessor p;
    p.set_editor_open(state.range(1) != 0);
    std::vector<float> other(size_t { 2 } << 20, 1.0f);
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    // Past the start-up crossfade and countdown, as in a session the host has paused.
    for (int i = 0; i < 48000 / 256; ++i)
    {
        midi.clear();
        p.processBlock(b, midi);
    }
    Engine_FX_Chain* root = tessmar::test::chain_root(p);
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            float sum = 0.0f;
            for (float& x : other)
                sum += (x += 1.0f);
            benchmark::DoNotOptimize(sum);
            state.ResumeTiming();
        }
        if (what == 0)
            benchmark::DoNotOptimize(p.editor_drive_silent_block());
        else
        {
            if (what >= 2 && root != nullptr)
            {
                root->REINIT_COUNT = 3;
                root->REINIT_TIMER = what == 3 ? 1.0 : std::min(root->REINIT_TIMER, 0.017);
            }
            b.clear();
            midi.clear();
            p.processBlock(b, midi);
            benchmark::DoNotOptimize(b.getReadPointer(0));
        }
    }
}

} // namespace

BENCHMARK(BM_EditorDrive)
    ->ArgNames({ "what", "editor", "cold" })
    ->ArgsProduct({ { 0, 1, 2, 3 }, { 0, 1 }, { 0, 1 } })
    ->Unit(benchmark::kMicrosecond);
