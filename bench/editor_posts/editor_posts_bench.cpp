// The main frame's dispatcher of engine posts. Goal: one call with 1,000 live updates (515) within
// one 5 ms frame tick. Also measured: a 255-element list (513) adopted by the panel, and 4,096
// mixed posts of the kinds an open editor receives (the most the editor's ring hands over at
// once). Each iteration builds its posts outside the timed region and deletes them after, as the
// editor does. Runs without an X display.
#include "KALP_GUI_MAIN.h"
#include "command_post.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// The frame under test and the factories for its posts. The keys member is declared before the
// frame because the frame is built from it, and reverse destruction order then keeps it alive
// until the frame is gone.
struct Frame
{
    // With its timer stopped, the frame runs only when the benchmark calls it. The 60-element list
    // goes in first so that the posts built later, numbered i % 60, address elements that exist.
    Frame()
    {
        frame = std::make_unique<KALP_GUI_MAIN>(keys);
        frame->stopTimer();
        frame->setBounds(0, 0, 1200, 400);
        std::vector<POST_RECORD*> posts { list_post(60) };
        frame->COMMAND_execute_GUI_POST(&posts);
        POST_RECORD_delete(posts[0]);
    }

    static POST_RECORD* list_post(int n)
    {
        auto* p = new POST_RECORD();
        p->code = 513;
        p->g = 1;
        auto* list = new std::vector<FFX_Element*>();
        for (int i = 0; i < n; ++i)
            list->push_back(new FFX_Element());
        p->payload = list;
        return p;
    }

    static POST_RECORD* live_post(int i)
    {
        auto* p = new POST_RECORD();
        p->code = 515;
        // Wraps at the size of the list the constructor sent: of 1,000 posts, elements 0 to 39 get
        // 17 updates each and 40 to 59 get 16.
        p->e = i % 60;
        p->f = 16;
        p->g = 16;
        p->h = 1;
        p->val1 = 0.25f;
        p->val2 = 0.5f;
        p->val3 = 0.75f;
        p->payload2 = new KNOB_DISPLAY_RECORD();
        return p;
    }

    // The kind follows from i % 8, so 4,096 posts hold 512 rounds: 1,536 plain live updates, 512
    // live updates with a curve, and 512 of each of the other four kinds.
    static POST_RECORD* mixed_post(int i)
    {
        switch (i % 8)
        {
            case 0:
            case 1:
            case 2:
                return live_post(i);
            case 3:
            {
                auto* p = new POST_RECORD();
                p->code = 526;
                p->e = i % 60;
                // Seven characters and the closing zero fill the eight bytes exactly; a longer
                // text needs a larger array.
                p->text = new char[8] { '1', '2', '.', '5', ' ', 'H', 'z', 0 };
                return p;
            }
            case 4:
            {
                auto* p = new POST_RECORD();
                p->code = 509;
                p->val1 = static_cast<float>(i % 100) * 0.01f;
                p->val2 = 0.3f;
                return p;
            }
            case 5:
            {
                auto* p = new POST_RECORD();
                p->code = 512;
                p->payload = new float[1] { static_cast<float>(i) };
                return p;
            }
            case 6:
            {
                // A live update that also carries a one-segment curve. Since i is 6, 14, 22 and so
                // on, i % 60 reaches only 15 elements: 2, 6, 10 up to 58.
                auto* p = live_post(i);
                auto* shape = new KALP_SHAPE_Store();
                shape->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
                p->payload = shape;
                return p;
            }
            default:
            {
                auto* p = new POST_RECORD();
                p->code = 510;
                p->val1 = 0.2f;
                p->val2 = 0.1f;
                return p;
            }
        }
    }

    juce::MidiKeyboardState keys;
    std::unique_ptr<KALP_GUI_MAIN> frame;
};

// Make turns an index from 0 to count - 1 into a new post. One frame serves all iterations, so
// each pass starts from the state the last one left.
template <typename Make>
void run(benchmark::State& state, int count, Make make)
{
    // Declared before the frame so that JUCE is up before the first component is built and shuts
    // down after the last is destroyed.
    const juce::ScopedJuceInitialiser_GUI juce_init;
    Frame f;
    std::vector<POST_RECORD*> posts;
    posts.reserve(static_cast<size_t>(count));
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < count; ++i)
            posts.push_back(make(i));
        state.ResumeTiming();
        f.frame->COMMAND_execute_GUI_POST(&posts);
        state.PauseTiming();
        for (auto* p : posts)
            POST_RECORD_delete(p);
        // Drops the pointers just deleted but keeps the reserved capacity.
        posts.clear();
        // The next pass begins with PauseTiming, which expects a running timer.
        state.ResumeTiming();
    }
    // Counts posts, so a 255-element list is one item.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_LiveUpdates1000(benchmark::State& state)
{
    run(state, 1000, Frame::live_post);
}
BENCHMARK(BM_LiveUpdates1000)->Unit(benchmark::kMicrosecond);

void BM_ElementList255(benchmark::State& state)
{
    run(state, 1, [](int) { return Frame::list_post(255); });
}
BENCHMARK(BM_ElementList255)->Unit(benchmark::kMicrosecond);

void BM_MixedPosts4096(benchmark::State& state)
{
    run(state, 4096, Frame::mixed_post);
}
BENCHMARK(BM_MixedPosts4096)->Unit(benchmark::kMicrosecond);

} // namespace
