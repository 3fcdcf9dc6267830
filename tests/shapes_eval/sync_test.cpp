// Sync modes, the rate <-> seconds conversions and their tables.
#include <gtest/gtest.h>

#include <cmath>

#include "SG_Sync.h"

using namespace sg_sync;

TEST(SyncTables, BarMultiplesAndTheirReciprocals)
{
    // The entries run from the longest bar multiple, 4, down to 1/16, and the place in this list
    // is the index that bar_index_of yields, so reordering it changes which length a given 0..1
    // position selects.
    const double expected[25] = { 4,       3,        2.5,      2,        5.0 / 3,  1.5,      4.0 / 3, 1,       0.75,
                                  2.0 / 3, 0.5,      1.0 / 3,  0.25,     0.2,      1.0 / 6,  1.0 / 7, 1.0 / 8, 1.0 / 9,
                                  0.1,     1.0 / 11, 1.0 / 12, 1.0 / 13, 1.0 / 14, 1.0 / 15, 1.0 / 16 };
    for (int k = 0; k < 25; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(mult_values[k], expected[k]);
        // The product gets a tolerance because entries such as 5/3 and their reciprocals are
        // rounded and need not multiply to exactly 1.
        EXPECT_NEAR(mult_values[k] * mult_values_INV[k], 1.0, 1e-15);
    }
}

TEST(SyncTables, NotePeriodsAreEightPeriodsOfTheNote)
{
    EXPECT_FLOAT_EQ(all_Note_Second[0], 0.9784977f);
    EXPECT_FLOAT_EQ(all_Note_Second[69], 1.0f / 55.0f);
    for (int n = 0; n < 128; ++n)
    {
        SCOPED_TRACE(n);
        // Dividing by 12.0 keeps the fraction of an octave; an integer division would give notes
        // 69 to 80 the same pitch. The tolerance below scales with the length, so short periods
        // are checked as strictly as long ones.
        const double freq = 440.0 * std::pow(2.0, (n - 69) / 12.0);
        EXPECT_NEAR(all_Note_Second[size_t(n)], 8.0 / freq, 1e-6 * 8.0 / freq);
    }
}

TEST(SyncIndexRules, NearestStepSaturatingAtBothEnds)
{
    struct Row
    {
        float v;
        int mode, bar;
    };
    // Positions round to the nearest step: for the modes, 0.05 gives 0.05 * 9 + 0.5 = 0.95, so
    // index 0, while 0.06 gives 1.04, so index 1.
    const Row rows[] = {
        { -0.5f, 0, 0 }, { 0.0f, 0, 0 },        { 1.0f, 9, 24 },        { 2.0f, 9, 24 },
        { 0.5f, 5, 12 }, { 1.0f / 9.0f, 1, 3 }, { 0.05f, 0, 1 },        { 0.06f, 1, 1 },
        { NAN, 0, 0 },   { 2.0f / 9.0f, 2, 5 }, { 7.0f / 24.0f, 3, 7 }, { 0.999f, 9, 24 },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.v);
        const auto ref = [](float v, int top)
        {
            if (v >= 1.0f)
                return top;
            // The negated comparison also catches NaN, which fails v > 0 and would otherwise reach
            // the conversion to int, where the result is undefined.
            if (!(v > 0.0f))
                return 0;
            return std::min(top, int(std::floor((v + 0.5f / float(top)) * float(top))));
        };
        EXPECT_EQ(sync_mode_of(r.v), ref(r.v, 9));
        EXPECT_EQ(bar_index_of(r.v), ref(r.v, 24));
        EXPECT_EQ(note_index_of(r.v), ref(r.v, 127));
        EXPECT_EQ(sync_mode_of(r.v), r.mode);
        EXPECT_EQ(bar_index_of(r.v), r.bar);
    }
}

TEST(SyncForward, EveryModeFormula)
{
    const double bar = 2.0;
    for (float v : { 0.0f, 0.1f, 0.33f, 0.5f, 0.81f, 1.0f })
    {
        SCOPED_TRACE(v);
        const double d = v;
        // The quartic gives 0.001 s at 0 and 8 s at 1 and spends much of the travel on short
        // times: 0.5 gives 7.999 / 16 + 0.001, about 0.501 s.
        const double sec = 7.999 * d * d * d * d + 0.001;
        EXPECT_DOUBLE_EQ(translate_01_to_seconds(v, MODE_NONE, bar), sec);
        EXPECT_DOUBLE_EQ(translate_01_to_seconds(v, MODE_SEC, bar), sec);
        for (int m : { 5, 6, 9, -1, 42 })
            EXPECT_DOUBLE_EQ(translate_01_to_seconds(v, m, bar), sec);
        EXPECT_DOUBLE_EQ(translate_01_to_seconds(v, MODE_BAR, bar), mult_values[bar_index_of(v)] * bar);
        // This curve shapes a rate, not a time: 0.125 per second at 0 is 8 s, and 1000 per second
        // at 1 is 1 ms.
        EXPECT_DOUBLE_EQ(translate_01_to_seconds(v, MODE_MIDISHOT, bar), 1.0 / (999.875 * d * d * d * d + 0.125));
        const int n = note_index_of(v);
        // The tolerance asks for double precision: a length near 1 s that was rounded to float can
        // already be off by about 3e-8.
        EXPECT_NEAR(translate_01_to_seconds(v, MODE_NOTE, bar), 8.0 / (440.0 * std::pow(2.0, (n - 69) / 12.0)), 1e-12);
    }
    EXPECT_DOUBLE_EQ(translate_01_to_seconds(0.0f, MODE_SEC, bar), 0.001);
    EXPECT_DOUBLE_EQ(translate_01_to_seconds(1.0f, MODE_SEC, bar), 8.0);
    EXPECT_DOUBLE_EQ(translate_01_to_seconds(0.0f, MODE_MIDISHOT, bar), 8.0);
    EXPECT_DOUBLE_EQ(translate_01_to_seconds(1.0f, MODE_BAR, bar), bar / 16.0);
    EXPECT_DOUBLE_EQ(translate_01_to_seconds(0.0f, MODE_BAR, bar), 4.0 * bar);
}

TEST(SyncInverse, IdentityOnTheGrids)
{
    const double bar = 2.0;
    // Index 24 is left out because its length, 1/16 bar, comes back as index 23 and so does not
    // survive the round trip.
    for (int k = 0; k < 24; ++k)
    {
        SCOPED_TRACE(k);
        const float v = float(k) / 24.0f;
        EXPECT_EQ(bar_index_of(translate_seconds_to_01(translate_01_to_seconds(v, MODE_BAR, bar), MODE_BAR, bar)), k);
    }
    for (int n = 0; n < 128; ++n)
    {
        SCOPED_TRACE(n);
        const float v = float(n) / 127.0f;
        EXPECT_EQ(note_index_of(translate_seconds_to_01(translate_01_to_seconds(v, MODE_NOTE, bar), MODE_NOTE, bar)),
                  n);
    }
    for (float v : { 0.0f, 0.01f, 0.2f, 0.5f, 0.81f, 0.999f, 1.0f })
    {
        SCOPED_TRACE(v);
        EXPECT_NEAR(translate_seconds_to_01(translate_01_to_seconds(v, MODE_SEC, bar), MODE_SEC, bar), v, 2e-6f);
    }
}

TEST(SyncInverse, BarSearchRules)
{
    const double bar = 2.0;
    // 1/16 bar is not a candidate: the nearest allowed multiple is 1/15 (index 23).
    EXPECT_FLOAT_EQ(translate_seconds_to_01(bar / 16.0, MODE_BAR, bar), 23.0f / 24.0f);
    // Half-way between 1 bar (index 7) and 3/4 bar (index 8): the larger multiple wins.
    EXPECT_FLOAT_EQ(translate_seconds_to_01(bar * 0.875, MODE_BAR, bar), 7.0f / 24.0f);
    EXPECT_FLOAT_EQ(translate_seconds_to_01(bar * 100.0, MODE_BAR, bar), 0.0f);
    // MIDISHOT is answered by the bar search.
    EXPECT_FLOAT_EQ(translate_seconds_to_01(bar, MODE_MIDISHOT, bar), 7.0f / 24.0f);
}

TEST(SyncInverse, SecondsSaturate)
{
    // The curve starts at 0.001 s, so anything shorter would need the fourth root of a negative
    // number; the result has to be exactly 0, not NaN.
    for (double s : { -1.0, 0.0, 0.0005, 0.001 })
        EXPECT_EQ(translate_seconds_to_01(s, MODE_SEC, 2.0), 0.0f) << s;
    for (double s : { 8.0, 9.0, 1e9 })
        EXPECT_EQ(translate_seconds_to_01(s, MODE_SEC, 2.0), 1.0f) << s;
}

TEST(SyncInverse, NoteSearchPicksNearestLowerOnTie)
{
    // 1 s lies between note 0 (0.978 s) and nothing longer: note 0.
    EXPECT_EQ(translate_seconds_to_01(1.0, MODE_NOTE, 2.0), 0.0f);
    // Exactly between notes 10 and 11: the lower note wins.
    const double mid = (double(all_Note_Second[10]) + double(all_Note_Second[11])) / 2.0;
    EXPECT_FLOAT_EQ(translate_seconds_to_01(mid, MODE_NOTE, 2.0), 10.0f / 127.0f);
    // A "Sec" rate re-expressed as a note lands on the note whose 8-period length is nearest.
    const double secs = translate_01_to_seconds(0.3f, MODE_SEC, 2.0);
    int best = 0;
    // The strict comparison keeps the lower note on a tie, as the search under test does. Distance
    // is measured in seconds, not pitch: 0.3 gives about 0.0658 s, which is nearer to note 47
    // (0.0648 s) than to note 46 (0.0686 s).
    for (int n = 1; n < 128; ++n)
        if (std::fabs(all_Note_Second[size_t(n)] - secs) < std::fabs(all_Note_Second[size_t(best)] - secs))
            best = n;
    EXPECT_EQ(note_index_of(translate_seconds_to_01(secs, MODE_NOTE, 2.0)), best);
}

TEST(SyncBadInput, ZeroOrBrokenBarLengthsStayFinite)
{
    for (double bar : { 0.0, -2.0, double(NAN), double(INFINITY) })
    {
        SCOPED_TRACE(bar);
        const float v = translate_seconds_to_01(1.0, MODE_BAR, bar);
        // No particular position is expected for these bars, but NaN would fail both comparisons.
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    }
    EXPECT_EQ(translate_seconds_to_01(NAN, MODE_SEC, 2.0), 0.0f);
}

TEST(SyncHostBar, TempoAndMetre)
{
    EXPECT_DOUBLE_EQ(host_bar_seconds(120.0, 4), 2.0);
    EXPECT_DOUBLE_EQ(host_bar_seconds(120.0, 3), 1.5);
    EXPECT_DOUBLE_EQ(host_bar_seconds(120.0, 7), 3.5);
    EXPECT_NEAR(host_bar_seconds(90.0, 4), 8.0 / 3.0, 1e-12);
    // Tempo 0, negative or not finite: 12 s per beat-group instead of a division by zero.
    for (double bpm : { 0.0, -120.0, 4.9, double(NAN), double(INFINITY) })
    {
        SCOPED_TRACE(bpm);
        // The result is 4 * 12 s, the bar length at 5 bpm; 4.9 shows that small positive tempos
        // take this path too.
        EXPECT_DOUBLE_EQ(host_bar_seconds(bpm, 4), 48.0);
    }
    // The beat count is held to a range: 0 counts as one beat of 0.5 s, and 100 counts as 64
    // beats, 32 s.
    EXPECT_DOUBLE_EQ(host_bar_seconds(120.0, 0), 0.5);
    EXPECT_DOUBLE_EQ(host_bar_seconds(120.0, 100), 32.0);
    // A huge tempo is treated as 10000 bpm, which keeps the bar at 0.024 s.
    EXPECT_DOUBLE_EQ(host_bar_seconds(1e6, 4), 4.0 * 60.0 / 10000.0);
}

TEST(SyncUnits, DisplayUnitPerMode)
{
    EXPECT_EQ(display_unit_of(1), 0);
    EXPECT_EQ(display_unit_of(2), 1);
    EXPECT_EQ(display_unit_of(3), 2);
    EXPECT_EQ(display_unit_of(4), 3);
    for (int m : { 0, 5, 6, 7, 8, 9 })
        EXPECT_EQ(display_unit_of(m), -1) << m;
}
