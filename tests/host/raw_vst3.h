// The built VST3 driven through its own interfaces, without JUCE's hosting in between, so that a
// bus can carry another channel count than the layout agreed for it, as Ardour's buses do, a block
// any number of events, and a controller any thread. No test framework: benchmarks use it too.
#pragma once

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tessmar_raw_vst3
{

namespace Vst = Steinberg::Vst;

inline bool same_iid(const Steinberg::TUID a, const Steinberg::TUID b)
{
    return std::memcmp(a, b, sizeof(Steinberg::TUID)) == 0;
}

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
        if (same_iid(wanted, Steinberg::IBStream_iid) || same_iid(wanted, Steinberg::FUnknown_iid))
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

// A host's interface whose life the host owns: references are not counted.
template <typename Interface>
class HostOwned : public Interface
{
public:
    explicit HostOwned(const Steinberg::TUID interface_iid)
        : own_iid(interface_iid)
    {
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** obj) override
    {
        if (same_iid(wanted, own_iid) || same_iid(wanted, Steinberg::FUnknown_iid))
        {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    const char* own_iid;
};

// Events a host hands the plug-in, or takes from it.
class EventList final : public HostOwned<Vst::IEventList>
{
public:
    EventList()
        : HostOwned(Vst::IEventList_iid)
    {
    }
    std::vector<Vst::Event> events;

    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32>(events.size()); }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Vst::Event& e) override
    {
        if (index < 0 || static_cast<size_t>(index) >= events.size())
            return Steinberg::kResultFalse;
        e = events[static_cast<size_t>(index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent(Vst::Event& e) override
    {
        events.push_back(e);
        return Steinberg::kResultOk;
    }
};

// Event `index` of a flood of MIDI: a note on, every third a note off, whose channel, pitch and
// velocity name the index (up to 243,840 events). Channel 2 is left out: the plug-in switches
// presets by its notes.
inline Vst::Event note_event(int index, int offset)
{
    static constexpr Steinberg::int16 channels[15] = { 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    const auto channel = channels[index % 15];
    const auto pitch = static_cast<Steinberg::int16>((index / 15) % 128);
    const float velocity = static_cast<float>(1 + index / 1920) / 127.0f;
    Vst::Event e {};
    e.sampleOffset = offset;
    if (index % 3 == 2)
    {
        e.type = Vst::Event::kNoteOffEvent;
        e.noteOff.channel = channel;
        e.noteOff.pitch = pitch;
        e.noteOff.velocity = velocity;
        e.noteOff.noteId = -1;
    }
    else
    {
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn.channel = channel;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        e.noteOn.noteId = -1;
    }
    return e;
}

// The index a note event of note_event() names, -1 for any other event.
inline int note_index(const Vst::Event& e)
{
    if (e.type != Vst::Event::kNoteOnEvent && e.type != Vst::Event::kNoteOffEvent)
        return -1;
    const bool on = e.type == Vst::Event::kNoteOnEvent;
    const int channel = on ? e.noteOn.channel : e.noteOff.channel;
    const int pitch = on ? e.noteOn.pitch : e.noteOff.pitch;
    const int velocity = static_cast<int>(std::lround((on ? e.noteOn.velocity : e.noteOff.velocity) * 127.0f));
    const int slot = channel == 0 ? 0 : channel - 1;
    if (channel == 1 || velocity < 1)
        return -1;
    const int index = slot + 15 * pitch + 1920 * (velocity - 1);
    return (index % 3 == 2) == !on ? index : -1;
}

// One parameter's points in a block.
class ValueQueue final : public HostOwned<Vst::IParamValueQueue>
{
public:
    explicit ValueQueue(Vst::ParamID parameter)
        : HostOwned(Vst::IParamValueQueue_iid)
        , id(parameter)
    {
    }
    Vst::ParamID id;
    std::vector<std::pair<Steinberg::int32, Vst::ParamValue>> points;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32>(points.size()); }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Vst::ParamValue& value) override
    {
        if (index < 0 || static_cast<size_t>(index) >= points.size())
            return Steinberg::kResultFalse;
        offset = points[static_cast<size_t>(index)].first;
        value = points[static_cast<size_t>(index)].second;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Vst::ParamValue value,
                                           Steinberg::int32& index) override
    {
        index = static_cast<Steinberg::int32>(points.size());
        points.emplace_back(offset, value);
        return Steinberg::kResultOk;
    }
};

// The parameter changes of a block, in either direction.
class ParameterChanges final : public HostOwned<Vst::IParameterChanges>
{
public:
    ParameterChanges()
        : HostOwned(Vst::IParameterChanges_iid)
    {
    }
    std::vector<std::unique_ptr<ValueQueue>> queues;

    void add(Vst::ParamID id, Steinberg::int32 offset, Vst::ParamValue value)
    {
        Steinberg::int32 index = 0;
        addParameterData(id, index)->addPoint(offset, value, index);
    }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32>(queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
    {
        if (index < 0 || static_cast<size_t>(index) >= queues.size())
            return nullptr;
        return queues[static_cast<size_t>(index)].get();
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID& id, Steinberg::int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->id == id)
            {
                index = static_cast<Steinberg::int32>(i);
                return queues[i].get();
            }
        index = static_cast<Steinberg::int32>(queues.size());
        queues.push_back(std::make_unique<ValueQueue>(id));
        return queues.back().get();
    }
};

// An instance set up as Ardour sets one up on a track: the input layout asked for, stereo out, both
// buses on, then active and processing. What went wrong on the way is in failure().
class Instance
{
public:
    Instance(const char* bundle, Vst::SpeakerArrangement input_layout, int block, double rate)
    {
        Steinberg::IPluginFactory* f = factory(bundle);
        if (f == nullptr)
        {
            library = bundle_library(bundle);
            fail("the bundle's module did not load: ");
            return;
        }
        Steinberg::PClassInfo info {};
        bool found = false;
        for (Steinberg::int32 i = 0; i < f->countClasses() && !found; ++i)
            found = f->getClassInfo(i, &info) == Steinberg::kResultOk &&
                    std::strcmp(info.category, kVstAudioEffectClass) == 0;
        if (!found)
        {
            fail("the factory lists no audio effect");
            return;
        }
        if (f->createInstance(info.cid, Vst::IComponent_iid, reinterpret_cast<void**>(&component)) !=
                Steinberg::kResultOk ||
            component == nullptr)
        {
            fail("no component");
            return;
        }
        if (component->initialize(nullptr) != Steinberg::kResultOk)
        {
            fail("the component did not initialise");
            return;
        }
        if (component->queryInterface(Vst::IAudioProcessor_iid, reinterpret_cast<void**>(&processor)) !=
                Steinberg::kResultOk ||
            processor == nullptr)
        {
            fail("the component is no audio processor");
            return;
        }

        Vst::SpeakerArrangement in_layout = input_layout;
        Vst::SpeakerArrangement out_layout = Vst::SpeakerArr::kStereo;
        if (processor->setBusArrangements(&in_layout, 1, &out_layout, 1) != Steinberg::kResultTrue)
        {
            fail("the bus arrangement was refused");
            return;
        }
        component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
        if (processor->setupProcessing(setup) != Steinberg::kResultOk)
        {
            fail("setupProcessing failed");
            return;
        }
        if (component->setActive(true) != Steinberg::kResultOk)
        {
            fail("setActive failed");
            return;
        }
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
    std::string failure() const { return why + library; }
    Steinberg::tresult process(Buses& buses) { return processor->process(buses.data); }
    Steinberg::tresult get_state(MemoryStream& state) { return component->getState(&state); }
    Steinberg::tresult set_state(MemoryStream& state)
    {
        state.rewind();
        return component->setState(&state);
    }
    Vst::IComponent* get_component() const { return component; }

private:
    void fail(const char* what) { why = what; }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    bool active = false;
    const char* why = "";
    std::string library;
};

// What a host's component handler hears from a controller, on whatever thread it is told.
class ComponentHandler final : public HostOwned<Vst::IComponentHandler>
{
public:
    ComponentHandler()
        : HostOwned(Vst::IComponentHandler_iid)
    {
    }
    Steinberg::tresult PLUGIN_API beginEdit(Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit(Vst::ParamID, Vst::ParamValue value) override
    {
        if (!std::isfinite(value))
            non_finite_edits.fetch_add(1);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        if (on_restart)
            on_restart(flags);
        std::lock_guard<std::mutex> lock(m);
        if ((flags & Vst::kParamValuesChanged) != 0)
            ++value_restarts;
        changed.notify_all();
        return Steinberg::kResultOk;
    }

    // Waits until the controller has asked the host to read its values `count` times in all; false
    // when that did not come within a minute (something is broken: no test waits that long).
    bool wait_for_value_restarts(int count)
    {
        std::unique_lock<std::mutex> lock(m);
        return changed.wait_for(lock, std::chrono::minutes(1), [&] { return value_restarts >= count; });
    }
    int value_restarts_so_far()
    {
        std::lock_guard<std::mutex> lock(m);
        return value_restarts;
    }

    // Called first in every restartComponent, on the controller's calling thread.
    std::function<void(Steinberg::int32)> on_restart;
    std::atomic<int> non_finite_edits { 0 };

private:
    std::mutex m;
    std::condition_variable changed;
    int value_restarts = 0;
};

// The instance's edit controller, made from the class its component names and connected to it as
// hosts connect one: the controller to the component, and (with `both_ways`) the component to the
// controller, which JUCE's component needs to tell it whether the host plays. Released as hosts
// release one: disconnected, terminated, released.
class Controller
{
public:
    Controller(const char* bundle, Instance& instance, ComponentHandler* handler, bool both_ways)
    {
        Steinberg::TUID cid {};
        Vst::IComponent* component = instance.get_component();
        if (component == nullptr || component->getControllerClassId(cid) != Steinberg::kResultOk)
            return;
        Steinberg::IPluginFactory* f = factory(bundle);
        if (f == nullptr ||
            f->createInstance(cid, Vst::IEditController_iid, reinterpret_cast<void**>(&controller)) !=
                Steinberg::kResultOk ||
            controller == nullptr)
            return;
        if (controller->initialize(nullptr) != Steinberg::kResultOk)
            return;
        if (handler != nullptr)
            controller->setComponentHandler(handler);
        component->queryInterface(Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&component_point));
        controller->queryInterface(Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&controller_point));
        if (component_point == nullptr || controller_point == nullptr)
            return;
        controller_point->connect(component_point);
        if (both_ways)
        {
            component_point->connect(controller_point);
            component_connected = true;
        }
        ok = true;
    }

    ~Controller()
    {
        if (controller_point != nullptr && component_point != nullptr)
        {
            if (component_connected)
                component_point->disconnect(controller_point);
            controller_point->disconnect(component_point);
        }
        if (controller_point != nullptr)
            controller_point->release();
        if (component_point != nullptr)
            component_point->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler(nullptr);
            controller->terminate();
            controller->release();
        }
    }

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    bool ready() const { return ok; }
    Vst::IEditController* operator->() const { return controller; }
    Vst::IEditController* get() const { return controller; }

    // The first parameter whose title is `title`, kNoParamId when there is none.
    Vst::ParamID find(const std::string& title) const
    {
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo(i, info) == Steinberg::kResultOk && utf8(info.title) == title)
                return info.id;
        }
        return Vst::kNoParamId;
    }

    static std::string utf8(const Vst::String128 text)
    {
        std::string out;
        for (size_t i = 0; i < 128 && text[i] != 0; ++i)
            out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        return out;
    }

private:
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* component_point = nullptr;
    Vst::IConnectionPoint* controller_point = nullptr;
    bool component_connected = false;
    bool ok = false;
};

} // namespace tessmar_raw_vst3
