// The built VST3 driven through its own interfaces, without JUCE's hosting in between, so that a
// bus can carry another channel count than the layout agreed for it, as Ardour's buses do.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using namespace Steinberg;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Past the plug-in's half-second start-up crossfade.
constexpr int kSettleBlocks = 60;
constexpr int kMeasureBlocks = 40;
// Prefilled into every output channel before each block: a channel left as it was shows it.
constexpr float kStale = 0.25f;

std::string bundle_library()
{
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(TESSMAR_VST3_BUNDLE) / "Contents" / "x86_64-linux"))
        if (entry.path().extension() == ".so")
            return entry.path().string();
    return {};
}

// The module, entered once for the process, as a host keeps it.
IPluginFactory* factory()
{
    static IPluginFactory* const made = []() -> IPluginFactory*
    {
        void* handle = dlopen(bundle_library().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;
        auto* entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        auto* get_factory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        if (entry == nullptr || get_factory == nullptr || !entry(handle))
            return nullptr;
        return get_factory();
    }();
    return made;
}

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
    IPluginFactory* f = factory();
    EXPECT_NE(f, nullptr) << "the bundle's module did not load: " << bundle_library();
    if (f == nullptr)
        return result;

    PClassInfo info {};
    bool found = false;
    for (int32 i = 0; i < f->countClasses() && !found; ++i)
        found = f->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0;
    EXPECT_TRUE(found);

    Vst::IComponent* component = nullptr;
    EXPECT_EQ(f->createInstance(info.cid, Vst::IComponent_iid, reinterpret_cast<void**>(&component)), kResultOk);
    if (component == nullptr)
        return result;
    EXPECT_EQ(component->initialize(nullptr), kResultOk);

    Vst::IAudioProcessor* processor = nullptr;
    EXPECT_EQ(component->queryInterface(Vst::IAudioProcessor_iid, reinterpret_cast<void**>(&processor)), kResultOk);
    if (processor == nullptr)
    {
        component->terminate();
        component->release();
        return result;
    }

    Vst::SpeakerArrangement in_layout = c.input_layout;
    Vst::SpeakerArrangement out_layout = Vst::SpeakerArr::kStereo;
    EXPECT_EQ(processor->setBusArrangements(&in_layout, 1, &out_layout, 1), kResultTrue);
    component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, kBlock, kRate };
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(component->setActive(true), kResultOk);
    processor->setProcessing(true);

    std::vector<std::vector<float>> in(static_cast<size_t>(c.input_channels), std::vector<float>(kBlock));
    std::vector<std::vector<float>> out(static_cast<size_t>(c.output_channels), std::vector<float>(kBlock));
    std::vector<float*> in_ptrs;
    std::vector<float*> out_ptrs;
    for (auto& ch : in)
        in_ptrs.push_back(ch.data());
    for (auto& ch : out)
        out_ptrs.push_back(ch.data());

    Vst::AudioBusBuffers in_bus {};
    in_bus.numChannels = c.input_channels;
    in_bus.channelBuffers32 = in_ptrs.data();
    Vst::AudioBusBuffers out_bus {};
    out_bus.numChannels = c.output_channels;
    out_bus.channelBuffers32 = out_ptrs.data();
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;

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
        EXPECT_EQ(processor->process(data), kResultOk);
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

    processor->setProcessing(false);
    component->setActive(false);
    processor->release();
    component->terminate();
    component->release();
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
