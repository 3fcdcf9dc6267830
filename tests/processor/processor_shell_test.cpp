// The processor as the host sees it: layouts, rates, programs, and the state block.
#include "Engine_FX_Chain.h"
#include "PluginProcessor.h"
#include "long_curves.h"
#include "SG.h"
#include "juce_xml_reference.h"
#include "preset_text.h"
#include "root_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <limits>
#include <cstring>
#include <set>
#include <cmath>
#include <thread>

extern const char* const PRESET_BUNDLE_STRINGS[];
extern const int PRESET_BUNDLE_COUNT;

namespace
{

using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layout_of(const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

juce::MemoryBlock state_of(KALPAudioProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation(m);
    return m;
}

// JUCE's binary wrapper around a text, whatever the text holds.
juce::MemoryBlock binary_text(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

juce::MemoryBlock wrap_xml(const juce::String& xml_text)
{
    juce::MemoryBlock m;
    const auto xml = juce::parseXML(xml_text);
    juce::AudioProcessor::copyXmlToBinary(*xml, m);
    return m;
}

} // namespace

TEST(ProcessorShell, AcceptsExactlyTheThreeLayouts)
{
    KALPAudioProcessor p;
    struct Row
    {
        Set in, out;
        bool ok;
    };
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE((r.in.getDescription() + " -> " + r.out.getDescription()).toStdString());
        EXPECT_EQ(p.checkBusesLayoutSupported(layout_of(r.in, r.out)), r.ok);
    }
}

TEST(ProcessorShell, HostFacingConstants)
{
    KALPAudioProcessor p;
    EXPECT_EQ(p.getName(), "TORV Tessmar");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(p.getNumPrograms(), 1);
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(5), juce::String());
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.get_wrapper_kind(), 0);
}

TEST(ProcessorShell, EngineRunsAtTheHostRate)
{
    KALPAudioProcessor p;
    // A rate no host runs at (none, not a number, below 2 kHz) is taken as 44.1 kHz.
    const double rows[][2] = { { 8000, 8000 },    { 22050, 22050 },
                               { 32000, 32000 },  { 44100, 44100 },
                               { 48000, 48000 },  { 96000, 96000 },
                               { 0, 44100 },      { 1000, 44100 },
                               { -48000, 44100 }, { std::numeric_limits<double>::quiet_NaN(), 44100 } };
    for (const auto& r : rows)
    {
        p.prepareToPlay(r[0], 333);
        EXPECT_EQ(p.snapshot().sample_rate, r[1]);
        EXPECT_EQ(p.snapshot().host_block_size, 333);
    }
}

TEST(ProcessorShell, MonoInputFeedsBothOutputs)
{
    KALPAudioProcessor p;
    ASSERT_TRUE(p.setBusesLayout(layout_of(Set::mono(), Set::stereo())));
    p.prepareToPlay(48000, 64);
    juce::AudioBuffer<float> b(2, 64);
    juce::MidiBuffer midi;
    // Past the start-up crossfade (half a second), where the output is the processed input alone.
    for (int block = 0; block < 400; ++block)
        p.processBlock(b, midi);
    for (int i = 0; i < 64; ++i)
    {
        b.setSample(0, i, 0.25f * static_cast<float>(i % 7));
        b.setSample(1, i, 123.0f); // whatever the host left in the unused channel
    }
    p.processBlock(b, midi);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(b.getSample(0, i), 0.25f * static_cast<float>(i % 7));
        EXPECT_EQ(b.getSample(1, i), b.getSample(0, i));
    }
}

TEST(ProcessorShell, StateIsAPresetElementInJucesBinaryWrapper)
{
    KALPAudioProcessor p;
    const auto blob = state_of(p);
    ASSERT_GT(blob.getSize(), 9u);
    const auto* bytes = static_cast<const char*>(blob.getData());
    EXPECT_EQ(std::string(bytes, 4), "VC2!");
    uint32_t count = 0;
    std::memcpy(&count, bytes + 4, 4);
    EXPECT_EQ(count + 9u, blob.getSize()); // magic, count, text, terminating zero
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PRESET");
    const auto* data = xml->getChildByName("Preset_Data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getIntAttribute("SHO"), 1);
    EXPECT_FALSE(data->hasAttribute("GUIH")) << "no editor height yet";

    p.set_editor_height(640);
    const auto xml2 =
        juce::AudioProcessor::getXmlFromBinary(state_of(p).getData(), static_cast<int>(state_of(p).getSize()));
    EXPECT_EQ(xml2->getChildByName("Preset_Data")->getIntAttribute("GUIH"), 640);
}

TEST(ProcessorShell, StateRoundTripsThroughAnotherInstance)
{
    KALPAudioProcessor a;
    const auto saved = wrap_xml(R"(<preset><Preset_Data SHO="1" GUIH="512" LP="*Bass Walk" FV="1">)"
                                R"(<PR28 PA="50000" HS="1"/></Preset_Data></preset>)");
    a.setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); // lower-case root accepted
    EXPECT_EQ(a.snapshot().editor_height, 512);

    const auto blob = state_of(a);
    KALPAudioProcessor b;
    b.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(state_of(b), blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    const auto* data = xml->getChildByName("Preset_Data");
    EXPECT_EQ(data->getStringAttribute("LP"), "*Bass Walk");
    EXPECT_EQ(data->getIntAttribute("FV"), 1);
    ASSERT_NE(data->getChildByName("PR28"), nullptr);
    EXPECT_EQ(data->getChildByName("PR28")->getIntAttribute("PA"), 50000);
}

TEST(ProcessorShell, MalformedStateLeavesTheCurrentStateAlone)
{
    KALPAudioProcessor p;
    const auto good =
        wrap_xml(R"(<PRESET><Preset_Data SHO="1" GUIH="300" LP="Keep Me"><PR1 PA="1"/></Preset_Data></PRESET>)");
    p.setStateInformation(good.getData(), static_cast<int>(good.getSize()));
    const auto before = state_of(p);

    juce::MemoryBlock truncated(before.getData(), before.getSize() / 2);
    juce::MemoryBlock wrong_length(before);
    static_cast<char*>(wrong_length.getData())[4] = 0x7f; // claims far more text than there is
    const auto other_root = wrap_xml(R"(<KFX><Preset_Data LP="Other"/></KFX>)");
    const char garbage[] = "not a state block at all";
    const std::vector<juce::MemoryBlock> bad = {
        juce::MemoryBlock(),         truncated, wrong_length, other_root, juce::MemoryBlock(garbage, sizeof(garbage)),
        juce::MemoryBlock("VC2!", 4)
    };
    for (size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE(i);
        p.setStateInformation(bad[i].getData(), static_cast<int>(bad[i].getSize()));
        EXPECT_EQ(state_of(p), before);
    }
    p.setStateInformation(nullptr, 100);
    EXPECT_EQ(state_of(p), before);
}

TEST(ProcessorShell, HostileStateTextIsRefusedBeforeParsing)
{
    KALPAudioProcessor p;
    const auto before = state_of(p);
    // Each would hang, overflow the stack or read past the text inside JUCE's XML parser.
    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    const juce::String texts[] = {
        "<PRESET><?p?>x</PRESET>",
        "<!DOCTYPE PRESET [<!ENTITY e \"x\">]><PRESET><Preset_Data LP=\"&e;&e;\"/></PRESET>",
        "<PRESET>" + deep,
        "<PRESET>&amp&#x",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text.substring(0, 60).toStdString());
        const auto blob = binary_text(text.toStdString());
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_EQ(state_of(p), before);
    }
}

TEST(ProcessorShell, ShortNamesOrNoHeightKeepTheCurrentNameButTakeTheFavourite)
{
    KALPAudioProcessor p;
    const auto named = wrap_xml(R"(<PRESET><Preset_Data GUIH="300" LP="Named" FV="0"/></PRESET>)");
    p.setStateInformation(named.getData(), static_cast<int>(named.getSize()));
    const auto no_height = wrap_xml(R"(<PRESET><Preset_Data GUIH="0" LP="Other" FV="1"/></PRESET>)");
    p.setStateInformation(no_height.getData(), static_cast<int>(no_height.getSize()));
    const auto blob = state_of(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    const auto* data = xml->getChildByName("Preset_Data");
    EXPECT_EQ(data->getStringAttribute("LP"), "Named");
    EXPECT_EQ(data->getIntAttribute("FV"), 1);
    EXPECT_EQ(data->getIntAttribute("GUIH"), 300);
}

// Every factory preset's document reads, through the guarded reader, to the tree JUCE's parser
// builds.
TEST(ProcessorShell, FactoryPresetDocumentsReadAsJucesParserReadsThem)
{
    ASSERT_GT(PRESET_BUNDLE_COUNT, 0);
    for (int i = 0; i < PRESET_BUNDLE_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        juce::MemoryBlock document;
        ASSERT_TRUE(xml_reference::preset_document(PRESET_BUNDLE_STRINGS[i], document));
        EXPECT_NE(sgxml::parse_binary_xml(document.getData(), document.getSize()), nullptr);
        EXPECT_TRUE(xml_reference::same_reading(document.getData(), document.getSize()));
    }
}

// A preset load reads its document into flat lists where JUCE's parser would build a tree: every
// factory preset, and a preset of over 1 MB of curves, leave the engine saving the very state the
// tree leaves.
TEST(ProcessorShell, PresetsReadAsListsLoadWhatTheTreeLoads)
{
    using namespace tessmar::presets;
    KALPAudioProcessor lists, tree;
    // A preset leaves the generators drawn at random alone: both start from one state.
    const auto start = state_of(lists);
    tree.setStateInformation(start.getData(), int(start.getSize()));
    ASSERT_EQ(state_of(tree), start);
    const auto load_both = [&](const char* text, std::size_t size, int& changed)
    {
        sgxml::Document doc;
        std::unique_ptr<juce::XmlElement> xml;
        ASSERT_EQ(decode_preset_text(text, size, {}, doc), LOAD_OK);
        ASSERT_EQ(decode_preset_text(text, size, {}, xml), LOAD_OK);
        ASSERT_NE(doc.plain, nullptr);
        const auto before = state_of(lists);
        ASSERT_TRUE(lists.get_engine()->apply_preset({}, LOAD_OK, std::move(doc)));
        ASSERT_TRUE(tree.get_engine()->apply_preset({}, LOAD_OK, std::move(xml)));
        // Byte for byte, shown as the text after the binary header.
        const auto saved = state_of(lists);
        const auto other = state_of(tree);
        const auto text_of = [](const juce::MemoryBlock& m)
        { return juce::String::fromUTF8(static_cast<const char*>(m.getData()) + 8, int(m.getSize()) - 8); };
        EXPECT_EQ(text_of(saved), text_of(other));
        EXPECT_EQ(saved, other);
        changed += saved != before ? 1 : 0;
    };
    int changed = 0;
    for (int i = 0; i < PRESET_BUNDLE_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        const char* text = PRESET_BUNDLE_STRINGS[i];
        load_both(text, std::strlen(text), changed);
    }
    EXPECT_GT(changed, PRESET_BUNDLE_COUNT / 2);

    KALPAudioProcessor source;
    auto* root = static_cast<tessmar::RootEngine*>(source.get_engine())->root();
    std::mt19937 rng(11);
    for (SG* s : long_curves::curve_generators(*root))
        long_curves::set_curves(s, 18, 256, rng);
    const auto big = encode_preset_text("TORV Tessmar_PRESET", "Big.xml", *root->make_preset_element(), "Big", "(A10)")
                         .toStdString();
    ASSERT_GT(big.size(), std::size_t(1) << 20);
    int big_changed = 0;
    load_both(big.data(), big.size(), big_changed);
    EXPECT_EQ(big_changed, 1);
}

// The damaged state corpus ("<fault>.refused.bin" keeps the previous state, "<fault>.loads.bin"
// loads and then saves a state that loads back unchanged), and the states an outside review fed the
// plug-in: far more distinct attribute names, elements or bytes than any state of its own holds.
// Each of those carries values that would change the state if it were applied.
TEST(ProcessorShell, DamagedStatesLoadOrKeepThePreviousState)
{
    KALPAudioProcessor p;
    const auto good =
        wrap_xml(R"(<PRESET><Preset_Data SHO="1" GUIH="300" LP="Keep Me"><PR1 PA="25000"/></Preset_Data></PRESET>)");
    p.setStateInformation(good.getData(), static_cast<int>(good.getSize()));
    const auto before = state_of(p);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> refused;
    std::string names = "<PRESET><Preset_Data GUIH=\"500\" LP=\"Loaded anyway\"";
    for (int i = 0; i < 1000000; ++i)
        names += " n" + std::to_string(i) + "=\"1\"";
    refused.emplace_back("1,000,000 distinct attribute names", binary_text(names + "/></PRESET>"));
    std::string elements = "<PRESET><Preset_Data><PR1 PA=\"75000\"/>";
    for (int i = 1; i < 1000000; ++i)
        elements += "<PR1/>";
    refused.emplace_back("1,000,000 PR1 elements", binary_text(elements + "</Preset_Data></PRESET>"));
    std::string attributes = "<PRESET><Preset_Data>";
    while (attributes.size() < 100u * 1000 * 1000)
        attributes += "<PR1 PA=\"75000\" HS=\"0\" PI=\"1\" PJ=\"2\" PK=\"3\" PL=\"4\" PM=\"5\" PU=\"6\"/>";
    refused.emplace_back("100 MB of attributes", binary_text(attributes + "</Preset_Data></PRESET>"));
    names.clear();
    elements.clear();
    attributes.clear();

    std::vector<std::pair<juce::String, juce::MemoryBlock>> loads;
    for (const auto& file :
         juce::File(TESSMAR_TEST_DATA_DIR "/damaged_states").findChildFiles(juce::File::findFiles, false, "*.bin"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        (file.getFileName().endsWith(".refused.bin") ? refused : loads).emplace_back(file.getFileName(), bytes);
    }
    ASSERT_GE(refused.size(), 10u);
    ASSERT_GE(loads.size(), 5u);

    for (const auto& [name, bytes] : refused)
    {
        SCOPED_TRACE(name.toStdString());
        p.setStateInformation(bytes.getData(), static_cast<int>(std::min<size_t>(bytes.getSize(), INT_MAX)));
        EXPECT_EQ(state_of(p), before);
    }
    // Those values in a state of ordinary size do change it.
    const auto small =
        wrap_xml(R"(<PRESET><Preset_Data GUIH="500" LP="Loaded anyway"><PR1 PA="75000"/></Preset_Data></PRESET>)");
    p.setStateInformation(small.getData(), static_cast<int>(small.getSize()));
    EXPECT_NE(state_of(p), before);
    for (const auto& [name, bytes] : loads)
    {
        SCOPED_TRACE(name.toStdString());
        p.setStateInformation(good.getData(), static_cast<int>(good.getSize()));
        p.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        const auto saved = state_of(p);
        ASSERT_NE(juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize())), nullptr);
        p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_EQ(state_of(p), saved);
        // The next session opens it in a new instance: a state the reader refused would be lost there.
        KALPAudioProcessor next;
        next.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_EQ(state_of(next), saved);
    }
}

// A stored preset name is kept up to 511 bytes, cut at a whole character beyond: a name of characters
// that are escaped when saved, kept whole, made a state the next session refused.
TEST(ProcessorShell, StoredNameIsCutToLengthAndItsStateLoadsBack)
{
    const juce::String e_acute = juce::String::fromUTF8("\xc3\xa9");
    const auto repeated = [](const juce::String& s, int n) { return juce::String::repeatedString(s, n); };
    struct Row
    {
        juce::String given; // as it stands between the value's single quotes
        juce::String kept;
    };
    const Row rows[] = {
        { "Bass Walk", "Bass Walk" },
        { repeated(">", 511), repeated(">", 511) },
        { repeated("\"", 2100), repeated("\"", 511) },
        // The "*" and 255 two-byte characters fill the 511 bytes; half of the next one is not kept.
        { "*" + repeated(e_acute, 300), "*" + repeated(e_acute, 255) },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.given.substring(0, 20).toStdString());
        const auto given =
            binary_text(("<PRESET><Preset_Data GUIH=\"480\" LP='" + row.given + "'/></PRESET>").toStdString());
        KALPAudioProcessor p;
        p.setStateInformation(given.getData(), static_cast<int>(given.getSize()));
        const auto saved = state_of(p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getChildByName("Preset_Data")->getStringAttribute("LP"), row.kept);
        KALPAudioProcessor next;
        next.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_EQ(state_of(next), saved);
    }
}

namespace
{

// The state's document without the "PA" of the elements named: the values that move by themselves
// while the host plays (the chaos generator's).
juce::String without_positions(const juce::MemoryBlock& state, const std::set<juce::String>& moving)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr)
        return {};
    if (auto* data = xml->getChildByName("Preset_Data"))
        for (auto* pr : data->getChildIterator())
            if (moving.count(pr->getTagName()) != 0)
                pr->removeAttribute("PA");
    return xml->toString();
}

} // namespace

// A session holding about a megabyte of drawn curves (random curves of 256 segments on every
// generator whose curves the state keeps) stays within the caps on host state: it loads back whole
// into a fresh instance.
TEST(ProcessorShell, StateOfAMegabyteOfCurvesLoadsBack)
{
    KALPAudioProcessor p;
    auto& root = *static_cast<tessmar::RootEngine*>(p.get_engine())->root();
    std::mt19937 rng(11);
    int segments = 0;
    for (SG* s : long_curves::curve_generators(root))
    {
        long_curves::set_curves(s, 17, 256, rng);
        segments += 17 * 256;
    }
    const auto saved = state_of(p);
    ASSERT_GT(saved.getSize(), 3u << 20);

    KALPAudioProcessor fresh;
    fresh.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    auto& loaded = *static_cast<tessmar::RootEngine*>(fresh.get_engine())->root();
    int loaded_segments = 0;
    for (SG* s : long_curves::curve_generators(loaded))
        for (const auto* curve : *s->SG_LFO_SHAPE)
            loaded_segments += static_cast<int>(curve->size());
    EXPECT_EQ(loaded_segments, segments);
}

// A host saving the state every 100 ms while it plays in real time (256-sample blocks at 48 kHz):
// the save holds the engine only to copy the state, in the gap after a block, so no block comes
// out silent, and every state saved equals the one saved with the audio stopped, but for the
// values that move by themselves while it plays.
TEST(ProcessorShell, StateSavesWhilePlayingSilenceNoBlock)
{
    KALPAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    // Drawn curves on every generator that keeps curves, so that there is something to copy.
    auto& root = *static_cast<tessmar::RootEngine*>(p.get_engine())->root();
    int generators = 0;
    for (SG* m : *root.MASTER_SG_CHAIN)
        if (SG* s = root.get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
            s != nullptr && s->SG_LFO_SHAPE != nullptr && m->data->SG_IS_PANEL_LAYER == 0 &&
            m->data->SG_VPG[KALP_VPG_PRESET] != -1 && m->data->SG_MODE < 2 && generators++ < 4)
        {
            s->clear_SG_LFO_SHAPE();
            for (int c = 0; c < 2; ++c)
            {
                auto* curve = new KALP_SHAPE_Store();
                for (int k = 0; k < 500; ++k)
                    curve->push_segment(new KALP_SHAPE_SEGMENT_Store(k / 500.0f, (k % 7) / 7.0f, 0.3f, 0.5f,
                                                                     (k + 1) / 500.0f, ((k + 1) % 7) / 7.0f));
                s->SG_LFO_SHAPE->push_back(curve);
            }
            s->Update_Morph();
        }
    ASSERT_GT(generators, 0);

    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    int64_t t = 0;
    const auto tone_block = [&]
    {
        for (int i = 0; i < 256; ++i, ++t)
        {
            const auto v = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(t)));
            b.setSample(0, i, v);
            b.setSample(1, i, v);
        }
        midi.clear();
        p.processBlock(b, midi);
        return b.getMagnitude(0, 256) == 0.0f && b.getMagnitude(1, 256) == 0.0f;
    };
    for (int i = 0; i < 200; ++i) // past the start-up crossfade
        tone_block();
    // What moves by itself: the elements whose position differs between two stopped saves.
    const auto earlier = state_of(p);
    for (int i = 0; i < 200; ++i)
        tone_block();
    const auto stopped = state_of(p);
    std::set<juce::String> moving;
    {
        const auto a = juce::AudioProcessor::getXmlFromBinary(earlier.getData(), static_cast<int>(earlier.getSize()));
        const auto z = juce::AudioProcessor::getXmlFromBinary(stopped.getData(), static_cast<int>(stopped.getSize()));
        for (auto* pr : z->getChildByName("Preset_Data")->getChildIterator())
            if (auto* before = a->getChildByName("Preset_Data")->getChildByName(pr->getTagName());
                before != nullptr && before->getStringAttribute("PA") != pr->getStringAttribute("PA"))
                moving.insert(pr->getTagName());
    }

    std::atomic<bool> playing { true };
    int blocks = 0, silent = 0;
    std::thread audio(
        [&]
        {
            const auto period = std::chrono::microseconds(5333);
            auto next = std::chrono::steady_clock::now();
            while (playing.load())
            {
                silent += tone_block() ? 1 : 0;
                ++blocks;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    std::vector<juce::MemoryBlock> saves;
    for (int i = 0; i < 20; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        saves.push_back(state_of(p));
    }
    playing = false;
    audio.join();

    EXPECT_GT(blocks, 300);
    EXPECT_EQ(silent, 0);
    for (const auto& saved : saves)
        EXPECT_EQ(without_positions(saved, moving), without_positions(stopped, moving));
}

// A host that no longer calls (a transport paused in a raw host, a deactivated plug-in, an export
// just done) saves the state: the save copies it at once instead of waiting for a block that does
// not come. Saved right after the last of a host's 64-frame blocks, or with no block ever played,
// a save returns within 10 ms (the wait it replaced took a quarter of a second) with the whole
// state. The fastest of five rounds counts: a busy moment of the machine
// may slow one.
TEST(ProcessorShell, AStateSaveWithNoCallbackRunningCopiesAtOnce)
{
    using namespace std::chrono;
    KALPAudioProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> b(2, 64);
    juce::MidiBuffer midi;
    const auto blocks = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            b.clear();
            midi.clear();
            p.processBlock(b, midi);
        }
    };
    const auto fastest_save_ms = [&](bool after_blocks, juce::MemoryBlock& saved)
    {
        double fastest = 1.0e9;
        for (int round = 0; round < 5; ++round)
        {
            if (after_blocks)
                blocks(100);
            const auto start = steady_clock::now();
            p.getStateInformation(saved);
            fastest = std::min(fastest, duration<double, std::milli>(steady_clock::now() - start).count());
        }
        return fastest;
    };
    juce::MemoryBlock never_played, after_blocks;
    EXPECT_LT(fastest_save_ms(false, never_played), 10.0) << "with no block ever played";
    EXPECT_LT(fastest_save_ms(true, after_blocks), 10.0) << "right after the last block";
    // Whole: a second save of the stopped processor gives the same bytes.
    ASSERT_GT(after_blocks.getSize(), 0u);
    EXPECT_EQ(state_of(p), after_blocks);
}

// A host sets every parameter, plays, saves and reloads the session: each parameter comes back as
// the host set it. Morph is driven by the chaos walk, whose moving position the generator shows
// as its own while it plays; the save keeps the knob the host set, not that position. So does
// Reset Chaos, a choice whose position Chaos Reset drives.
TEST(ProcessorShell, EveryHostParameterComesBackAsSavedAfterPlaying)
{
    juce::AudioBuffer<float> buf(2, 512);
    juce::MidiBuffer midi;
    const auto play = [&](KALPAudioProcessor& p, double seconds)
    {
        for (int done = 0; done < int(seconds * 48000.0); done += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buf.setSample(ch, i, 0.25f * std::sin(0.05f * float(done + i)));
            midi.clear();
            p.processBlock(buf, midi);
        }
    };

    KALPAudioProcessor a;
    a.prepareToPlay(48000.0, 512);
    std::vector<float> set;
    const auto& params = a.getParameters();
    ASSERT_GT(params.size(), 20);
    bool has_morph = false;
    for (int i = 0; i < params.size(); ++i)
    {
        // Distinct values away from the defaults; a choice keeps the entry nearest to it.
        const bool is_morph = params[i]->getName(100) == "Morph";
        params[i]->setValueNotifyingHost(is_morph ? 0.8f : 0.05f + 0.9f * float((i * 37) % 100) / 100.0f);
        set.push_back(params[i]->getValue());
        has_morph = has_morph || is_morph;
    }
    ASSERT_TRUE(has_morph);
    play(a, 2.0);
    auto& root_a = *static_cast<tessmar::RootEngine*>(a.get_engine())->root();
    SG* morph = root_a.get_SG(0, 36, 0, 1);
    ASSERT_NE(morph, nullptr);
    EXPECT_NE(morph->data->SG_GUI_POS_CURRENT_IN, 0.8f) << "the chaos walk drives Morph's position";
    const auto saved = state_of(a);

    KALPAudioProcessor reloaded;
    reloaded.prepareToPlay(48000.0, 512);
    reloaded.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    const auto& loaded = reloaded.getParameters();
    ASSERT_EQ(loaded.size(), params.size());
    for (const double seconds : { 0.0, 1.0 })
    {
        play(reloaded, seconds); // nothing moves a parameter after the load
        for (int i = 0; i < loaded.size(); ++i)
            EXPECT_NEAR(loaded[i]->getValue(), set[size_t(i)], 1e-6f)
                << loaded[i]->getName(100) << " after " << seconds << " s";
    }
}
