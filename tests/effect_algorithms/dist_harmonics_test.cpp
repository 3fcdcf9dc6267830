// Harmonic signature of the shapers through the whole effects: symmetric curves keep the even
// harmonics far below the odd ones, asymmetric ones give a strong 2nd (at drives that keep them off
// their clipped ends, where any curve turns into a nearly symmetric square). The energy left outside the
// harmonics (aliases of harmonics above Nyquist, plus noise) is measured and printed.
#include "dist_test_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace dist_test;

TEST(DistHarmonics, SymmetricShapesOddAsymmetricStrongSecond)
{
    struct Case
    {
        const char* _id;
        const char* _label;
        std::vector<ParamVal> _setting;
        bool _sym_flag;
        double _amp;
    };
    const std::vector<Case> cases = {
        { "dclip", "Sym-H", { { 0, 10 }, { 2, 0 } }, true, 0.5 },
        { "dclip", "Sym-S", { { 0, 10 }, { 2, 2 } }, true, 0.5 },
        { "dclip", "Asym-H", { { 0, 10 }, { 2, 1 } }, false, 0.5 },
        { "dclip", "Asym-S", { { 0, 10 }, { 2, 3 } }, false, 0.5 },
        { "dist1", "fixed, bias 0", { { 0, 1 }, { 2, 0 } }, false, 0.08 },
        { "dist2", "Arcsinh", { { 7, 10 } }, true, 0.5 },
        { "dist2", "Tanh", { { 6, 26 }, { 7, 10 }, { 11, 26 } }, true, 0.5 },
        { "dist2", "Overshoot", { { 6, 10 }, { 7, 0.3 }, { 11, 10 }, { 12, 0.3 } }, false, 0.5 },
        { "dist2", "Asym 1", { { 6, 1 }, { 7, 0.2 }, { 11, 1 }, { 12, 0.2 } }, false, 0.5 },
        { "dist3", "Arcsinh", { { 1, 10 } }, true, 0.5 },
        { "dist3", "Hardclip", { { 1, 10 }, { 8, 6 } }, true, 0.5 },
        { "dist3", "Tanh", { { 1, 10 }, { 8, 25 } }, true, 0.5 },
        { "dist3", "Asym 1", { { 1, 0.1 }, { 8, 1 } }, false, 0.5 },
        { "dist3", "Asym 2", { { 1, 10 }, { 8, 28 } }, false, 0.5 },
    };
    const double fs = 48000;
    const double f0 = 1997; // prime: the aliases fall between the harmonics
    const int len = int(fs * 1.5);
    const int beg = int(fs * 0.5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c._id) + " " + c._label);
        auto runner = make(c._id, fs, c._setting);
        const Signal y = algo_test::run_mono(*runner, algo_test::make_sine(f0, fs, len, c._amp));
        ASSERT_TRUE(all_finite(y));
        const Harmonics h = analyse(y, f0, fs, beg, len);
        const double e1 = 0.5 * h._amp[1] * h._amp[1];
        const double h2 = db(h._amp[2] * h._amp[2] / (h._amp[1] * h._amp[1]));
        const double h3 = db(h._amp[3] * h._amp[3] / (h._amp[1] * h._amp[1]));
        const double even_odd = db(h._e_even / h._e_odd);
        const double rest = db(h._e_rest / e1);
        std::printf("[ harmonic ] %-5s %-14s H2 %6.1f dB  H3 %6.1f dB  even/odd %6.1f dB  aliases+noise %6.1f dB\n",
                    c._id, c._label, h2, h3, even_odd, rest);
        EXPECT_GT(db(h._e_odd / e1), -40.0) << "not distorted";
        if (c._sym_flag)
        {
            EXPECT_LT(even_odd, -40.0);
        }
        else
        {
            EXPECT_GT(h2, -35.0);
        }
        // Oversampling keeps the folded harmonics well below the tone.
        EXPECT_LT(rest, -30.0);
    }
}

} // namespace
