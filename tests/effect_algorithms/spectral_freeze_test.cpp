// Spectral freeze: a held spectrum after the input stops, the capture latency against the hop
// schedule of each channel, and the master-to-voice copy the freeze machine relies on.
#include "time_fx_runner.h"
#include "sfreeze/SpectralFreeze.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace fxtest;
using namespace mfx::pi::sfreeze;

// The parameter is the sample rate in Hz; tests read it through GetParam(), and the instantiation
// below supplies the values.
class SpecRate : public ::testing::TestWithParam<double>
{
};

TEST_P(SpecRate, HoldsTheSpectrumAfterTheInputStops)
{
    const double fs = GetParam();
    const int sec = int(fs);
    FxRunner run;
    SpectralFreeze fx(run._host);
    reset(fx, fs);
    const double f = 1000;
    run.run_mono_in(fx, sine(f, fs, sec / 10));
    run.set_param(0, 1);
    // The phase argument continues the first tone: after sec / 10 samples at 1000 Hz it has made
    // 100 whole cycles at the tested rates, so the joint has no jump. The queued switch-on arrives
    // with the first block of this run.
    run.run_mono_in(fx, sine(f, fs, sec / 5, 0.5, 2 * 3.14159265358979323846 * f * (sec / 10) / fs));
    const int len = 2 * sec;
    const Stereo out = run.run_mono_in(fx, Signal(std::size_t(len), 0.f));
    const int w = sec / 4;
    double lo = 1e9;
    double hi = 0;
    // Starting at w leaves the first quarter second, where the live input gives way to the held
    // sound, out of the level check. The remaining seven windows must agree within 1 dB, a ratio
    // of about 1.12.
    for (int beg = w; beg + w <= len; beg += w)
    {
        const double r = rms(out._l, beg, beg + w);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_GT(lo, 0.05);
    EXPECT_LT(20 * std::log10(hi / lo), 1.0) << "steady level";
    // The tolerance scales with the rate: 10.8 Hz at 44100, 23.4 Hz at 96000.
    EXPECT_NEAR(peak_freq(out._l, sec, len, fs, 900, 1100, 0.5), f, fs / 4096);
    EXPECT_NEAR(peak_freq(out._r, sec, len, fs, 900, 1100, 0.5), f, fs / 4096);
}

INSTANTIATE_TEST_SUITE_P(Rates, SpecRate, ::testing::Values(44100.0, 48000.0, 96000.0));

// With 64-sample blocks channel 0 analyses at multiples of 1024 and resynthesises 64 samples
// later; channel 1 runs half a hop behind. A slot plays from the synthesis hop after the second
// analysis hop that follows the request.
TEST(SpectralFreeze, CaptureLatencyFollowsTheHopSchedule)
{
    const double fs = 44100;
    FxRunner run;
    SpectralFreeze fx(run._host);
    reset(fx, fs);
    // Twenty whole blocks, so the parameter event falls on a block boundary at sample 1280
    // exactly.
    const int req = 64 * 20;
    const Signal pre = noise(req, 21);
    run.run(fx, pre, pre);
    run.set_param(0, 1);
    const int len = 4096;
    const Signal in = noise(len, 22);
    const Stereo out = run.run(fx, in, in);
    for (int c = 0; c < 2; ++c)
    {
        const int phase = c * 512;
        int hop = phase;
        // A hop at the request itself does not count, hence <=. Channel 0 steps 0, 1024, 2048 and
        // has its second hop at 3072; channel 1 steps 512, 1536 and has it at 2560.
        while (hop <= req)
        {
            hop += 1024;
        }
        const int second = hop + 1024;
        // Subtracting req makes the position relative to the second run, whose output starts at
        // the request: 3072 + 65 - 1280 = 1857 for channel 0 and 2560 + 65 - 1280 = 1345 for
        // channel 1.
        const int expected = second + 64 + 1 - req;
        const Signal& s = (c == 0) ? out._l : out._r;
        // The internal dry path fades the input out over the first 2048 samples after reset.
        const int measured = first_above(s, 1e-12f, 2048 - req + 1);
        EXPECT_EQ(measured, expected) << "channel " << c << " capture latency in samples";
        RecordProperty(c == 0 ? "latency_ch0" : "latency_ch1", measured);
    }
}

TEST(SpectralFreeze, SlotStateWaitsForTheLaterChannel)
{
    FxRunner run;
    SpectralFreeze fx(run._host);
    reset(fx, 44100);
    const Signal pre = noise(1280, 23);
    run.run(fx, pre, pre);
    run.set_param(0, 1);
    // Stops at sample 2624, one block past channel 1's second hop at 2560 but before channel 0's
    // at 3072. The channels therefore differ here, and the slot as a whole must report the lagging
    // one.
    const Signal a = noise(2624 - 1280, 24);
    run.run(fx, a, a);
    EXPECT_EQ(fx.use_slot(1, 0)._state, 3);
    EXPECT_EQ(fx.use_slot(0, 0)._state, 2);
    EXPECT_EQ(fx.get_slot_state(0), 2);
    // Running on to 3200 passes channel 0's synthesis hop at 3072 + 64 = 3136, so both channels
    // now play.
    const Signal b = noise(3200 - 2624, 25);
    run.run(fx, b, b);
    EXPECT_EQ(fx.get_slot_state(0), 3);
    EXPECT_EQ(fx.get_slot_state(1), 0);
}

TEST(SpectralFreeze, VoiceCopiedFromMasterPlaysTheSameSpectrum)
{
    const double fs = 48000;
    const int sec = int(fs);
    FxRunner run_m;
    FxRunner run_v;
    SpectralFreeze master(run_m._host);
    SpectralFreeze voice(run_v._host);
    reset(master, fs);
    reset(voice, fs);
    // Each side gets its own frequency, so a copy that swapped or merged the channels would miss
    // the peak ranges checked at the end.
    const Signal in_l = sine(700, fs, sec / 2);
    const Signal in_r = sine(1300, fs, sec / 2);
    run_m.run(master, in_l, in_r);
    // Parameter 2 drives slot 1, as the state check after the next run shows. Half a second holds
    // whole cycles of both tones, so replaying the inputs continues them smoothly.
    run_m.set_param(2, 1);
    run_m.run(master, in_l, in_r);
    ASSERT_EQ(master.get_slot_state(1), 3);

    // The receiver's first block after its reset re-reads every slot switch; copies come after it.
    const Signal blk(std::size_t(64), 0.f);
    run_v.run(voice, blk, blk);
    voice.set_all_bins_from_master(master, 1);
    EXPECT_EQ(voice.get_slot_state(1), 3);
    EXPECT_EQ(voice.get_slot_state(0), 0);
    const Signal silence(std::size_t(sec), 0.f);
    // Starts at a value the test does not expect, so reading 1 afterwards proves that the effect
    // wrote it.
    float sig = -1;
    const Stereo out_v = run_v.run(voice, silence, silence, 2, 2, 64, &sig);
    const Stereo out_m = run_m.run(master, silence, silence);
    EXPECT_EQ(sig, 1.f) << "one slot playing in both channels";
    const int beg = sec / 4;
    EXPECT_NEAR(peak_freq(out_v._l, beg, sec, fs, 600, 800, 0.5), 700, 12);
    EXPECT_NEAR(peak_freq(out_v._r, beg, sec, fs, 1200, 1400, 0.5), 1300, 12);
    EXPECT_NEAR(20 * std::log10(rms(out_v._l, beg, sec) / rms(out_m._l, beg, sec)), 0.0, 0.5);
    EXPECT_NEAR(20 * std::log10(rms(out_v._r, beg, sec) / rms(out_m._r, beg, sec)), 0.0, 0.5);
}

TEST(SpectralFreeze, SwitchingOffFadesOutWithinOneFrame)
{
    const double fs = 44100;
    FxRunner run;
    SpectralFreeze fx(run._host);
    reset(fx, fs);
    run.set_param(0, 1);
    const Signal in = sine(440, fs, 8192);
    run.run_mono_in(fx, in);
    run.set_param(0, 0);
    const Stereo out = run.run_mono_in(fx, Signal(std::size_t(8192), 0.f));
    EXPECT_GT(rms(out._l, 0, 512), 1e-3);
    // Exact zero is required, not just a low level: 4096 samples for the frame plus one
    // 1024-sample hop must be enough for the tail to end.
    EXPECT_EQ(rms(out._l, 4096 + 1024, 8192), 0.0);
}

} // namespace
