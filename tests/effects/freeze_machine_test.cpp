// The freeze machine on rendered audio: a held tone's spectrum stays after the input has changed,
// the freeze position follows the freeze time, the scan windows, dry/wet and the on/off fade; then
// types 16 and 91 in their slots: which parameter feeds which input and the MIDI trigger rule.
#include "RZ_FreezeMachine.h"
#include "chain_fixture.h"
#include "rz_value.h"
#include "slot_rig.h"
#include "tone_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <numbers>

using effect_test::amplitude_at;
using effect_test::Value;

namespace
{

constexpr double kRate = 48000.0;

double rms(const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += static_cast<double>(v) * v;
    return std::sqrt(s / static_cast<double>(x.size()));
}

// A machine with its inputs; `block` renders one block of a sine (or silence for freq 0).
struct Machine
{
    RZ_FreezeMachine m { kRate, 64 };
    Value freeze { 0.0f };
    Value levels[4] { Value(1.0f), Value(1.0f), Value(1.0f), Value(1.0f) };
    Value scan { 0.0f };
    Value dry_wet { 1.0f };
    float time = 0.0f;
    float width = 0.0f;
    bool on = true;
    RZ_FreezeMachine::VoiceSettings voice[4];
    long clock = 0;

    void block(float* l, float* r, long n = 64)
    {
        const RZ_Pair lv[4] = { levels[0].pair(), levels[1].pair(), levels[2].pair(), levels[3].pair() };
        m.filter_FreezeMachine(l, r, freeze.pair(), voice[0], lv, time, scan.pair(), width, voice[1], voice[2],
                               voice[3], -1, dry_wet.pair(), on, n);
    }

    // Renders `samples` of a sine of `freq` Hz at amplitude 0.5; returns the left output.
    std::vector<float> render(double freq, long samples)
    {
        std::vector<float> out;
        out.reserve(static_cast<size_t>(samples));
        for (long done = 0; done < samples; done += 64)
        {
            float l[64], r[64];
            for (int i = 0; i < 64; ++i, ++clock)
                l[i] = r[i] = static_cast<float>(
                    0.5 * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(clock) / kRate));
            block(l, r);
            for (int i = 0; i < 64; ++i)
            {
                EXPECT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
                out.push_back(l[i]);
            }
        }
        return out;
    }
};

std::vector<float> slice(const std::vector<float>& x, double from_s, double to_s)
{
    return std::vector<float>(x.begin() + static_cast<long>(from_s * kRate),
                              x.begin() + static_cast<long>(to_s * kRate));
}

} // namespace

TEST(FreezeMachine, HeldToneKeepsItsSpectrumAfterTheInputChanges)
{
    Machine fm;
    // The analysis window (4,096 samples) fills with the tone before the freeze control goes up, so
    // every slot holds the steady tone rather than its onset.
    fm.render(1000.0, static_cast<long>(kRate / 5));
    fm.freeze.set(1.0f);
    fm.render(1000.0, static_cast<long>(kRate)); // capture a 1 kHz tone
    EXPECT_EQ(fm.m.get_position(), 4.0f);
    EXPECT_TRUE(fm.m.get_latch());
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(fm.m.get_slot_state(k)) << k;

    // The input moves to 3 kHz: the voices keep playing the held 1 kHz tone, and the live input is
    // crossfaded out completely (dry gain 0 at the top of the sweep).
    const std::vector<float> out = fm.render(3000.0, static_cast<long>(kRate));
    const double a1 = amplitude_at(slice(out, 0.2, 0.5), 1000.0, kRate);
    const double a2 = amplitude_at(slice(out, 0.6, 0.9), 1000.0, kRate);
    const double live = amplitude_at(slice(out, 0.2, 0.9), 3000.0, kRate);
    EXPECT_GT(a1, 0.05);
    EXPECT_NEAR(a2 / a1, 1.0, 0.05); // steady
    EXPECT_LT(live, 0.01 * a1);
    // Nearly all of the output is the held tone.
    const double tone_power = a1 * a1 / 2.0;
    const double total = rms(slice(out, 0.2, 0.5));
    EXPECT_GT(tone_power / (total * total), 0.9);
}

TEST(FreezeMachine, BeforeAnyCaptureTheInputPassesThroughDryWetAndTheFade)
{
    // Rest: no slot frozen, so the crossfade returns the input; dry/wet then mixes the input with
    // itself (x (min(2w, 1) + min(2 - 2w, 1))) and the first block fades in from 0.005.
    const struct
    {
        float w;
        float factor;
    } cases[] = { { 1.0f, 1.0f }, { 0.5f, 2.0f }, { 0.25f, 1.5f }, { 0.75f, 1.5f } };
    for (const auto& c : cases)
    {
        Machine fm;
        fm.dry_wet.set(c.w);
        float l[64], r[64], in[64];
        for (int i = 0; i < 64; ++i)
            in[i] = l[i] = r[i] = 0.3f * std::sin(0.2f * static_cast<float>(i)) + 0.01f;
        fm.block(l, r);
        for (int i = 0; i < 64; ++i)
        {
            const float f = 0.005f * static_cast<float>(i + 1);
            EXPECT_NEAR(l[i], in[i] * (c.factor * f + (1.0f - f)), 1e-6f) << c.w << " " << i;
            EXPECT_NEAR(r[i], l[i], 1e-7f);
        }
        EXPECT_TRUE(fm.m.is_active());
    }

    // A one-value dry/wet of exactly 0 leaves the block untouched and moves no state.
    Machine fm;
    fm.dry_wet.set(0.0f);
    fm.freeze.set(1.0f);
    float l[64], r[64];
    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = 0.25f;
    fm.block(l, r);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(l[i], 0.25f);
    EXPECT_EQ(fm.m.get_position(), 0.0f);

    // Switched off at fade level 0: untouched and inactive.
    Machine off;
    off.on = false;
    off.freeze.set(1.0f);
    off.block(l, r);
    EXPECT_EQ(l[0], 0.25f);
    EXPECT_FALSE(off.m.is_active());
}

TEST(FreezeMachine, PositionRisesWithTheFreezeTimeAndFallsInATenthOfASecond)
{
    for (const float t : { 0.0f, 0.5f, 1.0f })
    {
        Machine fm;
        fm.time = t;
        fm.freeze.set(1.0f);
        const double sweep = (8.0 * std::pow(t, 4.0) + 0.05) * kRate; // samples from 0 to 4
        const long blocks = std::max(1L, static_cast<long>(sweep * 0.6 / 64.0));
        fm.render(0.0, blocks * 64);
        EXPECT_NEAR(fm.m.get_position(), 4.0 * blocks * 64 / sweep, 2e-3) << t; // float accumulation
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(fm.m.get_slot_flag(k), fm.m.get_position() > k ? 1.0f : 0.0f) << t << " slot " << k;
    }

    Machine fm;
    fm.freeze.set(1.0f);
    fm.render(0.0, 2432); // 0.05 s + a block: at the top
    ASSERT_EQ(fm.m.get_position(), 4.0f);
    fm.freeze.set(0.0f);
    fm.render(0.0, 64 * 20); // 1,280 samples of fall
    EXPECT_NEAR(fm.m.get_position(), 4.0 - 1280.0 * 40.0 / kRate, 1e-3);
    // Position 2.93: slot 3 released on reaching 3, slots 0..2 still frozen.
    EXPECT_EQ(fm.m.get_slot_flag(3), 0.0f);
    EXPECT_EQ(fm.m.get_slot_flag(2), 1.0f);
    fm.render(0.0, 64 * 60);
    EXPECT_EQ(fm.m.get_position(), 0.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(fm.m.get_slot_flag(k), 0.0f);
    EXPECT_FALSE(fm.m.get_latch());
    EXPECT_EQ(fm.m.get_gate_fade(), 0.0f);
}

TEST(FreezeMachine, ScanWindowsOpenAroundEachSlotsQuarter)
{
    // Expected values from the window law worked by hand: d is the distance of s - k/4 from 0 on a
    // circle of length 1; widths below 0.5 blend towards 1 by (1 - 2w)^2, from 0.5 a window of half
    // width v = 0.75 - w/2.
    const struct
    {
        float s, w;
        int k;
        float expected;
    } cases[] = {
        { 0.0f, 0.5f, 0, 1.0f },              // on the slot's own phase
        { 0.125f, 0.5f, 0, std::sqrt(0.5f) }, // d 0.125, v 0.5
        { 0.25f, 0.5f, 0, 0.0f },             // d 0.25 = v/2: closed
        { 0.1f, 1.0f, 0, std::sqrt(0.2f) },   // v 0.25
        { 0.2f, 1.0f, 0, 0.0f },              // beyond 0.125
        { 0.0f, 1.0f, 2, 0.0f },              // slot 2 is half a cycle away
        { 0.5f, 1.0f, 2, 1.0f },              // slot 2's own phase
        { 0.9f, 1.0f, 0, std::sqrt(0.2f) },   // wraps: d 0.1
        { 0.0f, 0.25f, 2, 0.0f },             // q 0.25: (1 - 2) + 2 x 0.25 < 0
        { 0.0f, 0.25f, 1, std::sqrt(0.25f) }, // d 0.25: (1 - 1) + 1 x 0.25
        { 0.3f, 1e-4f, 3, std::sqrt(1.0f - 4.0f * 0.45f * (1.0f - (1.0f - 2e-4f) * (1.0f - 2e-4f))) },
        { 0.75f, 0.5f, 3, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(RZ_FreezeMachine::scan_window(c.s, c.w, c.k), c.expected, 1e-5f) << c.s << " " << c.w << " " << c.k;
    EXPECT_EQ(RZ_FreezeMachine::scan_window(0.3f, 0.0f, 2), 1.0f);
}

TEST(FreezeMachine, WindowsGlideAtTheirSlewOnceSlotsPlay)
{
    Machine fm;
    fm.freeze.set(1.0f);
    fm.render(1000.0, static_cast<long>(kRate / 2));
    ASSERT_TRUE(fm.m.get_slot_state(0) && fm.m.get_slot_state(2));
    // Until now the width was 0: no window stage, the states rest at 0.
    EXPECT_EQ(fm.m.get_window_state(0), 0.0f);
    fm.width = 1.0f;
    fm.scan.set(0.0f);
    fm.render(1000.0, 64);
    const float slew = 500.0f / static_cast<float>(kRate);
    EXPECT_NEAR(fm.m.get_window_state(0), 64.0f * slew, 1e-5f); // towards 1
    EXPECT_EQ(fm.m.get_window_state(2), 0.0f);                  // target 0
    fm.render(1000.0, 64 * 4);
    EXPECT_EQ(fm.m.get_window_state(0), 1.0f);
    EXPECT_NEAR(fm.m.get_window_state(1), 0.0f, 1e-6f);
}

TEST(FreezeMachine, FiniteOnBrokenInputAndParameters)
{
    Machine fm;
    const float weird[] = { NAN, INFINITY, -INFINITY, -3.0f, 5.0f, 1e30f };
    float l[64], r[64];
    for (float a : weird)
    {
        for (float b : weird)
        {
            fm.freeze.set(a);
            for (auto& lv : fm.levels)
                lv.set(b);
            fm.scan.set(a);
            fm.dry_wet.set(b);
            fm.time = a;
            fm.width = b;
            for (auto& v : fm.voice)
                v = { a, b, a, b };
            for (int i = 0; i < 64; ++i)
                l[i] = r[i] = (i % 3 == 0) ? a : 0.5f * std::sin(0.1f * static_cast<float>(i));
            fm.block(l, r);
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << a << " " << b << " " << i;
        }
    }
    // Back to sane values, the machine recovers: a capture still works.
    fm.freeze.set(1.0f);
    for (auto& lv : fm.levels)
        lv.set(1.0f);
    fm.scan.set(0.0f);
    fm.dry_wet.set(1.0f);
    fm.time = 0.0f;
    fm.width = 0.0f;
    for (auto& v : fm.voice)
        v = {};
    fm.render(0.0, static_cast<long>(kRate / 4));
    const std::vector<float> out = fm.render(500.0, static_cast<long>(kRate));
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

// ---- In their slots -------------------------------------------------------------------------------

namespace
{

void fill_tone(float* l, float* r, long& clock)
{
    for (int i = 0; i < 64; ++i, ++clock)
    {
        l[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(clock) / kRate));
        r[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 1100.0 * static_cast<double>(clock) / kRate));
    }
}

RZ_FreezeMachine* machine_of(Engine_FX& fx)
{
    return fx.FX_TYPE == 16 ? fx.FX_FREEZE_MACHINE : fx.FX_FREEZE_MACHINE_VKT;
}

} // namespace

TEST(FreezeMachineSlot, TriggerNoteIsTheOnlyEventOnChannel16WithVelocity1)
{
    struct Case
    {
        std::vector<std::vector<uint8_t>> events;
        int note;
    };
    const Case cases[] = {
        { { { 0x9F, 60, 1 } }, 60 },
        { { { 0x8F, 60, 1 } }, 60 },
        { { { 0x9F, 127, 1 } }, 127 },
        { { { 0x9F, 60, 2 } }, -1 },                  // velocity must be exactly 1
        { { { 0x9E, 60, 1 } }, -1 },                  // channel 15
        { { { 0xBF, 60, 1 } }, -1 },                  // a controller, not a note
        { { { 0x9F, 60, 1 }, { 0x9F, 61, 1 } }, -1 }, // two events, even if both match
        { { { 0x90, 60, 1 }, { 0x9F, 61, 1 } }, -1 },
        { { { 0xF0, 0x7E, 1, 0xF7 } }, -1 }, // system exclusive
        { {}, -1 },
    };
    for (const int type : { 16, 91 })
    {
        slot_test::SlotRig rig(type, kRate);
        for (const Case& c : cases)
        {
            rig.midi.clear();
            int pos = 0;
            for (const auto& e : c.events)
                rig.midi.addEvent(e.data(), static_cast<int>(e.size()), pos++);
            float l[64] = {}, r[64] = {};
            rig.run(l, r, 64);
            EXPECT_EQ(machine_of(*rig.slot)->get_last_note(), c.note) << type << " event count " << c.events.size();
        }
        // The MIDI buffer is only read.
        EXPECT_EQ(rig.midi.getNumEvents(), 0);
    }
}

TEST(FreezeMachineSlot, EachTypeFeedsItsOwnParameters)
{
    // The slot against a machine run directly with the inputs the slot must hand it.
    struct Map
    {
        int type;
        int freeze, time, scan, width, dry_wet, on;
        int levels[4];
        int voice[4]; // first parameter of each slot's four voice settings; -1: zeros
    };
    const Map maps[] = {
        { 91, 0, 15, 16, 17, 53, 54, { 11, 12, 13, 14 }, { 4, 31, 35, 39 } },
        { 16, 0, 1, 15, 16, 50, 51, { 7, 8, 9, 10 }, { -1, -1, -1, -1 } },
    };
    for (const Map& mp : maps)
    {
        slot_test::SlotRig rig(mp.type, kRate);
        // Every parameter gets a distinct value first, so one that must not be read would show.
        for (int i = 0; i < rig.slot->NB_SG; ++i)
            rig.set(i, 0.05f + 0.9f * static_cast<float>((i * 37) % 53) / 53.0f);
        rig.set(mp.freeze, 1.0f);
        rig.set(mp.time, 0.1f);
        rig.set(mp.width, 0.4f);
        rig.set(mp.dry_wet, 0.8f);
        rig.set(mp.on, 1.0f);
        rig.set_per_sample(mp.scan, [](int k) { return 0.3f + 0.002f * static_cast<float>(k); });

        RZ_FreezeMachine direct(kRate, 64);
        RZ_FreezeMachine::VoiceSettings vs[4];
        for (int k = 0; k < 4; ++k)
            if (mp.voice[k] >= 0)
            {
                const auto v = [&](int j) { return rig.slot->SG_PROC[mp.voice[k] + j]->values[0]; };
                vs[k] = { v(0), v(1), v(2), v(3) };
            }
        RZ_Pair levels[4];
        for (int k = 0; k < 4; ++k)
            levels[k] = RZ_Pair { rig.slot->SG_PROC[mp.levels[k]]->values, 0 };
        const auto pair = [&](int i) {
            return RZ_Pair { rig.slot->SG_PROC[i]->values, static_cast<long>(rig.slot->SG_PROC[i]->per_sample) };
        };

        long c1 = 0, c2 = 0;
        double diff = 0.0, change = 0.0;
        for (int b = 0; b < 600; ++b)
        {
            float l[64], r[64], dl[64], dr[64];
            fill_tone(l, r, c1);
            fill_tone(dl, dr, c2);
            const float in0 = l[10];
            rig.run(l, r, 64);
            direct.filter_FreezeMachine(dl, dr, pair(mp.freeze), vs[0], levels, rig.slot->SG_PROC[mp.time]->values[0],
                                        pair(mp.scan), rig.slot->SG_PROC[mp.width]->values[0], vs[1], vs[2], vs[3], -1,
                                        pair(mp.dry_wet), true, 64);
            for (int i = 0; i < 64; ++i)
            {
                diff = std::max(diff, static_cast<double>(std::fabs(l[i] - dl[i])));
                diff = std::max(diff, static_cast<double>(std::fabs(r[i] - dr[i])));
            }
            change = std::max(change, static_cast<double>(std::fabs(l[10] - in0)));
        }
        EXPECT_EQ(diff, 0.0) << mp.type;
        EXPECT_GT(change, 0.05) << mp.type;
        RZ_FreezeMachine* m = machine_of(*rig.slot);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->get_latch()) << mp.type;
        EXPECT_TRUE(rig.slot->get_is_active());
        // Type 16 keeps the sub-block's results list; type 91 never receives one.
        EXPECT_EQ(m->results, mp.type == 16 ? &rig.results : nullptr);
    }
}

TEST(FreezeMachineSlot, TypesRenderFromAStructureDocument)
{
    using namespace chain_test;
    for (const int type : { 16, 91 })
    {
        // The freeze control stored at 1 in the document; every other parameter at its default.
        const std::string fx = "<FX0 A=\"0\" B=\"-1\" C=\"0\" D=\"" + std::to_string(type) +
                               "\"><SG0 A=\"0\" B=\"-1\" C=\"0\" D=\"0\" PA=\"100000\"/></FX0>";
        Root root(kRate);
        ASSERT_TRUE(root.load(kfx("SHO=\"1\"", effects({ fx }))));
        Engine_FX* slot = root.slot(0);
        ASSERT_EQ(slot->FX_TYPE, type);
        RZ_FreezeMachine* m = machine_of(*slot);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(type == 16 ? slot->FX_FREEZE_MACHINE_VKT : slot->FX_FREEZE_MACHINE, nullptr);

        long clock = 0;
        std::vector<float> out;
        for (int b = 0; b < static_cast<int>(kRate) / 64; ++b)
        {
            float l[64], r[64];
            fill_tone(l, r, clock);
            root.block(l, r, 64);
            out.insert(out.end(), l, l + 64);
        }
        EXPECT_EQ(m->get_position(), 4.0f) << type;
        EXPECT_TRUE(m->get_latch()) << type;
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(m->get_slot_state(k)) << type << " " << k;
        // The held 700 Hz tone plays from the voices.
        EXPECT_GT(amplitude_at(slice(out, 0.6, 0.9), 700.0, kRate), 0.02) << type;
        EXPECT_TRUE(slot->get_is_active());
    }
}

TEST(FreezeMachineSlot, EverySubBlockSeesTheHostBlocksMidi)
{
    // The chain hands each sub-block the host block's whole MIDI buffer: a single note-on at sample
    // 100 of a 128-sample host block is the trigger note of both of its sub-blocks, and a second
    // event anywhere in the host block leaves both at -1.
    using namespace chain_test;
    Root root(kRate);
    ASSERT_TRUE(root.load(kfx("SHO=\"1\"", effects({ effect(0, 91) }))));
    RZ_FreezeMachine* m = root.slot(0)->FX_FREEZE_MACHINE_VKT;
    ASSERT_NE(m, nullptr);
    const uint8_t on[3] = { 0x9F, 72, 1 };
    root.midi.addEvent(on, 3, 100);
    float l[64] = {}, r[64] = {};
    root.block(l, r, 64);
    EXPECT_EQ(m->get_last_note(), 72);
    root.block(l, r, 64);
    EXPECT_EQ(m->get_last_note(), 72);
    const uint8_t other[3] = { 0x80, 10, 0 };
    root.midi.addEvent(other, 3, 120);
    root.block(l, r, 64);
    EXPECT_EQ(m->get_last_note(), -1);
}
