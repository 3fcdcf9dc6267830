// Parameter descriptors and value maps: closed-form values, normalised -> natural -> normalised round
// trips, range errors, names and units, text of each class, and bad input.
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapPseudoLog.h"
#include "mfx/pi/param/MapRatio.h"
#include "mfx/pi/param/MapS.h"
#include "mfx/pi/param/MapSat.h"
#include "mfx/pi/param/MapSq.h"
#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplEnumEvol.h"
#include "mfx/pi/param/TplInt.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"
#include "mfx/pi/param/TplPan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ratio>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace mfx::pi::param;
using mfx::piapi::ParamDescInterface;

using MapSatFb = MapSat<std::ratio<995, 1000>, std::ratio<1, 2>>;
using MapSatOne = MapSat<std::ratio<1, 1>, std::ratio<1, 2>>;
using MapSatBip = MapSatBipolar<std::ratio<995, 1000>, std::ratio<1, 2>>;

// The segments are generated after construction, through the mapper the descriptor owns. Without
// segments the mapper would return its minimum for an input such as 0.5.
std::shared_ptr<TplMapped<MapPiecewiseLinLog>> make_gen_log(double lo, double hi, int nbr_seg, double ratio)
{
    auto desc =
        std::make_shared<TplMapped<MapPiecewiseLinLog>>(lo, hi, "P", "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%.3f");
    desc->use_mapper().gen_log(nbr_seg, ratio);
    return desc;
}

// Closed forms, each computed here from its formula.
TEST(ValueMaps, ClosedFormValues)
{
    struct Row
    {
        std::string what;
        std::shared_ptr<ParamDescInterface> desc;
        double nrm;
        double nat;
    };
    auto log_desc =
        std::make_shared<TplMapped<MapLog>>(20, 20000, "F", "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%.1f");
    auto log_flt = std::make_shared<TplMapped<MapLog>>(20, 20480, "Cutoff frequency\nCutoff freq\nCutoff\nFreq\nF",
                                                       "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%7.1f");
    // The S law on [0, 1] is 2x² up to the middle and 1 - 2(1 - x)² above it, so 0.25 gives 0.125
    // and 0.75 gives 0.875. Other ranges scale and shift that result.
    auto s_desc =
        std::make_shared<TplMapped<MapS<false>>>(0, 1, "M", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f");
    auto s_wide = std::make_shared<TplMapped<MapS<false>>>(2, 6, "M", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f");
    auto sq_desc = std::make_shared<TplMapped<MapSq<false>>>(1, 5, "L", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f");
    // The expected curve is max * (exp(8x) - 1) / (exp(8) - 1). It starts at 0, which a true
    // logarithmic law cannot do; x = 0.5 needs exp(4) and x = 0.25 needs exp(2).
    auto pl_desc = std::make_shared<TplMapped<MapPseudoLog>>(0, 1, "T", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f");
    auto pl_4 = std::make_shared<TplMapped<MapPseudoLog>>(0, 4, "T", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f");
    // The saturating rows fit 1.4925 - 0.74625 / (x + 0.5), where the constants are 0.995 times
    // 1.5 and 0.75. This gives 0 at x = 0, 0.74625 at 0.5 and 0.995 at 1.
    auto sat =
        std::make_shared<TplMapped<MapSatFb>>(0, 0.995, "Fdbk", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f");
    auto sat1 =
        std::make_shared<TplMapped<MapSatOne>>(0, 1, "Decay", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f");
    // The bipolar rows apply the saturating curve to the distance from the centre, |2x - 1|, and
    // keep the side as the sign. For x = 0.75 the distance is 0.5, so the denominator is 0.5 +
    // 0.5.
    auto bip = std::make_shared<TplMapped<MapSatBip>>(-0.995, 0.995, "Fdbk", "%", HelperDispNum::Preset_FLOAT_PERCENT,
                                                      0, "%+5.1f");
    // This law decreases: 4 at 0, 1 in the middle, 1/16 at 1. As powers of two, the rows have
    // exponents 2, 0.5, 0, -1 and -4, so each half bends by the square of the distance from the
    // centre.
    auto ratio = std::make_shared<TplMapped<MapRatio>>("RL\nRLo\nR.Low\nRatio Low\nRatio below threshold");
    const double e4 = std::exp(4.0);
    const double e8 = std::exp(8.0);
    const std::vector<Row> rows = {
        { "log mid", log_desc, 0.5, std::sqrt(20.0 * 20000) },
        { "log 0", log_desc, 0, 20 },
        { "log above 1 clamps", log_desc, 1.2, 20000 },
        { "filter 20 x 1024^n", log_flt, 0.3, 20 * std::pow(1024.0, 0.3) },
        { "S quarter", s_desc, 0.25, 0.125 },
        { "S three quarters", s_desc, 0.75, 0.875 },
        { "S wide", s_wide, 0.25, 2 + 4 * 0.125 },
        { "S wide upper", s_wide, 0.9, 2 + 4 * (1 - 2 * 0.1 * 0.1) },
        { "square", sq_desc, 0.5, 1 + 4 * 0.25 },
        { "pseudo-log mid", pl_desc, 0.5, (e4 - 1) / (e8 - 1) },
        { "pseudo-log max 4", pl_4, 0.25, 4 * (std::exp(2.0) - 1) / (e8 - 1) },
        { "sat 0", sat, 0, 0 },
        { "sat 1", sat, 1, 0.995 },
        { "sat mid", sat, 0.5, 1.4925 - 0.74625 },
        { "sat one mid", sat1, 0.5, 1.5 - 0.75 },
        { "sat one 1", sat1, 1, 1 },
        { "bipolar mid", bip, 0.5, 0 },
        { "bipolar 0", bip, 0, -0.995 },
        { "bipolar 1", bip, 1, 0.995 },
        { "bipolar 0.75", bip, 0.75, 1.4925 - 0.74625 / (0.5 + 0.5) },
        { "ratio 0", ratio, 0, 4 },
        { "ratio mid", ratio, 0.5, 1 },
        { "ratio 1", ratio, 1, 1.0 / 16 },
        { "ratio quarter", ratio, 0.25, std::sqrt(2.0) },
        { "ratio three quarters", ratio, 0.75, 0.5 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // The tolerance is absolute for values up to 1 and relative above: a natural value of
        // 20000 is allowed 2e-8.
        EXPECT_NEAR(row.desc->conv_nrm_to_nat(row.nrm), row.nat, 1e-12 * std::max(1.0, std::abs(row.nat)));
    }
    // About -0.1: natural to normalised is not limited.
    EXPECT_NEAR(log_desc->conv_nat_to_nrm(10), -std::log(2.0) / std::log(1000.0), 1e-12);
    EXPECT_NEAR(s_desc->conv_nat_to_nrm(0.125), 0.25, 1e-12);
    EXPECT_NEAR(ratio->conv_nat_to_nrm(1.0 / 16), 1, 1e-12);
    EXPECT_NEAR(ratio->conv_nat_to_nrm(4), 0, 1e-12);
    EXPECT_NEAR(ratio->conv_nat_to_nrm(1), 0.5, 1e-12);
    // The minimum is the value reached at normalised 1, since the law goes down; the limits are
    // still reported in increasing order.
    EXPECT_EQ(ratio->get_nat_min(), 1.0 / 16);
    EXPECT_EQ(ratio->get_nat_max(), 4);
    EXPECT_EQ(ratio->get_unit(0), "");
    // Values above 1 print as 1:x. Below 1 the inverse is printed on the left, so 0.25 gives
    // 4.0:1.
    EXPECT_EQ(ratio->conv_nat_to_str(4, 0), "1:4.0");
    EXPECT_EQ(ratio->conv_nat_to_str(0.25, 0), "4.0:1");
    // The format width counts: 1000.0 has six characters and %7.1f pads it to seven.
    EXPECT_EQ(log_flt->conv_nat_to_str(1000, 0), " 1000.0");
    EXPECT_EQ(pl_desc->conv_nat_to_str(1, 0), " +0.0");
}

TEST(ValueMaps, SaturatingRangesAreChecked)
{
    // Both the type and the exact message are checked. An exception of another type is not caught
    // here and fails the test by leaving its body.
    auto expect_throw = [](const std::function<void()>& build, const char* text)
    {
        try
        {
            build();
            ADD_FAILURE() << "no exception for " << text;
        }
        catch (const std::range_error& e)
        {
            EXPECT_STREQ(e.what(), text);
        }
    };
    // The upper limit is fixed by the first ratio of the map type, so this type accepts 0 to 0.995
    // and refuses 0 to 1. The constructor throws, so no descriptor with a mismatched range exists.
    expect_throw([] { TplMapped<MapSatFb>(0, 1, "F", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f"); },
                 "MapSat: invalid range");
    expect_throw([] { TplMapped<MapSatFb>(-0.995, 0.995, "F", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f"); },
                 "MapSat: invalid range");
    expect_throw([] { TplMapped<MapSatOne>(0, 0.995, "F", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f"); },
                 "MapSat: invalid range");
    // The bipolar map needs limits symmetric around zero and equal to its ratio; each of the two
    // calls breaks one end.
    expect_throw([] { TplMapped<MapSatBip>(-0.995, 0.9, "F", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f"); },
                 "ParamMapFdbk: invalid range");
    expect_throw([] { TplMapped<MapSatBip>(0, 0.995, "F", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f"); },
                 "ParamMapFdbk: invalid range");
    EXPECT_NO_THROW((TplMapped<MapSatFb>(0, 0.995, "F", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f")));
    EXPECT_NO_THROW((TplMapped<MapSatBip>(-0.995, 0.995, "F", "", HelperDispNum::Preset_FLOAT_STD, 0, "%f")));
}

// Every continuous descriptor: normalised -> natural -> normalised returns the start, and the natural
// value is inside the range; the descriptors report their range kind and limits.
TEST(ValueMaps, ContinuousRoundTrips)
{
    // The tolerance is set per row because the saturating, bipolar and ratio laws get 1e-9, where
    // the others are held to 1e-12.
    struct Row
    {
        std::string what;
        std::shared_ptr<ParamDescInterface> desc;
        double tol;
    };
    // Each segment starts where the previous one ended, so the first value comes before any
    // segment. Here three decades, 0.01 to 10, fill the first 75% of the travel and two more fill
    // the last quarter.
    auto piece = std::make_shared<TplMapped<MapPiecewiseLinLog>>(0.01, 1000, "Speed", "Hz",
                                                                 HelperDispNum::Preset_FLOAT_STD, 0, "%7.3f");
    piece->use_mapper().set_first_value(0.01);
    piece->use_mapper().add_segment(0.75, 10, true);
    piece->use_mapper().add_segment(1, 1000, true);
    // The range crosses zero, where a logarithmic segment is undefined, so its one segment is
    // linear.
    auto shift = std::make_shared<TplMapped<MapPiecewiseLinLog>>(-2500, 2500, "Freq", "Hz",
                                                                 HelperDispNum::Preset_FLOAT_STD, 0, "%f");
    shift->use_mapper().set_first_value(-2500);
    shift->use_mapper().add_segment(1.0, 2500, false);
    const std::vector<Row> rows = {
        { "lin", std::make_shared<TplLin>(-1, 1, "Bias", "%", 0, "%+6.1f"), 1e-12 },
        { "simple", std::make_shared<Simple>("Mix"), 1e-12 },
        { "log", std::make_shared<TplMapped<MapLog>>(3, 3000, "HPF", "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f"),
          1e-12 },
        { "S",
          std::make_shared<TplMapped<MapS<false>>>(0, 1, "Mix", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"),
          1e-12 },
        { "square", std::make_shared<TplMapped<MapSq<false>>>(0, 1, "Lvl", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"),
          1e-12 },
        { "pseudo-log",
          std::make_shared<TplMapped<MapPseudoLog>>(0, 1, "Thr", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"), 1e-12 },
        { "sat",
          std::make_shared<TplMapped<MapSatFb>>(0, 0.995, "Fdbk", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"),
          1e-9 },
        { "bipolar",
          std::make_shared<TplMapped<MapSatBip>>(-0.995, 0.995, "Fdbk", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0,
                                                 "%5.1f"),
          1e-9 },
        { "ratio", std::make_shared<TplMapped<MapRatio>>("RH\nRHi\nR.High\nRatio High\nRatio above threshold"), 1e-9 },
        { "piecewise log", piece, 1e-12 },
        { "piecewise lin", shift, 1e-12 },
        { "gen_log", make_gen_log(20, 20000, 10, 2), 1e-12 },
        { "gen_log from 0", make_gen_log(0, 1, 7, 2), 1e-12 },
        { "pan", std::make_shared<TplPan>("Stereo panning\nPanning\nPan", 0), 1e-12 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.desc->get_range(), ParamDescInterface::Range_CONTINUOUS);
        const double lo = row.desc->get_nat_min();
        const double hi = row.desc->get_nat_max();
        EXPECT_LT(lo, hi);
        for (int k = 0; k <= 200; ++k)
        {
            // The 201 points include both ends, and k = 150 falls exactly on the joint at 0.75 of
            // the two-segment row.
            const double nrm = k / 200.0;
            const double nat = row.desc->conv_nrm_to_nat(nrm);
            ASSERT_GE(nat, lo) << nrm;
            ASSERT_LE(nat, hi) << nrm;
            ASSERT_NEAR(row.desc->conv_nat_to_nrm(nat), nrm, row.tol) << nrm;
        }
        // Bad normalised input still gives a natural value inside the range.
        for (const double bad : { std::nan(""), -1.0, 2.0, HUGE_VAL, -HUGE_VAL })
        {
            const double nat = row.desc->conv_nrm_to_nat(bad);
            // The rows are recognised by their label, so renaming either one here means changing
            // this test as well.
            if (row.what == "lin" || row.what == "simple")
            {
                continue; // the linear law extends beyond its range by design
            }
            // Both comparisons are false for a NaN, so a NaN passed through by a map fails here
            // too.
            EXPECT_TRUE(nat >= lo && nat <= hi) << bad << " -> " << nat;
        }
    }
}

TEST(ValueMaps, PiecewiseSegmentsAndGenLog)
{
    // gen_log over [20, 20000] with 10 segments: points on the log curve, straight lines between.
    auto desc = make_gen_log(20, 20000, 10, 2);
    // One entry per segment: the first value is kept apart from the list, so 10 segments describe
    // 11 points.
    const auto& seg_list = desc->use_mapper().use_seg_list();
    ASSERT_EQ(seg_list.size(), 10u);
    for (int k = 0; k <= 10; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_NEAR(desc->conv_nrm_to_nat(k / 10.0), 20 * std::pow(1000.0, k / 10.0), 1e-9 * 20000);
    }
    EXPECT_NEAR(desc->conv_nrm_to_nat(0.5), 632.46, 0.01);
    // The points at 0.5 and 0.6 are about 632.5 and 1261.9. Halfway, a straight line gives about
    // 947 and the log curve about 893, so this check tells the two apart.
    const double p5 = 20 * std::pow(1000.0, 0.5);
    const double p6 = 20 * std::pow(1000.0, 0.6);
    EXPECT_NEAR(desc->conv_nrm_to_nat(0.55), (p5 + p6) / 2, 1e-9);

    // Minimum 0: linear from 0 to max * 2^(1 - N), then max * 2^(k - N).
    auto zero = make_gen_log(0, 1, 7, 2);
    // With seven segments and a ratio of 2, the first segment ends at 2^-6 = 1/64. Half of that
    // segment gives 1/128, which shows that it is linear and starts from 0.
    EXPECT_NEAR(zero->conv_nrm_to_nat(1.0 / 7), std::pow(2.0, -6), 1e-12);
    EXPECT_NEAR(zero->conv_nrm_to_nat(0.5 / 7), std::pow(2.0, -7), 1e-12);
    for (int k = 2; k <= 7; ++k)
    {
        EXPECT_NEAR(zero->conv_nrm_to_nat(k / 7.0), std::pow(2.0, k - 7), 1e-12) << k;
    }
    // The ratio need not be 2. Position 0.5 is the end of segment 2 of 4, so the value is 2 *
    // sqrt(2)^(2 - 4) = 1.
    auto root2 = make_gen_log(0, 2, 4, std::sqrt(2.0));
    EXPECT_NEAR(root2->conv_nrm_to_nat(0.5), 2 * std::pow(std::sqrt(2.0), -2), 1e-12);

    // Logarithmic segments: geometric inside, the sign kept for negative ends.
    MapPiecewiseLinLog neg;
    neg.config(-1000, -10);
    neg.set_first_value(-1000);
    neg.add_segment(1, -10, true);
    // The midpoint is the geometric mean with its sign restored: -sqrt(1000 * 10) = -100.
    EXPECT_NEAR(neg.conv_norm_to_nat(0.5), -100, 1e-9);
    EXPECT_NEAR(neg.conv_nat_to_norm(-100), 0.5, 1e-12);

    // A decreasing law reads back through the first segment whose end lies below the value.
    MapPiecewiseLinLog down;
    // The limits are given in increasing order even though the law falls from 100 to 1; the
    // direction comes from the first value and the segment ends.
    down.config(1, 100);
    down.set_first_value(100);
    down.add_segment(0.5, 10, true);
    down.add_segment(1, 1, true);
    EXPECT_NEAR(down.conv_norm_to_nat(0.25), std::sqrt(1000.0), 1e-9);
    EXPECT_NEAR(down.conv_nat_to_norm(std::sqrt(1000.0)), 0.25, 1e-12);
    // 3.16 is not above 10, the end of the first segment, so the second one is used: halfway
    // between 10 and 1 on a log scale, hence 0.75.
    EXPECT_NEAR(down.conv_nat_to_norm(std::sqrt(10.0)), 0.75, 1e-12);

    // Degenerate builds terminate with defined results.
    for (const int n : { -3, 0, 1, 2 })
    {
        SCOPED_TRACE(n);
        // Counts too small for a real curve, negative ones included, must still reach the maximum
        // at normalised 1. With a minimum above zero, the start is checked too.
        auto small = make_gen_log(0, 1, n, 2);
        EXPECT_NEAR(small->conv_nrm_to_nat(1), 1, 1e-12);
        auto small_log = make_gen_log(1, 100, n, 2);
        EXPECT_NEAR(small_log->conv_nrm_to_nat(0), 1, 1e-12);
        EXPECT_NEAR(small_log->conv_nrm_to_nat(1), 100, 1e-12);
    }
    MapPiecewiseLinLog empty;
    empty.config(3, 4);
    // With no segment, the forward map returns the minimum of the range and the inverse returns 0.
    EXPECT_EQ(empty.conv_norm_to_nat(0.5), 3);
    EXPECT_EQ(empty.conv_nat_to_norm(3.5), 0);
}

TEST(Descriptors, IntegerDescriptor)
{
    TplInt desc(0, 10, "Voices", "", 0, "%.0f");
    EXPECT_EQ(desc.get_range(), ParamDescInterface::Range_DISCRETE);
    // The position is scaled and rounded to the nearest integer: 0.34 gives 3.4 and so 3, 0.35
    // gives 3.5 and so 4.
    EXPECT_EQ(desc.conv_nrm_to_nat(0.34), 3);
    EXPECT_EQ(desc.conv_nrm_to_nat(0.35), 4);
    EXPECT_DOUBLE_EQ(desc.conv_nat_to_nrm(3), 0.3);
    for (int k = 0; k <= 10; ++k)
    {
        EXPECT_EQ(desc.conv_nrm_to_nat(desc.conv_nat_to_nrm(k)), k);
    }
    EXPECT_EQ(desc.conv_nat_to_str(3.4, 0), "3");
    double nat = -1;
    EXPECT_TRUE(desc.conv_str_to_nat(nat, "7"));
    EXPECT_EQ(nat, 7);
    // A number outside the range is still a successful parse; the value is clamped. The enum
    // descriptor below refuses such a number instead.
    EXPECT_TRUE(desc.conv_str_to_nat(nat, "42"));
    EXPECT_EQ(nat, 10) << "clamped to the range";
    // Starting from 5 makes the write visible: a failed parse replaces the caller's value, so
    // callers must test the result before using it.
    nat = 5;
    EXPECT_FALSE(desc.conv_str_to_nat(nat, "many"));
    EXPECT_EQ(nat, 0) << "failure writes the minimum";
    // A NaN maps to the minimum, and a position above 1 to the maximum.
    EXPECT_EQ(desc.conv_nrm_to_nat(std::nan("")), 0);
    EXPECT_EQ(desc.conv_nrm_to_nat(5.0), 10);

    TplInt note(0, 127, "Note", "", 0, "%.0f");
    note.use_disp_num().set_preset(HelperDispNum::Preset_MIDI_NOTE);
    // 69 is 5 * 12 + 9, so it is an A in octave 5, with octaves counted from 0 at note 0.
    EXPECT_EQ(note.conv_nat_to_str(69, 0), " A5");
}

TEST(Descriptors, EnumDescriptor)
{
    // Labels are separated by newlines and the natural value is the label's index, so two labels
    // give the range 0 to 1.
    TplEnum desc("Off\nOn", "Switch", "", 0, "%s");
    EXPECT_EQ(desc.get_range(), ParamDescInterface::Range_DISCRETE);
    EXPECT_EQ(desc.get_nat_min(), 0);
    EXPECT_EQ(desc.get_nat_max(), 1);
    struct Row
    {
        const char* txt;
        bool ok;
        double nat;
    };
    // Text matches a label without regard to case, or is read as an index that must exist. The
    // last literal is split in two because "\xFF1" would be read as one longer hex escape.
    const Row rows[] = { { "on", true, 1 },
                         { "OFF", true, 0 },
                         { "1", true, 1 },
                         { " 0", true, 0 },
                         { "2", false, 0 },
                         { "-1", false, 0 },
                         { "maybe", false, 0 },
                         { "\xFF"
                           "1",
                           false, 0 } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.txt);
        double nat = -7;
        EXPECT_EQ(desc.conv_str_to_nat(nat, row.txt), row.ok);
        // The value is compared on success alone; what a refused text leaves in nat is not part of
        // this check.
        if (row.ok)
        {
            EXPECT_EQ(nat, row.nat);
        }
    }
    EXPECT_EQ(desc.conv_nat_to_str(1, 0), "On");
    EXPECT_EQ(desc.conv_nat_to_str(7, 0), "On") << "out-of-range values show the nearest label";
    EXPECT_EQ(desc.conv_nat_to_str(std::nan(""), 0), "Off");

    TplEnum shapes("Rect\nRamp\nCycle\nSine\nSaw", "Type", "", 0, "<%s>");
    EXPECT_EQ(shapes.conv_nat_to_str(2, 0), "<Cycle>");
    // The length limit applies to the formatted text, so it can cut through both the format's own
    // characters and the label.
    EXPECT_EQ(shapes.conv_nat_to_str(2, 3), "<Cy");
    EXPECT_EQ(shapes.conv_nrm_to_nat(0.5), 2);
    // Five labels span four steps: 0.62 * 4 = 2.48 rounds to 2, and 0.63 * 4 = 2.52 rounds to 3.
    EXPECT_EQ(shapes.conv_nrm_to_nat(0.62), 2);
    EXPECT_EQ(shapes.conv_nrm_to_nat(0.63), 3);
    EXPECT_EQ(shapes.conv_nrm_to_nat(std::nan("")), 0);
    EXPECT_EQ(shapes.conv_nrm_to_nat(3.0), 4);
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(shapes.conv_nrm_to_nat(shapes.conv_nat_to_nrm(k)), k);
    }

    TplEnum trailing("A\nB\n", "T", "", 0, "%s");
    EXPECT_EQ(trailing.get_nbr_labels(), 3) << "a trailing separator gives an empty last label";
    // One label makes the range zero wide. The conversion to normalised must give 0 there, not the
    // result of dividing by zero.
    TplEnum single("Only", "T", "", 0, "%s");
    EXPECT_EQ(single.conv_nrm_to_nat(1), 0);
    EXPECT_EQ(single.conv_nat_to_nrm(0), 0);
}

TEST(Descriptors, EvolvingEnumKeepsPositions)
{
    TplEnumEvol desc(0, "V0\nV1\nV2\nV3\nV4\nV5", "Type", "", 0, "%s");
    // Positions are multiples of a power-of-two fraction: six values need five intervals, and the
    // step count is 8.
    EXPECT_EQ(desc.get_nbr_steps(), 8);
    // Values 0 to 5 own steps 0, 8, 4, 2, 6 and 1. The steps left over, 3, 5 and 7, return the
    // value of a neighbour, so any position on the grid gives a valid value.
    const int step_val[9] = { 0, 5, 3, 3, 2, 4, 4, 4, 1 };
    for (int i = 0; i <= 8; ++i)
    {
        EXPECT_EQ(desc.conv_nrm_to_nat(i / 8.0), step_val[i]) << i;
    }
    // The first two values take the ends and later ones halve the gaps: 1/2, then 1/4 and 3/4,
    // then 1/8. These fractions are exact in binary, which allows an equality test.
    const double pos[6] = { 0, 1, 0.5, 0.25, 0.75, 0.125 };
    for (int v = 0; v < 6; ++v)
    {
        EXPECT_EQ(desc.conv_nat_to_nrm(v), pos[v]) << v;
    }

    // Growing the list never moves an existing value, and every value is reachable from its position.
    std::string labels = "L0\nL1";
    // Holds the position each value had when it first appeared; longer lists must give exactly the
    // same one, so that stored positions keep their meaning.
    std::vector<double> first_pos;
    for (int n = 2; n <= 40; ++n)
    {
        SCOPED_TRACE(n);
        TplEnumEvol evol(0, labels.c_str(), "T", "", 0, "%s");
        for (int v = 0; v < n; ++v)
        {
            const double p = evol.conv_nat_to_nrm(v);
            if (v < int(first_pos.size()))
            {
                ASSERT_EQ(p, first_pos[size_t(v)]);
            }
            else
            {
                first_pos.push_back(p);
            }
            ASSERT_EQ(evol.conv_nrm_to_nat(p), v);
        }
        for (int i = 0; i <= evol.get_nbr_steps(); ++i)
        {
            const double nat = evol.conv_nrm_to_nat(double(i) / evol.get_nbr_steps());
            ASSERT_GE(nat, 0);
            ASSERT_LE(nat, n - 1);
        }
        // The label is added at the end of the pass, so the next pass, with n + 1 values, finds
        // exactly n + 1 labels.
        labels += "\nL" + std::to_string(n);
    }
    double nat = 0;
    EXPECT_TRUE(desc.conv_str_to_nat(nat, "v3"));
    EXPECT_EQ(nat, 3);
}

TEST(Descriptors, PanDescriptor)
{
    TplPan desc("Stereo panning\nPanning\nPan", 0);
    struct Row
    {
        double nrm;
        double nat;
        const char* txt;
    };
    // The rows are not on one straight line. Near the ends the value moves by half the normalised
    // step, so 0.1 gives -1 + 0.05 = -0.95; around the centre it moves by twice the step, so 0.75
    // gives 0.5.
    const Row rows[] = { { 0.5, 0, "Mid" },     { 0.1, -0.95, "L 95" },     { 0, -1, "L100" },
                         { 1, 1, "R100" },      { 0.125, -0.9375, "L 94" }, { 0.21875, -0.5625, "L 56" },
                         { 0.75, 0.5, "R 50" }, { 0.875, 0.9375, "R 94" } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.nrm);
        EXPECT_NEAR(desc.conv_nrm_to_nat(row.nrm), row.nat, 1e-12);
        // The text is made from the table's value, so an error in the conversion above cannot
        // affect it. Percentages are rounded and padded to three characters: -0.9375 gives "L 94".
        EXPECT_EQ(desc.conv_nat_to_str(row.nat, 0), row.txt);
    }
    EXPECT_EQ(desc.get_unit(0), "%");
    EXPECT_EQ(desc.get_unit(1), "%");
    // "Panning" has seven characters and does not fit in four, so the shorter variant is chosen.
    EXPECT_EQ(desc.get_name(4), "Pan");
    EXPECT_EQ(desc.conv_nat_to_str(-0.95, 2), "L ");
    double nat = 9;
    EXPECT_TRUE(desc.conv_str_to_nat(nat, "mid"));
    EXPECT_EQ(nat, 0);
    EXPECT_TRUE(desc.conv_str_to_nat(nat, "L 95"));
    EXPECT_DOUBLE_EQ(nat, -0.95);
    // The side letter works in either case and without the space. A plain signed number is also
    // read as a percentage, then clamped: -300 becomes -1.
    EXPECT_TRUE(desc.conv_str_to_nat(nat, "r50"));
    EXPECT_DOUBLE_EQ(nat, 0.5);
    EXPECT_TRUE(desc.conv_str_to_nat(nat, "-300"));
    EXPECT_EQ(nat, -1);
    // Starting with the letter L is not enough: a number has to follow.
    EXPECT_FALSE(desc.conv_str_to_nat(nat, "left"));
}

TEST(Descriptors, NamesUnitsAndFlags)
{
    TplLin bias(-1, 1, "Stage %d bias\nS%d bias", "%", 2, "%+6.1f");
    // A limit of 0 returns the whole list of variants, with the index put in place of each %d.
    EXPECT_EQ(bias.get_name(0), "Stage 2 bias\nS2 bias");
    // The limit applies after the index is inserted: "Stage 2 bias" has 12 characters, while "S2
    // bias" has exactly 7 and fits. With a limit of 100 the first variant that fits is returned.
    EXPECT_EQ(bias.get_name(7), "S2 bias");
    EXPECT_EQ(bias.get_name(100), "Stage 2 bias");
    EXPECT_EQ(bias.get_categ(), 0);
    EXPECT_EQ(bias.get_flags(), 0);
    bias.set_categ(3);
    bias.set_flags(1);
    EXPECT_EQ(bias.get_categ(), 3);
    EXPECT_EQ(bias.get_flags(), 1);
    // The scale affects the text, not the natural value: -0.25 is shown as -25.0, padded to the
    // six characters of the format.
    bias.use_disp_num().set_scale(100);
    EXPECT_EQ(bias.conv_nat_to_str(-0.25, 0), " -25.0");

    TplMapped<MapLog> color(300, 1200, "Color Me\nColorMe\nColMe", "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f");
    EXPECT_EQ(color.get_name(5), "ColMe");
    EXPECT_EQ(color.get_name(0), "Color Me\nColorMe\nColMe");
    color.set_categ(3);
    EXPECT_EQ(color.get_categ(), 3);

    Simple mix("Mix");
    // This class starts with flags at 1, unlike the linear descriptor above, which starts at 0.
    EXPECT_EQ(mix.get_flags(), 1);
    EXPECT_EQ(mix.get_unit(0), "%");
    EXPECT_EQ(mix.conv_nat_to_str(0.5, 0), " 50.0");
    double nat = 0;
    // Parsing undoes the display scale, so the text "50" gives 0.5.
    EXPECT_TRUE(mix.conv_str_to_nat(nat, "50"));
    EXPECT_DOUBLE_EQ(nat, 0.5);

    // Both %d take the same index.
    TplInt voices(1, 8, "Voice %d of %d", "", 4, "%.0f");
    EXPECT_EQ(voices.get_name(0), "Voice 4 of 4");
    // An empty label list and an empty name must still give empty strings, whatever the limit.
    TplEnum empty("", "", "", 0, "%s");
    EXPECT_EQ(empty.get_name(0), "");
    EXPECT_EQ(empty.get_name(5), "");
    EXPECT_EQ(empty.conv_nat_to_str(0, 0), "");

    // An over-long name is kept within 1023 bytes and whole characters.
    std::string longname;
    for (int k = 0; k < 700; ++k)
    {
        // Each pass adds one character of two bytes in UTF-8, 1400 bytes in total.
        longname += "\xC3\xA9";
    }
    TplLin huge(0, 1, longname.c_str(), "", 0, "%f");
    const std::string name = huge.get_name(0);
    // 1023 is odd and the characters take two bytes each, so the cut falls back to 1022 bytes, or
    // 511 characters.
    EXPECT_EQ(name.size(), 1022u);
    // The limit given to get_name counts characters, not bytes: three characters are six bytes
    // here.
    EXPECT_EQ(huge.get_name(3), "\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST(Descriptors, ValueTextIsBounded)
{
    TplMapped<MapLog> freq(20, 20000, "F", "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%.6f");
    EXPECT_EQ(freq.conv_nat_to_str(1000, 0), "1000.000000");
    EXPECT_EQ(freq.conv_nat_to_str(1000, 6), "1000.0");
    // The format asks for 1500 characters, more than the buffer holds, so the text stops at 1023
    // and leaves room for the terminator. A larger limit from the caller does not extend it.
    TplMapped<MapLog> wide(20, 20000, "F", "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%1500.1f");
    EXPECT_EQ(wide.conv_nat_to_str(1000, 0).size(), 1023u) << "no limit below the 1024-byte buffer";
    EXPECT_EQ(wide.conv_nat_to_str(1000, 5000).size(), 1023u);
    for (const double v : { std::nan(""), HUGE_VAL, -HUGE_VAL })
    {
        // The exact text for NaN and the infinities is left open; it just has to be non-empty.
        EXPECT_FALSE(freq.conv_nat_to_str(v, 0).empty());
    }
}

} // namespace
