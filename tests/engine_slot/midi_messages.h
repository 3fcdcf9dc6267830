// The three-byte MIDI messages of a buffer with their sample positions, comparable and printable.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

namespace slot_test
{

// Flattens a buffer's three-byte messages into plain values, so a test can compare whole lists
// with == and gtest can print a mismatch through operator<<.
struct Msg
{
    int sample;
    std::array<int, 3> bytes;
    bool operator==(const Msg& o) const { return sample == o.sample && bytes == o.bytes; }
};

inline std::ostream& operator<<(std::ostream& os, const Msg& m)
{
    // The bytes print in hex; the closing std::dec keeps later numbers on the stream decimal.
    return os << "@" << m.sample << " " << std::hex << m.bytes[0] << " " << m.bytes[1] << " " << m.bytes[2] << std::dec;
}

inline std::vector<Msg> messages(const juce::MidiBuffer& midi)
{
    std::vector<Msg> out;
    for (const auto meta : midi)
    {
        EXPECT_EQ(meta.numBytes, 3);
        out.push_back({ meta.samplePosition, { meta.data[0], meta.data[1], meta.data[2] } });
    }
    return out;
}

} // namespace slot_test
