// The VST3's edit controller against a host that loads states while it tears controllers down and
// makes new ones, and that sets values while a load is being announced. After a state load the
// wrapper hands the host every value again (the controller takes the processor's), on JUCE's message
// thread: that must never outlive the controller, nor put back a value the host set since the load.
// The first test is the one to run under ThreadSanitizer (tools/vst3-controller-sanitizer.sh).
#include "raw_vst3.h"

#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

namespace Vst = Steinberg::Vst;
using tessmar_raw_vst3::Buses;
using tessmar_raw_vst3::ComponentHandler;
using tessmar_raw_vst3::Controller;
using tessmar_raw_vst3::Instance;
using tessmar_raw_vst3::MemoryStream;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

} // namespace

TEST(Vst3Controller, StatesLoadOnOneThreadWhileAnotherTearsDownAndRemakesTheController)
{
    Instance plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate);
    ASSERT_TRUE(plugin.ready()) << plugin.failure();
    MemoryStream state;
    ASSERT_EQ(plugin.get_state(state), Steinberg::kResultOk);
    ASSERT_FALSE(state.bytes.empty());

    // Every load announces a program change, and each controller then walks every parameter on
    // JUCE's message thread while the other thread terminates it.
    constexpr int kLoads = 150;
    std::atomic<bool> loading { true };
    std::atomic<int> refused { 0 };
    std::thread loader(
        [&]
        {
            MemoryStream copy;
            copy.bytes = state.bytes;
            for (int i = 0; i < kLoads; ++i)
                if (plugin.set_state(copy) != Steinberg::kResultOk)
                    refused.fetch_add(1);
            loading.store(false);
        });

    ComponentHandler handler;
    int controllers = 0, broken = 0;
    while (loading.load())
    {
        Controller controller(TESSMAR_VST3_BUNDLE, plugin, &handler, false);
        if (!controller.ready())
        {
            ++broken;
            break;
        }
        // The host's own writes meet the walk too.
        const Vst::ParamID main = controller.find("Main");
        if (main != Vst::kNoParamId)
        {
            controller->setParamNormalized(main, (controllers % 2) == 0 ? 0.25 : 0.75);
            (void)controller->getParamNormalized(main);
        }
        ++controllers;
    }
    loader.join();

    EXPECT_EQ(broken, 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_GT(controllers, 1);
    EXPECT_EQ(handler.non_finite_edits.load(), 0);

    // The controllers made now still hear of a load and take its values.
    Controller last(TESSMAR_VST3_BUNDLE, plugin, &handler, false);
    ASSERT_TRUE(last.ready());
    const int before = handler.value_restarts_so_far();
    ASSERT_EQ(plugin.set_state(state), Steinberg::kResultOk);
    EXPECT_TRUE(handler.wait_for_value_restarts(before + 1));
}

TEST(Vst3Controller, AValueTheHostSetsAfterAStateLoadOutlastsTheLoadsAnnouncement)
{
    // The first announcement's call to the host holds JUCE's message thread until the host has
    // loaded a second state and set its value; the second announcement comes after both.
    std::mutex m;
    std::condition_variable moved;
    bool armed = false, held = false, let_go = false;
    ComponentHandler handler;
    handler.on_restart = [&](Steinberg::int32 flags)
    {
        if ((flags & Vst::kParamValuesChanged) == 0)
            return;
        std::unique_lock<std::mutex> lock(m);
        if (!armed)
            return;
        armed = false;
        held = true;
        moved.notify_all();
        moved.wait(lock, [&] { return let_go; });
    };

    Instance plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate);
    ASSERT_TRUE(plugin.ready()) << plugin.failure();
    Controller controller(TESSMAR_VST3_BUNDLE, plugin, &handler, true);
    ASSERT_TRUE(controller.ready());
    const Vst::ParamID main = controller.find("Main");
    ASSERT_NE(main, Vst::kNoParamId);

    // While the host plays, a value set on the controller reaches the processor only through the
    // host's next blocks: the processor still holds the older one when the load is announced.
    Buses buses(2, 2, kBlock);
    Vst::ProcessContext context {};
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
    context.tempo = 120.0;
    context.sampleRate = kRate;
    buses.data.processContext = &context;
    ASSERT_EQ(plugin.process(buses), Steinberg::kResultOk);

    MemoryStream state;
    ASSERT_EQ(plugin.get_state(state), Steinberg::kResultOk);
    const double loaded = controller->getParamNormalized(main);
    const double host_value = loaded < 0.5 ? 0.875 : 0.125;

    const int before = handler.value_restarts_so_far();
    {
        std::lock_guard<std::mutex> lock(m);
        armed = true;
    }
    ASSERT_EQ(plugin.set_state(state), Steinberg::kResultOk);
    {
        std::unique_lock<std::mutex> lock(m);
        const bool came = moved.wait_for(lock, std::chrono::minutes(1), [&] { return held; });
        let_go = !came;
        ASSERT_TRUE(came) << "the load was never announced";
    }
    const auto load = plugin.set_state(state);
    const auto set = controller->setParamNormalized(main, host_value);
    {
        std::lock_guard<std::mutex> lock(m);
        let_go = true;
    }
    moved.notify_all();
    EXPECT_EQ(load, Steinberg::kResultOk);
    EXPECT_EQ(set, Steinberg::kResultOk);
    ASSERT_TRUE(handler.wait_for_value_restarts(before + 2));

    EXPECT_EQ(controller->getParamNormalized(main), host_value);
}

TEST(Vst3Controller, TheSingleProgramHasTheNameOfThePlugin)
{
    Instance plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate);
    ASSERT_TRUE(plugin.ready()) << plugin.failure();
    Controller controller(TESSMAR_VST3_BUNDLE, plugin, nullptr, false);
    ASSERT_TRUE(controller.ready());
    Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(controller->queryInterface(Vst::IUnitInfo_iid, reinterpret_cast<void**>(&units)), Steinberg::kResultOk);
    ASSERT_NE(units, nullptr);
    ASSERT_EQ(units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ(units->getProgramListInfo(0, list), Steinberg::kResultOk);
    ASSERT_EQ(list.programCount, 1);
    Vst::String128 name {};
    ASSERT_EQ(units->getProgramName(list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ(Controller::utf8(name), "TORV Tessmar");
    units->release();
}

// A host that tears the controller down when it hears of a load (as one unloading a plug-in whose
// session it just restored): the controller goes without waiting on itself.
TEST(Vst3Controller, AControllerTerminatedWhileItTellsTheHostOfALoadGoesCleanly)
{
    std::atomic<Vst::IEditController*> to_terminate { nullptr };
    std::atomic<bool> terminated { false };
    ComponentHandler handler;
    handler.on_restart = [&](Steinberg::int32 flags)
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
            if (auto* controller = to_terminate.exchange(nullptr))
            {
                controller->terminate();
                terminated = true;
            }
    };
    Instance plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate);
    ASSERT_TRUE(plugin.ready()) << plugin.failure();
    MemoryStream state;
    ASSERT_EQ(plugin.get_state(state), Steinberg::kResultOk);
    {
        Controller controller(TESSMAR_VST3_BUNDLE, plugin, &handler, false);
        ASSERT_TRUE(controller.ready());
        const int before = handler.value_restarts_so_far();
        to_terminate = controller.get();
        ASSERT_EQ(plugin.set_state(state), Steinberg::kResultOk);
        ASSERT_TRUE(handler.wait_for_value_restarts(before + 1));
        EXPECT_TRUE(terminated.load());
    }
    // The processor plays on, and a new controller hears of the next load.
    Controller next(TESSMAR_VST3_BUNDLE, plugin, &handler, false);
    ASSERT_TRUE(next.ready());
    const int before = handler.value_restarts_so_far();
    ASSERT_EQ(plugin.set_state(state), Steinberg::kResultOk);
    EXPECT_TRUE(handler.wait_for_value_restarts(before + 1));
}
