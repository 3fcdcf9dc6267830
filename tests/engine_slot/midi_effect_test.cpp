// The MIDI effect: exact bytes and sample positions of controller and pitch-bend messages,
// thinning, the fast-move rule, sending only changed data values, ACTIVE gating and the output
// switch.
#include "midi_messages.h"
#include "slot_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

// The data value a message carries for v: the step index with 127 steps (126 for a value constant
// over the sub-block), or the 14-bit pitch-bend value.
int data_value(float v, bool bend, bool per_sample)
{
    if (bend)
        return std::min(static_cast<int>(std::floor((v + 1.0f / 32768.0f) * 16384.0f)), 16383);
    const float k = per_sample ? 127.0f : 126.0f;
    return static_cast<int>(std::floor((v + 0.5f / k) * k));
}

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
    // RATE 0.5 (step 3: every 8 samples), slow rise: a message where the 7-bit value has moved, at
    // most one per 8 samples. The value reaches 65, 66, 67 and 68 at samples 16, 32, 48 and 63.
    {
        MidiRig rig;
        rig.set(RATE, 0.5f);
        rig.set_per_sample(VALUE, [](int k) { return 0.5f + 0.0005f * static_cast<float>(k); });
        EXPECT_EQ(rig.block(64, 64), (std::vector<Msg> { { 64, { 0xB0, 7, 64 } },
                                                         { 80, { 0xB0, 7, 65 } },
                                                         { 96, { 0xB0, 7, 66 } },
                                                         { 112, { 0xB0, 7, 67 } },
                                                         { 127, { 0xB0, 7, 68 } } }));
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

// A value that holds sends nothing after its first message, also when it wanders inside one step of
// the message's resolution (7 bits, 14 for pitch bend); a moving one sends at most one message per
// change of the data value and never the value of the message before it; within a sub-block that
// moves slowly, messages are at least a thinning step apart.
TEST(MidiEffect, SendsOnlyWhenTheDataValueChanges)
{
    struct Row
    {
        const char* what;
        bool bend;
        float rate; // RATE parameter: the thinning step is 2^(6 rate) samples
        bool per_sample;
        float (*value)(int t); // t: sample since the start of the run
        int min_messages;      // over the whole run
        int max_messages;
    };
    const Row rows[] = {
        { "held controller", false, 0.5f, false, [](int) { return 0.3f; }, 1, 1 },
        { "held per-sample controller", false, 0.0f, true, [](int) { return 0.3f; }, 1, 1 },
        { "controller wandering inside one step", false, 0.0f, true,
          [](int t) { return 0.503937f + 0.003f * std::sin(0.01f * static_cast<float>(t)); }, 1, 1 },
        { "sub-block values wandering inside one step", false, 0.5f, false,
          [](int t) { return 0.5f + 0.003f * static_cast<float>((t / 64) % 2); }, 1, 1 },
        { "pitch bend wandering inside one step", true, 0.0f, true,
          [](int t) { return 0.5f + 0.00002f * std::sin(0.01f * static_cast<float>(t)); }, 1, 1 },
        // 0.25 to 0.75 over the run: 64 steps of 127, 63 of 126.
        { "slow controller ramp", false, 0.5f, true,
          [](int t) { return 0.25f + 0.5f * static_cast<float>(t) / 64000.0f; }, 60, 66 },
        { "slow controller ramp, constant per sub-block", false, 0.0f, false,
          [](int t) { return 0.25f + 0.5f * static_cast<float>(t / 64 * 64) / 64000.0f; }, 60, 66 },
        { "slow pitch-bend ramp", true, 0.5f, true,
          [](int t) { return 0.25f + 0.01f * static_cast<float>(t) / 64000.0f; }, 100, 8000 },
        { "fast controller sweeps", false, 1.0f, true,
          [](int t) { return std::abs(static_cast<float>(t % 512) / 256.0f - 1.0f); }, 2000, 64000 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        MidiRig rig;
        rig.set(CC, row.bend ? 0.0f : 7.0f / 127.0f);
        rig.set(RATE, row.rate);
        const int step = 1 << static_cast<int>(std::lround(row.rate * 6.0f));
        int messages = 0, changes = 0;
        int last_data = -1, last_sent = -1;
        for (int t0 = 0; t0 < 64000; t0 += 64)
        {
            if (row.per_sample)
                rig.set_per_sample(VALUE, [&](int k) { return row.value(t0 + k); });
            else
                rig.set(VALUE, row.value(t0));
            for (int k = 0; k < (row.per_sample ? 64 : 1); ++k)
            {
                const int data = data_value(row.value(t0 + k), row.bend, row.per_sample);
                changes += data != last_data ? 1 : 0;
                last_data = data;
            }
            const bool fast = row.per_sample && std::fabs(row.value(t0) - row.value(t0 + 63)) > 0.037f;
            int previous_sample = -1;
            for (const Msg& m : rig.block(64, t0))
            {
                const int sent = row.bend ? m.bytes[1] + 128 * m.bytes[2] : m.bytes[2];
                EXPECT_NE(sent, last_sent) << m;
                if (!fast && previous_sample >= 0)
                {
                    EXPECT_GE(m.sample - previous_sample, step) << m;
                }
                previous_sample = m.sample;
                last_sent = sent;
                ++messages;
            }
        }
        EXPECT_GE(messages, row.min_messages);
        EXPECT_LE(messages, row.max_messages);
        EXPECT_LE(messages, changes) << "at most one message per change";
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
