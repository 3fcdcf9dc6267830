// The recorder: onset capture into slots, the slot commands, reordering by each criterion and note
// detection on pure tones.
#include "recorder_fixture.h"
#include "slot_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <cmath>
#include <vector>
#include <numbers>

using namespace recorder_test;

namespace
{

float peak_of(const Turnix_FX_DAD2& fx, int position)
{
    return fx.slot_peak(fx.slots[static_cast<size_t>(position)]);
}

} // namespace

TEST(Recorder, CapturesEachSoundIntoTheNextSlotAndPassesTheInput)
{
    Rec rec;
    rec.silence(5000);
    const std::vector<Burst> bursts = { { 0.4f, 300.0, 9000 }, { 0.8f, 500.0, 4000 }, { 0.6f, 700.0, 15000 } };
    for (const Burst& b : bursts)
        rec.burst(b);

    ASSERT_EQ(rec.used_count(), 3);
    EXPECT_EQ(rec.fx.current_slot, 3);
    EXPECT_TRUE(rec.fx.slots[3].open);
    int64_t previous_end = 0;
    for (int i = 0; i < 3; ++i)
    {
        const DAD_Slot& s = rec.fx.slots[static_cast<size_t>(i)];
        EXPECT_EQ(s.finished, 1);
        EXPECT_FALSE(s.open);
        EXPECT_EQ(s.capture_number, static_cast<float>(i));
        EXPECT_EQ(s.length, s.end - s.start);
        // The sound and its decay until the gate closed; nothing of the silence before it.
        EXPECT_GT(s.length, bursts[static_cast<size_t>(i)].frames);
        EXPECT_LT(s.length, bursts[static_cast<size_t>(i)].frames + 100000);
        EXPECT_GE(s.start, previous_end);
        EXPECT_NEAR(peak_of(rec.fx, i), bursts[static_cast<size_t>(i)].amplitude, 0.01f);
        previous_end = s.end;
        // Faded in from silence and out to it.
        const float* f = rec.fx.frames();
        EXPECT_EQ(f[s.start * 2], 0.0f);
        EXPECT_LE(std::fabs(f[(s.end - 1) * 2]), 0.02f * 0.41f);
    }
    // Stereo: the output is the input, untouched.
    for (size_t t = 200; t < rec.last_out_left.size(); t += 97)
    {
        const double x =
            t >= 5000 && t < 5000 + 9000 ? 0.4 * std::sin((2 * std::numbers::pi) * 300.0 * (t - 5000.0) / kRate) : 0.0;
        if (t < 14000)
        {
            ASSERT_NEAR(rec.last_out_left[t], x, 1e-6);
        }
    }
}

TEST(Recorder, MonoCapturesTheLeftInputInBothChannelsAndOutputsIt)
{
    Rec rec(false);
    rec.burst({ 0.5f, 440.0, 6000 });
    ASSERT_EQ(rec.used_count(), 1);
    const DAD_Slot& s = rec.fx.slots[0];
    const float* f = rec.fx.frames();
    for (int64_t t = s.start; t < s.end; ++t)
        ASSERT_EQ(f[t * 2], f[t * 2 + 1]);
    // Past the 200-sample switch-on fade, which blends in the right input.
    for (size_t t = 200; t < rec.last_out_left.size(); ++t)
        ASSERT_EQ(rec.last_out_right[t], rec.last_out_left[t]);
    EXPECT_NEAR(peak_of(rec.fx, 0), 0.5f, 0.01f);
}

TEST(Recorder, SpectralDetectionCapturesToo)
{
    Rec rec;
    rec.in.on[Turnix_FX_DAD2::p_magic_sens] = true;
    rec.silence(3000);
    rec.burst({ 0.7f, 1200.0, 8000 });
    rec.burst({ 0.7f, 300.0, 8000 });
    EXPECT_EQ(rec.used_count(), 2);
}

TEST(Recorder, LoopModeCapturesWhileRecordIsOnAndShortCapturesStayOpen)
{
    Rec rec;
    rec.in.on[Turnix_FX_DAD2::p_loop] = true;
    auto tone = [](long t, int) { return 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(t))); };
    rec.in.on[Turnix_FX_DAD2::p_record] = false;
    rec.feed(1024, tone);
    // One analysis run of 256 frames with record on: too short to close, so the slot stays open.
    rec.in.on[Turnix_FX_DAD2::p_record] = true;
    rec.feed(256, tone);
    rec.in.on[Turnix_FX_DAD2::p_record] = false;
    rec.feed(1024, tone);
    EXPECT_EQ(rec.fx.slots[0].finished, 0);
    EXPECT_EQ(rec.fx.current_slot, 0);
    // The next "sound" continues it, and turning record off closes it.
    rec.in.on[Turnix_FX_DAD2::p_record] = true;
    rec.feed(1024, tone);
    rec.in.on[Turnix_FX_DAD2::p_record] = false;
    rec.feed(1024, tone);
    EXPECT_EQ(rec.fx.slots[0].finished, 1);
    EXPECT_EQ(rec.fx.slots[0].length, 256 + 1024);
    EXPECT_EQ(rec.fx.current_slot, 1);
    EXPECT_FALSE(rec.fx.slots[1].used); // in loop mode the next slot is not marked used yet
}

TEST(Recorder, WhenEverySlotIsUsedNothingMoreIsCaptured)
{
    Rec rec;
    rec.in.on[Turnix_FX_DAD2::p_loop] = true;
    auto tone = [](long t, int) { return 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(t))); };
    for (int k = 0; k < 130; ++k)
    {
        rec.in.on[Turnix_FX_DAD2::p_record] = true;
        rec.feed(768, tone);
        rec.in.on[Turnix_FX_DAD2::p_record] = false;
        rec.feed(256, tone);
    }
    int finished = 0;
    for (const DAD_Slot& s : rec.fx.slots)
        finished += s.finished;
    EXPECT_EQ(finished, 128);
    EXPECT_TRUE(rec.fx.slots_full);
    EXPECT_EQ(rec.fx.current_slot, Turnix_FX_DAD2::no_slot);
    EXPECT_EQ(rec.used_count(), 128);
    const int64_t position = rec.fx.write_position;
    const DAD_Slot last = rec.fx.slots[127];
    rec.in.on[Turnix_FX_DAD2::p_record] = true;
    rec.feed(4096, tone);
    EXPECT_EQ(rec.fx.write_position, position);
    EXPECT_EQ(rec.fx.slots[127].start, last.start);
    EXPECT_EQ(rec.fx.slots[127].end, last.end);

    // Reset All frees them all: the next sound goes to slot 0 at the start of the buffer.
    rec.in.on[Turnix_FX_DAD2::p_record] = false;
    rec.press(Turnix_FX_DAD2::p_reset_all);
    EXPECT_EQ(rec.used_count(), 0);
    EXPECT_FALSE(rec.fx.slots_full);
    rec.in.on[Turnix_FX_DAD2::p_record] = true;
    rec.feed(768, tone);
    rec.in.on[Turnix_FX_DAD2::p_record] = false;
    rec.feed(256, tone);
    EXPECT_EQ(rec.fx.slots[0].finished, 1);
    EXPECT_LT(rec.fx.slots[0].start, 256); // from the onset within the first analysis run
}

TEST(Recorder, EveryCommandReachesTheLastCaptureWhenEverySlotIsUsed)
{
    // Capture k at amplitude 0.1 + 0.004 k: the last one is the loudest.
    const auto level = [](int k) { return 0.1f + 0.004f * static_cast<float>(k); };
    const float last_level = level(127);
    {
        Rec rec;
        rec.fill_every_slot(level);
        ASSERT_TRUE(rec.fx.slots_full);
        ASSERT_NEAR(peak_of(rec.fx, 127), last_level, 0.01f);

        rec.press(Turnix_FX_DAD2::p_select_all);
        EXPECT_TRUE(rec.fx.slots[127].selected);
        rec.press(Turnix_FX_DAD2::p_select_inv);
        EXPECT_FALSE(rec.fx.slots[127].selected);
        rec.fx.slots[127].selected = true;
        rec.press(Turnix_FX_DAD2::p_normalize);
        EXPECT_FLOAT_EQ(peak_of(rec.fx, 127), 1.0f);
        EXPECT_NEAR(peak_of(rec.fx, 126), level(126), 0.01f);

        // Loudest first: the normalised last capture leads, and all 128 are still there.
        rec.press(Turnix_FX_DAD2::p_reorder_peak);
        EXPECT_EQ(rec.used_count(), 128);
        EXPECT_FLOAT_EQ(peak_of(rec.fx, 0), 1.0f);
        EXPECT_NEAR(peak_of(rec.fx, 1), level(126), 0.01f);
        EXPECT_EQ(rec.fx.current_slot, Turnix_FX_DAD2::no_slot);
    }
    {
        // Deleting the last capture alone frees its slot, which takes the next sound.
        Rec rec;
        rec.fill_every_slot(level);
        rec.press(Turnix_FX_DAD2::p_select_none);
        rec.fx.slots[127].selected = true;
        rec.press(Turnix_FX_DAD2::p_delete);
        EXPECT_EQ(rec.used_count(), 127);
        EXPECT_FALSE(rec.fx.slots_full);
        EXPECT_EQ(rec.fx.current_slot, 127);
        EXPECT_NEAR(peak_of(rec.fx, 126), level(126), 0.01f);
        rec.in.on[Turnix_FX_DAD2::p_record] = true;
        rec.burst({ 0.5f, 440.0, 6000 });
        EXPECT_EQ(rec.fx.slots[127].finished, 1);
        EXPECT_NEAR(peak_of(rec.fx, 127), 0.5f, 0.01f);
    }
}

TEST(Recorder, SelectNormalizeAndDelete)
{
    Rec rec;
    rec.silence(2000);
    for (float a : { 0.2f, 0.5f, 0.3f })
        rec.burst({ a, 440.0, 6000 });
    ASSERT_EQ(rec.used_count(), 3);
    rec.in.on[Turnix_FX_DAD2::p_record] = false;

    // Nothing selected: Normalize and Delete do nothing.
    rec.press(Turnix_FX_DAD2::p_normalize);
    rec.press(Turnix_FX_DAD2::p_delete);
    EXPECT_EQ(rec.used_count(), 3);
    EXPECT_NEAR(peak_of(rec.fx, 0), 0.2f, 0.01f);

    // Select All then Select Inv leaves nothing selected; selecting slot 1 alone and normalising it.
    rec.press(Turnix_FX_DAD2::p_select_all);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rec.fx.slots[static_cast<size_t>(i)].selected);
    EXPECT_FALSE(rec.fx.slots[3].selected); // the current slot never takes part
    rec.press(Turnix_FX_DAD2::p_select_inv);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(rec.fx.slots[static_cast<size_t>(i)].selected);
    rec.fx.slots[1].selected = true;
    rec.press(Turnix_FX_DAD2::p_normalize);
    EXPECT_NEAR(peak_of(rec.fx, 0), 0.2f, 0.01f);
    EXPECT_FLOAT_EQ(peak_of(rec.fx, 1), 1.0f);
    EXPECT_NEAR(peak_of(rec.fx, 2), 0.3f, 0.01f);

    // Deleting slot 1: slot 2's frames follow slot 0's in the rebuilt buffer; slot 1 becomes current.
    const DAD_Slot s0 = rec.fx.slots[0];
    const DAD_Slot s2 = rec.fx.slots[2];
    std::vector<float> frames2(rec.fx.frames() + s2.start * 2, rec.fx.frames() + s2.end * 2);
    rec.press(Turnix_FX_DAD2::p_delete);
    EXPECT_EQ(rec.used_count(), 2);
    EXPECT_EQ(rec.fx.current_slot, 1);
    EXPECT_TRUE(rec.fx.slots[1].open);
    EXPECT_EQ(rec.fx.slots[0].start, 0);
    EXPECT_EQ(rec.fx.slots[0].end, s0.end - s0.start);
    EXPECT_EQ(rec.fx.slots[2].start, rec.fx.slots[0].end);
    ASSERT_EQ(rec.fx.slots[2].end - rec.fx.slots[2].start, s2.end - s2.start);
    EXPECT_TRUE(std::equal(frames2.begin(), frames2.end(), rec.fx.frames() + rec.fx.slots[2].start * 2));

    // Select All, Delete: every slot goes; slot 0 is current.
    rec.press(Turnix_FX_DAD2::p_select_all);
    rec.press(Turnix_FX_DAD2::p_delete);
    EXPECT_EQ(rec.used_count(), 0);
    EXPECT_EQ(rec.fx.current_slot, 0);
    EXPECT_TRUE(rec.fx.slots[0].open);
}

namespace
{

// Three sounds whose properties disagree: by capture A, B, C.
struct Three : Rec
{
    Three()
    {
        silence(2000);
        burst({ 0.25f, 440.0, 30000 }); // A: quiet, longest
        burst({ 0.6f, 1000.0, 11000 }); // C: shortest, highest
        burst({ 0.9f, 220.0, 15000 });  // B: loudest, lowest
        EXPECT_EQ(used_count(), 3);
        in.on[Turnix_FX_DAD2::p_record] = false;
    }

    // The sounds in position order, named by their peaks.
    std::string order()
    {
        std::string s;
        for (int i = 0; i < Turnix_FX_DAD2::slot_count; ++i)
        {
            if (i == fx.current_slot || !fx.slots[static_cast<size_t>(i)].used)
                continue;
            const float p = peak_of(fx, i);
            s += p < 0.45f ? 'A' : p > 0.75f ? 'B' : 'C';
        }
        return s;
    }
};

} // namespace

TEST(Recorder, ReordersByEachCriterionAndItsInverse)
{
    struct Case
    {
        int criterion;
        const char* plain;
        const char* inverted;
    };
    const Case cases[] = {
        { 12, "BCA", "ACB" }, // peak: largest first
        { 13, "BCA", "ACB" }, // mean window peak
        { 14, "ABC", "CBA" }, // length: longest first
        { 15, "ACB", "BCA" }, // capture order: earliest first
        { 16, "BAC", "CAB" }, // note: lowest first
    };
    Three rec;
    for (const Case& c : cases)
    {
        rec.in.on[Turnix_FX_DAD2::p_invert] = false;
        rec.silence(64); // switches count from the next block's commands
        rec.press(c.criterion);
        EXPECT_EQ(rec.order(), c.plain) << c.criterion;
        EXPECT_EQ(rec.fx.current_slot, 3);
        rec.in.on[Turnix_FX_DAD2::p_invert] = true;
        rec.silence(64);
        rec.press(c.criterion);
        EXPECT_EQ(rec.order(), c.inverted) << c.criterion;
    }
    // The sounds themselves survive every rebuild, contiguous from the buffer's start.
    int64_t d = 0;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rec.fx.slots[static_cast<size_t>(i)].start, d);
        d = rec.fx.slots[static_cast<size_t>(i)].end;
    }
    // Notes were measured once and kept.
    rec.in.on[Turnix_FX_DAD2::p_invert] = false;
    rec.silence(64);
    rec.press(15);
    EXPECT_EQ(rec.order(), "ACB");
    EXPECT_EQ(rec.fx.slots[0].note_number, 69); // 440 Hz
    EXPECT_EQ(rec.fx.slots[1].note_number, 83); // 1000 Hz
    EXPECT_EQ(rec.fx.slots[2].note_number, 57); // 220 Hz
}

TEST(Recorder, DetectsTheNoteOfPureTones)
{
    struct Case
    {
        double frequency;
        int note;
    };
    // 880 and 1760 Hz: whole-sample lags made the octave check take them an octave low.
    const Case cases[] = { { 110.0, 45 },  { 261.63, 60 }, { 440.0, 69 },  { 880.0, 81 },
                           { 1000.0, 83 }, { 1760.0, 93 }, { 2093.0, 96 }, { 3520.0, 105 } };
    for (const Case& c : cases)
    {
        Rec rec;
        rec.silence(1000);
        rec.burst({ 0.5f, c.frequency, 24000 });
        ASSERT_EQ(rec.used_count(), 1);
        rec.fx.job_options.rate = kRate;
        rec.fx.measure_note(rec.fx.slots[0]);
        EXPECT_EQ(rec.fx.slots[0].note_number, c.note) << c.frequency;
        EXPECT_FLOAT_EQ(rec.fx.slots[0].note_frequency, rec.fx.note_table[c.note]);
    }
}

TEST(Recorder, AWeakFundamentalUnderAStrongOctaveStillNamesTheLowerNote)
{
    // The spectrum's first strong peak is 440 Hz, but the sound repeats every 1/220 s.
    Rec rec;
    rec.silence(1000);
    const long begin = rec.clock;
    rec.feed(24000,
             [begin](long t, int)
             {
                 const double s = static_cast<double>(t - begin) / kRate;
                 return static_cast<float>(0.2 * std::sin((2 * std::numbers::pi) * 220.0 * s) +
                                           0.6 * std::sin((2 * std::numbers::pi) * 440.0 * s));
             });
    rec.silence(100000);
    ASSERT_EQ(rec.used_count(), 1);
    rec.fx.job_options.rate = kRate;
    rec.fx.measure_note(rec.fx.slots[0]);
    EXPECT_EQ(rec.fx.slots[0].note_number, 57);
}

TEST(Recorder, CommandsQueueBehindARunningJobAndNoFramesAreWrittenMeanwhile)
{
    Three rec;
    rec.in.on[Turnix_FX_DAD2::p_record] = true;
    // Reorder by note (slow: transforms of 131,072 points) and Select All in the next block.
    rec.in.on[16] = true;
    rec.silence(64);
    rec.in.on[16] = false;
    ASSERT_TRUE(rec.fx.busy());
    rec.in.on[Turnix_FX_DAD2::p_select_all] = true;
    rec.silence(64);
    rec.in.on[Turnix_FX_DAD2::p_select_all] = false;
    const int64_t position = rec.fx.write_position;
    rec.burst({ 0.9f, 500.0, 2000, 0 }); // loud input while the job runs
    if (rec.fx.busy())
    {
        EXPECT_EQ(rec.fx.write_position, position);
    }
    rec.in.on[Turnix_FX_DAD2::p_record] = false;
    rec.settle();
    rec.silence(30000);
    EXPECT_EQ(rec.order().substr(0, 3), "BAC");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rec.fx.slots[static_cast<size_t>(i)].selected) << i;
}

TEST(Recorder, SlotHandsItsParametersOver)
{
    slot_test::SlotRig rig(13, kRate);
    rig.set(27, 1.0f);
    rig.set(0, 1.0f);
    rig.set(21, 0.0f); // mono
    rig.set(2, 0.05f);
    rig.set(3, 0.1f);
    rig.set(4, 0.5f);
    rig.set(26, 1.0f);
    float l[64], r[64];
    long t = 0;
    for (int b = 0; b < 1200; ++b)
    {
        for (int i = 0; i < 64; ++i, ++t)
        {
            l[i] = t > 3000 && t < 12000 ? 0.5f * std::sin(0.06f * static_cast<float>(t)) : 0.0f;
            r[i] = 0.25f;
        }
        rig.run(l, r, 64);
        for (int i = 0; i < 64 && b >= 4; ++i) // past the switch-on fade
            ASSERT_EQ(r[i], l[i]);
    }
    const Turnix_FX_DAD2& fx = *rig.slot->FX_DAD2;
    EXPECT_EQ(fx.slots[0].finished, 1);
    EXPECT_TRUE(rig.slot->get_is_active());
    // Dry/wet at 0 gives the dry input back, the right channel included.
    rig.set(26, 0.0f);
    for (int i = 0; i < 64; ++i)
    {
        l[i] = 0.1f;
        r[i] = 0.2f;
    }
    rig.run(l, r, 64);
    EXPECT_FLOAT_EQ(r[10], 0.2f);
}

TEST(Recorder, BrokenInputAndParametersStayFinite)
{
    Rec rec;
    rec.in.gate = std::nanf("");
    rec.in.trig = std::numeric_limits<float>::infinity();
    rec.in.decay = -3.0f;
    rec.feed(20000,
             [](long t, int)
             {
                 if (t % 777 == 0)
                     return std::nanf("");
                 if (t % 555 == 0)
                     return std::numeric_limits<float>::infinity();
                 return 3.0f * static_cast<float>(std::sin(0.01 * static_cast<double>(t)));
             });
    rec.silence(40000);
    for (int i = 0; i < Turnix_FX_DAD2::slot_count; ++i)
        EXPECT_TRUE(std::isfinite(peak_of(rec.fx, i)));
}
