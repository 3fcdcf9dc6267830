// The editor comes and goes while the host plays: no block of the host's is silenced, changed or held
// up by it.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/x11_host.h"
#include "message_dispatch.h"
#include "open_editor.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// Samples handed so far in the current run: the tone is a function of them.
std::atomic<int64_t> g_samples { 0 };

int64_t thread_cpu_ns()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A 64-frame host: a tone with a second partial, the output of every block kept, and the processor
// time each callback took (CPU time, so a preemption on a busy machine does not count as the
// callback's work), marked with the round of opening and closing it fell in and whether the message
// thread was opening or closing an editor meanwhile.
struct Host
{
    explicit Host(KALPAudioProcessor& processor)
        : p(processor)
    {
    }

    void play_block()
    {
        const int64_t first = g_samples.load(std::memory_order_relaxed);
        for (int i = 0; i < kBlock; ++i)
        {
            const double t = static_cast<double>(first + i) / kRate;
            const auto v = static_cast<float>(0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t) +
                                              0.1 * std::sin(2.0 * juce::MathConstants<double>::pi * 1375.0 * t));
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, -v);
        }
        midi.clear();
        const bool opening = busy.load(std::memory_order_acquire);
        const int in_round = round.load(std::memory_order_acquire);
        const int64_t start = thread_cpu_ns();
        p.processBlock(buffer, midi);
        const int64_t spent = thread_cpu_ns() - start;
        if (in_round >= 0 && static_cast<size_t>(in_round) < rounds.size())
        {
            Round& r = rounds[static_cast<size_t>(in_round)];
            (opening ? r.opening_worst_ns : r.idle_worst_ns) =
                std::max(opening ? r.opening_worst_ns : r.idle_worst_ns, spent);
            ++(opening ? r.opening_blocks : r.idle_blocks);
        }
        for (int ch = 0; ch < 2; ++ch)
            out[static_cast<size_t>(ch)].insert(out[static_cast<size_t>(ch)].end(), buffer.getReadPointer(ch),
                                                buffer.getReadPointer(ch) + kBlock);
        g_samples.fetch_add(kBlock, std::memory_order_relaxed);
    }

    KALPAudioProcessor& p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    std::array<std::vector<float>, 2> out;
    std::atomic<bool> busy { false };
    // Rounds of opening and closing (-1: none timed); the room is made before the thread plays.
    struct Round
    {
        int64_t opening_worst_ns = 0, idle_worst_ns = 0;
        int opening_blocks = 0, idle_blocks = 0;
    };
    std::atomic<int> round { -1 };
    std::vector<Round> rounds;
};

void prepare(KALPAudioProcessor& p, const juce::MemoryBlock& state)
{
    // The processor keeps JUCE's millisecond counter, which the editor reads too: on another clock
    // the editor would take the host for stopped and drive the engine itself.
    g_samples = 0;
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    p.prepareToPlay(kRate, kBlock);
}

} // namespace

TEST(EditorRealtime, OpeningAndClosingTheEditorLeavesEveryBlockAsWithoutOneAndHoldsNoneUp)
{
    // One state for both runs: a new processor draws its own chaos seeds.
    juce::MemoryBlock state;
    {
        KALPAudioProcessor source;
        source.getStateInformation(state);
    }
    ASSERT_GT(state.getSize(), 0u);

    // The run with the editor: a host thread plays 64-frame blocks at their real pace while the
    // message thread opens and closes the editor twenty times, after a first time that is not timed:
    // the windowing's first setup in a process may start a child process, and the fork leaves every
    // page the callback writes copy-on-write once, which no step of the opening does.
    constexpr int kRounds = 20;
    KALPAudioProcessor with_editor;
    prepare(with_editor, state);
    Host host(with_editor);
    host.rounds.resize(kRounds);
    std::atomic<bool> run { true };
    std::thread audio(
        [&]
        {
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds(static_cast<int64_t>(1.0e6 * kBlock / kRate));
            while (run.load(std::memory_order_acquire))
            {
                next += period;
                host.play_block();
                std::this_thread::sleep_until(next);
            }
        });
    const auto pump = [](int ms) { tessmar_test::pump_for(ms); };
    pump(300);
    for (int i = -1; i < kRounds; ++i)
    {
        // Each round's idle blocks are its own: those of the editor shown and of none after it.
        host.round = i;
        host.busy = true;
        auto editor = std::make_unique<tessmar_test::OpenEditor>(with_editor);
        host.busy = false;
        ASSERT_NE(editor->editor, nullptr);
        pump(60);
        host.busy = true;
        editor.reset();
        host.busy = false;
        pump(40);
    }
    host.round = -1;
    run = false;
    audio.join();
    const size_t blocks = host.out[0].size() / kBlock;
    ASSERT_GT(blocks, 1000u);

    // The same blocks without an editor.
    KALPAudioProcessor without_editor;
    prepare(without_editor, state);
    Host reference(without_editor);
    for (size_t b = 0; b < blocks; ++b)
        reference.play_block();

    size_t first_difference = blocks * kBlock, silent_runs = 0;
    for (size_t i = 0; i < blocks * kBlock; ++i)
        for (size_t ch = 0; ch < 2; ++ch)
            if (host.out[ch][i] != reference.out[ch][i])
                first_difference = std::min(first_difference, i);
    for (size_t b = 0; b < blocks; ++b)
    {
        const auto* x = host.out[0].data() + b * kBlock;
        silent_runs += std::all_of(x, x + kBlock, [](float v) { return v == 0.0f; }) ? 1u : 0u;
    }
    EXPECT_EQ(first_difference, blocks * kBlock) << "at block " << first_difference / kBlock << " of " << blocks;
    EXPECT_EQ(silent_runs, 0u);

    // In each round, the callbacks that ran while the editor opened or closed did no more than twice
    // the work of the busiest other one of the same round. Measured side by side, both see the same
    // load on the machine; the machine's own busy moments spoil some rounds, a step that does too
    // much in one callback spoils most of them.
    int spoiled = 0;
    std::ostringstream figures;
    for (const Host::Round& r : host.rounds)
    {
        ASSERT_GT(r.opening_blocks, 0);
        ASSERT_GT(r.idle_blocks, 0);
        const bool over = r.opening_worst_ns > 2 * r.idle_worst_ns;
        spoiled += over ? 1 : 0;
        figures << ' ' << r.opening_worst_ns / 1000 << '/' << r.idle_worst_ns / 1000 << (over ? "!" : "");
    }
    EXPECT_LE(spoiled, kRounds / 2) << "worst callback while opening / otherwise, us, per round:" << figures.str();
    std::printf("blocks %zu; worst callback while opening / otherwise, us, per round:%s\n", blocks,
                figures.str().c_str());
}
