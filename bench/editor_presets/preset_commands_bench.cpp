// The preset bar's commands on a library of presets: from a choice to the load post in the outbox
// for a preset of about 3 KB (goal under 5 ms), and a move between packs and a confirmed delete in a
// library of 5,000 presets with the cache updated and its file rewritten (goal under 60 ms). Runs in
// a private HOME without an X display.
#include "preset_text.h"
#include "presets/KALP_GUI_PRESET.h"
#include "preset_bar_access.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

juce::String preset_text(const juce::String& display, int filler)
{
    juce::XmlElement preset("PRESET");
    auto* data = preset.createNewChildElement("Preset_Data");
    juce::Random random(filler);
    // Random values deflate badly, so the text stays near the size a real preset has.
    for (int i = 0; i < filler; ++i)
        data->createNewChildElement("PR" + juce::String(i))->setAttribute("PA", random.nextInt(100000));
    return tessmar::presets::encode_preset_text("TORV Tessmar_PRESET", "x.xml", preset, display, "(A10)");
}

std::vector<POST_RECORD*> drain(KALP_GUI_PRESET& bar)
{
    std::vector<POST_RECORD*> posts;
    bar.fill_all_posts(&posts);
    for (auto* p : posts)
        POST_RECORD_delete(p);
    return posts;
}

void BM_ChoiceToLoadPost(benchmark::State& state)
{
    tessmar_test::enter_fresh_home();
    {
        const juce::ScopedJuceInitialiser_GUI juce_init;
        const juce::File folder = KALP_GUI_PRESET::presets_folder();
        const juce::String text = preset_text("Lead", 360);
        folder.getChildFile("Lead.txt").replaceWithText(text, false, false, nullptr);
        juce::MidiKeyboardState keys;
        auto bar = std::make_unique<KALP_GUI_PRESET>(keys);
        bar->stopTimer();
        bar->set_device_name("TORV Tessmar");
        auto& s = bar->selector();
        s.items = { "Lead(A10)" };
        s.selected_index = 0;
        for (auto _ : state)
        {
            bar->handleCommandMessage(tessmar::gui::KALP_SG_SELECTOR::id_preset_selector);
            state.PauseTiming();
            drain(*bar);
            state.ResumeTiming();
        }
        state.counters["text_bytes"] = static_cast<double>(text.getNumBytesAsUTF8());
    }
    tessmar_test::remove_fresh_home();
}
BENCHMARK(BM_ChoiceToLoadPost)->Unit(benchmark::kMillisecond);

// 5,000 small presets over 20 packs.
void make_library(const juce::File& folder)
{
    const juce::String small = preset_text("x", 2);
    for (int i = 0; i < 5000; ++i)
    {
        const juce::String pack = "Pack " + juce::String(i % 20);
        folder.getChildFile(pack).createDirectory();
        folder.getChildFile(pack + "/Preset " + juce::String(i) + ".txt").replaceWithText(small, false, false, nullptr);
    }
}

// One move there and one back per pair of iterations.
void BM_MoveInLargeLibrary(benchmark::State& state)
{
    tessmar_test::enter_fresh_home();
    {
        const juce::ScopedJuceInitialiser_GUI juce_init;
        const juce::File folder = KALP_GUI_PRESET::presets_folder();
        make_library(folder);
        folder.getChildFile("Pack 0/Moved.txt").replaceWithText(preset_text("/Pack 0/Moved", 2));
        juce::MidiKeyboardState keys;
        auto bar = std::make_unique<KALP_GUI_PRESET>(keys);
        bar->stopTimer();
        bar->rebuildCacheFromDisk();
        juce::StringArray targets { "All Presets" };
        for (int i = 0; i < 20; ++i)
            targets.add("Pack " + juce::String(i));
        bar->set_pack_list(targets);
        bool there = false;
        for (auto _ : state)
        {
            state.PauseTiming();
            const juce::String from = there ? "Pack 1" : "Pack 0";
            bar->refresh_preset_list(const_cast<char*>((from + "/Moved").toRawUTF8()));
            auto& s = bar->selector();
            s.is_in_pack = true;
            s.section_name = from;
            s.section_changed = false;
            state.ResumeTiming();
            bar->move_chosen_preset(there ? 2 : 3);
            there = !there;
        }
        state.counters["cache"] = bar->cache().presets.size();
    }
    tessmar_test::remove_fresh_home();
}
BENCHMARK(BM_MoveInLargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(20);

// A preset added to the library, then deleted once the user said OK.
void BM_DeleteInLargeLibrary(benchmark::State& state)
{
    tessmar_test::enter_fresh_home();
    {
        const juce::ScopedJuceInitialiser_GUI juce_init;
        const juce::File folder = KALP_GUI_PRESET::presets_folder();
        make_library(folder);
        juce::MidiKeyboardState keys;
        auto bar = std::make_unique<KALP_GUI_PRESET>(keys);
        bar->stopTimer();
        bar->rebuildCacheFromDisk();
        int n = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            const juce::File victim = folder.getChildFile("Pack 3/Victim " + juce::String(n++) + ".txt");
            victim.replaceWithText(preset_text("/Pack 3/Victim", 2));
            bar->preset_cache_add_or_delete(victim.getFullPathName(), true);
            state.ResumeTiming();
            if (!bar->trash_preset(victim))
                state.SkipWithError("the trash did not take the preset");
        }
        state.counters["cache"] = bar->cache().presets.size();
    }
    tessmar_test::remove_fresh_home();
}
BENCHMARK(BM_DeleteInLargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
