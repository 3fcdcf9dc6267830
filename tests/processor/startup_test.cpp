// A new instance as a user finds it: the folders, the host parameters, the initial preset and the
// stored default MIDI map, on a fresh or a damaged data folder.
#include "Engine_FX_Chain.h"
#include "PluginProcessor.h"
#include "platform_paths.h"

#include <gtest/gtest.h>

namespace
{

juce::File maker_folder()
{
    juce::String path;
    _get_path_TORV(path);
    return juce::File(path);
}

juce::File plugin_folder()
{
    return maker_folder().getChildFile("TORV Tessmar");
}

// Every test starts from a machine that never ran the plug-in.
void forget_every_folder()
{
    maker_folder().deleteRecursively();
}

Engine_FX_Chain* root_of(KALPAudioProcessor& p)
{
    return static_cast<tessmar::RootEngine*>(p.get_engine())->root();
}

juce::AudioProcessorParameter* param_named(KALPAudioProcessor& p, const juce::String& name)
{
    for (auto* q : p.getParameters())
        if (q->getName(100) == name)
            return q;
    return nullptr;
}

void send(KALPAudioProcessor& p, int code)
{
    auto* post = new COMMAND_POST();
    post->flag = 1;
    post->code = code;
    ASSERT_TRUE(p.editor_to_engine_ring().push(post));
}

void run_blocks(KALPAudioProcessor& p, int blocks, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer(2, 256);
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        juce::MidiBuffer m = i == 0 ? midi : juce::MidiBuffer();
        p.processBlock(buffer, m);
    }
}

} // namespace

TEST(StartUp, StoredDefaultMidiMapFollowsTheMidiAutoMarker)
{
    forget_every_folder();
    const juce::File prefs = plugin_folder().getChildFile("Preferences");
    const juce::File map_file = prefs.getChildFile("defaultusermidimapping.dat");
    {
        KALPAudioProcessor a;
        a.prepareToPlay(44100.0, 256);
        ASSERT_TRUE(prefs.getChildFile("midiauto.txt").replaceWithText("x"));
        // Controller 7 on channel 3 bound to "Tess Level", as MIDI learn would leave it.
        Engine_FX_Chain* root = root_of(a);
        SG* level = root->get_SG(0, 22, 0, 0);
        ASSERT_NE(level, nullptr);
        level->data->SG_MIDIMAP_CH = 3;
        level->data->SG_MIDIMAP_CC = 7;
        root->MIDIMAP_CURRENT_VECTOR_RESET();
        // Command 1026 stores the current map as the default.
        send(a, 1026);
        run_blocks(a, 1);
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE(map_file.loadFileAsData(bytes));
    ASSERT_EQ(bytes.getSize(), 16u);
    const auto* words = static_cast<const int32_t*>(bytes.getData());
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 3);
    EXPECT_EQ(words[2], 7);

    // A new instance with the marker present starts with that map: the controller moves the parameter.
    {
        KALPAudioProcessor b;
        b.prepareToPlay(44100.0, 256);
        ASSERT_NE(root_of(b)->MIDIMAP, nullptr);
        EXPECT_EQ(root_of(b)->MIDIMAP->size(), 1u);
        auto* level = param_named(b, "Tess Level");
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->getValue(), 0.0f);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(3, 7, 127), 0);
        run_blocks(b, 2, midi);
        EXPECT_EQ(level->getValue(), 1.0f);
    }

    // Without the marker the stored map stays on disk but is not used.
    ASSERT_TRUE(prefs.getChildFile("midiauto.txt").deleteFile());
    KALPAudioProcessor c;
    EXPECT_TRUE(root_of(c)->MIDIMAP == nullptr || root_of(c)->MIDIMAP->empty());
    EXPECT_TRUE(map_file.existsAsFile());
}
