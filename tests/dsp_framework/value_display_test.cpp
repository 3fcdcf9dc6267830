// Number display and parsing for every preset and kind, the fraction search, and the choice among
// name variants.
#include "mfx/pi/param/HelperDispNum.h"
#include "mfx/pi/param/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace
{

using mfx::pi::param::HelperDispNum;
using mfx::pi::param::Tools;

// U+221E as its three UTF-8 bytes.
const std::string inf_sign = "\xE2\x88\x9E";

// The range matters for conv_from_str, which clamps its result to it. The wide default suits the
// tests that just display; the parsing tests pass their own bounds.
HelperDispNum make_disp(HelperDispNum::Preset preset, const char* format, double nat_min = -1e9, double nat_max = 1e9)
{
    HelperDispNum disp;
    disp.set_range(nat_min, nat_max);
    disp.set_print_format(format);
    disp.set_preset(preset);
    return disp;
}

// max_len is the number of bytes of text without the terminator, so 1.25 shown with "%.3f" and a
// max_len of 3 gives "1.2". The buffer is one byte larger than the default max_len to hold the
// zero.
std::string to_str(const HelperDispNum& disp, double nat, long max_len = 1024)
{
    char txt[1025];
    // The fill removes stray zeros from the uninitialised buffer, so that one of them cannot pass
    // for the terminator conv_to_str has to write.
    std::memset(txt, 'Z', sizeof(txt));
    disp.conv_to_str(nat, txt, max_len);
    EXPECT_LE(long(std::strlen(txt)), max_len);
    return txt;
}

// The note and fraction rows pass an empty format because those presets build their text
// themselves. A note is its number divided by 12, with the remainder as the name: 69 is 5 x 12 +
// 9, hence A5. The nearest note is taken first and the rest is shown in cents, so 11.8 becomes
// note 12 less 20 cents, and -1 rounds down into octave -1.
TEST(ValueDisplay, PresetsShowTheirValues)
{
    struct Row
    {
        HelperDispNum::Preset preset;
        const char* format;
        double nat;
        long max_len;
        std::string expect;
    };
    // Decibels are 20 log10 of the value, so 0.5 gives -6.02, shown as -6.0 in a field of 5.
    // INT_BASE_0 shows 2.5 as 3, where printf alone would round the tie to 2. RATIO puts the value
    // on the left of the colon and RATIO_INF on the right, so 4 reads "4:1" in one and "1:4.0" in
    // the other; below 1 the sides swap to keep the figure above 1. For 2.999 the fraction comes
    // out whole and carries into the integer part.
    const Row rows[] = {
        { HelperDispNum::Preset_FLOAT_STD, "%.3f", 1.25, 1024, "1.250" },
        { HelperDispNum::Preset_FLOAT_PERCENT, "%5.1f", 0.5, 1024, " 50.0" },
        { HelperDispNum::Preset_FLOAT_MILLI, "%.1f", 0.0015, 1024, "1.5" },
        { HelperDispNum::Preset_FLOAT_MICRO, "%.1f", 2e-6, 1024, "2.0" },
        { HelperDispNum::Preset_DB, "%+5.1f", 1.0, 1024, " +0.0" },
        { HelperDispNum::Preset_DB, "%+5.1f", 0.5, 1024, " -6.0" },
        { HelperDispNum::Preset_DB, "%+5.1f", 0.0, 1024, "-" + inf_sign },
        { HelperDispNum::Preset_DB_FROM_LOG2, "%.2f", 1.0, 1024, "6.02" },
        { HelperDispNum::Preset_INT_BASE_0, "%.0f", 2.5, 1024, "3" },
        { HelperDispNum::Preset_INT_BASE_1, "%.0f", 0.0, 1024, "1" },
        { HelperDispNum::Preset_MIDI_NOTE, "", 69, 1024, " A5" },
        { HelperDispNum::Preset_MIDI_NOTE, "", 60, 1024, " C5" },
        { HelperDispNum::Preset_MIDI_NOTE, "", 61.25, 1024, "C#5+25" },
        { HelperDispNum::Preset_MIDI_NOTE, "", 11.8, 1024, " C1-20" },
        { HelperDispNum::Preset_MIDI_NOTE, "", -1, 1024, " B-1" },
        { HelperDispNum::Preset_SEMITONES_FROM_RATIO, "%.2f", 2.0, 1024, "12.00" },
        { HelperDispNum::Preset_CENTS_FROM_RATIO, "%.1f", 0.5, 1024, "-1200.0" },
        { HelperDispNum::Preset_FREQ_NOTE, "", 440, 1024, " A5" },
        { HelperDispNum::Preset_FREQ_NOTE, "", 466.16, 1024, "A#5" },
        { HelperDispNum::Preset_FREQ_NOTE, "", 27.5, 1024, " A1" },
        { HelperDispNum::Preset_FRAC_STD, "", 0.333, 8, "1/3" },
        { HelperDispNum::Preset_FRAC_STD, "", 2.5, 8, "2 1/2" },
        { HelperDispNum::Preset_FRAC_STD, "", 1.5, 8, "1 1/2" },
        { HelperDispNum::Preset_FRAC_STD, "", 0.25, 8, "1/4" },
        { HelperDispNum::Preset_FRAC_STD, "", 0.0, 8, "0" },
        { HelperDispNum::Preset_FRAC_STD, "", 2.999, 8, "3" },
        { HelperDispNum::Preset_FRAC_STD, "", 0.75, 8, "3/4" },
        { HelperDispNum::Preset_RATIO, "%.0f", 0.0, 1024, "0" },
        { HelperDispNum::Preset_RATIO, "%.0f", 4.0, 1024, "4:1" },
        { HelperDispNum::Preset_RATIO, "%.0f", 0.25, 1024, "1:4" },
        { HelperDispNum::Preset_RATIO_INF, "%.1f", 4.0, 1024, "1:4.0" },
        { HelperDispNum::Preset_RATIO_INF, "%.1f", 0.25, 1024, "4.0:1" },
        { HelperDispNum::Preset_RATIO_INF, "%.1f", 0.0, 1024, inf_sign },
        { HelperDispNum::Preset_RATIO_INF, "%.1f", 0.0, 2, "" }, // 3-byte sign does not fit in 2
        { HelperDispNum::Preset_FLOAT_STD, "%.3f", 1.25, 3, "1.2" },
        { HelperDispNum::Preset_FLOAT_STD, "%.3f", 1.25, 0, "" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(int(row.preset)) + " " + std::to_string(row.nat));
        const HelperDispNum disp = make_disp(row.preset, row.format);
        EXPECT_EQ(to_str(disp, row.nat, row.max_len), row.expect);
    }

    // A negative multiplier on a logarithmic display shows +infinity for 0.
    HelperDispNum neg = make_disp(HelperDispNum::Preset_DB, "%.1f");
    // The factor is -20 / ln(10), the usual decibel factor with its sign turned. ln(0.5) is
    // -0.693, and multiplied by -8.686 it gives 6.02. At 0 the logarithm is minus infinity, which
    // the sign turns into plus infinity; the text then has a "+" that the format does not ask for.
    neg.set_scale(-8.685889638065035);
    EXPECT_EQ(to_str(neg, 0.0), "+" + inf_sign);
    EXPECT_EQ(to_str(neg, 0.5), "6.0");

    // A preset beyond the list changes nothing.
    HelperDispNum keep = make_disp(HelperDispNum::Preset_FLOAT_PERCENT, "%.0f");
    keep.set_preset(HelperDispNum::Preset(15));
    // 50 shows that the percent scaling and the format set before are both still in force.
    EXPECT_EQ(to_str(keep, 0.5), "50");
}

TEST(ValueDisplay, ParsesTypedText)
{
    struct Row
    {
        HelperDispNum::Preset preset;
        double nat_min;
        double nat_max;
        const char* txt;
        bool ok;
        double expect;
    };
    // 12 cents are 0.12 semitones, so the frequency is 440 x 2^(0.12 / 12), about 443.06.
    const double semitone = 440 * std::pow(2.0, 0.12 / 12);
    // The text is converted first and clamped afterwards: "250" percent is 2.5 and ends at the
    // upper bound 1, and minus infinity in decibels is 0 and ends at the lower bound 1e-5. "oo" is
    // accepted as a plain spelling of the infinity sign. Integers are cut and not rounded, so
    // "12.7" gives 12. A ratio without a colon is taken as the value itself, while a zero on the
    // right side of RATIO is refused.
    const Row rows[] = {
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "50", true, 0.5 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "250", true, 1.0 }, // clamped
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "abc", false, 0 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "", false, 0 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "1e999", false, 0 },
        { HelperDispNum::Preset_FLOAT_PERCENT, 0, 1, "nan", false, 0 },
        { HelperDispNum::Preset_DB, 1e-5, 10, "-6.020599913279624", true, 0.5 },
        { HelperDispNum::Preset_DB, 1e-5, 10, "-\xE2\x88\x9E", true, 1e-5 },
        { HelperDispNum::Preset_DB, 0, 10, "-oo", true, 0 },
        { HelperDispNum::Preset_INT_BASE_1, 0, 10, "3", true, 2 },
        { HelperDispNum::Preset_INT_BASE_0, -100, 100, "12.7", true, 12 },
        { HelperDispNum::Preset_INT_BASE_0, -100, 100, "99999999999999999999", false, 0 },
        { HelperDispNum::Preset_INT_BASE_0, -100, 100, "x", false, 0 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "C#5", true, 61 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, " A5", true, 69 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "C5-50", true, 59.5 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "A", false, 0 },
        { HelperDispNum::Preset_MIDI_NOTE, 0, 127, "X5", false, 0 },
        { HelperDispNum::Preset_FREQ_NOTE, 20, 20000, " A5+12", true, semitone },
        { HelperDispNum::Preset_FRAC_STD, -10, 10, "1 1/2", true, 1.5 },
        { HelperDispNum::Preset_FRAC_STD, -10, 10, "3/4", true, 0.75 },
        { HelperDispNum::Preset_FRAC_STD, -10, 10, "2", true, 2 },
        { HelperDispNum::Preset_FRAC_STD, -10, 10, "1/0", false, 0 },
        { HelperDispNum::Preset_FRAC_STD, -10, 10, "", false, 0 },
        { HelperDispNum::Preset_RATIO, 0, 100, "3:1", true, 3 },
        { HelperDispNum::Preset_RATIO, 0, 100, "1:4", true, 0.25 },
        { HelperDispNum::Preset_RATIO, 0, 100, "2:0", false, 0 },
        { HelperDispNum::Preset_RATIO, 0, 100, "7", true, 7 },
        { HelperDispNum::Preset_RATIO, 0, 100, "a:1", false, 0 },
        { HelperDispNum::Preset_RATIO_INF, 0, 100, "1:4", true, 4 },
        { HelperDispNum::Preset_RATIO_INF, 0, 100, "\xE2\x88\x9E", true, 0 },
        { HelperDispNum::Preset_RATIO_INF, 0, 100, "oo:oo", true, 1 },
        { HelperDispNum::Preset_RATIO_INF, 0, 100, "4.0:1", true, 0.25 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(int(row.preset)) + " '" + row.txt + "'");
        const HelperDispNum disp = make_disp(row.preset, "%f", row.nat_min, row.nat_max);
        // The start value lies outside the ranges of all rows, so it cannot be mistaken for a
        // clamped result.
        double nat = -12345;
        const int ret = disp.conv_from_str(row.txt, nat);
        if (row.ok)
        {
            EXPECT_EQ(ret, 0);
            // The tolerance is absolute up to 1 and relative above it, which matters for the
            // frequency near 443.
            EXPECT_NEAR(nat, row.expect, 1e-9 * std::max(1.0, std::abs(row.expect)));
        }
        else
        {
            EXPECT_EQ(ret, HelperDispNum::_err_conv);
            EXPECT_EQ(nat, -12345) << "nat unchanged on failure";
        }
    }
}

// Text written by the display reads back as the same value (to the format's precision).
TEST(ValueDisplay, TextRoundTrips)
{
    // The integer and fraction presets cannot be in this list, since their text drops part of the
    // value: 2.5 is displayed as 3 with INT_BASE_0. MIDI notes have their own loop below.
    const HelperDispNum::Preset presets[] = { HelperDispNum::Preset_FLOAT_STD,
                                              HelperDispNum::Preset_FLOAT_PERCENT,
                                              HelperDispNum::Preset_FLOAT_MILLI,
                                              HelperDispNum::Preset_FLOAT_MICRO,
                                              HelperDispNum::Preset_DB,
                                              HelperDispNum::Preset_DB_FROM_LOG2,
                                              HelperDispNum::Preset_SEMITONES_FROM_RATIO,
                                              HelperDispNum::Preset_CENTS_FROM_RATIO,
                                              HelperDispNum::Preset_RATIO,
                                              HelperDispNum::Preset_RATIO_INF };
    std::mt19937 rng(5);
    // The values stay above 0, where the logarithmic presets would show infinity, and inside the
    // range given to make_disp, so that clamping does not change what is read back.
    std::uniform_real_distribution<double> dist(0.01, 50);
    for (const auto preset : presets)
    {
        SCOPED_TRACE(int(preset));
        // Twelve significant digits leave enough margin for the relative tolerance of 1e-9 below,
        // even after the inverse of a logarithm.
        const HelperDispNum disp = make_disp(preset, "%.12g", 0.001, 100);
        for (int k = 0; k < 200; ++k)
        {
            const double nat = dist(rng);
            const std::string txt = to_str(disp, nat);
            double back = 0;
            ASSERT_EQ(disp.conv_from_str(txt.c_str(), back), 0) << txt;
            ASSERT_NEAR(back, nat, 1e-9 * nat) << txt;
        }
    }
    const HelperDispNum note = make_disp(HelperDispNum::Preset_MIDI_NOTE, "", 0, 127);
    for (int n = 0; n <= 127; ++n)
    {
        // The offsets are whole hundredths because the text holds whole cents: 0.25 is written as
        // +25 and -0.37 as -37, so nothing is lost by rounding.
        for (const double cents : { 0.0, 0.25, -0.37 })
        {
            // Note 127 with an offset of 0.25 would lie above the range, so it is held at 127
            // before it is displayed.
            const double nat = std::min(n + cents, 127.0);
            double back = -1;
            const std::string txt = to_str(note, nat);
            ASSERT_EQ(note.conv_from_str(txt.c_str(), back), 0) << txt;
            // Note 0 with the offset -0.37 is below the range. It is displayed as it is, and the
            // parser then clamps it to 0, hence the max in the expected value.
            ASSERT_NEAR(back, std::max(nat, 0.0), 1e-9) << txt;
        }
    }
}

TEST(ValueDisplay, NonFiniteValuesGiveDefinedText)
{
    // With "%f" 1e300 needs 301 digits before the point, so the short lengths have to cut it. -5
    // is finite, but it has no logarithm, which the decibel, note and cents presets would need.
    const double bad[] = { std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, -5 };
    for (int preset = 0; preset < HelperDispNum::Preset_NBR_ELT; ++preset)
    {
        const HelperDispNum disp = make_disp(HelperDispNum::Preset(preset), "%f");
        for (const double v : bad)
        {
            for (const long max_len : { 0L, 1L, 5L, 1024L })
            {
                // The texts themselves are not compared. What has to hold is that they are
                // terminated and stay within max_len, down to a max_len of 0.
                const std::string txt = to_str(disp, v, max_len);
                EXPECT_LE(long(txt.size()), max_len);
            }
        }
    }
}

TEST(FindFrac, BestFractionWithinBudget)
{
    struct Row
    {
        double val;
        long len;
        int num;
        int den;
    };
    // The pair is not reduced, so 0.0 gives 0/2 and 0.9999 gives 2/2. Nor is it simply the nearest
    // fraction: 0.03 gives 1/32 although 1/33 is closer. A length of 1 still finds 1/3.
    const Row rows[] = {
        { 0.5, 7, 1, 2 },    { 0.333, 7, 1, 3 }, { 0.333, 1, 1, 3 },   { 0.0, 7, 0, 2 },
        { 0.9999, 7, 2, 2 }, // 0 and 1 as the first exact denominator gives them
        { 0.1, 7, 1, 10 },   { 0.7, 3, 7, 10 },  { 0.3125, 7, 5, 16 }, { 0.03, 7, 1, 32 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.val) + " len " + std::to_string(row.len));
        // Neither -1 is a possible result, so both outputs have to be written.
        int num = -1;
        int den = -1;
        HelperDispNum::find_frac(num, den, row.val, row.len);
        EXPECT_EQ(num, row.num);
        EXPECT_EQ(den, row.den);
    }
}

// The variants are separated by line feeds, and the length counts characters, not bytes: a limit
// of 2 keeps two infinity signs, which take 6 bytes. The order of the list does not decide; with a
// limit of 5 "R.Low" wins over the earlier "RL" and "RLo". When nothing fits, the shortest variant
// is cut, so "Trn" becomes "Tr" at 2. Empty variants are passed over as long as another one
// exists.
TEST(PrintNameBestfit, LongestFittingElseShortestCut)
{
    struct Row
    {
        unsigned long max_len;
        const char* txt;
        const char* expect;
    };
    const char* formant = "Formant transpose\nFormant transp\nTranspose\nTransp\nTrn";
    const char* ratio = "RL\nRLo\nR.Low\nRatio Low\nRatio below threshold";
    const Row rows[] = {
        { 6, formant, "Transp" },
        { 2, formant, "Tr" },
        { 100, formant, "Formant transpose" },
        { 5, "Color Me\nColorMe\nColMe", "ColMe" },
        { 7, "Color Me\nColorMe\nColMe", "ColorMe" },
        { 5, ratio, "R.Low" },
        { 9, ratio, "Ratio Low" },
        { 1, ratio, "R" },
        { 4, "R\xC3\xA9sonance\nR\xC3\xA9s", "R\xC3\xA9s" },
        { 2, "\xE2\x88\x9E\xE2\x88\x9E\xE2\x88\x9E", "\xE2\x88\x9E\xE2\x88\x9E" },
        { 3, "\n\nab\n", "ab" },
        { 3, "abc\nxyz", "abc" }, // ties keep the earlier variant
        { 3, "", "" },
        { 0, "abc\nab", "" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.max_len) + " " + row.txt);
        EXPECT_EQ(Tools::print_name_bestfit(row.max_len, row.txt), row.expect);
    }
    // Index 0 stands for the whole list as it was given, not for its first variant.
    EXPECT_EQ(Tools::get_name_variant("Color Me\nColorMe\nColMe", 0), "Color Me\nColorMe\nColMe");
}

} // namespace
