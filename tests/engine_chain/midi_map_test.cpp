// MIDI learn, the MIDI map applied to host parameters, and the default map file.
#include "preset_fixture.h"
#include "writes_fail.h"

#include <gtest/gtest.h>

using namespace chain_test;

namespace
{

// Makes a level 0 generator without a parent, whose number equals index. The label part before the
// colon supplies the name its host parameter is later found by: "FLOAT A:x" becomes "Float A".
std::string midi_sg(int index, int unit, const std::string& label)
{
    return sg_el(index, 0, index, -1, -1,
                 "L=\"1\" GI=\"" + std::to_string(index) + "\" GJ=\"" + std::to_string(index) + "\" PV=\"" +
                     std::to_string(unit) + "\" F=\"" + label + "\"");
}

// "Float A", "Float B" (unit 14) and "Five" (unit 82, five choices).
std::string midi_structure()
{
    std::vector<std::string> fx;
    for (int i = 0; i < 3; ++i)
        fx.push_back(effect(i, 6, 0, 0, i));
    return kfx("SHO=\"1\" H=\"Test Device\"",
               effects(fx) +
                   structure(3, midi_sg(0, 14, "FLOAT A:x") + midi_sg(1, 14, "FLOAT B:x") + midi_sg(2, 82, "FIVE:x")));
}

// JUCE writes each value as four little-endian bytes, so the expected files are the same on every
// platform.
juce::MemoryBlock ints(std::initializer_list<int32_t> values)
{
    juce::MemoryOutputStream out;
    for (int32_t v : values)
        out.writeInt(v);
    return out.getMemoryBlock();
}

// Binds record `name` to (channel, controller) through its structure generator and rebuilds the map.
void bind(PresetRoot& r, int sg, int channel, int controller)
{
    // Replaces the earlier binding of this generator only. Those of the others stay, so two calls
    // can put two parameters on one controller.
    r.structure(0, sg)->data->SG_MIDIMAP_CH = channel;
    r.structure(0, sg)->data->SG_MIDIMAP_CC = controller;
    r.root->MIDIMAP_CURRENT_VECTOR_RESET();
}

void send(PresetRoot& r, std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    int at = 0;
    // Rising sample positions keep the messages in the order of the list.
    for (const auto& m : messages)
        b.addEvent(m, at++);
    r.root->MIDIMAP_process_events(b);
}

} // namespace

TEST(MidiLearn, FirstControllerIsLearnedAndAppliedAtOnce)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(midi_structure()));
    r.make_params();
    auto* a = r.record("Float A");
    ASSERT_NE(a, nullptr);
    // LEARN_POSITION is an index into the host parameter records. Setting it arms learning, and -1
    // means that nothing is being learned.
    const int position = int(std::find(r.records().begin(), r.records().end(), a) - r.records().begin());
    r.root->LEARN_POSITION = position;
    // Level and number name the generator that receives the binding next to the record.
    r.root->LEARN_LV = 0;
    r.root->LEARN_SG = 0;

    // Nothing to learn from: learning stays armed.
    send(r, { juce::MidiMessage::noteOn(3, 60, 0.5f) });
    EXPECT_EQ(r.root->LEARN_POSITION, position);

    // The note in front is skipped, and the first controller in the same buffer is taken.
    send(r, { juce::MidiMessage::noteOn(3, 60, 0.5f), juce::MidiMessage::controllerEvent(3, 7, 100) });
    EXPECT_EQ(r.root->LEARN_POSITION, -1);
    EXPECT_TRUE(r.root->LEARN_DONE);
    EXPECT_EQ(a->midi_channel, 3);
    EXPECT_EQ(a->midi_cc, 7);
    // The binding must reach the generator as well as the record, since rebuilding the map reads
    // it from the generators.
    EXPECT_EQ(r.structure(0, 0)->data->SG_MIDIMAP_CH, 3);
    EXPECT_EQ(r.structure(0, 0)->data->SG_MIDIMAP_CC, 7);
    EXPECT_TRUE(r.root->MIDIMAP_CHANGED);
    // The learning message also sets the value. Controllers are divided by 128: 100 / 128 gives
    // 78.125 percent.
    EXPECT_NEAR(a->param->get(), 78.125f, 0.01f);
}

TEST(MidiMap, MessagesSetBoundParameters)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(midi_structure()));
    r.make_params();
    auto* a = r.record("Float A");
    auto* b = r.record("Float B");
    auto* five = r.record("Five");

    struct Case
    {
        int sg, channel, controller;
        juce::MidiMessage message;
        float expected; // host value 0..100 for floats, index for the choice
    };
    // Numbers above 127 stand for messages that are not controllers: 130 is the pitch wheel and
    // 131 channel pressure. Pressure 127 reaches the full 100, while controller 127 gives 127 /
    // 128, or 99.21875. Wheel position 8192 of 16384 is 50. With five choices, 64 selects the
    // middle index 2 and 127 the last, 4.
    const Case cases[] = {
        { 0, 1, 131, juce::MidiMessage::channelPressureChange(1, 127), 100.0f },
        { 0, 1, 5, juce::MidiMessage::controllerEvent(1, 5, 127), 99.21875f },
        { 0, 2, 130, juce::MidiMessage::pitchWheel(2, 8192), 50.0f },
        { 2, 1, 9, juce::MidiMessage::controllerEvent(1, 9, 64), 2.0f },
        { 2, 1, 9, juce::MidiMessage::controllerEvent(1, 9, 127), 4.0f },
    };
    for (const auto& c : cases)
    {
        // Binding again replaces the pair from the case before, so an earlier case does not leak
        // into the next.
        bind(r, c.sg, c.channel, c.controller);
        send(r, { c.message });
        if (c.sg == 2)
            EXPECT_EQ(five->choice->getIndex(), int(c.expected)) << c.controller;
        else
            EXPECT_NEAR(a->param->get(), c.expected, 0.01f) << c.controller;
    }

    // Two parameters on one controller both follow; another channel moves neither.
    bind(r, 0, 4, 20);
    bind(r, 1, 4, 20);
    send(r, { juce::MidiMessage::controllerEvent(4, 20, 32) });
    EXPECT_NEAR(a->param->get(), 25.0f, 0.01f);
    EXPECT_NEAR(b->param->get(), 25.0f, 0.01f);
    // If the channel were ignored, 96 / 128 would move the value to 75.
    send(r, { juce::MidiMessage::controllerEvent(5, 20, 96) });
    EXPECT_NEAR(a->param->get(), 25.0f, 0.01f);

    // A binding to controller 0 never enters the map.
    bind(r, 0, 4, 0);
    // Float B and Five are still bound, so the map has entries to look through. The position of
    // each is an index into the host parameter vector.
    for (const auto& e : r.root->MIDIMAP)
        EXPECT_NE((*r.root->HOST_PARAM_vector)[size_t(e.position)], a);
}

TEST(MidiMapFile, ReaderTakesWhatTheBytesHold)
{
    TempFolder dir("chain-midimap");
    const juce::File f = dir.dir.getChildFile("defaultusermidimapping.dat");
    struct Case
    {
        juce::MemoryBlock bytes;
        std::vector<std::array<int, 3>> expected;
    };
    // A file is a count followed by channel, controller and position for each entry. Values past
    // the end read as 0, so a count of 2 with data for one gives a second entry of zeros. A
    // negative count or an incomplete one gives an empty map, and loading still reports success.
    const Case cases[] = {
        { ints({ 0 }), {} },
        { ints({ 1, 3, 7, 2 }), { { 3, 7, 2 } } },
        { ints({ 2, 3, 7, 2 }), { { 3, 7, 2 }, { 0, 0, 0 } } },
        { ints({ -5 }), {} },
        { juce::MemoryBlock("\x01\x00", 2), {} },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(f.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        std::vector<MIDIMAP_Structure> map;
        ASSERT_TRUE(Engine_FX_Chain::loadMIDIMappingFromFile(f, map));
        std::vector<std::array<int, 3>> got;
        for (const auto& e : map)
            got.push_back({ e.channel, e.controller, e.position });
        EXPECT_EQ(got, c.expected);
    }

    // A count far beyond the data stays bounded.
    const auto big = ints({ 0x7fffffff, 1, 2, 3 });
    f.replaceWithData(big.getData(), big.getSize());
    std::vector<MIDIMAP_Structure> map;
    ASSERT_TRUE(Engine_FX_Chain::loadMIDIMappingFromFile(f, map));
    // The count asks for over two billion entries while only one follows; the limit keeps the map
    // at 16384.
    EXPECT_EQ(map.size(), 16384u);

    // No map file: the map given is left as it was.
    EXPECT_FALSE(Engine_FX_Chain::loadMIDIMappingFromFile(dir.dir.getChildFile("none.dat"), map));
    // A folder is refused just like a missing file.
    EXPECT_FALSE(Engine_FX_Chain::loadMIDIMappingFromFile(dir.dir, map));
    EXPECT_EQ(map.size(), 16384u);
}

TEST(MidiMapFile, SavedBytesAreExactAndReloadTheDefaultMap)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(midi_structure()));
    r.make_params();
    const juce::File f = r.prefs.dir.getChildFile("defaultusermidimapping.dat");

    // Even an empty map produces a file: four bytes holding the count 0.
    Engine_FX_Chain::saveMIDIMappingToFile({}, f);
    juce::MemoryBlock bytes;
    f.loadFileAsData(bytes);
    EXPECT_EQ(bytes, ints({ 0 }));

    bind(r, 0, 3, 7);
    bind(r, 2, 16, 131);
    // With true as the second argument, switching the mode on writes the current map to the
    // default file.
    r.root->set_MIDIAUTO_ON(true, true);
    // loadFileAsData appends to the block, so the old bytes must go first.
    bytes.reset();
    f.loadFileAsData(bytes);
    // The file stores record positions, not names. The expected bytes are built from the actual
    // order, so the test does not depend on it.
    auto position_of = [&](const char* name)
    { return int(std::find(r.records().begin(), r.records().end(), r.record(name)) - r.records().begin()); };
    const int pa = position_of("Float A");
    const int pc = position_of("Five");
    // Two entries of three values behind the count. Float B has no binding and is left out.
    EXPECT_EQ(bytes, ints({ 2, 3, 7, pa, 16, 131, pc }));

    // Loaded and saved again, the file is byte for byte the same.
    std::vector<MIDIMAP_Structure> map;
    ASSERT_TRUE(Engine_FX_Chain::loadMIDIMappingFromFile(f, map));
    const juce::File again = r.prefs.dir.getChildFile("again.dat");
    Engine_FX_Chain::saveMIDIMappingToFile(map, again);
    juce::MemoryBlock bytes2;
    again.loadFileAsData(bytes2);
    EXPECT_EQ(bytes, bytes2);

    // A fresh root without bindings takes the default map when MIDI auto mode starts.
    PresetRoot fresh;
    ASSERT_TRUE(fresh.load(midi_structure()));
    // Sharing the folder lets the fresh root find the file just saved. It loads the same
    // structure, so the stored positions mean the same parameters.
    fresh.root->PREFERENCES_FOLDER = r.prefs.dir;
    fresh.make_params();
    fresh.root->MIDIMAP_CURRENT_VECTOR_RESET();
    // With false the default file is read, not written. Its bindings must arrive in the records,
    // in the generators and in the map.
    fresh.root->set_MIDIAUTO_ON(true, false);
    EXPECT_EQ(fresh.record("Float A")->midi_channel, 3);
    EXPECT_EQ(fresh.record("Float A")->midi_cc, 7);
    EXPECT_EQ(fresh.structure(0, 2)->data->SG_MIDIMAP_CC, 131);
    ASSERT_EQ(fresh.root->MIDIMAP.size(), 2u);
}

TEST(MidiMapFile, AFailedSaveKeepsTheOldMap)
{
    TempFolder dir("chain-midimap-full");
    const juce::File f = dir.dir.getChildFile("defaultusermidimapping.dat");
    const std::vector<MIDIMAP_Structure> five = { { 1, 7, 0 }, { 2, 8, 1 }, { 3, 9, 2 }, { 4, 10, 3 }, { 5, 11, 4 } };
    const std::vector<MIDIMAP_Structure> three(five.begin(), five.begin() + 3);
    // Leaves an old map of 4 + 3 * 12 = 40 bytes, which the failing save must not touch.
    Engine_FX_Chain::saveMIDIMappingToFile(three, f);
    juce::MemoryBlock before;
    ASSERT_TRUE(f.loadFileAsData(before));
    ASSERT_EQ(before, ints({ 3, 1, 7, 0, 2, 8, 1, 3, 9, 2 }));

    // The disk fills after 16 of the 64 bytes.
    {
        // The five entries need 4 + 5 * 12 = 64 bytes. Sixteen cover the count and one entry, and
        // a file cut there would load as five entries, four of them zeros. Writes work again once
        // the inner scope ends.
        tessmar_test::ScopedWritesFail full(16);
        Engine_FX_Chain::saveMIDIMappingToFile(five, f);
    }
    juce::MemoryBlock after;
    ASSERT_TRUE(f.loadFileAsData(after));
    EXPECT_EQ(after, before);
    // Nothing is left beside it, hidden or not.
    EXPECT_EQ(dir.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);

    // With room again the new map replaces it.
    Engine_FX_Chain::saveMIDIMappingToFile(five, f);
    // Cleared because loading appends; otherwise the size would include the old 40 bytes.
    after.reset();
    ASSERT_TRUE(f.loadFileAsData(after));
    EXPECT_EQ(after.getSize(), 64u);
}
