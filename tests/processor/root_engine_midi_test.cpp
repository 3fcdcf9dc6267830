// The effect tree's MIDI output through the processor: every slot sends inside the host's audio
// callback and none while the editor drives silent blocks, whatever came before.
#include "Engine_FX_Chain.h"
#include "PluginProcessor.h"
#include "root_engine.h"
#include "structure_with.h"
#include "slot/Engine_FX.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Every slot of the tree has its MIDI switch `on`; `when` names the moment in a failure.
void expect_every_slot(tessmar::RootEngine& engine, bool on, const std::string& when)
{
    std::vector<bool> switches;
    slot_switches(engine.root(), switches);
    ASSERT_FALSE(switches.empty()) << when;
    for (size_t i = 0; i < switches.size(); ++i)
        EXPECT_EQ(switches[i], on) << "slot " << i << ", " << when;
}

int channel_messages(const juce::MidiBuffer& midi)
{
    int n = 0;
    for (const auto meta : midi)
        n += meta.numBytes > 0 && meta.data[0] < 0xF0 ? 1 : 0;
    return n;
}

// A processor prepared at 48 kHz for host blocks of `prepared` frames, with its root engine, a
// stereo buffer of `frames` and the position the editor's blocks carry.
struct Rig
{
    Rig(int prepared, int frames)
        : b(2, frames)
    {
        engine = dynamic_cast<tessmar::RootEngine*>(p.get_engine());
        p.prepareToPlay(48000.0, prepared);
    }
    KALPAudioProcessor p;
    tessmar::RootEngine* engine = nullptr;
    juce::AudioBuffer<float> b;
    KALPAudioProcessor::Position pos;
};

} // namespace

TEST(RootEngineMidi, SlotsSendOnlyInsideTheHostCallback)
{
    Rig rig(128, 128);
    ASSERT_NE(rig.engine, nullptr);
    auto& [p, engine, b, pos] = rig;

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
        expect_every_slot(*engine, false, "editor block, round " + std::to_string(round));
        EXPECT_EQ(channel_messages(editor_midi), 0) << round;

        // Switched on for a host block, every slot sends again.
        engine->set_midi_output_enabled(true);
        expect_every_slot(*engine, true, "switched on, round " + std::to_string(round));
        engine->set_midi_output_enabled(false);
    }
}

TEST(RootEngineMidi, SlotsMadeSinceTheLastSwitchOnAreSwitchedOnByTheNext)
{
    // Switching on finds the tree on already nearly always and does not walk it: slots a structure
    // build made since must be switched on all the same, whether host blocks, a switch-on alone or
    // an editor block came before the build.
    Rig rig(64, 16);
    ASSERT_NE(rig.engine, nullptr);
    auto& [p, engine, b, pos] = rig;
    juce::MidiBuffer midi;
    auto expect_all_on = [&](const char* when, int step)
    { expect_every_slot(*engine, true, std::string(when) + ", step " + std::to_string(step)); };

    for (int step = 0; step < 6; ++step)
    {
        for (int k = 0; k < 2; ++k)
        {
            b.clear();
            midi.clear();
            p.processBlock(b, midi);
        }
        if (step % 3 == 1)
            engine->set_midi_output_enabled(true);
        if (step % 3 == 2)
        {
            b.clear();
            midi.clear();
            p.KALP_processBlock(&pos, b, midi);
        }
        // The default effects alone, then with one more slot: every slot is made anew.
        auto doc = processor_test::structure_with(12, 12 + step % 2 - 1);
        ASSERT_NE(doc, nullptr);
        engine->build_structure(doc.get(), false);
        p.prepareToPlay(48000.0, 64);
        engine->set_midi_output_enabled(true);
        expect_all_on("switched on", step);
        engine->set_midi_output_enabled(false);
        b.clear();
        midi.clear();
        p.processBlock(b, midi);
        expect_all_on("host block", step);
    }
}
