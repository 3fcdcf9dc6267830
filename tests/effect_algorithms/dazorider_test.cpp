// Plate reverb: the tail's RT60 against the loop gain of the tank, freeze, flush, early-reflection
// onsets and the smallest room.
#include "verb2/Dazorider.h"
#include "time_fx_runner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace fxtest;
using namespace mfx::pi::verb2;

// The parameter is the sampling rate in Hz, which the tests read with GetParam.
class DazoriderRate : public ::testing::TestWithParam<double>
{
};

// Leaves the tank's tail as the sole output, so that the levels measured later hold no dry sound
// or early reflections.
void setup_diffuse_only(FxRunner& run, const PlatitudeDesc& desc)
{
    run.set_nat(desc, Param_LVL_DRY, 0);
    run.set_nat(desc, Param_LVL_EARLY, 0);
    run.set_nat(desc, Param_LVL_DIFFUSE, 1);
}

// RT60 from the Schroeder integral of both channels, fitted between -10 and -30 dB (past the build-up).
double measure_rt60(const Stereo& out, double fs)
{
    const std::size_t len = out._l.size();
    std::vector<double> e(len);
    double acc = 0;
    // Summing from the end makes e[i] the energy still to come from sample i on. That curve never
    // rises, so the first crossing of a level is also its last, which the raw, noisy output would
    // not offer.
    for (std::size_t i = len; i-- > 0;)
    {
        acc += double(out._l[i]) * out._l[i] + double(out._r[i]) * out._r[i];
        e[i] = acc;
    }
    const double e0 = e[0];
    // These hold the times of the -10 and -30 dB crossings; -1 means not reached yet.
    double t5 = -1;
    double t25 = -1;
    for (std::size_t i = 0; i < len; ++i)
    {
        const double db = 10 * std::log10(e[i] / e0);
        if (t5 < 0 && db <= -10)
        {
            t5 = double(i) / fs;
        }
        if (t25 < 0 && db <= -30)
        {
            t25 = double(i) / fs;
            break;
        }
    }
    // The crossings are 20 dB apart, so three times the gap gives 60 dB: 0.4 s and 1.2 s make an
    // RT60 of 2.4 s. A silent output gives NaN levels, which pass no comparison, and ends up as -1
    // too.
    return (t25 > t5 && t5 >= 0) ? 3 * (t25 - t5) : -1;
}

TEST_P(DazoriderRate, Rt60FollowsTheDecayCoefficient)
{
    const double fs = GetParam();
    // One trip round the figure of eight passes all eight tank lines and four loop gains.
    const double loop_s = (672 + 4453 + 1800 + 3720 + 908 + 4217 + 2656 + 3163) / 29761.0;
    double prev = 0;
    for (double g : { 0.5, 0.7, 0.85 })
    {
        FxRunner run;
        Dazorider fx(run._host);
        PlatitudeDesc desc;
        reset(fx, fs);
        setup_diffuse_only(run, desc);
        run.set_nat(desc, Param_DECAY, g);
        // Four gains of g change the level by 80 log10(g) dB per trip. With g = 0.5 that is about
        // -24.1 dB every 0.725 s, so 60 dB take about 1.81 s.
        const double expected = 60 * loop_s / (-80 * std::log10(g));
        // The fit needs the decay down to -30 dB, half of the RT60; 0.7 of it plus half a second
        // leaves room for the build-up and for the cut end of the integral.
        const int len = int(fs * std::min(expected * 0.7 + 0.5, 6.5));
        const Signal in = impulse(len, 0);
        const Stereo out = run.run(fx, in, in);
        const double rt60 = measure_rt60(out, fs);
        // The all-passes inside the loop hold some energy back, so short tails run a little long.
        EXPECT_NEAR(rt60, expected, 0.15 * expected) << "decay " << g;
        // Starting from 0, this also rejects the -1 of a failed measurement.
        EXPECT_GT(rt60, prev);
        prev = rt60;
    }
}

// Both instances share the same history up to the freeze and differ only in the input that
// follows, so the difference of their outputs shows just what leaks in.
TEST_P(DazoriderRate, FreezeHoldsTheTailAndStopsTheInput)
{
    const double fs = GetParam();
    const int sec = int(fs);
    FxRunner run_a;
    FxRunner run_b;
    Dazorider fx_a(run_a._host);
    Dazorider fx_b(run_b._host);
    PlatitudeDesc desc;
    reset(fx_a, fs);
    reset(fx_b, fs);
    for (auto* r : { &run_a, &run_b })
    {
        setup_diffuse_only(*r, desc);
        // At 0.2 an unfrozen tail would lose about 56 dB per trip of the loop, far outside the 1.5
        // dB allowed below.
        r->set_nat(desc, Param_DECAY, 0.2);
    }
    const Signal in = noise(sec / 4, 5);
    const Signal settle(std::size_t(sec / 5), 0.f);
    run_a.run(fx_a, in, in);
    run_b.run(fx_b, in, in);
    run_a.set_nat(desc, Param_FREEZE, 1);
    run_b.set_nat(desc, Param_FREEZE, 1);
    // The input fades out over about 10 ms; from then on both instances hold the same tail.
    run_a.run(fx_a, settle, settle);
    run_b.run(fx_b, settle, settle);
    const Signal other = noise(2 * sec, 6);
    const Signal silence(std::size_t(2 * sec), 0.f);
    const Stereo out_a = run_a.run(fx_a, other, other);
    const Stereo out_b = run_b.run(fx_b, silence, silence);
    const int w = sec / 4;
    const double r_first = rms(out_b._l, 0, w);
    const double r_last = rms(out_b._l, 2 * sec - w, 2 * sec);
    // Without a tail worth measuring, the ratio and the leak limit below would mean nothing.
    EXPECT_GT(r_first, 1e-3);
    EXPECT_NEAR(20 * std::log10(r_last / r_first), 0.0, 1.5) << "the tail no longer decays";
    Signal diff(std::size_t(2 * sec));
    for (int i = 0; i < 2 * sec; ++i)
    {
        diff[std::size_t(i)] = out_a._l[std::size_t(i)] - out_b._l[std::size_t(i)];
    }
    EXPECT_LT(rms(diff, 0, 2 * sec), 1e-3 * r_first) << "new input no longer enters";
}

TEST_P(DazoriderRate, FlushEmptiesTheTankOnEachSwitchOn)
{
    const double fs = GetParam();
    const int sec = int(fs);
    FxRunner run;
    Dazorider fx(run._host);
    PlatitudeDesc desc;
    reset(fx, fs);
    setup_diffuse_only(run, desc);
    run.set_nat(desc, Param_DECAY, 0.9);
    run.set_nat(desc, Param_PREDELAY, 0); // else the line still feeds the tank after the flush
    const Signal in = noise(sec / 4, 7);
    const Signal silence(std::size_t(sec / 2), 0.f);
    // The second round shows that the flush works again after the switch has been off.
    for (int round = 0; round < 2; ++round)
    {
        const Stereo fill = run.run(fx, in, in);
        // The first half of the noise is left out, as the tank is still filling.
        const double before = rms(fill._l, sec / 8, sec / 4);
        ASSERT_GT(before, 1e-3);
        run.set_nat(desc, Param_FLUSH, 1);
        const Stereo after = run.run(fx, silence, silence);
        // The limit is 60 dB down, while a decay of 0.9 alone takes off less than 4 dB per trip of
        // the loop. The first tenth of a second is left for the flush to act.
        EXPECT_LT(rms(after._l, sec / 10, sec / 2), 1e-3 * before) << "round " << round;
        run.set_nat(desc, Param_FLUSH, 0);
        // Gives the effect a stretch with the switch off, so that the next round's 1 is a change
        // again.
        run.run(fx, silence, silence);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DazoriderRate, ::testing::Values(44100.0, 48000.0, 96000.0));

// Integer hash whose products wrap modulo 2^32. The tests expect exact tap positions, so each
// shift and constant counts. Zero maps to zero.
uint32_t lowbias32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Delay of the first reflection: the first of n random shares of the duration.
int first_tap(uint32_t seed, int n, double duration, double fs)
{
    double sum = 0;
    for (int i = 0; i < n; ++i)
    {
        // The 0.1 keeps each share within 0.1 to 1.1, so no tap gap vanishes and the sum stays
        // positive for n of at least 1.
        sum += lowbias32(seed + uint32_t(i) * 0x10e1u) / 4294967296.0 + 0.1;
    }
    // Same value as the loop's term for i = 0. Seed 0 hashes to 0, so its first share is the
    // smallest possible, 0.1.
    const double r0 = lowbias32(seed) / 4294967296.0 + 0.1;
    return int(std::floor(fs * duration * r0 / sum + 0.5));
}

TEST(Dazorider, EarlyReflectionsStartAfterPredelayAndFirstTap)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        FxRunner run;
        Dazorider fx(run._host);
        PlatitudeDesc desc;
        reset(fx, fs);
        run.set_nat(desc, Param_LVL_DRY, 0);
        run.set_nat(desc, Param_LVL_DIFFUSE, 0);
        run.set_nat(desc, Param_LVL_EARLY, 1);
        // Events carry single-precision normalised values: the effect sees these naturals.
        const auto via_event = [&desc](int index, double nat)
        {
            const auto& d = desc.get_param_info(mfx::piapi::ParamCateg_GLOBAL, index);
            return d.conv_nrm_to_nat(float(d.conv_nat_to_nrm(nat)));
        };
        const double predelay = via_event(Param_PREDELAY, 0.025);
        const double dur = via_event(Param_ER_DURATION, 0.1);
        run.set_nat(desc, Param_PREDELAY, 0.025);
        run.set_nat(desc, Param_ER_DURATION, 0.1);
        // These 50 ms of silence take the parameter changes in before the impulse arrives.
        run.run(fx, Signal(std::size_t(fs / 20), 0.f), Signal(std::size_t(fs / 20), 0.f));
        const int len = int(0.3 * fs);
        const Signal in = impulse(len, 0);
        // Stereo depth 1 (default): independent patterns for the two channels.
        const Stereo out = run.run(fx, in, in);
        // At 44100 Hz, 25 ms are 1102.5 samples, a tie that the last bits decide. Hence the float
        // rounding here and the use of the value that went through the event.
        const int pd = int(std::floor(float(fs * predelay) + 0.5f));
        // The left pattern uses seed 0 and the right one seed 1, so the onsets check both
        // channels' patterns.
        EXPECT_EQ(first_above(out._l, 1e-7f), pd + first_tap(0, 16, dur, fs)) << fs;
        EXPECT_EQ(first_above(out._r, 1e-7f), pd + first_tap(1, 16, dur, fs)) << fs;
    }
}

TEST(Dazorider, NoTapsSilenceTheReflections)
{
    FxRunner run;
    Dazorider fx(run._host);
    PlatitudeDesc desc;
    reset(fx, 44100);
    run.set_nat(desc, Param_LVL_DRY, 0);
    run.set_nat(desc, Param_LVL_DIFFUSE, 0);
    run.set_nat(desc, Param_ER_NBR_TAPS, 0);
    // The final check wants exact zeros, so the muted paths get 50 ms of silence to settle before
    // the noise.
    run.run(fx, Signal(std::size_t(2205), 0.f), Signal(std::size_t(2205), 0.f));
    const Signal in = noise(20000, 8);
    const Stereo out = run.run(fx, in, in);
    EXPECT_EQ(rms(out._l, 0, 20000), 0.0);
}

TEST(Dazorider, SmallestRoomKeepsProcessing)
{
    for (double fs : { 22050.0, 44100.0, 96000.0 })
    {
        FxRunner run;
        Dazorider fx(run._host);
        reset(fx, fs);
        run.set_param(Param_ROOM_SIZE, 0);
        const Signal in = noise(int(fs / 2), 9);
        // The new room size reaches the effect with this run, so it has to come before the second
        // reset.
        run.run(fx, in, in);
        // The tank's block bound comes from the room size present at the rate change.
        reset(fx, fs);
        const Stereo out = run.run(fx, in, in);
        EXPECT_TRUE(all_finite(out._l) && all_finite(out._r));
        EXPECT_GT(rms(out._l, 0, int(fs / 2)), 1e-3);
    }
}

TEST(Dazorider, DcInputDecaysAtTheOutput)
{
    FxRunner run;
    Dazorider fx(run._host);
    reset(fx, 44100);
    const Signal dc(std::size_t(44100 * 2), 0.5f);
    const Stereo out = run.run(fx, dc, dc);
    // The input is still 0.5 at this point, so the output must be below a fiftieth of it.
    EXPECT_LT(std::fabs(out._l.back()), 0.01f);
}

} // namespace
