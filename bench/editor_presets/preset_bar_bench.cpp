// The preset bar's list and meters. Filling the selector from a cache of 5,000 presets (goal under
// 15 ms), once with a tenth of them spread over 20 packs and once with all of them in one pack (where
// every preset is checked against the pack's names); and one meter's paint at the bar's usual size,
// with and without its scale (goal under 0.2 ms). Runs in a private HOME without an X display.
#include "gui/gui_clock.h"
#include "preset_info.h"
#include "presets/KALP_GUI_PRESET.h"
#include "presets/KALP_VUMETER.h"
#include "preset_bar_access.h"
#include "test_home.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

constexpr int kPresets = 5000;

// state.range(0): the number of packs (1: every preset in the same pack).
void BM_RefreshPresetList(benchmark::State& state)
{
    tessmar_test::enter_fresh_home();
    {
        const juce::ScopedJuceInitialiser_GUI juce_init;
        juce::MidiKeyboardState keys;
        auto bar = std::make_unique<KALP_GUI_PRESET>(keys);
        bar->stopTimer();
        const auto packs = static_cast<int>(state.range(0));
        const juce::String folder = bar->cache().presetsFolder.getFullPathName() + "/";
        juce::Random random(kPresets);
        auto& list = bar->cache().presets;
        list.clearQuick();
        for (int i = 0; i < kPresets; ++i)
        {
            const bool in_pack = packs == 1 || i % 10 == 0;
            const juce::String pack = in_pack ? "Pack " + juce::String((i / 10) % packs) + "/" : juce::String();
            const juce::String name = "Preset " + juce::String(random.nextInt(100000)) + " " + juce::String(i);
            list.add({ name, "A0" + juce::String(i % 3), folder + pack + name + ".txt" });
        }
        std::string wanted = (list[kPresets / 2].path.fromFirstOccurrenceOf(folder, false, false))
                                 .upToLastOccurrenceOf(".txt", false, false)
                                 .toStdString();
        for (auto _ : state)
        {
            bar->refresh_preset_list(wanted.data());
            benchmark::DoNotOptimize(bar->selector().selected_index);
        }
        state.counters["items"] = bar->selector().items.size();
        state.counters["packs"] = bar->selector().packs.size();
    }
    tessmar_test::remove_fresh_home();
}
BENCHMARK(BM_RefreshPresetList)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);

// state.range(0): 1 with the pointer over the meter (scale and held values drawn).
void BM_MeterPaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    tessmar::gui::ManualGuiClock clock;
    KALP_VUMETER meter(KALP_VUMETER::kind_in);
    meter.stopTimer();
    meter.setSize(330, 22);
    meter.report(0.7f, 1.1f);
    clock.advance(30);
    meter.timerCallback();
    meter.hover = state.range(0) == 1 ? 1.0f : 0.0f;
    juce::Image image(juce::Image::ARGB, 330, 22, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        meter.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(100, 10));
    }
}
BENCHMARK(BM_MeterPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

namespace
{

// The bar's full paint at 1200 x 44 (its own drawing, the children and the cover at 0), with the
// busiest look: favourite, auto-save frame, lock USER, MIDI learn on with keep and a lit pin, undo
// and redo available (goal under 2 ms). state.range(0): 1 with the logo hovered.
void BM_BarPaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    juce::MidiKeyboardState keys;
    auto bar = std::make_unique<KALP_GUI_PRESET>(keys);
    bar->stopTimer();
    bar->setBounds(0, 0, 1200, 44);
    bar->set_cover(0.0f);
    PresetBarAccess::mark_favorite(*bar, true);
    PresetBarAccess::set_autosave(*bar, true);
    bar->set_lock_state(2);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::lock_on, 1.0f);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::midi_learn_on, 1.0f);
    bar->set_midi_state(false, true, false, 0);
    PresetBarAccess::set_fade(*bar, PresetBarAccess::Fade::activity, 0.5f);
    bar->set_undo_redo(true, true);
    PresetBarAccess::hover_logo(*bar, state.range(0) != 0);
    juce::Image image(juce::Image::ARGB, 1200, 44, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        bar->paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(600, 22));
    }
    std::vector<POST_RECORD*> posts;
    bar->fill_all_posts(&posts);
    for (auto* p : posts)
        POST_RECORD_delete(p);
}
BENCHMARK(BM_BarPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One click on the star of an unedited preset in a library of 5,000 (goal under 60 ms): the list
// filled twice, the tag rewritten in the file and the cache written again.
void BM_FavouriteToggle(benchmark::State& state)
{
    tessmar_test::enter_fresh_home();
    {
        const juce::ScopedJuceInitialiser_GUI juce_init;
        juce::MidiKeyboardState keys;
        juce::Component parent;
        auto bar = std::make_unique<KALP_GUI_PRESET>(keys);
        bar->stopTimer();
        parent.setSize(1200, 44);
        parent.addAndMakeVisible(*bar);
        bar->setBounds(0, 0, 1200, 44);
        const juce::File folder = bar->cache().presetsFolder;
        folder.createDirectory();
        const juce::File file = folder.getChildFile("Target.txt");
        file.replaceWithText("TORV Tessmar_PRESET:" + juce::String::repeatedString("QUJD", 20000) + ":ENDTarget(A10)");
        auto& list = bar->cache().presets;
        list.clearQuick();
        for (int i = 0; i < kPresets - 1; ++i)
        {
            const juce::String name = "Preset " + juce::String(i);
            list.add({ name, "A00", folder.getFullPathName() + "/" + name + ".txt" });
        }
        list.add({ "Target", "A10", file.getFullPathName() });
        bar->cache().saveCache();
        bar->refresh_preset_list(const_cast<char*>("Target"));
        const int star_x = 212;
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), { float(star_x), 5.0f },
                                     juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, bar.get(),
                                     bar.get(), now, { float(star_x), 5.0f }, now, 1, false);
        bar->mouseMove(click);
        for (auto _ : state)
            bar->mouseDown(click);
        std::vector<POST_RECORD*> posts;
        bar->fill_all_posts(&posts);
        for (auto* p : posts)
            POST_RECORD_delete(p);
        if (!file.loadFileAsString().endsWith(")"))
            state.SkipWithError("the preset file lost its tag");
    }
}
BENCHMARK(BM_FavouriteToggle)->Unit(benchmark::kMillisecond);

} // namespace
