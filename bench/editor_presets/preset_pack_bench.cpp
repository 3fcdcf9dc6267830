// Installing a pack archive of 1,000 presets of about 3 KB (deflated, as a pack arrives) into the
// presets folder, the cache rebuilt from the folder afterwards as the import does (goal under 1 s).
// Each run replaces the files of the run before. Runs in a private HOME.
#include "presets/preset_cache.h"
#include "presets/preset_pack_files.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kPresets = 1000;

void BM_ImportPack(benchmark::State& state)
{
    tessmar_test::enter_fresh_home();
    {
        const juce::File root(tessmar_test::fresh_home());
        PresetCacheManager cache;
        cache.cacheFile = root.getChildFile("presets_cache.json");
        cache.presetsFolder = root.getChildFile("Presets");
        cache.presetsFolder.createDirectory();

        juce::Random random(kPresets);
        juce::String body;
        for (int i = 0; i < 3000; ++i)
            body << juce::String::charToString(juce::juce_wchar('A' + random.nextInt(26)));
        std::vector<juce::String> texts;
        juce::ZipFile::Builder builder;
        for (int i = 0; i < kPresets; ++i)
        {
            const juce::String name = "Preset " + juce::String(i);
            texts.push_back("TORV Tessmar_PRESET:" + body + ":END" + name + "(A10)");
            const auto& t = texts.back();
            builder.addEntry(new juce::MemoryInputStream(t.toRawUTF8(), t.getNumBytesAsUTF8(), false), 9,
                             "Bank/" + name + ".txt", juce::Time());
        }
        const juce::File archive = root.getChildFile("TORV Tessmar_PACK_Bench.zip");
        {
            juce::FileOutputStream out(archive);
            builder.writeToStream(out, nullptr);
        }

        for (auto _ : state)
        {
            const auto result = tessmar::presets::install_pack(archive, cache.presetsFolder);
            cache.rebuildCacheFromDisk();
            benchmark::DoNotOptimize(result.count);
        }
        state.counters["presets"] = cache.presets.size();
    }
    tessmar_test::remove_fresh_home();
}
BENCHMARK(BM_ImportPack)->Unit(benchmark::kMillisecond);

} // namespace
