// Per-block evaluation and time-driven curves, driven over simulated host time: tempo, bars,
// transport start and stop, MIDI notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "SG_Processor_inline.h"
#include "SG_Sync.h"
#include "eval_harness.h"
#include "node_state.h"

using namespace eval_harness;

namespace
{
constexpr float kBarSync = 2.0f / 9.0f;  // "Bar"
constexpr float kSecSync = 1.0f / 9.0f;  // "Sec"
constexpr float kShotSync = 3.0f / 9.0f; // "MIDISHOT"
constexpr float kNoteSync = 4.0f / 9.0f; // "Note"

float sec_rate_for(double seconds)
{
    return float(std::pow((seconds - 0.001) / 7.999, 0.25));
}

// An LFO (SG_MODE 1, rising-saw identity curve) at level 1 driving one effect parameter.
struct LfoRig
{
    Chain ch;
    SG* lfo;
    SG* param;
    SG_Processor* nl = nullptr;
    SG_Processor* np = nullptr;

    LfoRig(float sync, float rate, double sr = 48000.0)
    {
        ch.sample_rate = sr;
        lfo = ch.add_gen(1, 0, 1);
        set_slot(lfo, SGC_SYNC, sync);
        set_slot(lfo, SGC_RATE, rate);
        param = ch.add_param(0, 0, 0.5f, 1, 0);
        ch.build();
        nl = ch.node_of(lfo);
        np = ch.node_of(param);
    }
};
} // namespace

TEST(TimeCurve, BarLockedLfoCompletesOneCycleper4BeatBar)
{
    LfoRig r(kBarSync, 7.0f / 24.0f); // bar index 7: one bar per cycle
    r.ch.bpm = 120.0;
    r.ch.numerator = 4;
    r.ch.ppq = 0.0;
    r.ch.playing = true;
    double max_err = 0.0, max_out_err = 0.0;
    const int blocks = int(4 * 2.0 * 48000 / 64); // four bars of 2 s
    for (int b = 0; b < blocks; ++b)
    {
        const double ppq0 = r.ch.ppq;
        r.ch.block();
        ASSERT_EQ(r.np->per_sample, 1);
        const float* pos = r.nl->block_positions();
        for (int i = 0; i <= 64; ++i)
        {
            // Host position of sample i, in bars: the LFO's phase is its fractional part.
            const double bars = (ppq0 + double(i) / 48000.0 * 2.0) / 4.0;
            double e = std::fabs(double(pos[i]) - (bars - std::floor(bars)));
            max_err = std::max(max_err, std::min(e, 1.0 - e));
            // The parameter reads the rising saw; a wrap at a block boundary is smoothed, so
            // compare away from the boundary wraps.
            if (b % 1500 != 0)
            {
                e = std::fabs(double(r.np->values[i]) - (bars - std::floor(bars)));
                max_out_err = std::max(max_out_err, std::min(e, 1.0 - e));
            }
        }
    }
    EXPECT_LT(max_err, 1e-6);
    EXPECT_LT(max_out_err, 1e-5);
    EXPECT_DOUBLE_EQ(r.lfo->data->SG_SYNC_BAR_IN_SECOND, 2.0);
    EXPECT_EQ(r.lfo->data->SG_SYNC, 2);
}

TEST(TimeCurve, BarLockedLfoFollowsTheHostAcrossMetreAndTempoChanges)
{
    struct Row
    {
        double bpm;
        int num;
        float rate;
    };
    // 3/4 at 120 bpm: a bar of 1.5 s, the phase counting ppq / 3 bars; half-bar cycles at 97 bpm.
    const Row rows[] = { { 120.0, 3, 7.0f / 24.0f }, { 97.0, 4, 10.0f / 24.0f }, { 140.0, 7, 7.0f / 24.0f } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.num);
        LfoRig r(kBarSync, row.rate);
        r.ch.bpm = 180.0; // start at another tempo, then change: the lock follows
        r.ch.numerator = row.num;
        r.ch.ppq = 3.25;
        for (int b = 0; b < 20; ++b)
            r.ch.block();
        r.ch.bpm = row.bpm;
        const double cyc = mult_values_INV[sg_sync::bar_index_of(row.rate)];
        double max_err = 0.0;
        for (int b = 0; b < 3000; ++b)
        {
            const double ppq0 = r.ch.ppq;
            r.ch.block();
            const float* pos = r.nl->block_positions();
            for (int i = 0; i < 64; ++i)
            {
                const double cycles = cyc * (ppq0 + double(i) / 48000.0 * row.bpm / 60.0) / double(row.num);
                double e = std::fabs(double(pos[i]) - (cycles - std::floor(cycles)));
                max_err = std::max(max_err, std::min(e, 1.0 - e));
            }
        }
        EXPECT_LT(max_err, 1e-4);
        EXPECT_NEAR(r.lfo->data->SG_SYNC_BAR_IN_SECOND, row.num * 60.0 / row.bpm, 1e-12);
    }
}

TEST(TimeCurve, FreeRunningSecLfoAtTwoHertzAtEveryRate)
{
    for (double sr : { 44100.0, 48000.0, 96000.0, 8000.0, 384000.0 })
    {
        SCOPED_TRACE(sr);
        LfoRig r(kSecSync, sec_rate_for(0.5), sr);
        r.ch.playing = true;
        r.ch.block(); // first block: the step follows the Rate knob
        const double start = r.lfo->data->SG_LFO_PHASE;
        const int total = int(sr);
        int done = 0;
        while (done < total)
        {
            const int n = std::min(64, total - done);
            r.ch.block(n);
            done += n;
        }
        // One second of audio, in blocks of 64 and a shorter last one: two whole cycles.
        EXPECT_NEAR(r.lfo->data->SG_LFO_PHASE - start, 2.0, 1e-6);
        const double p = r.lfo->data->SG_LFO_PHASE - r.lfo->data->SG_LFO_PHASE_STEP;
        EXPECT_NEAR(r.nl->in, p - std::floor(p), 1e-5);
        EXPECT_NEAR(r.lfo->data->SG_LFO_PHASE_STEP * sr, 2.0, 1e-5);
    }
}

TEST(TimeCurve, NoteAndMidishotCycleLengths)
{
    {
        LfoRig r(kNoteSync, 69.0f / 127.0f); // note 69: 8 periods of 440 Hz
        r.ch.block();
        EXPECT_NEAR(1.0 / (r.lfo->data->SG_LFO_PHASE_STEP * 48000.0), 8.0 / 440.0, 1e-9);
    }
    {
        // "MIDISHOT" is locked to the bars like "Bar" and keeps running while the host is stopped.
        LfoRig r(kShotSync, 7.0f / 24.0f);
        r.ch.playing = false;
        r.ch.block();
        const double p1 = r.lfo->data->SG_LFO_PHASE;
        r.ch.block();
        EXPECT_NEAR(r.lfo->data->SG_LFO_PHASE - p1, 64.0 / (48000.0 * 2.0), 1e-12);
    }
}

TEST(TimeCurve, RestartsEveryBlockWhileTheHostIsStopped)
{
    for (float sync : { kSecSync, kBarSync })
    {
        SCOPED_TRACE(sync);
        LfoRig r(sync, 0.5f);
        r.ch.playing = false;
        for (int b = 0; b < 5; ++b)
        {
            r.ch.block();
            EXPECT_EQ(r.lfo->data->SG_LFO_PHASE, 0.0);
            EXPECT_EQ(r.lfo->data->SG_LFO_PHASE_REF, 0.0);
            // Every block starts at phase 0.
            EXPECT_EQ(r.nl->block_positions()[0], 0.0f);
            EXPECT_NEAR(r.nl->in, 63.0 * r.lfo->data->SG_LFO_PHASE_STEP, 1e-6);
        }
        // Playing again: the phase runs on from 0.
        r.ch.playing = true;
        r.ch.ppq = 0.0;
        r.ch.block();
        r.ch.block();
        EXPECT_GT(r.lfo->data->SG_LFO_PHASE, 0.0);
    }
}

// A transport start: a seconds or note cycle that sticks to the host takes the phase it would have
// reached running from the song's start; one that does not starts again at phase 0.
TEST(TimeCurve, ARollStartsASecondsOrNoteCycleFromTheSongOrFromZero)
{
    struct Row
    {
        const char* name;
        float sync;
        float rate;
        bool sticks;
    };
    const Row rows[] = { { "Sec, sticking", kSecSync, sec_rate_for(0.37), true },
                         { "Sec, free", kSecSync, sec_rate_for(0.37), false },
                         { "Note, sticking", kNoteSync, 60.0f / 127.0f, true },
                         { "Note, free", kNoteSync, 60.0f / 127.0f, false } };
    const int64_t song = 123457;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LfoRig r(row.sync, row.rate);
        r.lfo->data->SG_STICK_SECOND_LFO_TO_HOST = row.sticks ? 1 : 0;
        for (int b = 0; b < 20; ++b)
            r.ch.block();
        const double step = r.lfo->data->SG_LFO_PHASE_STEP;
        r.nl->restart_roll(song);
        r.ch.block();
        const double cycles = double(song) * step;
        const double expected = row.sticks ? cycles - std::floor(cycles) : 0.0;
        EXPECT_GT(cycles - std::floor(cycles), 0.05) << "the song position puts the cycle off zero";
        EXPECT_NEAR(r.nl->block_positions()[0], expected, 1e-6);
    }
}

TEST(TimeCurve, SixtyFifthValueStartsTheNextBlock)
{
    LfoRig r(kSecSync, sec_rate_for(0.37));
    r.ch.block();
    for (int b = 0; b < 50; ++b)
    {
        const float next_start = r.nl->values[64];
        r.ch.block();
        // The join may lift a block that starts lower than it ended; away from the wrap both agree.
        if (next_start > 0.01f && next_start < 0.99f)
        {
            ASSERT_NEAR(r.nl->values[0], next_start, 1e-6f) << b;
        }
    }
}

TEST(TimeCurve, PhaseMultiplierAndOffset)
{
    LfoRig r(kSecSync, sec_rate_for(1.0));
    set_shapes(r.lfo, { make_shape({ { 0, 0, 0.5f, 0.5f, 1, 1 } }, 0.25f, 2.0f) });
    r.ch.block();
    const double ref0 = r.lfo->data->SG_LFO_PHASE_REF;
    const double ph0 = r.lfo->data->SG_LFO_PHASE;
    for (int b = 0; b < 100; ++b)
        r.ch.block();
    // Two curve cycles for one cycle of the reference phase.
    EXPECT_NEAR((r.lfo->data->SG_LFO_PHASE - ph0) / (r.lfo->data->SG_LFO_PHASE_REF - ref0), 2.0, 1e-9);
    // Position = frac(phase + ST); the phase of sample 0 is 64 steps of SP before the block's end.
    const double p0 = r.lfo->data->SG_LFO_PHASE - 64.0 * r.lfo->data->SG_LFO_PHASE_STEP * 2.0;
    const double expected = (p0 + 0.25) - std::floor(p0 + 0.25);
    EXPECT_NEAR(r.nl->block_positions()[0], expected, 1e-5);
}

TEST(TimeCurve, TriggerBitsAndTheDeferredSixtyFifthValue)
{
    // A one-segment curve raises bit 1 on every wrap; quarter-bar ticks raise bit 16.
    LfoRig r(kBarSync, 7.0f / 24.0f); // one bar = 96000 samples per cycle at 120 bpm
    r.lfo->data->SG_GENERATES_KALP_TRIGS = 1;
    r.lfo->data->SG_GRID_X = 4;
    r.ch.ppq = 4.0 - 63.5 / 48000.0 * 2.0; // the downbeat of bar 2 falls between samples 63 and 64
    r.ch.block();
    r.ch.block(); // the phase reaches 1.0 at the 65th value of the first block
    const bool wrapped_at_0 = (r.ch.trig[0] & 1) != 0;
    EXPECT_TRUE(wrapped_at_0);
    EXPECT_NE(r.ch.trig[0] & 4, 0);    // half bar
    EXPECT_NE(r.ch.trig[0] & 16, 0);   // quarter
    EXPECT_NE(r.ch.trig[0] & 8192, 0); // grid cell
    EXPECT_EQ(r.ch.trig[66] & r.ch.trig[0], r.ch.trig[0]);
    for (int i = 1; i < 64; ++i)
        EXPECT_EQ(r.ch.trig[i] & (1 | 4 | 16 | 8192), 0) << i;

    // Count over several bars: one wrap per bar, four quarter ticks per bar.
    int wraps = 0, quarters = 0;
    for (int b = 0; b < 3 * 1500; ++b)
    {
        r.ch.block();
        for (int i = 0; i < 64; ++i)
        {
            wraps += (r.ch.trig[i] & 1) ? 1 : 0;
            quarters += (r.ch.trig[i] & 16) ? 1 : 0;
        }
    }
    EXPECT_EQ(wraps, 3);
    EXPECT_EQ(quarters, 12);
}

// Trigger words and positions of a time-driven generator over many sub-blocks, hashed: rates from many
// ticks per sub-block to one tick in many, grids, curves with gaps and overlaps between segments,
// phase multipliers, odd sub-block lengths, tempo changes and transport stops, and the editor's
// paused drive (stopped at position 0 and locked to the bar again before nearly every sub-block, so
// most sub-blocks start at position 0). The hashes were taken from the plain per-sample evaluation.
TEST(TimeCurve, TriggerWordsMatchThePlainEvaluation)
{
    struct Row
    {
        const char* name;
        float sync, rate;
        int grid;
        int curve; // 0 one rising segment, 1 three segments, 2 gaps and overlaps, 3 one falling segment,
                   // 4 a gap before the first segment
        float ST, SP;
        uint64_t expected;
        bool paused = false;
    };
    const Row rows[] = {
        { "bar 1/16", kBarSync, 2.0f / 24.0f, 16, 0, 0.0f, 1.0f, 0x5d539d58492df707ull },
        { "bar 1", kBarSync, 7.0f / 24.0f, 4, 1, 0.0f, 1.0f, 0x5fd72c097440864full },
        { "bar 4", kBarSync, 12.0f / 24.0f, 3, 2, 0.0f, 1.0f, 0x541e7e83a9b12d6dull },
        { "bar slowest", kBarSync, 1.0f, 1, 1, 0.25f, 2.0f, 0xa0dbfcdd2e6a1f06ull },
        { "bar fastest", kBarSync, 0.0f, 0, 3, 0.0f, 1.0f, 0x690c8e9b050ebbedull },
        { "sec 0.01", kSecSync, sec_rate_for(0.01), 16, 2, 0.5f, 1.0f, 0xaa422ea0944b11d9ull },
        { "sec 0.5", kSecSync, sec_rate_for(0.5), 5, 1, 0.0f, 3.0f, 0xb487fdec1d58f5fbull },
        { "sec 3", kSecSync, sec_rate_for(3.0), 64, 0, 0.75f, 1.0f, 0xa8c5b220601c5d3bull },
        { "sec one cycle a sub-block", kSecSync, sec_rate_for(64.0 / 48000.0), 4, 1, 0.0f, 1.0f,
          0x0d7092abaa632b94ull },
        { "paused bar 1/16", kBarSync, 2.0f / 24.0f, 16, 0, 0.0f, 1.0f, 0xab796cc7ce4d3c73ull, true },
        { "paused bar 1", kBarSync, 7.0f / 24.0f, 16, 1, 0.0f, 1.0f, 0x3ea9e00a3b21eff3ull, true },
        { "paused bar 1/4 overlaps", kBarSync, 4.0f / 24.0f, 64, 2, 0.0f, 1.0f, 0x714a1e37f9ec472full, true },
        { "paused bar 4 gap at 0", kBarSync, 12.0f / 24.0f, 3, 4, 0.0f, 1.0f, 0x0e08cd419267c86aull, true },
        { "paused bar slowest", kBarSync, 1.0f, 1, 0, 0.0f, 1.0f, 0xf348014ec5117f73ull, true },
        { "paused bar fastest", kBarSync, 0.0f, 0, 3, 0.0f, 1.0f, 0x87b3af0af25ce68bull, true },
        { "paused bar 1 offset", kBarSync, 7.0f / 24.0f, 16, 1, 0.25f, 2.0f, 0xeabdec53692d976full, true },
    };
    const std::vector<tessmar_test::Seg> curves[] = {
        { { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } },
        { { 0.0f, 0.0f, 0.3f, 0.7f, 0.25f, 1.0f },
          { 0.25f, 1.0f, 0.5f, 0.5f, 0.6f, 0.2f },
          { 0.6f, 0.2f, 0.8f, 0.1f, 1.0f, 0.0f } },
        { { 0.0f, 0.0f, 0.5f, 0.5f, 0.3f, 1.0f },
          { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f },
          { 0.2f, 0.3f, 0.5f, 0.5f, 0.6f, 0.6f } },
        { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } },
        { { 0.0005f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } },
    };
    const int lengths[] = { 64, 64, 17, 64, 1, 64, 33, 64 };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LfoRig r(row.sync, row.rate);
        set_shapes(r.lfo, { make_shape(curves[row.curve], row.ST, row.SP) });
        r.lfo->data->SG_GENERATES_KALP_TRIGS = 1;
        r.lfo->data->SG_GRID_X = row.grid;
        r.ch.ppq = 0.37;
        uint64_t h = 1469598103934665603ull;
        const auto fold = [&h](const void* p, size_t bytes)
        {
            for (size_t k = 0; k < bytes; ++k)
            {
                h ^= static_cast<const unsigned char*>(p)[k];
                h *= 1099511628211ull;
            }
        };
        for (int b = 0; b < 6000; ++b)
        {
            if (b == 2000)
                r.ch.bpm = 97.0;
            r.ch.playing = b < 3000 || b >= 3050;
            if (row.paused)
            {
                r.ch.playing = false;
                r.ch.ppq = 0.0;
                if (b % 7 != 3)
                    r.lfo->data->SG_RESYNC = 1;
            }
            const int n = lengths[b % 8];
            r.ch.block(n);
            fold(r.ch.trig, sizeof r.ch.trig);
            fold(r.nl->block_positions(), sizeof(float) * size_t(n + 1));
        }
        EXPECT_EQ(h, row.expected) << std::hex << h;
    }
}

TEST(TimeCurve, PositionsTwoAtATimeEqualThePlainFractionalParts)
{
    // Phases around every edge of the floor (zeros of both signs, subnormals, whole numbers, the
    // neighbours of 2^52 and 2^53, huge values, infinities, NaN) with offsets that move them across
    // those edges; odd and even counts.
    const double big = 4503599627370496.0; // 2^52
    const double phases[] = { 0.0,
                              -0.0,
                              4.9e-324,
                              -4.9e-324,
                              1e-300,
                              0.25,
                              0.5,
                              -0.5,
                              1.0,
                              -1.0,
                              std::nextafter(1.0, 0.0),
                              std::nextafter(-1.0, 0.0),
                              1.5,
                              -1.5,
                              2.5,
                              -2.5,
                              12345.678,
                              -12345.678,
                              big - 0.5,
                              -(big - 0.5),
                              big - 1.0,
                              big,
                              -big,
                              big + 1.0,
                              2.0 * big + 2.0,
                              -(2.0 * big) - 2.0,
                              1e300,
                              -1e300,
                              HUGE_VAL,
                              -HUGE_VAL,
                              std::nan("") };
    const auto bits = [](float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    constexpr int count = int(std::size(phases));
    alignas(16) double at[count];
    std::copy(std::begin(phases), std::end(phases), at);
    const double offsets[][3] = {
        { 0.0, 0.0, 1.0 }, { 0.25, 0.0, 1.0 }, { -0.0, -0.0, -0.0 }, { 0.5, 1e-17, -1.0 }, { -big, 0.0, 0.0 }
    };
    for (const auto& o : offsets)
        for (int cnt : { count, count - 1, 1 })
        {
            float out[count];
            sg_proc::positions_of(at, o[0], o[1], o[2], out, cnt);
            for (int i = 0; i < cnt; ++i)
            {
                const float plain = float(sg_proc::frac(at[i] + o[0] + o[1] + o[2]));
                ASSERT_EQ(bits(out[i]), bits(plain)) << "phase " << at[i] << " offset " << o[0];
            }
        }
}

TEST(TimeCurve, ZeroGridNeverDividesByZero)
{
    LfoRig r(kSecSync, sec_rate_for(0.01));
    r.lfo->data->SG_GENERATES_KALP_TRIGS = 1;
    for (int g : { 0, -3 })
    {
        r.lfo->data->SG_GRID_X = g;
        for (int b = 0; b < 100; ++b)
            r.ch.block();
        EXPECT_EQ(r.lfo->data->SG_GRID_X, g); // the stored value is left alone
    }
}

TEST(TimeCurve, DownwardJumpIsSmoothedUpwardIsNot)
{
    // The host stops in mid-cycle: the second stopped block restarts at phase 0.
    for (bool falling : { false, true })
    {
        SCOPED_TRACE(falling);
        LfoRig r(kSecSync, sec_rate_for(1.0));
        if (falling)
            set_shapes(r.lfo, { make_shape({ { 0, 1, 0.5f, 0.5f, 1, 0 } }) });
        r.ch.playing = true;
        while (r.lfo->data->SG_LFO_PHASE < 0.6)
            r.ch.block();
        r.ch.playing = false;
        r.ch.block();
        const float before = r.nl->follow;
        r.ch.block();
        const double step = r.lfo->data->SG_LFO_PHASE_STEP;
        if (!falling)
        {
            // Rising saw: from about 0.6 down to 0; the drop is spread over the block.
            const float d = before - 0.0f;
            ASSERT_GT(d, 0.5f);
            EXPECT_NEAR(r.nl->values[0], before, 1e-6f);
            for (int i = 1; i < 64; ++i)
            {
                const float raw = float(double(i) * step);
                ASSERT_NEAR(r.nl->values[i], std::min(1.0f, raw + d - float(i) * d / 64.0f), 1e-5f) << i;
            }
            // Bit for bit the plain joining: each sample's share is the last one less a 64th of
            // the drop, added to the curve's value (the position, on this curve).
            const float* p = r.nl->block_positions();
            const float drop = before - p[0];
            const float step64 = drop / 64.0f;
            float share = drop - step64;
            for (int i = 1; i < 64; ++i, share -= step64)
                ASSERT_EQ(r.nl->values[i], std::min(1.0f, std::max(0.0f, p[i] + share))) << i;
        }
        else
        {
            // Falling saw: from about 0.4 up to 1: taken as it is.
            EXPECT_LT(before, 0.5f);
            EXPECT_EQ(r.nl->values[0], 1.0f);
            EXPECT_NEAR(r.nl->values[10], 1.0 - 10.0 * step, 1e-5);
        }
    }
}

// A rising saw drops at every wrap; the drop is joined where it crosses a border of the engine's
// 64-sample grid, wherever the host cuts its blocks, and the cycle's phase runs on the same additions
// in sub-blocks of any length: every sample holds the same bits as in sub-blocks of 64.
TEST(TimeCurve, SubBlocksOfAnyLengthGiveTheSameSamples)
{
    const auto render = [](int size)
    {
        LfoRig r(kSecSync, sec_rate_for(0.015998));
        std::vector<float> out;
        while (out.size() < 48000)
        {
            r.ch.block(size);
            out.insert(out.end(), r.nl->values, r.nl->values + size);
        }
        out.resize(48000);
        return std::make_pair(out, r.lfo->data->SG_LFO_PHASE);
    };
    const auto reference = render(64);
    // The wraps fall inside cells and on their borders: some are joined (the saw then falls over the
    // cell instead of at once), some are not.
    int sharp = 0;
    for (size_t i = 1; i < reference.first.size(); ++i)
        sharp += reference.first[i] < reference.first[i - 1] - 0.5f ? 1 : 0;
    const int wraps = int(reference.second);
    EXPECT_GT(sharp, 10);
    EXPECT_GT(wraps, sharp);
    for (const int size : { 1, 2, 3, 7, 17, 31, 33, 48, 63 })
    {
        SCOPED_TRACE(size);
        const auto x = render(size);
        for (size_t i = 0; i < reference.first.size(); ++i)
            ASSERT_EQ(x.first[i], reference.first[i]) << "sample " << i;
    }
}

// "Derive" of a rising saw: each sample is measured against the one before it, wherever the
// sub-blocks fall, so the slope reads the same at every sample away from the wraps (none reads the
// flat 0.5 at a sub-block's border) and every sub-block length gives the same bits as 64.
TEST(TimeCurve, DeriveGivesTheSameSlopeInSubBlocksOfAnyLength)
{
    const double period = 0.2; // s: a slope of 1 / 9600 per sample, read as 0.5 + 500 / 9600
    const auto render = [period](int size)
    {
        LfoRig r(kSecSync, sec_rate_for(period));
        set_slot(r.lfo, SGC_PROC, 20.0f / 47.0f); // Derive
        set_slot(r.lfo, SGC_OTHER, 1.0f);
        std::vector<float> out;
        while (out.size() < 48000)
        {
            r.ch.block(size);
            out.insert(out.end(), r.nl->values, r.nl->values + size);
        }
        out.resize(48000);
        return out;
    };
    const std::vector<float> reference = render(64);
    const float slope = 0.5f + 500.0f / float(period * 48000.0);
    int on_slope = 0;
    for (size_t i = 1; i < reference.size(); ++i)
        on_slope += std::fabs(reference[i] - slope) < 1e-3f ? 1 : 0;
    // Only the samples at the wraps (five in a second) read another slope.
    EXPECT_GE(on_slope, 48000 - 1 - 2 * 5);
    for (const int size : { 1, 2, 3, 7, 17, 31, 33, 48, 63 })
    {
        SCOPED_TRACE(size);
        const std::vector<float> x = render(size);
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(x[i], reference[i]) << "sample " << i;
    }
}

TEST(TimeCurve, MasterFeedSnapshots)
{
    LfoRig r(kSecSync, sec_rate_for(0.5));
    r.lfo->data->SG_IS_CONNECTED_TO_MASTER = 1;
    SG* child = r.ch.add_gen(5, 2, 0);
    child->data->SG_GUI_POS_FOLLOW_OUT = 0.625f;
    r.ch.block();
    EXPECT_EQ(r.lfo->data->SG_FEED_READY, 1);
    EXPECT_EQ(r.lfo->data->SG_FEED_INDEX, 1);
    EXPECT_EQ(r.lfo->data->SG_FEED_IN[0], r.nl->in);
    EXPECT_EQ(r.lfo->data->SG_FEED_FOLLOW[0], r.nl->follow);
    // Half-size blocks: a snapshot every second block.
    r.lfo->data->SG_FEED_READY = 0;
    r.ch.block(32);
    EXPECT_EQ(r.lfo->data->SG_FEED_READY, 0);
    r.ch.block(32);
    EXPECT_EQ(r.lfo->data->SG_FEED_READY, 1);
    EXPECT_EQ(r.lfo->data->SG_FEED_INDEX, 0);
    // Following a child's value: its published follow, the in value from the start of the block.
    r.lfo->data->CONNECTED_TO_CHILD_GUI_FOLLOW_LV = 5;
    r.lfo->data->CONNECTED_TO_CHILD_GUI_FOLLOW_SG = 2;
    r.ch.block();
    EXPECT_EQ(r.lfo->data->SG_FEED_FOLLOW[0], 0.625f);
    EXPECT_EQ(r.lfo->data->SG_FEED_IN[0], r.nl->block_positions()[0]);
    EXPECT_EQ(r.lfo->data->SG_FOLLOW_CHILD_INDEX, 1);
    // A stale cached index is looked up again, never read out of bounds.
    r.lfo->data->SG_FOLLOW_CHILD_INDEX = 99;
    r.ch.block();
    EXPECT_EQ(r.lfo->data->SG_FOLLOW_CHILD_INDEX, 1);
    for (float a : r.lfo->data->SG_FEED_ACTIVITY)
        EXPECT_TRUE(std::isfinite(a) && a >= 0.0f);
}

TEST(TimeCurve, RetimeQuantisesThePhaseThroughTheOtherCurve)
{
    // The Other generator runs four times faster and its curve is flat at 0: each position p
    // becomes floor(4 p) / 4.
    LfoRig r(kSecSync, sec_rate_for(0.4));
    SG* other = r.ch.add_gen(1, 1, 1);
    set_slot(other, SGC_SYNC, kSecSync);
    set_slot(other, SGC_RATE, sec_rate_for(0.1));
    set_shapes(other, { make_shape({ { 0, 0, 0.5f, 0.5f, 1, 0 } }) });
    Chain::connect(r.lfo, SGC_OTHER, 1);
    set_slot(r.lfo, SGC_PROC, 21.0f / 47.0f);
    r.ch.build();
    r.nl = r.ch.node_of(r.lfo);
    for (int b = 0; b < 40; ++b)
        r.ch.block();
    const double ratio = other->data->SG_LFO_PHASE_STEP / r.lfo->data->SG_LFO_PHASE_STEP;
    ASSERT_NEAR(ratio, 4.0, 1e-3);
    const double phase0 = r.lfo->data->SG_LFO_PHASE - 64.0 * r.lfo->data->SG_LFO_PHASE_STEP;
    for (int i = 0; i < 64; ++i)
    {
        double p = phase0 + i * r.lfo->data->SG_LFO_PHASE_STEP;
        p -= std::floor(p);
        const float expected = float(std::floor(ratio * p) / ratio);
        ASSERT_NEAR(r.nl->block_positions()[i], expected, 1e-5f) << i;
    }
}

TEST(Evaluation, PreRangeReadsTheParentBeforeItsRange)
{
    Chain ch;
    SG* lfo = ch.add_gen(2, 0, 1);
    set_slot(lfo, SGC_SYNC, kSecSync);
    set_slot(lfo, SGC_RATE, sec_rate_for(0.2));
    set_slot(lfo, SGC_RANGE, 0.5f);
    set_slot(lfo, SGC_OFFSET, 0.0f);
    SG* child = ch.add_gen(1, 0, 0, 2, 0);
    set_slot(child, SGC_PROC, 31.0f / 47.0f);
    ch.add_param(0, 0, 0.5f, 1, 0);
    ch.build();
    for (int b = 0; b < 10; ++b)
        ch.block();
    SG_Processor* nl = ch.node_of(lfo);
    SG_Processor* nc = ch.node_of(child);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_NEAR(nl->values[i], 0.5f * nl->pre_values[i], 1e-6f);
        ASSERT_EQ(nc->values[i], nl->pre_values[i]); // the full swing, before Range
    }
}

TEST(TimeCurve, SyncInputSwitchesTheModeAndLocksAgain)
{
    LfoRig r(kSecSync, 7.0f / 24.0f);
    SG* sync_src = r.ch.add_gen(1, 1, 0);
    sync_src->data->SG_GUI_POS_CURRENT_IN = kSecSync;
    Chain::connect(r.lfo, SGC_SYNC, 1);
    r.ch.build();
    r.nl = r.ch.node_of(r.lfo);
    r.ch.ppq = 2.0;
    for (int b = 0; b < 5; ++b)
        r.ch.block();
    EXPECT_EQ(r.lfo->data->SG_SYNC, 1);
    // The source turns to "Bar": the cached mode follows, and the phase locks to the host.
    sync_src->data->SG_GUI_POS_CURRENT_IN = kBarSync;
    r.ch.force_reinit = true;
    const double ppq0 = r.ch.ppq;
    r.ch.block();
    EXPECT_EQ(r.lfo->data->SG_SYNC, 2);
    const double bars = ppq0 / 4.0;
    EXPECT_NEAR(r.nl->block_positions()[0], bars - std::floor(bars), 1e-6);
}

TEST(Evaluation, OtherInputSkippedWhenTheMixerRulesItOut)
{
    for (float mixer : { 0.0f, 0.7f })
    {
        SCOPED_TRACE(mixer);
        Chain ch;
        SG* g = ch.add_gen(1, 0, 0);
        g->data->SG_GUI_POS_CURRENT_IN = 0.4f;
        SG* other = ch.add_gen(1, 1, 1); // an LFO as the Other operand
        SG* mix = ch.add_gen(1, 2, 0);
        mix->data->SG_GUI_POS_CURRENT_IN = mixer;
        Chain::connect(g, SGC_OTHER, 1);
        Chain::connect(g, SGC_MIXER, 2);
        set_slot(g, SGC_PROC, 14.0f / 47.0f); // CrossFade
        ch.add_param(0, 0, 0.5f, 1, 0);
        ch.build();
        for (int b = 0; b < 3; ++b)
            ch.block();
        ch.node_of(g)->proc_op = 14;
        const double before = other->data->SG_LFO_PHASE;
        ch.block();
        if (mixer == 0.0f)
            EXPECT_EQ(other->data->SG_LFO_PHASE, before); // not evaluated: the cross-fade ignores it
        else
            EXPECT_NE(other->data->SG_LFO_PHASE, before);
    }
}

TEST(TimeCurve, OneSecondResyncLocksADriftedPhaseAgain)
{
    for (bool resync : { false, true })
    {
        SCOPED_TRACE(resync);
        LfoRig r(kBarSync, 7.0f / 24.0f);
        r.ch.one_second_resync = resync;
        r.ch.block();
        r.lfo->data->SG_LFO_PHASE += 0.25; // drifted away from the host
        r.lfo->data->SG_LFO_PHASE_REF += 0.25;
        for (int b = 0; b < 760; ++b) // a little over one second at 48 kHz
            r.ch.block();
        const double ppq0 = r.ch.ppq;
        r.ch.block();
        const double bars = ppq0 / 4.0;
        double e = std::fabs(double(r.nl->block_positions()[0]) - (bars - std::floor(bars)));
        e = std::min(e, 1.0 - e);
        if (resync)
            EXPECT_LT(e, 1e-6);
        else
            EXPECT_NEAR(e, 0.25, 1e-6);
    }
}

namespace
{

using tessmar_test::same_node_state;

constexpr float kOp = 1.0f / 47.0f;

// A parameter reading a crossfade held at its Other knob (Mixer 1), behind it a follower, an
// operator with a moving Other and a moving Range, and an LFO. The follower's slide comes and
// goes, the crossfade opens and closes: whoever needs every value at each moment gets them.
void crossfade_structure(Chain& ch)
{
    SG* lfo = ch.add_gen(4, 0, 1);
    set_slot(lfo, SGC_SYNC, kSecSync);
    set_slot(lfo, SGC_RATE, sec_rate_for(0.05));
    SG* mult = ch.add_gen(3, 0, 0, 4, 0);
    set_slot(mult, SGC_PROC, 5 * kOp); // Mult
    SG* other = ch.add_gen(3, 1, 1);
    set_slot(other, SGC_SYNC, kSecSync);
    set_slot(other, SGC_RATE, sec_rate_for(0.021));
    SG* range = ch.add_gen(3, 2, 1);
    set_slot(range, SGC_SYNC, kSecSync);
    set_slot(range, SGC_RATE, sec_rate_for(0.3));
    Chain::connect(mult, SGC_OTHER, 1);
    Chain::connect(mult, SGC_RANGE, 2);
    set_slot(mult, SGC_OFFSET, 0.2f);
    ch.add_gen(2, 0, 0, 3, 0); // the follower
    SG* fade = ch.add_gen(1, 0, 0, 2, 0);
    set_slot(fade, SGC_PROC, 14 * kOp); // CrossFade
    set_slot(fade, SGC_MIXER, 1.0f);
    set_slot(fade, SGC_OTHER, 0.3f);
    ch.add_param(0, 0, 0.5f, 1, 0);
}

void crossfade_moves(Chain& ch, int block)
{
    SG* follower = ch.gens[4];
    SG* fade = ch.gens[5];
    if (block == 30)
        set_slot(fade, SGC_MIXER, 0.5f);
    if (block == 60)
        set_slot(fade, SGC_MIXER, 1.0f);
    if (block == 90)
        set_slot(follower, SGC_UP, 0.3f);
    if (block == 120)
        set_slot(follower, SGC_UP, 0.0f);
    if (block == 150)
        set_slot(fade, SGC_OTHER, 0.0f);
}

// A time-driven generator whose morph position a chaos walk gives through an input-driven
// generator, which later slides.
void morph_structure(Chain& ch)
{
    SG* walk = ch.add_gen(2, 0, 1);
    set_slot(walk, SGC_SYNC, kSecSync);
    set_slot(walk, SGC_RATE, sec_rate_for(0.002));
    set_slot(walk, SGC_PROC, 27 * kOp); // CHAOS
    set_slot(walk, SGC_OTHER, 0.4f);
    set_slot(walk, SGC_MIXER, 0.0f);
    SG* shaper = ch.add_gen(1, 0, 1);
    set_slot(shaper, SGC_SYNC, kSecSync);
    set_slot(shaper, SGC_RATE, sec_rate_for(0.4));
    Chain::connect(shaper, SGC_MORPH, 1);
    ch.add_gen(1, 1, 0, 2, 0);
    ch.add_param(0, 0, 0.5f, 1, 0);
}

void morph_moves(Chain& ch, int block)
{
    if (block == 50)
        set_slot(ch.gens[2], SGC_UP, 0.2f);
    if (block == 100)
        set_slot(ch.gens[2], SGC_UP, 0.0f);
}

} // namespace

TEST(Evaluation, ValuesNothingReadsAreLeftOutWithTheSameResultsAndState)
{
    struct Case
    {
        const char* name;
        void (*build)(Chain&);
        void (*moves)(Chain&, int);
    };
    const Case cases[] = { { "crossfade held at its other input", crossfade_structure, crossfade_moves },
                           { "morph position from a chaos walk", morph_structure, morph_moves } };
    const int sizes[] = { 64, 32, 1, 40, 7, 64, 63, 33 };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Chain a, b;
        for (Chain* ch : { &a, &b })
        {
            k.build(*ch);
            ch->build();
        }
        a.ends_only = true;
        for (int block = 0; block < 200; ++block)
        {
            for (Chain* ch : { &a, &b })
            {
                k.moves(*ch, block);
                ch->block(sizes[size_t(block) % std::size(sizes)]);
            }
            for (size_t i = 0; i < a.gens.size(); ++i)
                ASSERT_TRUE(same_node_state(*a.node_of(a.gens[i]), *b.node_of(b.gens[i]), false))
                    << "block " << block << " generator " << i;
            ASSERT_TRUE(same_node_state(*a.param_nodes[0], *b.param_nodes[0], true)) << "block " << block;
        }
    }
}
