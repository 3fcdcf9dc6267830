// The LV2 state saved through the plug-in's LV2 C interface, loaded from the built bundle with no
// host library in between, as a raw host (jalv, a session manager) saves it. 64-frame runs at 48 kHz.
// BM_Lv2StateSave/after_runs:0: the instance activated and never run. /after_runs:1: the save right
// after the host's last run, the host then calling no more (a paused transport, an export just done,
// a deactivated plug-in): nothing copies the state but the save itself.
// BM_Lv2StateSaveWhileRunning: another thread runs blocks at their real pace (one every 1.33 ms)
// while the state is saved: the callback makes the save's copy at the end of a block.
// Times are of the save call alone (wall clock: the saving thread waits in it).
#include "test_home.h"

#include <benchmark/benchmark.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 64;

// The plug-in writes its folders and factory presets into the user's data folder.
struct BenchHome
{
    BenchHome() { tessmar_test::enter_fresh_home(); }
    ~BenchHome() { tessmar_test::remove_fresh_home(); }
} const bench_home;

class Urids
{
public:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<Urids*>(handle);
        const std::lock_guard<std::mutex> hold(self._lock);
        for (size_t i = 0; i < self._names.size(); ++i)
            if (self._names[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        self._names.emplace_back(uri);
        return static_cast<LV2_URID>(self._names.size());
    }

private:
    std::mutex _lock;
    std::vector<std::string> _names;
};

// The built bundle's plug-in, instantiated, activated and run through the LV2 C interface; its atom
// inputs carry empty sequences.
class RawLv2
{
public:
    RawLv2()
    {
        _map = { &_urids, &Urids::map };
        _options[0] = { LV2_OPTIONS_INSTANCE, 0,          urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                        urid(LV2_ATOM__Int),  &_max_block };
        _options[1] = { LV2_OPTIONS_INSTANCE, 0,          urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                        urid(LV2_ATOM__Int),  &_min_block };
        _options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        _f_map = { LV2_URID__map, &_map };
        _f_options = { LV2_OPTIONS__options, _options };
        _f_bounded = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        _features = { &_f_map, &_f_options, &_f_bounded, nullptr };
        for (const auto& entry : std::filesystem::directory_iterator(TESSMAR_LV2_BUNDLE))
            if (entry.path().extension() == ".so")
                _library = dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto descriptors = _library != nullptr
                                     ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(_library, "lv2_descriptor"))
                                     : nullptr;
        for (uint32_t i = 0; descriptors != nullptr && descriptors(i) != nullptr; ++i)
            if (std::strcmp(descriptors(i)->URI, TESSMAR_LV2_URI) == 0)
                _descriptor = descriptors(i);
        if (_descriptor == nullptr)
            return;
        const std::string bundle = std::string(TESSMAR_LV2_BUNDLE) + "/";
        _instance = _descriptor->instantiate(_descriptor, kRate, bundle.c_str(), _features.data());
        if (_instance == nullptr)
            return;
        for (auto* channel : { &_in[0], &_in[1], &_out[0], &_out[1] })
            channel->assign(kBlock, 0.0f);
        _atom_in.assign(1024, 0);
        _atom_time.assign(1024, 0);
        _atom_out.assign(65536, 0);
        for (uint32_t c = 0; c < 2; ++c)
        {
            _descriptor->connect_port(_instance, c, _in[c].data());
            _descriptor->connect_port(_instance, 2 + c, _out[c].data());
        }
        _descriptor->connect_port(_instance, 4, _atom_in.data());
        _descriptor->connect_port(_instance, 5, _atom_out.data());
        _descriptor->connect_port(_instance, 6, &_latency);
        _descriptor->connect_port(_instance, 7, &_free_wheeling);
        _descriptor->connect_port(_instance, 8, &_enabled);
        _descriptor->connect_port(_instance, 9, &_atom_time[0]);
        _descriptor->activate(_instance);
        _state = _descriptor->extension_data != nullptr
                     ? static_cast<const LV2_State_Interface*>(_descriptor->extension_data(LV2_STATE__interface))
                     : nullptr;
    }

    ~RawLv2()
    {
        if (_instance != nullptr)
        {
            _descriptor->deactivate(_instance);
            _descriptor->cleanup(_instance);
        }
        if (_library != nullptr)
            dlclose(_library);
    }

    RawLv2(const RawLv2&) = delete;
    RawLv2& operator=(const RawLv2&) = delete;

    bool ready() const { return _instance != nullptr && _state != nullptr; }

    void run(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (auto* seq : { &_atom_in, &_atom_time })
            {
                auto* s = reinterpret_cast<LV2_Atom_Sequence*>(seq->data());
                s->atom.type = urid(LV2_ATOM__Sequence);
                s->atom.size = sizeof(LV2_Atom_Sequence_Body);
                s->body = { 0, 0 };
            }
            auto* out = reinterpret_cast<LV2_Atom_Sequence*>(_atom_out.data());
            out->atom.type = urid(LV2_ATOM__Chunk);
            out->atom.size = static_cast<uint32_t>(_atom_out.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
            _descriptor->run(_instance, kBlock);
        }
    }

    // The state as the host stores it; the bytes of all items.
    size_t save()
    {
        size_t bytes = 0;
        const auto store = [](LV2_State_Handle handle, uint32_t, const void*, size_t size, uint32_t,
                              uint32_t) -> LV2_State_Status
        {
            *static_cast<size_t*>(handle) += size;
            return LV2_STATE_SUCCESS;
        };
        _state->save(_instance, store, &bytes, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, _features.data());
        return bytes;
    }

private:
    LV2_URID urid(const char* uri) { return Urids::map(&_urids, uri); }

    Urids _urids;
    LV2_URID_Map _map {};
    int32_t _max_block = kBlock, _min_block = 1;
    LV2_Options_Option _options[3] {};
    LV2_Feature _f_map {}, _f_options {}, _f_bounded {};
    std::vector<const LV2_Feature*> _features;
    void* _library = nullptr;
    const LV2_Descriptor* _descriptor = nullptr;
    LV2_Handle _instance = nullptr;
    const LV2_State_Interface* _state = nullptr;
    std::vector<float> _in[2], _out[2];
    std::vector<uint64_t> _atom_in, _atom_time, _atom_out;
    float _latency = 0.0f, _free_wheeling = 0.0f, _enabled = 1.0f;
};

void BM_Lv2StateSave(benchmark::State& state)
{
    RawLv2 host;
    if (!host.ready())
    {
        state.SkipWithError("the built LV2 bundle did not load");
        return;
    }
    const bool after_runs = state.range(0) != 0;
    size_t bytes = 0;
    for (auto _ : state)
    {
        if (after_runs)
        {
            state.PauseTiming();
            host.run(100);
            state.ResumeTiming();
        }
        bytes = host.save();
    }
    state.counters["state_kb"] = static_cast<double>(bytes) / 1e3;
}

void BM_Lv2StateSaveWhileRunning(benchmark::State& state)
{
    RawLv2 host;
    if (!host.ready())
    {
        state.SkipWithError("the built LV2 bundle did not load");
        return;
    }
    std::atomic<bool> running { true };
    std::thread audio(
        [&]
        {
            const auto period = std::chrono::microseconds(static_cast<int64_t>(1.0e6 * kBlock / kRate));
            auto next = std::chrono::steady_clock::now();
            while (running.load(std::memory_order_relaxed))
            {
                host.run(1);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto _ : state)
        benchmark::DoNotOptimize(host.save());
    running = false;
    audio.join();
}

} // namespace

BENCHMARK(BM_Lv2StateSave)->ArgName("after_runs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lv2StateSaveWhileRunning)->Unit(benchmark::kMillisecond)->UseRealTime();
