// One factory preset loaded into a real processor, played with a fixed input: shared by the render
// comparison test and the benchmarks, so both drive the plug-in the same way. Whoever includes it
// links the processor. Needs a fresh HOME (the processor writes its folders there).
#pragma once

#include "PluginProcessor.h"
#include "platform_paths.h"
#include "root_engine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern const char* const PRESET_BUNDLE_STRINGS[];
extern const int PRESET_BUNDLE_COUNT;

namespace tessmar_test
{

inline juce::String factory_preset_name(int index)
{
    const juce::String text = juce::String::fromUTF8(PRESET_BUNDLE_STRINGS[index]);
    return text.fromLastOccurrenceOf(":END", false, false).upToLastOccurrenceOf("(", false, true);
}

inline int factory_preset_index(const juce::String& name)
{
    for (int i = 0; i < PRESET_BUNDLE_COUNT; ++i)
        if (factory_preset_name(i) == name)
            return i;
    return -1;
}

// The rig's millisecond clock: audio time, so the knob feed's throttle falls on the same blocks in
// every run however loaded the machine is.
inline uint32_t& rig_clock_ms()
{
    static uint32_t ms = 0;
    return ms;
}

struct FactoryRig
{
    static constexpr double rate = 48000.0;

    // The processor with factory preset `index` loaded (the processor writes every factory preset
    // into the presets folder when it starts), prepared for blocks of up to `max_block` samples.
    explicit FactoryRig(int index, int max_block = 512)
    {
        processor = std::make_unique<KALPAudioProcessor>();
        rig_clock_ms() = 0;
        processor->set_ms_clock([] { return rig_clock_ms(); });
        juce::String folder, unused;
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
        loaded = processor->load_preset_now(folder + factory_preset_name(index) + ".txt");
        // The chaos seeds an instance draws at start-up, the same in every rig and every run.
        juce::Random seeds(7);
        static_cast<tessmar::RootEngine*>(processor->get_engine())->randomise_chaos_seeds(seeds);
        processor->prepareToPlay(rate, max_block);
        buffer.setSize(2, max_block);
    }

    // The fixed input: two detuned tones and a little noise from a fixed-seed generator, so every
    // run of every build hears the same samples.
    float input(int channel, int64_t frame)
    {
        const double t = double(frame) / rate;
        noise = noise * 1664525u + 1013904223u;
        const float n = float(int32_t(noise)) * (0.02f / 2147483648.0f);
        return float(0.4 * std::sin(2.0 * 3.141592653589793 * (channel == 0 ? 220.0 : 331.0) * t) +
                     0.2 * std::sin(2.0 * 3.141592653589793 * 1250.0 * t)) +
               n;
    }

    // One host block of `frames` samples; the output stays in `buffer`. A `note` of 0..127 sends a
    // note-on of that key at the block's first sample.
    void block(int frames, int note = -1)
    {
        buffer.setSize(2, frames, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            float* d = buffer.getWritePointer(ch);
            for (int i = 0; i < frames; ++i)
                d[i] = input(ch, at + i);
        }
        at += frames;
        rig_clock_ms() = uint32_t(double(at) * 1000.0 / rate);
        midi.clear();
        if (note >= 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, note & 0x7F, uint8_t(100)), 0);
        processor->processBlock(buffer, midi);
    }

    std::unique_ptr<KALPAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool loaded = false;
    int64_t at = 0;
    uint32_t noise = 12345u;
};

// Folds the bits of a block's output into a running 64-bit FNV-1a hash.
inline uint64_t hash_block(uint64_t h, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            uint32_t bits;
            const float v = b.getSample(ch, i);
            std::memcpy(&bits, &v, sizeof bits);
            for (int k = 0; k < 4; ++k)
            {
                h ^= (bits >> (8 * k)) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

} // namespace tessmar_test
