// A host block followed by the time a real-time host leaves before the next one: preset files are
// read and applied by the processor's preset loader, which finishes the job the block started.
#pragma once

#include "PluginProcessor.h"

#include <thread>

namespace tessmar_test
{

inline void wait_for_preset_loader(const KALPAudioProcessor& p)
{
    while (!p.snapshot().preset_loader_idle)
        std::this_thread::yield();
}

inline void block_then_loads(KALPAudioProcessor& p, juce::AudioBuffer<float>& b, juce::MidiBuffer& midi)
{
    p.processBlock(b, midi);
    wait_for_preset_loader(p);
}

} // namespace tessmar_test
