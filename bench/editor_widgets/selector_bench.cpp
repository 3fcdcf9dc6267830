// The preset selector on a list of 5,000 presets: a step through a section, random picks, building
// its preset menu with and without letter submenus (goal under 30 ms), the paint of its name, and a click on an arrow until the window shows the next preset. Goals: a step
// or a pick under 1 ms, a paint under 0.5 ms, a click on screen within a 5 ms frame tick. The
// click needs an X display (tools/xvfb-test.sh); without one it is skipped.
#include "gui/x11_host.h"
#include "widgets/preset_menu.h"
#include "widgets/selector.h"

#include <benchmark/benchmark.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

using tessmar::gui::KALP_SG_SELECTOR;

constexpr int kItems = 5000;

// 5,000 presets, tags varied; favourites (section 2) at the given stride, or only the first and last.
juce::StringArray preset_list(int favourite_stride)
{
    juce::StringArray items;
    for (int i = 0; i < kItems; ++i)
    {
        const bool favourite = favourite_stride > 0 ? i % favourite_stride == 0 : (i == 0 || i == kItems - 1);
        const juce::String folder = i % 10 == 3 ? "Pack " + juce::String(i % 20) + "/" : juce::String();
        items.add(folder + "Preset number " + juce::String(i) + "(" + juce::String::charToString('A' + i % 8) +
                  (i % 3 == 0 ? "1" : "0") + (favourite ? "1" : "0") + ")");
    }
    return items;
}

// Worst case: the section's only members are the first and last items, so each step scans the list.
void BM_SelectorSectionStep(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    KALP_SG_SELECTOR s(5126, KALP_SG_SELECTOR::kind_preset);
    s.stopTimer();
    s.items = preset_list(0);
    s.selected_index = 0;
    s.position_code = 20000;
    for (auto _ : state)
    {
        s.handleCommandMessage(s.position_code == 20000 ? KALP_SG_SELECTOR::id_next : KALP_SG_SELECTOR::id_previous);
        benchmark::DoNotOptimize(s.selected_index);
    }
}
BENCHMARK(BM_SelectorSectionStep)->Unit(benchmark::kMicrosecond);

// The whole preset menu built from the list with 20 packs; state.range(0): 1 groups "All Presets" by
// letter. Ends with the built menu thrown away, as the menu window does when it closes.
void BM_PresetMenuBuild(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    PRESET_SELECTOR_LIST list;
    list.items = preset_list(7);
    for (int i = 0; i < kItems; ++i)
        if (i % 10 == 3)
        {
            const juce::String pack = "Pack " + juce::String(i % 20);
            bool taken = false;
            for (auto* p : list.packs)
                taken = taken || p->blind_add_preset(pack, {}, "Preset number " + juce::String(i));
            if (!taken)
                list.packs.add(new PRESET_PACK())->blind_add_preset(pack, {}, "Preset number " + juce::String(i));
        }
    list.position_code = 1234;
    for (auto _ : state)
    {
        tessmar::gui::preset_menu::Options options;
        options.organise = state.range(0) != 0;
        juce::PopupMenu menu;
        tessmar::gui::preset_menu::build(list, "Preset number 77", options, menu);
        benchmark::DoNotOptimize(menu.getNumItems());
    }
}
BENCHMARK(BM_PresetMenuBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reference: the same scan reading each item through the tag rewrite that gives its display text.
void BM_SectionScanThroughDisplayText(benchmark::State& state)
{
    const auto items = preset_list(0);
    for (auto _ : state)
    {
        int found = -1;
        for (int i = 1; i < items.size() && found < 0; ++i)
        {
            juce::String text = items[i];
            if (PRESET_SELECTOR_LIST::check_if_tagged(text, 2, true))
                found = i;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SectionScanThroughDisplayText)->Unit(benchmark::kMicrosecond);

// A random pick in the whole list (argument 0), or among the favourites, every tenth item (20000):
// their members are gathered from the whole list.
void BM_SelectorRandomPick(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    KALP_SG_SELECTOR s(5126, KALP_SG_SELECTOR::kind_preset);
    s.stopTimer();
    s.items = preset_list(10);
    s.selected_index = 0;
    s.position_code = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        s.handleCommandMessage(KALP_SG_SELECTOR::id_random_forward);
        benchmark::DoNotOptimize(s.selected_index);
    }
}
BENCHMARK(BM_SelectorRandomPick)->Arg(0)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The preset name painted at the bar's size, typeface made before the loop as on any later paint.
void BM_SelectorPaintPreset(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    KALP_SG_SELECTOR s(5126, KALP_SG_SELECTOR::kind_preset);
    s.stopTimer();
    s.items = preset_list(10);
    s.items.set(1, "Pack1/Warm Pad(B01)");
    s.selected_index = 1;
    s.is_edited = state.range(0) != 0;
    s.setSize(400, 40);
    juce::Image image(juce::Image::ARGB, 400, 40, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        s.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(200, 20));
    }
}
BENCHMARK(BM_SelectorPaintPreset)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

class CountingSelector : public KALP_SG_SELECTOR
{
public:
    CountingSelector()
        : KALP_SG_SELECTOR(5126, kind_preset)
    {
    }
    void paint(juce::Graphics& g) override
    {
        KALP_SG_SELECTOR::paint(g);
        ++paints;
    }
    int paints = 0;
};

// From the press on the next arrow, through the window's peer, to the new name drawn into the
// window: the arrow's post, the step, the parent's post and the repaint a frame tick flushes.
// Between clicks, untimed, the window waits for the X server to take its last frame (JUCE reads
// that only on its frame timer), so each click finds the window ready to draw.
void BM_SelectorArrowClickToWindow(benchmark::State& state)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
    {
        state.SkipWithError("needs an X display (tools/xvfb-test.sh)");
        return;
    }
    const juce::ScopedJuceInitialiser_GUI juce_init;
    tessmar::gui::install_host_x_error_handler();
    juce::Component window;
    CountingSelector s;
    s.stopTimer();
    s.items = preset_list(10);
    s.selected_index = 0;
    s.position_code = 0;
    window.setBounds(100, 100, 440, 120);
    window.addAndMakeVisible(s);
    s.setBounds(20, 40, 400, 40);
    window.addToDesktop(0);
    window.setVisible(true);
    auto* peer = window.getPeer();
    const auto arrow = s.arrow_next->getBounds().getCentre().toFloat() + juce::Point<float>(20.0f, 40.0f);
    juce::int64 time = juce::Time::currentTimeMillis();
    const auto mouse = [&](juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, arrow, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               ++time);
    };
    const auto pump = [](juce::uint32 ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + ms;
        while (juce::Time::getMillisecondCounter() < end)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
    };
    pump(300); // until the window is up and its first frame drawn
    mouse({});

    for (auto _ : state)
    {
        state.PauseTiming();
        if (s.selected_index >= kItems - 2)
            s.selected_index = s.position_code = 0;
        pump(25); // two of JUCE's frame timer periods (100 Hz without a reported refresh rate)
        state.ResumeTiming();
        const int before = s.selected_index;
        const int paints = s.paints;
        mouse(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
        mouse({});
        while (s.selected_index == before)
            juce::dispatchNextMessageOnSystemQueue(true);
        const auto give_up = juce::Time::getMillisecondCounter() + 100;
        for (peer->performAnyPendingRepaintsNow(); s.paints == paints && juce::Time::getMillisecondCounter() < give_up;
             peer->performAnyPendingRepaintsNow())
            juce::dispatchNextMessageOnSystemQueue(true);
        if (s.paints == paints)
        {
            state.SkipWithError("the selector was not painted");
            break;
        }
    }
    window.removeFromDesktop();
}
BENCHMARK(BM_SelectorArrowClickToWindow)->Unit(benchmark::kMicrosecond);

} // namespace
