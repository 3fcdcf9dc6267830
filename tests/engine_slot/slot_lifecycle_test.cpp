// The slot's record and lifecycle: construction from elements, parameters per type, pass-through of
// types without an effect object, preparation, activity and the parameter forms.
#include "slot_rig.h"

#include "Turnix_FX_Volume_Pedal.h"
#include "catalogue/EffectCatalogue.h"
#include "slot/Engine_FX_Params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using slot_test::SlotRig;

namespace
{

// Checks how a slot is built, prepared and run, from its XML element to the sound it returns.
// Tests that only look at the record call make_slot, which leaves the slot unprepared and without
// nodes. Tests that process sound mostly use SlotRig, which also creates the nodes, prepares the
// slot and sets the default values. The nodes a slot hands out through
// SG_Process_Construct_LEVEL_FX belong to the caller, so a test that asks for them itself also
// deletes them. The ParamForms tests at the end need no slot and call the fx_param helpers
// directly.
std::unique_ptr<Engine_FX> make_slot(juce::XmlElement* e, bool compact, double rate = 44100.0)
{
    return std::make_unique<Engine_FX>(e, rate, 512, compact, nullptr);
}

} // namespace

TEST(SlotLifecycle, EveryTypeGetsOneGeneratorPerCatalogueParameter)
{
    // Negative types are in the range as well, so the slot's parameter list has to agree with the
    // catalogue there too.
    for (int type = -3; type <= 95; ++type)
    {
        SCOPED_TRACE(type);
        // The ids 2, -1 and 5 all differ, so a swap between rank, level and effect id would show
        // up below.
        auto e = slot_test::fx_element(type, 2, -1, 5);
        auto slot = make_slot(e.get(), false);
        const int count = static_cast<int>(tessmar::catalogue::fx_param_count(type));
        // These two stop the test on a mismatch, because the loop below indexes the list up to
        // count.
        ASSERT_EQ(slot->NB_SG, count);
        ASSERT_EQ(slot->SG_LIST->size(), static_cast<size_t>(count));
        EXPECT_EQ(slot->FX_TYPE, type);
        EXPECT_EQ(slot->ID_RK, 2);
        EXPECT_EQ(slot->ID_FX, 5);
        // The block size stays at -1 until prepareToPlay sets it; the prepare test below sees 64.
        EXPECT_EQ(slot->BLOCK_SIZE, -1);
        for (int i = 0; i < count; ++i)
        {
            const SG* sg = (*slot->SG_LIST)[static_cast<size_t>(i)];
            ASSERT_NE(sg, nullptr);
            EXPECT_EQ(sg->data->ID_SG, i);
            EXPECT_EQ(sg->data->ID_FX, 5);
            // The catalogue name: label + ":" + the effect's display name.
            juce::String fx_name;
            _GET_FX_NAME(fx_name, type);
            EXPECT_TRUE(juce::String(sg->data->SG_NAME).endsWith(":" + fx_name)) << sg->data->SG_NAME;
            // The slot has no processing nodes until SG_Process_Construct_LEVEL_FX is called.
            EXPECT_EQ(slot->SG_PROC[i], nullptr);
        }
        std::vector<SG_Processor*> nodes;
        // The call fills the caller's list with one node per parameter, and the slot keeps the
        // same pointers in SG_PROC in the same order. Each node in turn points at the generator
        // with its own index.
        slot->SG_Process_Construct_LEVEL_FX(&nodes, nullptr);
        ASSERT_EQ(nodes.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            EXPECT_EQ(slot->SG_PROC[i], nodes[static_cast<size_t>(i)]);
            EXPECT_EQ(slot->SG_PROC[i]->sg, (*slot->SG_LIST)[static_cast<size_t>(i)]);
        }
        slot.reset();
        for (auto* p : nodes)
            delete p;
    }
}

TEST(SlotLifecycle, IdsAndTypeFromAttributes)
{
    struct Row
    {
        const char* what;
        bool compact;
        std::vector<std::pair<const char*, const char*>> attrs;
        int rk, lv, fx, type;
    };
    // An attribute that is absent reads as 0. In the atoi row "  12abc" gives 12, because leading
    // blanks are skipped and reading stops at the letter, while "x7" has no leading digits and
    // gives 0. In the last row both numbers lie outside 32 bits and end at the nearest limit
    // instead of wrapping.
    const Row rows[] = {
        { "long names", false, { { "ID_RK", "3" }, { "ID_LV", "4" }, { "ID_FX", "5" }, { "ID_SG", "6" } }, 3, 4, 5, 6 },
        { "short keys", true, { { "A", "3" }, { "B", "4" }, { "C", "5" }, { "D", "19" } }, 3, 4, 5, 19 },
        { "long names ignored when compact", true, { { "ID_RK", "3" }, { "ID_SG", "6" } }, 0, 0, 0, 0 },
        { "short keys ignored when long", false, { { "A", "3" }, { "D", "6" } }, 0, 0, 0, 0 },
        { "names are case-sensitive", false, { { "id_sg", "6" }, { "Id_Rk", "2" } }, 0, 0, 0, 0 },
        { "atoi reading",
          false,
          { { "ID_RK", "  12abc" }, { "ID_LV", "-1" }, { "ID_FX", "x7" }, { "ID_SG", "+20" } },
          12,
          -1,
          0,
          20 },
        { "saturated", false, { { "ID_RK", "99999999999" }, { "ID_SG", "-99999999999" } }, INT32_MAX, 0, 0, INT32_MIN },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        juce::XmlElement e("FX1");
        for (const auto& [k, v] : row.attrs)
            e.setAttribute(k, v);
        auto slot = make_slot(&e, row.compact);
        EXPECT_EQ(slot->ID_RK, row.rk);
        EXPECT_EQ(slot->ID_LV, row.lv);
        EXPECT_EQ(slot->ID_FX, row.fx);
        EXPECT_EQ(slot->FX_TYPE, row.type);
        EXPECT_EQ(slot->NB_SG, static_cast<int>(tessmar::catalogue::fx_param_count(row.type)));
    }

    // A null element is a type-0 "Delay" slot with catalogue defaults.
    auto slot = make_slot(nullptr, false);
    EXPECT_EQ(slot->FX_TYPE, 0);
    EXPECT_EQ(slot->NB_SG, 6);
    EXPECT_EQ(slot->ID_RK, 0);
}

TEST(SlotLifecycle, ParameterChildrenMatchTagsIgnoringCaseFirstOneWins)
{
    // Document order decides the outcome here: "sg2" is created before "SG2", so its 0.25 must win
    // over the later 0.75. "Sg13" has a two-digit index and must land on parameter 13, not on 1.
    auto e = slot_test::fx_element(6);
    auto* first = e->createNewChildElement("sg2");
    first->setAttribute("SG_GUI_POS_CURRENT_IN", 0.25);
    first->setAttribute("SG_PENCIL_MODE", 3);
    auto* second = e->createNewChildElement("SG2");
    second->setAttribute("SG_GUI_POS_CURRENT_IN", 0.75);
    auto* other = e->createNewChildElement("Sg13");
    other->setAttribute("SG_GUI_POS_CURRENT_IN", 0.9);

    auto slot = make_slot(e.get(), false);
    const SG_Data& p2 = *(*slot->SG_LIST)[2]->data;
    EXPECT_FLOAT_EQ(p2.SG_GUI_POS_CURRENT_IN, 0.25f);
    // The first child carries 3 for this attribute, yet the parameter holds 0, although the
    // position on the same child is taken over.
    EXPECT_EQ(p2.SG_PENCIL_MODE, 0);
    EXPECT_FLOAT_EQ((*slot->SG_LIST)[13]->data->SG_GUI_POS_CURRENT_IN, 0.9f);
    // Without a child a parameter keeps its catalogue default (Pan: 0.5).
    EXPECT_FLOAT_EQ((*slot->SG_LIST)[1]->data->SG_GUI_POS_CURRENT_IN, 0.5f);
}

TEST(SlotLifecycle, TypesWithoutAnEffectObjectPassSoundThroughBitIdentically)
{
    // A fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int type = -3; type <= 95; ++type)
    {
        if (type == 6 || (type >= 0 && type <= 5) || type == 8 || type == 10)
            continue; // own effects in the tree
        if (type == 7 || type == 11 || type == 12 || type == 15)
            continue; // own effects that also take trigger words or the side chain
        if (type == 9 || type == 13)
            continue; // Live Control and the recorder
        if (type == 16 || type == 18 || type == 91)
            continue; // the freeze machine and the seed voice
        SCOPED_TRACE(type);
        SlotRig rig(type);
        // Library effects are not listed by number above; the prepared slot itself tells whether
        // it holds one.
        if (rig.slot->FX_LIBRARY != nullptr)
            continue; // a library effect whose algorithm is in the tree
        // With MIDI output enabled, a type that sends messages, such as 19, must still leave the
        // sound alone.
        rig.slot->set_MIDI_ENABLE(true);
        // The short lengths sit between two full blocks. The comparison always covers all 64
        // samples, so with n = 1 or 37 the samples after the block must be untouched as well.
        // memcmp compares bits, so even a change from 0.0 to -0.0 would fail.
        for (int n : { 64, 1, 37, 64 })
        {
            float l[64], r[64], l0[64], r0[64];
            for (int i = 0; i < 64; ++i)
            {
                l[i] = l0[i] = dist(rng);
                r[i] = r0[i] = dist(rng);
            }
            EXPECT_EQ(rig.run(l, r, n, true), 0.0);
            ASSERT_EQ(std::memcmp(l, l0, sizeof l), 0);
            ASSERT_EQ(std::memcmp(r, r0, sizeof r), 0);
        }
    }
}

TEST(SlotLifecycle, NullLeftOrUnpreparedSlotTouchesNothing)
{
    // Built by hand because SlotRig would call prepareToPlay, and this test needs a slot that has
    // its nodes but was never prepared.
    auto e = slot_test::fx_element(6);
    Engine_FX slot(e.get(), 48000.0, 512, false, nullptr);
    std::vector<SG_Processor*> nodes;
    slot.SG_Process_Construct_LEVEL_FX(&nodes, nullptr);
    for (auto* p : nodes)
    {
        std::fill(std::begin(p->values), std::end(p->values), 1.0f);
        p->per_sample = 0;
    }
    nodes[0]->values[0] = 0.3f; // level 0.3, on: would change the sound if it ran
    juce::MidiBuffer midi;
    float l[64], r[64];
    std::fill(l, l + 64, 0.5f);
    std::fill(r, r + 64, 0.5f);
    bool sync = false;
    // The two numbers are markers: fine must still hold -7 after the call, which shows that the
    // slot returned before writing its outputs.
    float offset = -5.0f, fine = -7.0f;
    EXPECT_EQ(slot.process_Stereo(l, r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sync, &offset, false,
                                  nullptr, midi, 0, 0, &fine, 64, false, false),
              0.0);
    EXPECT_EQ(l[10], 0.5f);
    EXPECT_EQ(fine, -7.0f);
    EXPECT_EQ(slot.process_Stereo(nullptr, r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sync, &offset,
                                  false, nullptr, midi, 0, 0, &fine, 64, false, false),
              0.0);
    for (auto* p : nodes)
        delete p;
}

TEST(SlotLifecycle, PrepareReinitialisesOnlyWhenRateOrHostBlockChanges)
{
    SlotRig rig(6, 48000.0);
    Turnix_FX_Volume_Pedal* vol = rig.slot->FX_VOLUME;
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(rig.slot->BLOCK_SIZE, 64);
    for (SG* sg : *rig.slot->SG_LIST)
    {
        EXPECT_EQ(sg->data->SG_SAMPLE_RATE, 48000.0);
        EXPECT_EQ(sg->data->SG_BLOCK_SIZE, 64);
    }
    rig.set(17, 1.0f); // delay on: the delay line's write index moves
    rig.set(10, 0.2f);
    float l[64] = {}, r[64] = {};
    rig.run(l, r, 64);
    rig.run(l, r, 10);
    // The write index moves one step per sample, 64 + 10 = 74, far from wrapping in a line of 0.1
    // x 48000 + 5 = 4805 samples.
    ASSERT_EQ(vol->delay.write_index, 74);

    rig.slot->prepareToPlay(48000.0, 64, 512, nullptr);
    EXPECT_EQ(vol->delay.write_index, 74) << "same rate and host block: no re-initialisation";
    rig.slot->prepareToPlay(48000.0, 64, 256, nullptr);
    EXPECT_EQ(vol->delay.write_index, 0) << "a new host block size re-initialises";
    EXPECT_EQ(rig.slot->MAX_BLOCK, 256);
    EXPECT_EQ(rig.slot->FX_VOLUME, vol) << "the object is re-derived, never replaced";

    struct Row
    {
        double given;
        double used;
    };
    // A given rate of 1000 falls back to 44100, while the others are used as they are. Each given
    // rate differs from the one the slot stored before it, so every row must re-initialise. At
    // 8000 the delay line becomes 800 + 5 = 805 samples long.
    for (const Row row : { Row { 1000.0, 44100.0 }, Row { 8000.0, 8000.0 }, Row { 44100.0, 44100.0 },
                           Row { 192000.0, 192000.0 }, Row { 384000.0, 384000.0 } })
    {
        SCOPED_TRACE(row.given);
        // Moves the write index away from 0, so that finding 0 after the prepare proves a
        // re-initialisation.
        rig.run(l, r, 64);
        rig.slot->prepareToPlay(row.given, 64, 256, nullptr);
        EXPECT_EQ(rig.slot->SAMPLE_RATE, row.used);
        EXPECT_EQ(vol->sample_rate, row.used);
        EXPECT_EQ(vol->delay.size, static_cast<int>(0.1 * row.used) + 5);
        EXPECT_EQ(vol->delay.write_index, 0);
        // The parameters receive the rate as given, even 1000, while the slot and its effect work
        // with the corrected one.
        EXPECT_EQ((*rig.slot->SG_LIST)[0]->data->SG_SAMPLE_RATE, row.given);
    }
    // Below 2,000 Hz the stored rate never matches, so every prepare re-initialises.
    rig.slot->prepareToPlay(1000.0, 64, 256, nullptr);
    rig.run(l, r, 64);
    ASSERT_NE(vol->delay.write_index, 0);
    rig.slot->prepareToPlay(1000.0, 64, 256, nullptr);
    EXPECT_EQ(vol->delay.write_index, 0);
}

TEST(SlotLifecycle, ActivityByType)
{
    for (int type : { 9, 14, 21, 40, 59, -3, 92, 95 })
    {
        SlotRig rig(type);
        EXPECT_TRUE(rig.slot->get_is_active()) << type;
    }
    for (int type : { 0, 5, 17, 60, 91 })
    {
        SlotRig rig(type);
        EXPECT_FALSE(rig.slot->get_is_active()) << type << ": no effect object, sound passes unchanged";
    }
    SlotRig midi(19);
    midi.set(3, 0.6f);
    EXPECT_TRUE(midi.slot->get_is_active());
    // Exactly 0.5 counts as off: the switch needs a value strictly above the middle.
    midi.set(3, 0.5f);
    EXPECT_FALSE(midi.slot->get_is_active());

    SlotRig vis(20);
    vis.set(0, 1.0f);
    EXPECT_TRUE(vis.slot->get_is_active());
    vis.set(0, 0.0f);
    EXPECT_FALSE(vis.slot->get_is_active());

    SlotRig vol(6);
    EXPECT_FALSE(vol.slot->get_is_active()) << "fade level 0 before the first block";
    float l[64] = {}, r[64] = {};
    // Silent input is enough, since the activity follows the fade level and not the signal.
    vol.run(l, r, 64);
    EXPECT_TRUE(vol.slot->get_is_active());
}

TEST(ParamForms, StepIndexRoundsHalfUpInFloat32)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        float v;
        int k;
        int expected;
    };
    // The expected index is v x k + 0.5 rounded down and held within 0 to k, with NaN giving 0.
    // For example 0.06 x 8 = 0.48 stays at 0, 0.0625 x 8 = 0.5 goes up to 1, and 0.5 x 127 = 63.5
    // goes up to 64. A value of 2.0 with 35 steps stops at 35.
    const Row rows[] = {
        { 0.06f, 8, 0 },  { 0.0625f, 8, 1 }, { 1.0f, 8, 8 },        { 0.0f, 8, 0 },
        { -0.5f, 8, 0 },  { nan, 8, 0 },     { inf, 8, 8 },         { -inf, 8, 0 },
        { 0.5f, 14, 7 },  { 0.5f, 126, 63 }, { 0.5f, 127, 64 },     { 7.0f / 24.0f, 24, 7 },
        { 0.999f, 3, 3 }, { 0.8f, 3, 2 },    { 0.5f, 16384, 8192 }, { 2.0f, 35, 35 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(fx_param::step_index(row.v, row.k), row.expected) << row.v << " with " << row.k << " steps";
}

TEST(ParamForms, FirstLastAndSwitch)
{
    float v[65];
    for (int i = 0; i < 65; ++i)
        v[i] = static_cast<float>(i) / 100.0f;
    // With the flag at 0 the value is constant over the block, so the first entry is read whatever
    // the length. With the flag at 1 the entry of the last sample is read, n - 1, so 64 samples
    // give v[63] and not the extra v[64].
    EXPECT_EQ(fx_param::last(v, 0, 64), v[0]);
    EXPECT_EQ(fx_param::last(v, 1, 1), v[0]);
    EXPECT_EQ(fx_param::last(v, 1, 64), v[63]);
    EXPECT_EQ(fx_param::first(v + 5), v[5]);
    const float half = 0.5f;
    const float above = 0.5001f;
    EXPECT_FALSE(fx_param::on(&half));
    EXPECT_TRUE(fx_param::on(&above));
}
