// The VST3 on buses that carry more or fewer channels than the layout the host asked for.
#include "raw_vst3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{

namespace Vst = Steinberg::Vst;
using tessmar_raw_vst3::Buses;
using tessmar_raw_vst3::Instance;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Past the plug-in's half-second start-up crossfade.
constexpr int kSettleBlocks = 60;
constexpr int kMeasureBlocks = 40;
// Prefilled into every output channel before each block: a channel left as it was shows it.
constexpr float kStale = 0.25f;

struct Rms
{
    double left = 0.0;
    double right = 0.0;
    float extra_peak = 0.0f; // the largest magnitude in output channels beyond the stereo pair
    bool finite = true;
};

// One case: the layout the host asks for, and the channels its buses then carry.
struct BusCase
{
    const char* name;
    Vst::SpeakerArrangement input_layout;
    int input_channels;  // channel 0 carries the tone, any other one a louder tone of its own
    int output_channels; // the layout asked for is stereo
};

// A plug-in instance set up as Ardour sets one up on a track, then fed a tone.
Rms run(const BusCase& c)
{
    Rms result;
    Instance plugin(TESSMAR_VST3_BUNDLE, c.input_layout, kBlock, kRate);
    if (!plugin.ready())
    {
        ADD_FAILURE() << plugin.failure();
        return result;
    }
    Buses buses(c.input_channels, c.output_channels, kBlock);
    auto& in = buses.in;
    auto& out = buses.out;

    double sums[2] = { 0.0, 0.0 };
    long long t = 0;
    for (int block = 0; block < kSettleBlocks + kMeasureBlocks; ++block)
    {
        for (int i = 0; i < kBlock; ++i, ++t)
        {
            const double phase = 2.0 * std::numbers::pi * static_cast<double>(t) / kRate;
            for (size_t ch = 0; ch < in.size(); ++ch)
                in[ch][static_cast<size_t>(i)] = ch == 0 ? static_cast<float>(0.3 * std::sin(220.0 * phase))
                                                         : static_cast<float>(0.8 * std::sin(1250.0 * phase));
        }
        for (auto& ch : out)
            std::fill(ch.begin(), ch.end(), kStale);
        EXPECT_EQ(plugin.process(buses), Steinberg::kResultOk);
        if (block < kSettleBlocks)
            continue;
        for (size_t ch = 0; ch < out.size(); ++ch)
            for (float s : out[ch])
            {
                result.finite = result.finite && std::isfinite(s);
                if (ch < 2)
                    sums[ch] += static_cast<double>(s) * s;
                else
                    result.extra_peak = std::max(result.extra_peak, std::abs(s));
            }
    }
    const double n = static_cast<double>(kMeasureBlocks) * kBlock;
    result.left = std::sqrt(sums[0] / n);
    result.right = std::sqrt(sums[1] / n);

    return result;
}

double db(double rms)
{
    return 20.0 * std::log10(std::max(rms, 1e-12));
}

// A bus with more channels than its layout gives the processor the layout's first channels, and the
// outputs beyond the layout are cleared: the sound is the one of a bus that matches the layout.
// Before, the processor heard silence and every output was cleared (an Ardour mono track's export was
// digital silence).
TEST(Vst3Buses, WiderBusThanTheLayoutPlaysAsTheMatchingOne)
{
    const Rms matching = run({ "mono layout, 1-channel bus", Vst::SpeakerArr::kMono, 1, 2 });
    ASSERT_TRUE(matching.finite);
    // The tone reaches the output on a matching bus (0.3 peak: -13.5 dB RMS).
    ASSERT_GT(db(matching.left), -30.0);

    const BusCase wider[] = {
        { "mono layout, 2-channel input bus (Ardour's mono track)", Vst::SpeakerArr::kMono, 2, 2 },
        { "mono layout, 3-channel output bus", Vst::SpeakerArr::kMono, 1, 3 },
        { "mono layout, 2-channel input and 3-channel output bus", Vst::SpeakerArr::kMono, 2, 3 },
    };
    for (const auto& c : wider)
    {
        SCOPED_TRACE(c.name);
        const Rms r = run(c);
        EXPECT_TRUE(r.finite);
        // The second input channel's louder tone is not heard: only the first one feeds the mono input.
        EXPECT_NEAR(db(r.left), db(matching.left), 0.1);
        EXPECT_NEAR(db(r.right), db(matching.right), 0.1);
        EXPECT_EQ(r.extra_peak, 0.0f);
    }
}

// A bus short of its layout's channels cannot feed the processor: the block is silence, and the
// outputs are cleared rather than left as the host's buffers held them.
TEST(Vst3Buses, NarrowerBusThanTheLayoutGivesSilence)
{
    const Rms r = run({ "stereo layout, 1-channel input bus", Vst::SpeakerArr::kStereo, 1, 2 });
    EXPECT_TRUE(r.finite);
    EXPECT_EQ(r.left, 0.0);
    EXPECT_EQ(r.right, 0.0);
}

} // namespace
