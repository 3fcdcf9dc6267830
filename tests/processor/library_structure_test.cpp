// The plug-in with a structure that holds one slot of every library type (60..90) after the default
// effects: it renders finite audio, and the library slots change the sound.
#include "PluginProcessor.h"
#include "root_engine.h"
#include "structure_with.h"
#include "slot/Engine_FX.h"
#include "Engine_FX_Chain.h"
#include "Turnix_FX_Noise_Bleach.h"
#include "preferences.h"

#include <gtest/gtest.h>

#include <cmath>

using processor_test::structure_with;

TEST(LibraryStructure, EveryLibraryTypeRendersFiniteAudio)
{
    auto doc = structure_with(60, 90);
    ASSERT_NE(doc, nullptr);
    KALPAudioProcessor p;
    p.set_engine(std::make_unique<tessmar::RootEngine>(doc.get()));
    p.prepareToPlay(48000.0, 512);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, 512);
    double changed = 0.0;
    long clock = 0;
    for (int block = 0; block < 200; ++block) // about two seconds
    {
        for (int i = 0; i < 512; ++i, ++clock)
        {
            const float t = static_cast<float>(clock);
            // Loud bursts, silence and a plain tone in turn.
            const float amp = (block / 20) % 3 == 0 ? 0.5f : ((block / 20) % 3 == 1 ? 4.0f : 0.0f);
            b.setSample(0, i, amp * std::sin(0.0577f * t));
            b.setSample(1, i, amp * std::sin(0.0411f * t + 0.5f));
        }
        juce::AudioBuffer<float> in(b);
        p.processBlock(b, midi);
        midi.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE(std::isfinite(b.getSample(c, i))) << "block " << block;
                if (block >= 50)
                    changed = std::max(changed, static_cast<double>(std::fabs(b.getSample(c, i) - in.getSample(c, i))));
            }
    }
    EXPECT_GT(changed, 1e-3);
}

TEST(LibraryStructure, WaveformPreferenceStopsAndRestartsTheNoiseBleachDisplay)
{
    auto doc = structure_with(12, 12); // the default effects and one Noise Bleach
    ASSERT_NE(doc, nullptr);
    KALPAudioProcessor p;
    auto owned = std::make_unique<tessmar::RootEngine>(doc.get());
    tessmar::RootEngine* engine = owned.get();
    p.set_engine(std::move(owned));
    p.prepareToPlay(48000.0, 512);
    Engine_FX* bleach = nullptr;
    std::vector<Engine_FX*> slots;
    for (auto* child : *engine->root()->FX_CHAIN)
        if (child != nullptr && child->ENGINE_FX != nullptr)
        {
            slots.push_back(child->ENGINE_FX);
            if (child->ENGINE_FX->FX_NOISE_BLEACH != nullptr)
                bleach = child->ENGINE_FX;
        }
    ASSERT_NE(bleach, nullptr);

    // Renders a second of a loud tone; returns the largest band sample the display shows.
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, 512);
    long clock = 0;
    const auto render = [&]
    {
        float shown = 0.0f;
        for (int block = 0; block < 94; ++block)
        {
            for (int i = 0; i < 512; ++i, ++clock)
                for (int c = 0; c < 2; ++c)
                    b.setSample(c, i, 0.5f * std::sin(0.0577f * static_cast<float>(clock)));
            p.processBlock(b, midi);
            midi.clear();
            for (const auto& row : bleach->FX_NOISE_BLEACH->band_display)
                for (const float v : row)
                    shown = std::max(shown, std::fabs(v));
            // Forget what was shown, so each block tells what it computed.
            for (auto& row : bleach->FX_NOISE_BLEACH->band_display)
                std::fill(std::begin(row), std::end(row), 0.0f);
        }
        return shown;
    };
    const auto flags = [&]
    {
        std::vector<bool> out;
        for (auto* slot : slots)
            out.push_back(slot->COMPUTE_WAVEFORMS);
        return out;
    };
    ASSERT_GT(render(), 0.01f) << "on: the bands are shown";

    p.set_TORV_Preference(tessmar::kPrefWaveform, false, nullptr);
    p.finish_file_writes();
    EXPECT_EQ(flags(), std::vector<bool>(slots.size(), false));
    p.prepareToPlay(44100.0, 512); // a new rate keeps the choice
    EXPECT_EQ(flags(), std::vector<bool>(slots.size(), false));
    render();
    EXPECT_EQ(render(), 0.0f) << "off: nothing is computed for the display";
    EXPECT_FALSE(bleach->FX_NOISE_BLEACH->waveform_flag);
    {
        // A new instance starts with the stored choice.
        KALPAudioProcessor q;
        auto* tree = dynamic_cast<tessmar::RootEngine*>(q.get_engine());
        ASSERT_NE(tree, nullptr);
        for (auto* child : *tree->root()->FX_CHAIN)
            if (child != nullptr && child->ENGINE_FX != nullptr)
            {
                EXPECT_FALSE(child->ENGINE_FX->COMPUTE_WAVEFORMS);
            }
    }

    p.set_TORV_Preference(tessmar::kPrefWaveform, true, nullptr);
    p.finish_file_writes();
    EXPECT_EQ(flags(), std::vector<bool>(slots.size(), true));
    EXPECT_GT(render(), 0.01f) << "on again";
}
