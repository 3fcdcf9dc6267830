// The built VST3 driven through its own interfaces, without JUCE's hosting in between, so that a
// bus can carry another channel count than the layout agreed for it, as Ardour's buses do.
#pragma once

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace tessmar_raw_vst3
{

namespace Vst = Steinberg::Vst;

// The library in the bundle's folder for this machine ("x86_64-linux", "aarch64-linux", ...).
inline std::string bundle_library(const char* bundle)
{
    for (const auto& arch : std::filesystem::directory_iterator(std::filesystem::path(bundle) / "Contents"))
        if (arch.is_directory() && arch.path().filename().string().ends_with("-linux"))
            for (const auto& entry : std::filesystem::directory_iterator(arch.path()))
                if (entry.path().extension() == ".so")
                    return entry.path().string();
    return {};
}

// The module, entered once for the process, as a host keeps it.
inline Steinberg::IPluginFactory* factory(const char* bundle)
{
    static Steinberg::IPluginFactory* const made = [bundle]() -> Steinberg::IPluginFactory*
    {
        void* handle = dlopen(bundle_library(bundle).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;
        auto* entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        auto* get_factory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        if (entry == nullptr || get_factory == nullptr || !entry(handle))
            return nullptr;
        return get_factory();
    }();
    return made;
}

// A state block in memory, as a host keeps a plug-in's state between saving and loading it.
class MemoryStream final : public Steinberg::IBStream
{
public:
    std::vector<char> bytes;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(wanted, Steinberg::IBStream::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(wanted, Steinberg::FUnknown::iid))
        {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // Owned by the test, never by the plug-in.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 size, Steinberg::int32* done) override
    {
        const auto n = std::clamp<Steinberg::int64>(static_cast<Steinberg::int64>(bytes.size()) - at, 0, size);
        std::memcpy(buffer, bytes.data() + at, static_cast<size_t>(n));
        at += n;
        if (done != nullptr)
            *done = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 size, Steinberg::int32* done) override
    {
        if (size < 0)
            return Steinberg::kInvalidArgument;
        if (static_cast<size_t>(at) + static_cast<size_t>(size) > bytes.size())
            bytes.resize(static_cast<size_t>(at) + static_cast<size_t>(size));
        std::memcpy(bytes.data() + at, buffer, static_cast<size_t>(size));
        at += size;
        if (done != nullptr)
            *done = size;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const Steinberg::int64 base = mode == kIBSeekSet   ? 0
                                      : mode == kIBSeekCur ? at
                                                           : static_cast<Steinberg::int64>(bytes.size());
        if (base + pos < 0)
            return Steinberg::kInvalidArgument;
        at = base + pos;
        if (result != nullptr)
            *result = at;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
    {
        *pos = at;
        return Steinberg::kResultOk;
    }
    void rewind() { at = 0; }

private:
    Steinberg::int64 at = 0;
};

// One input and one output bus of `frames` samples, with the channel counts the host hands.
class Buses
{
public:
    Buses(int in_channels, int out_channels, int frames)
        : in(static_cast<size_t>(in_channels), std::vector<float>(static_cast<size_t>(frames)))
        , out(static_cast<size_t>(out_channels), std::vector<float>(static_cast<size_t>(frames)))
    {
        for (auto& ch : in)
            in_ptrs.push_back(ch.data());
        for (auto& ch : out)
            out_ptrs.push_back(ch.data());
        in_bus.numChannels = in_channels;
        in_bus.channelBuffers32 = in_ptrs.data();
        out_bus.numChannels = out_channels;
        out_bus.channelBuffers32 = out_ptrs.data();
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in_bus;
        data.outputs = &out_bus;
    }
    Buses(const Buses&) = delete;
    Buses& operator=(const Buses&) = delete;

    std::vector<std::vector<float>> in, out;
    Vst::ProcessData data;

private:
    std::vector<float*> in_ptrs, out_ptrs;
    Vst::AudioBusBuffers in_bus {}, out_bus {};
};

// An instance set up as Ardour sets one up on a track: the input layout asked for, stereo out, both
// buses on, then active and processing.
class Instance
{
public:
    Instance(const char* bundle, Vst::SpeakerArrangement input_layout, int block, double rate)
    {
        Steinberg::IPluginFactory* f = factory(bundle);
        EXPECT_NE(f, nullptr) << "the bundle's module did not load: " << bundle_library(bundle);
        if (f == nullptr)
            return;
        Steinberg::PClassInfo info {};
        bool found = false;
        for (Steinberg::int32 i = 0; i < f->countClasses() && !found; ++i)
            found = f->getClassInfo(i, &info) == Steinberg::kResultOk &&
                    std::strcmp(info.category, kVstAudioEffectClass) == 0;
        EXPECT_TRUE(found);
        EXPECT_EQ(f->createInstance(info.cid, Vst::IComponent_iid, reinterpret_cast<void**>(&component)),
                  Steinberg::kResultOk);
        if (component == nullptr)
            return;
        EXPECT_EQ(component->initialize(nullptr), Steinberg::kResultOk);
        EXPECT_EQ(component->queryInterface(Vst::IAudioProcessor_iid, reinterpret_cast<void**>(&processor)),
                  Steinberg::kResultOk);
        if (processor == nullptr)
            return;

        Vst::SpeakerArrangement in_layout = input_layout;
        Vst::SpeakerArrangement out_layout = Vst::SpeakerArr::kStereo;
        EXPECT_EQ(processor->setBusArrangements(&in_layout, 1, &out_layout, 1), Steinberg::kResultTrue);
        component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
        EXPECT_EQ(processor->setupProcessing(setup), Steinberg::kResultOk);
        EXPECT_EQ(component->setActive(true), Steinberg::kResultOk);
        processor->setProcessing(true);
        active = true;
    }

    ~Instance()
    {
        if (active)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ready() const { return active; }
    Steinberg::tresult process(Buses& buses) { return processor->process(buses.data); }
    Steinberg::tresult get_state(MemoryStream& state) { return component->getState(&state); }
    Steinberg::tresult set_state(MemoryStream& state)
    {
        state.rewind();
        return component->setState(&state);
    }

private:
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    bool active = false;
};

} // namespace tessmar_raw_vst3
