// The VST3 in a host that hands it a longer block than it announced in setupProcessing: that block is
// silence, nothing is written past the plug-in's buffers, and the blocks after it play as before.
#include "raw_vst3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

namespace Vst = Steinberg::Vst;
using tessmar_raw_vst3::Buses;
using tessmar_raw_vst3::Instance;

constexpr double kRate = 48000.0;
// Prefilled into every output channel before a block: a channel left as it was shows it.
constexpr float kStale = 0.25f;

void fill(Buses& buses, long long& t)
{
    const auto frames = buses.in[0].size();
    for (size_t i = 0; i < frames; ++i, ++t)
        for (auto& ch : buses.in)
            ch[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(t) / kRate));
    for (auto& ch : buses.out)
        std::fill(ch.begin(), ch.end(), kStale);
}

float peak(const Buses& buses)
{
    float p = 0.0f;
    for (const auto& ch : buses.out)
        for (const float s : ch)
            p = std::max(p, std::isfinite(s) ? std::abs(s) : 1e9f);
    return p;
}

// Plays `blocks` of the buses' size; the output's peak over about the last 2048 samples.
float play(Instance& plugin, Buses& buses, long long& t, long long blocks)
{
    const auto frames = static_cast<long long>(buses.in[0].size());
    float p = 0.0f;
    for (long long b = 0; b < blocks; ++b)
    {
        fill(buses, t);
        EXPECT_EQ(plugin.process(buses), Steinberg::kResultOk);
        if ((blocks - b - 1) * frames < 2048)
            p = std::max(p, peak(buses));
    }
    return p;
}

} // namespace

TEST(Vst3Blocks, ABlockLongerThanAnnouncedIsSilenceAndTheNextOnesPlay)
{
    struct Case
    {
        int announced;
        int given;
    };
    for (const auto c : { Case { 64, 65 }, Case { 64, 4096 }, Case { 64, 1 << 18 }, Case { 512, 513 }, Case { 1, 2 },
                          Case { 4096, 1 << 16 } })
    {
        SCOPED_TRACE(testing::Message() << "announced " << c.announced << ", given " << c.given);
        Instance plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, c.announced, kRate);
        ASSERT_TRUE(plugin.ready()) << plugin.failure();
        Buses normal(2, 2, c.announced);
        long long t = 0;
        // Past the plug-in's half-second start-up crossfade the tone (0.3) comes through.
        const long long warm = static_cast<long long>(kRate * 0.6) / c.announced + 1;
        EXPECT_GT(play(plugin, normal, t, warm), 0.29f);

        Buses longer(2, 2, c.given);
        fill(longer, t);
        EXPECT_EQ(plugin.process(longer), Steinberg::kResultOk);
        EXPECT_EQ(peak(longer), 0.0f);

        EXPECT_GT(play(plugin, normal, t, std::max(4, 4096 / c.announced)), 0.29f);
    }
}
