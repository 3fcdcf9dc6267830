// Live Control: key gestures on scripted key states become exact MIDI messages at their positions in
// the host block. No window system is involved: the key state comes from an injected source.
#include "Turnix_FX_oldFilter.h"
#include "midi_messages.h"
#include "slot_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using slot_test::messages;
using slot_test::Msg;

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

Msg cc(int sample, int controller, int value)
{
    return { sample, { 0xB0, controller, value } };
}

// The effect past its start-up blocks, driven one sub-block at a time with scripted keys.
struct Live
{
    explicit Live(int song = 0, int marker = 0, bool record = false, double level = 0.8538)
        : fx(kRate)
    {
        fx.key_source = &keys;
        float l[kBlock] = {}, r[kBlock] = {};
        for (int i = 0; i < 10; ++i)
            fx.process(l, r, kBlock, midi, 0, true, song, marker, record, level);
        EXPECT_TRUE(midi.isEmpty());
    }

    // Runs `blocks` sub-blocks with the keys as given; the sub-block sits at `p` in its host block.
    // Returns the messages of every sub-block that sent any, each tagged with its block number.
    std::vector<std::pair<int, std::vector<Msg>>> run(int blocks, bool up, bool down, int p = 0)
    {
        std::vector<std::pair<int, std::vector<Msg>>> sent;
        for (int b = 0; b < blocks; ++b)
        {
            keys.publish(up, down);
            midi.clear();
            float l[kBlock] = {}, r[kBlock] = {};
            fx.process(l, r, kBlock, midi, p, true, 0, 0, false, 0.0);
            if (!midi.isEmpty())
                sent.emplace_back(clock, messages(midi));
            ++clock;
        }
        return sent;
    }

    // A tap: held for about 50 ms, then released and left alone for 600 ms (the single-press window
    // closes after 430 ms). Returns everything sent meanwhile.
    std::vector<Msg> tap(bool up_held = false, int p = 0)
    {
        std::vector<Msg> all;
        for (auto& [b, m] : run(38, up_held, true, p))
            all.insert(all.end(), m.begin(), m.end());
        for (auto& [b, m] : run(450, up_held, false, p))
            all.insert(all.end(), m.begin(), m.end());
        return all;
    }

    // Two taps 100 ms apart, then a pause.
    std::vector<Msg> double_tap(bool up_held)
    {
        std::vector<Msg> all;
        auto add = [&all](const std::vector<std::pair<int, std::vector<Msg>>>& s)
        {
            for (auto& [b, m] : s)
                all.insert(all.end(), m.begin(), m.end());
        };
        add(run(30, up_held, true));
        add(run(75, up_held, false));
        add(run(30, up_held, true));
        add(run(450, up_held, false));
        return all;
    }

    Live_Key_State keys;
    Turnix_FX_oldFilter fx;
    juce::MidiBuffer midi;
    int clock = 0;
};

} // namespace

TEST(LiveControl, FirstTapStartsTheSongAndTheNextStepsTheMarker)
{
    Live live;
    const int p = 200;
    const std::vector<Msg> start = live.tap(false, p);
    const std::vector<Msg> expected = {
        cc(p, 27, 127),
        cc(p, 28, 108),
        cc(p + 2, 27, 0),
        { p + 4, { 0x90, 0, 64 } },
        { p + 6, { 0x80, 0, 64 } },
        cc(p + 8, 30, 127),
        cc(p + 10, 30, 0),
        cc(p + 12, 31, 127),
        cc(p + 14, 31, 0),
    };
    EXPECT_EQ(start, expected);
    EXPECT_FALSE(live.fx.armed);

    EXPECT_EQ(live.tap(false, 10), (std::vector<Msg> { { 10, { 0x90, 1, 64 } }, { 12, { 0x80, 1, 64 } } }));
    EXPECT_EQ(live.fx.marker, 1);
}

TEST(LiveControl, StartOnALaterSongUsesItsChannelAndSkipsThePulseOf30)
{
    Live live(2, 3);
    const std::vector<Msg> expected = {
        cc(0, 27, 127),         cc(0, 28, 108),  cc(2, 27, 0),  { 4, { 0x92, 3, 64 } },
        { 6, { 0x82, 3, 64 } }, cc(12, 31, 127), cc(14, 31, 0),
    };
    EXPECT_EQ(live.tap(), expected);
}

TEST(LiveControl, HoldingPageDownArmsTheNextSongThenResetsAndStops)
{
    Live live;
    live.tap(); // started: not armed
    const int per_second = static_cast<int>(kRate / kBlock);
    auto sent = live.run(4 * per_second, false, true);
    // Action 0 sends nothing; the reset at about 3.5 s sends its messages once.
    ASSERT_EQ(sent.size(), 1u);
    const double seconds = (sent[0].first - 488) / static_cast<double>(per_second);
    EXPECT_NEAR(seconds, 3.5, 0.05);
    const std::vector<Msg> reset = {
        cc(0, 29, 127), cc(2, 29, 0),  { 4, { 0x90, 0, 64 } }, { 6, { 0x80, 0, 64 } },
        cc(8, 27, 127), cc(10, 27, 0), cc(12, 31, 127),        cc(12, 31, 0),
    };
    EXPECT_EQ(sent[0].second, reset);
    EXPECT_TRUE(live.fx.armed);
    EXPECT_EQ(live.fx.song, 0);
    EXPECT_EQ(live.fx.marker, 0);
    EXPECT_TRUE(live.run(per_second, false, false).empty());
}

TEST(LiveControl, HoldArmsTheNextSongAfterAboutOneSecond)
{
    Live live;
    live.tap();
    const int per_second = static_cast<int>(kRate / kBlock);
    int armed_at = -1;
    for (int b = 0; b < 2 * per_second && armed_at < 0; ++b)
    {
        live.run(1, false, true);
        if (live.fx.armed)
            armed_at = b;
    }
    EXPECT_NEAR(armed_at / static_cast<double>(per_second), 1.1, 0.02);
    EXPECT_EQ(live.fx.song, 1);
    EXPECT_EQ(live.fx.marker, 0);
    EXPECT_EQ(live.fx.pending_announcement, 12);
}

TEST(LiveControl, WithPageUpHeldTapsRecordDoubleTapsUndoThenClear)
{
    Live live;
    EXPECT_EQ(live.tap(true), (std::vector<Msg> { cc(0, 25, 127), cc(0, 32, 127), cc(2, 25, 0), cc(2, 32, 0) }));
    EXPECT_TRUE(live.fx.recording);
    EXPECT_EQ(live.tap(true), (std::vector<Msg> { cc(0, 25, 127), cc(2, 25, 0) }));
    EXPECT_FALSE(live.fx.recording);
    EXPECT_EQ(live.double_tap(true), (std::vector<Msg> { cc(0, 26, 127), cc(2, 26, 0) }));
    EXPECT_EQ(live.double_tap(true), (std::vector<Msg> { cc(0, 27, 127), cc(2, 27, 0) }));
    // Releasing Page Up forgets the undo: the next double tap undoes again.
    live.run(5, false, false);
    EXPECT_EQ(live.double_tap(true), (std::vector<Msg> { cc(0, 26, 127), cc(2, 26, 0) }));
}

TEST(LiveControl, LevelModeLowersRaisesAndResetsTheLevel)
{
    Live live;
    const int per_second = static_cast<int>(kRate / kBlock);
    // Hold with Page Up down: level mode, nothing sent.
    EXPECT_TRUE(live.run(per_second * 3 / 2, true, true).empty());
    EXPECT_TRUE(live.run(10, true, false).empty());
    EXPECT_TRUE(live.fx.level_mode);
    // 0.8538 - 0.01 = 0.8438: floor((0.8438 + 1/254) x 127) = 107.
    EXPECT_EQ(live.tap(true), (std::vector<Msg> { cc(0, 28, 107) }));
    EXPECT_EQ(live.double_tap(true), (std::vector<Msg> { cc(0, 28, 108) }));
    std::vector<Msg> reset;
    for (auto& [b, m] : live.run(per_second * 3 / 2, true, true))
        reset.insert(reset.end(), m.begin(), m.end());
    EXPECT_EQ(reset, (std::vector<Msg> { cc(0, 28, 108) }));
    EXPECT_DOUBLE_EQ(live.fx.level, 0.8538);

    // Releasing Page Up leaves level mode with announcement 31: the next block copies left into right.
    live.run(1, true, false);
    live.run(1, false, false);
    EXPECT_FALSE(live.fx.level_mode);
    EXPECT_EQ(live.fx.pending_announcement, 31);
    float l[kBlock], r[kBlock];
    for (int i = 0; i < kBlock; ++i)
    {
        l[i] = std::sin(0.1f * static_cast<float>(i));
        r[i] = -1.0f;
    }
    live.keys.publish(false, false);
    live.fx.process(l, r, kBlock, live.midi, 0, true, 0, 0, false, 0.0);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(r[i], l[i]);
    EXPECT_EQ(live.fx.pending_announcement, -1);
}

TEST(LiveControl, LevelValuesStayInRange)
{
    struct Case
    {
        double level;
        int action;
        int expected;
    };
    for (const Case c : { Case { 1.0, 7, 127 }, Case { 0.995, 7, 127 }, Case { 0.0, 6, 0 }, Case { 0.005, 6, 0 },
                          Case { 0.5, 9, 64 } })
    {
        Live live;
        live.fx.level = c.level;
        live.midi.clear();
        live.fx.Send_LIVE_CONTROL_Message(live.midi, 5, c.action);
        EXPECT_EQ(messages(live.midi), (std::vector<Msg> { cc(5, 28, c.expected) })) << c.level << " " << c.action;
        EXPECT_GE(live.fx.level, 0.0);
        EXPECT_LE(live.fx.level, 1.0);
    }
}

TEST(LiveControl, QuietCases)
{
    // A Page Up tap alone sends nothing.
    {
        Live live;
        EXPECT_TRUE(live.run(38, true, false).empty());
        EXPECT_TRUE(live.run(450, false, false).empty());
    }
    // Song 15: the next-song action changes nothing and announces nothing.
    {
        Live live(15);
        live.fx.pending_announcement = -1;
        live.fx.announcement_timer = 0.0;
        live.fx.Send_LIVE_CONTROL_Message(live.midi, 0, 0);
        EXPECT_EQ(live.fx.song, 15);
        EXPECT_EQ(live.fx.pending_announcement, -1);
        EXPECT_TRUE(live.midi.isEmpty());
    }
    // A Page Up double tap while armed goes back one song, silently.
    {
        Live live(3);
        std::vector<Msg> all;
        for (auto& [b, m] : live.run(30, true, false))
            all.insert(all.end(), m.begin(), m.end());
        for (auto& [b, m] : live.run(60, false, false))
            all.insert(all.end(), m.begin(), m.end());
        for (auto& [b, m] : live.run(30, true, false))
            all.insert(all.end(), m.begin(), m.end());
        EXPECT_TRUE(all.empty());
        EXPECT_EQ(live.fx.song, 2);
    }
}

TEST(LiveControl, SwitchedOffItNeitherSendsNorCountsStartUpBlocks)
{
    Live_Key_State keys;
    Turnix_FX_oldFilter fx(kRate);
    fx.key_source = &keys;
    juce::MidiBuffer midi;
    float l[kBlock] = {}, r[kBlock] = {};
    keys.publish(false, true);
    for (int b = 0; b < 2000; ++b)
        fx.process(l, r, kBlock, midi, 0, false, 4, 5, true, 0.3);
    EXPECT_TRUE(midi.isEmpty());
    EXPECT_EQ(fx.startup_blocks_left, 10);
    EXPECT_EQ(fx.key_page_down->state, 0);
}

TEST(LiveControl, KeyAnalyserGestureTimes)
{
    // Result and the call at which it comes, for n = 64 at 48 kHz (4/3 ms a call).
    Key_Analyser k(kRate);
    auto first_result = [&k](bool down, int calls, int& at)
    {
        for (int c = 0; c < calls; ++c)
            if (const int r = k.Process_Key(down, 64); r != 0)
            {
                at = c;
                return r;
            }
        at = -1;
        return 0;
    };
    int at = 0;
    EXPECT_EQ(first_result(true, 2000, at), Key_Analyser::hold);
    EXPECT_EQ(at, 825); // elapsed passes 2,200 ms at two steps a call
    EXPECT_EQ(first_result(true, 3000, at), Key_Analyser::long_hold);
    EXPECT_EQ(at, 1799); // and 7,000 ms
    EXPECT_EQ(first_result(false, 10, at), 0);
    EXPECT_EQ(k.state, 0);
    // Press, release: the single press comes once 430 ms have passed since the press.
    EXPECT_EQ(first_result(true, 10, at), 0);
    EXPECT_EQ(first_result(false, 1000, at), Key_Analyser::single_press);
    EXPECT_EQ(at, 303);
}

TEST(LiveControl, SlotAdoptsItsParametersForTenBlocksThenSendsAtTheSubBlockStart)
{
    slot_test::SlotRig rig(9, kRate);
    rig.set(11, 1.0f);
    rig.set(1, 2.0f / 15.0f);
    rig.set(2, 0.0f);
    rig.set(3, 0.0f);
    rig.set_per_sample(6, [](int k) { return 0.01f * static_cast<float>(k); });
    Live_Key_State keys;
    rig.slot->set_Key_State(&keys);
    // Keys pressed during the start-up blocks are not analysed at all.
    keys.publish(false, true);
    float l[kBlock] = {}, r[kBlock] = {};
    for (int b = 0; b < 10; ++b)
        rig.run(l, r, kBlock, false, 128);
    EXPECT_TRUE(rig.midi.isEmpty());
    EXPECT_NEAR(rig.slot->FX_LIVE_CONTROL->level, 0.63, 1e-6); // the last value of a per-sample "Level"
    EXPECT_EQ(rig.slot->FX_LIVE_CONTROL->song, 2);

    // The key is still down: no press was seen. A tap goes out at the sub-block's start.
    for (int b = 0; b < 450; ++b)
        rig.run(l, r, kBlock, false, 128);
    EXPECT_TRUE(rig.midi.isEmpty());
    keys.publish(false, false);
    rig.run(l, r, kBlock, false, 128);
    keys.publish(false, true);
    for (int b = 0; b < 30; ++b)
        rig.run(l, r, kBlock, false, 128);
    keys.publish(false, false);
    for (int b = 0; b < 450 && rig.midi.isEmpty(); ++b)
        rig.run(l, r, kBlock, false, 128);
    keys.publish(false, false);
    const std::vector<Msg> got = messages(rig.midi);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), cc(128, 27, 127));
    EXPECT_EQ(got[3], (Msg { 132, { 0x92, 0, 64 } }));
    EXPECT_TRUE(rig.slot->get_is_active());
}
