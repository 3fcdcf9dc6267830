// The checks a host's state passes before the VST3 wrapper or the LV2 client parse it: what the
// wrappers write gets through unchanged; sizes, counts and nesting beyond it are refused.
#include "host_state_guard.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// JUCE's private data as the VST3 wrapper writes it (writeJucePrivateStateInformation).
Bytes wrapper_private_data(bool bypass)
{
    juce::ValueTree tree("JUCEPrivateData");
    tree.setProperty("Bypass", juce::var(bypass), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    const auto* p = static_cast<const uint8_t*>(out.getData());
    return Bytes(p, p + out.getDataSize());
}

void append(Bytes& b, const std::string& s, bool zero = true)
{
    b.insert(b.end(), s.begin(), s.end());
    if (zero)
        b.push_back(0);
}

// JUCE's compressed int.
void append_count(Bytes& b, int64_t v)
{
    uint64_t magnitude = uint64_t(v < 0 ? -v : v);
    Bytes digits;
    for (; magnitude != 0; magnitude >>= 8)
        digits.push_back(uint8_t(magnitude));
    b.push_back(uint8_t(digits.size() | (v < 0 ? 0x80u : 0u)));
    b.insert(b.end(), digits.begin(), digits.end());
}

// A tree named `type` holding `properties` as written, then `children` as written.
Bytes tree(const std::string& type, int64_t property_count, const Bytes& properties, int64_t child_count,
           const Bytes& children = {})
{
    Bytes b;
    append(b, type);
    append_count(b, property_count);
    b.insert(b.end(), properties.begin(), properties.end());
    append_count(b, child_count);
    b.insert(b.end(), children.begin(), children.end());
    return b;
}

Bytes property(const std::string& name, int64_t value_bytes, uint8_t marker, size_t payload = 0)
{
    Bytes b;
    append(b, name);
    append_count(b, value_bytes);
    b.push_back(marker);
    b.insert(b.end(), payload, uint8_t(0));
    return b;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const auto& part : parts)
        b.insert(b.end(), part.begin(), part.end());
    return b;
}

Bytes name(const std::string& s)
{
    Bytes b;
    append(b, s);
    return b;
}

// `levels` trees, each the only child of the one before.
Bytes nested(int levels)
{
    const Bytes head = join({ name("a"), { 0 }, { 1, 1 } });
    Bytes b;
    b.reserve(head.size() * size_t(levels) + 4);
    for (int i = 0; i < levels; ++i)
        b.insert(b.end(), head.begin(), head.end());
    return join({ b, tree("a", 0, {}, 0) });
}

const Bytes kBypassOff = property("Bypass", 1, 3);
const Bytes kWrapperForm = tree("JUCEPrivateData", 1, kBypassOff, 0);

// The wrapper's end around `own` and `data`: eight zero bytes, the data, its size, the tag.
Bytes vst3_block(const Bytes& own, const Bytes& data)
{
    Bytes size(8);
    for (size_t i = 0; i < 8; ++i)
        size[i] = uint8_t(uint64_t(data.size()) >> (8 * i));
    const std::string tag = "JUCEPrivateData";
    return join({ own, Bytes(8, 0), data, size, Bytes(tag.begin(), tag.end()) });
}

// Stands for the plug-in's own state: the end is found from the block's end, whatever comes before.
const Bytes kOwnState = { 'V', 'C', '2', '!', 5, 0, 0, 0, '<', 'A', '/', '>', ' ', 0 };

} // namespace

TEST(Vst3PrivateData, TheFormTheWrapperWritesIsRead)
{
    for (const bool bypass : { false, true })
    {
        const Bytes data = wrapper_private_data(bypass);
        EXPECT_TRUE(tessmar_vst3_private_data_fits(data.data(), data.size())) << bypass;
        EXPECT_EQ(data, tree("JUCEPrivateData", 1, property("Bypass", 1, bypass ? 2 : 3), 0));
    }
    // The other scalar kinds JUCE writes for a property.
    const Bytes scalars = tree("JUCEPrivateData", 4,
                               join({ property("Int", 5, 1, 4), property("Int64", 9, 6, 8), property("Double", 9, 4, 8),
                                      property("On", 1, 2) }),
                               0);
    EXPECT_TRUE(tessmar_vst3_private_data_fits(scalars.data(), scalars.size()));
}

// Each of these made JUCE's reader overrun its stack, loop for minutes, or allocate what the count
// said; each is refused before it is read.
TEST(Vst3PrivateData, DepthCountsAndSizesBeyondWhatTheWrapperWritesAreRefused)
{
    // The wrapper's own form with two bits flipped in its property count: the count's length byte
    // says four bytes, and the count runs on into the property's name (1.9e9).
    Bytes flipped = wrapper_private_data(false);
    flipped[16] ^= 0x05;
    const Bytes five = join({ property("P0", 1, 3), property("P1", 1, 3), property("P2", 1, 3), property("P3", 1, 3),
                              property("P4", 1, 3) });
    // As many values as are kept, with names of 60 bytes: more bytes than the bound.
    const auto long_named = [](char last) { return property(std::string(59, 'n') + last, 9, 4, 8); };
    const Bytes four_long = join({ long_named('0'), long_named('1'), long_named('2'), long_named('3') });
    const std::string tag = "JUCEPrivateData";
    struct Case
    {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        { "100,000 nested trees", nested(100000) },
        { "a property count of 2^31 - 1", tree("JUCEPrivateData", 0x7fffffff, kBypassOff, 0) },
        { "two bits flipped in the property count", flipped },
        { "a negative property count", tree("JUCEPrivateData", -1, kBypassOff, 0) },
        { "more properties than the wrapper keeps", tree("JUCEPrivateData", 5, five, 0) },
        { "a child count of 2^31 - 1", tree("JUCEPrivateData", 1, kBypassOff, 0x7fffffff) },
        { "one child tree", tree("JUCEPrivateData", 1, kBypassOff, 1, tree("Child", 0, {}, 0)) },
        { "a string value", tree("JUCEPrivateData", 1, property("Bypass", 3, 5, 2), 0) },
        { "an array value", tree("JUCEPrivateData", 1, property("Bypass", 2, 7), 0) },
        { "a binary value of 2 GB", tree("JUCEPrivateData", 1, property("Bypass", 0x7fffffff, 8), 0) },
        { "a switch claiming more bytes", tree("JUCEPrivateData", 1, property("Bypass", 9, 3), 0) },
        { "an int cut short", tree("JUCEPrivateData", 1, property("Bypass", 5, 1, 2), 0) },
        { "a count of five bytes", join({ name("JUCEPrivateData"), { 5, 1, 0, 0, 0, 0 } }) },
        { "another tree's name", tree("Other", 1, kBypassOff, 0) },
        { "a name without its end", Bytes(tag.begin(), tag.end()) },
        { "an empty property name", tree("JUCEPrivateData", 1, property("", 1, 3), 0) },
        { "a property name of 100 bytes", tree("JUCEPrivateData", 1, property(std::string(100, 'n'), 1, 3), 0) },
        { "bytes after the tree", join({ kWrapperForm, { 0 } }) },
        { "the tree cut before its child count", Bytes(kWrapperForm.begin(), kWrapperForm.end() - 1) },
        { "one byte", { 'J' } },
        { "more than 256 bytes", tree("JUCEPrivateData", 4, four_long, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(tessmar_vst3_private_data_fits(c.data.data(), c.data.size()));
    }
    EXPECT_FALSE(tessmar_vst3_private_data_fits(nullptr, 0));
}

TEST(Vst3StateEnd, ThePluginsStateAndTheWrappersDataAreFoundWhereTheWrapperPutThem)
{
    size_t own = 1, offset = 1, size = 1;
    // A block without the wrapper's end is the plug-in's state alone.
    ASSERT_TRUE(tessmar_read_vst3_state_end(kOwnState.data(), kOwnState.size(), own, offset, size));
    EXPECT_EQ(own, kOwnState.size());
    EXPECT_EQ(size, 0u);

    const Bytes data = wrapper_private_data(true);
    const Bytes block = vst3_block(kOwnState, data);
    ASSERT_TRUE(tessmar_read_vst3_state_end(block.data(), block.size(), own, offset, size));
    EXPECT_EQ(own, kOwnState.size());
    EXPECT_EQ(offset, kOwnState.size() + 8);
    EXPECT_EQ(Bytes(block.begin() + std::ptrdiff_t(offset), block.begin() + std::ptrdiff_t(offset + size)), data);

    // An end with no data, and one around a plug-in state of no bytes.
    for (const auto& [own_state, tail] : { std::pair { kOwnState, Bytes {} }, std::pair { Bytes {}, data } })
    {
        const Bytes b = vst3_block(own_state, tail);
        ASSERT_TRUE(tessmar_read_vst3_state_end(b.data(), b.size(), own, offset, size));
        EXPECT_EQ(own, own_state.size());
        EXPECT_EQ(size, tail.size());
    }
}

// Data of another form is left unread, the plug-in's own state still restores; a damaged end
// restores nothing.
TEST(Vst3StateEnd, DamagedDataLeavesThePluginsStateAndADamagedEndLeavesNothing)
{
    for (const Bytes& bad : { nested(100000), tree("JUCEPrivateData", 0x7fffffff, kBypassOff, 0) })
    {
        const Bytes block = vst3_block(kOwnState, bad);
        size_t own = 0, offset = 1, size = 1;
        ASSERT_TRUE(tessmar_read_vst3_state_end(block.data(), block.size(), own, offset, size));
        EXPECT_EQ(own, kOwnState.size());
        EXPECT_EQ(size, 0u);
    }

    const Bytes good = vst3_block(kOwnState, wrapper_private_data(false));
    const size_t size_at = good.size() - 15 - 8;
    for (int bit = 0; bit < 64; ++bit)
    {
        SCOPED_TRACE("size bit " + std::to_string(bit));
        Bytes b = good;
        b[size_at + size_t(bit / 8)] ^= uint8_t(1u << (bit % 8));
        size_t own = 0, offset = 0, size = 0;
        EXPECT_FALSE(tessmar_read_vst3_state_end(b.data(), b.size(), own, offset, size));
    }
    // The zero bytes before the data are missing.
    Bytes b = good;
    b[kOwnState.size() + 3] = 1;
    size_t own = 0, offset = 0, size = 0;
    EXPECT_FALSE(tessmar_read_vst3_state_end(b.data(), b.size(), own, offset, size));
    // A size and the tag, without room for the zero bytes before the data.
    const Bytes bare = vst3_block({}, {});
    EXPECT_FALSE(tessmar_read_vst3_state_end(bare.data() + 4, bare.size() - 4, own, offset, size));
}

TEST(Lv2StateText, WhatTheClientWritesDecodesToTheSameBytes)
{
    juce::Random random(114);
    for (const size_t n : std::initializer_list<size_t> { 1, 2, 3, 4, 5, 6, 1000, 70001 })
    {
        SCOPED_TRACE(n);
        juce::MemoryBlock given(n);
        random.fillBitsRandomly(given.getData(), n);
        const juce::String text = given.toBase64Encoding();
        // The client stores the string with its terminating zero.
        juce::MemoryBlock got;
        ASSERT_TRUE(tessmar_lv2_state_from_text(text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, got));
        EXPECT_EQ(got, given);
        ASSERT_TRUE(tessmar_lv2_state_from_text(text.toRawUTF8(), text.getNumBytesAsUTF8(), got));
        EXPECT_EQ(got, given);
    }
}

// Each prefix that once threw std::bad_alloc out of the restore, and the damage around it: the block
// stays as it was.
TEST(Lv2StateText, CountsAndTextsTheClientDoesNotWriteAreRefused)
{
    const juce::String ten = juce::MemoryBlock("0123456789", 10).toBase64Encoding();
    const juce::String body = ten.fromFirstOccurrenceOf(".", false, false);
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "a count of -1", "-1." + body.toStdString() },
        { "a count of -7000", "-7000." + body.toStdString() },
        { "a count of 3000000000", "3000000000." + body.toStdString() },
        { "a count of 4294967295", "4294967295." + body.toStdString() },
        { "a count of 2^31 - 1", "2147483647." + body.toStdString() },
        { "a count beyond the largest state", "16777217." + body.toStdString() },
        { "a count of 20 digits", "18446744073709551615." + body.toStdString() },
        { "a count of 0", "0." },
        { "a count with a sign", "+10." + body.toStdString() },
        { "a count with a space", " 10." + body.toStdString() },
        { "no count", "." + body.toStdString() },
        { "letters for a count", "ten." + body.toStdString() },
        { "no dot", "10" },
        { "nothing", "" },
        { "a text cut short", ten.dropLastCharacters(1).toStdString() },
        { "a text longer than the count", ten.toStdString() + "A" },
        { "a character outside the alphabet", ten.dropLastCharacters(1).toStdString() + "/" },
        { "a zero inside the text", ten.dropLastCharacters(3).toStdString() + std::string(1, '\0') + "AA" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::MemoryBlock block("kept", 4);
        EXPECT_FALSE(tessmar_lv2_state_from_text(c.text.data(), c.text.size(), block));
        EXPECT_EQ(block, juce::MemoryBlock("kept", 4));
    }
    juce::MemoryBlock block;
    EXPECT_FALSE(tessmar_lv2_state_from_text(nullptr, 10, block));
}
