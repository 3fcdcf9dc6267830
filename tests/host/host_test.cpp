// The built plug-in, loaded through JUCE's plug-in hosting as a DAW would load it.
#include "initial_preset.h"
#include "message_dispatch.h"
#include "plugin_host.h"
#include "test_home.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
// The copy of lilv that JUCE's hosting carries (linked with it).
#include <juce_audio_processors/format_types/LV2_SDK/lilv/lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Set = juce::AudioChannelSet;

constexpr const char* kLv2Uri = "https://torv-audio.example/plugins/tessmar";

// Loads one of the plug-in's own bundles and checks that the plug-in loaded is this one.
std::unique_ptr<juce::AudioPluginInstance> load(const juce::String& bundle, double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto p = tessmar_host::load_plugin(juce::File(bundle), rate, block, error);
    EXPECT_NE(p, nullptr) << error;
    if (p == nullptr)
        return p;
    EXPECT_EQ(p->getName(), "TORV Tessmar");
    if (bundle.endsWith(".lv2"))
    {
        EXPECT_EQ(p->getPluginDescription().fileOrIdentifier, kLv2Uri);
    }
    return p;
}

// Another vendor's LV2 plug-ins are installed for the user in every run of these tests, as on a
// musician's system: the LV2 host knows them besides the plug-in's own, and lists them first.
class OtherVendorInstalled : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const juce::File user_lv2(juce::String(tessmar_test::fresh_home()) + "/.lv2");
        ASSERT_TRUE(user_lv2.createDirectory());
        ASSERT_TRUE(juce::File(TESSMAR_OTHER_LV2_BUNDLE).copyDirectoryTo(user_lv2.getChildFile("other-vendor.lv2")));
    }
};

[[maybe_unused]] const auto* const other_vendor_installed =
    ::testing::AddGlobalTestEnvironment(new OtherVendorInstalled);

juce::AudioProcessor::BusesLayout layout_of(const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

// Renders a sine through the plug-in in blocks of `block` samples; returns the largest deviation of
// the output from the input over `total` samples after the half-second start-up crossfade, and
// whether everything stayed finite.
struct RenderResult
{
    float max_error = 0.0f;
    bool finite = true;
};

RenderResult render_sine(juce::AudioPluginInstance& p, double rate, int block, int total)
{
    tessmar_host::SimplePlayHead head;
    head.sample_rate = rate;
    p.setPlayHead(&head);
    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
    RenderResult r;
    juce::AudioBuffer<float> buf(2, block);
    juce::MidiBuffer midi;
    const int warm = static_cast<int>(rate * 0.55); // the crossfade's level is summed in float: some margin
    for (int pos = 0; pos < warm + total; pos += block)
    {
        const int n = std::min(block, warm + total - pos);
        buf.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float s = 0.5f * std::sin(0.05f * static_cast<float>(pos + i));
            buf.setSample(0, i, s);
            buf.setSample(1, i, -s);
        }
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
        head.sample_position = pos;
        p.processBlock(buf, midi);
        for (int i = 0; i < n; ++i)
        {
            const float s = 0.5f * std::sin(0.05f * static_cast<float>(pos + i));
            for (int ch = 0; ch < 2; ++ch)
            {
                const float y = buf.getSample(ch, i);
                r.finite = r.finite && std::isfinite(y);
                if (pos + i >= warm)
                    r.max_error = std::max(r.max_error, std::abs(y - (ch == 0 ? s : -s)));
            }
        }
    }
    p.releaseResources();
    p.setPlayHead(nullptr);
    return r;
}

juce::MemoryBlock state_of(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock m;
    p.getStateInformation(m);
    return m;
}

// A state block in the plug-in's own format, complete enough that the plug-in writes it back
// byte for byte once it has taken it.
juce::MemoryBlock preset_block(const juce::String& name, int height)
{
    juce::XmlElement root("PRESET");
    auto* data = root.createNewChildElement("Preset_Data");
    data->setAttribute("SHO", 1);
    data->setAttribute("GUIH", height);
    data->setAttribute("LP", name);
    data->setAttribute("FV", 0);
    // "Level Amplitude" at half its range.
    data->createNewChildElement("PR12")->setAttribute("PA", 50000);
    juce::MemoryBlock m;
    juce::AudioProcessor::copyXmlToBinary(root, m);
    return m;
}

// What a state block says about the values preset_block sets: name, editor height, "Level Amplitude".
struct StateSummary
{
    juce::String name;
    int height = -1;
    int amplitude = -1;
    bool operator==(const StateSummary& o) const
    {
        return name == o.name && height == o.height && amplitude == o.amplitude;
    }
};

std::ostream& operator<<(std::ostream& os, const StateSummary& s)
{
    return os << "{" << s.name << ", " << s.height << ", " << s.amplitude << "}";
}

StateSummary summary_of(const juce::MemoryBlock& block)
{
    StateSummary s;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    const auto* data = xml != nullptr ? xml->getChildByName("Preset_Data") : nullptr;
    if (data == nullptr)
        return s;
    s.name = data->getStringAttribute("LP");
    s.height = data->getIntAttribute("GUIH", 0);
    if (const auto* pr = data->getChildByName("PR12"))
        s.amplitude = pr->getIntAttribute("PA", 0);
    return s;
}

// The plug-in's own state, read through the hosting format.
juce::MemoryBlock own_state_of(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock m;
    juce::String error;
    EXPECT_TRUE(tessmar_host::get_plugin_state(p, m, error)) << error;
    return m;
}

juce::AudioProcessorParameter* param_named(juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* q : p.getParameters())
        if (q->getName(100) == name)
            return q;
    return nullptr;
}

// RMS of the output after the start-up crossfade, per 4096-sample window.
std::vector<float> render_levels(juce::AudioPluginInstance& p, double rate, int seconds,
                                 const std::function<void(int)>& automate = {})
{
    tessmar_host::SimplePlayHead head;
    head.sample_rate = rate;
    p.setPlayHead(&head);
    p.setRateAndBufferSizeDetails(rate, 512);
    p.prepareToPlay(rate, 512);
    juce::AudioBuffer<float> buf(2, 512);
    juce::MidiBuffer midi;
    std::vector<float> levels;
    double sum = 0;
    int count = 0;
    const int total = static_cast<int>(rate) * seconds;
    for (int pos = 0; pos < total; pos += 512)
    {
        if (automate)
            automate(pos);
        for (int i = 0; i < 512; ++i)
        {
            const float s = 0.5f * std::sin(0.05f * static_cast<float>(pos + i));
            buf.setSample(0, i, s);
            buf.setSample(1, i, s);
        }
        midi.clear();
        head.sample_position = pos;
        p.processBlock(buf, midi);
        if (pos < rate * 0.6)
            continue;
        for (int i = 0; i < 512; ++i)
            sum +=
                double(buf.getSample(0, i)) * buf.getSample(0, i) + double(buf.getSample(1, i)) * buf.getSample(1, i);
        count += 1024;
        if (count >= 8192)
        {
            levels.push_back(static_cast<float>(std::sqrt(sum / count)));
            sum = 0;
            count = 0;
        }
    }
    p.releaseResources();
    p.setPlayHead(nullptr);
    return levels;
}

} // namespace

TEST(HostVst3, BusesMidiAndIdentity)
{
    auto p = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "TORV Tessmar");
    EXPECT_EQ(p->getPluginDescription().manufacturerName, "TORV Audio");
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(p->acceptsMidi());
    EXPECT_TRUE(p->producesMidi());
    EXPECT_EQ(p->getLatencySamples(), 0);
    EXPECT_EQ(p->getTailLengthSeconds(), 0.0);
    // JUCE exposes a program list to VST3 hosts only for more than one program.

    struct Row
    {
        Set in, out;
        bool ok;
    };
    const Row rows[] = { { Set::mono(), Set::mono(), true },
                         { Set::mono(), Set::stereo(), true },
                         { Set::stereo(), Set::stereo(), true },
                         { Set::stereo(), Set::mono(), false },
                         { Set::create5point1(), Set::create5point1(), false } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE((r.in.getDescription() + " -> " + r.out.getDescription()).toStdString());
        EXPECT_EQ(p->checkBusesLayoutSupported(layout_of(r.in, r.out)), r.ok);
    }
}

// The rates and block sizes a host validator plays, from 8 kHz to 384 kHz and from one sample to
// 4096, in either format: the sound passes through, and the state a host saves after playing comes
// back unchanged in another instance prepared the same way.
TEST(HostState, OddBlockSizesAtEveryRatePassTheSoundThroughAndKeepTheState)
{
    for (const char* bundle : { TESSMAR_VST3_BUNDLE, TESSMAR_LV2_BUNDLE })
    {
        auto p = load(bundle);
        auto other = load(bundle);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(other, nullptr);
        juce::String error;
        ASSERT_TRUE(tessmar_host::set_plugin_state(*p, preset_block("Rates", 480), error)) << error;
        for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
            for (int block : { 1, 63, 64, 65, 4096 })
            {
                SCOPED_TRACE(juce::String(bundle) + ", " + juce::String(rate) + " Hz, block " + juce::String(block));
                const auto r = render_sine(*p, rate, block, block == 1 ? 2000 : 3 * block + 17);
                EXPECT_TRUE(r.finite);
                // With no effect engine attached the processor is a straight wire once it has started.
                EXPECT_EQ(r.max_error, 0.0f);

                const auto saved = own_state_of(*p);
                EXPECT_EQ(summary_of(saved).name, "Rates");
                other->setRateAndBufferSizeDetails(rate, block);
                other->prepareToPlay(rate, block);
                ASSERT_TRUE(tessmar_host::set_plugin_state(*other, saved, error)) << error;
                EXPECT_EQ(own_state_of(*other), saved);
                other->releaseResources();
            }
    }
}

// The host parameters the default structure gives, in the order the host sees them (ascending host
// index; equal indices in structure order): name, number of choices (0: a 0..100 float parameter)
// and normalised default.
struct ParamRow
{
    const char* name;
    int choices;
    float def;
};

const ParamRow kParams[] = {
    { "Morph", 0, 0.5f },
    { "Retime Rate", 25, 0.5f },
    { "Reset Chaos", 2, 1.0f },
    { "Chaos Reset", 2, 0.0f },
    { "Tess Level", 2, 0.0f },
    { "Tess Pan", 2, 0.0f },
    { "Tess Midi", 2, 0.0f },
    { "Level Amplitude", 0, 1.0f },
    { "Slide Up", 0, 0.3f },
    { "Pan Amplitude", 0, 0.5f },
    { "Slide Down", 0, 0.3f },
    { "Midi Amplitude", 0, 0.5f },
    { "Out Ch", 16, 0.0f },
    { "Out Cc", 128, 1.0f / 127.0f },
    { "Display", 4, 0.0f },
    { "Tess In", 2, 0.0f },
    { "Main", 0, 1.0f },
    { "Tess Out", 2, 0.0f },
    { "Rate Visualizer", 25, 0.5f },
    { "Center", 0, 0.5f },
    { "Chaos Bypass", 2, 0.0f },
    { "Chaos Voro", 100, 0.0f },
    { "Pan Law", 4, 0.0f },
    { "Test Gauge", 2, 0.0f },
    { "Gauge Rate", 25, 0.5f },
    { "Manual Activate", 2, 0.0f },
    { "Manual Gauge Value", 0, 0.5f },
    { "X 2", 2, 0.0f },
};

TEST(HostVst3, ParametersFollowTheStructure)
{
    auto p = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    // The wrapper's own parameters (bypass, MIDI controllers) follow the plug-in's.
    ASSERT_GT(params.size(), static_cast<int>(std::size(kParams)));
    EXPECT_EQ(params[static_cast<int>(std::size(kParams))]->getName(100), "Bypass");
    for (size_t i = 0; i < std::size(kParams); ++i)
    {
        const ParamRow& row = kParams[i];
        SCOPED_TRACE(row.name);
        auto* q = params[static_cast<int>(i)];
        EXPECT_EQ(q->getName(100), row.name);
        // VST3 carries the string ID as its hash: the ID is the name.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(q);
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hosted->getParameterID(),
                  juce::String(static_cast<int>(juce::String(row.name).hashCode() & 0x7fffffff)));
        EXPECT_EQ(q->isDiscrete(), row.choices > 0);
        if (row.choices > 0)
        {
            EXPECT_EQ(q->getNumSteps(), row.choices);
        }
        EXPECT_NEAR(q->getDefaultValue(), row.def, 1e-5f);
    }
    // The chaos seed is drawn anew by every instance; its value text is one of its choices.
    EXPECT_TRUE(param_named(*p, "Chaos Voro")->getCurrentValueAsText().containsOnly("0123456789"));
    EXPECT_EQ(param_named(*p, "Main")->getCurrentValueAsText(), "0.0 dB");
    EXPECT_EQ(param_named(*p, "Level Amplitude")->getCurrentValueAsText(), "3.000 dB");
}

TEST(HostVst3, AutomatingChaosBypassChangesTheSound)
{
    auto p = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(p, nullptr);
    auto* level = param_named(*p, "Tess Level");
    auto* bypass = param_named(*p, "Chaos Bypass");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(bypass, nullptr);
    level->setValue(1.0f);
    // The host switches the bypass on halfway, between two blocks, as its automation would.
    const double rate = 48000.0;
    const auto levels = render_levels(*p, rate, 8,
                                      [&](int pos)
                                      {
                                          if (pos >= 4 * static_cast<int>(rate))
                                              bypass->setValue(1.0f);
                                      });
    ASSERT_GT(levels.size(), 40u);
    const size_t half = levels.size() / 2;
    const auto [lo1, hi1] = std::minmax_element(levels.begin(), levels.begin() + static_cast<long>(half));
    const auto [lo2, hi2] = std::minmax_element(levels.begin() + static_cast<long>(half) + 2, levels.end());
    // Chaos on the level moves it by decibels; bypassed, the sine comes through at its own level.
    EXPECT_GT(*hi1 / *lo1, 1.3f);
    EXPECT_LT(*hi2 / *lo2, 1.01f);
    EXPECT_NEAR(*lo2, 0.3535f, 0.002f);
    for (float l : levels)
        EXPECT_TRUE(std::isfinite(l));
}

namespace
{

// How a rendered sine moves: the range of its windowed level, how quickly the level moves (mean
// step between windows), the widest left/right balance and the MIDI controllers the plug-in sent.
struct Motion
{
    float range_db = 0.0f;
    float step_db = 0.0f;
    float balance_db = 0.0f;
    int controllers = 0;
    int repeated_controllers = 0; // sent with the value the controller's previous message had
    bool finite = true;
};

Motion render_motion(juce::AudioPluginInstance& p, double seconds)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    tessmar_host::SimplePlayHead head;
    head.sample_rate = rate;
    p.setPlayHead(&head);
    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
    juce::AudioBuffer<float> buf(2, block);
    juce::MidiBuffer midi;
    Motion m;
    std::map<int, int> last_value; // by channel and controller
    std::vector<float> level;
    double sum[2] = {};
    int count = 0;
    float lo = 1e9f, hi = 0.0f;
    const int total = static_cast<int>(rate * seconds);
    for (int pos = 0; pos < total; pos += block)
    {
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buf.setSample(ch, i, 0.5f * std::sin(0.05f * static_cast<float>(pos + i)));
        midi.clear();
        head.sample_position = pos;
        p.processBlock(buf, midi);
        for (const auto event : midi)
        {
            const auto message = event.getMessage();
            if (!message.isController())
                continue;
            ++m.controllers;
            const int key = message.getChannel() * 128 + message.getControllerNumber();
            const auto [at, fresh] = last_value.try_emplace(key, message.getControllerValue());
            if (!fresh)
            {
                m.repeated_controllers += at->second == message.getControllerValue() ? 1 : 0;
                at->second = message.getControllerValue();
            }
        }
        if (pos < rate * 0.6)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float y = buf.getSample(ch, i);
                m.finite = m.finite && std::isfinite(y);
                sum[ch] += double(y) * y;
            }
        if ((count += block) < 4096)
            continue;
        const float l = static_cast<float>(std::sqrt(sum[0] / count)),
                    r = static_cast<float>(std::sqrt(sum[1] / count));
        const float both = std::sqrt(0.5f * (l * l + r * r));
        level.push_back(20.0f * std::log10(both));
        m.balance_db = std::max(m.balance_db, std::abs(20.0f * std::log10(l / r)));
        lo = std::min(lo, both);
        hi = std::max(hi, both);
        sum[0] = sum[1] = 0.0;
        count = 0;
    }
    p.releaseResources();
    p.setPlayHead(nullptr);
    m.range_db = 20.0f * std::log10(hi / lo);
    for (size_t i = 1; i < level.size(); ++i)
        m.step_db += std::abs(level[i] - level[i - 1]) / static_cast<float>(level.size() - 1);
    return m;
}

} // namespace

TEST(HostVst3, FactoryPresetsSoundAsTheirNamesSay)
{
    const char* const names[] = {
        "INIT",
        "CHAOS FAST Level 1dB",
        "CHAOS FAST Level 2dB",
        "CHAOS FAST Level 3dB",
        "CHAOS FAST Level 6dB",
        "CHAOS FAST Pan Power",
        "CHAOS MIDI",
        "CHAOS SLOW Level 1dB",
        "CHAOS SLOW Level 2dB",
        "CHAOS SLOW Level 3dB",
        "CHAOS SLOW Level 6dB",
        "CHAOS SLOW Pan Power",
        "GAUGE TEST 3dB",
        "GAUGE TEST 6dB",
    };
    // The first instance writes the factory presets; each later one starts with one of them as its
    // initial preset, as a user who saved it over "INIT" would find it.
    auto first = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(first, nullptr);
    first.reset();
    const tessmar_host_test::InitialPreset initial;
    ASSERT_TRUE(initial.ready());

    std::map<juce::String, Motion> got;
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(initial.use(name));
        auto p = load(TESSMAR_VST3_BUNDLE);
        ASSERT_NE(p, nullptr);
        // The host sees the switches the name speaks of.
        const juce::String n(name);
        EXPECT_EQ(param_named(*p, "Tess Level")->getValue(), n.contains("Level") || n.contains("GAUGE") ? 1.0f : 0.0f);
        EXPECT_EQ(param_named(*p, "Tess Pan")->getValue(), n.contains("Pan") ? 1.0f : 0.0f);
        EXPECT_EQ(param_named(*p, "Tess Midi")->getValue(), n.contains("MIDI") ? 1.0f : 0.0f);
        EXPECT_EQ(param_named(*p, "Test Gauge")->getValue(), n.contains("GAUGE") ? 1.0f : 0.0f);
        EXPECT_EQ(param_named(*p, "X 2")->getValue(), n.contains("6dB") ? 1.0f : 0.0f);
        // The chaos seed the instance drew at start-up chooses the walk: the same one for every
        // preset and run, so the comparisons below compare speeds, not walks.
        param_named(*p, "Chaos Voro")->setValueNotifyingHost(0.0f);
        got[name] = render_motion(*p, 12.0);
        EXPECT_TRUE(got[name].finite);
    }

    // INIT leaves the sine alone.
    EXPECT_LT(got["INIT"].range_db, 0.1f);
    EXPECT_LT(got["INIT"].balance_db, 0.1f);
    // Level chaos: more decibels in the name, more movement; fast moves quicker for its range.
    const char* const steps[] = { "1dB", "2dB", "3dB", "6dB" };
    for (const juce::String speed : { "FAST", "SLOW" })
    {
        SCOPED_TRACE(speed);
        float previous = 0.2f;
        for (const char* db : steps)
        {
            const Motion& m = got["CHAOS " + speed + " Level " + db];
            EXPECT_GT(m.range_db, previous) << db;
            EXPECT_LT(m.balance_db, 0.1f) << db;
            previous = m.range_db;
        }
        EXPECT_GT(got["CHAOS " + speed + " Level 6dB"].range_db, 1.6f * got["CHAOS " + speed + " Level 3dB"].range_db);
        // The power pan law moves the sound between the sides at a steady level.
        const Motion& pan = got["CHAOS " + speed + " Pan Power"];
        EXPECT_GT(pan.balance_db, 6.0f);
        EXPECT_LT(pan.range_db, 0.1f);
    }
    for (const char* db : steps)
    {
        const Motion& fast = got["CHAOS FAST Level " + juce::String(db)];
        const Motion& slow = got["CHAOS SLOW Level " + juce::String(db)];
        // Both carry the chaos walk at their own speed on top of the main LFO's steady cycle.
        EXPECT_GT(fast.step_db / fast.range_db, 1.2f * slow.step_db / slow.range_db) << db;
        EXPECT_GT(fast.step_db, 1.2f * slow.step_db) << db;
    }
    // Chaos on MIDI sends controllers and leaves the sound alone; a controller is sent only when its
    // value changes.
    EXPECT_GT(got["CHAOS MIDI"].controllers, 100);
    EXPECT_EQ(got["CHAOS MIDI"].repeated_controllers, 0);
    std::printf("[ measured ] CHAOS MIDI: %d controller messages in 12 s\n", got["CHAOS MIDI"].controllers);
    EXPECT_LT(got["CHAOS MIDI"].range_db, 0.1f);
    EXPECT_LE(got["INIT"].controllers, 1);
    // The gauge's sine test moves the level by its own amount.
    EXPECT_GT(got["GAUGE TEST 3dB"].range_db, 2.0f);
    EXPECT_GT(got["GAUGE TEST 6dB"].range_db, 1.6f * got["GAUGE TEST 3dB"].range_db);
}

TEST(HostState, AGivenStateReachesThePluginInEveryFormat)
{
    for (const char* bundle : { TESSMAR_VST3_BUNDLE, TESSMAR_LV2_BUNDLE })
    {
        SCOPED_TRACE(bundle);
        auto p = load(bundle);
        ASSERT_NE(p, nullptr);
        const auto given = preset_block("Host Test", 480);
        ASSERT_NE(summary_of(own_state_of(*p)), summary_of(given));
        juce::String error;
        ASSERT_TRUE(tessmar_host::set_plugin_state(*p, given, error)) << error;
        EXPECT_EQ(summary_of(own_state_of(*p)), summary_of(given));
        // The loaded value is published back to the host.
        if (juce::String(bundle).endsWith(".vst3"))
        {
            EXPECT_NEAR(param_named(*p, "Level Amplitude")->getValue(), 0.5f, 1e-4f);
        }
    }
}

TEST(HostVst3, StateRoundTripsAndBadBlocksKeepThePreviousState)
{
    auto a = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(a, nullptr);
    juce::String error;
    const auto given = preset_block("Host Test", 480);
    ASSERT_TRUE(tessmar_host::set_plugin_state(*a, given, error)) << error;
    const auto blob = state_of(*a);

    // The host's own saved form goes back unchanged, every stored value included.
    auto b = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(state_of(*b), blob);
    b->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(state_of(*b), blob);
    EXPECT_EQ(summary_of(own_state_of(*b)), summary_of(given));

    // Bad blocks reach the plug-in itself (wrapped as the host expects) and change nothing.
    juce::MemoryBlock truncated(given.getData(), given.getSize() / 3);
    const char garbage[] = "\x01\x02garbage";
    for (const auto& bad : { juce::MemoryBlock(), truncated, juce::MemoryBlock(garbage, sizeof(garbage)) })
    {
        const auto own = own_state_of(*b);
        ASSERT_TRUE(tessmar_host::set_plugin_state(*b, bad, error)) << error;
        EXPECT_EQ(own_state_of(*b), own);
        b->setStateInformation(bad.getData(), static_cast<int>(bad.getSize()));
        EXPECT_EQ(own_state_of(*b), own);
        const auto r = render_sine(*b, 48000.0, 64, 640);
        EXPECT_TRUE(r.finite);
        EXPECT_EQ(r.max_error, 0.0f);
    }
}

// INIT passes audio at unity from the first block: a new instance, and one that has just taken a
// saved session, keep a constant tone's level within 0.1 dB in every 25 ms window of their first
// second, through either format.
TEST(HostState, InitKeepsTheLevelFromTheFirstBlockOfANewOrLoadedInstance)
{
    juce::MemoryBlock session;
    {
        auto p = load(TESSMAR_VST3_BUNDLE);
        ASSERT_NE(p, nullptr);
        render_sine(*p, 48000.0, 512, 48000); // a session that has played
        session = own_state_of(*p);
    }
    struct Case
    {
        const char* bundle;
        bool loaded;
    };
    for (const Case c : { Case { TESSMAR_VST3_BUNDLE, false }, Case { TESSMAR_VST3_BUNDLE, true },
                          Case { TESSMAR_LV2_BUNDLE, false }, Case { TESSMAR_LV2_BUNDLE, true } })
    {
        SCOPED_TRACE(std::string(c.bundle) + (c.loaded ? ", session loaded" : ", new"));
        auto p = load(c.bundle);
        ASSERT_NE(p, nullptr);
        juce::String error;
        if (c.loaded)
        {
            ASSERT_TRUE(tessmar_host::set_plugin_state(*p, session, error)) << error;
        }
        tessmar_host::SimplePlayHead head;
        head.sample_rate = 48000.0;
        p->setPlayHead(&head);
        p->setRateAndBufferSizeDetails(48000.0, 512);
        p->prepareToPlay(48000.0, 512);
        std::vector<float> in, out;
        juce::AudioBuffer<float> buf(2, 512);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < 48000; pos += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float s =
                    0.2f * std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * float(pos + i) / 48000.0f);
                in.push_back(s);
                buf.setSample(0, i, s);
                buf.setSample(1, i, s);
            }
            midi.clear();
            head.sample_position = pos;
            p->processBlock(buf, midi);
            out.insert(out.end(), buf.getReadPointer(0), buf.getReadPointer(0) + 512);
        }
        p->releaseResources();
        p->setPlayHead(nullptr);
        constexpr size_t window = 1200; // 25 ms
        for (size_t w = 0; w + window <= in.size(); w += window)
        {
            double e_in = 0.0, e_out = 0.0;
            for (size_t i = w; i < w + window; ++i)
            {
                e_in += double(in[i]) * in[i];
                e_out += double(out[i]) * out[i];
            }
            ASSERT_NEAR(10.0 * std::log10(e_out / e_in), 0.0, 0.1) << "window at " << double(w) / 48.0 << " ms";
        }
    }
}

namespace
{

// A host block of silence with `midi`, at the play head's next position.
void play_block(juce::AudioPluginInstance& p, tessmar_host::SimplePlayHead& head, juce::MidiBuffer& midi, int n)
{
    juce::AudioBuffer<float> buf(2, n);
    buf.clear();
    p.processBlock(buf, midi);
    head.sample_position += n;
}

// What the host shows for the plug-in's own parameters, in the order of kParams (-1 for one it
// lacks). They are found by name: an LV2 host lists them in an order of its own (JUCE's puts the
// bypass first and sorts the rest by their URIs).
std::vector<float> host_side_values(juce::AudioPluginInstance& p)
{
    std::vector<float> values;
    for (const auto& row : kParams)
    {
        const auto* q = param_named(p, row.name);
        values.push_back(q != nullptr ? q->getValue() : -1.0f);
    }
    return values;
}

// The switches "GAUGE TEST 6dB" turns on.
constexpr const char* kPresetSwitches[] = { "Tess Level", "Test Gauge", "X 2" };

size_t index_of(const char* name)
{
    const auto* row = std::find_if(std::begin(kParams), std::end(kParams),
                                   [&](const ParamRow& r) { return juce::String(r.name) == name; });
    return static_cast<size_t>(row - std::begin(kParams));
}

// Runs the host's message loop until `done` holds, for at most `ms` milliseconds.
template <typename Done>
bool pump_until(Done&& done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        tessmar_test::pump_for(10);
    }
    return true;
}

} // namespace

// A preset the plug-in loads by itself (on its preset thread, as from its preset bar; here the
// channel-2 note the "MIDI Preset Load" option listens to): afterwards the host shows
// every value the plug-in holds, in both formats. The plug-in's own values are those a second
// instance shows once it has taken the first one's saved state.
TEST(HostState, APresetThePluginLoadsItselfReachesTheHostInEveryFormat)
{
    const juce::File plugin_folder(juce::String(tessmar_test::fresh_home()) + "/.config/TORV Audio/TORV Tessmar");
    {
        auto first = load(TESSMAR_VST3_BUNDLE); // writes the factory presets
        ASSERT_NE(first, nullptr);
    }
    const auto presets = plugin_folder.getChildFile("Presets");
    const auto option = plugin_folder.getChildFile("Preferences/use_PRESETCH2.txt");
    const auto switched = presets.getChildFile("=C3 Gauge.txt");
    ASSERT_TRUE(presets.getChildFile("GAUGE TEST 6dB.txt").copyFileTo(switched));
    ASSERT_TRUE(option.replaceWithText("ON"));
    struct Tidy
    {
        juce::File a, b;
        ~Tidy()
        {
            a.deleteFile();
            b.deleteFile();
        }
    } tidy { switched, option };

    for (const char* bundle : { TESSMAR_VST3_BUNDLE, TESSMAR_LV2_BUNDLE })
    {
        SCOPED_TRACE(bundle);
        auto p = load(bundle, 48000.0, 512);
        ASSERT_NE(p, nullptr);
        for (const auto& row : kParams)
            ASSERT_NE(param_named(*p, row.name), nullptr) << row.name;
        const auto before = host_side_values(*p);
        tessmar_host::SimplePlayHead head;
        head.sample_rate = 48000.0;
        p->setPlayHead(&head);
        p->prepareToPlay(48000.0, 512);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(2, 60, 0.8f), 0);
        play_block(*p, head, midi, 512);
        midi.clear();
        // The preset thread loads the file while the host plays on.
        for (int i = 0; i < 400 && summary_of(own_state_of(*p)).name != "=C3 Gauge"; ++i)
        {
            play_block(*p, head, midi, 512);
            juce::Thread::sleep(5);
        }
        ASSERT_EQ(summary_of(own_state_of(*p)).name, "=C3 Gauge");
        play_block(*p, head, midi, 512);

        auto c = load(bundle, 48000.0, 512);
        ASSERT_NE(c, nullptr);
        juce::String error;
        ASSERT_TRUE(tessmar_host::set_plugin_state(*c, own_state_of(*p), error)) << error;
        tessmar_host::SimplePlayHead c_head;
        c->setPlayHead(&c_head);
        c->prepareToPlay(48000.0, 512);
        play_block(*c, c_head, midi, 512);
        const auto held = [&] { return host_side_values(*c); };
        // The switches the preset turns on: the second instance's host has heard the state once
        // they show.
        const auto preset_switches_on = [&](juce::AudioPluginInstance& q)
        {
            return std::all_of(std::begin(kPresetSwitches), std::end(kPresetSwitches),
                               [&](const char* name) { return param_named(q, name)->getValue() == 1.0f; });
        };
        ASSERT_TRUE(pump_until([&] { return preset_switches_on(*c); }, 5000));

        // The wrapper hands the values on through the host's message loop.
        pump_until([&] { return host_side_values(*p) == held(); }, 5000);
        const auto shown = host_side_values(*p), expected = held();
        ASSERT_EQ(shown.size(), expected.size());
        int changed = 0;
        for (size_t i = 0; i < shown.size(); ++i)
        {
            EXPECT_EQ(shown[i], expected[i]) << kParams[i].name;
            changed += expected[i] != before[i] ? 1 : 0;
        }
        EXPECT_GE(changed, 3) << "the preset moves what the host shows";
        // The preset's own settings, as the host shows them: its switches on, and its amplitude at
        // the top of its range (3 dB, half of 6 dB: "X 2" doubles it).
        for (const char* name : kPresetSwitches)
        {
            EXPECT_EQ(param_named(*p, name)->getValue(), 1.0f) << name;
            EXPECT_EQ(before[index_of(name)], 0.0f) << name;
        }
        EXPECT_EQ(param_named(*p, "Level Amplitude")->getValue(), 1.0f);
        for (auto* q : { p.get(), c.get() })
        {
            q->releaseResources();
            q->setPlayHead(nullptr);
        }
    }
}

// Hosts file the LV2 bundle under its class, as they file the VST3 under "Fx": the plug-in declares
// lv2:ModulatorPlugin, and an LV2 host (lilv, through lv2info) reads it so.
TEST(HostLv2, DeclaresTheClassOfItsJob)
{
    const juce::File bundle(TESSMAR_LV2_BUNDLE);
    EXPECT_TRUE(bundle.getChildFile("dsp.ttl").loadFileAsString().contains("\ta lv2:ModulatorPlugin ;"));
    juce::ChildProcess lv2info;
    const juce::String lv2_path = bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
    ASSERT_TRUE(lv2info.start(juce::StringArray { "/usr/bin/env", "LV2_PATH=" + lv2_path, "lv2info", kLv2Uri }));
    const auto text = lv2info.readAllProcessOutput();
    EXPECT_TRUE(text.contains("Class:             Modulator Plugin")) << text;
}

TEST(HostLv2, LoadsAndRuns)
{
    auto p = load(TESSMAR_LV2_BUNDLE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
    const auto r = render_sine(*p, 48000.0, 256, 2048);
    EXPECT_TRUE(r.finite);
    EXPECT_EQ(r.max_error, 0.0f);
}

TEST(HostLv2, LoadsThePluginItsBundleDeclares)
{
    // The plug-in's bundle beside the other vendor's in the user's LV2 folder.
    const juce::File user_lv2(juce::String(tessmar_test::fresh_home()) + "/.lv2");
    const auto own = user_lv2.getChildFile("TORV Tessmar.lv2");
    ASSERT_TRUE(juce::File(TESSMAR_LV2_BUNDLE).createSymbolicLink(own, true));
    const auto other = user_lv2.getChildFile("other-vendor.lv2");
    // Bundles refused before the LV2 host sees them, in a folder of their own.
    const juce::File bad_lv2(juce::String(tessmar_test::fresh_home()) + "/bad-lv2");
    const auto no_plugin = bad_lv2.getChildFile("presets-only.lv2");
    ASSERT_TRUE(no_plugin.createDirectory());
    ASSERT_TRUE(no_plugin.getChildFile("manifest.ttl")
                    .replaceWithText("@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                     "<urn:x:preset> a pset:Preset .\n"));
    const auto broken = bad_lv2.getChildFile("broken.lv2");
    ASSERT_TRUE(broken.createDirectory());
    ASSERT_TRUE(broken.getChildFile("manifest.ttl").replaceWithText("<urn:x:p> a lv2:Plugin .\n"));
    const auto garbled = bad_lv2.getChildFile("garbled.lv2");
    ASSERT_TRUE(garbled.createDirectory());
    ASSERT_TRUE(garbled.getChildFile("manifest.ttl").replaceWithText("<urn:x:p> a <http://lv2plug.in/ns/lv2core#Plu"));
    const auto no_manifest = bad_lv2.getChildFile("empty.lv2");
    ASSERT_TRUE(no_manifest.createDirectory());

    const juce::String half = "http://other-vendor.example/plugins/half",
                       invert = "http://other-vendor.example/plugins/invert";
    struct Row
    {
        juce::File bundle;
        juce::String uri;  // named by the caller
        juce::String name; // of the plug-in loaded; empty: refused
        float gain;        // of the plug-in loaded
        const char* says;  // how a refusal begins
    };
    const Row rows[] = {
        { own, "", "TORV Tessmar", 1.0f, "" },
        { own, kLv2Uri, "TORV Tessmar", 1.0f, "" },
        { other, half, "Other Half", 0.5f, "" },
        { other, invert, "Other Invert", -1.0f, "" },
        { other, "", "", 0, "bundle declares 2 LV2 plug-ins, none named by URI" },
        { other, kLv2Uri, "", 0, "bundle declares no LV2 plug-in https://torv-audio.example/plugins/tessmar" },
        { own, half, "", 0, "bundle declares no LV2 plug-in http://other-vendor.example/plugins/half" },
        { no_plugin, "", "", 0, "bundle declares no LV2 plug-in:" },
        { broken, "", "", 0, "cannot read the LV2 manifest" },
        { garbled, "", "", 0, "cannot read the LV2 manifest" },
        { no_manifest, "", "", 0, "no LV2 manifest in bundle" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE((row.bundle.getFileName() + " " + row.uri).toStdString());
        juce::String error;
        auto p = tessmar_host::load_plugin(row.bundle, 48000.0, 64, error, row.uri);
        if (row.name.isEmpty())
        {
            EXPECT_EQ(p, nullptr);
            EXPECT_TRUE(error.startsWith(row.says)) << error;
            EXPECT_EQ(error.indexOfChar('\n'), -1) << error;
            continue;
        }
        ASSERT_NE(p, nullptr) << error;
        EXPECT_EQ(p->getName(), row.name);
        EXPECT_EQ(p->getPluginDescription().fileOrIdentifier, row.uri.isEmpty() ? kLv2Uri : row.uri);
        // The sound tells which plug-in ran: past the plug-in's start-up crossfade, its own is a wire.
        p->prepareToPlay(48000.0, 64);
        juce::AudioBuffer<float> buf(2, 64);
        juce::MidiBuffer midi;
        for (int block = 0; block < 48000 / 64; ++block)
        {
            for (int i = 0; i < 64; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buf.setSample(ch, i, 0.25f + 0.001f * static_cast<float>(i));
            p->processBlock(buf, midi);
        }
        p->releaseResources();
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_FLOAT_EQ(buf.getSample(ch, 10), row.gain * 0.26f);
    }
    EXPECT_TRUE(bad_lv2.deleteRecursively());
    EXPECT_TRUE(own.deleteFile());
}

// What an LV2 host reads from the bundle's .ttl files: the value names of every choice parameter are
// the VST3's at each step, no unnamed preset is listed, and the maker's address is an e-mail address.
TEST(HostLv2, HostsShowTheSameValueNamesAsTheVst3AndNoUnnamedPreset)
{
    auto lv2 = load(TESSMAR_LV2_BUNDLE);
    auto vst3 = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(lv2, nullptr);
    ASSERT_NE(vst3, nullptr);
    int choices_checked = 0;
    for (const auto& row : kParams)
    {
        if (row.choices == 0)
            continue;
        auto* v = param_named(*vst3, row.name);
        auto* l = param_named(*lv2, row.name);
        ASSERT_NE(v, nullptr) << row.name;
        ASSERT_NE(l, nullptr) << row.name;
        SCOPED_TRACE(row.name);
        const int steps = v->getNumSteps();
        ASSERT_EQ(l->getNumSteps(), steps);
        for (int i = 0; i < steps; ++i)
        {
            const float at = static_cast<float>(i) / static_cast<float>(steps - 1);
            EXPECT_EQ(l->getText(at, 100), v->getText(at, 100)) << "step " << i;
        }
        ++choices_checked;
    }
    EXPECT_GT(choices_checked, 0);

    for (int i = 0; i < lv2->getNumPrograms(); ++i)
    {
        EXPECT_TRUE(lv2->getProgramName(i).isNotEmpty()) << "program " << i;
    }
    const juce::File bundle(TESSMAR_LV2_BUNDLE);
    const auto manifest = bundle.getChildFile("manifest.ttl").loadFileAsString();
    EXPECT_FALSE(manifest.contains("rdfs:label \"\"")) << manifest;
    const auto dsp = bundle.getChildFile("dsp.ttl").loadFileAsString();
    EXPECT_TRUE(dsp.contains("foaf:mbox <mailto:support@torv-audio.example>")) << dsp.substring(0, 2000);
}

namespace
{

// One property of the plug-in as lilv reads it from the bundle: the library Ardour and jalv read
// bundles with (JUCE's hosting carries a copy).
struct Lv2Property
{
    juce::String range; // the type's URI
    const LilvNode *minimum = nullptr, *maximum = nullptr, *default_value = nullptr;
    std::vector<std::pair<juce::String, const LilvNode*>> scale_points; // label, value, by value
    juce::StringArray port_properties;
};

class Lv2World
{
public:
    explicit Lv2World(const juce::File& bundle)
        : _world(lilv_world_new())
    {
        LilvNode* folder = lilv_new_file_uri(_world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle(_world, folder);
        lilv_node_free(folder);
        _plugin = lilv_new_uri(_world, kLv2Uri);
        lilv_world_load_resource(_world, _plugin);
    }
    ~Lv2World()
    {
        for (auto* node : _nodes)
            lilv_node_free(node);
        lilv_node_free(_plugin);
        lilv_world_free(_world);
    }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    // The plug-in's writable properties by label.
    std::map<juce::String, Lv2Property> properties()
    {
        std::map<juce::String, Lv2Property> result;
        LilvNodes* writable = lilv_world_find_nodes(_world, _plugin, uri(LV2_PATCH__writable), nullptr);
        LILV_FOREACH(nodes, i, writable)
        {
            const LilvNode* property = lilv_nodes_get(writable, i);
            Lv2Property p;
            const LilvNode* label = get(property, "http://www.w3.org/2000/01/rdf-schema#label");
            const LilvNode* range = get(property, "http://www.w3.org/2000/01/rdf-schema#range");
            if (label == nullptr)
                continue;
            p.range = range != nullptr ? juce::String(lilv_node_as_uri(range)) : juce::String();
            p.minimum = get(property, LV2_CORE__minimum);
            p.maximum = get(property, LV2_CORE__maximum);
            p.default_value = get(property, LV2_CORE__default);
            for (const LilvNode* point : all(property, LV2_CORE__scalePoint))
            {
                const LilvNode* point_label = get(point, "http://www.w3.org/2000/01/rdf-schema#label");
                p.scale_points.emplace_back(point_label != nullptr ? lilv_node_as_string(point_label) : "",
                                            get(point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"));
            }
            for (const LilvNode* property_of_port : all(property, LV2_CORE__portProperty))
                p.port_properties.add(lilv_node_as_uri(property_of_port));
            // RDF keeps no order: the points in the order of their values (one without a value first).
            const auto value_of = [](const LilvNode* v) { return v != nullptr ? lilv_node_as_float(v) : -1e30f; };
            std::sort(p.scale_points.begin(), p.scale_points.end(),
                      [&](const auto& a, const auto& b) { return value_of(a.second) < value_of(b.second); });
            result[lilv_node_as_string(label)] = p;
        }
        lilv_nodes_free(writable);
        return result;
    }

private:
    const LilvNode* uri(const char* text)
    {
        _nodes.push_back(lilv_new_uri(_world, text));
        return _nodes.back();
    }
    const LilvNode* get(const LilvNode* subject, const char* predicate)
    {
        LilvNode* node = lilv_world_get(_world, subject, uri(predicate), nullptr);
        if (node != nullptr)
            _nodes.push_back(node);
        return node;
    }
    std::vector<const LilvNode*> all(const LilvNode* subject, const char* predicate)
    {
        std::vector<const LilvNode*> result;
        LilvNodes* nodes = lilv_world_find_nodes(_world, subject, uri(predicate), nullptr);
        LILV_FOREACH(nodes, i, nodes)
        {
            _nodes.push_back(lilv_node_duplicate(lilv_nodes_get(nodes, i)));
            result.push_back(_nodes.back());
        }
        lilv_nodes_free(nodes);
        return result;
    }

    LilvWorld* _world;
    LilvNode* _plugin;
    std::vector<LilvNode*> _nodes;
};

bool is_int(const LilvNode* node, int value)
{
    return node != nullptr && lilv_node_is_int(node) && lilv_node_as_int(node) == value;
}

} // namespace

// Ardour 7 and jalv learn a property's steps from its type alone (measured: neither reads
// lv2:portProperty on a property, and Ardour ramps its automation of any number between points, so a
// two-state lane switched seconds early and late): as lilv reads the bundle, each parameter the VST3
// steps in two is a switch (atom:Bool, 0 and 1), each one it steps in more is whole numbers (atom:Int
// from 0, one scale point a step with the VST3's value name, marked an enumeration for JUCE's LV2
// hosting, which names the values of nothing else), and each continuous one a float. The schemas
// allow a port property on ports alone: a switch has none.
TEST(HostLv2, EachSteppedParameterIsDeclaredByTheTypeHostsReadItsStepsBy)
{
    auto vst3 = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(vst3, nullptr);
    Lv2World world { juce::File(TESSMAR_LV2_BUNDLE) };
    const auto properties = world.properties();
    ASSERT_EQ(properties.size(), std::size(kParams));
    constexpr const char* atom = "http://lv2plug.in/ns/ext/atom#";
    int switches = 0, whole_steps = 0, continuous = 0;
    for (const auto& row : kParams)
    {
        SCOPED_TRACE(row.name);
        const auto it = properties.find(row.name);
        ASSERT_NE(it, properties.end());
        const Lv2Property& p = it->second;
        auto* v = param_named(*vst3, row.name);
        ASSERT_NE(v, nullptr);
        const int steps = v->isDiscrete() ? v->getNumSteps() : 0;
        EXPECT_EQ(steps, row.choices);
        if (steps == 0)
        {
            EXPECT_EQ(p.range, juce::String(atom) + "Float");
            EXPECT_TRUE(p.scale_points.empty());
            EXPECT_TRUE(p.port_properties.isEmpty()) << p.port_properties.joinIntoString(" ");
            ++continuous;
            continue;
        }
        EXPECT_EQ(p.range, juce::String(atom) + (steps == 2 ? "Bool" : "Int"));
        EXPECT_TRUE(is_int(p.minimum, 0));
        EXPECT_TRUE(is_int(p.maximum, steps - 1));
        EXPECT_TRUE(is_int(p.default_value, juce::roundToInt(v->getDefaultValue() * float(steps - 1))));
        ASSERT_EQ(p.scale_points.size(), size_t(steps));
        for (int i = 0; i < steps; ++i)
        {
            EXPECT_TRUE(is_int(p.scale_points[size_t(i)].second, i)) << "step " << i;
            EXPECT_EQ(p.scale_points[size_t(i)].first, v->getText(float(i) / float(steps - 1), 100)) << "step " << i;
        }
        if (steps == 2)
        {
            EXPECT_TRUE(p.port_properties.isEmpty()) << p.port_properties.joinIntoString(" ");
            ++switches;
        }
        else
        {
            EXPECT_EQ(p.port_properties, juce::StringArray { LV2_CORE__enumeration });
            ++whole_steps;
        }
    }
    EXPECT_EQ(switches, 11);
    EXPECT_EQ(whole_steps, 8);
    EXPECT_EQ(continuous, 9);
}

// ---- the render tool ---------------------------------------------------------------------------

namespace
{

struct ToolRun
{
    int exit_code = -1; // -1 also when the tool died of a signal or was stopped
    juce::String output;
};

// Runs the render tool with stdout and stderr in one pipe. JUCE's ChildProcess reports a crash as
// exit code 0, so this waits for the process itself.
ToolRun run_tool(const juce::StringArray& args)
{
    std::vector<std::string> strings { TESSMAR_RENDER_TOOL };
    for (const auto& a : args)
        strings.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ToolRun r;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0)
    {
        ::close(pipe_fds[0]);
        return r;
    }
    // A tool that hangs fails the test instead of holding it.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    std::string text;
    for (;;)
    {
        pollfd p { pipe_fds[0], POLLIN, 0 };
        const int left = int(deadline - juce::Time::getMillisecondCounter());
        if (left <= 0 || ::poll(&p, 1, left) == 0)
        {
            ::kill(pid, SIGKILL);
            text += "(still running after 30 s)";
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = juce::String::fromUTF8(text.data(), int(text.size()));
    return r;
}

juce::AudioBuffer<float> read_wav(const juce::File& f, double& rate)
{
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(m.createReaderFor(f));
    juce::AudioBuffer<float> b;
    if (reader == nullptr)
        return b;
    rate = reader->sampleRate;
    b.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

} // namespace

TEST(RenderTool, ASineThroughTheShellComesOutUnchanged)
{
    const auto dir = juce::File(tessmar_test::fresh_home()).getNonexistentChildFile("render", "");
    ASSERT_TRUE(dir.createDirectory());
    const auto in = dir.getChildFile("in.wav");
    {
        juce::AudioBuffer<float> sine(2, 25000 + 9000); // the start-up crossfade (half a second), then the test
        for (int i = 0; i < sine.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                sine.setSample(ch, i, 0.5f * std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * i / 44100.0f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w(
            wav.createWriterFor(new juce::FileOutputStream(in), 44100.0, 2, 32, {}, 0));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->writeFromAudioSampleBuffer(sine, 0, sine.getNumSamples()));
    }
    // A saved state and a MIDI file ride along, as a DAW session would give them.
    const auto state = dir.getChildFile("state.bin");
    const auto given = preset_block("Render", 512);
    ASSERT_TRUE(state.replaceWithData(given.getData(), given.getSize()));
    const auto state_out = dir.getChildFile("state-out.bin");
    const auto mid = dir.getChildFile("notes.mid");
    {
        juce::MidiMessageSequence seq;
        seq.addEvent(juce::MidiMessage::noteOn(1, 64, 0.9f), 0);
        seq.addEvent(juce::MidiMessage::noteOff(1, 64), 480);
        juce::MidiFile file;
        file.setTicksPerQuarterNote(480);
        file.addTrack(seq);
        juce::FileOutputStream os(mid);
        ASSERT_TRUE(file.writeTo(os));
    }
    const auto out = dir.getChildFile("out.wav");
    const auto r =
        run_tool({ "--plugin", TESSMAR_VST3_BUNDLE, "--in", in.getFullPathName(), "--out", out.getFullPathName(),
                   "--block", "333", "--tempo", "97", "--state", state.getFullPathName(), "--state-out",
                   state_out.getFullPathName(), "--midi", mid.getFullPathName() });
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The state reached the hosted plug-in: it reads back as given.
    juce::MemoryBlock read_back;
    ASSERT_TRUE(state_out.loadFileAsData(read_back));
    EXPECT_EQ(summary_of(read_back), summary_of(given));

    double rate_in = 0, rate_out = 0;
    const auto a = read_wav(in, rate_in);
    const auto b = read_wav(out, rate_out);
    EXPECT_EQ(rate_out, 44100.0);
    ASSERT_EQ(b.getNumSamples(), a.getNumSamples());
    ASSERT_EQ(b.getNumChannels(), 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 25000; i < a.getNumSamples(); ++i)
            ASSERT_EQ(b.getSample(ch, i), a.getSample(ch, i)) << "channel " << ch << " sample " << i;

    // The LV2 bundle takes the same state through its own host form.
    ASSERT_TRUE(state_out.deleteFile());
    read_back.reset();
    const auto lv2 = run_tool({ "--plugin", TESSMAR_LV2_BUNDLE, "--seconds", "0.1", "--out", out.getFullPathName(),
                                "--state", state.getFullPathName(), "--state-out", state_out.getFullPathName() });
    ASSERT_EQ(lv2.exit_code, 0) << lv2.output;
    ASSERT_TRUE(state_out.loadFileAsData(read_back));
    EXPECT_EQ(summary_of(read_back), summary_of(given));
    dir.deleteRecursively();
}

// A session saved with Morph at 0.8 goes through the tool (loaded, played, saved again) and comes
// back at 0.8: the chaos walk moves the position Morph shows while it plays, never the value the
// host set.
TEST(RenderTool, MorphComesBackAsTheHostSavedIt)
{
    const auto dir = juce::File(tessmar_test::fresh_home()).getNonexistentChildFile("morph", "");
    ASSERT_TRUE(dir.createDirectory());
    const auto state = dir.getChildFile("state.bin"), state_out = dir.getChildFile("state-out.bin");
    const auto morph_values = [](const juce::MemoryBlock& block)
    {
        juce::StringArray values; // Morph shares its element name with Retime Rate
        const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        if (const auto* data = xml != nullptr ? xml->getChildByName("Preset_Data") : nullptr)
            for (const auto* pr : data->getChildWithTagNameIterator("PR1"))
                values.add(pr->getStringAttribute("PA", "0"));
        return values;
    };
    {
        auto p = load(TESSMAR_VST3_BUNDLE);
        ASSERT_NE(p, nullptr);
        auto* morph = param_named(*p, "Morph");
        ASSERT_NE(morph, nullptr);
        morph->setValueNotifyingHost(0.8f);
        render_sine(*p, 48000.0, 512, 48000); // the chaos walk moves meanwhile
        const auto saved = own_state_of(*p);
        EXPECT_TRUE(morph_values(saved).contains("80000")) << morph_values(saved).joinIntoString(" ");
        ASSERT_TRUE(state.replaceWithData(saved.getData(), saved.getSize()));
    }
    const auto r = run_tool({ "--plugin", TESSMAR_VST3_BUNDLE, "--seconds", "2", "--out",
                              dir.getChildFile("out.wav").getFullPathName(), "--state", state.getFullPathName(),
                              "--state-out", state_out.getFullPathName() });
    ASSERT_EQ(r.exit_code, 0) << r.output;
    juce::MemoryBlock read_back;
    ASSERT_TRUE(state_out.loadFileAsData(read_back));
    EXPECT_TRUE(morph_values(read_back).contains("80000")) << morph_values(read_back).joinIntoString(" ");

    // A host that reloads the saved session reads Morph as it set it.
    auto p = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(p, nullptr);
    juce::String error;
    ASSERT_TRUE(tessmar_host::set_plugin_state(*p, read_back, error)) << error;
    EXPECT_NEAR(param_named(*p, "Morph")->getValue(), 0.8f, 1e-6f);
    render_sine(*p, 48000.0, 512, 24000);
    EXPECT_NEAR(param_named(*p, "Morph")->getValue(), 0.8f, 1e-6f);
    dir.deleteRecursively();
}

TEST(RenderTool, BadArgumentsGiveOneLineAndAFailure)
{
    const auto dir = juce::File(tessmar_test::fresh_home()).getNonexistentChildFile("bad-args", "");
    ASSERT_TRUE(dir.createDirectory());
    const auto not_a_state = dir.getChildFile("not-a-state.bin");
    ASSERT_TRUE(not_a_state.replaceWithText("VC2! but not a state"));
    // A state file is read only when it is a regular file of at most 16 MiB (sparse files here).
    const auto at_limit = dir.getChildFile("at-limit.bin"), over_limit = dir.getChildFile("over-limit.bin");
    ASSERT_TRUE(at_limit.create().wasOk() && over_limit.create().wasOk());
    std::filesystem::resize_file(at_limit.getFullPathName().toStdString(), 16 << 20);
    std::filesystem::resize_file(over_limit.getFullPathName().toStdString(), (16 << 20) + 1);
    const auto fifo = dir.getChildFile("fifo");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::StringArray args;
        const char* says = ""; // a part of the message, where it matters which one
    };
    const juce::String out = dir.getChildFile("x.wav").getFullPathName();
    const Case cases[] = {
        { {} }, // no --out
        { { "--out", out, "--rate", "fast" } },
        { { "--out", out, "--block", "0" } },
        { { "--out", out, "--bogus", "1" } },
        { { "--out", out, "--plugin", "/nonexistent/Plugin.vst3" } },
        { { "--out", out, "--in", "/nonexistent.wav" } },
        // Opening a FIFO would wait for a writer that never comes; a device never ends.
        { { "--out", out, "--in", fifo.getFullPathName() }, "input is not a regular file" },
        { { "--out", out, "--in", "/dev/zero" }, "input is not a regular file" },
        { { "--out", out, "--in", dir.getFullPathName() }, "input is not a regular file" },
        { { "--out", out, "--midi", fifo.getFullPathName() }, "MIDI file is not a regular file" },
        { { "--out", out, "--midi", "/dev/zero" }, "MIDI file is not a regular file" },
        { { "--out", out, "--tempo", "-3" } },
        { { "--out", out, "--state", "/nonexistent.bin" }, "cannot read state file" },
        { { "--out", out, "--state", not_a_state.getFullPathName() }, "not a plug-in state block" },
        { { "--out", out, "--state", at_limit.getFullPathName() }, "not a plug-in state block" },
        { { "--out", out, "--state", over_limit.getFullPathName() }, "over the 16 MiB limit" },
        { { "--out", out, "--state", "/dev/zero" }, "not a regular file" },
        { { "--out", out, "--state", fifo.getFullPathName() }, "not a regular file" },
        { { "--out", out, "--state", dir.getFullPathName() }, "not a regular file" },
        { { "--out" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" ").toStdString());
        const auto r = run_tool(c.args);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_TRUE(r.output.startsWith("tessmar-render: ")) << r.output;
        EXPECT_TRUE(r.output.contains(c.says)) << r.output;
        EXPECT_EQ(r.output.trimEnd().indexOfChar('\n'), -1) << "one line only";
    }
    EXPECT_FALSE(dir.getChildFile("x.wav").exists());
    dir.deleteRecursively();
}

// Damaged states, each named by the fault it once caused in the tool (a crash or a hang in JUCE's
// own XML parser): each is refused with one line.
TEST(RenderTool, DamagedStatesOfTheFaultCorpusAreRefused)
{
    const auto corpus = juce::File(TESSMAR_TEST_DATA_DIR).getChildFile("render_tool");
    const auto files = corpus.findChildFiles(juce::File::findFiles, false, "*.bin");
    ASSERT_GE(files.size(), 4);
    const auto out = juce::File(tessmar_test::fresh_home()).getChildFile("corpus.wav");
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFileName().toStdString());
        const auto r =
            run_tool({ "--seconds", "0.01", "--out", out.getFullPathName(), "--state", file.getFullPathName() });
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_TRUE(r.output.startsWith("tessmar-render: state file is not a plug-in state block")) << r.output;
        EXPECT_EQ(r.output.trimEnd().indexOfChar('\n'), -1) << "one line only";
    }
    EXPECT_FALSE(out.exists());
}

namespace
{

// The VST3 wrapper ends a state with its own data: eight zero bytes, the data, its size in eight
// bytes and "JUCEPrivateData".
constexpr size_t kPrivateTagBytes = 15;

// The component state a VST3 host saves once the plug-in has taken preset_block("Flip", 480).
juce::MemoryBlock hosted_vst3_component_state()
{
    juce::MemoryBlock full;
    auto p = load(TESSMAR_VST3_BUNDLE);
    if (p == nullptr)
        return full;
    juce::String error;
    EXPECT_TRUE(tessmar_host::set_plugin_state(*p, preset_block("Flip", 480), error)) << error;
    const auto hosted = state_of(*p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hosted.getData(), static_cast<int>(hosted.getSize()));
    const auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    EXPECT_NE(component, nullptr);
    if (component != nullptr)
    {
        EXPECT_TRUE(full.fromBase64Encoding(component->getAllSubText()));
    }
    EXPECT_GT(full.getSize(), kPrivateTagBytes + 16);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(full.getData()) + full.getSize() - kPrivateTagBytes,
                                     int(kPrivateTagBytes)),
              "JUCEPrivateData");
    return full;
}

// The render tool's VST3 with `given` as its state file, for 10 ms: what the state it saves after
// says, and how the tool ended.
struct RenderedState
{
    StateSummary summary;
    ToolRun run;
};

RenderedState render_with_state(const juce::File& dir, const juce::MemoryBlock& given)
{
    const auto state = dir.getChildFile("state.bin"), state_out = dir.getChildFile("state-out.bin");
    EXPECT_TRUE(state.replaceWithData(given.getData(), given.getSize()));
    state_out.deleteFile();
    RenderedState r;
    r.run = run_tool({ "--plugin", TESSMAR_VST3_BUNDLE, "--seconds", "0.01", "--out",
                       dir.getChildFile("out.wav").getFullPathName(), "--state", state.getFullPathName(), "--state-out",
                       state_out.getFullPathName() });
    juce::MemoryBlock read_back;
    if (state_out.loadFileAsData(read_back))
        r.summary = summary_of(read_back);
    return r;
}

} // namespace

// A damaged size of the wrapper's data must leave the plug-in's previous state, whatever bit of it
// flipped.
TEST(RenderTool, AVst3StateWithADamagedSizeOfTheWrapperDataLeavesThePreviousState)
{
    const juce::MemoryBlock full = hosted_vst3_component_state();
    ASSERT_GT(full.getSize(), kPrivateTagBytes + 16);
    const size_t size_at = full.getSize() - kPrivateTagBytes - 8;
    const auto dir = juce::File(tessmar_test::fresh_home()).getNonexistentChildFile("flips", "");
    ASSERT_TRUE(dir.createDirectory());

    // Undamaged, the whole state arrives; without a state, the tool's plug-in has its initial one.
    const auto given = render_with_state(dir, full);
    EXPECT_EQ(given.run.exit_code, 0) << given.run.output;
    EXPECT_EQ(given.summary.name, "Flip");
    juce::MemoryBlock initial_block;
    {
        auto p = load(TESSMAR_VST3_BUNDLE);
        ASSERT_NE(p, nullptr);
        initial_block = own_state_of(*p);
    }
    const auto initial = summary_of(initial_block);
    ASSERT_NE(initial, given.summary);

    for (int bit = 0; bit < 64; ++bit)
    {
        SCOPED_TRACE("bit " + std::to_string(bit));
        juce::MemoryBlock damaged(full);
        static_cast<uint8_t*>(damaged.getData())[size_at + size_t(bit / 8)] ^= uint8_t(1u << (bit % 8));
        const auto r = render_with_state(dir, damaged);
        EXPECT_EQ(r.run.exit_code, 0) << r.run.output;
        EXPECT_EQ(r.summary, initial);
    }
    dir.deleteRecursively();
}

// The wrapper's data in forms it never writes: JUCE's reader overran its stack on 100,000 nested
// trees, and looped for a minute and more on a property count of 2^31 - 1 or one that two flipped
// bits made (the tool waits 30 s at most). Each is left unread: the plug-in's own state restores.
TEST(RenderTool, AVst3StateWithDamagedWrapperDataRestoresThePluginsOwnState)
{
    const juce::MemoryBlock full = hosted_vst3_component_state();
    ASSERT_GT(full.getSize(), kPrivateTagBytes + 16);
    const auto* bytes = static_cast<const uint8_t*>(full.getData());
    const auto data_size = size_t(juce::ByteOrder::littleEndianInt64(bytes + full.getSize() - kPrivateTagBytes - 8));
    ASSERT_LT(data_size, full.getSize());
    const size_t own_size = full.getSize() - kPrivateTagBytes - 16 - data_size;
    const juce::MemoryBlock data(bytes + own_size + 8, data_size);

    // The plug-in's state, then the wrapper's end around `tail`.
    const auto with_tail = [&](const juce::MemoryBlock& tail)
    {
        juce::MemoryOutputStream out;
        out.write(bytes, own_size + 8);
        out.write(tail.getData(), tail.getSize());
        out.writeInt64(static_cast<juce::int64>(tail.getSize()));
        out.write("JUCEPrivateData", kPrivateTagBytes);
        return out.getMemoryBlock();
    };
    juce::MemoryOutputStream deep;
    for (int i = 0; i < 100000; ++i)
    {
        deep.writeString("a");
        deep.writeCompressedInt(0);
        deep.writeCompressedInt(1);
    }
    juce::MemoryOutputStream huge_count;
    huge_count.writeString("JUCEPrivateData");
    huge_count.writeCompressedInt(0x7fffffff);
    // The property count's length byte says four bytes: the count runs on into the name (1.9e9).
    juce::MemoryBlock two_bits(data);
    static_cast<uint8_t*>(two_bits.getData())[16] ^= 0x05;

    struct Case
    {
        const char* what;
        juce::MemoryBlock tail;
    };
    const Case cases[] = {
        { "the wrapper's own data", data },
        { "100,000 nested trees", deep.getMemoryBlock() },
        { "a property count of 2^31 - 1", huge_count.getMemoryBlock() },
        { "two bits flipped in the property count", two_bits },
    };
    const auto dir = juce::File(tessmar_test::fresh_home()).getNonexistentChildFile("tails", "");
    ASSERT_TRUE(dir.createDirectory());
    ASSERT_EQ(with_tail(data), full);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto r = render_with_state(dir, with_tail(c.tail));
        EXPECT_EQ(r.run.exit_code, 0) << r.run.output;
        EXPECT_EQ(r.summary.name, "Flip");
        EXPECT_EQ(r.summary.amplitude, 50000);
    }
    dir.deleteRecursively();
}

// The wrapper's own data still reaches it: its bypass switch comes back as a host saved it.
TEST(HostVst3, TheWrappersBypassComesBackWithTheState)
{
    for (const bool bypass : { true, false })
    {
        SCOPED_TRACE(bypass);
        auto a = load(TESSMAR_VST3_BUNDLE);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->getBypassParameter(), nullptr);
        a->getBypassParameter()->setValueNotifyingHost(bypass ? 1.0f : 0.0f);
        const auto blob = state_of(*a);
        auto b = load(TESSMAR_VST3_BUNDLE);
        ASSERT_NE(b, nullptr);
        b->getBypassParameter()->setValueNotifyingHost(bypass ? 0.0f : 1.0f);
        b->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_EQ(b->getBypassParameter()->getValue(), bypass ? 1.0f : 0.0f);
    }
}
