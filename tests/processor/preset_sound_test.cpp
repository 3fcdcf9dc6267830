// The factory presets and the structure's controls sound as their names and labels say, measured on
// the processor's output for a steady input: the gauge's RATE in bars at the host's tempo and its sine,
// the level amplitude's decibels, chaos that keeps changing, and the pan chaos with no side bias.
#include "factory_render.h"
#include "fake_play_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr double kRate = tessmar_test::FactoryRig::rate;
constexpr float kInput = 0.5f; // a constant input: the output over it is the gain of every sample

juce::AudioProcessorParameter* param_named(KALPAudioProcessor& p, const juce::String& name)
{
    for (auto* q : p.getParameters())
        if (q->getName(100) == name)
            return q;
    return nullptr;
}

// Left and right level (dB over the input) of consecutive windows of the output.
struct Levels
{
    double window_seconds = 0.0;
    std::vector<double> left, right;

    double both(size_t i) const
    {
        return 10.0 * std::log10(0.5 * (std::pow(10.0, left[i] / 10.0) + std::pow(10.0, right[i] / 10.0)));
    }
    std::vector<double> level() const
    {
        std::vector<double> v(left.size());
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = both(i);
        return v;
    }
    // Left over right, held within +-60 dB where one side falls silent.
    std::vector<double> balance() const
    {
        std::vector<double> v(left.size());
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = std::clamp(left[i] - right[i], -60.0, 60.0);
        return v;
    }
};

struct Setting
{
    const char* parameter;
    float value;
};

// Plays factory preset `name` with `settings` made by the host after the load, on a transport that
// runs at `bpm` from bar 1, and measures `seconds` of output after the first second (the start-up
// crossfade) in windows of `window` samples.
Levels render(const juce::String& name, double seconds, double bpm = 120.0, std::vector<Setting> settings = {},
              int window = 480)
{
    const int index = tessmar_test::factory_preset_index(name);
    EXPECT_GE(index, 0) << name;
    tessmar_test::FactoryRig rig(index < 0 ? 0 : index, 64);
    EXPECT_TRUE(rig.loaded);
    FakePlayHead head;
    head.info.setBpm(bpm);
    head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
    head.info.setIsPlaying(true);
    rig.processor->setPlayHead(&head);

    Levels out;
    out.window_seconds = window / kRate;
    const int64_t skip = int64_t(kRate);
    const int64_t total = skip + int64_t(seconds * kRate);
    double sum[2] = {};
    int count = 0;
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int64_t at = 0; at < total; at += 64)
    {
        head.info.setTimeInSamples(at);
        head.info.setTimeInSeconds(double(at) / kRate);
        head.info.setPpqPosition(double(at) / kRate * bpm / 60.0);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), kInput, 64);
        midi.clear();
        tessmar_test::rig_clock_ms() = uint32_t(double(at) * 1000.0 / kRate);
        // The host's moves come once the loaded preset's values have reached it.
        if (at == 64 * 16)
            for (const Setting& s : settings)
            {
                auto* q = param_named(*rig.processor, s.parameter);
                EXPECT_NE(q, nullptr) << s.parameter;
                if (q != nullptr)
                    q->setValueNotifyingHost(s.value);
            }
        rig.processor->processBlock(buffer, midi);
        if (at < skip)
            continue;
        for (int i = 0; i < 64; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const double g = buffer.getSample(ch, i) / kInput;
                sum[ch] += g * g;
            }
            if (++count == window)
            {
                out.left.push_back(10.0 * std::log10(sum[0] / count + 1e-30));
                out.right.push_back(10.0 * std::log10(sum[1] / count + 1e-30));
                sum[0] = sum[1] = 0.0;
                count = 0;
            }
        }
    }
    rig.processor->setPlayHead(nullptr);
    return out;
}

// Pearson correlation of a series with itself `lag` windows later.
double autocorrelation(const std::vector<double>& x, size_t lag)
{
    if (x.size() <= lag + 2)
        return 1.0;
    const size_t n = x.size() - lag;
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        ma += x[i];
        mb += x[i + lag];
    }
    ma /= double(n);
    mb /= double(n);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        ab += (x[i] - ma) * (x[i + lag] - mb);
        aa += (x[i] - ma) * (x[i] - ma);
        bb += (x[i + lag] - mb) * (x[i + lag] - mb);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 1.0;
}

// The period of a cyclic series (its mean crossings upward, interpolated) and the size of its second
// harmonic against the fundamental over the whole cycles between the first and the last crossing.
struct Cycle
{
    double period = 0.0;
    double second_harmonic = 1.0;
    int cycles = 0;
};

Cycle cycle_of(const std::vector<double>& x, double window_seconds)
{
    Cycle c;
    double mean = 0.0;
    for (double v : x)
        mean += v / double(x.size());
    std::vector<double> ups;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < mean && x[i] >= mean)
            ups.push_back((double(i - 1) + (mean - x[i - 1]) / (x[i] - x[i - 1]) + 0.5) * window_seconds);
    if (ups.size() < 3)
        return c;
    c.cycles = int(ups.size()) - 1;
    c.period = (ups.back() - ups.front()) / c.cycles;
    std::complex<double> h1, h2;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double(i) + 0.5) * window_seconds;
        if (t < ups.front() || t >= ups.back())
            continue;
        const double w = 2.0 * M_PI * (t - ups.front()) / c.period;
        h1 += (x[i] - mean) * std::polar(1.0, -w);
        h2 += (x[i] - mean) * std::polar(1.0, -2.0 * w);
    }
    c.second_harmonic = std::abs(h2) / std::abs(h1);
    return c;
}

double low(const std::vector<double>& x)
{
    return *std::min_element(x.begin(), x.end());
}

double high(const std::vector<double>& x)
{
    return *std::max_element(x.begin(), x.end());
}

// The controller value the plug-in last sent, at the end of consecutive 10 ms blocks of `seconds`
// after the first second.
std::vector<double> controller_values(const juce::String& name, double seconds)
{
    tessmar_test::FactoryRig rig(tessmar_test::factory_preset_index(name), 480);
    EXPECT_TRUE(rig.loaded);
    std::vector<double> values;
    int last = -1;
    for (int b = 0; b < int((seconds + 1.0) * 100.0); ++b)
    {
        rig.block(480);
        for (const auto event : rig.midi)
            if (event.getMessage().isController())
                last = event.getMessage().getControllerValue();
        if (b >= 100)
            values.push_back(last);
    }
    return values;
}

// 30 s of every chaos preset, rendered once for the tests that measure them.
const Levels& chaos_render(const juce::String& name)
{
    static std::map<juce::String, Levels> renders;
    auto it = renders.find(name);
    if (it == renders.end())
        it = renders.emplace(name, render(name, 30.0)).first;
    return it->second;
}

} // namespace

// RATE reads in bars: at 90 and at 120 bpm the gauge's level takes the bar fraction its step names
// for one cycle, and it follows a sine, not a ramp.
TEST(PresetSound, GaugeRateStepsTakeTheirBarFractionAtTheHostTempo)
{
    const struct
    {
        int step; // of 24
        const char* label;
        double bars;
    } kSteps[] = {
        { 6, "1.33 Bar", 4.0 / 3.0 }, { 7, "1 Bar", 1.0 },      { 10, "1/2 Bar", 0.5 },
        { 12, "4th", 0.25 },          { 14, "6th", 1.0 / 6.0 }, { 24, "16th", 1.0 / 16.0 },
    };
    for (const double bpm : { 90.0, 120.0 })
        for (const auto& s : kSteps)
        {
            SCOPED_TRACE(juce::String(bpm) + " bpm, " + s.label);
            const double expected = s.bars * 4.0 * 60.0 / bpm;
            {
                tessmar_test::FactoryRig rig(tessmar_test::factory_preset_index("GAUGE TEST 6dB"), 64);
                auto* rate = param_named(*rig.processor, "Gauge Rate");
                ASSERT_NE(rate, nullptr);
                EXPECT_EQ(rate->getText(float(s.step) / 24.0f, 100), s.label);
            }
            const Levels l = render("GAUGE TEST 6dB", std::max(3.5 * expected, 1.5), bpm,
                                    { { "Gauge Rate", float(s.step) / 24.0f } }, 96);
            const Cycle c = cycle_of(l.level(), l.window_seconds);
            ASSERT_GE(c.cycles, 2);
            EXPECT_NEAR(c.period, expected, 0.02 * expected);
            EXPECT_LT(c.second_harmonic, 0.1);
        }
}

// With the level chaos on and its amplitude at 0 the level stays the input's, doubled or not.
TEST(PresetSound, LevelAmplitudeZeroLeavesTheLevelAlone)
{
    for (const char* preset : { "CHAOS FAST Level 3dB", "CHAOS SLOW Level 6dB", "GAUGE TEST 6dB" })
        for (const float x2 : { 0.0f, 1.0f })
        {
            SCOPED_TRACE(juce::String(preset) + (x2 > 0.0f ? ", X 2" : ""));
            const Levels l = render(preset, 6.0, 120.0, { { "Level Amplitude", 0.0f }, { "X 2", x2 } });
            const auto v = l.level();
            EXPECT_LT(std::max(high(v), -low(v)), 0.05);
        }
}

// Each "N dB" preset swings the level by about N dB either way: it reaches 0.7 N above and below the
// input within 30 s and never goes past N.
TEST(PresetSound, EachDecibelPresetSwingsByItsDecibels)
{
    const struct
    {
        const char* name;
        double db;
    } kPresets[] = {
        { "CHAOS FAST Level 1dB", 1.0 }, { "CHAOS FAST Level 2dB", 2.0 }, { "CHAOS FAST Level 3dB", 3.0 },
        { "CHAOS FAST Level 6dB", 6.0 }, { "CHAOS SLOW Level 1dB", 1.0 }, { "CHAOS SLOW Level 2dB", 2.0 },
        { "CHAOS SLOW Level 3dB", 3.0 }, { "CHAOS SLOW Level 6dB", 6.0 }, { "GAUGE TEST 3dB", 3.0 },
        { "GAUGE TEST 6dB", 6.0 },
    };
    for (const auto& p : kPresets)
    {
        SCOPED_TRACE(p.name);
        const auto v = chaos_render(p.name).level();
        EXPECT_GE(high(v), 0.7 * p.db);
        EXPECT_LE(low(v), -0.7 * p.db);
        EXPECT_LE(high(v), p.db + 0.05);
        EXPECT_GE(low(v), -p.db - 0.05);
    }
}

// The chaos keeps changing what it plays: the level (the balance for the pan presets) a half bar
// later, which is one cycle of the main LFO, is no copy of the level now, and less of one in FAST.
TEST(PresetSound, ChaosPresetsDoNotRepeatTheirHalfBar)
{
    const size_t half_bar = size_t(std::lround(1.0 / 0.01)); // 120 bpm, 10 ms windows
    for (const char* kind : { "Level 1dB", "Level 2dB", "Level 3dB", "Level 6dB", "Pan Power" })
    {
        SCOPED_TRACE(kind);
        const bool pan = juce::String(kind).startsWith("Pan");
        double r[2];
        int i = 0;
        for (const char* speed : { "SLOW", "FAST" })
        {
            const Levels& l = chaos_render("CHAOS " + juce::String(speed) + " " + kind);
            r[i++] = autocorrelation(pan ? l.balance() : l.level(), half_bar);
        }
        EXPECT_LT(r[0], 0.9);
        EXPECT_LT(r[1], r[0]);
    }
    // The MIDI chaos sends the same walk as controller values.
    const auto cc = controller_values("CHAOS MIDI", 30.0);
    EXPECT_GT(high(cc) - low(cc), 64.0);
    EXPECT_LT(autocorrelation(cc, half_bar), 0.9);
}

// Pan Power moves the sound from side to side with no lasting lean: louder on the right about half
// of the time, and left over right about 0 dB on average.
TEST(PresetSound, PanPowerHasNoSideBias)
{
    for (const char* name : { "CHAOS SLOW Pan Power", "CHAOS FAST Pan Power" })
    {
        SCOPED_TRACE(name);
        const auto b = chaos_render(name).balance();
        double right = 0.0, mean = 0.0;
        for (double v : b)
        {
            right += v < 0.0 ? 1.0 : 0.0;
            mean += v;
        }
        right /= double(b.size());
        mean /= double(b.size());
        EXPECT_GE(right, 0.45);
        EXPECT_LE(right, 0.55);
        EXPECT_NEAR(mean, 0.0, 1.0);
    }
}
