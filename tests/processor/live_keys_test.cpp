// Page Up and Page Down belong to each processor: with two instances in one process, the keys held
// in one instance reach that instance's Live Control slot only.
#include "PluginProcessor.h"
#include "root_engine.h"
#include "structure_with.h"

#include <gtest/gtest.h>

namespace
{

struct Instance
{
    explicit Instance(juce::XmlElement* doc)
    {
        p.set_engine(std::make_unique<tessmar::RootEngine>(doc));
        p.prepareToPlay(48000.0, 512);
    }

    // MIDI messages the instance sent over `blocks` host blocks of 512 samples.
    int run(int blocks)
    {
        int sent = 0;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            midi.clear();
            p.processBlock(buffer, midi);
            sent += midi.getNumEvents();
        }
        return sent;
    }

    KALPAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
};

} // namespace

TEST(LiveKeys, EachInstancesLiveControlReadsOnlyItsOwnKeys)
{
    auto doc = processor_test::structure_with(9, 9); // the default effects and Live Control
    ASSERT_NE(doc, nullptr);
    Instance a(doc.get());
    Instance b(doc.get());
    // Past Live Control's start-up blocks, no key held.
    a.run(20);
    b.run(20);

    // A tap of Page Down in one instance, then the wait for it to count as a single press.
    for (Instance* held : { &a, &b })
    {
        Instance* other = held == &a ? &b : &a;
        held->p.set_page_keys(false, true);
        int sent_held = held->run(4);
        int sent_other = other->run(4);
        EXPECT_TRUE(held->p.snapshot().page_down_held);
        EXPECT_FALSE(other->p.snapshot().page_down_held);
        held->p.set_page_keys(false, false);
        sent_held += held->run(60);
        sent_other += other->run(60);
        EXPECT_GT(sent_held, 0) << (held == &a ? "first" : "second");
        EXPECT_EQ(sent_other, 0) << (held == &a ? "first" : "second");
    }
}
