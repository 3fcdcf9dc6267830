// The shape editor window's commands on a 256-segment shape in a 1200 x 481 window: UNDO and REDO
// in turn, each with its commit to the engine and the curve view's repaint (goal: inside one 5 ms
// frame tick); COPY of a block to the clipboard file and PASTE of it into a block, each a whole file
// round trip (goal: under 20 ms each). Private HOME, no X display.
#include "curve_fixtures.h"
#include "message_dispatch.h"
#include "test_home.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "shape_editor/KALP_SG_EDITOR_WINDOW.h"
#include "shape_editor/shape_file_commands.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include "curve_view_access.h"

namespace
{

struct Window
{
    Window()
    {
        tessmar_test::enter_fresh_home();
        sg->clear_SG_LFO_SHAPE();
        sg->SG_LFO_SHAPE->push_back(tessmar_test::make_store(tessmar_test::wavy_segments(256)).release());
        sg->data->SG_MODE = 1;
        sg->data->SG_GRID_X = sg->data->SG_GRID_Y = 16;
        window = std::make_unique<KALP_SG_EDITOR_WINDOW>(sg.get(), 0, 36, 0, 0, &tessmar_test::shared_evaluator());
        window->stopTimer();
        window->curve_view->stopTimer();
        window->tool_panel->stopTimer();
        window->setBounds(0, 0, 1200, 481);
        window->setVisible(true);
        window->bind(sg.get());
        CurveViewAccess::edited(*window->curve_view) = std::make_unique<KALP_SHAPE>();
        (*sg->SG_LFO_SHAPE)[0]->update_to_SHAPE(CurveViewAccess::edited(*window->curve_view).get());
        image = juce::Image(juce::Image::ARGB, window->curve_view->getWidth(), window->curve_view->getHeight(), true);
        frame();
    }
    ~Window()
    {
        window.reset();
        tessmar_test::remove_fresh_home();
    }
    // The queued commands run, the posts for the engine go, and the curve view paints.
    void frame()
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        std::vector<POST_RECORD*> posts;
        window->fill_all_posts(&posts);
        for (auto* p : posts)
            POST_RECORD_delete(p);
        juce::Graphics g(image);
        window->curve_view->paint(g);
    }
    void enter_block(float a, float b)
    {
        auto& view = *window->curve_view;
        CurveViewAccess::tools(view).choose(KALP_SG_EDITOR_CURVE_VIEW::Tool::block);
        CurveViewAccess::tools(view).set_block_mode(true);
        CurveViewAccess::block(view).range = { a, b };
    }

    const juce::ScopedJuceInitialiser_GUI juce_init;
    std::unique_ptr<SG> sg { SG::create_new() };
    std::unique_ptr<KALP_SG_EDITOR_WINDOW> window;
    juce::Image image;
};

void BM_UndoRedoFrame(benchmark::State& state)
{
    Window w;
    auto& view = *w.window->curve_view;
    CurveViewAccess::history(view).AddPrevValue(new KALP_SHAPE(CurveViewAccess::edited(view).get()));
    view.run_operation(7); // FLIP VERTICAL: the two differ everywhere
    w.frame();
    bool undo = true;
    for (auto _ : state)
    {
        w.window->handleCommandMessage(undo ? 5046 : 5049);
        w.frame();
        undo = !undo;
    }
    if (CurveViewAccess::edited(view)->get_segment_count() < 256)
        state.SkipWithError("the shape lost segments");
}
BENCHMARK(BM_UndoRedoFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CopyToClipboardFile(benchmark::State& state)
{
    Window w;
    w.enter_block(0.25f, 0.75f);
    for (auto _ : state)
        w.window->handleCommandMessage(5040);
    std::unique_ptr<KALP_SHAPE_Store> copied(
        SG::Load_Current_Shape_from_Clipboard(tessmar::editor::clipboard_file().getParentDirectory()));
    if (copied == nullptr || copied->size() < 128)
        state.SkipWithError("no block in the clipboard file");
}
BENCHMARK(BM_CopyToClipboardFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PasteFromClipboardFile(benchmark::State& state)
{
    Window w;
    w.enter_block(0.25f, 0.75f);
    w.window->handleCommandMessage(5040);
    w.enter_block(0.5f, 1.0f);
    for (auto _ : state)
    {
        w.window->handleCommandMessage(5041);
        w.frame();
    }
    if (w.window->curve_view->shape_history().undo_count() == 0)
        state.SkipWithError("nothing was pasted");
}
BENCHMARK(BM_PasteFromClipboardFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
