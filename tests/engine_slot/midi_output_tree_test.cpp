// The default structure's MIDI effect sends to the host while the engine runs inside the host's
// audio callback, and stays silent while the editor drives silent blocks.
#include "../engine_chain/chain_fixture.h"

#include "slot/Engine_FX_MIDI_Output.h"

#include <gtest/gtest.h>

namespace
{

int count_channel_messages(const juce::MidiBuffer& midi, int& first_status, int& first_sample)
{
    int count = 0;
    for (const auto meta : midi)
    {
        if (count == 0)
        {
            first_status = meta.data[0];
            first_sample = meta.samplePosition;
        }
        ++count;
    }
    return count;
}

} // namespace

TEST(MidiOutput, DefaultStructureMidiEffectReachesTheHostBuffer)
{
    chain_test::Root r;
    ASSERT_TRUE(r.load_default());
    Engine_FX* midi_fx = r.slot(5);
    ASSERT_NE(midi_fx, nullptr);
    ASSERT_EQ(midi_fx->FX_TYPE, 19);

    float l[64] = {}, rr[64] = {};
    int status = -1, sample = -1;

    // Silent blocks driven by the editor: nothing goes out.
    Engine_FX_set_MIDI_output(r.root.get(), false);
    r.block(l, rr, 64);
    EXPECT_EQ(count_channel_messages(r.midi, status, sample), 0);

    // Inside the host's audio callback: the effect sends its value once, at the sub-block start.
    Engine_FX_set_MIDI_output(r.root.get(), true);
    EXPECT_TRUE(midi_fx->MIDI_ENABLE);
    r.midi.clear();
    r.block(l, rr, 64);
    ASSERT_EQ(count_channel_messages(r.midi, status, sample), 1);
    EXPECT_TRUE((status & 0xF0) == 0xB0 || (status & 0xF0) == 0xE0) << status;
    EXPECT_EQ(sample, 0);
    // An unchanged value is not sent again.
    r.midi.clear();
    r.block(l, rr, 64);
    EXPECT_EQ(count_channel_messages(r.midi, status, sample), 0);

    // Every slot of the tree follows the switch.
    Engine_FX_set_MIDI_output(r.root.get(), false);
    for (auto* node : *r.root->FX_CHAIN)
    {
        if (node != nullptr && node->ENGINE_FX != nullptr)
        {
            EXPECT_FALSE(node->ENGINE_FX->MIDI_ENABLE);
        }
    }
}
