// The preset list on a library of 5,000 presets of about 3 KB, a tenth of them in 20 packs, with a
// warm page cache: the rebuild from the folder (goal under 150 ms), reading and writing the cache
// file (under 25 ms each) and adding one preset (under 30 ms). Runs in a private HOME.
#include "presets/preset_cache.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kPresets = 5000;
constexpr int kPacks = 20;
constexpr int kInPacks = kPresets / 10;

struct Library
{
    Library()
    {
        tessmar_test::enter_fresh_home();
        const juce::File root(tessmar_test::fresh_home());
        cache.cacheFile = root.getChildFile("presets_cache.json");
        cache.presetsFolder = root.getChildFile("Presets");
        juce::Random random(5000);
        juce::String body;
        for (int i = 0; i < 3000; ++i)
            body << juce::String::charToString(juce::juce_wchar('A' + random.nextInt(26)));
        for (int i = 0; i < kPresets; ++i)
        {
            const juce::String name = "Preset " + juce::String(random.nextInt(100000));
            const juce::String pack = i < kInPacks ? "Pack " + juce::String(i % kPacks) + "/" : juce::String();
            const juce::File file = cache.presetsFolder.getChildFile(pack + name + " " + juce::String(i) + ".txt");
            file.getParentDirectory().createDirectory();
            file.replaceWithText("TORV Tessmar_PRESET:" + body + ":END" + pack + name + "(A" + juce::String(i % 2) +
                                 juce::String(i % 3 == 0 ? 1 : 0) + ")");
        }
        extra = cache.presetsFolder.getChildFile("Extra.txt");
        extra.replaceWithText("TORV Tessmar_PRESET:" + body + ":ENDExtra(B11)");
        cache.rebuildCacheFromDisk();
    }
    ~Library() { tessmar_test::remove_fresh_home(); }

    PresetCacheManager cache;
    juce::File extra;
};

Library& library()
{
    static Library lib;
    return lib;
}

void BM_RebuildCacheFromDisk(benchmark::State& state)
{
    auto& cache = library().cache;
    for (auto _ : state)
        cache.rebuildCacheFromDisk();
    state.counters["presets"] = cache.presets.size();
}
BENCHMARK(BM_RebuildCacheFromDisk)->Unit(benchmark::kMillisecond);

void BM_LoadCache(benchmark::State& state)
{
    auto& cache = library().cache;
    for (auto _ : state)
    {
        cache.presets.clearQuick();
        cache.loadCache();
    }
    state.counters["presets"] = cache.presets.size();
}
BENCHMARK(BM_LoadCache)->Unit(benchmark::kMillisecond);

void BM_SaveCache(benchmark::State& state)
{
    auto& cache = library().cache;
    for (auto _ : state)
        cache.saveCache();
    state.counters["bytes"] = double(cache.cacheFile.getSize());
}
BENCHMARK(BM_SaveCache)->Unit(benchmark::kMillisecond);

// The removal that makes room for the next add is not timed.
void BM_AddNewPreset(benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state)
    {
        lib.cache.addNewPreset(lib.extra);
        state.PauseTiming();
        lib.cache.removePreset(lib.extra);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddNewPreset)->Unit(benchmark::kMillisecond);

} // namespace
