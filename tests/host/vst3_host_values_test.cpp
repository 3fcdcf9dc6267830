// What the VST3 hands a host back after the host set a value that is no number, infinite or out of
// range, on each way a host sets one: on the controller, in a block's parameter changes (a host
// parameter and a MIDI controller's), and through the state. NaN keeps the value a parameter had;
// infinities and values out of range take the range's ends; nothing that is not a number comes back.
#include "raw_vst3.h"

#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

namespace Vst = Steinberg::Vst;
using tessmar_raw_vst3::Buses;
using tessmar_raw_vst3::ComponentHandler;
using tessmar_raw_vst3::Controller;
using tessmar_raw_vst3::EventList;
using tessmar_raw_vst3::Instance;
using tessmar_raw_vst3::MemoryStream;
using tessmar_raw_vst3::ParameterChanges;

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;
constexpr double kBefore = 0.375;
// Stands for "the value the parameter had".
constexpr double kKept = -1.0;

struct Hostile
{
    const char* name;
    double value;
    double expected;
};

const Hostile kHostile[] = {
    { "NaN", std::numeric_limits<double>::quiet_NaN(), kKept },
    { "negative NaN", -std::numeric_limits<double>::quiet_NaN(), kKept },
    { "signalling NaN", std::numeric_limits<double>::signaling_NaN(), kKept },
    { "+inf", std::numeric_limits<double>::infinity(), 1.0 },
    { "-inf", -std::numeric_limits<double>::infinity(), 0.0 },
    { "1.5", 1.5, 1.0 },
    { "-0.25", -0.25, 0.0 },
    { "1e300", 1e300, 1.0 },
    { "-1e300", -1e300, 0.0 },
    { "largest double", std::numeric_limits<double>::max(), 1.0 },
};

double expected_of(const Hostile& h, double before)
{
    return h.expected == kKept ? before : h.expected;
}

// The queried interface of the controller, released with it.
template <typename Interface>
Interface* query(Controller& controller, const Steinberg::TUID iid)
{
    Interface* out = nullptr;
    controller->queryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
}

// An instance, its controller connected both ways (the component then maps MIDI controllers'
// parameters to MIDI), and one block's buses with every list a host hands.
struct Rig
{
    Rig()
        : plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate)
        , controller(TESSMAR_VST3_BUNDLE, plugin, &handler, true)
        , buses(2, 2, kBlock)
    {
        buses.data.inputParameterChanges = &in_changes;
        buses.data.outputParameterChanges = &out_changes;
        buses.data.inputEvents = &in_events;
        buses.data.outputEvents = &out_events;
    }

    bool ready() const { return plugin.ready() && controller.ready(); }

    // One block; what it handed the host is in out_changes and out_events.
    void play()
    {
        out_changes.queues.clear();
        out_events.events.clear();
        EXPECT_EQ(plugin.process(buses), Steinberg::kResultOk);
        in_changes.queues.clear();
        in_events.events.clear();
        for (const auto& q : out_changes.queues)
            for (const auto& [offset, value] : q->points)
                EXPECT_TRUE(std::isfinite(value)) << "parameter " << q->id << " handed the host " << value;
    }

    // The processor's value of a parameter as the controller takes it from a component state.
    double processor_value(Vst::ParamID id)
    {
        controller->setComponentState(nullptr);
        return controller->getParamNormalized(id);
    }

    ComponentHandler handler;
    Instance plugin;
    Controller controller;
    Buses buses;
    ParameterChanges in_changes, out_changes;
    EventList in_events, out_events;
};

// The id of the parameter a host maps MIDI controller `cc` on channel 1 to.
Vst::ParamID midi_controller_parameter(Controller& controller, Vst::CtrlNumber cc)
{
    Vst::ParamID id = Vst::kNoParamId;
    if (auto* mapping = query<Vst::IMidiMapping>(controller, Vst::IMidiMapping_iid))
    {
        mapping->getMidiControllerAssignment(0, 0, cc, id);
        mapping->release();
    }
    return id;
}

// The first automatable parameter with steps.
Vst::ParamID stepped_parameter(Controller& controller)
{
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo(i, info) == Steinberg::kResultOk && info.stepCount > 0 &&
            (info.flags & Vst::ParameterInfo::kCanAutomate) != 0)
            return info.id;
    }
    return Vst::kNoParamId;
}

} // namespace

TEST(Vst3HostValues, TheControllerKeepsItsValueForNaNAndClampsTheRest)
{
    Rig rig;
    ASSERT_TRUE(rig.ready()) << rig.plugin.failure();
    struct Target
    {
        const char* what;
        Vst::ParamID id;
    };
    const Target targets[] = { { "a continuous parameter (Main)", rig.controller.find("Main") },
                               { "a stepped parameter", stepped_parameter(rig.controller) },
                               { "a MIDI controller's parameter (CC 7)",
                                 midi_controller_parameter(rig.controller, Vst::kCtrlVolume) } };
    for (const auto& target : targets)
    {
        SCOPED_TRACE(target.what);
        ASSERT_NE(target.id, Vst::kNoParamId);
        for (const auto& h : kHostile)
        {
            SCOPED_TRACE(h.name);
            ASSERT_EQ(rig.controller->setParamNormalized(target.id, kBefore), Steinberg::kResultOk);
            rig.controller->setParamNormalized(target.id, h.value);
            EXPECT_EQ(rig.controller->getParamNormalized(target.id), expected_of(h, kBefore));
            // Conversions the host asks for come back as numbers too.
            const double plain = rig.controller->normalizedParamToPlain(target.id, h.value);
            const double normalized = rig.controller->plainParamToNormalized(target.id, h.value);
            EXPECT_TRUE(std::isfinite(plain)) << plain;
            EXPECT_TRUE(std::isfinite(normalized) && normalized >= 0.0 && normalized <= 1.0) << normalized;
        }
    }
    EXPECT_EQ(rig.handler.non_finite_edits.load(), 0);
}

TEST(Vst3HostValues, ABlocksHostileValuesReachTheProcessorAsNumbersAndComeBackAsNumbers)
{
    Rig rig;
    ASSERT_TRUE(rig.ready()) << rig.plugin.failure();
    const Vst::ParamID main = rig.controller.find("Main");
    const Vst::ParamID volume = midi_controller_parameter(rig.controller, Vst::kCtrlVolume);
    ASSERT_NE(main, Vst::kNoParamId);
    ASSERT_NE(volume, Vst::kNoParamId);

    for (const auto& h : kHostile)
    {
        SCOPED_TRACE(h.name);
        rig.in_changes.add(main, 0, kBefore);
        rig.play();
        const double before = rig.processor_value(main);
        ASSERT_NEAR(before, kBefore, 1e-6);

        // Two points in one queue: the last one that holds a value is the block's.
        rig.in_changes.add(main, 0, kBefore);
        rig.in_changes.add(main, kBlock - 1, h.value);
        // A MIDI controller's parameter becomes a controller message; NaN none at all.
        rig.in_changes.add(volume, 3, h.value);
        rig.play();
        for (int i = 0; i < 3; ++i)
            rig.play();
        EXPECT_NEAR(rig.processor_value(main), expected_of(h, before), 1e-6);
    }
}

TEST(Vst3HostValues, AMidiControllersHostileValueGivesTheRangesEndOrNoMessage)
{
    Rig rig;
    ASSERT_TRUE(rig.ready()) << rig.plugin.failure();
    const Vst::ParamID volume = midi_controller_parameter(rig.controller, Vst::kCtrlVolume);
    ASSERT_NE(volume, Vst::kNoParamId);
    for (const auto& h : kHostile)
    {
        SCOPED_TRACE(h.name);
        rig.in_changes.add(volume, 5, h.value);
        rig.play();
        // The plug-in passes the host's MIDI on: the controller message it made shows what it took.
        std::vector<int> values;
        for (const auto& e : rig.out_events.events)
            if (e.type == Vst::Event::kLegacyMIDICCOutEvent && e.midiCCOut.controlNumber == Vst::kCtrlVolume &&
                e.midiCCOut.channel == 0)
                values.push_back(e.midiCCOut.value);
        if (h.expected == kKept)
            EXPECT_TRUE(values.empty()) << values.size() << " messages, the first " << values.front();
        else
            EXPECT_EQ(values, std::vector<int>({ h.expected == 1.0 ? 127 : 0 }));
    }
}

TEST(Vst3HostValues, AStateTakenAfterHostileValuesRestoresTheirNumbers)
{
    Rig rig, other;
    ASSERT_TRUE(rig.ready()) << rig.plugin.failure();
    ASSERT_TRUE(other.ready()) << other.plugin.failure();
    const Vst::ParamID main = rig.controller.find("Main");
    ASSERT_NE(main, Vst::kNoParamId);
    for (const auto& h : kHostile)
    {
        SCOPED_TRACE(h.name);
        rig.in_changes.add(main, 0, kBefore);
        rig.play();
        rig.in_changes.add(main, 0, h.value);
        rig.play();
        rig.play();
        MemoryStream state;
        ASSERT_EQ(rig.plugin.get_state(state), Steinberg::kResultOk);

        // Another instance takes the state, as a host restores a session.
        ASSERT_EQ(other.plugin.set_state(state), Steinberg::kResultOk);
        other.controller->setComponentState(nullptr);
        for (Steinberg::int32 i = 0; i < other.controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            ASSERT_EQ(other.controller->getParameterInfo(i, info), Steinberg::kResultOk);
            EXPECT_TRUE(std::isfinite(other.controller->getParamNormalized(info.id))) << "parameter " << info.id;
        }
        // Stored as a count of hundred-thousandths.
        EXPECT_NEAR(other.controller->getParamNormalized(main), expected_of(h, kBefore), 1e-5);
    }
}
