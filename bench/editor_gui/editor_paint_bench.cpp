// The whole editor painted into a 1200 x 800 image, as the window system would have it painted:
// the frame, the preset bar and the visual panel with the element list the engine sends for the
// shipped structure, cover faded out. Goal: under 8 ms per paint. Runs without an X display.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor_factory.h"

#include <benchmark/benchmark.h>

namespace
{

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
        frame->panel->Cover_Fade = 0.0f;
        frame->preset_bar->cover = 0.0f;

        juce::Image image(juce::Image::ARGB, 1200, 800, true);
        for (auto _ : state)
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
            benchmark::DoNotOptimize(image.getPixelAt(600, 400));
        }
        state.counters["elements"] =
            frame->panel->FFX_List != nullptr ? static_cast<double>(frame->panel->FFX_List->size()) : 0.0;
        p.editorBeingDeleted(editor.get());
    }
}
BENCHMARK(BM_EditorPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
