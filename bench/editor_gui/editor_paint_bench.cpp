// The whole editor painted into a 1200 x 800 image, as the window system would have it painted:
// the frame, the preset bar and the visual panel with the element list the engine sends for the
// shipped structure, cover faded out; then the same with the panel's about box open, and half faded
// while it closes. Goal: under 8 ms per paint. Runs without an X display.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor_factory.h"
#include "panel/KALP_FINAL_FX_PANEL.h"
#include "panel_access.h"

#include <benchmark/benchmark.h>

namespace
{

// state.range(0): the about box's fade in percent (0: the element view).
void BM_EditorPaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    tessmar::editor::install_editor_factory();
    KALPAudioProcessor p;
    p.prepareToPlay(44100.0, 256);
    {
        std::unique_ptr<KALPAudioProcessorEditor> editor(
            dynamic_cast<KALPAudioProcessorEditor*>(p.createEditorIfNeeded()));
        editor->stopTimer();
        editor->setSize(1200, 800);
        auto* frame = editor->main_frame.get();
        frame->stopTimer();
        frame->cover = 0.0f;
        frame->panel->set_cover(0.0f);
        frame->preset_bar->set_cover(0.0f);
        PanelAccess::set_fade(*frame->panel, &tessmar::panel::PanelFades::ABOUT_fade,
                              static_cast<float>(state.range(0)) / 100.0f);
        if (state.range(0) == 100)
            frame->panel->toggle_about();

        juce::Image image(juce::Image::ARGB, 1200, 800, true);
        for (auto _ : state)
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
            benchmark::DoNotOptimize(image.getPixelAt(600, 400));
        }
        state.counters["panel_h"] = frame->panel->getHeight();
        state.counters["elements"] = PanelAccess::model(*frame->panel).FFX_List != nullptr
                                         ? static_cast<double>(PanelAccess::model(*frame->panel).FFX_List->size())
                                         : 0.0;
        p.editorBeingDeleted(editor.get());
    }
}
BENCHMARK(BM_EditorPaint)->Arg(0)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

namespace
{

// The panel alone at 1200 x 800 with the about box at the given fade (percent): the about picture
// then covers the whole panel.
void BM_PanelAboutPaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    KALP_FINAL_FX_PANEL panel;
    panel.stopTimer();
    panel.setSize(1200, 800);
    PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::ABOUT_fade, static_cast<float>(state.range(0)) / 100.0f);
    if (state.range(0) == 100)
        panel.toggle_about();
    juce::Image image(juce::Image::ARGB, 1200, 800, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(600, 400));
    }
}
BENCHMARK(BM_PanelAboutPaint)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
