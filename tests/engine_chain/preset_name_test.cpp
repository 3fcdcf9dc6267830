// The preset name kept in fixed room: what goes in comes out byte for byte, and a name longer than
// the room is cut where a character starts, never inside one.
#include "preset_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(PresetName, KeepsItsTextAndCutsOnlyAtACharactersStart)
{
    const std::string room_full(tessmar::PresetName::kBytes - 1, 'a');
    // Two-byte characters from the start: the room's last byte would be a first half.
    std::string two_byte;
    while (two_byte.size() < tessmar::PresetName::kBytes + 10)
        two_byte += "\xc3\xa9";
    struct Row
    {
        const char* what;
        std::string in, out;
    };
    const Row rows[] = {
        { "plain", "Pads/Warm Pad", "Pads/Warm Pad" },
        { "empty", "", "" },
        { "UTF-8", "Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac" },
        { "as long as the room", room_full, room_full },
        { "longer, one byte a character", room_full + "bcd", room_full },
        { "longer, two bytes a character", two_byte, two_byte.substr(0, tessmar::PresetName::kBytes - 2) },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        const tessmar::PresetName name(r.in.c_str());
        EXPECT_EQ(std::string(name.c_str()), r.out);
        EXPECT_EQ(name.size(), r.out.size());
        EXPECT_TRUE(name == r.out.c_str());
        EXPECT_EQ(name.to_string(), juce::String::fromUTF8(r.out.c_str()));
        // Through a juce::String and a copy, the same bytes.
        tessmar::PresetName copy;
        copy = juce::String::fromUTF8(r.in.c_str());
        tessmar::PresetName again = copy;
        EXPECT_TRUE(again == name);
    }
}
