// The presets folder as a big library leaves it: 2,000 preset texts in 50 pack folders.
//
// BM_PresetFolderRescan: the MIDI preset-switch table rebuilt from the folder, as after every preset
// save. Variant 0 is the reference, a recursive directory iterator over "=*.txt" (links followed,
// cycles skipped) as the framework offers it; variant 1 is the table's own walk.
//
// BM_FileCommandBlock/command/handed: the host block (256 samples at 48 kHz, default structure, no
// editor) in which the dispatcher takes one file command: 0 a preset save, 1 a preference write,
// 2 the factory presets (all 14 missing). handed 0 is the reference, the command's file work done
// inside the block (the save's folder walk with the framework's iterator); handed 1 is the command
// as it runs, handed to the writer thread. The writer finishes between iterations, outside the timing.
// Counters: worst_block_ms and mean_block_ms over the timed blocks.
#include "Engine_FX_Chain.h"
#include "PluginProcessor.h"
#include "make_post.h"
#include "midi_preset_table.h"
#include "platform_paths.h"
#include "preferences.h"
#include "root_engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{

// Fills the presets folder once per process: 50 folders of 40 texts, one "=" preset in each.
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
                pack.getChildFile((i == 0 ? "=" : "") + juce::String(i) + " Preset.txt").replaceWithText(text);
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

char* post_text(const juce::String& s)
{
    const size_t n = s.getNumBytesAsUTF8();
    char* out = new char[std::max<size_t>(512, n + 1)]();
    std::memcpy(out, s.toRawUTF8(), n);
    return out;
}

void BM_FileCommandBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const int command = static_cast<int>(state.range(0));
    const bool handed = state.range(1) != 0;
    const juce::File folder = library();
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);

    KALPAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i)
    {
        midi.clear();
        p.processBlock(b, midi);
    }
    Engine_FX_Chain* root = static_cast<tessmar::RootEngine*>(p.get_engine())->root();
    const juce::File song = folder.getChildFile("Pack 7").getChildFile("Song.txt");

    double worst = 0.0, total = 0.0;
    long blocks = 0;
    bool on = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (command == 2)
            for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*.txt"))
                f.deleteFile();
        on = !on;
        if (handed)
        {
            POST_RECORD* post = nullptr;
            if (command == 0)
            {
                post = tessmar_test::make_post(PostCode::save_preset, 1);
                post->text = post_text(song.getFullPathName());
            }
            else if (command == 1)
                post = tessmar_test::make_post(PostCode::set_preference, 9, on ? 1 : 0);
            else
                post = tessmar_test::make_post(PostCode::write_factory_presets);
            p.editor_to_engine_ring().push(post);
        }
        b.clear();
        midi.clear();
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        if (!handed)
        {
            if (command == 0)
            {
                root->Save_TORV_Preset(song.getFullPathName(), true, {}, false);
                int n = 0;
                for (auto it = juce::RangedDirectoryIterator(folder, true, "=*.txt",
                                                             juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                             juce::File::FollowSymlinks::noCycles);
                     it != juce::RangedDirectoryIterator() && n < tessmar::MidiPresetTable::kCapacity; ++it)
                    n += it->getFile().getFileNameWithoutExtension().startsWith("=") ? 1 : 0;
                benchmark::DoNotOptimize(n);
            }
            else if (command == 1)
            {
                tessmar::write_preference(prefs, 9, on, nullptr);
                benchmark::DoNotOptimize(tessmar::read_preference(prefs, 9));
            }
            else
                p.Create_factory_presets_from_bundle(false);
        }
        p.processBlock(b, midi);
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

        state.PauseTiming();
        worst = std::max(worst, t);
        total += t;
        ++blocks;
        p.finish_file_writes();
        state.ResumeTiming();
    }
    state.counters["worst_block_ms"] = worst;
    state.counters["mean_block_ms"] = blocks > 0 ? total / static_cast<double>(blocks) : 0.0;
}
BENCHMARK(BM_FileCommandBlock)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace
