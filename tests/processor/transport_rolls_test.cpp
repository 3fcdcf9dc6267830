// A bounce is repeatable: a roll of the host's transport from one song position sounds the same
// whatever played before it, in the same instance or in another one holding the same state; and the
// host's block size does not move the modulation.
#include "Engine_FX_Chain.h"
#include "catalogue/EffectCatalogue.h"
#include "SG.h"
#include "factory_render.h"
#include "fake_play_head.h"
#include "slot/Engine_FX.h"
#include "structure_with.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

constexpr double rate = tessmar_test::FactoryRig::rate;

// A song position `n` samples on; a host's transport at the end of the 64-bit range holds there.
int64_t later(int64_t position, int64_t n)
{
    return position > std::numeric_limits<int64_t>::max() - n ? std::numeric_limits<int64_t>::max() : position + n;
}

// A processor in a host with a transport: the song's audio is a function of the song position (a
// track played back), silence while the transport stands.
struct Host
{
    Host(std::unique_ptr<KALPAudioProcessor> p, int block_size, uint32_t clock_from = 0, double clock_rate = 1.0)
        : processor(std::move(p))
        , block(block_size)
        , clock_start(clock_from)
        , clock_pace(clock_rate)
    {
        head.info.setBpm(120.0);
        head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
        processor->setPlayHead(&head);
        processor->set_ms_clock([] { return tessmar_test::rig_clock_ms(); });
        buffer.setSize(2, block);
    }

    // A factory preset as the render rig loads it.
    Host(int preset, int block_size, uint32_t clock_from = 0, double clock_rate = 1.0)
        : Host(tessmar_test::FactoryRig(preset, block_size).processor, block_size, clock_from, clock_rate)
    {
    }

    static float song(int channel, int64_t sample)
    {
        const double t = static_cast<double>(sample) / rate;
        return static_cast<float>(0.4 * std::sin(2.0 * M_PI * (channel == 0 ? 220.0 : 331.0) * t) +
                                  0.15 * std::sin(2.0 * M_PI * 1250.0 * t));
    }

    // Plays `seconds` from the current song position (advancing it while rolling); returns both
    // channels, interleaved.
    std::vector<float> run(double seconds)
    {
        std::vector<float> out;
        const auto frames = static_cast<int64_t>(std::llround(seconds * rate));
        for (int64_t done = 0; done < frames; done += block)
        {
            head.info.setIsPlaying(rolling);
            head.info.setTimeInSamples(position);
            head.info.setTimeInSeconds(static_cast<double>(position) / rate);
            head.info.setPpqPosition(static_cast<double>(position) / rate * 2.0 + beat_offset);
            head.info.setPpqPositionOfLastBarStart(std::floor(static_cast<double>(position) / rate / 2.0) * 4.0);
            buffer.setSize(2, block, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample(
                        ch, i, rolling && !live_throughout ? song(ch, later(position, i)) : standing(ch, elapsed + i));
            // The host's millisecond clock: its own start, and a pace other than the audio's (an
            // export runs faster than real time).
            elapsed += block;
            tessmar_test::rig_clock_ms() =
                clock_start + static_cast<uint32_t>(static_cast<double>(elapsed) * 1000.0 / rate * clock_pace);
            midi.clear();
            processor->processBlock(buffer, midi);
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    out.push_back(buffer.getSample(ch, i));
            if (rolling)
                position = later(position, block);
        }
        return out;
    }

    // What the track gives while the transport stands: silence, or live input (another tone, as
    // loud as the song).
    float standing(int channel, int64_t frame) const
    {
        if (!live_input && !live_throughout)
            return 0.0f;
        const double t = static_cast<double>(frame) / rate;
        return static_cast<float>(0.5 * std::sin(2.0 * M_PI * (channel == 0 ? 97.0 : 151.0) * t));
    }

    // This processor takes the state the other one holds, as a host restoring a session does.
    void take_state_of(Host& other)
    {
        juce::MemoryBlock state;
        other.processor->getStateInformation(state);
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }

    // The live input falls quiet for a moment, as a player stops before the song starts: the
    // effects still ring with it, but the start has no live sound to fade in from.
    void fall_quiet(double seconds = 0.01)
    {
        const bool live = live_input, throughout = live_throughout;
        live_input = live_throughout = false;
        run(seconds);
        live_input = live;
        live_throughout = throughout;
    }

    void stop_and_locate(int64_t to, double stand = 0.4, double after_locate = 0.2)
    {
        rolling = false;
        run(stand);
        position = to;
        run(after_locate);
        rolling = true;
    }

    std::unique_ptr<KALPAudioProcessor> processor;
    FakePlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int block;
    uint32_t clock_start;
    double clock_pace;
    int64_t elapsed = 0;
    int64_t position = 0;
    // Beats the host's position runs ahead of its samples at its tempo (as after a tempo change).
    double beat_offset = 0.0;
    bool rolling = false;
    bool live_input = false;
    bool live_throughout = false;
};

// Where two renders part: the first sample that differs in its bits (-1: none) and the largest
// difference.
struct Parting
{
    int64_t first = -1;
    double largest = 0.0;
};

Parting parting(const std::vector<float>& a, const std::vector<float>& b)
{
    Parting p;
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && p.first < 0)
            p.first = static_cast<int64_t>(i / 2);
        p.largest = std::max(p.largest, static_cast<double>(std::fabs(a[i] - b[i])));
    }
    return p;
}

// The default structure with one slot of `type` after its effects, switched on and fully wet,
// its other knobs at the catalogue's values (knobs 0) or drawn from seed `knobs`; the default preset
// loaded (as a new instance loads it).
std::unique_ptr<KALPAudioProcessor> with_slot(int type, int knobs = 0)
{
    auto doc = type >= 0 ? processor_test::structure_with(type, type) : processor_test::structure_with(0, -1);
    auto engine = std::make_unique<tessmar::RootEngine>(doc.get());
    Engine_FX* slot = nullptr;
    for (auto* child : *engine->root()->FX_CHAIN)
        if (child != nullptr && child->ENGINE_FX != nullptr && child->ENGINE_FX->FX_TYPE == type)
            slot = child->ENGINE_FX;
    const auto set = [](SG* g, float v)
    { g->data->SG_GUI_POS_CURRENT_IN = g->data->SG_GUI_POS_CURRENT_OUT = g->data->SG_GUI_POS_FOLLOW_OUT = v; };
    if (slot != nullptr && slot->SG_LIST != nullptr)
    {
        // A small seed's first draws are all near 0: spread the seeds.
        juce::Random random(static_cast<juce::int64>(knobs) * 0x9E3779B97F4A7C1LL);
        for (SG* g : *slot->SG_LIST)
            if (g->data->SG_IS_FX_ONOFF != 0 || g->data->SG_IS_FX_DRYWET != 0)
                set(g, 1.0f);
            else if (knobs != 0)
                set(g, random.nextFloat());
    }
    auto p = std::make_unique<KALPAudioProcessor>();
    p->set_engine(std::move(engine));
    juce::String folder, unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
    EXPECT_TRUE(p->load_preset_now(folder + "INIT.txt"));
    p->prepareToPlay(rate, 512);
    return p;
}

} // namespace

TEST(TransportRolls, EveryFactoryPresetRepeatsARollFromTheSamePosition)
{
    // From the song's start (on a beat) and from a position between two beats.
    const int64_t starts[] = { 0, 100000 };
    for (int preset = 0; preset < PRESET_BUNDLE_COUNT; ++preset)
        for (const int64_t start : starts)
        {
            SCOPED_TRACE(tessmar_test::factory_preset_name(preset) + " from sample " + juce::String(start));
            // Standing a while (past the start-up crossfade), then the first roll.
            Host a(preset, 512);
            a.run(0.7);
            a.position = start;
            a.rolling = true;
            const std::vector<float> first = a.run(3.0);
            // Stop, locate back, roll again.
            a.stop_and_locate(start);
            const Parting again = parting(first, a.run(3.0));
            EXPECT_EQ(again.first, -1) << "the second roll parts from the first by up to " << again.largest << " at "
                                       << again.first;

            // Another instance holding the same state, with another past and another clock.
            Host b(preset, 512, 987654, 7.5);
            b.take_state_of(a);
            b.run(0.9);
            b.position = start + 250000;
            b.rolling = true;
            b.run(1.3);
            b.stop_and_locate(start);
            const Parting other = parting(first, b.run(3.0));
            EXPECT_EQ(other.first, -1) << "the other instance's roll parts by up to " << other.largest;
        }
}

TEST(TransportRolls, EveryFactoryPresetSoundsTheSameInEveryHostBlockSize)
{
    // The modulation's timing follows the song, not the host's blocks: bit for bit, but where the
    // chaos morphs a curve that is heard. A curve's morph position is taken once per sub-block, and
    // a host block starts a sub-block: the presets whose chaos moves the level or the pan may part a
    // little (here within 0.02; over 30 s and from other song positions up to the figures that
    // BlockSizesOfAHeardMorph holds them to), far below the steps and ramps the blocks once made
    // (0.3 to 0.7).
    const int sizes[] = { 1, 2, 3, 7, 16, 17, 31, 32, 33, 48, 63, 64, 4096 };
    for (int preset = 0; preset < PRESET_BUNDLE_COUNT; ++preset)
    {
        const juce::String name = tessmar_test::factory_preset_name(preset);
        SCOPED_TRACE(name);
        const bool heard_morph = name.startsWith("CHAOS") && (name.contains("Level") || name.contains("Pan"));
        // 36 blocks of 4096 frames, about 3 s; the other sizes render a little more.
        const size_t values = 2 * 36 * 4096;
        const auto render = [preset, values](int block)
        {
            Host h(preset, block);
            h.rolling = true;
            std::vector<float> out = h.run(static_cast<double>(values / 2) / rate);
            out.resize(values);
            return out;
        };
        const std::vector<float> reference = render(512);
        for (const int size : sizes)
        {
            SCOPED_TRACE("blocks of " + std::to_string(size));
            const Parting p = parting(reference, render(size));
            if (heard_morph)
            {
                EXPECT_LE(p.largest, 0.02);
            }
            else
            {
                EXPECT_EQ(p.first, -1) << "parts by up to " << p.largest;
            }
        }
    }
}

// Every effect type in a slot of the default structure, at its catalogue's knob values and at
// knob values drawn at random: a roll from one position replays nothing of the last roll (no tail,
// no filter, oscillator, envelope or ramp state, nothing captured), in the same instance and in
// another one.
struct SlotCase
{
    int type;
    int knobs;
};

class EveryEffectType : public testing::TestWithParam<SlotCase>
{
};

TEST_P(EveryEffectType, RepeatsARollFromTheSamePosition)
{
    const SlotCase c = GetParam();
    const int64_t start = 100000;
    // Live input while the transport stands, up to a moment before the start, a short stop: nothing
    // the effect took in before may reach the roll.
    Host a(with_slot(c.type, c.knobs), 512);
    a.live_input = true;
    a.run(0.6); // past the start-up crossfade
    a.fall_quiet();
    a.position = start;
    a.rolling = true;
    const std::vector<float> first = a.run(1.5);
    a.stop_and_locate(start, 0.05, 0.01);
    a.rolling = false;
    a.fall_quiet();
    a.rolling = true;
    const Parting again = parting(first, a.run(1.5));
    EXPECT_EQ(again.first, -1) << "the second roll parts from the first by up to " << again.largest;

    Host b(with_slot(c.type, c.knobs), 512, 987654, 7.5);
    b.live_input = true;
    b.take_state_of(a);
    b.run(0.7);
    b.position = start + 250000;
    b.rolling = true;
    b.run(0.8);
    b.stop_and_locate(start, 0.02, 0.0);
    b.rolling = false;
    b.fall_quiet();
    b.rolling = true;
    const Parting other = parting(first, b.run(1.5));
    EXPECT_EQ(other.first, -1) << "the other instance's roll parts by up to " << other.largest;
}

std::vector<SlotCase> slot_cases()
{
    std::vector<SlotCase> cases;
    std::vector<int> knob_sets { 0, 1, 2, 3, 4, 5, 6, 7 };
    for (const int knobs : knob_sets)
        for (int t = 0; t < EffectType::count; ++t)
            if (!is_empty_effect_type(t))
                cases.push_back({ t, knobs });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TransportRolls, EveryEffectType, testing::ValuesIn(slot_cases()),
                         [](const testing::TestParamInfo<SlotCase>& row)
                         {
                             juce::String name;
                             _GET_FX_NAME(name, row.param.type);
                             const auto alnum = name.retainCharacters(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
                             return "type_" + std::to_string(row.param.type) + "_" + alnum.toStdString() +
                                    (row.param.knobs == 0 ? std::string("_defaults")
                                                          : "_knobs_" + std::to_string(row.param.knobs));
                         });

// A roll that starts at or near the last sample of the 64-bit range (the song position then holds at
// its end): every factory preset plays it finite, and a second roll from there repeats the first.
TEST(TransportRolls, ARollFromTheEndOfTheSongRangeRepeats)
{
    constexpr int64_t last = std::numeric_limits<int64_t>::max();
    for (int preset = 0; preset < PRESET_BUNDLE_COUNT; ++preset)
        for (const int64_t start : { last, last - 1, last - 100 })
        {
            SCOPED_TRACE(tessmar_test::factory_preset_name(preset) + " from " + juce::String(start));
            Host h(preset, 512);
            h.run(0.7);
            h.position = start;
            h.rolling = true;
            const std::vector<float> first = h.run(0.5);
            EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](float s) { return std::isfinite(s); }));
            h.stop_and_locate(start);
            const Parting again = parting(first, h.run(0.5));
            EXPECT_EQ(again.first, -1) << "the second roll parts from the first by up to " << again.largest;
        }
}

// A host whose beat runs ahead of its samples at its tempo (as after an earlier tempo change): the
// modulation follows the host's beat in every block size. Blocks of one sample take every beat from
// the host as it is; the others must agree with them.
TEST(TransportRolls, TheHostsBeatLeadsInEveryBlockSize)
{
    const int gauge = tessmar_test::factory_preset_index("GAUGE TEST 6dB");
    ASSERT_GE(gauge, 0);
    const size_t values = 2 * 30 * 4096; // about 2.6 s
    const auto render = [gauge, values](int block, double beat_offset)
    {
        Host h(gauge, block);
        h.beat_offset = beat_offset;
        h.rolling = true;
        std::vector<float> out = h.run(static_cast<double>(values / 2) / rate);
        out.resize(values);
        return out;
    };
    const std::vector<float> reference = render(512, 0.37);
    EXPECT_GT(parting(reference, render(512, 0.0)).largest, 0.1) << "the offset moves the gauge";
    for (const int size : { 1, 2, 3, 7, 16, 31, 63, 64, 65, 100, 127, 128, 129, 256, 1000, 4096 })
    {
        SCOPED_TRACE("blocks of " + std::to_string(size));
        const Parting p = parting(reference, render(size, 0.37));
        EXPECT_EQ(p.first, -1) << "parts by up to " << p.largest;
    }
}

// The engine's output comes in from the dry input over a few milliseconds at every transport start:
// what the engine adds to the song (output minus input) starts at nothing and moves from sample to
// sample no faster than the song itself does, at the first start and at one after a short stop
// (where the engine had been sounding, the output standing on the chain's modulation).
TEST(TransportRolls, ARollStartsFromTheDryInputWithoutAStep)
{
    for (const char* name : { "CHAOS FAST Level 6dB", "CHAOS FAST Pan Power", "GAUGE TEST 6dB" })
    {
        SCOPED_TRACE(name);
        const int preset = tessmar_test::factory_preset_index(name);
        ASSERT_GE(preset, 0);
        // A start where the song is loud, so a step in what the engine adds would show.
        int64_t start = 100000;
        while (std::fabs(Host::song(0, start)) < 0.4f)
            ++start;
        const float song_step = [start]
        {
            float s = 0.0f;
            for (int64_t i = start - 1; i < start + 2400; ++i)
                s = std::max(s, std::fabs(Host::song(0, i + 1) - Host::song(0, i)));
            return s;
        }();
        Host h(preset, 256);
        h.run(0.6);
        for (const int roll : { 0, 1 })
        {
            SCOPED_TRACE(roll == 0 ? "first start" : "after a short stop");
            if (roll == 1)
                h.stop_and_locate(start, 0.05, 0.01);
            h.position = start;
            h.rolling = true;
            const std::vector<float> out = h.run(0.05);
            float added_before = 0.0f; // silence in, silence out while the transport stands
            float largest = 0.0f;
            for (size_t i = 0; i < 2400; ++i)
            {
                const float added = out[2 * i] - Host::song(0, start + static_cast<int64_t>(i));
                if (i == 0)
                {
                    EXPECT_EQ(added, 0.0f) << "the first sample is the dry input";
                }
                largest = std::max(largest, std::fabs(added - added_before));
                added_before = added;
            }
            EXPECT_LE(largest, song_step);
            // The engine does come in: these presets move the level or the pan by decibels.
            EXPECT_GT(std::fabs(added_before), 0.01f);
        }
    }
}

// On live input the plug-in keeps playing while the transport stands (its modulation on its own
// clock): a start fades in from what it was playing, so at the start the output moves no faster
// than it does while standing or rolling; at the first start and at one after a short stop.
TEST(TransportRolls, AStartOnLiveInputDoesNotStep)
{
    for (const char* name : { "CHAOS FAST Level 6dB", "CHAOS FAST Pan Power", "GAUGE TEST 6dB" })
    {
        SCOPED_TRACE(name);
        const int preset = tessmar_test::factory_preset_index(name);
        ASSERT_GE(preset, 0);
        Host h(preset, 256);
        h.live_throughout = true;
        std::vector<float> out = h.run(1.0);
        const auto append = [&out](const std::vector<float>& more) { out.insert(out.end(), more.begin(), more.end()); };
        std::vector<size_t> starts;
        for (const int roll : { 0, 1 })
        {
            if (roll == 1)
            {
                h.rolling = false;
                append(h.run(0.3));
            }
            starts.push_back(out.size() / 2);
            h.position = 100000 + roll * 300000;
            h.rolling = true;
            append(h.run(0.5));
        }
        // The largest move from one sample to the next over frames from .. to.
        const auto largest_step = [&out](size_t from, size_t to)
        {
            float m = 0.0f;
            for (size_t i = from; i < to; ++i)
                for (size_t ch = 0; ch < 2; ++ch)
                    m = std::max(m, std::fabs(out[2 * i + ch] - out[2 * (i - 1) + ch]));
            return m;
        };
        const size_t fade = 240; // 5 ms at 48 kHz
        // Past the start-up crossfade while standing, and rolling once the start fade is over.
        const float pace = std::max({ largest_step(36000, starts[0] - 1), largest_step(starts[0] + fade, starts[1] - 1),
                                      largest_step(starts[1] + fade, out.size() / 2) });
        for (const size_t start : starts)
        {
            SCOPED_TRACE("start at frame " + std::to_string(start));
            EXPECT_LE(largest_step(start - 1, start + fade), pace);
        }
    }
}

namespace
{

juce::AudioProcessorParameter& chaos_seed(Host& h)
{
    for (auto* q : h.processor->getParameters())
        if (q->getName(100) == "Chaos Voro")
            return *q;
    ADD_FAILURE() << "no chaos seed parameter";
    return *h.processor->getParameters().getFirst();
}

// The last sample at which two renders differ in their bits, -1 when none does.
int64_t last_parting(const std::vector<float>& a, const std::vector<float>& b)
{
    int64_t last = -1;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            last = static_cast<int64_t>(i / 2);
    return last;
}

} // namespace

// The chaos seed a host gives, by automation or in a state, makes the walk repeat: two instances
// that drew other seeds at start-up and have other pasts walk bit for bit alike once they hold one
// seed at one song position. A seed changed during a roll glides out of what each instance played
// before for a few milliseconds; from there on the two are alike too.
TEST(TransportRolls, TheChaosSeedAHostGivesMakesTheWalkRepeat)
{
    const int preset = tessmar_test::factory_preset_index("CHAOS FAST Level 6dB");
    ASSERT_GE(preset, 0);
    constexpr float seed = 0.42f;
    constexpr int64_t start = 100000;
    enum class Given
    {
        automation_while_rolling,
        automation_while_standing,
        state
    };
    for (const Given given : { Given::automation_while_rolling, Given::automation_while_standing, Given::state })
    {
        SCOPED_TRACE(given == Given::automation_while_rolling    ? "automation while rolling"
                     : given == Given::automation_while_standing ? "automation while standing"
                                                                 : "state");
        Host a(preset, 512);
        Host b(preset, 512, 987654, 7.5);
        juce::Random other(12345);
        static_cast<tessmar::RootEngine*>(b.processor->get_engine())->randomise_chaos_seeds(other);
        ASSERT_NE(chaos_seed(a).getValue(), chaos_seed(b).getValue());
        a.run(0.7);
        b.run(0.9);
        if (given == Given::automation_while_rolling)
        {
            a.position = b.position = start;
            a.rolling = b.rolling = true;
            const Parting drawn = parting(a.run(1.0), b.run(1.0));
            EXPECT_GT(drawn.largest, 0.05) << "the seeds the instances drew walk alike";
            chaos_seed(a).setValueNotifyingHost(seed);
            chaos_seed(b).setValueNotifyingHost(seed);
            const std::vector<float> ra = a.run(3.0);
            const std::vector<float> rb = b.run(3.0);
            EXPECT_LT(last_parting(ra, rb), static_cast<int64_t>(0.01 * rate));
            continue;
        }
        chaos_seed(a).setValueNotifyingHost(seed);
        if (given == Given::automation_while_standing)
            chaos_seed(b).setValueNotifyingHost(seed);
        a.run(0.2);
        if (given == Given::state)
            b.take_state_of(a);
        b.run(0.5);
        EXPECT_EQ(chaos_seed(b).getValue(), chaos_seed(a).getValue());
        a.position = b.position = start;
        a.rolling = b.rolling = true;
        const Parting p = parting(a.run(3.0), b.run(3.0));
        EXPECT_EQ(p.first, -1) << "the rolls part by up to " << p.largest;
    }
}

// A structure with a delay: a play start clears the delay's memory, and what enters it then comes in
// with the start fade, so the first echo and each one after it grow in instead of stepping (the
// delay's memory held silence, then the input at full level from one sample to the next); the echoes
// of what the plug-in played on its own clock while the host stood go over the fade too. On live
// input (a player through the start, or one who comes in a moment before it) and on a track that
// plays from a loud moment with silence while the transport stands: what the delay adds to its input
// never moves from one sample to the next by more than the input itself does, at the start or at any
// echo; a delay of the library's, and the program's own (at its catalogue's few milliseconds) on a
// track.
TEST(TransportRolls, EchoesOfAStartDoNotStep)
{
    struct Case
    {
        int type;
        bool live;
        bool echoing = false; // the delay sounds with the live input while the host stands
    };
    const Case cases[] = { { EffectType::vkt_delay, true, true },
                           { EffectType::vkt_delay, true },
                           { EffectType::vkt_delay, false },
                           { EffectType::delay, false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) +
                     (!c.live     ? ", a track"
                      : c.echoing ? ", live input, echoing"
                                  : ", live input"));
        Host h(with_slot(c.type), 256);
        h.live_throughout = c.live;
        std::vector<float> stood = h.run(0.6);
        // Or what the plug-in played while standing has died away before the start.
        if (!c.echoing)
            h.fall_quiet(2.5);
        h.position = 100000;
        // The start where the input is loud: a delay line that jumped from silence to it would step.
        if (c.live)
            do
                stood = h.run(static_cast<double>(h.block) / rate);
            while (std::fabs(h.standing(0, h.elapsed)) < 0.45f);
        else
            while (std::fabs(Host::song(0, h.position)) < 0.45f)
                ++h.position;
        const int64_t start = h.elapsed;
        const int64_t song_start = h.position;
        // What the delay hears, by the frame of the run.
        const auto input = [&](int ch, int64_t frame)
        {
            if (frame < start)
                return c.live ? h.standing(ch, frame) : 0.0f;
            return c.live ? h.standing(ch, frame) : Host::song(ch, song_start + frame - start);
        };
        h.rolling = true;
        const std::vector<float> out = h.run(1.2);
        float input_step = 0.0f, added_step = 0.0f, added_largest = 0.0f;
        int64_t at = 0;
        // From the last sample the plug-in played standing on.
        float added_before[2] = { stood[stood.size() - 2] - input(0, start - 1),
                                  stood[stood.size() - 1] - input(1, start - 1) };
        for (size_t i = 0; i < out.size() / 2; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const int64_t frame = start + static_cast<int64_t>(i);
                const float x = input(ch, frame);
                // (A track that starts mid-song steps itself at the start: its own motion is what follows.)
                if (i > 0)
                    input_step = std::max(input_step, std::fabs(x - input(ch, frame - 1)));
                const float added = out[2 * i + static_cast<size_t>(ch)] - x;
                if (std::fabs(added - added_before[ch]) > added_step)
                {
                    added_step = std::fabs(added - added_before[ch]);
                    at = static_cast<int64_t>(i);
                }
                added_before[ch] = added;
                added_largest = std::max(added_largest, std::fabs(added));
            }
        EXPECT_LE(added_step, input_step) << "at " << static_cast<double>(at) * 1000.0 / rate << " ms after the start";
        // The delay is heard.
        EXPECT_GT(added_largest, 0.1f);
    }
}

// How far the two presets whose chaos moves a heard curve the most lie from blocks of 512 over 30 s
// of a roll, as the README gives it (to its last digit): for the chaos seeds and song positions
// whose rolls part the most among the forty-eight measured (eight seeds, the one an instance draws
// among them, at six positions each), at the block sizes where the largest parting of fourteen (1 to
// 4096 samples) fell. The peak may come anywhere in the 30 s.
struct HeardMorphCase
{
    const char* preset;
    float seed; // the chaos seed a host gives; below 0: the one the rig draws
    int64_t start;
    double bound;
};

class BlockSizesOfAHeardMorph : public testing::TestWithParam<HeardMorphCase>
{
};

TEST_P(BlockSizesOfAHeardMorph, LieWithinTheReadmesFigureOver30Seconds)
{
    const HeardMorphCase c = GetParam();
    const int preset = tessmar_test::factory_preset_index(c.preset);
    ASSERT_GE(preset, 0);
    const size_t values = 2 * static_cast<size_t>(30.0 * rate);
    const auto render = [preset, values, &c](int block)
    {
        Host h(preset, block);
        if (c.seed >= 0.0f)
            chaos_seed(h).setValueNotifyingHost(c.seed);
        h.position = c.start;
        h.rolling = true;
        std::vector<float> out = h.run(static_cast<double>(values / 2) / rate);
        out.resize(values);
        return out;
    };
    const std::vector<float> reference = render(512);
    for (const int size : { 1, 7, 65, 127, 129, 1000 })
    {
        SCOPED_TRACE("blocks of " + std::to_string(size));
        EXPECT_LE(parting(reference, render(size)).largest, c.bound);
    }
}

std::vector<HeardMorphCase> heard_morph_cases()
{
    const char* const level = "CHAOS FAST Level 6dB";
    const char* const pan = "CHAOS FAST Pan Power";
    // The README's 0.060 and 0.035, to their last digit.
    return {
        { level, 0.77f, 4368000, 0.0605 }, { level, 0.05f, 1234567, 0.0605 }, { level, -1.0f, 777777, 0.0605 },
        { level, 0.77f, 7919, 0.0605 },    { level, -1.0f, 7919, 0.0605 },    { level, 0.25f, 0, 0.0605 },
        { pan, 0.05f, 100000, 0.0355 },    { pan, 0.9f, 0, 0.0355 },          { pan, 0.9f, 100000, 0.0355 },
        { pan, -1.0f, 777777, 0.0355 },    { pan, 0.42f, 777777, 0.0355 },    { pan, 0.42f, 0, 0.0355 },
    };
}

INSTANTIATE_TEST_SUITE_P(TransportRolls, BlockSizesOfAHeardMorph, testing::ValuesIn(heard_morph_cases()),
                         [](const testing::TestParamInfo<HeardMorphCase>& row)
                         {
                             const auto alnum =
                                 juce::String(row.param.preset)
                                     .retainCharacters(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
                             const juce::String seed = row.param.seed < 0.0f
                                                           ? "drawn"
                                                           : juce::String(juce::roundToInt(row.param.seed * 100.0f));
                             return (alnum + "_seed_" + seed + "_from_" + juce::String(row.param.start)).toStdString();
                         });
