// Painting a 40-item menu with the shared look, against JUCE's own look painting the same rows.
#include "widgets/popup_menu.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int item_count = 40;
constexpr int row_w = 260;
constexpr int row_h = 30;

void paint_menu(benchmark::State& state, juce::LookAndFeel& look)
{
    juce::Image image(juce::Image::ARGB, row_w, row_h * item_count, true);
    juce::StringArray texts;
    for (int i = 0; i < item_count; ++i)
        texts.add("Menu item number " + juce::String(i + 1));
    for (auto _ : state)
    {
        juce::Graphics g(image);
        look.drawPopupMenuBackground(g, row_w, row_h * item_count);
        for (int i = 0; i < item_count; ++i)
        {
            // A mix of the common kinds: plain, ticked, inactive, a separator, a highlighted row.
            const bool separator = i % 10 == 9;
            look.drawPopupMenuItem(g, { 0, i * row_h, row_w, row_h }, separator, i % 7 != 3, i == 12, i % 5 == 1,
                                   i % 13 == 4, texts[i], i % 8 == 2 ? "Ctrl+K" : "", nullptr, nullptr);
        }
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}

void BM_MenuPaint40_SharedLook(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    tessmar::gui::PopupMenuLookAndFeel look;
    paint_menu(state, look);
}
BENCHMARK(BM_MenuPaint40_SharedLook)->Unit(benchmark::kMillisecond);

void BM_MenuPaint40_JuceDefaultLook(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    juce::LookAndFeel_V4 look;
    paint_menu(state, look);
}
BENCHMARK(BM_MenuPaint40_JuceDefaultLook)->Unit(benchmark::kMillisecond);

} // namespace
