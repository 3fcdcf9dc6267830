// The engine runs at the host's rate: a synced modulation takes the same time in seconds at every
// host rate, as a musician's tempo asks.
#include "factory_render.h"
#include "fake_play_head.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

uint32_t clock_ms = 0;

// GAUGE TEST 6dB played at `rate` on a running 120 bpm transport with a constant input: the level
// of the output in 1 ms steps over `seconds`, from the second second on (after the start-up
// crossfade).
std::vector<double> gauge_level(double rate, double seconds)
{
    KALPAudioProcessor p;
    clock_ms = 0;
    p.set_ms_clock([] { return clock_ms; });
    juce::String folder, unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
    EXPECT_TRUE(p.load_preset_now(folder + "GAUGE TEST 6dB.txt"));
    const int block = 256;
    p.prepareToPlay(rate, block);
    FakePlayHead head;
    head.info.setBpm(120.0);
    head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
    head.info.setIsPlaying(true);
    p.setPlayHead(&head);

    juce::AudioBuffer<float> b(2, block);
    juce::MidiBuffer midi;
    const auto total = static_cast<int64_t>(rate * (seconds + 1.0));
    const auto skip = static_cast<int64_t>(rate);
    std::vector<double> sum(static_cast<size_t>(seconds * 1000.0) + 1, 0.0);
    std::vector<int> count(sum.size(), 0);
    for (int64_t at = 0; at < total; at += block)
    {
        head.info.setTimeInSamples(at);
        head.info.setTimeInSeconds(static_cast<double>(at) / rate);
        head.info.setPpqPosition(static_cast<double>(at) / rate * 2.0);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(b.getWritePointer(ch), 0.25f, block);
        p.processBlock(b, midi);
        clock_ms = static_cast<uint32_t>(static_cast<double>(at + block) * 1000.0 / rate);
        for (int i = 0; i < block; ++i)
        {
            const int64_t t = at + i - skip;
            if (t < 0)
                continue;
            const auto ms = static_cast<size_t>(static_cast<double>(t) * 1000.0 / rate);
            if (ms >= sum.size())
                continue;
            sum[ms] += std::fabs(b.getSample(0, i)) + std::fabs(b.getSample(1, i));
            ++count[ms];
        }
    }
    std::vector<double> level;
    for (size_t k = 0; k < sum.size(); ++k)
        if (count[k] > 0)
            level.push_back(sum[k] / count[k]);
    return level;
}

// The period of a level curve in milliseconds: the lag of the strongest autocorrelation between
// 50 ms and half the curve's length (the first lag within 10 % of the strongest, so a multiple of
// the period is not taken), refined between its neighbours.
double period_ms(const std::vector<double>& level)
{
    double mean = 0.0;
    for (const double v : level)
        mean += v;
    mean /= static_cast<double>(level.size());
    const size_t n = level.size();
    std::vector<double> r(n / 2 + 1, 0.0);
    double best = 0.0;
    for (size_t lag = 50; lag <= n / 2; ++lag)
    {
        double s = 0.0;
        for (size_t i = 0; i + lag < n; ++i)
            s += (level[i] - mean) * (level[i + lag] - mean);
        r[lag] = s / static_cast<double>(n - lag);
        best = std::max(best, r[lag]);
    }
    for (size_t lag = 51; lag < n / 2; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double d = a - 2.0 * b + c;
            return static_cast<double>(lag) + (d != 0.0 ? 0.5 * (a - c) / d : 0.0);
        }
    return 0.0;
}

// The memory the plug-in's allocator holds, every thread's.
size_t heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

} // namespace

TEST(EngineRate, GaugeTakesTheSameTimeInSecondsAtEveryHostRate)
{
    const double seconds = 6.0;
    const std::vector<double> reference = gauge_level(48000.0, seconds);
    // The gauge moves the level, or its period would say nothing.
    const auto [lo, hi] = std::minmax_element(reference.begin(), reference.end());
    ASSERT_GT(*hi, 1.2 * *lo);
    const double expected = period_ms(reference);
    ASSERT_GT(expected, 50.0);
    for (const double rate : { 8000.0, 22050.0, 32000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(rate)) + " Hz");
        EXPECT_NEAR(period_ms(gauge_level(rate, seconds)), expected, 0.01 * expected);
    }
}

// The engine's delay lines and tables grow with the rate: a host rate far above any a sound card
// runs at (a gigahertz asked for gigabytes) is brought down to the highest the engine runs at, the
// user is told, and the plug-in plays finite sound; a rate up to that highest is taken as it is.
TEST(EngineRate, AHostRateAboveTheHighestIsBroughtDownAndSaidSo)
{
    KALPAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    EXPECT_EQ(p.capped_host_rate(), 0.0);
    const size_t before = heap_in_use();
    p.prepareToPlay(1e9, 512);
    const size_t after = heap_in_use();
    EXPECT_LT(after, before + size_t(64) * 1024 * 1024) << "held " << (after - before) / 1024 / 1024 << " MiB more";
    EXPECT_EQ(p.capped_host_rate(), 1e9);
    EXPECT_EQ(KALPAudioProcessor::capped_rate_message(1e9),
              "The host runs at 1000000000 Hz, and TORV Tessmar at 768000 Hz at most: it plays as it would at "
              "768000 Hz, so its times and rates are off. Please choose a sample rate of 768000 Hz or less.");
    juce::AudioBuffer<float> b(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                b.setSample(ch, i, static_cast<float>(0.5 * std::sin(0.01 * (block * 512 + i))));
        p.processBlock(b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(b.getSample(ch, i)));
    }
    for (const double rate : { 768000.0, 96000.0 })
    {
        p.prepareToPlay(rate, 512);
        EXPECT_EQ(p.capped_host_rate(), 0.0) << rate;
    }
}
