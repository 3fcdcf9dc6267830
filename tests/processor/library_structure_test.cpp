// The plug-in with a structure that holds one slot of every library type (60..90) after the default
// effects: it renders finite audio, and the library slots change the sound.
#include "PluginProcessor.h"
#include "default_structure.h"
#include "root_engine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The default structure with one slot of each type in `types` appended to its effect chain.
std::unique_ptr<juce::XmlElement> structure_with(int first, int last)
{
    auto doc = default_structure_document();
    if (doc == nullptr)
        return nullptr;
    juce::XmlElement* all = doc->getFirstChildElement();
    juce::XmlElement* chain = all->getChildByName("FXC")->getChildByName("FXCHAIN");
    int count = chain->getIntAttribute("A");
    for (int type = first; type <= last; ++type, ++count)
    {
        auto* fx = chain->createNewChildElement("FX" + juce::String(count));
        fx->setAttribute("A", 0);
        fx->setAttribute("B", -1);
        fx->setAttribute("C", count);
        fx->setAttribute("D", type);
    }
    chain->setAttribute("A", count);
    return doc;
}

} // namespace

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
