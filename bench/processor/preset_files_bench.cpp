// The presets folder as a big library leaves it: 2,000 preset texts in 50 pack folders.
//
// BM_PresetFolderRescan: the MIDI preset-switch table rebuilt from the folder, as after every preset
// save. Variant 0 is the reference, a recursive directory iterator over "=*.txt" (links followed,
// cycles skipped) as the framework offers it; variant 1 is the table's own walk.
#include "PluginProcessor.h"
#include "midi_preset_table.h"
#include "platform_paths.h"

#include <benchmark/benchmark.h>

namespace
{

// Fills the presets folder once per process: 50 folders of 40 texts, a few of them "=" presets.
juce::File library()
{
    static const juce::File folder = []
    {
        juce::String plugin;
        _get_path_TORV_CURRENT_PLUGIN(plugin);
        const juce::File presets(plugin + "Presets");
        presets.createDirectory();
        const juce::String text = "TORV Tessmar_PRESET:" + juce::String::repeatedString("QUJD", 200) + ":ENDx(A10)";
        for (int f = 0; f < 50; ++f)
        {
            const juce::File pack = presets.getChildFile("Pack " + juce::String(f));
            pack.createDirectory();
            for (int i = 0; i < 40; ++i)
                pack.getChildFile((i % 10 == 0 ? "=" : "") + juce::String(i) + " Preset.txt").replaceWithText(text);
        }
        return presets;
    }();
    return folder;
}

void BM_PresetFolderRescan(benchmark::State& state)
{
    const juce::File folder = library();
    tessmar::MidiPresetTable table;
    for (auto _ : state)
    {
        if (state.range(0) == 0)
        {
            int n = 0;
            for (const auto& entry : juce::RangedDirectoryIterator(
                     folder, true, "=*.txt", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                     juce::File::FollowSymlinks::noCycles))
            {
                if (n >= tessmar::MidiPresetTable::kCapacity)
                    break;
                if (entry.getFile().getFileNameWithoutExtension().startsWith("="))
                    table.paths[static_cast<size_t>(n++)] = entry.getFile().getFullPathName();
            }
            benchmark::DoNotOptimize(n);
        }
        else
        {
            table.rebuild(folder);
            benchmark::DoNotOptimize(table.count);
        }
    }
}
BENCHMARK(BM_PresetFolderRescan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
