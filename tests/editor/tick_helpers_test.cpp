// The editor tick's small pieces: choice values, the host-parameter hand-over, the height file and
// the device-name copy.
#include "window/tick_helpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

using tessmar::editor::choice_host_value;

// The index is rounded, held to the last choice and divided by count - 1: 1 of 4 gives 1/3, and 7
// of 5 gives 1. A count of zero or less gives 0.
TEST(TickHelpers, ChoiceValueRoundsTiesToEvenAndSpreadsOverTheChoices)
{
    struct Case
    {
        float index;
        int count;
        float value;
    };
    // The rows for 0.5 and 2.5 tell the rounding rules apart: rounding halves up would make them 1
    // and 3, giving 0.25 and 0.75 instead of 0 and 0.5. With one choice, count - 1 is 0, so the
    // last row also covers the division by zero.
    const Case cases[] = {
        { 0.0f, 5, 0.0f },        { 4.0f, 5, 1.0f },  { 2.0f, 5, 0.5f },
        { 1.0f, 4, 1.0f / 3.0f }, { 1.5f, 5, 0.5f },                     // ties to even: 2
        { 2.5f, 5, 0.5f },                                               // ties to even: 2
        { 0.5f, 5, 0.0f },        { 3.5f, 5, 1.0f },  { 7.0f, 5, 1.0f }, // past the end: the last
        { 1.0f, 0, 0.0f },        { 1.0f, -3, 0.0f }, { 0.0f, 1, 1.0f }, // one choice is the last
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(choice_host_value(c.index, c.count), c.value) << c.index << " of " << c.count;
}

TEST(TickHelpers, HostValuesReachTheirElementsOnceOutsideGestures)
{
    juce::AudioParameterFloat level(juce::ParameterID("Level", 1), "Level", juce::NormalisableRange<float>(0, 10),
                                    2.5f);
    // The skew makes a linear mapping plainly wrong: 1000 lies about 0.049 along 20..20000, while
    // 0.049 to the power 0.3 is about 0.40.
    juce::AudioParameterFloat skewed(juce::ParameterID("Skewed", 1), "Skewed",
                                     juce::NormalisableRange<float>(20.0f, 20000.0f, 0.0f, 0.3f), 1000.0f);
    juce::AudioParameterChoice mode(juce::ParameterID("Mode", 1), "Mode", { "a", "b", "c", "d", "e" }, 3);
    juce::AudioParameterFloat held(juce::ParameterID("Held", 1), "Held", juce::NormalisableRange<float>(0, 1), 0.9f);

    std::vector<std::unique_ptr<FFX_Element>> owned;
    // Borrowed pointers; owned has to outlive them.
    std::vector<FFX_Element*> elements;
    for (int i = 0; i < 5; ++i)
    {
        owned.push_back(std::make_unique<FFX_Element>());
        // Normalised values lie in 0..1, so -1 marks a field that was not written.
        owned.back()->knob = owned.back()->output = owned.back()->follow = -1.0f;
        elements.push_back(owned.back().get());
    }
    // The object itself stays alive in owned; r_null_element points at this empty slot.
    elements[4] = nullptr;

    // A float parameter's record, handing its value to element `master_index`.
    auto record = [](KALP_HOST_PARAM& r, juce::AudioParameterFloat& param, int master_index)
    {
        r.param = &param;
        r.master_index = master_index;
    };
    KALP_HOST_PARAM r_level, r_skewed, r_held, r_outside, r_null_element;
    record(r_level, level, 0);
    record(r_skewed, skewed, 1);
    record(r_held, held, 3);
    r_held.gesture = true;
    // Index 9 lies past the five slots, so this record has to be skipped.
    record(r_outside, level, 9);
    record(r_null_element, level, 4);
    KALP_HOST_PARAM r_mode;
    // A choice record is read through choice and choice_count, with param left unset. Index 3 of 5
    // gives 3 / 4 = 0.75.
    r_mode.is_choice = true;
    r_mode.choice = &mode;
    r_mode.choice_count = 5;
    r_mode.master_index = 2;
    // The null entry comes before r_skewed and r_mode, so stopping at it instead of skipping it
    // would leave elements 1 and 2 at -1.
    const std::vector<KALP_HOST_PARAM*> records = { &r_level, nullptr,    &r_skewed,      &r_mode,
                                                    &r_held,  &r_outside, &r_null_element };

    tessmar::editor::copy_host_values(&records, &elements);
    EXPECT_FLOAT_EQ(elements[0]->knob, 0.25f);
    EXPECT_FLOAT_EQ(elements[0]->output, -1.0f) << "a float parameter sets the value alone";
    // JUCE's own skewed conversion.
    EXPECT_FLOAT_EQ(elements[1]->knob, skewed.getNormalisableRange().convertTo0to1(1000.0f));
    EXPECT_FLOAT_EQ(elements[2]->knob, 0.75f);
    EXPECT_FLOAT_EQ(elements[2]->output, 0.75f);
    EXPECT_FLOAT_EQ(elements[2]->follow, 0.75f);
    EXPECT_FLOAT_EQ(elements[3]->knob, -1.0f) << "inside a gesture nothing is copied";

    // No list yet: nothing happens.
    tessmar::editor::copy_host_values(&records, nullptr);
}

TEST(TickHelpers, HeightFileHoldsTheDigitsAloneAndLeavesAFolderAlone)
{
    const auto dir = juce::File::createTempFile("height");
    ASSERT_TRUE(dir.createDirectory());
    const auto file = dir.getChildFile("last_resized_H.txt");

    // The old text is longer than the new: writing over it in place would leave "5000 and more
    // text than before".
    ASSERT_TRUE(file.replaceWithText("1000 and more text than before"));
    tessmar::editor::write_remembered_height(file, 500);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString(), "500");
    // The byte count also rules out a line end or terminator after the digits.
    EXPECT_EQ(bytes.getSize(), 3u);

    file.deleteFile();
    ASSERT_TRUE(file.createDirectory());
    // A child file makes a delete-and-replace of the folder show up.
    ASSERT_TRUE(file.getChildFile("inside").replaceWithText("x"));
    tessmar::editor::write_remembered_height(file, 500);
    EXPECT_TRUE(file.isDirectory());
    EXPECT_TRUE(file.getChildFile("inside").existsAsFile());
    dir.deleteRecursively();
}

TEST(TickHelpers, DeviceNameIsCutOnAWholeCharacter)
{
    struct Case
    {
        std::string name;
        size_t expected_bytes;
    };
    const std::string e_acute = "\xC3\xA9";
    const std::string euro = "\xE2\x82\xAC";
    // The field holds 128 bytes, so 127 remain beside the terminator. 126 + 2 bytes is one too
    // many and the whole character goes; 125 + 2 still leaves room for the "b".
    const Case cases[] = {
        { "TORV Tessmar", 12 },
        { std::string(127, 'a'), 127 },
        { std::string(200, 'a'), 127 },
        { std::string(126, 'a') + e_acute, 126 },       // the two-byte character would end at 128
        { std::string(125, 'a') + e_acute + "b", 127 }, // fits exactly
        { std::string(125, 'a') + euro, 125 },          // three bytes from 126
        { std::string(124, 'a') + euro + "zz", 127 },
        { std::string(10, 'a') + "\x80\x80", 12 }, // stray continuation bytes stay as they are
    };
    for (const auto& c : cases)
    {
        char field[128];
        // Filling the field with non-zero bytes means the terminator found by strlen must come
        // from the copy.
        std::memset(field, 'x', sizeof field);
        tessmar::editor::copy_device_name(field, c.name.c_str(), c.name.size() + 1);
        EXPECT_EQ(std::strlen(field), c.expected_bytes) << c.name.size();
        EXPECT_EQ(std::string(field), c.name.substr(0, c.expected_bytes));
    }

    // A source field of 128 bytes with no terminator.
    char unterminated[128];
    // With no terminator to find, the copy has to stop by the size it is given.
    std::memset(unterminated, 'q', sizeof unterminated);
    char field[128];
    tessmar::editor::copy_device_name(field, unterminated, sizeof unterminated);
    EXPECT_EQ(std::strlen(field), 127u);
}

} // namespace
