// The effect tree's MIDI output through the processor: every slot sends inside the host's audio
// callback and none while the editor drives silent blocks, whatever came before.
#include "Engine_FX_Chain.h"
#include "PluginProcessor.h"
#include "root_engine.h"
#include "slot/Engine_FX.h"

#include <gtest/gtest.h>

namespace
{

void slot_switches(Engine_FX_Chain* node, std::vector<bool>& out)
{
    if (node->ENGINE_FX != nullptr)
        out.push_back(node->ENGINE_FX->MIDI_ENABLE);
    for (auto* child : *node->FX_CHAIN)
        if (child != nullptr)
            slot_switches(child, out);
}

int channel_messages(const juce::MidiBuffer& midi)
{
    int n = 0;
    for (const auto meta : midi)
        n += meta.numBytes > 0 && meta.data[0] < 0xF0 ? 1 : 0;
    return n;
}

} // namespace

TEST(RootEngineMidi, SlotsSendOnlyInsideTheHostCallback)
{
    KALPAudioProcessor p;
    auto* engine = dynamic_cast<tessmar::RootEngine*>(p.get_engine());
    ASSERT_NE(engine, nullptr);
    p.prepareToPlay(48000.0, 128);
    juce::AudioBuffer<float> b(2, 128);
    KALPAudioProcessor::Position pos;

    for (int round = 0; round < 3; ++round)
    {
        // The default structure's MIDI effect sends its value once it may: in the first host block.
        b.clear();
        juce::MidiBuffer host_midi;
        p.processBlock(b, host_midi);
        if (round == 0)
        {
            EXPECT_GE(channel_messages(host_midi), 1);
        }

        // The editor drives a silent block right after: no slot may send, none did.
        b.clear();
        juce::MidiBuffer editor_midi;
        p.KALP_processBlock(&pos, b, editor_midi);
        std::vector<bool> switches;
        slot_switches(engine->root(), switches);
        ASSERT_FALSE(switches.empty());
        for (size_t i = 0; i < switches.size(); ++i)
            EXPECT_FALSE(switches[i]) << "slot " << i << ", round " << round;
        EXPECT_EQ(channel_messages(editor_midi), 0) << round;

        // Switched on for a host block, every slot sends again.
        engine->set_midi_output_enabled(true);
        switches.clear();
        slot_switches(engine->root(), switches);
        for (size_t i = 0; i < switches.size(); ++i)
            EXPECT_TRUE(switches[i]) << "slot " << i << ", round " << round;
        engine->set_midi_output_enabled(false);
    }
}
