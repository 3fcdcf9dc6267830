// A new instance as a user finds it: the folders, the host parameters, the initial preset and the
// stored default MIDI map, on a fresh or a damaged data folder.
#include "Engine_FX_Chain.h"
#include "PluginProcessor.h"
#include "root_engine.h"
#include "loader_wait.h"
#include "platform_paths.h"
#include "preset_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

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
    auto* post = new POST_RECORD();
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
        tessmar_test::block_then_loads(p, buffer, m);
    }
}

const char* const kFactoryNames[14] = {
    "INIT",
    "CHAOS FAST Level 1dB",
    "CHAOS FAST Level 2dB",
    "CHAOS FAST Level 3dB",
    "CHAOS FAST Level 6dB",
    "CHAOS FAST Pan Power",
    "CHAOS MIDI",
    "CHAOS SLOW Level 1dB",
    "CHAOS SLOW Level 2dB",
    "CHAOS SLOW Level 3dB",
    "CHAOS SLOW Level 6dB",
    "CHAOS SLOW Pan Power",
    "GAUGE TEST 3dB",
    "GAUGE TEST 6dB",
};

juce::File presets_folder()
{
    return plugin_folder().getChildFile("Presets");
}

// The host-parameter values an instance shows, by name.
std::map<juce::String, float> values_of(KALPAudioProcessor& p)
{
    std::map<juce::String, float> v;
    for (auto* q : p.getParameters())
        v[q->getName(100)] = q->getValue();
    return v;
}

} // namespace

TEST(StartUp, FreshDataFolderGetsItsFoldersFactoryPresetsAndParameters)
{
    forget_every_folder();
    KALPAudioProcessor p;

    const juce::File maker = maker_folder();
    for (const char* folder : { "TORV Tessmar/Preferences", "TORV Tessmar/Preferences/RORAZUV", "TORV Tessmar/Updates",
                                "TORV Tessmar/Presets", "TORV Tessmar/AI Training/TRAINING DATA", "Shapes/LFO" })
        EXPECT_TRUE(maker.getChildFile(folder).isDirectory()) << folder;
    EXPECT_TRUE(plugin_folder().getChildFile("Preferences/helpactive.txt").existsAsFile());

    // The 14 factory presets, each a complete preset text with the written tag reset to "A00".
    juce::Array<juce::File> written;
    for (const auto& entry : juce::RangedDirectoryIterator(presets_folder(), true, "*", juce::File::findFiles))
        written.add(entry.getFile());
    EXPECT_EQ(written.size(), 14);
    for (const char* name : kFactoryNames)
    {
        SCOPED_TRACE(name);
        const juce::File file = presets_folder().getChildFile(juce::String(name) + ".txt");
        ASSERT_TRUE(file.existsAsFile());
        const juce::String text = file.loadFileAsString();
        EXPECT_TRUE(text.startsWith("TORV Tessmar_PRESET:"));
        EXPECT_TRUE(text.endsWith(":END" + juce::String(name) + "(A00)"));
        EXPECT_FALSE(text.containsAnyOf("\r\n"));
        // One zip entry, named after the preset.
        juce::MemoryOutputStream archive;
        ASSERT_TRUE(juce::Base64::convertFromBase64(
            archive, text.fromFirstOccurrenceOf(":", false, false).upToFirstOccurrenceOf(":", false, false)));
        juce::ZipFile zip(new juce::MemoryInputStream(archive.getData(), archive.getDataSize(), true), true);
        ASSERT_EQ(zip.getNumEntries(), 1);
        EXPECT_EQ(zip.getEntry(0)->filename, juce::String(name) + ".xml");
        std::unique_ptr<juce::XmlElement> xml;
        ASSERT_EQ(tessmar::presets::decode_preset_text(text, "TORV Tessmar_PRESET", xml), tessmar::presets::LOAD_OK);
        EXPECT_TRUE(xml->getTagName() == "PRESET");
        // Each loads on the default structure without a failure.
        EXPECT_TRUE(p.load_preset_now(file.getFullPathName()));
    }

    // One host parameter per master with a host index, IDs equal to the names and unique.
    const auto& params = p.getParameters();
    EXPECT_EQ(params.size(), 28);
    std::set<juce::String> ids;
    for (auto* q : params)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(q);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), ranged->getName(100));
        EXPECT_TRUE(ids.insert(ranged->getParameterID()).second) << ranged->getParameterID();
    }
    EXPECT_EQ(params.getFirst()->getName(100), "Morph");
    EXPECT_EQ(params.getLast()->getName(100), "X 2");
}

TEST(StartUp, ChaosSeedIsDrawnAnewByEveryInstance)
{
    std::set<float> seeds;
    for (int i = 0; i < 4; ++i)
    {
        KALPAudioProcessor p;
        auto* seed = param_named(p, "Chaos Voro");
        ASSERT_NE(seed, nullptr);
        seeds.insert(seed->getValue());
        // The engine's own generator holds the same value as the host parameter.
        SG* structure = root_of(p)->get_SG(0, 37, 0, 2);
        ASSERT_NE(structure, nullptr);
        EXPECT_NEAR(structure->data->SG_GUI_POS_CURRENT_IN, seed->getValue(), 1.0f / 99.0f);
    }
    // Four draws of 100 values all alike would happen about once in a million starts.
    EXPECT_GT(seeds.size(), 1u);
}

TEST(StartUp, UserFilesStayAndOnlyInitComesBack)
{
    forget_every_folder();
    {
        KALPAudioProcessor first;
    }
    const juce::File init = presets_folder().getChildFile("INIT.txt");
    const juce::File midi = presets_folder().getChildFile("CHAOS MIDI.txt");
    const juce::File fast = presets_folder().getChildFile("CHAOS FAST Level 1dB.txt");
    const juce::String init_text = init.loadFileAsString();
    ASSERT_TRUE(midi.replaceWithText("my own version"));
    ASSERT_TRUE(init.deleteFile());
    ASSERT_TRUE(fast.deleteFile());

    {
        KALPAudioProcessor second;
    }
    EXPECT_EQ(init.loadFileAsString(), init_text);
    EXPECT_EQ(midi.loadFileAsString(), "my own version");
    EXPECT_FALSE(fast.exists()) << "the others come back only with a new presets folder";

    // A folder named "INIT.txt": nothing is written into it and no initial preset is loaded.
    ASSERT_TRUE(init.deleteFile());
    ASSERT_TRUE(init.createDirectory());
    KALPAudioProcessor third;
    EXPECT_TRUE(init.isDirectory());
    EXPECT_EQ(init.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ(values_of(third).size(), 28u);
}

TEST(StartUp, InitialPresetIsLoadedAndPublishedToTheHost)
{
    forget_every_folder();
    {
        KALPAudioProcessor first;
    }
    // Whatever "INIT.txt" holds is what a new instance comes up with.
    const juce::File init = presets_folder().getChildFile("INIT.txt");
    ASSERT_TRUE(presets_folder().getChildFile("CHAOS SLOW Level 6dB.txt").copyFileTo(init));
    KALPAudioProcessor p;
    const auto v = values_of(p);
    EXPECT_EQ(v.at("Tess Level"), 1.0f);
    EXPECT_EQ(v.at("X 2"), 1.0f);
    EXPECT_EQ(v.at("Tess Pan"), 0.0f);

    // A preset load asked for by the editor goes through the engine and reaches the host too.
    p.prepareToPlay(44100.0, 256);
    p.request_preset_load(presets_folder().getChildFile("CHAOS FAST Pan Power.txt").getFullPathName(), {});
    run_blocks(p, 200);
    const auto after = values_of(p);
    EXPECT_EQ(after.at("Tess Level"), 0.0f);
    EXPECT_EQ(after.at("Tess Pan"), 1.0f);
    EXPECT_NEAR(after.at("Pan Law"), 2.0f / 3.0f, 1e-6f);
}

TEST(StartUp, DamagedDataFolderStillComesUpWithTheDefaults)
{
    // The defaults a healthy start gives (the chaos seed aside, which every start draws anew).
    forget_every_folder();
    std::map<juce::String, float> defaults;
    {
        KALPAudioProcessor p;
        defaults = values_of(p);
        defaults.erase("Chaos Voro");
    }

    struct Case
    {
        const char* what;
        std::function<void()> damage;
        std::function<void()> check; // the user's files are as they were
    };
    const juce::String garbage = "TORV Tessmar_PRESET:not base64 at all:ENDINIT(A00)";
    const Case cases[] = {
        { "presets folder is a file",
          []
          {
              ASSERT_TRUE(presets_folder().deleteRecursively());
              ASSERT_TRUE(presets_folder().replaceWithText("user data"));
          },
          [] { EXPECT_EQ(presets_folder().loadFileAsString(), "user data"); } },
        { "data folder cannot be written",
          []
          {
              ASSERT_TRUE(maker_folder().deleteRecursively());
              ASSERT_TRUE(maker_folder().replaceWithText("not a folder"));
          },
          [] { EXPECT_EQ(maker_folder().loadFileAsString(), "not a folder"); } },
        { "corrupt INIT.txt", [&] { ASSERT_TRUE(presets_folder().getChildFile("INIT.txt").replaceWithText(garbage)); },
          [&] { EXPECT_EQ(presets_folder().getChildFile("INIT.txt").loadFileAsString(), garbage); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        forget_every_folder();
        {
            KALPAudioProcessor first;
        }
        c.damage();
        KALPAudioProcessor p;
        auto v = values_of(p);
        v.erase("Chaos Voro");
        EXPECT_EQ(v, defaults);
        p.prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 50; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, 256);
            p.processBlock(buffer, midi);
        }
        EXPECT_TRUE(std::isfinite(buffer.getMagnitude(0, 256)));
        c.check();
    }
    forget_every_folder();
}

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
        // Command store_default_midi_map stores the current map as the default.
        send(a, PostCode::store_default_midi_map);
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
        EXPECT_EQ(root_of(b)->MIDIMAP.size(), 1u);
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
    EXPECT_TRUE(root_of(c)->MIDIMAP.empty());
    EXPECT_TRUE(map_file.existsAsFile());
}
