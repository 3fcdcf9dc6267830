// The MIDI effect: exact bytes and sample positions of controller and pitch-bend messages,
// thinning, the fast-move rule, ACTIVE gating and the output switch.
#include "midi_messages.h"
#include "slot_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using slot_test::Msg;
using slot_test::SlotRig;

namespace
{

enum P
{
    VALUE,
    CC,
    CH,
    ACTIVE,
    RATE = 9
};

struct MidiRig : SlotRig
{
    MidiRig()
        : SlotRig(19)
    {
        slot->set_MIDI_ENABLE(true);
        set(ACTIVE, 1.0f);
        set(CC, 7.0f / 127.0f);
        set(CH, 0.0f);
        set(RATE, 0.0f);
    }

    std::vector<Msg> block(int n = 64, int start = 0)
    {
        midi.clear();
        float l[64] = {}, r[64] = {};
        run(l, r, n, false, start);
        return slot_test::messages(midi);
    }
};

} // namespace

TEST(MidiEffect, ConstantValueSendsOnceAtTheSubBlockStart)
{
    MidiRig rig;
    rig.set(VALUE, 0.5f);
    EXPECT_EQ(rig.block(64, 128), (std::vector<Msg> { { 128, { 0xB0, 7, 63 } } })); // 126 steps
    EXPECT_TRUE(rig.block(64, 192).empty());
    rig.set(CH, 1.0f); // channel 16; an unchanged value is not sent again
    EXPECT_TRUE(rig.block().empty());
    rig.set(VALUE, 0.25f);
    EXPECT_EQ(rig.block(), (std::vector<Msg> { { 0, { 0xBF, 7, 32 } } }));
}

TEST(MidiEffect, MessageBytesByMode)
{
    struct Row
    {
        const char* what;
        float value;
        bool per_sample;
        float cc;
        Msg expected;
    };
    const Row rows[] = {
        { "per-sample controller: 127 steps", 0.5f, true, 7.0f / 127.0f, { 0, { 0xB0, 7, 64 } } },
        { "pitch bend centre", 0.5f, false, 0.0f, { 0, { 0xE0, 0x00, 0x40 } } },
        { "pitch bend top", 1.0f, false, 0.0f, { 0, { 0xE0, 0x7F, 0x7F } } },
        { "pitch bend bottom", 0.0f, false, 0.0f, { 0, { 0xE0, 0x00, 0x00 } } },
        { "controller 127 at the top", 1.0f, false, 1.0f, { 0, { 0xB0, 127, 126 } } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        MidiRig rig;
        rig.set(CC, row.cc);
        if (row.per_sample)
            rig.set_per_sample(VALUE, [&](int) { return row.value; });
        else
            rig.set(VALUE, row.value);
        EXPECT_EQ(rig.block(), (std::vector<Msg> { row.expected }));
    }
}

TEST(MidiEffect, ThinningAndFastMoves)
{
    // RATE 1.0 (every 64 samples) and a slow rise: one message at sample 0.
    {
        MidiRig rig;
        rig.set(RATE, 1.0f);
        rig.set_per_sample(VALUE, [](int k) { return 0.5f + 0.0005f * static_cast<float>(k); });
        EXPECT_EQ(rig.block(), (std::vector<Msg> { { 0, { 0xB0, 7, 64 } } }));
    }
    // RATE 0.5 (step 3: every 8 samples), slow rise: samples 0, 8, ..., 56.
    {
        MidiRig rig;
        rig.set(RATE, 0.5f);
        rig.set_per_sample(VALUE, [](int k) { return 0.5f + 0.0005f * static_cast<float>(k); });
        const auto msgs = rig.block(64, 64);
        ASSERT_EQ(msgs.size(), 8u);
        for (size_t m = 0; m < msgs.size(); ++m)
        {
            const int i = static_cast<int>(m) * 8;
            EXPECT_EQ(msgs[m].sample, 64 + i);
            EXPECT_EQ(msgs[m].bytes[2], static_cast<int>((0.5f + 0.0005f * i + 1.0f / 254.0f) * 127.0f));
        }
    }
    // A fast move (more than 0.037 over the sub-block) sends every changed sample despite RATE.
    {
        MidiRig rig;
        rig.set(RATE, 1.0f);
        rig.set_per_sample(VALUE, [](int k) { return static_cast<float>(k / 4) * 0.01f; });
        const auto msgs = rig.block();
        ASSERT_EQ(msgs.size(), 16u);
        for (size_t m = 0; m < msgs.size(); ++m)
            EXPECT_EQ(msgs[m].sample, static_cast<int>(m) * 4);
    }
}

TEST(MidiEffect, ActiveOffOrOutputDisabledSendsNothingAndKeepsState)
{
    MidiRig rig;
    rig.set(VALUE, 0.5f);
    rig.set(ACTIVE, 0.5f);
    EXPECT_TRUE(rig.block().empty());
    EXPECT_EQ(rig.slot->MIDI_LAST_VALUES[1], -1.0f);
    EXPECT_EQ(rig.slot->MIDI_LAST_SENT, -1.0f);

    // Silent blocks driven by the editor: the switch is off, nothing is sent.
    rig.set(ACTIVE, 1.0f);
    rig.slot->set_MIDI_ENABLE(false);
    EXPECT_TRUE(rig.block().empty());
    EXPECT_EQ(rig.slot->MIDI_LAST_SENT, -1.0f);
    // Back inside the host's audio callback: the value goes out.
    rig.slot->set_MIDI_ENABLE(true);
    EXPECT_EQ(rig.block().size(), 1u);
}
