// Value text of every own unit: an independent table at 0, 0.5 and 1 in both forms, the step
// edges of every choice and integer unit, the formatters' own cases and bad input.
#include "catalogue/CatalogueTables.h"
#include "catalogue/UnitText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

using namespace tessmar::catalogue;

// UNIT_get_LABEL appends to its target, so each call starts from a fresh string and returns the
// unit's text alone, as UTF-8 bytes.
std::string label(bool shortForm, int unit, float v)
{
    juce::String s;
    UNIT_get_LABEL(shortForm, s, unit, v);
    return s.toStdString();
}

// Same call through the LabelText overload. Returning std::string lets the tests compare both
// overloads byte for byte.
std::string fixed_label(bool shortForm, int unit, float v)
{
    LabelText t;
    UNIT_get_LABEL(shortForm, t, unit, v);
    return std::string(t.view());
}

// One row of the expected-text table. EveryUnitAtZeroHalfAndOne reads each row four ways: long and
// short form, each through juce::String and through LabelText.
struct UnitRow
{
    int unit;
    const char* long_text[3];  // at 0, 0.5, 1
    // Left as {} all three pointers are null, which means the short form equals the long one. Only
    // the first pointer is tested for null, so a row that sets short texts must set all three.
    const char* short_text[3]; // where the short form differs
};

// From each unit's rule through a separate model of the arithmetic (single-precision steps,
// printf-style rounding).
const UnitRow unit_rows[] = {
    { 0, { "0 ms", "500 ms", "8.00 s" }, {} },
    { 1, { "4 Bars", "4th", "16th" }, {} },
    { 2, { "4 Bars", "4th", "16th" }, {} },
    { 3, { "C-2", "E3", "G8" }, {} },
    { 4, { "0 ms", "500 ms", "8.00 s" }, {} },
    { 5, { "---", "Futur1", "Futur5" }, {} },
    { 6, { "Thru", "Div16", "Futur30" }, {} },
    { 7, { "0.0 %", "50.0 %", "100.0 %" }, {} },
    { 8, { "-100.0 %", "0.0 %", "100.0 %" }, {} },
    { 9, { "-50.0 %", "0.0 %", "50.0 %" }, {} },
    { 10, { "L100.0", "Center", "R100.0" }, {} },
    { 11, { "Off", "On", "On" }, {} },
    { 12, { "100.0-0.0", "=", "0.0-100.0" }, {} },
    { 13, { "-12.00", "0.00", "12.00" }, {} },
    { 14, { "-inf.", "-6.0 dB", "0.0 dB" }, {} },
    { 15, { "Sin 1", "Ell 2", "Pul 4" }, {} },
    { 16, { "1.0ms", "4000.5ms", "8000.0ms" }, {} },
    { 17, { "Off", "WS 8", "WS 16" }, { "Off", "8", "16" } },
    { 18, { "Unused", "Unused", "Unused" }, {} },
    { 19, { "20.0Hz", "640.0Hz", "20480.0Hz" }, {} },
    { 20, { "25.0Hz", "1512.5Hz", "3000.0Hz" }, {} },
    { 21, { "50.0ms", "2525.0ms", "5000.0ms" }, {} },
    { 22, { "2 Formants", "3 Formants", "3 Formants" }, {} },
    { 23, { "i", "eu", "o" }, {} },
    { 24, { "Call", "GD", "G&A" }, {} },
    { 25, { "LP4", "HP2", "VOL" }, {} },
    { 26, { "", "", "" }, {} },
    { 27, { "", "", "" }, {} },
    { 28, { "", "", "" }, {} },
    { 29, { "", "", "" }, {} },
    { 30, { "", "", "" }, {} },
    { 31, { "", "", "" }, {} },
    { 32, { "", "", "" }, {} },
    { 33, { "", "", "" }, {} },
    { 34, { "", "", "" }, {} },
    { 35, { "", "", "" }, {} },
    { 36, { "", "", "" }, {} },
    { 37, { "", "", "" }, {} },
    { 38, { "", "", "" }, {} },
    { 39, { "", "", "" }, {} },
    { 40, { "", "", "" }, {} },
    { 41, { "100.0-0.0", "=", "0.0-100.0" }, {} },
    { 42, { "100.0-0.0", "=", "0.0-100.0" }, {} },
    { 43, { "Off", "x50.5", "x100.0" }, {} },
    { 44, { "Off", "x5.5", "x10.0" }, {} },
    { 45, { "-24.00", "0.00", "24.00" }, {} },
    { 46, { "-36.00", "0.00", "36.00" }, {} },
    { 47, { "0.0 %", "50.0 %", "100.0 %" }, {} },
    { 48, { "BEND OFF", "BEND 4", "BEND 8" }, {} },
    { 49, { "-48.00", "0.00", "48.00" }, {} },
    { 50, { "OFF", "Enigma", "Chromat" }, {} },
    { 51, { "", "", "" }, { "Off", "8", "16" } },
    { 52, { "OFF", "ON", "ON" }, {} },
    { 53, { "", "OMBREL", "FLANGE" }, { "OFF", "F", "O12" } },
    { 54, { "OFF/OFF", "OFF/FLUX-", "OSC-/OSC" }, {} },
    { 55, { "x16", "x16", "x16" }, {} },
    { 56, { "Phobetor\nPhaser / NA", "Hamarik\nFreqshifter / NA", "Teber\nReverb / Diode" }, {} },
    { 57, { "Off", "16", "Points" }, {} },
    { 58, { "-48.00 dB", "0.00 dB", "48.00 dB" }, {} },
    { 59, { "20.0Hz", "643.8Hz", "10000.0Hz" }, {} },
    { 60, { "-6.0 dB", "0.0 dB", "6.0 dB" }, {} },
    { 61, { "1", "9", "16" }, {} },
    { 62, { "1", "9", "16" }, {} },
    { 63, { "Off", "5", "10" }, {} },
    { 64, { "0 ms", "1000 ms", "2000 ms" }, {} },
    { 65, { "-24.0 dB", "0.0 dB", "24.0 dB" }, {} },
    { 66, { "-40.0 dB", "0.0 dB", "15.0 dB" }, {} },
    { 67, { "0.0 dB", "9.0 dB", "18.0 dB" }, {} },
    { 68, { "OFF", "8", "15" }, {} },
    { 69, { "-inf.", "-12.0 dB", "0.0 dB" }, {} },
    { 70, { "1", "50", "100" }, {} },
    { 71, { "3", "5", "6" }, {} },
    { 72, { "0", "3", "5" }, {} },
    { 73, { "0", "12", "23" }, {} },
    { 74, { "0", "60", "119" }, {} },
    { 75, { "0", "360", "719" }, {} },
    { 76, { "LPF", "HP4", "VW2" }, { "L", "H4", "V2" } },
    { 77, { "FLUX", "F.S.", "PWM" }, { "F", "FS", "PW" } },
    { 78, { "-1.00", "0.00", "1.00" }, {} },
    { 79, { "0.0 ms", "8.0 s", "16.0 s" }, {} },
    { 80, { "-96.00 dB", "-6.02 dB", "0.00 dB" }, {} },
    { 81, { "0", "5", "9" }, {} },
    { 82, { "0", "2", "4" }, {} },
    { 83, { "DIODE", "WAH MODEL", "FREEZE 2" }, {} },
    { 84, { "SIN 1", "TRI 1", "OTH 1" }, {} },
    { 85, { "PWM", "REP 5", "CLIP DW" }, {} },
    { 86, { "P.B.", "64", "127" }, {} },
    { 87, { "1", "9", "16" }, {} },
    { 88, { "-300 ms", "0 ms", "300 ms" }, {} },
    { 89, { "1 sample", "8 sample", "64 sample" }, {} },
    { 90, { "LIGHT", "ORAN", "DARK" }, {} },
    { 91, { "", "", "" }, { "1", "65", "128" } },
    { 92, { "2 Vow", "3 Vow", "4 Vow" }, {} },
    { 93, { "-8 16th", "NO SHIFT", "+8 16th" }, {} },
    { 94, { "-18.0 dB", "0.0 dB", "18.0 dB" }, {} },
    { 95, { "N 1", "N 5", "N 8" }, {} },
    { 96, { "M", "S", "SE" }, {} },
    { 97, { "1", "5", "9" }, {} },
    { 98, { "LP4", "HP2", "PEAK" }, {} },
    { 99, { "0.000 dB", "1.500 dB", "3.000 dB" }, {} },
    { 100, { "#0", "#512", "#1023" }, {} },
    { 101, { "3dB", "POWER", "LINEAR" }, {} },
    { 102, { "0dB", "18dB", "35dB" }, {} },
    { 103, { "64 Bars", "4 Bars", "1 Bar" }, {} },
    { 104, { "OFF", "POST", "LOOP" }, {} },
    { 105, { "N/A", "N/A", "N/A" }, {} },
    { 106, { "Sin 1", "Sin 20", "Sin 39" }, {} },
    { 107, { "Saw 1", "Saw 20", "Saw 39" }, {} },
    { 108, { "Squ 1", "Squ 20", "Squ 39" }, {} },
    { 109, { "Dbs 1", "Dbs 20", "Dbs 39" }, {} },
    { 110, { "Ebs 1", "Ebs 20", "Ebs 39" }, {} },
    { 111, { "Bit 1", "Bit 20", "Bit 39" }, {} },
    { 112, { "Voc 1", "Voc 20", "Voc 39" }, {} },
    { 113, { "0.00 ms", "50.00 ms", "100.00 ms" }, {} },
    { 114,
      { "0.0\xc2\xb0"
        "",
        "180.0\xc2\xb0"
        "",
        "360.0\xc2\xb0"
        "" },
      {} },
    { 115, { "0", "24", "48" }, {} },
    { 116, { "10.0 Hz", "107.5 Hz", "400.0 Hz" }, {} },
    { 117, { "2", "29", "55" }, {} },
    { 118, { "-24.0 dB", "0.0 dB", "24.0 dB" }, {} },
    { 119, { "-0.0 dB", "-18.0 dB", "-36.0 dB" }, {} },
    { 120, { "-2.00 semi", "0.00 semi", "2.00 semi" }, {} },
    { 121, { "NCF", "SYLAB", "FLANGE" }, { "NCF", "SYL", "FLG" } },
    { 122, { "SYM-H", "SYM-S", "ASYM-S" }, {} },
    { 123, { "0 ms", "2.00 s", "32.00 s" }, {} },
    { 124, { "OFF", "VAR 1", "VAR 2" }, {} },
    { 125, { "OFF", "NZP", "AM" }, {} },
    { 126, { "0.0 dB", "8.8 dB", "17.5 dB" }, {} },
};

// Checks each row at three values that float holds exactly, so a mismatch comes from the unit's
// rule and not from an inexact input.
TEST(UnitText, EveryUnitAtZeroHalfAndOne)
{
    // Guards against a row lost or added by mistake: the table covers units 0 to 126. It is an
    // ASSERT, so the test stops here when the count is wrong.
    ASSERT_EQ(std::size(unit_rows), 127u);
    const float vs[3] = { 0.0f, 0.5f, 1.0f };
    for (const UnitRow& r : unit_rows)
    {
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE("unit " + std::to_string(r.unit) + " at " + std::to_string(vs[k]));
            const std::string lng = r.long_text[k];
            // Testing element 0, not element k, decides for the whole row. Unit 17 has its own
            // short texts and expects "8" at 0.5, while unit 7 has none and expects "50.0 %" in
            // both forms.
            const std::string shrt = r.short_text[0] != nullptr ? r.short_text[k] : r.long_text[k];
            EXPECT_EQ(label(false, r.unit, vs[k]), lng);
            EXPECT_EQ(label(true, r.unit, vs[k]), shrt);
            // The allocation-free form gives the same bytes.
            EXPECT_EQ(fixed_label(false, r.unit, vs[k]), lng);
            EXPECT_EQ(fixed_label(true, r.unit, vs[k]), shrt);
        }
    }
}

// Units whose text steps through N + 1 choices, with their N.
struct StepUnit
{
    // n is the highest index, not the number of choices. Unit 52 has n = 1 and two texts, "OFF"
    // and "ON"; unit 88 has n = 600 for the 601 whole milliseconds from -300 to 300.
    int unit, n;
};
const StepUnit step_units[] = { { 1, 24 },   { 2, 24 },   { 3, 127 },  { 5, 9 },    { 6, 47 },   { 15, 38 },
                                { 17, 16 },  { 23, 9 },   { 24, 2 },   { 25, 10 },  { 48, 8 },   { 50, 37 },
                                { 51, 16 },  { 52, 1 },   { 53, 6 },   { 54, 33 },  { 56, 29 },  { 57, 13 },
                                { 61, 15 },  { 62, 15 },  { 63, 10 },  { 68, 15 },  { 70, 99 },  { 71, 3 },
                                { 72, 5 },   { 73, 23 },  { 74, 119 }, { 75, 719 }, { 76, 14 },  { 77, 5 },
                                { 81, 9 },   { 82, 4 },   { 83, 52 },  { 84, 5 },   { 85, 17 },  { 86, 127 },
                                { 87, 15 },  { 88, 600 }, { 89, 6 },   { 90, 7 },   { 91, 127 }, { 92, 2 },
                                { 93, 16 },  { 95, 7 },   { 96, 3 },   { 97, 8 },   { 98, 9 },   { 100, 1023 },
                                { 101, 3 },  { 102, 35 }, { 103, 24 }, { 104, 3 },  { 106, 38 }, { 107, 38 },
                                { 108, 38 }, { 109, 38 }, { 110, 38 }, { 111, 38 }, { 112, 38 }, { 115, 48 },
                                { 117, 53 }, { 121, 5 },  { 122, 3 },  { 124, 2 },  { 125, 4 } };

// Finds the text at the centre of each step, then probes just below and just above each boundary
// between two steps. An off-by-one in n, or truncation in place of rounding, moves the boundaries
// and makes the probes fail.
TEST(UnitText, StepEdgesOfEveryChoiceUnit)
{
    for (const StepUnit& s : step_units)
    {
        for (const bool shortForm : { false, true })
        {
            const float n = static_cast<float>(s.n);
            // Text in the middle of each step; neighbouring steps differ wherever the text shows
            // the index at all (the long forms of 51 and 91 are empty).
            std::vector<std::string> mid(static_cast<size_t>(s.n) + 1);
            // i / n is the value that stands for index i, so mid[i] is the text of choice i. The
            // loop includes n itself, hence the n + 1 elements.
            for (int i = 0; i <= s.n; ++i)
                mid[static_cast<size_t>(i)] = label(shortForm, s.unit, static_cast<float>(i) / n);
            // The short forms of 51 and 91 do show the index, so only their long forms are let off
            // the neighbour check.
            const bool shows_index = !(s.unit == 51 || s.unit == 91) || shortForm;
            for (int i = 0; i < s.n; ++i)
            {
                SCOPED_TRACE("unit " + std::to_string(s.unit) + (shortForm ? " short" : " long") + " edge " +
                             std::to_string(i));
                // The boundary between choices i and i + 1 lies halfway between i / n and (i + 1)
                // / n. For n = 24 and i = 0 that is 0.5 / 24, about 0.0208: below it the text is
                // that of index 0, above it that of index 1.
                const float edge = (static_cast<float>(i) + 0.5f) / n;
                // A tenth of a step keeps the probes clear of float rounding at the boundary while
                // staying inside the two steps. For n = 1023 it is about 0.0001, still far larger
                // than the spacing of floats near 1.
                const float margin = 0.1f / n;
                EXPECT_EQ(label(shortForm, s.unit, edge - margin), mid[static_cast<size_t>(i)]);
                EXPECT_EQ(label(shortForm, s.unit, edge + margin), mid[static_cast<size_t>(i) + 1]);
                if (shows_index)
                {
                    // Without this the edge checks could pass emptily: if two neighbours had the
                    // same text, a boundary in the wrong place would go unseen. Only neighbours
                    // are compared, so a repeat further along a list is not caught.
                    EXPECT_NE(mid[static_cast<size_t>(i)], mid[static_cast<size_t>(i) + 1]);
                }
            }
            // Beyond the ends: first and last entries.
            EXPECT_EQ(label(shortForm, s.unit, -3.0f), mid.front());
            EXPECT_EQ(label(shortForm, s.unit, 7.0f), mid.back());
        }
    }
}

// Every step of a list unit shows its list entry, in both forms.
TEST(UnitText, ListUnitsShowTheirEntries)
{
    // Ties each list unit to the value list it must read. The same list id appears twice where
    // both forms share a list; units 53, 76, 77 and 121 have a separate short list.
    const struct
    {
        int unit;
        ValueListId long_list, short_list;
    } units[] = {
        { 1, VL_unit_1, VL_unit_1 },
        { 2, VL_unit_2, VL_unit_2 },
        { 5, VL_unit_5, VL_unit_5 },
        { 6, VL_unit_6, VL_unit_6 },
        { 15, VL_unit_15, VL_unit_15 },
        { 48, VL_unit_48, VL_unit_48 },
        { 50, VL_unit_50, VL_unit_50 },
        { 53, VL_unit_53, VL_unit_53_short },
        { 54, VL_unit_54, VL_unit_54 },
        { 56, VL_unit_56, VL_unit_56 },
        { 57, VL_unit_57, VL_unit_57 },
        { 121, VL_unit_121, VL_unit_121_short },
        { 122, VL_unit_122, VL_unit_122 },
        { 124, VL_unit_124, VL_unit_124 },
        { 125, VL_unit_125, VL_unit_125 },
        { 23, VL_UNIT_getString_RZ_COLORME_VOWELS, VL_UNIT_getString_RZ_COLORME_VOWELS },
        { 24, VL_UNIT_getString_RZ_COLORME_VOWELS_N_SET, VL_UNIT_getString_RZ_COLORME_VOWELS_N_SET },
        { 25, VL_UNIT_getString_KALP_UNIT_RZ_MOOGLPF_MODE, VL_UNIT_getString_KALP_UNIT_RZ_MOOGLPF_MODE },
        { 68, VL_UNIT_getString_KALP_UNIT_RZ_SF_SYNTH_MODE, VL_UNIT_getString_KALP_UNIT_RZ_SF_SYNTH_MODE },
        { 76, VL_UNIT_getString_KALP_UNIT_KALP_FILTER_TYPE, VL_UNIT_getString_KALP_UNIT_KALP_FILTER_TYPE_s },
        { 77, VL_UNIT_getString_KALP_UNIT_KALP_OMBREL2_TYPE, VL_UNIT_getString_KALP_UNIT_KALP_OMBREL2_TYPE_s },
        { 83, VL_UNIT_getString_KALP_UNIT_KALP_VORO_FX_TYPE, VL_UNIT_getString_KALP_UNIT_KALP_VORO_FX_TYPE },
        { 85, VL_UNIT_getString_KALP_UNIT_KALP_VORO_VC_O_WS_TYPE, VL_UNIT_getString_KALP_UNIT_KALP_VORO_VC_O_WS_TYPE },
        { 90, VL_UNIT_getString_KALP_UNIT_MIDI_FX_COLOR, VL_UNIT_getString_KALP_UNIT_MIDI_FX_COLOR },
        { 92, VL_UNIT_getString_RZ_COLORME_VOWEL_NUM, VL_UNIT_getString_RZ_COLORME_VOWEL_NUM },
        { 93, VL_UNIT_getString_16TH_OFFSET, VL_UNIT_getString_16TH_OFFSET },
        { 95, VL_UNIT_getString_RINGMOD_OSYNC_DIV, VL_UNIT_getString_RINGMOD_OSYNC_DIV },
        { 96, VL_UNIT_getString_VISUALIZER_MODE, VL_UNIT_getString_VISUALIZER_MODE },
        { 98, VL_UNIT_getString_VOCAL_FREEZE_MODE, VL_UNIT_getString_VOCAL_FREEZE_MODE },
        { 101, VL_UNIT_getString_PAN_LAW, VL_UNIT_getString_PAN_LAW },
        { 103, VL_UNIT_getString_RATE_BAR_X_16, VL_UNIT_getString_RATE_BAR_X_16 },
        { 104, VL_UNIT_getString_LOOP_DELAY_MODE, VL_UNIT_getString_LOOP_DELAY_MODE },
    };
    for (const auto& u : units)
        for (const bool shortForm : { false, true })
        {
            // list.n is the last index, like n in StepUnit, so the loop below runs up to and
            // including it and the list needs n + 1 entries.
            const ValueList& list = value_lists[shortForm ? u.short_list : u.long_list];
            for (int i = 0; i <= list.n; ++i)
            {
                SCOPED_TRACE("unit " + std::to_string(u.unit) + " entry " + std::to_string(i));
                // The entries are UTF-8, and label() also goes through juce::String, so the
                // expected text takes the same conversion before the comparison.
                const std::string want = juce::String::fromUTF8(list.entries[i]).toStdString();
                // i / n lands in the centre of step i, where rounding cannot tip the index to a
                // neighbour.
                EXPECT_EQ(label(shortForm, u.unit, static_cast<float>(i) / static_cast<float>(list.n)), want);
            }
        }
}

// Pins the rule the choice units depend on: v times n, rounded to the nearest whole number with
// halves going up, then held within 0 to n. The second argument is the highest index, so 1.0 with
// 24 gives 24.
TEST(UnitText, ChoiceIndexRule)
{
    EXPECT_EQ(choice_index(0.0f, 24), 0);
    EXPECT_EQ(choice_index(1.0f, 24), 24);
    EXPECT_EQ(choice_index(0.5f, 24), 12);
    // 0.5 x 9 = 4.5 lies exactly between two choices and goes up to 5.
    EXPECT_EQ(choice_index(0.5f, 9), 5);
    EXPECT_EQ(choice_index(-1.0f, 9), 0);
    EXPECT_EQ(choice_index(2.0f, 9), 9);
    // NaN compares false with both limits, so a plain clamp would let it through, and converting
    // NaN to an integer is undefined in C++. It has to be caught and sent to index 0.
    EXPECT_EQ(choice_index(std::numeric_limits<float>::quiet_NaN(), 9), 0);
    // 0.999999 x 1023 is about 1022.999, so a value a hair short of 1 still reaches the last
    // choice; truncation would give 1022.
    EXPECT_EQ(choice_index(0.999999f, 1023), 1023);
    // Rounds half up: v x N = 2.5 gives 3.
    EXPECT_EQ(choice_index(0.25f, 10), 3);
}

// Unlike UnitRow, a case names one form and one value, so it can sit at points the 0, 0.5, 1 table
// does not reach.
struct TextCase
{
    int unit;
    bool shortForm;
    float v;
    const char* text;
};

TEST(UnitText, TextAtSampleValues)
{
    // The nextafter rows use the float just below 0.5: the result is a tiny negative number whose
    // minus sign survives rounding, hence "-0.0 %" and "-0.00". Unit 7 at 2.0 shows that
    // percentages are not clamped. Unit 57 has n = 13, so its first boundary is 0.5 / 13 = 1 / 26
    // and a value just past it gives the second entry, "2". Unit 77 has n = 5, so 0.09 and 0.11
    // lie on either side of its boundary at 0.1.
    const TextCase cases[] = {
        { 5, false, 0.5f, "Futur1" },
        { 5, false, 0.0f, "---" },
        { 5, false, 1.0f, "Futur5" },
        { 1, false, 0.5f, "4th" },
        { 3, false, 0.5f, "E3" },
        { 3, false, 1.0f, "G8" },
        { 3, false, 0.0f, "C-2" },
        { 88, false, 0.0f, "-300 ms" },
        { 88, false, 0.5f, "0 ms" },
        { 88, false, 1.0f, "300 ms" },
        { 8, false, std::nextafter(0.5f, 0.0f), "-0.0 %" },
        { 13, false, std::nextafter(0.5f, 0.0f), "-0.00" },
        { 17, false, 1.0f, "WS 16" },
        { 17, true, 1.0f, "16" },
        { 17, false, 0.0f, "Off" },
        { 17, true, 0.0f, "Off" },
        { 53, false, 0.0f, "" },
        { 53, true, 0.0f, "OFF" },
        { 80, false, 0.0f, "-96.00 dB" },
        { 80, false, 1.0f, "0.00 dB" },
        { 99, false, 1.0f, "3.000 dB" },
        { 7, false, 2.0f, "200.0 %" },
        { 50, false, 0.0f, "OFF" },
        { 57, false, 1.0f / 26.0f + 0.001f, "2" },
        { 15, false, 1.0f, "Pul 4" },
        { 77, false, 0.09f, "FLUX" },
        { 77, false, 0.11f, "RING" },
        { 114, false, 0.25f, "90.0\xc2\xb0" },
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE("unit " + std::to_string(c.unit) + " at " + std::to_string(c.v));
        EXPECT_EQ(label(c.shortForm, c.unit, c.v), c.text);
    }
}

// Calls the formatters directly rather than through a unit code, so a failure here points at the
// formatter and not at the mapping from unit to formatter.
TEST(UnitText, FormatterExamples)
{
    // The argument is in seconds, not a normalised 0..1 value.
    auto time = [](float t)
    {
        juce::String s;
        UNIT_getString_Time_Second_or_MS(s, t);
        return s.toStdString();
    };
    EXPECT_EQ(time(0.25f), "250 ms");
    // Very short times keep three decimals so they don't collapse to "0 ms". 4.9 ms still has
    // them, 5 ms is printed whole, and exact zero is plain "0 ms" although it is below that limit.
    EXPECT_EQ(time(0.0004f), "0.400 ms");
    EXPECT_EQ(time(0.0049f), "4.900 ms");
    EXPECT_EQ(time(0.005f), "5 ms");
    EXPECT_EQ(time(1.5f), "1.50 s");
    EXPECT_EQ(time(0.0f), "0 ms");

    // Takes formatters of the form (juce::String&, float) and gives each an empty string, as they
    // append. UNIT_getString_Time_Second_or_MS and UNIT_note_to_string have their own wrappers.
    auto f = [](void (*fn)(juce::String&, float), float v)
    {
        juce::String s;
        fn(s, v);
        return s.toStdString();
    };
    EXPECT_EQ(f(UNIT_getString_Pan, 0.0f), "L100.0");
    EXPECT_EQ(f(UNIT_getString_Pan, 1.0f), "R100.0");
    // The pan figure is the distance from 0.5 times 200. Here that is 0.04, which would print as
    // "R0.0", so it shows as "Center"; 0.51 gives 2.0.
    EXPECT_EQ(f(UNIT_getString_Pan, 0.5002f), "Center");
    EXPECT_EQ(f(UNIT_getString_Pan, 0.51f), "R2.0");
    EXPECT_EQ(f(UNIT_getString_Percent_DW, 0.0f), "100.0-0.0");
    // Each side stays at 100 until the middle and only then falls: at 0.25 the right side is 0.25
    // x 200 = 50 and the left is still 100. At 0.5 both are 100, shown as "=".
    EXPECT_EQ(f(UNIT_getString_Percent_DW, 0.25f), "100.0-50.0");
    EXPECT_EQ(f(UNIT_getString_Percent_DW, 0.5f), "=");
    EXPECT_EQ(f(UNIT_getString_Percent_DW, 1.0f), "0.0-100.0");
    // Here the two sides always sum to 100, unlike the dry/wet style text above: 0.25 gives 75 and
    // 25.
    EXPECT_EQ(f(UNIT_getString_CrossFade, 0.25f), "75.0-25.0");
    // Both sides reach 50 at a quarter of the travel, which fits the square root of the value:
    // sqrt(0.25) = 0.5.
    EXPECT_EQ(f(UNIT_getString_CrossFadeSqr, 0.25f), "50.0-50.0");
    // Zero has no logarithm, so it needs a text of its own. 0.5 gives 20 x log10(0.5) = -6.02,
    // printed as "-6.0 dB".
    EXPECT_EQ(f(UNIT_getString_dB, 0.0f), "-inf.");
    EXPECT_EQ(f(UNIT_getString_dB, 0.5f), "-6.0 dB");
    EXPECT_EQ(f(UNIT_getString_dB, 1.0f), "0.0 dB");
    // Twice the dB of the plain formatter at the same value, as if 0.5 were squared first: 20 x
    // log10(0.25) = -12.04.
    EXPECT_EQ(f(UNIT_getString_dB_expX, 0.5f), "-12.0 dB");
    EXPECT_EQ(f(UNIT_getString_STABLE_FILTER_FREQ, 0.0f), "20.0Hz");
    // The range spans ten octaves from 20 Hz: 20 x 2^(10 x 0.5) = 20 x 32 = 640, and 20 x 1024 =
    // 20480 at 1. Beyond 1 it stays at 20480, unlike the unclamped percentages.
    EXPECT_EQ(f(UNIT_getString_STABLE_FILTER_FREQ, 0.5f), "640.0Hz");
    EXPECT_EQ(f(UNIT_getString_STABLE_FILTER_FREQ, 1.0f), "20480.0Hz");
    EXPECT_EQ(f(UNIT_getString_STABLE_FILTER_FREQ, 1.5f), "20480.0Hz");
    EXPECT_EQ(f(UNIT_getString_MOOGFILTER_FREQ, 0.0f), "20.0Hz");
    EXPECT_EQ(f(UNIT_getString_MOOGFILTER_FREQ, 1.0f), "10000.0Hz");
    EXPECT_EQ(f(UNIT_getString_Mult_100, 0.0f), "Off");
    // Only exact zero is "Off". The smallest positive float already counts as on and starts the
    // scale at x1.0, not x0.0.
    EXPECT_EQ(f(UNIT_getString_Mult_100, std::numeric_limits<float>::denorm_min()), "x1.0");
    EXPECT_EQ(f(UNIT_getString_Mult_100, 1.0f), "x100.0");
    EXPECT_EQ(f(UNIT_getString_Mult_10, 1.0f), "x10.0");
    // The full scale is 16 s: 0.05 x 16 = 0.8 s is shown in milliseconds, and 0.5 x 16 = 8 s in
    // seconds.
    EXPECT_EQ(f(UNIT_getString_KALP_UNIT_KS_ENV_TIME, 0.05f), "800.0 ms");
    EXPECT_EQ(f(UNIT_getString_KALP_UNIT_KS_ENV_TIME, 0.5f), "8.0 s");
    // Not one straight line: the lower half covers 40 dB and the upper half 15 dB, meeting at 0 dB
    // in the middle.
    EXPECT_EQ(f(UNIT_getString_KALP_UNIT_RZ_SF_GAIN, 0.0f), "-40.0 dB");
    EXPECT_EQ(f(UNIT_getString_KALP_UNIT_RZ_SF_GAIN, 0.5f), "0.0 dB");
    EXPECT_EQ(f(UNIT_getString_KALP_UNIT_RZ_SF_GAIN, 1.0f), "15.0 dB");
    EXPECT_EQ(f(UNIT_getString_RATE_BAR_X_16, 0.0f), "64 Bars");
    EXPECT_EQ(f(UNIT_getString_RATE_BAR_X_16, 1.0f), "1 Bar");
    EXPECT_EQ(f(UNIT_getString_KALP_UNIT_KALP_VORO_VC_OSC2_TYPE, 0.0f), "SIN 1");
    EXPECT_EQ(f(UNIT_getString_KALP_UNIT_KALP_VORO_VC_OSC2_TYPE, 1.0f), "OTH 1");

    // Octaves start at -2, so the octave is n / 12 - 2. For 60 that is 5 - 2 = 3 with remainder 0,
    // "C3"; 127 = 10 x 12 + 7 gives "G8".
    auto note = [](int n)
    {
        juce::String s;
        UNIT_note_to_string(s, n);
        return s.toStdString();
    };
    EXPECT_EQ(note(0), "C-2");
    EXPECT_EQ(note(12), "C-1");
    EXPECT_EQ(note(13), "C#-1");
    EXPECT_EQ(note(60), "C3");
    EXPECT_EQ(note(127), "G8");
    EXPECT_EQ(note(-1), "");
    // In C++ the remainder of -12 by 12 is 0, the same as for a C, so the remainder alone cannot
    // reject this number; the sign has to be checked.
    EXPECT_EQ(note(-12), "");
}

// Each expected character takes two bytes in UTF-8. If the bytes were taken as separate
// characters, the string would hold two of them and the comparison with a single code point would
// fail.
TEST(UnitText, NonAsciiWordsArriveAsUnicode)
{
    juce::String s;
    // This list has n = 9, so i / 9 picks entry i: entry 1 here and entry 6 below.
    UNIT_getString_RZ_COLORME_VOWELS(s, 1.0f / 9.0f);
    EXPECT_EQ(s, juce::String::charToString(static_cast<juce::juce_wchar>(0xE9)));
    // Needed between calls, since the formatters append and the next comparison is with the whole
    // string.
    s.clear();
    UNIT_getString_RZ_COLORME_VOWELS(s, 6.0f / 9.0f);
    EXPECT_EQ(s, juce::String::charToString(static_cast<juce::juce_wchar>(0x153)));
    s.clear();
    UNIT_get_LABEL(false, s, 114, 1.0f);
    // "360.0" and the degree sign make six characters, though seven bytes in UTF-8.
    EXPECT_EQ(s.length(), 6);
    EXPECT_EQ(s.getLastCharacter(), static_cast<juce::juce_wchar>(0xB0));
}

TEST(UnitText, AppendsAndKeepsWhatTheStringHolds)
{
    juce::String s = "Cutoff ";
    // Unit 18 gives the same text whatever the value, so 0.3 has no influence on the result.
    UNIT_get_LABEL(false, s, 18, 0.3f);
    EXPECT_EQ(s, "Cutoff Unused");
    LabelText t;
    t.append("x=");
    UNIT_get_LABEL(false, t, 7, 0.5f);
    EXPECT_EQ(t.view(), "x=50.0 %");
}

TEST(UnitText, CodesWithoutTextAppendNothing)
{
    const float vs[] = { 0.0f, 0.3f, 0.5f, 1.0f, -1.0f, 5.0f, std::numeric_limits<float>::quiet_NaN() };
    // Mixes units inside the table whose text is empty in both forms, the first code past the
    // table, negative codes and large ones. Units 51 and 91 don't belong here, because their short
    // forms have text.
    for (const int unit : { 26, 30, 40, 127, 9999, -1, INT32_MIN, 13100 + 5000, 10000 + 31 * 100 })
        for (const float v : vs)
            for (const bool sf : { false, true })
            {
                // A non-empty start shows two things at once: nothing is appended, and the string
                // is not cleared.
                juce::String s = "keep";
                UNIT_get_LABEL(sf, s, unit, v);
                EXPECT_EQ(s, "keep") << unit;
            }
}

TEST(UnitText, BadValuesGiveDefinedTexts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int unit = 0; unit < 127; ++unit)
        for (const bool sf : { false, true })
        {
            SCOPED_TRACE("unit " + std::to_string(unit));
            // NaN shows as 0.
            EXPECT_EQ(label(sf, unit, nan), label(sf, unit, 0.0f));
            // Negating a NaN flips only its sign bit, which printf-style output can show as
            // "-nan". The sign must not reach the text either.
            EXPECT_EQ(label(sf, unit, -nan), label(sf, unit, 0.0f));
            // Infinite and far-out values give some text without failing; the choice units stop
            // at their ends.
            for (const float v : { inf, -inf, 1e30f, -1e30f, std::numeric_limits<float>::denorm_min() })
            {
                const std::string a = label(sf, unit, v);
                EXPECT_EQ(a, fixed_label(sf, unit, v));
            }
        }
    // Negative levels share the text of zero, as they have no logarithm either.
    EXPECT_EQ(label(false, 14, -0.5f), "-inf.");
    EXPECT_EQ(label(false, 5, 1e30f), "Futur5");
    EXPECT_EQ(label(false, 5, -inf), "---");
    // The value is held at 0 first; unclamped, -0.25 would give figures outside 0 to 100.
    EXPECT_EQ(label(false, 42, -0.25f), "100.0-0.0");
}

TEST(UnitText, UnitNames)
{
    auto name = [](int u)
    {
        juce::String s;
        UNIT_getString_UNIT(s, u);
        return s.toStdString();
    };
    EXPECT_EQ(name(0), "Second (0 - 8 sec)");
    EXPECT_EQ(name(126), "QUENTAR GAIN 17.5");
    // Units 1 and 2 share one name, so a name cannot be used to look a unit up.
    EXPECT_EQ(name(1), name(2));
    EXPECT_EQ(name(50), "Scales & Modes");
    // 127 is the first code past the table. A bad code must leave the string empty rather than
    // read beyond the last name.
    for (const int bad : { 127, -1, 10000, INT32_MAX })
        EXPECT_EQ(name(bad), "") << bad;
}

TEST(LabelTextTest, NeverCutsACharacterAndStaysTerminated)
{
    LabelText t;
    // Fills all but the last byte, the only state in which a two-byte character fails to fit while
    // a one-byte character still does.
    for (int i = 0; i < LabelText::max_len - 1; ++i)
        t.append("a");
    t.append("\xc3\xa9"); // two bytes, one left: dropped whole
    EXPECT_EQ(t.size(), LabelText::max_len - 1);
    // The dropped character must not have closed the text or used up the last byte, so one more
    // "a"-sized piece still goes in.
    t.append("b");
    EXPECT_EQ(t.size(), LabelText::max_len);
    t.append("c");
    EXPECT_EQ(t.size(), LabelText::max_len);
    // The terminator sits after max_len text bytes, so the storage must hold max_len + 1.
    EXPECT_EQ(t.c_str()[LabelText::max_len], '\0');
    t.clear();
    t.append_fixed(-1e38, 3);
    // The double nearest to 1e38 is slightly below it, so its exact decimal digits start with 99
    // and not with 100.
    EXPECT_EQ(t.view().substr(0, 3), "-99");
    t.clear();
    t.append_general(1e6);
    // Follows printf's %g with six significant digits: 1e6 needs seven digits and switches to
    // exponent form. The next number has exponent -4, the lowest that %g still writes out in full.
    EXPECT_EQ(t.view(), "1e+06");
    t.clear();
    t.append_general(0.00012345678);
    EXPECT_EQ(t.view(), "0.000123457");
    t.clear();
    t.append_fixed(0.25, 1); // exact tie goes to the even digit
    EXPECT_EQ(t.view(), "0.2");
}

} // namespace
