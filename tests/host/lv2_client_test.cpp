// What the LV2 client makes of a host's MIDI floods and hostile values, through the LV2 C interface
// itself (tests/support/raw_lv2.h): the host writes its sequence and reads back what the plug-in sends.
#include "built_lv2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace tessmar_raw_lv2;

// `count` messages spread over a run of `frames`, in frame order, several on one frame where there
// are more messages than frames: notes, controllers, channel pressure and now and then a
// system-exclusive message, each different from its neighbours, all on the first channel (the second
// channel's program changes switch presets).
std::vector<MidiEvent> flood(int count, int frames)
{
    std::vector<MidiEvent> events;
    events.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        const auto frame = int64_t(i) * frames / std::max(count, 1);
        const auto a = uint8_t(i % 128), b = uint8_t(1 + (i / 128) % 127);
        switch (i % 4)
        {
            case 0:
                events.push_back({ frame, { 0x90, a, b } });
                break;
            case 1:
                events.push_back({ frame, { 0xB0, a, b } });
                break;
            case 2:
                events.push_back({ frame, { 0xD0, a } });
                break;
            default:
                if (i % 1000 == 3)
                    events.push_back({ frame, { 0xF0, 0x7D, a, b, 0xF7 } });
                else
                    events.push_back({ frame, { 0x80, a, b } });
        }
    }
    return events;
}

} // namespace

// A run's MIDI reaches the plug-in whole, in order and at its frames, however many messages it holds:
// the plug-in passes the host's messages on to its output, which holds exactly the ones sent. A host
// that breaks the sequence's time order still has its messages placed by their frames, each after
// those of its frame that came before it.
TEST(HostLv2Midi, AFloodOfMessagesArrivesWholeInOrderAtItsFrames)
{
    constexpr int frames = 512;
    struct Case
    {
        int count;
        bool reversed;
    };
    for (const auto c :
         { Case { 0, false }, Case { 1000, false }, Case { 4000, false }, Case { 16000, false }, Case { 1000, true } })
    {
        SCOPED_TRACE(testing::Message() << c.count << " messages" << (c.reversed ? ", in reverse frame order" : ""));
        BuiltLv2 host(frames);
        ASSERT_TRUE(host.ready());
        RawLv2Host::Transport t { 0, false, 120.0 };
        host.play(t, double(frames) / kRate);
        // The plug-in's MIDI slot sends its value in the first run, and afterwards only a change of it.
        host.play(t, double(frames) / kRate);
        ASSERT_TRUE(host.midi_out().empty());

        auto sent = flood(c.count, frames);
        if (c.reversed)
            std::reverse(sent.begin(), sent.end());
        // Each message goes after those of its frame that the host wrote before it.
        auto expected = sent;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const MidiEvent& x, const MidiEvent& y) { return x.frame < y.frame; });
        host.send_midi(sent);
        host.play(t, double(frames) / kRate);
        const auto& got = host.midi_out();
        ASSERT_EQ(got.size(), expected.size());
        size_t first_wrong = got.size();
        for (size_t i = 0; i < got.size() && first_wrong == got.size(); ++i)
            if (!(got[i] == expected[i]))
                first_wrong = i;
        EXPECT_EQ(first_wrong, got.size()) << "first differing message " << first_wrong;
    }
}

// Hostile values from a host: NaN names no value and the parameter keeps the one it had; infinities
// and values past a range's ends hold at its ends. Nothing the plug-in hands back is NaN or out of
// range: neither every value it sends after a program change (here the host restores the state it
// just saved) nor its state, read through a second instance that takes it and tells its values.
TEST(HostLv2Values, AHostileValueIsKeptOrHeldAtTheRangeAndNeverComesBack)
{
    struct Parameter
    {
        const char* id;
        float min, max, before;
    };
    // A continuous parameter, two choices and a switch.
    const Parameter parameters[] = { { "Morph", 0.0f, 100.0f, 25.0f },
                                     { "Level_20Amplitude", 0.0f, 100.0f, 40.0f },
                                     { "Retime_20Rate", 0.0f, 24.0f, 3.0f },
                                     { "Chaos_20Voro", 0.0f, 99.0f, 7.0f },
                                     { "Tess_20Level", 0.0f, 1.0f, 1.0f } };
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    enum class Becomes
    {
        before,
        min,
        max
    };
    struct Case
    {
        const char* what;
        float (*value)(const Parameter&);
        Becomes becomes;
    };
    const Case cases[] = {
        { "NaN", [](const Parameter&) { return nan; }, Becomes::before },
        { "NaN with its sign set", [](const Parameter&) { return -nan; }, Becomes::before },
        { "+inf", [](const Parameter&) { return inf; }, Becomes::max },
        { "-inf", [](const Parameter&) { return -inf; }, Becomes::min },
        { "1e9", [](const Parameter&) { return 1e9f; }, Becomes::max },
        { "-1e9", [](const Parameter&) { return -1e9f; }, Becomes::min },
        { "one past the top", [](const Parameter& p) { return p.max + 1.0f; }, Becomes::max },
        { "one below the bottom", [](const Parameter& p) { return p.min - 1.0f; }, Becomes::min },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BuiltLv2 host;
        ASSERT_TRUE(host.ready());
        RawLv2Host::Transport t { 0, false, 120.0 };
        host.play(t, double(kBlock) / kRate);
        for (const auto& p : parameters)
            host.set(p.id, p.before);
        host.play(t, 2.0 * kBlock / kRate);
        for (const auto& p : parameters)
            host.set(p.id, c.value(p));
        host.play(t, 2.0 * kBlock / kRate);
        const size_t sent_before = host.heard_in_order().size();
        const auto state = host.save_state();
        ASSERT_EQ(host.restore_state(state), LV2_STATE_SUCCESS);
        host.play(t, 2.0 * kBlock / kRate);
        ASSERT_GT(host.heard_in_order().size(), sent_before);
        for (const auto& [id, value] : host.heard_in_order())
        {
            EXPECT_TRUE(std::isfinite(value)) << id;
        }

        BuiltLv2 second;
        ASSERT_TRUE(second.ready());
        ASSERT_EQ(second.restore_state(state), LV2_STATE_SUCCESS);
        second.play(t, double(kBlock) / kRate);
        for (const auto& p : parameters)
        {
            SCOPED_TRACE(p.id);
            const float expected = c.becomes == Becomes::before ? p.before : c.becomes == Becomes::min ? p.min : p.max;
            ASSERT_EQ(host.heard().count(p.id), 1u);
            EXPECT_EQ(host.heard().at(p.id), expected);
            ASSERT_EQ(second.heard().count(p.id), 1u);
            EXPECT_EQ(second.heard().at(p.id), expected);
        }
    }
}
