// The volume slot measured on rendered sine waves against gains computed here: level, pan laws,
// dry/wet, on/off fade, fine volume, polarity, the short delay and the reported values.
#include "slot_rig.h"
#include "volume_slot.h"

#include "Turnix_FX_Volume_Pedal.h"
#include "clamp01.h"
#include "slot/Engine_FX_Params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

using slot_test::VolumeSlot;
using enum slot_test::VolumeParam;

namespace
{

// The expected numbers below lean on this rate: half of 100 ms is 2400 samples only at 48 kHz. The
// slot and the directly built effects all take it, so their results can be compared.
constexpr double kRate = 48000.0;

// A volume slot with every switch off but "On", unity level, centred pan, fully wet.
struct VolumeRig : VolumeSlot
{
    VolumeRig()
        : VolumeSlot(kRate)
    {
    }

    // Renders `blocks` sub-blocks of a 997 Hz sine (left) and a 1499 Hz sine (right) of amplitude
    // 0.5, continuing from the last call; returns the input and output of the last sub-block.
    void render(int blocks, float* in_l, float* in_r, float* out_l, float* out_r, int n = 64)
    {
        // The signal runs through every sub-block, but each pass overwrites the arrays, so a
        // caller sees the last one alone. Five blocks of 64 therefore show samples 256 to 319.
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < n; ++i)
            {
                const double t = static_cast<double>(clock++) / kRate;
                // Reference and work buffer get the same rounded float, so the comparison carries
                // no error from the sine. The slot works in place: `out_l` and `out_r` go in as
                // input and come back as output, hence the separate copy.
                in_l[i] = out_l[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 997.0 * t));
                in_r[i] = out_r[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1499.0 * t));
            }
            run(out_l, out_r, n, false, 0, true);
        }
    }

    // Counts frames over the rig's whole life, which keeps the sines free of a jump between two
    // calls, also when `n` changes.
    long clock = 0;
};

// Checks a gain that is constant over the block; tests with a ramp need their own loop. An ASSERT
// in here leaves just this helper, so the calling test goes on after a failure.
void expect_gains(const float* in_l, const float* in_r, const float* out_l, const float* out_r, double gl, double gr,
                  int n = 64)
{
    for (int i = 0; i < n; ++i)
    {
        ASSERT_NEAR(out_l[i], in_l[i] * gl, 2e-6) << "sample " << i;
        ASSERT_NEAR(out_r[i], in_r[i] * gr, 2e-6) << "sample " << i;
    }
}

} // namespace

TEST(VolumeSlot, LevelAndPanLaws)
{
    struct Row
    {
        float level, pan;
        // The index is the value times 3: 0, 1/3, 2/3 and 1 select laws 0, 1, 2 and 3.
        float law; // "P.LAW" value: step index with 3 steps
        // Total gains, with the level already multiplied in.
        double gl, gr;
    };
    // Brings laws 1 and 2 to unity at the centre: sqrt(0.5) x sqrt(2) = 1, and cos(pi / 4) x
    // sqrt(2) = 1.
    const double s2 = std::sqrt(2.0);
    // Law 0 at pan 0.75 gives left 2 - 2 x 0.75 = 0.5 and right 0.75 + 0.5 = 1.25. Law 3 never
    // goes above 1: at pan 0.9 the left falls to 2 x (1 - 0.9) = 0.2 while the right stays at 1,
    // both then times the level 0.3.
    const Row rows[] = {
        { 0.5f, 0.5f, 0.0f, 0.5, 0.5 },
        { 1.0f, 0.0f, 0.0f, 1.5, 0.0 }, // law 0: the near side rises to 1.5
        { 1.0f, 0.75f, 0.0f, 0.5, 1.25 },
        { 0.8f, 0.25f, 1.0f / 3.0f, 0.8 * std::sqrt(0.75) * s2, 0.8 * std::sqrt(0.25) * s2 },
        { 1.0f, 0.25f, 2.0f / 3.0f, std::cos(0.25 * std::numbers::pi / 2) * s2,
          std::sin(0.25 * std::numbers::pi / 2) * s2 },
        { 1.0f, 0.25f, 1.0f, 1.0, 0.5 }, // law 3
        { 0.3f, 0.9f, 1.0f, 0.3 * 0.2, 0.3 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "level " << row.level << " pan " << row.pan << " law " << row.law);
        // A new rig for each row, so that fade and settings of the row before cannot leak in.
        VolumeRig rig;
        rig.set(LEVEL, row.level);
        rig.set(PAN, row.pan);
        rig.set(P_LAW, row.law);
        // `or` is a reserved word in C++, hence `orr` for the right output.
        float il[64], ir[64], ol[64], orr[64];
        rig.render(5, il, ir, ol, orr); // past the 200-sample fade-in
        expect_gains(il, ir, ol, orr, row.gl, row.gr);
    }
}

TEST(VolumeSlot, PerSampleLevelAndPan)
{
    VolumeRig rig;
    // The function is indexed within the sub-block, so each of the five blocks repeats the same
    // ramp and sample `i` of the last one has value `i`. Level runs from 0.2 to 0.83.
    rig.set_per_sample(LEVEL, [](int k) { return 0.2f + 0.01f * static_cast<float>(k); });
    // Crosses the centre inside the block, between k = 33 (0.496) and k = 34 (0.508), so both
    // branches of the law are used.
    rig.set_per_sample(PAN, [](int k) { return 0.1f + 0.012f * static_cast<float>(k); });
    float il[64], ir[64], ol[64], orr[64];
    rig.render(5, il, ir, ol, orr);
    for (int i = 0; i < 64; ++i)
    {
        const double g = 0.2 + 0.01 * i;
        const double p = 0.1 + 0.012 * i;
        // Pan law 0, the rig's default. The two branches of each side meet at 1 for p = 0.5, so
        // there is no step at the centre.
        const double gl = p < 0.5 ? 1.5 - p : 2.0 - 2.0 * p;
        const double gr = p > 0.5 ? p + 0.5 : 2.0 * p;
        ASSERT_NEAR(ol[i], il[i] * gl * g, 2e-6) << i;
        ASSERT_NEAR(orr[i], ir[i] * gr * g, 2e-6) << i;
    }
}

TEST(VolumeSlot, DryWetAgainstOwnInputOrMainDry)
{
    for (bool main_dry : { false, true })
    {
        SCOPED_TRACE(main_dry ? "main dry" : "own input");
        VolumeRig rig;
        rig.set(LEVEL, 0.5f);
        rig.set(DRY_WET, 0.25f);
        rig.set(MAIN_DW, main_dry ? 1.0f : 0.0f);
        // The dry signal differs from the sines and between left and right, so a mix with the
        // wrong source or swapped channels shows up.
        for (int i = 0; i < 64; ++i)
        {
            rig.dry_l[i] = 0.1f * static_cast<float>(i % 5);
            rig.dry_r[i] = -0.05f * static_cast<float>(i % 3);
        }
        float il[64], ir[64], ol[64], orr[64];
        rig.render(5, il, ir, ol, orr);
        // wet x min(2w, 1) + dry x min(2 - 2w, 1) with w = 0.25
        for (int i = 0; i < 64; ++i)
        {
            const double dl = main_dry ? rig.dry_l[i] : il[i];
            const double dr = main_dry ? rig.dry_r[i] : ir[i];
            // One 0.5 is the level, the other the wet share 2 x 0.25. The dry share is min(1.5, 1)
            // = 1 and is not scaled by the level, so `dl` stands alone.
            ASSERT_NEAR(ol[i], il[i] * 0.5 * 0.5 + dl, 2e-6) << i;
            ASSERT_NEAR(orr[i], ir[i] * 0.5 * 0.5 + dr, 2e-6) << i;
        }
    }
}

TEST(VolumeSlot, OnOffFadeTakes200Samples)
{
    VolumeRig rig;
    // At unity level wet and dry would be equal and the fade could not be seen.
    rig.set(LEVEL, 0.5f);
    float il[64], ir[64], ol[64], orr[64];
    // Fade in from 0.005: sample k mixes wet at a = 0.005 (k + 1) against the untouched input.
    rig.render(1, il, ir, ol, orr);
    for (int i = 0; i < 64; ++i)
    {
        // Sample 0 has a = 0.005 and sample 63 has a = 0.32, where the gain is 0.5 x 0.32 + 0.68 =
        // 0.84.
        const double a = 0.005 * (i + 1);
        ASSERT_NEAR(ol[i], il[i] * (0.5 * a + (1.0 - a)), 1e-5) << i;
    }
    rig.render(4, il, ir, ol, orr);
    expect_gains(il, ir, ol, orr, 0.5, 0.5);
    EXPECT_TRUE(rig.slot->get_is_active());

    rig.set(ON, 0.0f);
    int samples = 0;
    // The cap ends the loop if the slot never turns inactive; the count then fails the check below
    // instead of hanging the run.
    while (rig.slot->get_is_active() && samples < 1000)
    {
        // Steps of 8 land exactly on 200 (25 blocks). With blocks of 64 the count could only read
        // 256.
        rig.render(1, il, ir, ol, orr, 8);
        samples += 8;
    }
    EXPECT_EQ(samples, 200);
    rig.render(1, il, ir, ol, orr);
    // The level is still 0.5, so a trace of the wet signal would break this exact equality.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(ol[i], il[i]) << "faded out: untouched";
}

TEST(VolumeSlot, FineVolumeInDecibels)
{
    struct Row
    {
        // The range value times 35 is the whole span in dB, half of it on each side of the centre:
        // 0.2 gives index 7, so 3.5 dB up or down.
        float fine, db_range_value;
        double db;
    };
    const Row rows[] = {
        { 0.9f, 0.0f, 0.0 },   // range index 0: every value is 0 dB
        { 1.0f, 1.0f, 17.5 },  // index 35: plus 17.5 dB at the top
        { 0.0f, 1.0f, -17.5 }, // and minus 17.5 at the bottom
        { 0.75f, 0.2f, 1.75 }, // index 7: (0.75 - 0.5) x 7
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.fine);
        VolumeRig rig;
        // If the fine volume were multiplied with the level instead of taking its place, the
        // result would be ten times too quiet.
        rig.set(LEVEL, 0.1f); // replaced
        rig.set(VF_ON, 1.0f);
        rig.set(VOL_FINE, row.fine);
        rig.set(VF_DB, row.db_range_value);
        float il[64], ir[64], ol[64], orr[64];
        rig.render(5, il, ir, ol, orr);
        const double g = std::pow(10.0, row.db / 20.0);
        expect_gains(il, ir, ol, orr, g, g);
        // The report is in decibels, not a gain.
        EXPECT_NEAR(rig.fine, row.db, 1e-5);
    }

    VolumeRig rig;
    rig.set(VF_ON, 1.0f);
    rig.set(VF_DB, 1.0f);
    rig.set_per_sample(VOL_FINE, [](int k) { return 0.5f + 0.005f * static_cast<float>(k); });
    float il[64], ir[64], ol[64], orr[64];
    rig.render(5, il, ir, ol, orr);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(ol[i], il[i] * std::pow(10.0, (0.005 * i * 35.0) / 20.0), 1e-5) << i;
    // With a moving value the report is that of the block's last sample, here 0.315 x 35 = 11.025
    // dB.
    EXPECT_NEAR(rig.fine, 0.005 * 63 * 35.0, 1e-4);

    // An empty sub-block still reports: -1 while the fine volume is on.
    rig.fine = 3.0f;
    // The 3 stored just before is a marker: reading -1 afterwards proves that a block without
    // samples wrote the report.
    rig.run(ol, orr, 0);
    EXPECT_EQ(rig.fine, -1.0f);
}

TEST(VolumeSlot, PolarityFlipRampsOver400Samples)
{
    VolumeRig rig;
    float il[64], ir[64], ol[64], orr[64];
    // Lets the fade-in finish first, so that only the polarity ramp shapes the blocks that follow.
    rig.render(5, il, ir, ol, orr);
    rig.set(PH_INV, 1.0f);
    rig.set(LEVEL, 0.999f); // off the unity shortcut
    // Counts over all blocks, since the ramp spans more than one: 7 x 64 = 448 samples cover its
    // 400 and the start of the settled part.
    int k = 0;
    for (int b = 0; b < 7; ++b)
    {
        rig.render(1, il, ir, ol, orr);
        for (int i = 0; i < 64; ++i, ++k)
        {
            // Falls from 1 at k = 0 through 0 at k = 200 to -1 at k = 400 and stays there. The
            // tolerance is wider than elsewhere, yet one step of 0.005 moves a sine peak by about
            // 0.0025 and would still be noticed.
            const double g = std::max(1.0 - 0.005 * k, -1.0);
            ASSERT_NEAR(ol[i], il[i] * 0.999 * g, 2e-4) << k;
        }
    }
    rig.render(1, il, ir, ol, orr);
    expect_gains(il, ir, ol, orr, -0.999, -0.999);
}

TEST(VolumeSlot, PhaseShiftDelay)
{
    VolumeRig rig;
    rig.set(HAS_DLY, 1.0f);
    // Delay time 0: target 3 samples, which passes the sound untouched.
    float il[64], ir[64], ol[64], orr[64];
    rig.render(5, il, ir, ol, orr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(ol[i], il[i]);

    // 0.5 x 100 ms at 48 kHz: ceil(2400) + 3 samples, reached by a glide of 0.1 sample per sample.
    rig.set(PH_SHF, 0.5f);
    float zl[64] = {}, zr[64] = {};
    // The glide from 3 to 2403 takes 2400 / 0.1 = 24,000 samples, or 375 blocks; 400 leave some
    // room. The silence also flushes the earlier sine out of the delay line, so the first non-zero
    // sample later on can only be the impulse.
    for (int b = 0; b < 400; ++b)
    {
        // Cleared for every block because `run` leaves its output in the same arrays.
        std::fill(zl, zl + 64, 0.0f);
        std::fill(zr, zr + 64, 0.0f);
        rig.run(zl, zr, 64);
    }
    // Must be reached exactly: on a whole number of samples the impulse comes back as a single 1,
    // not spread over two neighbours.
    EXPECT_EQ(rig.slot->FX_VOLUME->delay.current_delay, 2403.0f);
    int found = -1;
    // 40 blocks are 2560 samples, enough for 2403, which is sample 35 of block 37. If nothing
    // arrives, `found` stays -1 and the last check fails.
    for (int b = 0; b < 40 && found < 0; ++b)
    {
        std::fill(zl, zl + 64, 0.0f);
        std::fill(zr, zr + 64, 0.0f);
        if (b == 0)
            zl[0] = zr[0] = 1.0f;
        rig.run(zl, zr, 64);
        for (int i = 0; i < 64; ++i)
            if (zl[i] != 0.0f)
            {
                // The impulse went in at sample 0 of block 0, so this position is the delay
                // itself. The scan runs on to the block's end, so a second non-zero sample would
                // be caught too.
                found = b * 64 + i;
                EXPECT_EQ(zl[i], 1.0f);
                EXPECT_EQ(zr[i], 1.0f);
            }
    }
    EXPECT_EQ(found, 2403);
}

TEST(VolumeSlot, ReadAheadAndSyncOutputs)
{
    VolumeRig rig;
    rig.set(SYNC, 1.0f);
    rig.set(OFFSET16, 0.37f);
    rig.set(R_AHEAD, 1.0f);
    float l[64] = {}, r[64] = {};
    rig.run(l, r, 64);
    // Main D/W off: the reports are left alone, and the read-ahead pair is not complete.
    EXPECT_FALSE(rig.sync);
    EXPECT_EQ(rig.offset, -5.0f);
    // The read-ahead wish is recorded on its own; only together with `main_dry_wet_on` is the pair
    // complete.
    EXPECT_TRUE(rig.slot->FX_VOLUME->read_ahead_wanted);
    EXPECT_FALSE(rig.slot->FX_VOLUME->main_dry_wet_on);

    rig.set(MAIN_DW, 1.0f);
    rig.run(l, r, 64); // no engine-input copies given: mixes against its own input
    EXPECT_TRUE(rig.sync);
    EXPECT_FLOAT_EQ(rig.offset, 0.37f);
    EXPECT_TRUE(rig.slot->FX_VOLUME->main_dry_wet_on && rig.slot->FX_VOLUME->read_ahead_wanted);

    // Main D/W stays on here. Were it off, the reports would be left alone and `sync` would keep
    // its earlier true.
    rig.set(SYNC, 0.0f);
    rig.set(ON, 0.0f); // flags and reports are written whether or not the effect runs
    rig.set(R_AHEAD, 0.0f);
    rig.run(l, r, 0);
    EXPECT_FALSE(rig.sync);
    EXPECT_FALSE(rig.slot->FX_VOLUME->read_ahead_wanted);
}

TEST(VolumeSlot, OutputFiniteForAnyParameterValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : { nan, inf, -inf, 1e30f, -1e30f, 2.0f, -1.0f })
    {
        SCOPED_TRACE(v);
        VolumeRig rig;
        // "On" keeps its 1 so that the effect really processes the values, and the two recording
        // switches stay off.
        for (int i = 0; i < rig.slot->NB_SG; ++i)
            if (i != ON && i != WET_REC && i != EXPORT)
                rig.set(i, v);
        // Replaces the constant pan set by the loop: odd samples get the extreme value, even ones
        // an ordinary 0.3, so the two meet within one block.
        rig.set_per_sample(PAN, [v](int k) { return k % 2 ? v : 0.3f; });
        float il[64], ir[64], ol[64], orr[64];
        // 1280 samples reach well past the 200-sample fade and the 400-sample polarity ramp, so a
        // bad value kept in the effect's state has time to surface.
        for (int b = 0; b < 20; ++b)
        {
            rig.render(1, il, ir, ol, orr);
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(ol[i]) && std::isfinite(orr[i])) << b << "/" << i;
        }
    }
}

// The slot settles blocks that are switched off and faded out, or at unity, without handing them to
// the effect. A script of parameter changes runs through the slot and, with the same inputs, through
// a second effect object called directly: every output bit, report and field must match after every
// block, on both sides of each condition of that decision.
TEST(VolumeSlot, BlocksTheSlotSettlesMatchTheEffectsOwnProcessingBitForBit)
{
    using Rig = slot_test::VolumeSlot;
    // `change` runs once, before the step's blocks. It is a plain function pointer, so the lambdas
    // cannot capture anything.
    struct Step
    {
        const char* what;
        void (*change)(Rig&);
        int blocks;
        int n;
    };
    // The order matters, as settings and ramps carry over from step to step. The flip gets 2 x 64
    // = 128 of its 400 samples before it is taken back mid-ramp, and six blocks after switching
    // off are four that contain the fade and two idle ones. Insert a step only after checking what
    // the next ones rely on.
    const Step script[] = {
        { "fading in, then unity", [](Rig&) {}, 6, 64 },
        { "level just below the unity bound", [](Rig& r) { r.set(LEVEL, 0.99998f); }, 2, 64 },
        { "level at the bound", [](Rig& r) { r.set(LEVEL, 0.99999f); }, 2, 64 },
        { "pan off the centre", [](Rig& r) { r.set(PAN, 0.50001f); }, 2, 64 },
        { "dry/wet below the bound", [](Rig& r) { r.set(PAN, 0.5f), r.set(DRY_WET, 0.99998f); }, 2, 64 },
        { "polarity flipped", [](Rig& r) { r.set(DRY_WET, 1.0f), r.set(PH_INV, 1.0f); }, 2, 64 },
        { "flip off mid-ramp: unity leaves the ramp", [](Rig& r) { r.set(PH_INV, 0.0f); }, 2, 64 },
        { "constant values flagged per sample", [](Rig& r) { r.set_per_sample(LEVEL, [](int) { return 1.0f; }); }, 2,
          64 },
        { "reports on",
          [](Rig& r)
          { r.set(LEVEL, 1.0f), r.set(MAIN_DW, 1.0f), r.set(SYNC, 1.0f), r.set(OFFSET16, 0.3f), r.set(R_AHEAD, 1.0f); },
          2, 13 },
        { "fine volume per sample",
          [](Rig& r)
          {
              r.set(VF_ON, 1.0f), r.set(VF_DB, 0.4f);
              // Runs from -0.5 at k = 0 to 1.3 at k = 60, past both ends of 0..1, with a NaN at
              // every seventh sample.
              r.set_per_sample(VOL_FINE, [](int k)
                               { return k % 7 == 3 ? std::numeric_limits<float>::quiet_NaN() : -0.5f + 0.03f * k; });
          },
          2, 61 },
        { "switched off: fading out, then idle", [](Rig& r) { r.set(ON, 0.0f); }, 6, 64 },
        { "idle with a flip and a moving pan",
          [](Rig& r) { r.set(PH_INV, 1.0f), r.set_per_sample(PAN, [](int k) { return 0.01f * k; }); }, 2, 1 },
        { "idle with the delay on", [](Rig& r) { r.set(HAS_DLY, 1.0f), r.set(PH_SHF, 0.2f); }, 2, 64 },
        { "idle with recording on", [](Rig& r) { r.set(HAS_DLY, 0.0f), r.set(WET_REC, 1.0f); }, 2, 64 },
        { "idle, fine volume constant", [](Rig& r) { r.set(WET_REC, 0.0f), r.set(VOL_FINE, 0.8f); }, 2, 64 },
        { "an empty block", [](Rig&) {}, 1, 0 },
        { "on again", [](Rig& r) { r.set(ON, 1.0f), r.set(VF_ON, 0.0f), r.set(PH_INV, 0.0f), r.set(PAN, 0.5f); }, 8,
          64 },
    };

    Rig rig(kRate);
    Turnix_FX_Volume_Pedal plain(kRate);
    // The three reports start from the rig's own values, because a block may leave them alone and
    // they must match even then.
    bool sync = rig.sync;
    float offset = rig.offset;
    float fine = rig.fine;
    // A fixed seed gives the same noise on every run, so a failing block can be reproduced.
    uint32_t noise = 1;
    auto next = [&noise]
    {
        // Unsigned arithmetic wraps by definition; the cast to a signed value and the factor then
        // bring the result to about -1..1.
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(noise)) * 4.6566e-10f;
    };
    for (const Step& step : script)
    {
        step.change(rig);
        for (int b = 0; b < step.blocks; ++b)
        {
            SCOPED_TRACE(testing::Message() << step.what << ", block " << b);
            float l[64], r[64], pl[64], pr[64];
            // All 64 samples are filled even when the step plays fewer. The comparison covers the
            // whole arrays, so a write past `step.n` by one side is seen as well.
            for (int i = 0; i < 64; ++i)
            {
                pl[i] = l[i] = next();
                pr[i] = r[i] = next();
                rig.dry_l[i] = next();
                rig.dry_r[i] = next();
            }
            rig.run(l, r, step.n, false, 0, true);

            // The direct call takes its inputs from the slot's own parameter processors, so both
            // sides work from the same values and per-sample flags.
            SG_Processor* const* q = rig.slot->SG_PROC;
            auto on = [q](int i) { return q[i]->values[0] > 0.5f; };
            // Level, pan, dry/wet and fine volume go in as pointers with a per-sample flag; the
            // other parameters count with their first value for the whole block.
            const Volume_Inputs p {
                .level = q[LEVEL]->values,
                .level_ps = q[LEVEL]->per_sample,
                .pan = q[PAN]->values,
                .pan_ps = q[PAN]->per_sample,
                .main_dw = on(MAIN_DW),
                .dry_wet = q[DRY_WET]->values,
                .dry_wet_ps = q[DRY_WET]->per_sample,
                .on = on(ON),
                .sync = on(SYNC),
                .wet_rec = on(WET_REC),
                .record = on(EXPORT),
                .offset16 = q[OFFSET16]->values[0],
                .ph_inv = on(PH_INV),
                .ph_shf = q[PH_SHF]->values[0],
                .read_ahead = on(R_AHEAD),
                .pan_law = fx_param::step_index(q[P_LAW]->values[0], 3),
                .vol_fine = q[VOL_FINE]->values,
                .vol_fine_ps = q[VOL_FINE]->per_sample,
                .vf_db = fx_param::step_index(q[VF_DB]->values[0], 35),
                .vf_on = on(VF_ON),
                .has_dly = on(HAS_DLY),
            };
            plain.process(pl, pr, rig.dry_l, rig.dry_r, &rig.pos, &sync, &offset, &fine, p, step.n);

            // Compared as bytes, because `==` would accept -0 for 0 and reject two identical NaNs.
            ASSERT_EQ(std::memcmp(l, pl, sizeof l), 0);
            ASSERT_EQ(std::memcmp(r, pr, sizeof r), 0);
            ASSERT_EQ(rig.sync, sync);
            ASSERT_EQ(std::memcmp(&rig.offset, &offset, sizeof offset), 0);
            ASSERT_EQ(std::memcmp(&rig.fine, &fine, sizeof fine), 0);
            // The inner state must agree too: a ramp or a delay position that a settled block
            // failed to advance would be heard only some blocks later.
            const Turnix_FX_Volume_Pedal& s = *rig.slot->FX_VOLUME;
            ASSERT_EQ(s.fade_level, plain.fade_level);
            ASSERT_EQ(s.polarity_gain, plain.polarity_gain);
            ASSERT_EQ(s.polarity_inverted, plain.polarity_inverted);
            ASSERT_EQ(s.main_dry_wet_on, plain.main_dry_wet_on);
            ASSERT_EQ(s.read_ahead_wanted, plain.read_ahead_wanted);
            ASSERT_EQ(s.recording, plain.recording);
            ASSERT_EQ(s.recording_ready, plain.recording_ready);
            ASSERT_EQ(s.recorded_frames, plain.recorded_frames);
            ASSERT_EQ(s.delay.delay_time, plain.delay.delay_time);
            ASSERT_EQ(s.delay.target_delay, plain.delay.target_delay);
            ASSERT_EQ(s.delay.current_delay, plain.delay.current_delay);
            ASSERT_EQ(s.delay.write_index, plain.delay.write_index);
        }
    }
}

// The gains of a fine volume that moves per sample are formed four at a time: each must carry the
// bits of 10^(dB / 20) formed one value at a time, for values out of range, not numbers and -0.
TEST(VolumeSlot, PerSampleFineGainsCarryTheBitsOfTheOneAtATimeFormula)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Twelve values fill three groups of four, so NaN, infinities and -0 share a group, and
    // ordinary values sit beside out-of-range ones.
    const float odd[] = { nan, -inf, inf, -0.0f, 0.0f, 1.0f, 0.5f, -0.25f, 1.75f, 1e-40f, 0.999999f, -nan };
    float fine[64];
    for (int i = 0; i < 64; ++i)
        fine[i] = i < 12 ? odd[i] : 0.0137f * static_cast<float>(i) - 0.1f;
    // Range 0 turns every value into 0 dB. The lengths cover full groups of four (64), a remainder
    // of three after them (63), and blocks too short for any group (3 and 1).
    for (int range : { 35, 12, 0 })
        for (int n : { 64, 63, 3, 1 })
        {
            SCOPED_TRACE(testing::Message() << "range " << range << ", n " << n);
            Turnix_FX_Volume_Pedal fx(kRate);
            // Starts fully faded in; otherwise the first 200 samples would be a mix and not the
            // bare gain.
            fx.fade_level = 1.0f;
            const float unity = 1.0f;
            const float centre = 0.5f;
            Volume_Inputs p;
            p.level = &unity;
            p.pan = &centre;
            p.dry_wet = &unity;
            p.on = true;
            p.vol_fine = fine;
            p.vol_fine_ps = 1;
            p.vf_db = range;
            p.vf_on = true;
            float l[64], r[64];
            // An input of ones makes each output sample the gain itself, ready for a comparison of
            // bits.
            std::fill(l, l + 64, 1.0f);
            std::fill(r, r + 64, 1.0f);
            float reported = 0.0f;
            fx.process(l, r, nullptr, nullptr, nullptr, nullptr, nullptr, &reported, p, n);
            for (int i = 0; i < n; ++i)
            {
                const float db = (clamp01_or(fine[i], 0.5f) - 0.5f) * static_cast<float>(range);
                // 0.115129255 is ln(10) / 20, so this equals 10^(dB / 20). Keep this exact form:
                // `std::pow` may round differently in the last bit and fail the comparison.
                const float g = std::exp(db * 0.115129255f);
                ASSERT_EQ(std::memcmp(&l[i], &g, sizeof g), 0) << i;
                ASSERT_EQ(std::memcmp(&r[i], &g, sizeof g), 0) << i;
            }
            // The report follows the last sample played, so this needs n of at least 1, which the
            // list of lengths keeps to.
            const float last = (clamp01_or(fine[n - 1], 0.5f) - 0.5f) * static_cast<float>(range);
            EXPECT_EQ(std::memcmp(&reported, &last, sizeof last), 0);
        }
}
