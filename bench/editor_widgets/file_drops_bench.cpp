// Classifying a dragged file, as the editor does for each drag over its window: a small preset
// text, a preset text of 1 GB (sparse), an update archive and a pipe. Goal: under 1 ms whatever the
// file's size.
#include "window/file_drops.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

juce::File bench_folder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("tessmar_drop_bench");
        f.deleteRecursively();
        f.createDirectory();
        f.getChildFile("Small.txt").replaceWithText("TORV Tessmar_PRESET:" + juce::String::repeatedString("A", 3000));
        const auto huge = f.getChildFile("Huge.txt");
        huge.replaceWithText("TORV Tessmar_PRESET:");
        (void)::truncate(huge.getFullPathName().toRawUTF8(), 1024LL * 1024 * 1024);
        f.getChildFile("TORV Tessmar_UPDATE_123.zip").replaceWithText("zip");
        (void)::mkfifo(f.getChildFile("pipe.txt").getFullPathName().toRawUTF8(), 0644);
        return f;
    }();
    return folder;
}

void BM_ClassifyDrag(benchmark::State& state)
{
    const char* names[] = { "Small.txt", "Huge.txt", "TORV Tessmar_UPDATE_123.zip", "pipe.txt" };
    const juce::StringArray files { bench_folder().getChildFile(names[state.range(0)]).getFullPathName() };
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(tessmar::editor::drops::classify(files, "TORV Tessmar", false).any());
}
BENCHMARK(BM_ClassifyDrag)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
