// The editor comes and goes while the host plays: no block of the host's is silenced, changed or held
// up by it.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/x11_host.h"
#include "message_dispatch.h"
#include "gui_command_ids.h"
#include "open_editor.h"

#include "Engine_FX_Chain.h"
#include "SG.h"
#include "engine_access.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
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

long thread_page_faults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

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
        const long faults = thread_page_faults();
        const int64_t start = thread_cpu_ns();
        p.processBlock(buffer, midi);
        const int64_t spent = thread_cpu_ns() - start;
        const long faulted = thread_page_faults() - faults;
        if (in_round >= 0 && static_cast<size_t>(in_round) < rounds.size())
        {
            Round& r = rounds[static_cast<size_t>(in_round)];
            r.faults += faulted;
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
        long faults = 0; // page faults the callback took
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

// Plays the host's blocks at their real pace on a thread of its own while `session` runs on this one
// (the message thread).
template <class Session>
void play_during(Host& host, Session&& session)
{
    std::atomic<bool> run { true };
    std::thread audio(
        [&]
        {
            pthread_setname_np(pthread_self(), "host audio");
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds(static_cast<int64_t>(1.0e6 * kBlock / kRate));
            while (run.load(std::memory_order_acquire))
            {
                next += period;
                host.play_block();
                std::this_thread::sleep_until(next);
            }
        });
    session();
    host.round = -1;
    run = false;
    audio.join();
}

// Every block the host heard is the block a processor without an editor plays from the same state,
// and none of them is silent.
void expect_blocks_as_without_editor(const Host& host, const juce::MemoryBlock& state)
{
    const size_t blocks = host.out[0].size() / kBlock;
    ASSERT_GT(blocks, 1000u);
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
}

// In each round, the callbacks that ran while the message thread worked (`what`) did no more than
// twice the work of the busiest other one of the same round. Measured side by side, both see the
// same load on the machine; the machine's own busy moments spoil some rounds, a step that does too
// much in one callback spoils most of them.
void expect_rounds_within_twice_idle(const Host& host, size_t first, size_t count, const char* what)
{
    int spoiled = 0;
    long faults = 0;
    std::ostringstream figures;
    for (size_t i = first; i < first + count; ++i)
    {
        const Host::Round& r = host.rounds[i];
        ASSERT_GT(r.opening_blocks, 0);
        ASSERT_GT(r.idle_blocks, 0);
        const bool over = r.opening_worst_ns > 2 * r.idle_worst_ns;
        spoiled += over ? 1 : 0;
        faults += r.faults;
        figures << ' ' << r.opening_worst_ns / 1000 << '/' << r.idle_worst_ns / 1000 << (over ? "!" : "");
    }
    EXPECT_LE(spoiled, static_cast<int>(count) / 2)
        << "worst callback while " << what << " / otherwise, us, per round:" << figures.str();
    std::printf("%s: worst callback then / otherwise, us, per round:%s; page faults in the callback %ld\n", what,
                figures.str().c_str(), faults);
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
    play_during(host,
                [&]
                {
                    tessmar_test::pump_for(300);
                    for (int i = -1; i < kRounds; ++i)
                    {
                        // Each round's idle blocks are its own: those of the editor shown and of none
                        // after it.
                        host.round = i;
                        host.busy = true;
                        auto editor = std::make_unique<tessmar_test::OpenEditor>(with_editor);
                        host.busy = false;
                        ASSERT_NE(editor->editor, nullptr);
                        tessmar_test::pump_for(60);
                        host.busy = true;
                        editor.reset();
                        host.busy = false;
                        tessmar_test::pump_for(40);
                    }
                });
    expect_blocks_as_without_editor(host, state);
    expect_rounds_within_twice_idle(host, 0, kRounds, "opening or closing the editor");
}

namespace
{

// Runs the message loop until `done` holds, for at most five seconds.
template <class Done>
bool pump_until(Done&& done)
{
    const uint32_t end = juce::Time::getMillisecondCounter() + 5000;
    while (!done())
    {
        if (static_cast<int32_t>(juce::Time::getMillisecondCounter() - end) > 0)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// The default structure's main LFO, the generator the panel's large display shows.
PostTarget main_lfo(KALPAudioProcessor& p)
{
    Engine_FX_Chain* root = tessmar::test::chain_root(p);
    if (root != nullptr && root->MASTER_SG_CHAIN != nullptr)
        for (const SG* m : *root->MASTER_SG_CHAIN)
            if (juce::String(m->data->SG_FINAL_LABEL).contains("Main morphing LFO"))
                return PostTarget::of(*m->data);
    return PostTarget::none();
}

// Listens as a plug-in wrapper does: told of a change off the message thread, it posts itself a
// message to tell the host there, as JUCE's VST3 wrapper does (which locks the message queue and may
// allocate). Counts the times it was told from elsewhere.
struct WrapperListener : juce::AudioProcessorListener, private juce::AsyncUpdater
{
    std::atomic<int> told_elsewhere { 0 };
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            return;
        ++told_elsewhere;
        triggerAsyncUpdate();
    }
    void handleAsyncUpdate() override {}
};

} // namespace

// The shape editor opened on the main LFO and closed again twenty times, then the editor's window
// resized twenty times, as a user does with the window on screen while the host plays: no block of
// the host's is silenced, changed or held up by it, and none tells the host's wrapper of a change
// (closing the shape editor changes the plug-in's state: the message thread tells the host). The
// page faults the callbacks took are printed with the figures. A window is shown before the
// processor is made:
// the windowing's first setup in a process may start a child process, whose fork leaves every page
// written so far copy-on-write once, and the engine's pages are then not among them.
TEST(EditorRealtime, OpeningTheShapeEditorAndResizingTheWindowLeaveEveryBlockAsWithoutThemAndHoldNoneUp)
{
    {
        juce::Component first;
        first.setSize(16, 16);
        first.addToDesktop(0);
        first.setVisible(true);
        tessmar_test::pump_for(100);
    }
    juce::MemoryBlock state;
    {
        KALPAudioProcessor source;
        source.getStateInformation(state);
    }
    ASSERT_GT(state.getSize(), 0u);

    constexpr int kRounds = 20;
    KALPAudioProcessor p;
    prepare(p, state);
    const PostTarget lfo = main_lfo(p);
    ASSERT_GE(lfo.lv, 0);
    Host host(p);
    host.rounds.resize(2 * kRounds);
    WrapperListener wrapper;
    p.addListener(&wrapper);
    play_during(
        host,
        [&]
        {
            tessmar_test::OpenEditor open(p);
            ASSERT_NE(open.editor, nullptr);
            KALPAudioProcessorEditor& editor = *open.editor;
            editor.addToDesktop(0);
            editor.setVisible(true);
            tessmar_test::pump_for(500);
            KALP_GUI_MAIN& frame = *editor.main_frame;
            const auto shown = [&frame] { return frame.shape_editor != nullptr && frame.shape_editor->is_shown(); };
            // The first opening makes the window; it is not timed. Each round's other blocks span
            // more than the engine's own heaviest regular block, its full pass every 500 sub-blocks
            // (two thirds of a second here): the blocks of the opening and closing are measured
            // against the worst the engine does anyway.
            constexpr int kIdleMs = 600;
            for (int i = -1; i < kRounds; ++i)
            {
                host.round = i;
                host.busy = true;
                editor.send_to(lfo, posts::open_shape_editor {});
                ASSERT_TRUE(pump_until(shown)) << "round " << i;
                tessmar_test::pump_for(30);
                host.busy = false;
                tessmar_test::pump_for(kIdleMs);
                host.busy = true;
                frame.postCommandMessage(GuiCommand::close_editor);
                ASSERT_TRUE(pump_until([&] { return !shown(); })) << "round " << i;
                tessmar_test::pump_for(30);
                host.busy = false;
                tessmar_test::pump_for(kIdleMs);
            }
            // Resizes as a host makes them, through the editor's constrainer, each painted.
            const juce::Rectangle<int> start = editor.getBounds();
            for (int i = 0; i < kRounds; ++i)
            {
                host.round = kRounds + i;
                host.busy = true;
                auto bounds = start.withWidth(start.getWidth() - (i % 2 == 0 ? 160 : 0));
                if (auto* c = editor.getConstrainer())
                    c->checkBounds(bounds, editor.getBounds(), { 0, 0, 1 << 20, 1 << 20 }, false, false, true, true);
                editor.setBounds(bounds);
                tessmar_test::pump_for(60);
                host.busy = false;
                tessmar_test::pump_for(kIdleMs);
            }
        });
    expect_blocks_as_without_editor(host, state);
    expect_rounds_within_twice_idle(host, 0, kRounds, "opening or closing the shape editor");
    expect_rounds_within_twice_idle(host, kRounds, kRounds, "resizing the window");
    p.removeListener(&wrapper);
    EXPECT_EQ(wrapper.told_elsewhere.load(), 0) << "the wrapper was told of changes off the message thread";
}
