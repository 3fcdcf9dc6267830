// The shape browser over a folder of 1,000 shape files forming 300 morphs (100 of four parts, 200 of
// three) in a private home: the whole listing, one sort per order, a page flip with the paint of the
// browser and its tiles at 1300 x 800, and one idle run of the 10 ms modifier poll. Goals: listing
// under 500 ms, a sort under 50 ms, a flip within a 5 ms frame tick, the poll under 1 % of a core
// (100 runs a second: under 100 us each).
// Opening: a new browser, as a newly opened editor window makes it, listed, laid out at 1200 x 800
// and painted once, over an empty folder and over one of 2,000 morphs (6,000 files). Goal: the
// opening over 2,000 morphs under 300 ms of the message thread; the ratio to the empty opening says
// how much the saved morphs add.
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "fast_Bezier.h"
#include "shape_editor/KALP_SG_EDITOR_BROWSER.h"
#include "browser_access.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <time.h>

namespace
{

// A private home, set before JUCE reads it.
const bool home_set = []
{
    const auto home = juce::File::createTempFile("browser_bench");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    return true;
}();

std::unique_ptr<SG> generator()
{
    std::unique_ptr<SG> sg(SG::create_new());
    sg->data->SG_MODE = 1;
    return sg;
}

void write_folder()
{
    auto folder = KALP_SG_EDITOR_BROWSER::folder_of_kind(1);
    if (folder.getNumberOfChildFiles(juce::File::findFiles, "*.xml") == 1000)
        return;
    folder.deleteRecursively();
    folder.createDirectory();
    auto sg = generator();
    auto* s = (*sg->SG_LFO_SHAPE)[0];
    for (int m = 0; m < 300; ++m)
    {
        const int parts = m < 100 ? 4 : 3;
        for (int k = 0; k < parts; ++k)
        {
            s->segments->at(0)->y1 = 0.1f + 0.002f * static_cast<float>(m + k);
            auto path = folder.getChildFile("M" + juce::String(m) + "_" + juce::String(k) + ".xml").getFullPathName();
            sg->Save_Shape_to_Path(path, 0);
        }
        if (m % 3 == 0)
            folder.getChildFile("M" + juce::String(m) + "_0.txt").replaceWithText(juce::String(m % 6));
    }
}

struct Opened
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    fast_Bezier curves;
    std::unique_ptr<SG> sg = generator();
    KALP_SG_EDITOR_BROWSER browser { sg.get(), &curves };
    Opened()
    {
        write_folder();
        browser.setBounds(0, 0, 1300, 800);
        browser.update_SG_Current(sg.get());
    }
};

void BM_BrowserListing(benchmark::State& state)
{
    Opened o;
    for (auto _ : state)
    {
        o.browser.Load_All_Shapes();
        benchmark::DoNotOptimize(BrowserAccess::morph_count(o.browser));
    }
    if (BrowserAccess::morph_count(o.browser) != 300 || BrowserAccess::file_count(o.browser) != 1000)
        state.SkipWithError("the fixture folder did not list as 300 morphs");
}
BENCHMARK(BM_BrowserListing)->Unit(benchmark::kMillisecond)->Iterations(5);

// state.range(0): the sort order.
void BM_BrowserSort(benchmark::State& state)
{
    Opened o;
    o.browser.Load_All_Shapes();
    BrowserAccess::set_sort_mode(o.browser, static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        o.browser.SORT_MORPH_SHAPES();
}
BENCHMARK(BM_BrowserSort)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// state.range(0): 0 lays out only, 1 paints the browser with its tiles after each flip, 2 paints
// the browser's own surface only, 3 paints with its tiles the area the flip asks to repaint (what the
// window paints on screen), 4 does what 3 does onto tiles painted for the first time since a new
// listing (the first visit of each page after the browser opens), 5 does what 3 does walking
// through every page and back.
void BM_BrowserPageFlip(benchmark::State& state)
{
    Opened o;
    o.browser.Load_All_Shapes();
    o.browser.setVisible(true);
    juce::Image image(juce::Image::ARGB, 1300, 800, true);
    if (state.range(0) == 5)
    {
        juce::Graphics g(image);
        o.browser.paintEntireComponent(g, true);
    }
    bool next = true;
    for (auto _ : state)
    {
        if (state.range(0) == 4)
        {
            state.PauseTiming();
            o.browser.Load_All_Shapes();
            state.ResumeTiming();
        }
        if (state.range(0) == 5)
        {
            next = next ? BrowserAccess::page(o.browser) < BrowserAccess::last_page(o.browser)
                        : BrowserAccess::page(o.browser) == 0;
        }
        o.browser.handleCommandMessage(next ? KALP_SG_EDITOR_BROWSER::id_page_next
                                            : KALP_SG_EDITOR_BROWSER::id_page_previous);
        if (state.range(0) != 5)
            next = !next;
        if (state.range(0) != 0)
        {
            juce::Graphics g(image);
            if (state.range(0) >= 3)
                g.reduceClipRegion(o.browser.page_area());
            if (state.range(0) == 2)
                o.browser.paint(g);
            else
                o.browser.paintEntireComponent(g, true);
        }
    }
    if (BrowserAccess::last_page(o.browser) < 1)
        state.SkipWithError("one page only");
}
BENCHMARK(BM_BrowserPageFlip)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserPageFlip)->Arg(4)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserPageFlip)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_BrowserModifierPollIdle(benchmark::State& state)
{
    Opened o;
    o.browser.Load_All_Shapes();
    o.browser.setVisible(true);
    for (auto _ : state)
        o.browser.timerCallback();
}
BENCHMARK(BM_BrowserModifierPollIdle)->Unit(benchmark::kNanosecond);

// The folder of `kind` holding `morphs` morphs of 1 to 5 parts (3 on average), every seventh rated.
void write_morph_folder(int kind, int morphs)
{
    auto folder = KALP_SG_EDITOR_BROWSER::folder_of_kind(kind);
    const int files = 3 * morphs;
    if (folder.isDirectory() && folder.getNumberOfChildFiles(juce::File::findFiles, "*.xml") == files)
        return;
    folder.deleteRecursively();
    folder.createDirectory();
    auto sg = generator();
    auto* s = (*sg->SG_LFO_SHAPE)[0];
    for (int m = 0; m < morphs; ++m)
    {
        for (int k = 0; k < m % 5 + 1; ++k)
        {
            s->segments->at(0)->y1 = 0.1f + 0.0004f * static_cast<float>(m + k);
            auto path = folder.getChildFile("Curve " + juce::String(m) + "_" + juce::String(k) + ".xml");
            auto name = path.getFullPathName();
            sg->Save_Shape_to_Path(name, 0);
        }
        if (m % 7 == 0)
            folder.getChildFile("Curve " + juce::String(m) + "_0.txt").replaceWithText(juce::String(m % 6));
    }
    // As a user's saved files are: older than the file system's clock can blur.
    std::this_thread::sleep_for(std::chrono::nanoseconds(tessmar::editor::ShapeFolderModel::settle_ns) +
                                std::chrono::milliseconds(100));
}

double thread_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Seconds of one opening: a new browser for a generator of `kind`, listed, laid out and painted.
// `cpu`: the processor time of the calling thread, which a busy machine does not stretch.
double open_browser(int kind, fast_Bezier& curves, juce::Image& image, int& morphs, double* cpu = nullptr)
{
    const double cpu_start = thread_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<SG> sg(SG::create_new());
    sg->data->SG_MODE = kind;
    KALP_SG_EDITOR_BROWSER browser { sg.get(), &curves };
    browser.setBounds(0, 0, 1200, 800);
    browser.update_SG_Current(sg.get());
    browser.Load_All_Shapes();
    browser.setVisible(true);
    {
        juce::Graphics g(image);
        browser.paintEntireComponent(g, true);
    }
    morphs = BrowserAccess::morph_count(browser);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (cpu != nullptr)
        *cpu += thread_seconds() - cpu_start;
    return seconds;
}

// Times the opening over 2,000 morphs (the sequencer folder) after a first one; each run also opens
// over an empty folder (the envelope folder), untimed, for the ratio. The closing of each browser is
// left out. first_ms: the first opening over the 2,000 morphs in the process, which reads every file.
void BM_BrowserOpening(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    fast_Bezier curves;
    write_morph_folder(2, 2000);
    KALP_SG_EDITOR_BROWSER::folder_of_kind(3).deleteRecursively();
    KALP_SG_EDITOR_BROWSER::folder_of_kind(3).createDirectory();
    juce::Image image(juce::Image::ARGB, 1200, 800, true);
    double full = 0.0;
    double cpu = 0.0;
    double empty = 0.0;
    int morphs = 0;
    int none = 0;
    open_browser(3, curves, image, none);
    // The first opening reads every file.
    const double first = open_browser(2, curves, image, morphs);
    const auto reads_base = tessmar::editor::ShapeFolderModel::instance().files_read();
    for (auto _ : state)
    {
        const double seconds = open_browser(2, curves, image, morphs, &cpu);
        state.SetIterationTime(seconds);
        full += seconds;
        empty += open_browser(3, curves, image, none);
    }
    if (morphs != 2000 || none != 0)
        state.SkipWithError("the fixture folders did not list as 2,000 and 0 morphs");
    const auto runs = static_cast<double>(state.iterations());
    state.counters["first_ms"] = 1000.0 * first;
    // Files read again after the first opening: none, when the folder did not change.
    state.counters["later_reads"] =
        static_cast<double>(tessmar::editor::ShapeFolderModel::instance().files_read() - reads_base);
    state.counters["thread_cpu_ms"] = 1000.0 * cpu / runs;
    state.counters["empty_ms"] = 1000.0 * empty / runs;
    state.counters["ratio_to_empty"] = empty > 0.0 ? full / empty : 0.0;
}
BENCHMARK(BM_BrowserOpening)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
