// The audio callback on rendered audio: sub-blocks, routing, fades, meters and status posts,
// transport positions and resync, the knob feed throttle and MIDI preset switching.
#include "PluginProcessor.h"
#include "fake_play_head.h"
#include "fake_engine.h"
#include "loader_wait.h"
#include "platform_paths.h"
#include "within_seconds.h"
#include "preferences.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace
{

using Set = juce::AudioChannelSet;
using tessmar_test::FakeEngine;

uint32_t fake_now = 1000;
uint32_t test_clock()
{
    return fake_now;
}

juce::AudioProcessor::BusesLayout layout_of(const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

struct Callback : ::testing::Test
{
    KALPAudioProcessor p;
    FakeEngine* engine = nullptr;
    FakePlayHead head;
    double ms_carry = 0.0;
    juce::MidiBuffer midi;

    void SetUp() override
    {
        fake_now = 1000;
        p.set_ms_clock(&test_clock);
        auto e = std::make_unique<FakeEngine>();
        engine = e.get();
        p.set_engine(std::move(e));
        p.prepareToPlay(48000.0, 512);
        head.info.setBpm(120.0);
        head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
        head.info.setTimeInSamples(0);
        head.info.setTimeInSeconds(0.0);
        head.info.setPpqPosition(0.0);
        head.info.setIsPlaying(false);
    }

    // One host block; then, as in real time, the preset loader gets the time to finish its job.
    void block(juce::AudioBuffer<float>& b)
    {
        tessmar_test::block_then_loads(p, b, midi);
        ms_carry += b.getNumSamples() / 48.0;
        const auto whole = static_cast<uint32_t>(ms_carry);
        fake_now += whole;
        ms_carry -= whole;
    }

    // Renders `total` samples of a constant input in host blocks of `size`; returns the left output.
    std::vector<float> render(int total, int size, float value = 1.0f)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> b(2, size);
        for (int done = 0; done < total; done += size)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(b.getWritePointer(ch), value, size);
            block(b);
            out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + size);
        }
        return out;
    }

    int count_posts(int code) const
    {
        int n = 0;
        for (const auto* post : *p.outbox)
            n += post->code == code ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(Callback, HostBlocksAreCutIntoSubBlocksOfAtMost64)
{
    struct Row
    {
        int n;
        std::vector<std::pair<int, int>> calls;
    };
    std::vector<std::pair<int, int>> big;
    for (int i = 0; i < 64; ++i)
        big.emplace_back(i * 64, 64);
    const Row rows[] = {
        { 0, {} },
        { 1, { { 0, 1 } } },
        { 64, { { 0, 64 } } },
        { 65, { { 0, 64 }, { 64, 1 } } },
        { 128, { { 0, 64 }, { 64, 64 } } },
        { 200, { { 0, 64 }, { 64, 64 }, { 128, 64 }, { 192, 8 } } },
        { 4096, big },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.n);
        engine->passes.clear();
        juce::AudioBuffer<float> b(2, row.n);
        b.clear();
        block(b);
        std::vector<std::pair<int, int>> got;
        for (const auto& pass : engine->passes)
            got.emplace_back(pass.start, pass.length);
        EXPECT_EQ(got, row.calls);
    }
}

TEST_F(Callback, MidiOutputOnlyInsideTheHostCallback)
{
    juce::AudioBuffer<float> b(2, 128);
    b.clear();
    block(b);
    KALPAudioProcessor::Position pos;
    p.KALP_processBlock(&pos, b, midi); // as the editor drives silent blocks
    EXPECT_EQ(engine->midi_output_in_pass, std::vector<bool>({ true, true, false, false }));
    EXPECT_FALSE(engine->midi_output);
}

// Seconds follow the sample count; the beat moves on from the host's own beat at its tempo.
TEST_F(Callback, LaterSubBlocksMoveOnFromTheHostsPosition)
{
    p.setPlayHead(&head);
    head.info.setIsPlaying(true);
    head.info.setTimeInSamples(48000);
    head.info.setTimeInSeconds(5.0); // the host's own, deliberately unlike the sample count
    head.info.setPpqPosition(7.0);
    head.info.setBpm(90.0);
    juce::AudioBuffer<float> b(2, 128);
    b.clear();
    block(b);
    ASSERT_EQ(engine->passes.size(), 2u);
    EXPECT_EQ(engine->passes[0].seconds, 5.0);
    EXPECT_EQ(engine->passes[0].ppq, 7.0);
    EXPECT_EQ(engine->passes[1].samples, 48064);
    EXPECT_DOUBLE_EQ(engine->passes[1].seconds, 48064.0 / 48000.0);
    EXPECT_DOUBLE_EQ(engine->passes[1].ppq, 7.0 + 64.0 / 48000.0 * 90.0 / 60.0);
    p.setPlayHead(nullptr);
}

TEST_F(Callback, RoutingByBusLayout)
{
    engine->shape = [](float* l, float* r, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            l[i] *= 2.0f;
            r[i] *= 3.0f;
        }
    };
    struct Row
    {
        Set in, out;
        int channels;
        float left, right; // expected outputs for inputs 0.1 (channel 0) and 0.2 (channel 1)
    };
    const Row rows[] = {
        { Set::mono(), Set::mono(), 1, 0.2f, 0.0f },
        { Set::mono(), Set::stereo(), 2, 0.2f, 0.3f },
        { Set::stereo(), Set::stereo(), 2, 0.2f, 0.6f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.channels + 10 * row.in.size());
        ASSERT_TRUE(p.setBusesLayout(layout_of(row.in, row.out)));
        p.prepareToPlay(48000.0, 512);
        render(48000, 512, 0.0f); // past the start-up crossfade
        juce::AudioBuffer<float> b(row.channels, 64);
        juce::FloatVectorOperations::fill(b.getWritePointer(0), 0.1f, 64);
        if (row.channels > 1)
            juce::FloatVectorOperations::fill(b.getWritePointer(1), 0.2f, 64);
        block(b);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_FLOAT_EQ(b.getSample(0, i), row.left);
            if (row.channels > 1)
            {
                ASSERT_FLOAT_EQ(b.getSample(1, i), row.right);
            }
        }
    }
}

TEST_F(Callback, NonFiniteHostSamplesReachTheTreeAsZero)
{
    // What the tree hears, in every layout (a mono input feeds both sides): the bad samples as 0,
    // every other sample as the host sent it, the largest finite values included.
    std::vector<float> heard_l, heard_r;
    engine->shape = [&](float* l, float* r, int n)
    {
        heard_l.assign(l, l + n);
        heard_r.assign(r, r + n);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    const float sent[8] = { 0.5f, nan, -inf, inf, max, -max, -nan, 1e-30f };
    const float expected[8] = { 0.5f, 0.0f, 0.0f, 0.0f, max, -max, 0.0f, 1e-30f };
    render(480, 64); // past the start fade, which brings in what the tree hears as well
    for (const auto& [in, out] : { std::pair { Set::mono(), Set::mono() }, std::pair { Set::mono(), Set::stereo() },
                                   std::pair { Set::stereo(), Set::stereo() } })
    {
        SCOPED_TRACE(in.size() * 10 + out.size());
        ASSERT_TRUE(p.setBusesLayout(layout_of(in, out)));
        p.prepareToPlay(48000.0, 512);
        const int channels = std::max(in.size(), out.size());
        juce::AudioBuffer<float> b(channels, 8);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 8; ++i)
                b.setSample(ch, i, ch == 0 ? sent[i] : -sent[7 - i]);
        block(b);
        ASSERT_EQ(heard_l.size(), 8u);
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ(heard_l[i], expected[i]) << i;
            EXPECT_EQ(heard_r[i], in.size() == 1 ? expected[i] : -expected[7 - i]) << i;
        }
    }
}

TEST_F(Callback, TreeOutputBeyondTheFloatRangeLeavesAsZero)
{
    render(48000, 512, 0.0f); // the start-up and transport fades are over
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    const float made[8] = { 0.25f, inf, -inf, nan, max, -max, -0.0f, 1e-30f };
    const float expected[8] = { 0.25f, 0.0f, 0.0f, 0.0f, max, -max, -0.0f, 1e-30f };
    engine->shape = [&](float* l, float* r, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            l[i] = made[i % 8];
            r[i] = made[7 - i % 8];
        }
    };
    juce::AudioBuffer<float> b(2, 80);
    b.clear();
    const uint64_t before = p.snapshot().non_finite_output;
    block(b);
    EXPECT_EQ(p.snapshot().non_finite_output - before, 60u); // three of every eight, on both sides
    for (int i = 0; i < 80; ++i)
    {
        const size_t k = static_cast<size_t>(i % 8);
        EXPECT_EQ(std::bit_cast<uint32_t>(b.getSample(0, i)), std::bit_cast<uint32_t>(expected[k])) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(b.getSample(1, i)), std::bit_cast<uint32_t>(expected[7 - k])) << i;
    }
}

TEST_F(Callback, DenormalsAreFlushedOnlyInsideTheCallback)
{
    bool flushed = false;
    engine->shape = [&](float*, float*, int)
    {
        volatile float tiny = std::numeric_limits<float>::min();
        flushed = tiny * 0.5f == 0.0f;
    };
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    block(b);
    EXPECT_TRUE(flushed);
    volatile float tiny = std::numeric_limits<float>::min();
    EXPECT_NE(tiny * 0.5f, 0.0f);
}

TEST_F(Callback, MeterAndStatusPostsAtTheirPeriods)
{
    juce::AudioBuffer<float> b(2, 64);
    // Without an editor none is made: nobody would receive them.
    for (int sub = 0; sub < 750; ++sub)
    {
        b.clear();
        block(b);
        ASSERT_EQ(count_posts(PostCode::input_meter) + count_posts(PostCode::output_meter) +
                      count_posts(PostCode::engine_value),
                  0);
    }
    p.set_active_editor(true);
    std::vector<int> meter_at, status_at;
    int phase = 0;
    for (int sub = 0; sub < 750; ++sub) // one second of 64-sample blocks
    {
        for (int i = 0; i < 64; ++i, ++phase)
        {
            const auto v =
                0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 100.0 * phase / 48000.0));
            b.setSample(0, i, v);
            b.setSample(1, i, v);
        }
        block(b);
        for (const auto* post : *p.outbox)
        {
            if (post->code == PostCode::input_meter)
            {
                meter_at.push_back(sub);
                EXPECT_GT(post->val1, 0.0f);
                EXPECT_LE(post->val1, 0.5f);
                EXPECT_EQ(post->val1, post->val2);
                EXPECT_EQ(post->e, 0); // playing (the transport is forced on)
            }
            if (post->code == PostCode::engine_value)
            {
                status_at.push_back(sub);
                ASSERT_NE(post->payload, nullptr);
            }
        }
        EXPECT_EQ(count_posts(PostCode::output_meter), count_posts(PostCode::input_meter));
    }
    ASSERT_GE(meter_at.size(), 9u);
    for (size_t i = 1; i < meter_at.size(); ++i)
        EXPECT_NEAR(meter_at[i] - meter_at[i - 1], 75, 1); // 100 ms of 1.33 ms sub-blocks
    ASSERT_GE(status_at.size(), 100u);
    for (size_t i = 1; i < status_at.size(); ++i)
    {
        const int d = status_at[i] - status_at[i - 1];
        EXPECT_TRUE(d == 5 || d == 6) << d;
    }

    // An empty block passes no meter time and posts nothing.
    juce::AudioBuffer<float> empty(2, 0);
    block(empty);
    EXPECT_TRUE(p.outbox->empty());
}

TEST_F(Callback, TransportStartAndStopFades)
{
    engine->shape = [](float* l, float* r, int n)
    {
        std::fill(l, l + n, 0.0f);
        std::fill(r, r + n, 0.0f);
    };
    p.setPlayHead(&head);
    p.set_host_transport(true);
    auto settle = render(48000, 64); // stopped: idle passes leave the input; start-up crossfade done
    EXPECT_FLOAT_EQ(settle.back(), 1.0f);

    head.info.setIsPlaying(true);
    const auto start = render(640, 64);
    const double up = 0.2 * 1000.0 / 48000.0;
    // The engine's share comes in as g (its input) times g (its output): the dry input leaves as
    // the rest, so the two sum to one.
    for (int i = 0; i < 230; ++i)
        ASSERT_NEAR(start[static_cast<size_t>(i)], 1.0 - (i * up) * (i * up), 1e-4) << i;
    for (size_t i = 241; i < start.size(); ++i)
        ASSERT_EQ(start[i], 0.0f) << i; // the engine output alone after 5 ms

    head.info.setIsPlaying(false);
    engine->passes.clear();
    const auto stop = render(9600, 64);
    const double down = 0.01 * 1000.0 / 48000.0;
    for (int i = 0; i < 4790; i += 97)
        ASSERT_NEAR(stop[static_cast<size_t>(i)], i * down, 1e-3) << i;
    for (size_t i = 4801; i < stop.size(); ++i)
        ASSERT_EQ(stop[i], 1.0f) << i; // the dry input after 100 ms
    EXPECT_FALSE(engine->passes[74].idle);
    EXPECT_TRUE(engine->passes[76].idle); // from 4864 samples on the passes are idle
    p.setPlayHead(nullptr);
}

TEST_F(Callback, StartUpCrossfadeBringsTheEngineInOverHalfASecond)
{
    engine->shape = [](float* l, float* r, int n)
    {
        std::fill(l, l + n, 0.0f);
        std::fill(r, r + n, 0.0f);
    };
    const auto out = render(30000, 256);
    // Past the 5 ms transport fade the engine gives silence, so only the dry share is heard: it
    // leaves as the engine's fourth-power share comes in.
    for (int i = 256; i < 24000; i += 101)
        ASSERT_NEAR(out[static_cast<size_t>(i)], 1.0 - std::pow(i * 2.0 / 48000.0, 4.0), 1e-3) << i;
    for (size_t i = 24010; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

// An engine that passes its input through is heard at unity from the first sample: the two shares
// of the crossfade never leave a dip between them, in any host block size.
TEST_F(Callback, StartUpCrossfadeOfAPassingEngineKeepsTheLevel)
{
    for (const int size : { 1, 64, 100, 512 })
    {
        SCOPED_TRACE(size);
        KALPAudioProcessor fresh;
        fresh.set_ms_clock(&test_clock);
        fresh.set_engine(std::make_unique<FakeEngine>()); // no shape: the input stays as it is
        fresh.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> b(2, size);
        juce::MidiBuffer none;
        float low = 1.0f, high = 0.0f;
        for (int done = 0; done < 30000; done += size)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(b.getWritePointer(ch), 0.25f, size);
            fresh.processBlock(b, none);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                {
                    low = std::min(low, b.getSample(ch, i));
                    high = std::max(high, b.getSample(ch, i));
                }
        }
        EXPECT_NEAR(low, 0.25f, 1e-6f);
        EXPECT_NEAR(high, 0.25f, 1e-6f);
    }
}

TEST_F(Callback, PresetLoadFadesOutHoldsLoadsAndFadesIn)
{
    render(48000, 64); // past the start-up crossfade; the engine passes the input through
    engine->samples_seen = 0;
    p.request_preset_load("/presets/Song.txt", "");
    const auto out = render(24000, 64);

    const double step = 0.023 * 1000.0 / 48000.0;
    const int fade = static_cast<int>(std::ceil(1.0 / step)); // about 43.5 ms
    for (int i = 0; i < fade - 2; ++i)
        ASSERT_NEAR(out[static_cast<size_t>(i)], 1.0 - i * step, 1e-3) << i;

    size_t first_zero = 0;
    while (out[first_zero] > 0.0f)
        ++first_zero;
    size_t last_zero = first_zero;
    while (out[last_zero + 1] == 0.0f)
        ++last_zero;
    const auto silent = static_cast<int>(last_zero - first_zero + 1);
    EXPECT_GE(silent, 8160 - 64); // 0.17 s of hold, counted in whole sub-blocks
    EXPECT_LE(silent, 8160 + 2 * 64);

    ASSERT_EQ(engine->loads, std::vector<std::string>({ "/presets/Song.txt" }));
    EXPECT_NE(engine->load_threads[0], std::this_thread::get_id()); // never on the thread that runs the blocks
    ASSERT_EQ(engine->clears.size(), 1u);                           // once, while silent, before the load
    EXPECT_GT(engine->clears[0], static_cast<int64_t>(first_zero));
    EXPECT_LT(engine->clears[0], static_cast<int64_t>(last_zero));

    for (int i = 1; i < fade - 2; ++i)
        ASSERT_NEAR(out[last_zero + static_cast<size_t>(i)], i * step, 1e-3) << i;
    EXPECT_EQ(out.back(), 1.0f);
    EXPECT_FALSE(p.is_preset_load_running());
}

// While the host sends no audio the editor's tick runs the engine on the message thread: a load
// requested there goes to the preset loader too.
TEST_F(Callback, PresetLoadDrivenByTheEditorRunsOnTheLoader)
{
    p.request_preset_load("/presets/Song.txt", "");
    for (int i = 0; i < 5000 && p.is_preset_load_running(); ++i)
    {
        ASSERT_TRUE(p.editor_drive_silent_block());
        tessmar_test::wait_for_preset_loader(p);
    }
    ASSERT_EQ(engine->loads, std::vector<std::string>({ "/presets/Song.txt" }));
    EXPECT_NE(engine->load_threads[0], std::this_thread::get_id());
}

TEST_F(Callback, SynthesisedPositionWithoutAPlayHead)
{
    p.setPlayHead(&head);
    head.info.setTimeInSamples(96000);
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    block(b); // the transport clock takes its time from the host
    head.present = false;
    for (int i = 0; i < 2; ++i) // and does not advance without one
    {
        block(b);
        const auto pos = p.snapshot().position;
        EXPECT_EQ(pos.timeInSamples, 96000);
        EXPECT_DOUBLE_EQ(pos.timeInSeconds, 2.0);
        EXPECT_DOUBLE_EQ(pos.ppqPosition, 4.0);
        EXPECT_TRUE(pos.isPlaying);
        EXPECT_EQ(pos.bpm, 120.0);
        EXPECT_EQ(pos.timeSigNumerator, 4);
    }
    p.setPlayHead(nullptr);
}

TEST_F(Callback, SyncOffsetShiftsThePosition)
{
    struct Row
    {
        float offset;
        double bpm;
        double quarters;
    };
    const Row rows[] = {
        { 0.5f, 120.0, 0.0 },      { 0.0f, 120.0, 2.0 }, { 1.0f, 120.0, 14.0 }, { 0.46875f, 120.0, 0.0 },
        { 0.40625f, 120.0, 0.25 }, { 0.0f, 0.0, 2.0 }, // no tempo: the last valid one (120) stands in
    };
    p.setPlayHead(&head);
    head.info.setIsPlaying(true);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.offset);
        head.info.setBpm(row.bpm);
        engine->write_sync_offset = row.offset;
        juce::AudioBuffer<float> b(2, 64);
        b.clear();
        block(b); // the engine reports the offset during this block
        block(b); // and the next block's position carries it
        const auto pos = p.snapshot().position;
        EXPECT_DOUBLE_EQ(pos.ppqPosition, row.quarters);
        const double seconds = row.quarters * 60.0 / 120.0;
        EXPECT_DOUBLE_EQ(pos.timeInSeconds, seconds);
        EXPECT_EQ(pos.timeInSamples, static_cast<int64_t>(seconds * 48000.0));
    }
    p.setPlayHead(nullptr);

    // Before the host ever gave a valid tempo, a tempo of 0 shifts nothing.
    KALPAudioProcessor fresh;
    fresh.set_ms_clock(&test_clock);
    auto e = std::make_unique<FakeEngine>();
    e->write_sync_offset = 0.0f;
    fresh.set_engine(std::move(e));
    fresh.prepareToPlay(48000.0, 512);
    head.info.setBpm(0.0);
    fresh.setPlayHead(&head);
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    fresh.processBlock(b, midi);
    fresh.processBlock(b, midi);
    EXPECT_EQ(fresh.snapshot().position.ppqPosition, 0.0);
    EXPECT_EQ(fresh.snapshot().position.timeInSamples, 0);
    fresh.setPlayHead(nullptr);
}

TEST_F(Callback, HostSampleTimesAtTheEndOfTheRangeStayThere)
{
    // A time that the sub-block start or the sync shift would carry past the 64-bit range stays at
    // its end instead of wrapping round to the most negative time.
    constexpr int64_t last = std::numeric_limits<int64_t>::max();
    struct Row
    {
        double bpm;
        float offset;
        int64_t host;
        int64_t first, second; // the sub-blocks' times
    };
    const Row rows[] = {
        { 1e-300, 0.0f, 0, last, last }, // before any valid tempo: a shift far beyond the range
        { 120.0, 0.5f, 48000, 48000, 48064 },
        { 120.0, 0.5f, last - 10, last - 10, last },
        { 120.0, 0.5f, last - 64, last - 64, last },
        { 120.0, 0.0f, last - 100, last, last }, // two quarters: 48000 samples later
    };
    p.setPlayHead(&head);
    head.info.setIsPlaying(true);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.host);
        head.info.setBpm(row.bpm);
        head.info.setTimeInSamples(row.host);
        engine->write_sync_offset = row.offset;
        juce::AudioBuffer<float> b(2, 128);
        b.clear();
        block(b); // the engine reports the offset during this block
        engine->passes.clear();
        block(b);
        ASSERT_EQ(engine->passes.size(), 2u);
        EXPECT_EQ(engine->passes[0].samples, row.first);
        EXPECT_EQ(engine->passes[1].samples, row.second);
    }
    p.setPlayHead(nullptr);
}

TEST_F(Callback, ResyncOnJumpsTempoChangesOffsetChangesAndStalls)
{
    p.setPlayHead(&head);
    head.info.setIsPlaying(true);
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    int64_t t = 48000;
    const auto step = [&](int64_t samples, double bpm)
    {
        t = samples;
        head.info.setTimeInSamples(t);
        head.info.setTimeInSeconds(static_cast<double>(t) / 48000.0);
        head.info.setBpm(bpm);
        block(b);
        return engine->syncs.back();
    };
    step(t, 120.0);
    EXPECT_EQ(step(t + 64, 120.0), std::make_pair(false, false));  // steady play
    EXPECT_EQ(step(t - 6400, 120.0), std::make_pair(true, false)); // jump back
    EXPECT_EQ(step(t + 64, 100.0), std::make_pair(true, false));   // tempo change
    EXPECT_EQ(step(t + 64, 100.0), std::make_pair(false, false));
    engine->write_sync_offset = 0.25f;
    step(t + 64, 100.0);
    EXPECT_EQ(step(t + 64, 100.0), std::make_pair(true, false)); // the offset changed
    engine->write_sync_offset = 0.5f;                            // no shift, so steady play does not resync
    step(t + 64, 100.0);
    step(t + 64, 100.0);
    ASSERT_EQ(step(t + 64, 100.0), std::make_pair(false, false));
    // A call 150 ms late: a song that moved on by the last block plays on as if it came at once; one
    // that did not (located, stopped, or driven by the editor meanwhile) resynchronises and clears.
    fake_now += 150;
    EXPECT_EQ(step(t + 64, 100.0), std::make_pair(false, false));
    fake_now += 150;
    EXPECT_EQ(step(t + 6400, 100.0), std::make_pair(true, true));
    head.info.setIsPlaying(false);
    fake_now += 150;
    EXPECT_EQ(step(t, 100.0), std::make_pair(true, true));
    head.info.setIsPlaying(true);
    step(t + 64, 100.0);
    EXPECT_TRUE(p.editor_drive_silent_block());
    fake_now += 150;
    EXPECT_EQ(step(t + 64, 100.0), std::make_pair(true, true));
    step(t + 64, 100.0);
    ASSERT_EQ(step(t + 64, 100.0), std::make_pair(false, false));
    // A tempo that is not finite or lies outside 1..1000 bpm keeps the last valid one: no resync.
    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                              1000.5, 0.5, 0.0, -120.0 })
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(step(t + 64, bad), std::make_pair(false, false));
        EXPECT_EQ(p.snapshot().position.bpm, 100.0);
    }
    EXPECT_EQ(step(t + 64, 1000.0), std::make_pair(true, false)); // both ends are valid
    EXPECT_EQ(step(t + 64, 1.0), std::make_pair(true, false));
    EXPECT_EQ(step(t + 64, std::numeric_limits<double>::quiet_NaN()), std::make_pair(false, false));
    EXPECT_EQ(p.snapshot().position.bpm, 1.0);
    p.setPlayHead(nullptr);
}

TEST_F(Callback, KnobFeedThrottle)
{
    p.set_TORV_Preference(tessmar::kPrefFastAnimation, false, nullptr); // 66 ms without fast animation
    p.finish_file_writes();
    KALPAudioProcessor::Position pos;
    p.Update_Knobs_in_SG_CHAIN(&pos, true);
    const int base = engine->feeds;
    engine->midi_activity = true;
    fake_now += 40;
    p.Update_Knobs_in_SG_CHAIN(&pos, true);
    EXPECT_EQ(engine->feeds, base);
    EXPECT_EQ(count_posts(PostCode::midi_activity), 0);
    fake_now += 30;
    p.Update_Knobs_in_SG_CHAIN(&pos, false);
    EXPECT_EQ(engine->feeds, base + 1);
    EXPECT_EQ(engine->feeds_with_passes, base); // no passes without an editor
    EXPECT_FALSE(engine->midi_activity);
    EXPECT_EQ(count_posts(PostCode::midi_activity), 0); // the activity is taken, but only an open editor hears of it

    p.set_TORV_Preference(tessmar::kPrefFastAnimation, true, nullptr); // 6 ms
    p.finish_file_writes();
    engine->midi_activity = true;
    fake_now += 6;
    p.Update_Knobs_in_SG_CHAIN(&pos, true);
    EXPECT_EQ(engine->feeds_with_passes, base + 1);
    EXPECT_EQ(count_posts(PostCode::midi_activity), 1);
}

TEST(KnobFeed, EditorOpenCountdownResendsOnElevenFeeds)
{
    bool seen = false;
    int countdown = -1;
    std::vector<bool> marks;
    for (int feed = 0; feed < 14; ++feed)
        marks.push_back(tessmar::editor_open_countdown(true, seen, countdown));
    EXPECT_EQ(std::count(marks.begin(), marks.end(), true), 11);
    EXPECT_TRUE(marks[10]);
    EXPECT_FALSE(marks[11]);
    EXPECT_FALSE(tessmar::editor_open_countdown(false, seen, countdown));
    EXPECT_FALSE(tessmar::editor_open_countdown(false, seen, countdown));
    EXPECT_TRUE(tessmar::editor_open_countdown(true, seen, countdown)); // a new opening restarts it
}

// ---- MIDI -------------------------------------------------------------------------------------------

namespace
{

juce::File presets_folder()
{
    juce::String plugin;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    return juce::File(plugin + "Presets");
}

void make_preset_files(const std::vector<juce::String>& names)
{
    const auto folder = presets_folder();
    folder.deleteRecursively();
    for (const auto& name : names)
    {
        const auto f = folder.getChildFile(name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText("x");
    }
}

} // namespace

TEST(MidiPresetTable, KeysFromFileNames)
{
    make_preset_files(
        { "=C3 Warm.txt", "=c#3.txt", "=12 Pad.txt", "=Lead.txt", "=200 X.txt", "C3=x.txt", "sub/=C3 A.txt" });
    tessmar::MidiPresetTable t;
    t.rebuild(presets_folder());
    ASSERT_EQ(t.count, 6);
    std::map<juce::String, std::pair<int, int>> keys;
    for (size_t i = 0; i < 6; ++i)
        keys[juce::File(t.paths[i]).getFileName()] = { t.note_keys[i], t.program_keys[i] };
    EXPECT_EQ(keys["=C3 Warm.txt"], std::make_pair(60, -1));
    EXPECT_EQ(keys["=c#3.txt"], std::make_pair(61, -1));
    EXPECT_EQ(keys["=12 Pad.txt"], std::make_pair(-1, 12));
    EXPECT_EQ(keys["=Lead.txt"], std::make_pair(-1, 0));
    EXPECT_EQ(keys["=200 X.txt"], std::make_pair(-1, -1));
    EXPECT_EQ(keys["=C3 A.txt"], std::make_pair(-1, 0)); // in a subfolder: the empty key
}

TEST(MidiPresetTable, KeepsAtMost64Files)
{
    std::vector<juce::String> names;
    for (int i = 0; i < 70; ++i)
        names.push_back("=" + juce::String(i) + ".txt");
    make_preset_files(names);
    tessmar::MidiPresetTable t;
    t.rebuild(presets_folder());
    EXPECT_EQ(t.count, 64);
    presets_folder().deleteRecursively();
    t.rebuild(presets_folder());
    EXPECT_EQ(t.count, 0);
}

// The program key is the number the name starts with; one beyond the int range answers nothing
// rather than wrapping round into 0..127.
TEST(MidiPresetTable, ProgramKeysOnlyFromNumbersInRange)
{
    const struct
    {
        const char* name;
        int program;
    } cases[] = {
        { "=4294967296.txt", -1 },
        { "=4294967297 Pad.txt", -1 },
        { "=-4294967295.txt", -1 },
        { "=-4294967296 X.txt", -1 },
        { "=2147483648.txt", -1 },
        { "=99999999999999999999.txt", -1 },
        { "=00000000000127.txt", 127 },
        { "=+5 Pad.txt", 5 },
        { "=\t7.txt", 7 },
        { "=-0.txt", 0 },
        { "=-5.txt", -1 },
        { "=128.txt", -1 },
    };
    for (const auto& c : cases)
    {
        int note = 0;
        int program = 0;
        tessmar::MidiPresetTable::keys_of("/home/u/.config/TORV Audio/Tessmar/Presets/" + juce::String(c.name), note,
                                          program);
        EXPECT_EQ(program, c.program) << c.name;
        EXPECT_EQ(note, -1) << c.name;
    }
}

// A switched preset is named as the bar names it, so the bar finds its file and its pack.
TEST(MidiPresetTable, ASwitchedPresetIsNamedAsTheBarNamesIt)
{
    const juce::File folder("/home/u/Presets");
    const std::pair<const char*, const char*> rows[] = {
        { "/home/u/Presets/=12 Pad.txt", "=12 Pad" },
        { "/home/u/Presets/Pack/=0 Lead.txt", "Pack/=0 Lead" },
        { "/home/u/Presets/Pack/Deeper/=0 Bass.txt", "=0 Bass" },
        { "/home/u/Elsewhere/=3.txt", "=3" },
    };
    for (const auto& [path, name] : rows)
        EXPECT_EQ(tessmar::MidiPresetTable::preset_name_of(path, folder), name) << path;
}

// File and folder names are bytes: a file whose path is no UTF-8 is left out of the table, the
// others keep their keys.
TEST(MidiPresetTable, PathsThatAreNoUtf8AreLeftOut)
{
    make_preset_files({ "=7 Good.txt" });
    const std::string folder = presets_folder().getFullPathName().toStdString() + "/";
    ASSERT_EQ(::mkdir((folder + "Pac\x98k").c_str(), 0755), 0);
    for (const char* name : { "=\xf1\x80.txt", "=\x80 Pad.txt", "=C3 \xc3.txt", "=5 \xed\xa0\x80.txt", "=\xc0\xaf.txt",
                              "=9 \xe2\x82.txt", "=\xff", "Pac\x98k/=C3 A.txt" })
        std::ofstream(folder + name) << "x";
    tessmar::MidiPresetTable t;
    t.rebuild(presets_folder());
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(juce::File(t.paths[0]).getFileName(), "=7 Good.txt");
    EXPECT_EQ(t.program_keys[0], 7);
    presets_folder().deleteRecursively();
}

// A link to "/" or to a folder outside is not walked; a link cycle and a second link to a folder
// inside add nothing: every folder is walked once. A link to a file is followed.
TEST(MidiPresetTable, WalkStaysInsideThePresetsFolderAndVisitsEachFolderOnce)
{
    make_preset_files({ "=1.txt", "Pack/=2 In Pack.txt" });
    const auto folder = presets_folder();
    const auto outside = folder.getParentDirectory().getChildFile("Outside presets");
    outside.deleteRecursively();
    ASSERT_TRUE(outside.createDirectory().wasOk());
    ASSERT_TRUE(outside.getChildFile("=3.txt").replaceWithText("x"));
    ASSERT_TRUE(juce::File("/").createSymbolicLink(folder.getChildFile("root"), true));
    ASSERT_TRUE(outside.createSymbolicLink(folder.getChildFile("out"), true));
    ASSERT_TRUE(folder.createSymbolicLink(folder.getChildFile("Pack/loop"), true));
    ASSERT_TRUE(folder.getChildFile("Pack").createSymbolicLink(folder.getChildFile("again"), true));
    ASSERT_TRUE(outside.getChildFile("=3.txt").createSymbolicLink(folder.getChildFile("=4.txt"), true));

    tessmar::MidiPresetTable t;
    tessmar_test::within_seconds(
        10, [&] { t.rebuild(folder); }, "the MIDI preset-switch scan");
    std::multiset<juce::String> names;
    for (size_t i = 0; i < static_cast<size_t>(t.count); ++i)
        names.insert(juce::File(t.paths[i]).getFileName());
    EXPECT_EQ(names, std::multiset<juce::String>({ "=1.txt", "=2 In Pack.txt", "=4.txt" }));
    outside.deleteRecursively();
    folder.deleteRecursively();
}

TEST_F(Callback, ChannelTwoSwitchesPresetsAndOtherMidiSetsTheDataValue)
{
    make_preset_files({ "=C3 Warm.txt", "=12 Pad.txt" });
    p.ACTIVATOR_STORE_ALL_TEXTS();
    p.set_TORV_Preference(tessmar::kPrefMidiPresetSwitch, true, nullptr);
    p.finish_file_writes();
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    const auto send = [&](const juce::MidiMessage& m)
    {
        midi.clear();
        midi.addEvent(m, 0);
        block(b);
        midi.clear();
    };
    const auto posted_name = [&]() -> juce::String
    {
        for (const auto* post : *p.outbox)
            if (post->code == PostCode::preset_from_midi)
                return juce::String::fromUTF8(post->text);
        return {};
    };

    send(juce::MidiMessage::noteOn(2, 60, static_cast<uint8_t>(0))); // velocity 0 still selects
    ASSERT_EQ(engine->loads.size(), 1u);
    EXPECT_TRUE(juce::String(engine->loads[0]).endsWith("=C3 Warm.txt"));
    EXPECT_EQ(posted_name(), "=C3 Warm");
    EXPECT_EQ(engine->names, std::vector<std::string>({ "=C3 Warm" }));
    EXPECT_EQ(p.snapshot().midi_value, 0.5f); // channel-2 events do nothing else

    send(juce::MidiMessage::noteOff(2, 60));
    send(juce::MidiMessage::programChange(2, 12));
    ASSERT_EQ(engine->loads.size(), 2u);
    EXPECT_TRUE(juce::String(engine->loads[1]).endsWith("=12 Pad.txt"));
    for (const auto id : engine->load_threads)
        EXPECT_NE(id, std::this_thread::get_id());

    engine->load_succeeds = false; // a file that does not load is not announced
    send(juce::MidiMessage::programChange(2, 12));
    EXPECT_EQ(posted_name(), "");
    EXPECT_EQ(engine->names.size(), 2u);

    struct Row
    {
        juce::MidiMessage message;
        float value;
    };
    const uint8_t sysex[] = { 1, 2, 3, 4 };
    const Row rows[] = {
        // The first data byte counts: the note or controller number, the program.
        { juce::MidiMessage::controllerEvent(1, 127, 3), 1.0f },
        { juce::MidiMessage::midiClock(), 1.0f }, // one byte: unchanged
        { juce::MidiMessage::programChange(1, 0), 0.0f },
        { juce::MidiMessage::createSysExMessage(sysex, 4), 0.0f }, // longer than 3 bytes: unchanged
        { juce::MidiMessage::noteOn(3, 64, static_cast<uint8_t>(100)), 64.0f * (1.0f / 127.0f) },
    };
    for (const auto& row : rows)
    {
        send(row.message);
        EXPECT_EQ(p.snapshot().midi_value, row.value);
    }
    p.set_TORV_Preference(tessmar::kPrefMidiPresetSwitch, false, nullptr);
    p.finish_file_writes();
    send(juce::MidiMessage::controllerEvent(2, 127, 0)); // with the option off channel 2 is like any other
    EXPECT_EQ(p.snapshot().midi_value, 1.0f);
    EXPECT_EQ(engine->loads.size(), 3u);
    presets_folder().deleteRecursively();
}

// ---- the real tree --------------------------------------------------------------------------------

TEST(CallbackTempo, ChaosLevelKeepsItsRangeWhileTheHostTempoIsBroken)
{
    KALPAudioProcessor p;
    FakePlayHead head;
    head.info.setBpm(120.0);
    head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
    head.info.setIsPlaying(true);
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 480);
    p.request_preset_load(presets_folder().getChildFile("CHAOS FAST Level 6dB.txt").getFullPathName(), {});

    // Output over input level in dB, per 10 ms block of a 1 kHz tone, for `seconds` at `bpm`.
    int64_t t = 0;
    const auto levels = [&](double seconds, double bpm)
    {
        std::vector<double> out;
        juce::AudioBuffer<float> b(2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < static_cast<int>(seconds * 100.0); ++i)
        {
            double in = 0.0, level = 0.0;
            for (int k = 0; k < 480; ++k)
            {
                const auto v =
                    0.25f *
                    static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * (t + k) / 48000.0));
                b.setSample(0, k, v);
                b.setSample(1, k, v);
                in += static_cast<double>(v) * v;
            }
            head.info.setBpm(bpm);
            head.info.setTimeInSamples(t);
            head.info.setTimeInSeconds(static_cast<double>(t) / 48000.0);
            head.info.setPpqPosition(static_cast<double>(t) / 48000.0 * 2.0);
            tessmar_test::block_then_loads(p, b, midi);
            for (int k = 0; k < 480; ++k)
                level += static_cast<double>(b.getSample(0, k)) * b.getSample(0, k);
            out.push_back(10.0 * std::log10(std::max(level, 1e-30) / in));
            t += 480;
        }
        return out;
    };
    levels(2.0, 120.0); // the load's fade, the start-up crossfade and the chaos settling
    const auto normal = levels(2.0, 120.0);
    const auto [normal_low, normal_high] = std::minmax_element(normal.begin(), normal.end());
    ASSERT_GT(*normal_high - *normal_low, 3.0) << "the chaos moves the level";
    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), 1e300 })
    {
        SCOPED_TRACE(bad);
        const auto broken = levels(1.0, bad);
        const auto [low, high] = std::minmax_element(broken.begin(), broken.end());
        EXPECT_GT(*high - *low, 0.5 * (*normal_high - *normal_low)) << "the level is not pinned";
        EXPECT_GE(*low, *normal_low - 1.0);
        EXPECT_LE(*high, *normal_high + 1.0);
        levels(0.5, 120.0);
    }
    p.setPlayHead(nullptr);
}

TEST(CallbackHugeInput, PresetsWithGainKeepTheOutputFinite)
{
    // Host samples near the float limit are finite and reach the tree; the presets' level and pan
    // gains above 1 would carry them past it.
    KALPAudioProcessor p;
    juce::MidiBuffer midi;
    const float pattern[5] = { 0.03f, -2.6759e+38f, 0.0f, std::numeric_limits<float>::max(), 0.0f };
    for (const char* name :
         { "CHAOS FAST Level 6dB", "CHAOS SLOW Level 3dB", "CHAOS FAST Pan Power", "GAUGE TEST 6dB" })
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(p.load_preset_now(presets_folder().getChildFile(juce::String(name) + ".txt").getFullPathName()));
        p.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> b(2, 512);
        for (int k = 0; k < 110; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    b.setSample(ch, i,
                                k < 60 ? 0.0f : pattern[(static_cast<size_t>(i) * 7 + static_cast<size_t>(ch)) % 5]);
            p.processBlock(b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE(std::isfinite(b.getSample(ch, i)))
                        << "block " << k << ", channel " << ch << ", frame " << i;
        }
    }
}
