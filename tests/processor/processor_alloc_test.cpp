// The audio path allocates nothing but posts: the global allocation functions of this test binary
// count calls while a window is open. Also: long runs without an editor leave nothing behind.
#include "PluginProcessor.h"
#include "null_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<bool> counting { false };
std::atomic<long> allocs { 0 };
std::atomic<long> frees { 0 };
std::atomic<long> other_allocs { 0 }; // anything but a post record or a one-float payload

void* counted_alloc(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
    {
        allocs.fetch_add(1, std::memory_order_relaxed);
        if (size != sizeof(COMMAND_POST) && size != sizeof(float))
            other_allocs.fetch_add(1, std::memory_order_relaxed);
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void counted_free(void* p) noexcept
{
    if (p != nullptr && counting.load(std::memory_order_relaxed))
        frees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
    return counted_alloc(size);
}
void* operator new[](std::size_t size)
{
    return counted_alloc(size);
}
void operator delete(void* p) noexcept
{
    counted_free(p);
}
void operator delete[](void* p) noexcept
{
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    counted_free(p);
}

namespace
{

// A tree stand-in that shapes the sound and reports through the pass like the real one, without
// allocating.
struct QuietEngine : tessmar_test::NullEngine
{
    bool take_midi_activity() override { return true; }
    void process(const tessmar::SubBlockPass& p) override
    {
        for (int i = 0; i < p.length; ++i)
        {
            p.left[i] *= 0.5f;
            p.right[i] *= 0.5f;
        }
        *p.status = 0.25f;
    }
    bool load_preset(const juce::String&, const juce::String&, bool) override { return true; }
};

struct Window
{
    Window()
    {
        allocs = 0;
        frees = 0;
        other_allocs = 0;
        counting = true;
    }
    ~Window() { counting = false; }
};

// Runs `seconds` of 48 kHz audio in host blocks of `size` with a controller message every 16 blocks.
void run(KALPAudioProcessor& p, double seconds, int size)
{
    juce::AudioBuffer<float> b(2, size);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    const auto cc = juce::MidiMessage::controllerEvent(1, 64, 100);
    const auto blocks = static_cast<long>(seconds * 48000.0 / size);
    for (long i = 0; i < blocks; ++i)
    {
        // As a host does: a fresh MIDI buffer per block (the plug-in's output is not fed back).
        midi.clear();
        if (i % 16 == 0)
            midi.addEvent(cc, 0);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(b.getWritePointer(ch), 0.3f, size);
        p.processBlock(b, midi);
    }
}

// An empty block deletes every reply still waiting (no editor), leaving the outboxes empty.
void flush(KALPAudioProcessor& p)
{
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    p.processBlock(empty, midi);
}

} // namespace

TEST(ProcessorAlloc, TenSecondsWithoutEditorAllocateOnlyPosts)
{
    enum class Tree
    {
        none,
        stand_in,
        default_structure
    };
    for (const Tree tree : { Tree::none, Tree::stand_in, Tree::default_structure })
    {
        SCOPED_TRACE(static_cast<int>(tree));
        KALPAudioProcessor p;
        if (tree == Tree::none)
            p.set_engine(nullptr);
        else if (tree == Tree::stand_in)
            p.set_engine(std::make_unique<QuietEngine>());
        p.prepareToPlay(48000.0, 256);
        run(p, 1.0, 256); // first growth of the outboxes
        {
            Window w;
            run(p, 10.0, 256);
        }
        EXPECT_EQ(other_allocs.load(), 0);
        EXPECT_GT(allocs.load(), 1000); // the status and meter posts
    }
}

TEST(ProcessorAlloc, TenMinutesWithoutEditorLeakNothing)
{
    KALPAudioProcessor p; // the default structure, whose replies carry payloads
    p.prepareToPlay(48000.0, 512);
    run(p, 1.0, 512);
    flush(p);
    {
        Window w;
        run(p, 600.0, 512);
        flush(p);
    }
    EXPECT_GT(allocs.load(), 100000);
    EXPECT_EQ(allocs.load(), frees.load());
}
