// The VST3 playing one song under process contexts that hosts fill in different ways: the sound
// follows the song position, tempo, meter, play state and audio alone.
#include "initial_preset.h"
#include "raw_vst3.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace
{

namespace Vst = Steinberg::Vst;
using tessmar_raw_vst3::Buses;
using tessmar_raw_vst3::Instance;
using tessmar_raw_vst3::MemoryStream;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kTempo = 120.0;
// Stopped past the half-second start-up crossfade, then rolling from the song's start.
constexpr int kStoppedBlocks = 100;
constexpr int kRollingBlocks = 375;

// What the host knows of the block it is about to hand over.
struct Moment
{
    int block = 0; // counted from the instance's first
    bool playing = false;
    long long position = 0; // song position in samples
};

using Filler = std::function<void(const Moment&, Vst::ProcessContext&)>;

// What every host that plays a song says of it.
void fill_song(const Moment& m, Vst::ProcessContext& c)
{
    c.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid |
              Vst::ProcessContext::kProjectTimeMusicValid | (m.playing ? Vst::ProcessContext::kPlaying : 0);
    c.sampleRate = kRate;
    c.projectTimeSamples = m.position;
    c.projectTimeMusic = static_cast<double>(m.position) / kRate * kTempo / 60.0;
    c.tempo = kTempo;
    c.timeSigNumerator = 4;
    c.timeSigDenominator = 4;
}

// Ardour's engines fill the rest as well: its system time, a continuous sample count that starts
// from the engine's own count, the bar, an SMPTE rate and the clock, each engine with its own values.
Filler ardour_like(long long continuous_origin, long long system_origin_ns, long long system_step_ns)
{
    return [=](const Moment& m, Vst::ProcessContext& c)
    {
        fill_song(m, c);
        c.state |= Vst::ProcessContext::kSystemTimeValid | Vst::ProcessContext::kContTimeValid |
                   Vst::ProcessContext::kBarPositionValid | Vst::ProcessContext::kSmpteValid |
                   Vst::ProcessContext::kClockValid;
        c.systemTime = system_origin_ns + system_step_ns * m.block;
        c.continousTimeSamples = continuous_origin + static_cast<long long>(m.block) * kBlock;
        c.barPositionMusic = std::floor(c.projectTimeMusic / 4.0) * 4.0;
        c.frameRate.framesPerSecond = 30;
        c.samplesToNextClock = static_cast<Steinberg::int32>(m.block % 7);
    };
}

struct ContextCase
{
    const char* name;
    Filler fill;
    int pause_before = -1; // a rolling block the host hands over only after 150 ms (-2: every 23rd)
    int ms_per_block = 0;  // a host that hands over each rolling block that much later (in real time)
};

const ContextCase kCases[] = {
    { "only the song", fill_song },
    { "as Ardour on JACK fills it", ardour_like(5120, 1'519'574'695'000, 5'300'000) },
    { "as Ardour's dummy engine fills it", ardour_like(3072, 1'516'328'655'000, 230'000) },
    { "a continuous time and system time that run on while stopped",
      [](const Moment& m, Vst::ProcessContext& c)
      {
          fill_song(m, c);
          c.state |= Vst::ProcessContext::kSystemTimeValid | Vst::ProcessContext::kContTimeValid;
          c.continousTimeSamples = static_cast<long long>(m.block) * kBlock + 777;
          c.systemTime = 9'000'000'000LL + m.block * 5'333'333LL;
      } },
    { "an SMPTE offset and a frame rate",
      [](const Moment& m, Vst::ProcessContext& c)
      {
          fill_song(m, c);
          c.state |= Vst::ProcessContext::kSmpteValid;
          c.frameRate.framesPerSecond = 25;
          c.smpteOffsetSubframes = 1234;
      } },
    { "a loop range that is not played",
      [](const Moment& m, Vst::ProcessContext& c)
      {
          fill_song(m, c);
          c.state |= Vst::ProcessContext::kCycleValid;
          c.cycleStartMusic = 8.0;
          c.cycleEndMusic = 16.0;
      } },
    { "no sample rate in the context",
      [](const Moment& m, Vst::ProcessContext& c)
      {
          fill_song(m, c);
          c.sampleRate = 0.0;
      } },
    { "no musical position: the song position in samples alone",
      [](const Moment& m, Vst::ProcessContext& c)
      {
          fill_song(m, c);
          c.state &= ~static_cast<Steinberg::uint32>(Vst::ProcessContext::kProjectTimeMusicValid);
          c.projectTimeMusic = 0.0;
      } },
    { "a host that pauses in the roll (an offline export waiting for its disk)", fill_song, kStoppedBlocks + 40 },
    { "a host that pauses just before the roll", fill_song, kStoppedBlocks },
    { "a host that plays in real time (an export in real time)", fill_song, -1, 5 },
    { "a host that pauses again and again in the roll", fill_song, -2 },
};

// The output of the roll, both channels one after the other.
std::vector<float> play(MemoryStream& state, const Filler& fill, int pause_before = -1, int ms_per_block = 0)
{
    std::vector<float> out;
    Instance plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate);
    if (!plugin.ready())
    {
        ADD_FAILURE() << plugin.failure();
        return out;
    }
    EXPECT_EQ(plugin.set_state(state), Steinberg::kResultOk);
    Buses buses(2, 2, kBlock);
    Vst::ProcessContext context {};
    buses.data.processContext = &context;

    long long t = 0;
    for (int block = 0; block < kStoppedBlocks + kRollingBlocks; ++block)
    {
        for (int i = 0; i < kBlock; ++i, ++t)
        {
            const double phase = 2.0 * std::numbers::pi * 220.0 * static_cast<double>(t) / kRate;
            buses.in[0][static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(phase));
            buses.in[1][static_cast<size_t>(i)] = static_cast<float>(0.3 * std::cos(phase));
        }
        const bool playing = block >= kStoppedBlocks;
        const Moment m { block, playing, playing ? static_cast<long long>(block - kStoppedBlocks) * kBlock : 0 };
        context = {};
        fill(m, context);
        if (block == pause_before || (pause_before == -2 && playing && block % 23 == 0))
            juce::Thread::sleep(150);
        if (playing && ms_per_block > 0)
            juce::Thread::sleep(ms_per_block);
        EXPECT_EQ(plugin.process(buses), Steinberg::kResultOk);
        if (playing)
            for (const auto& ch : buses.out)
                out.insert(out.end(), ch.begin(), ch.end());
    }
    return out;
}

// The largest difference between two rolls, and where it is first above 1e-6.
struct Apart
{
    float largest = 0.0f;
    long long first = -1;
};

Apart apart(const std::vector<float>& a, const std::vector<float>& b)
{
    Apart r;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    {
        const float d = std::abs(a[i] - b[i]);
        r.largest = std::max(r.largest, d);
        if (d > 1e-6f && r.first < 0)
            r.first = static_cast<long long>(i);
    }
    return r;
}

// A chaos preset, whose walk parts at once from any other, plays alike under every context.
TEST(Vst3Context, TheSoundFollowsTheSongWhateverElseTheHostFills)
{
    // The first instance writes the factory presets; the next starts with the chaos preset as its
    // initial one, and its state (its chaos seed with it) goes to every instance below.
    {
        Instance first(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate);
        ASSERT_TRUE(first.ready()) << first.failure();
    }
    const tessmar_host_test::InitialPreset initial;
    ASSERT_TRUE(initial.ready());
    ASSERT_TRUE(initial.use("CHAOS FAST Level 6dB"));
    MemoryStream state;
    {
        Instance seeded(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate);
        ASSERT_TRUE(seeded.ready()) << seeded.failure();
        ASSERT_EQ(seeded.get_state(state), Steinberg::kResultOk);
    }
    ASSERT_FALSE(state.bytes.empty());

    const std::vector<float> reference = play(state, kCases[0].fill);
    ASSERT_EQ(reference.size(), static_cast<size_t>(2 * kRollingBlocks * kBlock));
    // The preset moves the level: a roll that ignored it would compare equal for the wrong reason.
    float peak = 0.0f;
    for (float s : reference)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.35f);

    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> got = play(state, c.fill, c.pause_before, c.ms_per_block);
        ASSERT_EQ(got.size(), reference.size());
        const Apart a = apart(got, reference);
        EXPECT_EQ(a.largest, 0.0f) << "first apart at sample " << a.first % (kRollingBlocks * kBlock) << " of the roll";
    }
}

} // namespace
