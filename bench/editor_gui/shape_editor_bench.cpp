// The shape editor on the shipped structure at 1200 x 800: from the panel's request to open the main
// LFO (1002) to the first painted editor frame with the shape editor on it; the idle cost of the
// window's and the tool panel's timers per second of running (goal: under 1 % of one core); and a
// tool button's hover from the pointer's entry to its repainted pixels (goal: inside one 5 ms frame
// tick); loading a shape of 3 or 8000 segments into the open editor and a 10-step point drag on the
// editor's own shape or an 8000-segment one (goal for both: the big shape within 2x of the small one).
// Runs without an X display.
#include "PluginEditor.h"
#include "curve_fixtures.h"
#include "make_post.h"
#include "recording_parent.h"
#include "post_codes.h"
#include "settled_editor.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "shape_editor/KALP_SG_EDITOR_WINDOW.h"
#include "shape_editor/KALP_SG_EDITOR_CURVE_VIEW.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>
#include "curve_view_access.h"
#include "tool_panel_access.h"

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
    KALP_SG_EDITOR_WINDOW* window() const { return s.editor->main_frame->shape_editor.get(); }
    // Opens the editor and returns its window; null, with the benchmark marked failed, when it did not open.
    KALP_SG_EDITOR_WINDOW* opened_window(benchmark::State& state)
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
    // Loads a morph set of one shape of `segments` segments, as the browser's double click does, and
    // runs the exchanges until the curve view shows it; false when it did not arrive.
    bool load(int segments)
    {
        auto* set = SG::create_new();
        set->clear_SG_LFO_SHAPE();
        set->SG_LFO_SHAPE->push_back(tessmar_test::make_store(tessmar_test::wavy_segments(segments)).release());
        auto* p = tessmar_test::make_sg_post(PostCode::load_morph_set, 0, kLfoLevel, 0, kLfoNumber);
        p->payload = set;
        s.processor.editor_to_engine_ring().push(p);
        for (int n = 0; n < 20; ++n)
        {
            exchange();
            const auto* view = window() != nullptr ? window()->curve_view.get() : nullptr;
            if (view != nullptr && view->edited_shape().segments.size() == static_cast<size_t>(segments))
                return true;
        }
        return false;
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
    auto& button = *ToolPanelAccess::buttons(*window->tool_panel)[static_cast<size_t>(state.range(0))];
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
    for (auto& b : ToolPanelAccess::buttons(*window->tool_panel))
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
    const auto& knob = *ToolPanelAccess::knobs(panel)[0]->knob;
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
    POST_RECORD post;
    std::vector<POST_RECORD*> posts { &post };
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
    if (window->tool_panel->strip().tile_count() != 10 || window->browser->strip().tile_count() != 10)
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
    POST_RECORD post;
    std::vector<POST_RECORD*> posts { &post };
    post.code = follow ? PostCode::morph_position_follow : PostCode::morph_position;
    bool high = false;
    for (auto _ : state)
    {
        post.active = 1;
        post.val1 = high ? 0.9f : 0.1f;
        high = !high;
        frame.COMMAND_execute_GUI_POST(&posts);
    }
    const auto& knob = *ToolPanelAccess::knobs(*window->tool_panel)[SGC_MORPH];
    if (knob.value != (high ? 0.1f : 0.9f) || (follow && window->curve_view->shown_shape_index() != (high ? 1 : 8)))
        state.SkipWithError("the editor did not follow the morph position");
}
BENCHMARK(BM_ShapeEditorMorphPosition)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A shape file's curve of 3 or 8000 segments (the reader takes up to 16384) loaded into the open editor:
// from the post to the first painted frame of the window, with the engine's replies handled. Each
// timed load follows an untimed one of a 2-segment shape, so every run changes the curve.
void BM_ShapeEditorLoadShape(benchmark::State& state)
{
    Session session;
    auto* window = session.opened_window(state);
    if (window == nullptr)
        return;
    const int segments = static_cast<int>(state.range(0));
    juce::Image image(juce::Image::ARGB, std::max(1, window->getWidth()), std::max(1, window->getHeight()), true);
    for (auto _ : state)
    {
        state.PauseTiming();
        const bool reset = session.load(2);
        state.ResumeTiming();
        const bool loaded = session.load(segments);
        {
            juce::Graphics g(image);
            window->paintEntireComponent(g, true);
        }
        benchmark::DoNotOptimize(image.getPixelAt(0, 0));
        if (!reset || !loaded)
        {
            state.SkipWithError("the shape did not reach the curve view");
            return;
        }
    }
}
BENCHMARK(BM_ShapeEditorLoadShape)->Arg(3)->Arg(8000)->Unit(benchmark::kMillisecond);

// A point dragged 30 pixels in 10 mouse steps and released, as the user does it: each step is handled
// by the curve view, sends the shape to the engine, and is followed by the engine's replies and a paint
// of the window. Argument 0 drags on the shape the editor opens with; 8000 on a loaded 8000-segment
// shape. The drags go down and up in turn, so the shape comes back.
void BM_ShapeEditorPointDrag(benchmark::State& state)
{
    Session session;
    auto* window = session.opened_window(state);
    if (window == nullptr)
        return;
    const int segments = static_cast<int>(state.range(0));
    if (segments > 0 && !session.load(segments))
    {
        state.SkipWithError("the shape did not reach the curve view");
        return;
    }
    auto& view = *window->curve_view;
    const auto& shape = *CurveViewAccess::edited(view);
    const auto& point = *shape.segments[shape.segments.size() / 2];
    const auto heights = [&view]
    {
        std::vector<float> out;
        for (const auto& seg : CurveViewAccess::edited(view)->segments)
            out.push_back(seg->y1);
        return out;
    };
    const auto before = heights();
    // The point's pixel in the view (the drawing area is centred, display_factor of the view's size).
    const auto w = static_cast<float>(view.getWidth());
    const auto h = static_cast<float>(view.getHeight());
    const float x = w * ((point.x1 - 0.5f) * tessmar::editor::CurveZoomWindow::display_factor_x + 0.5f);
    float y = h * ((0.5f - point.y1) * view.zoom_window().display_factor_y() + 0.5f);
    juce::Image image(juce::Image::ARGB, std::max(1, window->getWidth()), std::max(1, window->getHeight()), true);
    const auto left = juce::ModifierKeys::leftButtonModifier;
    float direction = 1.0f;
    for (auto _ : state)
    {
        const auto press = tessmar_test::mouse_at(view, x, y, left);
        view.mouseDown(press);
        for (int step = 1; step <= 10; ++step)
        {
            // The press position stays where the press was.
            view.mouseDrag(
                press.withNewPosition(juce::Point<float>(x, y + direction * 3.0f * static_cast<float>(step))));
            tessmar_test::deliver_posts();
            session.exchange();
            juce::Graphics g(image);
            window->paintEntireComponent(g, true);
        }
        view.mouseUp(press.withNewPosition(juce::Point<float>(x, y + direction * 30.0f)));
        tessmar_test::deliver_posts();
        session.exchange();
        benchmark::DoNotOptimize(image.getPixelAt(0, 0));
        y += direction * 30.0f;
        direction = -direction;
        if (direction < 0.0f && heights() == before)
        {
            state.SkipWithError("the drag did not move the point");
            return;
        }
    }
}
BENCHMARK(BM_ShapeEditorPointDrag)->Arg(0)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace
