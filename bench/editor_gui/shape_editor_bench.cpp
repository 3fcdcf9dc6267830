// The shape editor on the shipped structure at 1200 x 800: from the panel's request to open the main
// LFO (1002) to the first painted editor frame with the shape editor on it; the idle cost of the
// window's and the tool panel's timers per second of running (goal: under 1 % of one core); and a
// tool button's hover from the pointer's entry to its repainted pixels (goal: inside one 5 ms frame
// tick). Runs without an X display.
#include "PluginEditor.h"
#include "make_post.h"
#include "post_codes.h"
#include "settled_editor.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "shape_editor/KALP_SG_EDITOR_COMMON.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{

constexpr int kLfoLevel = 36, kLfoNumber = 0; // the main LFO of the shipped structure

struct Session
{
    Session()
    {
        s.editor->setSize(1200, 800);
        s.editor->stopTimer();
    }
    // One audio callback and one editor tick, as the host and the editor's timer run them.
    void exchange()
    {
        buffer.clear();
        s.processor.processBlock(buffer, midi);
        s.editor->timerCallback();
    }
    KALP_SG_EDITOR_COMMON* window() const { return s.editor->main_frame->shape_editor.get(); }
    // Opens the editor and returns its window; null, with the benchmark marked failed, when it did not open.
    KALP_SG_EDITOR_COMMON* opened_window(benchmark::State& state)
    {
        open();
        if (window() == nullptr)
            state.SkipWithError("the shape editor did not open");
        return window();
    }
    bool shown() const { return window() != nullptr && window()->isVisible(); }
    void send(int code)
    {
        auto* p = tessmar_test::make_sg_post(code, 0, kLfoLevel, 0, kLfoNumber);
        p->val2 = 1.0f;
        s.processor.editor_to_engine_ring().push(p);
    }
    // Opens the editor on the LFO; the exchanges it took.
    int open()
    {
        send(PostCode::open_shape_editor);
        int n = 0;
        while (!shown() && n < 20)
        {
            exchange();
            ++n;
        }
        return n;
    }
    void close()
    {
        send(PostCode::close_shape_editor);
        for (int n = 0; shown() && n < 20; ++n)
            exchange();
    }

    const juce::ScopedJuceInitialiser_GUI juce_init;
    SettledEditor s;
    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;
};

void BM_ShapeEditorOpenToFirstFrame(benchmark::State& state)
{
    Session session;
    juce::Image image(juce::Image::ARGB, 1200, 800, true);
    int exchanges = 0;
    for (auto _ : state)
    {
        exchanges = session.open();
        juce::Graphics g(image);
        session.s.editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(1100, 400));
        state.PauseTiming();
        if (!session.shown())
            state.SkipWithError("the shape editor did not open");
        session.close();
        state.ResumeTiming();
    }
    state.counters["exchanges"] = exchanges;
}
BENCHMARK(BM_ShapeEditorOpenToFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same for the first opening of a new editor, which builds the window and its parts.
void BM_ShapeEditorFirstOpenToFirstFrame(benchmark::State& state)
{
    juce::Image image(juce::Image::ARGB, 1200, 800, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        state.ResumeTiming();
        session->open();
        {
            juce::Graphics g(image);
            session->s.editor->paintEntireComponent(g, true);
        }
        benchmark::DoNotOptimize(image.getPixelAt(1100, 400));
        state.PauseTiming();
        if (!session->shown())
            state.SkipWithError("the shape editor did not open");
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShapeEditorFirstOpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// One second of the open editor's timers: the tool panel's 100 ticks at 10 ms and the window's at
// 300 ms, nothing held and nothing changed. "core_percent" is that second's work in percent of
// one core.
void BM_ShapeEditorIdleTimersPerSecond(benchmark::State& state)
{
    Session session;
    auto* window = session.opened_window(state);
    if (window == nullptr)
        return;
    window->stopTimer();
    window->tool_panel->stopTimer();
    double seconds = 0.0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < 100; ++t)
        {
            window->tool_panel->timerCallback();
            if (t % 30 == 0)
                window->timerCallback();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    state.counters["core_percent"] = runs > 0 ? 100.0 * seconds / static_cast<double>(runs) : 0.0;
}
BENCHMARK(BM_ShapeEditorIdleTimersPerSecond)->Unit(benchmark::kMicrosecond);

// The pointer enters a tool button and the window repaints the button's area: what the next frame
// tick shows. The rounded-square kinds and the dice (circles with their glyphs) are timed apart.
void BM_ToolButtonHoverToPixels(benchmark::State& state)
{
    Session session;
    auto* window = session.opened_window(state);
    if (window == nullptr)
        return;
    auto& button = *window->tool_panel->buttons[static_cast<size_t>(state.range(0))];
    const auto area = button.getBounds() + window->tool_panel->getPosition();
    juce::Image image(juce::Image::ARGB, 1200, 800, true);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, now,
                                 { 5.0f, 5.0f }, now, 1, false);
    for (auto _ : state)
    {
        button.mouseEnter(event);
        {
            juce::Graphics g(image);
            g.reduceClipRegion(area);
            window->paintEntireComponent(g, true);
        }
        benchmark::DoNotOptimize(image.getPixelAt(area.getCentreX(), area.getCentreY()));
        state.PauseTiming();
        button.mouseExit(event);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ToolButtonHoverToPixels)->Arg(0)->Arg(14)->Arg(19)->Unit(benchmark::kMicrosecond);

// One icon button painted after JUCE's image cache has let go of every picture nobody holds, as it
// does a few seconds after they were last used.
void BM_ToolButtonPaintAfterCacheRelease(benchmark::State& state)
{
    Session session;
    auto* window = session.opened_window(state);
    if (window == nullptr)
        return;
    KALP_SG_EDITOR_BUTTON* icon = nullptr;
    for (auto& b : window->tool_panel->buttons)
        if (icon == nullptr && b != nullptr && b->icon_cell >= 0)
            icon = b.get();
    if (icon == nullptr)
    {
        state.SkipWithError("no button with an icon");
        return;
    }
    auto& button = *icon;
    juce::Image image(juce::Image::ARGB, std::max(1, button.getWidth()), std::max(1, button.getHeight()), true);
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
        juce::Graphics g(image);
        button.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(0, 0));
    }
}
BENCHMARK(BM_ToolButtonPaintAfterCacheRelease)->Unit(benchmark::kMicrosecond);

// What a knob value from the engine costs to paint: the area the tool panel asks to repaint, the
// whole panel (0, as it was) or the changed knob's own area (1).
void BM_ToolPanelKnobValueRepaint(benchmark::State& state)
{
    Session session;
    auto* window = session.opened_window(state);
    if (window == nullptr)
        return;
    auto& panel = *window->tool_panel;
    const auto& knob = *panel.knobs[0]->knob;
    const auto area = state.range(0) == 0 ? panel.getBounds() : window->getLocalArea(&knob, knob.getLocalBounds());
    juce::Image image(juce::Image::ARGB, std::max(1, window->getWidth()), std::max(1, window->getHeight()), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        window->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(area.getCentreX(), area.getCentreY()));
    }
    state.counters["area_px"] = static_cast<double>(area.getWidth() * area.getHeight());
}
BENCHMARK(BM_ToolPanelKnobValueRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Adds copies of the first shape, each a little different, up to the ten a generator can hold.
void grow_to_ten_shapes(SG& sg)
{
    auto& shapes = *sg.SG_LFO_SHAPE;
    for (int k = static_cast<int>(shapes.size()); k < 10; ++k)
    {
        shapes.push_back(new KALP_SHAPE_Store(shapes.front()));
        shapes.back()->segments->at(0)->y1 = 0.1f * static_cast<float>(k);
    }
    sg.Update_Morph();
}

// The engine's refresh (547) of the edited generator, here with ten shapes: the frame adopts the copy
// and the curve view, the browser row and the tool panel rebind. Goal: under 5 ms, so the screen
// follows within one frame tick. Arg 1 adds the paint of the whole window that follows.
void BM_ShapeEditorRebindTenShapes(benchmark::State& state)
{
    Session session;
    auto* window = session.opened_window(state);
    if (window == nullptr)
        return;
    auto& frame = *session.s.editor->main_frame;
    const std::unique_ptr<SG> ten(new SG(frame.edited_sg()));
    grow_to_ten_shapes(*ten);
    juce::Image image(juce::Image::ARGB, std::max(1, window->getWidth()), std::max(1, window->getHeight()), true);
    COMMAND_POST post;
    std::vector<COMMAND_POST*> posts { &post };
    for (auto _ : state)
    {
        state.PauseTiming();
        post = {};
        post.code = PostCode::editor_refresh;
        post.a = 0;
        post.b = kLfoLevel;
        post.d = kLfoNumber;
        post.payload = new SG(ten.get());
        state.ResumeTiming();
        frame.COMMAND_execute_GUI_POST(&posts);
        if (state.range(0) != 0)
        {
            juce::Graphics g(image);
            window->paintEntireComponent(g, true);
            benchmark::DoNotOptimize(image.getPixelAt(0, 0));
        }
    }
    if (window->tool_panel->shape_strip.tile_count() != 10 || window->browser->preview_strip.tile_count() != 10)
        state.SkipWithError("the strip or the browser row does not hold ten tiles");
}
BENCHMARK(BM_ShapeEditorRebindTenShapes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A new morph position on the ten-shape generator, alternating between 0.1 and 0.9 (shapes 1 and 8):
// 555 (arg 0) moves the MORPH knob, and the curve view, the browser row and the strip follow; 556
// (arg 1) also stores the follow value, so the curve view changes its shape each time (undo cleared,
// selection grid rebuilt). Goal: under 1 ms.
void BM_ShapeEditorMorphPosition(benchmark::State& state)
{
    Session session;
    auto* window = session.opened_window(state);
    if (window == nullptr)
        return;
    auto& frame = *session.s.editor->main_frame;
    grow_to_ten_shapes(*frame.edited_sg());
    window->bind(frame.edited_sg());
    const bool follow = state.range(0) != 0;
    COMMAND_POST post;
    std::vector<COMMAND_POST*> posts { &post };
    post.code = follow ? PostCode::morph_position_follow : PostCode::morph_position;
    bool high = false;
    for (auto _ : state)
    {
        post.active = 1;
        post.val1 = high ? 0.9f : 0.1f;
        high = !high;
        frame.COMMAND_execute_GUI_POST(&posts);
    }
    const auto& knob = *window->tool_panel->knobs[SGC_MORPH];
    if (knob.value != (high ? 0.1f : 0.9f) || (follow && window->curve_view->current_morph_shape != (high ? 1 : 8)))
        state.SkipWithError("the editor did not follow the morph position");
}
BENCHMARK(BM_ShapeEditorMorphPosition)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
