// The audio path allocates nothing without an editor, under host automation and MIDI too: this
// test binary replaces the whole malloc family (malloc, calloc, realloc, the aligned forms) and every
// form of operator new (under AddressSanitizer or ThreadSanitizer it counts them through the
// sanitizer's hooks), and counts the calls the test's own thread makes while a window is open.
// Also: long runs with an editor that comes and goes leave nothing behind.
#include "Engine_FX_Chain.h"
#include "catalogue/EffectTypes.gen.h"
#include "PluginProcessor.h"
#include "curve_fixtures.h"
#include "fake_play_head.h"
#include "fast_Bezier.h"
#include "make_post.h"
#include "morph_supply.h"
#include "null_engine.h"
#include "page_faults.h"
#include "platform_paths.h"
#include "post_storage.h"
#include "root_engine.h"
#include "structure_with.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

std::atomic<long> allocs { 0 };
std::atomic<long> frees { 0 };
// Only the thread that runs the blocks counts (JUCE's timer thread may start at any time), and only
// inside the calls under test, not the test's own buffers.
thread_local bool t_counting = false;
bool g_window = false;

void note_alloc()
{
    if (t_counting)
        allocs.fetch_add(1, std::memory_order_relaxed);
}

void note_free(const volatile void* p)
{
    if (p != nullptr && t_counting)
        frees.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSMAR_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSMAR_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(TESSMAR_SANITIZER_ALLOCATOR)
// Under AddressSanitizer or ThreadSanitizer the sanitizer's allocator serves malloc, its relatives
// and every operator new, and must keep doing so: its hooks count them instead of replacements.
// The sanitizer runtime's hook installer (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace
{
void on_malloc(const volatile void*, size_t)
{
    note_alloc();
}
void on_free(const volatile void* p)
{
    note_free(p);
}
[[maybe_unused]] const int g_hooks = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free);
} // namespace
#else
namespace
{

struct RealMalloc
{
    void* (*malloc)(size_t) = nullptr;
    void* (*calloc)(size_t, size_t) = nullptr;
    void* (*realloc)(void*, size_t) = nullptr;
    void (*free)(void*) = nullptr;
    void* (*memalign)(size_t, size_t) = nullptr;
    void* (*aligned_alloc)(size_t, size_t) = nullptr;
    int (*posix_memalign)(void**, size_t, size_t) = nullptr;
    void* (*valloc)(size_t) = nullptr;
};

// The next definitions in the search order (the C library's, or a sanitizer's when one is linked).
// dlsym may allocate while it resolves them: those few requests come from a static arena.
RealMalloc g_real;
bool g_resolving = false;
alignas(64) char g_arena[16384];
size_t g_arena_used = 0;

bool in_arena(const void* p)
{
    return p >= g_arena && p < g_arena + sizeof g_arena;
}

void* arena_alloc(size_t size)
{
    const size_t n = (size + 63) & ~size_t { 63 };
    if (g_arena_used + n > sizeof g_arena)
        std::abort();
    void* p = g_arena + g_arena_used;
    g_arena_used += n;
    return p; // static storage: already zero, as calloc wants
}

template <typename F>
void resolve(F& fn, const char* name)
{
    fn = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const RealMalloc& real()
{
    if (g_real.free == nullptr && !g_resolving)
    {
        g_resolving = true;
        RealMalloc r;
        resolve(r.malloc, "malloc");
        resolve(r.calloc, "calloc");
        resolve(r.realloc, "realloc");
        resolve(r.memalign, "memalign");
        resolve(r.aligned_alloc, "aligned_alloc");
        resolve(r.posix_memalign, "posix_memalign");
        resolve(r.valloc, "valloc");
        resolve(r.free, "free");
        if (r.malloc == nullptr || r.calloc == nullptr || r.realloc == nullptr || r.free == nullptr ||
            r.memalign == nullptr || r.posix_memalign == nullptr)
            std::abort();
        g_real = r;
        g_resolving = false;
    }
    return g_real;
}

void* new_alloc(size_t size, size_t align)
{
    note_alloc();
    if (size == 0)
        size = 1;
    void* p = align > alignof(std::max_align_t) ? real().memalign(align, size) : real().malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* new_alloc_nothrow(size_t size, size_t align) noexcept
{
    try
    {
        return new_alloc(size, align);
    }
    catch (...)
    {
        return nullptr;
    }
}

void new_free(void* p) noexcept
{
    note_free(p);
    real().free(p);
}

} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        if (g_resolving)
            return arena_alloc(size);
        note_alloc();
        return real().malloc(size);
    }
    void* calloc(size_t n, size_t size)
    {
        if (g_resolving)
            return arena_alloc(n * size);
        note_alloc();
        return real().calloc(n, size);
    }
    void* realloc(void* p, size_t size)
    {
        if (g_resolving || in_arena(p))
        {
            void* q = g_resolving ? arena_alloc(size) : real().malloc(size);
            if (p != nullptr && q != nullptr)
                std::memcpy(q, p,
                            std::min(size, static_cast<size_t>(g_arena + sizeof g_arena - static_cast<char*>(p))));
            return q;
        }
        note_alloc();
        return real().realloc(p, size);
    }
    void free(void* p)
    {
        if (p == nullptr || in_arena(p))
            return;
        note_free(p);
        real().free(p);
    }
    void* memalign(size_t align, size_t size)
    {
        note_alloc();
        return real().memalign(align, size);
    }
    void* aligned_alloc(size_t align, size_t size)
    {
        note_alloc();
        return real().aligned_alloc != nullptr ? real().aligned_alloc(align, size) : real().memalign(align, size);
    }
    int posix_memalign(void** out, size_t align, size_t size)
    {
        note_alloc();
        return real().posix_memalign(out, align, size);
    }
    void* valloc(size_t size)
    {
        note_alloc();
        return real().valloc != nullptr ? real().valloc(size) : real().memalign(4096, size);
    }
}

void* operator new(std::size_t size)
{
    return new_alloc(size, 0);
}
void* operator new[](std::size_t size)
{
    return new_alloc(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return new_alloc_nothrow(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return new_alloc_nothrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    return new_alloc(size, static_cast<size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return new_alloc(size, static_cast<size_t>(align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return new_alloc_nothrow(size, static_cast<size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return new_alloc_nothrow(size, static_cast<size_t>(align));
}
void operator delete(void* p) noexcept
{
    new_free(p);
}
void operator delete[](void* p) noexcept
{
    new_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    new_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    new_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    new_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    new_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    new_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    new_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    new_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    new_free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    new_free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    new_free(p);
}
#endif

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
};

struct Window
{
    Window()
    {
        allocs = 0;
        frees = 0;
        g_window = true;
    }
    ~Window() { g_window = false; }
};

// Counts the allocations of the calls between construction and destruction when a window is open.
struct Counted
{
    Counted() { t_counting = g_window; }
    ~Counted() { t_counting = false; }
};

// The processor's millisecond clock follows the rendered audio, so the knob feed and every other
// timer run as often as in real time.
double g_clock_ms = 1000.0;
uint32_t audio_clock()
{
    return static_cast<uint32_t>(g_clock_ms);
}

// Runs `seconds` of 48 kHz audio in host blocks of `size`, as a host does: a controller message
// every 16 blocks and, with `automate`, a new value for one host parameter after another every block
// (between blocks, on this thread, as the host's automation reaches the wrapper).
void run(KALPAudioProcessor& p, double seconds, int size, bool automate)
{
    juce::AudioBuffer<float> b(2, size);
    juce::MidiBuffer midi;
    // Room for the effects' MIDI output too (at most an event a sample), as the plug-in wrappers
    // reserve for their usual blocks.
    midi.ensureSize(std::max<size_t>(4096, static_cast<size_t>(size) * 16));
    const auto cc = juce::MidiMessage::controllerEvent(1, 64, 100);
    const auto& params = p.getParameters();
    const auto blocks = static_cast<long>(seconds * 48000.0 / size);
    const Counted counted;
    for (long i = 0; i < blocks; ++i)
    {
        if (automate && !params.isEmpty())
        {
            auto* param = params[static_cast<int>(i % params.size())];
            param->setValueNotifyingHost(static_cast<float>((i * 37) % 101) / 100.0f);
        }
        // A fresh MIDI buffer per block (the plug-in's output is not fed back).
        midi.clear();
        if (i % 16 == 0)
            midi.addEvent(cc, 0);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(b.getWritePointer(ch), 0.3f, size);
        p.processBlock(b, midi);
        g_clock_ms += size / 48.0;
    }
}

// What an editor does with the replies it receives: takes them from the ring and deletes them.
void receive(KALPAudioProcessor& p)
{
    static std::vector<POST_RECORD*> got(tessmar::CommandRing::kSlots);
    got.clear();
    const Counted counted;
    p.engine_to_editor_ring().drain(got);
    for (auto* post : got)
        POST_RECORD_delete(post);
}

void set_editor(KALPAudioProcessor& p, bool open)
{
    p.set_editor_open(open);
    p.set_active_editor(open);
}

// The default structure's main LFO, the generator its panel's large display shows.
SG* main_lfo(KALPAudioProcessor& p)
{
    Engine_FX_Chain& root = *static_cast<tessmar::RootEngine*>(p.get_engine())->root();
    for (SG* m : *root.MASTER_SG_CHAIN)
        if (juce::String(m->data->SG_FINAL_LABEL).contains("Main morphing LFO"))
            return root.get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
    return nullptr;
}

} // namespace

TEST(ProcessorAlloc, TenSecondsOfAutomationWithoutEditorAllocateNothing)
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
        p.set_ms_clock(&audio_clock);
        p.prepareToPlay(48000.0, 256);
        run(p, 1.0, 256, true); // first growth of the outboxes
        {
            Window w;
            run(p, 10.0, 256, true);
        }
        EXPECT_EQ(allocs.load(), 0);
    }
}

// A fresh instance that never had an editor allocates nothing in the callback from its very first
// block on: nothing is grown by a first run beforehand. Nor after the host restores a state on the
// message thread between blocks (the tree is rebuilt and its MIDI map made anew).
TEST(ProcessorAlloc, FreshInstanceWithoutEditorAllocatesNothingFromItsFirstBlock)
{
    juce::MemoryBlock state;
    {
        KALPAudioProcessor source;
        source.set_ms_clock(&audio_clock);
        source.prepareToPlay(48000.0, 256);
        run(source, 0.1, 256, false);
        source.getStateInformation(state);
    }
    ASSERT_GT(state.getSize(), 0u);

    for (const int size : { 256, 1, 1000 })
    {
        SCOPED_TRACE(size);
        KALPAudioProcessor p; // the default structure
        p.set_ms_clock(&audio_clock);
        p.prepareToPlay(48000.0, size);
        {
            Window w;
            run(p, 2.0, size, true);
        }
        EXPECT_EQ(allocs.load(), 0) << "from the first block";

        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        {
            Window w;
            run(p, 2.0, size, true);
        }
        EXPECT_EQ(allocs.load(), 0) << "after a state load";
    }
}

// The replies an open editor receives cost the callback nothing: their records and payloads come
// from the processor's storage and go back to it when the editor takes its heap copies, which it
// frees. What is left when the editor goes is given back by the processor.
TEST(ProcessorAlloc, PostsForAnOpenEditorCostTheCallbackNothingAndAreAllFreed)
{
    KALPAudioProcessor p; // the default structure, whose replies carry payloads
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 512);
    run(p, 1.0, 512, true);
    long callback_allocs = 0, callback_frees = 0, editor_allocs = 0, editor_frees = 0;
    const auto counted = [](auto&& calls, long& a, long& f)
    {
        Window w;
        calls();
        a += allocs.load();
        f += frees.load();
    };
    // Ten minutes, the editor open for half of every minute: it receives what is sent while it is
    // open, and what is left when it goes is deleted by the processor.
    for (int minute = 0; minute < 10; ++minute)
    {
        set_editor(p, true);
        for (int s = 0; s < 30; ++s)
        {
            counted([&] { run(p, 1.0, 512, true); }, callback_allocs, callback_frees);
            counted([&] { receive(p); }, editor_allocs, editor_frees);
        }
        set_editor(p, false);
        counted([&] { run(p, 30.0, 512, true); }, callback_allocs, callback_frees);
    }
    counted([&] { receive(p); }, editor_allocs, editor_frees);
    EXPECT_EQ(callback_allocs, 0);
    EXPECT_EQ(callback_frees, 0);
    EXPECT_GT(editor_allocs, 10000); // status, meter, knob and label posts while the editor is open
    EXPECT_EQ(editor_allocs, editor_frees);
}

// A MIDI learn gesture: the editor names a host parameter, and the next controller on the audio thread
// binds it. The capture rebuilds the map in room the root reserved: the blocks allocate nothing.
TEST(ProcessorAlloc, AMidiLearnGestureAllocatesNothing)
{
    KALPAudioProcessor p;
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 256);
    run(p, 0.1, 256, false);
    Engine_FX_Chain* root = static_cast<tessmar::RootEngine*>(p.get_engine())->root();
    ASSERT_NE(root->HOST_PARAM_vector, nullptr);
    ASSERT_GT(root->HOST_PARAM_vector->size(), 2u);
    const KALP_HOST_PARAM* record = (*root->HOST_PARAM_vector)[2];
    const SG_Data& master = *(*root->MASTER_SG_CHAIN)[static_cast<size_t>(record->master_index)]->data;
    ASSERT_EQ(record->midi_cc, 0);

    for (int gesture = 0; gesture < 2; ++gesture)
    {
        auto* learn = tessmar_test::make_post(PostCode::learn_parameter, 2, 0, 1);
        learn->b = master.ID_LV;
        learn->d = master.ID_SG;
        p.editor_to_engine_ring().push(learn);
        {
            Window w;
            // Each call's first block carries controller 64 on channel 1: the command arms the
            // target, the controller binds it.
            run(p, 256.0 / 48000.0, 256, false);
            run(p, 256.0 / 48000.0, 256, false);
        }
        EXPECT_EQ(allocs.load(), 0) << "gesture " << gesture;
        EXPECT_EQ(root->LEARN_POSITION, -1);
        EXPECT_EQ(std::make_pair(record->midi_channel, record->midi_cc), std::make_pair(1, 64));
        ASSERT_EQ(root->MIDIMAP.size(), 1u);
        EXPECT_EQ(root->MIDIMAP[0].position, 2);
    }
}

// Commands that write files hand them to the writer thread: the block that takes them allocates
// nothing, nor does the block that sends their replies (records and texts from the processor's
// storage). A preset save takes a copy of the state into room made before audio runs; the writer
// makes its document. The writer is held until the first block is over, so that no reply can go out
// in it.
TEST(ProcessorAlloc, FileCommandsAllocateNothingInTheCallback)
{
    KALPAudioProcessor p;
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 256);
    run(p, 0.1, 256, false);
    p.get_file_writer().hold(true);
    p.editor_to_engine_ring().push(tessmar_test::make_post(PostCode::set_preference, 13, 0));
    p.editor_to_engine_ring().push(tessmar_test::make_post(PostCode::write_factory_presets));
    juce::String presets;
    _get_path_TORV_CURRENT_PLUGIN(presets);
    const juce::File saved = juce::File(presets + "Presets").getChildFile("Saved in the callback.txt");
    auto* save = tessmar_test::make_post(PostCode::save_preset, 1);
    save->text = new char[512]();
    saved.getFullPathName().copyToUTF8(save->text, 512);
    p.editor_to_engine_ring().push(save);
    {
        Window w;
        run(p, 256.0 / 48000.0, 256, false);
    }
    EXPECT_EQ(allocs.load(), 0);
    EXPECT_EQ(frees.load(), 0);

    p.get_file_writer().hold(false);
    ASSERT_TRUE(p.get_file_writer().wait_until_idle(10000));
    {
        Window w;
        run(p, 256.0 / 48000.0, 256, false);
    }
    EXPECT_EQ(allocs.load(), 0);
    EXPECT_FALSE(p.snapshot().fast_animation_option); // the preference's reply was applied
    EXPECT_TRUE(saved.loadFileAsString().startsWith("TORV Tessmar_PRESET:"));
}

// A state save while the host plays: the callback makes the save's copy at the end of a block, into
// room the save made beforehand, and allocates nothing for it (nor frees: the copy holds no name of
// its own when it is asked for, though the preset was renamed since the last save), the curves drawn
// on the main LFO display among it.
TEST(ProcessorAlloc, StateCopyInTheCallbackAllocatesNothing)
{
    KALPAudioProcessor p;
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 256);
    SG* lfo = main_lfo(p);
    ASSERT_NE(lfo, nullptr);
    for (KALP_SHAPE_Store* curve : *lfo->SG_LFO_SHAPE)
        for (int k = 0; k < 40; ++k)
            curve->push_segment(new KALP_SHAPE_SEGMENT_Store(1.0f, 0.123456f * float(k % 7), 0.5f, 0.5f, 1.0f, 0.5f));
    lfo->Update_Morph();
    run(p, 0.1, 256, false);
    juce::MemoryBlock before, during;
    p.getStateInformation(before); // no host playing: copied by the save itself, room made
    static_cast<tessmar::RootEngine*>(p.get_engine())->root()->PRESET_NAME = juce::String("Renamed ") + "since";

    std::atomic<bool> saved { false };
    std::thread save(
        [&]
        {
            p.getStateInformation(during);
            saved = true;
        });
    {
        Window w;
        for (int i = 0; i < 100000 && !saved.load(); ++i)
            run(p, 256.0 / 48000.0, 256, false);
    }
    save.join();
    EXPECT_EQ(allocs.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    ASSERT_TRUE(saved.load());
    const auto xml = juce::AudioProcessor::getXmlFromBinary(during.getData(), static_cast<int>(during.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildByName("Preset_Data")->getStringAttribute("LP"), "Renamed since");
    const auto* drawn = xml->getChildByName("Preset_Data")->getChildByName("Drawn_Curves");
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(drawn->getNumChildElements(), 1);
    EXPECT_EQ(drawn->getChildElement(0)->getNumChildElements(), lfo->shape_count());
}

// prepareToPlay again, at another rate, forces every node of the tree to evaluate in the first
// sub-block and to settle in the second, with rate-dependent steps derived anew: none of it may
// allocate in the callback.
TEST(ProcessorAlloc, FirstBlocksAfterPreparingAgainAllocateNothing)
{
    KALPAudioProcessor p; // the default structure
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 512);
    run(p, 1.0, 512, false);
    p.releaseResources();
    p.prepareToPlay(44100.0, 512);
    {
        Window w;
        run(p, 4 * 512 / 48000.0, 512, false);
    }
    EXPECT_EQ(allocs.load(), 0);
}

// A transport start drops what the tree carries from before (followers, phases, operator state,
// the effects' memories) on the audio thread: without allocating, with the default structure and
// with a slot of every effect type in it.
TEST(ProcessorAlloc, TransportStartsAllocateNothing)
{
    for (const bool every_type : { false, true })
    {
        SCOPED_TRACE(every_type ? "every effect type" : "the default structure");
        KALPAudioProcessor p;
        if (every_type)
        {
            auto doc = processor_test::structure_with(0, EffectType::count - 1);
            p.set_engine(std::make_unique<tessmar::RootEngine>(doc.get()));
        }
        FakePlayHead head;
        head.info.setBpm(120.0);
        head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
        head.info.setIsPlaying(true);
        p.setPlayHead(&head);
        p.set_ms_clock(&audio_clock);
        p.prepareToPlay(48000.0, 512);
        run(p, 1.0, 512, true);
        {
            Window w;
            for (int roll = 0; roll < 6; ++roll)
            {
                head.info.setIsPlaying(false);
                run(p, 0.2, 512, true);
                head.info.setTimeInSamples(roll * 30011);
                head.info.setPpqPosition(roll * 30011 / 24000.0);
                head.info.setIsPlaying(true);
                run(p, 0.3, 512, true);
            }
        }
        EXPECT_EQ(allocs.load(), 0);
    }
}

TEST(ProcessorAlloc, MessagesPastTheBlockEndMoveWithoutAllocating)
{
    // However much MIDI a long block holds when effects placed some of it past the end, moving
    // those to the last sample takes no room of its own.
    KALPAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    for (const int count : { 5, 1200 }) // 1200 events of 3 bytes take more than 8 KB
    {
        SCOPED_TRACE(count);
        juce::MidiBuffer midi;
        midi.ensureSize(static_cast<size_t>(count) * 16);
        for (int i = 0; i < count; ++i)
        {
            const juce::uint8 bytes[3] = { 0x90, static_cast<juce::uint8>(i & 0x7F), static_cast<juce::uint8>(i >> 7) };
            midi.addEvent(bytes, 3, i % 2 == 0 ? i % 512 : 512 + i % 20);
        }
        std::vector<std::pair<int, int>> expected;
        for (const auto m : midi)
            expected.emplace_back(std::min(m.samplePosition, 511), m.data[1] + 128 * m.data[2]);
        {
            Window w;
            const Counted counted;
            p.clamp_midi_to_block(midi, 512);
        }
        EXPECT_EQ(allocs.load(), 0);
        std::vector<std::pair<int, int>> got;
        for (const auto m : midi)
            got.emplace_back(m.samplePosition, m.data[1] + 128 * m.data[2]);
        EXPECT_EQ(got, expected);
    }
}

TEST(ProcessorAlloc, DenseOrLongHostMidiAllocatesNothing)
{
    // A host may hand over a system-exclusive dump or far more controller messages than a sub-block
    // usually holds; the copy the MIDI map reads must not grow for them.
    KALPAudioProcessor p;
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 512);
    run(p, 0.5, 512, false);
    std::vector<juce::uint8> dump(6000, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    juce::AudioBuffer<float> b(2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    for (int block = 0; block < 4; ++block)
    {
        midi.clear();
        midi.addEvent(dump.data(), static_cast<int>(dump.size()), 3);
        for (int i = 0; i < 2000; ++i)
        {
            const juce::uint8 cc[3] = { 0xB0, static_cast<juce::uint8>(i % 120), static_cast<juce::uint8>(i % 128) };
            midi.addEvent(cc, 3, i % 64);
        }
        b.clear();
        {
            Window w;
            const Counted counted;
            p.processBlock(b, midi);
        }
        EXPECT_EQ(allocs.load(), 0) << block;
    }
}

// "Store default MIDI map": the callback copies the map into room the writer's slot already has and
// hands it over; the writer looks for the "midiauto.txt" marker and writes the file. Neither the
// block that takes the command nor the one after the write allocates, with or without the marker
// and whether or not a stored map is already there.
TEST(ProcessorAlloc, StoringTheDefaultMidiMapAllocatesNothingInTheCallback)
{
    struct Case
    {
        bool marker;
        bool map_file;
    };
    for (const Case c : { Case { true, false }, Case { true, true }, Case { false, false }, Case { false, true } })
    {
        SCOPED_TRACE(std::string(c.marker ? "marker" : "no marker") + (c.map_file ? ", map file" : ", no map file"));
        KALPAudioProcessor p;
        p.set_ms_clock(&audio_clock);
        p.prepareToPlay(48000.0, 256);
        run(p, 0.1, 256, false);
        Engine_FX_Chain* root = static_cast<tessmar::RootEngine*>(p.get_engine())->root();
        const juce::File marker = root->PREFERENCES_FOLDER.getChildFile("midiauto.txt");
        const juce::File map_file = root->PREFERENCES_FOLDER.getChildFile("defaultusermidimapping.dat");
        ASSERT_TRUE(c.marker ? marker.replaceWithText("x") : marker.deleteFile());
        const char old_map[4] = {};
        ASSERT_TRUE(c.map_file ? map_file.replaceWithData(old_map, sizeof old_map) : map_file.deleteFile());
        // Controller 7 on channel 3 bound to the third host parameter, as MIDI learn leaves it.
        const KALP_HOST_PARAM* record = (*root->HOST_PARAM_vector)[2];
        const SG_Data& master = *(*root->MASTER_SG_CHAIN)[static_cast<size_t>(record->master_index)]->data;
        SG* bound = root->get_SG(0, master.ID_LV, 0, master.ID_SG);
        ASSERT_NE(bound, nullptr);
        bound->data->SG_MIDIMAP_CH = 3;
        bound->data->SG_MIDIMAP_CC = 7;
        root->MIDIMAP_CURRENT_VECTOR_RESET();
        ASSERT_EQ(root->MIDIMAP.size(), 1u);
        root->MIDIAUTO = !c.marker;

        p.get_file_writer().hold(true);
        p.editor_to_engine_ring().push(tessmar_test::make_post(PostCode::store_default_midi_map));
        {
            Window w;
            run(p, 256.0 / 48000.0, 256, false);
        }
        EXPECT_EQ(allocs.load(), 0) << "the block that takes the command";
        p.get_file_writer().hold(false);
        ASSERT_TRUE(p.get_file_writer().wait_until_idle(10000));
        {
            Window w;
            run(p, 256.0 / 48000.0, 256, false);
        }
        EXPECT_EQ(allocs.load(), 0) << "the block after the write";
        EXPECT_EQ(root->MIDIAUTO, c.marker);

        juce::MemoryBlock bytes;
        if (!c.marker)
        {
            // Without the marker nothing is stored: a map already there stays as it was.
            EXPECT_EQ(map_file.existsAsFile(), c.map_file);
            EXPECT_TRUE(!c.map_file || map_file.getSize() == 4);
            continue;
        }
        ASSERT_TRUE(map_file.loadFileAsData(bytes));
        ASSERT_EQ(bytes.getSize(), 16u);
        const auto* words = static_cast<const int32_t*>(bytes.getData());
        EXPECT_EQ(words[0], 1);
        EXPECT_EQ(words[1], 3);
        EXPECT_EQ(words[2], 7);
        EXPECT_EQ(words[3], 2);
    }
}

namespace
{

// A generator of `shapes` curves of `segments` segments each (the first with a tuple), its morph
// pairs and morphed curve made, and data fields the shape editor reads set apart from the defaults.
std::unique_ptr<SG> generator_with(int shapes, int segments)
{
    auto sg = std::make_unique<SG>(nullptr);
    sg->clear_SG_LFO_SHAPE();
    for (int k = 0; k < shapes; ++k)
    {
        auto* s = new KALP_SHAPE_Store();
        for (int i = 0; i < segments; ++i)
        {
            const float x0 = static_cast<float>(i) / static_cast<float>(segments);
            const float x1 = static_cast<float>(i + 1) / static_cast<float>(segments);
            s->push_segment(new KALP_SHAPE_SEGMENT_Store(x0, 0.1f * static_cast<float>(k), 0.3f, 0.6f, x1,
                                                         static_cast<float>((i + k) % 3) / 2.0f));
        }
        s->LI = k == 1;
        s->ST = 0.25f * static_cast<float>(k);
        s->SP = 1.0f + static_cast<float>(k);
        s->extra_values[2] = 7.0f;
        if (k == 0)
            s->tuples.emplace_back(0.5f, 0.25f, 3.0, 4.0);
        sg->SG_LFO_SHAPE->push_back(s);
    }
    sg->data->SG_MODE = 1;
    sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = 0.4f;
    sg->data->ID_LV = 3;
    sg->data->ID_SG = 5;
    sg->Update_Morph();
    bool changed = false;
    sg->Update_SG_LFO_SHAPE_MORPHED(&changed, true);
    return sg;
}

void expect_same_curve(const KALP_SHAPE_Store* a, const KALP_SHAPE_Store* b, const char* what)
{
    ASSERT_NE(a, nullptr) << what;
    ASSERT_NE(b, nullptr) << what;
    ASSERT_EQ(a->size(), b->size()) << what;
    for (int i = 0; i < a->size(); ++i)
    {
        const auto& x = *(*a->segments)[static_cast<size_t>(i)];
        const auto& y = *(*b->segments)[static_cast<size_t>(i)];
        EXPECT_TRUE(x.x0 == y.x0 && x.y0 == y.y0 && x.c1 == y.c1 && x.c2 == y.c2 && x.x1 == y.x1 && x.y1 == y.y1)
            << what << " segment " << i;
    }
    EXPECT_EQ(a->LI, b->LI) << what;
    EXPECT_EQ(a->ST, b->ST) << what;
    EXPECT_EQ(a->SP, b->SP) << what;
    EXPECT_TRUE(std::equal(std::begin(a->extra_values), std::end(a->extra_values), std::begin(b->extra_values)))
        << what;
    EXPECT_EQ(a->tuples, b->tuples) << what;
}

void expect_same_shapes(const SG::ShapeList* a, const SG::ShapeList* b, const char* what)
{
    ASSERT_EQ(a == nullptr, b == nullptr) << what;
    if (a == nullptr)
        return;
    ASSERT_EQ(a->size(), b->size()) << what;
    for (size_t k = 0; k < a->size(); ++k)
        expect_same_curve((*a)[k], (*b)[k], what);
}

} // namespace

// The generator the shape editor opens on is written into the storage's room in the callback and made
// into a generator by the ring's reader: what the editor adopts is the copy the engine used to make
// itself. The room made when the shape editor opens holds the most shapes a shape command makes as
// long as the editor draws them (10 of 512 segments) and many short shapes; a command that brings a
// longer curve (a shape file) or lays every shape anew (optimise) makes room for what it leaves
// before the engine sees it. One beyond the room is still copied whole.
TEST(ProcessorAlloc, TheShapeEditorsGeneratorCopyCostsTheCallbackNothingAndArrivesWhole)
{
    struct Case
    {
        int shapes, segments;
        // One shape as long as this instead, announced by its command (0: none).
        int longer;
        bool optimised;
        bool fits;
    };
    const int longest = SG::max_segments_per_curve;
    for (const Case c :
         { Case { 1, 1, 0, false, true }, Case { 4, 300, 0, false, true }, Case { 10, 512, 0, false, true },
           Case { 64, 40, 0, false, true }, Case { 10, 512, longest, false, true }, Case { 10, 4096, 0, true, true },
           Case { 65, 1, 0, false, false }, Case { 3, longest, 0, false, false } })
    {
        SCOPED_TRACE(testing::Message() << c.shapes << " shapes of " << c.segments << " segments, one of " << c.longer
                                        << (c.optimised ? ", optimised" : ""));
        const auto source = generator_with(c.shapes, c.segments);
        if (c.longer > 0)
        {
            const auto longer = generator_with(2, c.longer);
            (*source->SG_LFO_SHAPE)[0]->copy_from_store((*longer->SG_LFO_SHAPE)[1]);
            source->Update_Morph();
        }
        tessmar::PostStorage storage;
        storage.reserve_for_editor(16);
        storage.reserve_for_shape_editor();
        if (c.longer > 0)
            storage.reserve_for_longer_curve(static_cast<size_t>(c.longer));
        if (c.optimised)
            storage.reserve_generator_room(11, 11 * 4096);
        POST_RECORD* post = nullptr;
        {
            const tessmar::PostStorage::Scope scope(storage);
            Window w;
            {
                const Counted counted;
                post = storage.take_record();
                ASSERT_NE(post, nullptr);
                post->code = PostCode::editor_open;
                post->payload = tessmar::post_generator_copy(source.get());
            }
            if (c.fits)
            {
                EXPECT_EQ(allocs.load(), 0);
                EXPECT_EQ(frees.load(), 0);
            }
            else
                EXPECT_GT(allocs.load(), 0) << "fits a room made for less";
        }
        ASSERT_NE(post->payload, nullptr);
        POST_RECORD* got = tessmar::PostStorage::to_heap(post);
        ASSERT_NE(got, nullptr);
        const auto* copy = static_cast<SG*>(got->payload);
        ASSERT_NE(copy, nullptr);
        const SG reference(source.get());

        EXPECT_EQ(std::memcmp(copy->data, reference.data, sizeof(SG_Data)), 0);
        ASSERT_EQ(copy->shape_count(), c.shapes);
        expect_same_shapes(copy->SG_LFO_SHAPE, reference.SG_LFO_SHAPE, "shape");
        expect_same_curve(copy->SG_LFO_SHAPE_MORPHED, reference.SG_LFO_SHAPE_MORPHED, "morphed curve");
        EXPECT_EQ(copy->last_morph_position, reference.last_morph_position);
        EXPECT_EQ(copy->last_shape_count, reference.last_shape_count);
        EXPECT_EQ(copy->morph_dirty, reference.morph_dirty);
        expect_same_shapes(copy->SG_LFO_MORPH_START, reference.SG_LFO_MORPH_START, "morph pair");
        POST_RECORD_delete(got);
    }
}

#if defined(RUSAGE_THREAD)
using tessmar_test::thread_page_faults;
using tessmar_test::touch_stack;

// The room an editor's traffic takes is all in memory once it is made: the callback that first fills
// a record, a text, a curve, a map or an element list does not stop on a page fault.
TEST(ProcessorAlloc, TheEditorsRoomIsInMemoryBeforeTheCallbackFirstFillsIt)
{
    constexpr size_t kHostParams = 256;
    tessmar::PostStorage storage;
    storage.reserve_for_editor(kHostParams);
    const auto source = generator_with(1, 500);
    const KALP_SHAPE_Store* curve = (*source->SG_LFO_SHAPE)[0];
    SG_EDITOR_SGC_FOR_GUI_UPDATE knob_state;
    knob_state.points.resize(64);

    struct Taken
    {
        long faults = -1;
        size_t records = 0, texts = 0, curves = 0, displays = 0, states = 0, maps = 0, elements = 0;
    } taken;
    std::thread lender(
        [&]
        {
            touch_stack();
            // One of each first, outside the count: the code's own first run (its library calls
            // bound, its statics) is not the storage's.
            storage.take_record();
            storage.take_text(512);
            storage.take_curve_copy(curve);
            storage.take_knob_display();
            storage.take_knob_state(knob_state);
            if (auto* map = storage.take_midi_map())
                storage.add_midi_mapping(map, MIDIMAP_Structure { 1, 1, 0 });
            if (auto* list = storage.take_element_list(512))
                list->push_back(storage.take_element());
            const long before = thread_page_faults();
            while (storage.take_record() != nullptr)
                ++taken.records;
            while (char* text = storage.take_text(512))
                taken.texts += text[0] == 0 ? 1u : 0u;
            while (storage.take_curve_copy(curve) != nullptr)
                ++taken.curves;
            while (storage.take_knob_display() != nullptr)
                ++taken.displays;
            while (storage.take_knob_state(knob_state) != nullptr)
                ++taken.states;
            while (auto* map = storage.take_midi_map())
            {
                for (size_t i = 0; i < kHostParams; ++i)
                    storage.add_midi_mapping(map, MIDIMAP_Structure { 1, int32_t(1 + i % 127), int32_t(i) });
                taken.maps += map->size() == kHostParams ? 1u : 0u;
            }
            while (auto* list = storage.take_element_list(512))
                while (list->size() < 512)
                    if (FFX_Element* e = storage.take_element())
                    {
                        list->push_back(e);
                        ++taken.elements;
                    }
                    else
                        list->push_back(nullptr);
            taken.faults = thread_page_faults() - before;
        });
    lender.join();

    // Everything was there to take, and taking it all cost no fault.
    EXPECT_GT(taken.records, 8000u);
    EXPECT_GT(taken.texts, 1000u);
    EXPECT_GT(taken.curves, 200u);
    EXPECT_GT(taken.displays, 4000u);
    EXPECT_GT(taken.states, 200u);
    EXPECT_GT(taken.maps, 8u);
    EXPECT_GT(taken.elements, 1000u);
    EXPECT_EQ(taken.faults, 0);
}
#endif

// The room only the shape editor takes is in memory once it is made, when the shape editor opens (and
// the morph supply's queues when the editor opens): the callback that first writes a generator copy
// of the most shapes the editor draws, or drops segments of a curve that got shorter into the
// supply's bins, does not stop on a page fault.
TEST(ProcessorAlloc, TheShapeEditorsRoomIsInMemoryBeforeTheCallbackFirstFillsIt)
{
    tessmar::PostStorage storage;
    storage.reserve_for_editor(16);
    storage.reserve_for_shape_editor();
    tessmar::MorphSupply supply;
    supply.make_room();
    const auto drawn = generator_with(10, 512);
    constexpr size_t kDropped = 100000;
    std::vector<KALP_SHAPE_SEGMENT_Store*> dropped(kDropped);
    for (auto*& segment : dropped)
        segment = new KALP_SHAPE_SEGMENT_Store();

    long faults = -1;
    size_t copies = 0;
    std::thread callback(
        [&]
        {
            touch_stack();
            const tessmar::PostStorage::Scope posts(storage);
            const tessmar::MorphSupply::Scope morph(supply);
            // The code's own first run is not the room's.
            tessmar::drop_segment(dropped[0]);
            copies += storage.take_generator_copy(drawn.get()) != nullptr ? 1u : 0u;
            const long before = thread_page_faults();
            for (size_t i = 1; i < kDropped; ++i)
                tessmar::drop_segment(dropped[i]);
            while (storage.take_generator_copy(drawn.get()) != nullptr)
                ++copies;
            faults = thread_page_faults() - before;
        });
    callback.join();
    supply.empty_bins();
    EXPECT_GE(copies, 4u);
    EXPECT_EQ(faults, 0);
}

// Runs `blocks` blocks of 256 frames, in which the callback must neither allocate nor free, and then
// does what the editor does after them: takes the replies and frees what the engine handed back.
void expect_blocks_cost_nothing(KALPAudioProcessor& p, int blocks)
{
    {
        Window w;
        run(p, blocks * 256.0 / 48000.0, 256, false);
        EXPECT_EQ(allocs.load(), 0);
        EXPECT_EQ(frees.load(), 0);
    }
    receive(p);
    p.empty_post_bin();
}

// A playing processor with its editor open whose main LFO holds three curves of 300 segments, as long
// as each other (no trace was needed yet); null when it has no main LFO.
SG* editing_three_shapes(KALPAudioProcessor& p)
{
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 256);
    set_editor(p, true);
    SG* lfo = main_lfo(p);
    if (lfo == nullptr)
        return nullptr;
    const auto three = generator_with(3, 300);
    lfo->clear_SG_LFO_SHAPE();
    for (KALP_SHAPE_Store* s : *three->SG_LFO_SHAPE)
        lfo->SG_LFO_SHAPE->push_back(new KALP_SHAPE_Store(s));
    lfo->Update_Morph();
    run(p, 0.1, 256, false);
    receive(p);
    return lfo;
}

// The morph pairs are those a rebuild on the heap makes.
void expect_pairs_as_on_heap(SG* lfo)
{
    SG reference(lfo);
    expect_same_shapes(lfo->SG_LFO_MORPH_START, reference.SG_LFO_MORPH_START, "pair start");
    expect_same_shapes(lfo->SG_LFO_MORPH_END, reference.SG_LFO_MORPH_END, "pair end");
}

// Curves the editor commits to a generator of three, each followed by a morph rebuild as a stroke ends:
// longer than any the generator held (its pairs grow), shorter again (they shrink), up to the longest a
// store may have. The callback takes what the pairs lack from the memory the ring's sender made ready
// and hands back what they no longer need: no allocation and no free. The pairs and the morphed curve
// are those a rebuild on the heap makes.
TEST(EditorShapeAlloc, CommittedCurvesOfAnyLengthRebuildTheMorphPairsWithoutTheHeap)
{
    KALPAudioProcessor p;
    SG* lfo = editing_three_shapes(p);
    ASSERT_NE(lfo, nullptr);
    const SG_Data& d = *lfo->data;
    struct Commit
    {
        int shape, segments;
        float position;
    };
    for (const Commit c : { Commit { 1, 40, 0.3f }, Commit { 1, 700, 0.7f }, Commit { 0, 900, 0.2f },
                            Commit { 1, 3, 0.45f }, Commit { 2, SG::max_segments_per_curve, 0.9f } })
    {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " of " << c.segments << " segments");
        // The second curve of such a generator: what the editor sends carries no tuples.
        const auto curves = generator_with(2, c.segments);
        const KALP_SHAPE_Store* curve = (*curves->SG_LFO_SHAPE)[1];
        auto* commit = tessmar_test::make_sg_post(PostCode::commit_shape, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG, c.shape);
        commit->payload = new KALP_SHAPE_Store(const_cast<KALP_SHAPE_Store*>(curve));
        ASSERT_TRUE(p.editor_to_engine_ring().push(commit));
        ASSERT_TRUE(p.editor_to_engine_ring().push(
            tessmar_test::make_sg_post(PostCode::refresh_morph, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG, c.shape)));
        lfo->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = c.position;
        expect_blocks_cost_nothing(p, 4);

        expect_same_curve((*lfo->SG_LFO_SHAPE)[static_cast<size_t>(c.shape)], curve, "committed shape");
        ASSERT_EQ(lfo->SG_LFO_MORPH_START->size(), 2u);
        expect_pairs_as_on_heap(lfo);
        SG reference(lfo);
        // The morphed curve's users mark it in its extra values; its segments are the mix.
        const std::unique_ptr<KALP_SHAPE_Store> heap_mix(reference.get_Current_Morph_Mix());
        KALP_SHAPE_Store* morphed = lfo->Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
        std::copy(std::begin(morphed->extra_values), std::end(morphed->extra_values),
                  std::begin(heap_mix->extra_values));
        expect_same_curve(morphed, heap_mix.get(), "morphed curve");
    }
}

// Gives a generator copies of `source`'s shapes, a morph position and no undo list, its morph pairs
// rebuilt, as a generator the editor has worked on for a while.
void give_shapes(SG* sg, const SG& source, float position)
{
    sg->clear_SG_LFO_SHAPE();
    for (KALP_SHAPE_Store* s : *source.SG_LFO_SHAPE)
        sg->SG_LFO_SHAPE->push_back(new KALP_SHAPE_Store(s));
    tessmar::drop_shape_list(std::exchange(sg->UNDO_LFO_SHAPE, nullptr));
    sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = position;
    sg->Update_Morph();
}

// A processor editing three shapes and its twin, whose ring's sender makes nothing ready (its callback
// takes everything from the heap), on the same clock block for block.
struct Twins
{
    KALPAudioProcessor p, twin;
    SG* lfo = nullptr;
    SG* heap_lfo = nullptr;
    Twins()
    {
        const double start = g_clock_ms;
        lfo = editing_three_shapes(p);
        g_clock_ms = start;
        heap_lfo = editing_three_shapes(twin);
        twin.editor_to_engine_ring().set_preparer(nullptr, nullptr);
    }
    // The twin's blocks on the clock from `from` on, as p's ran, and the editor's part after them.
    void run_twin(double from, int blocks)
    {
        g_clock_ms = from;
        run(twin, blocks * 256.0 / 48000.0, 256, false);
        receive(twin);
        twin.empty_post_bin();
    }
    // The generator as the heap leaves it: shapes, undo list and pairs.
    void expect_as_on_heap() const
    {
        expect_same_shapes(lfo->SG_LFO_SHAPE, heap_lfo->SG_LFO_SHAPE, "the shapes");
        expect_same_shapes(lfo->UNDO_LFO_SHAPE, heap_lfo->UNDO_LFO_SHAPE, "the undo list");
        expect_same_shapes(lfo->SG_LFO_MORPH_START, heap_lfo->SG_LFO_MORPH_START, "the pairs' starts");
        expect_same_shapes(lfo->SG_LFO_MORPH_END, heap_lfo->SG_LFO_MORPH_END, "the pairs' ends");
    }
};

// Shape commands whose work the ring's sender does, or whose memory it makes ready, before the engine
// sees them: the callback swaps the result in and hands what it drops back, neither allocating nor
// freeing. A twin processor whose ring makes nothing ready runs the same posts on the heap: the
// generator (shapes, undo list, morph pairs and mode) ends as it does there, with the shape editor
// open on it or closed.
TEST(EditorShapeAlloc, ShapeCommandsPreparedBeforeTheCallbackCostItNothing)
{
    Twins t;
    ASSERT_NE(t.lfo, nullptr);
    ASSERT_NE(t.heap_lfo, nullptr);
    const SG_Data& d = *t.lfo->data;
    // Three shapes of different lengths, each told apart by its heights.
    const auto three = generator_with(3, 300);
    const auto other = generator_with(3, 40);
    (*three->SG_LFO_SHAPE)[1]->clear_segments();
    for (KALP_SHAPE_SEGMENT_Store* g : *(*other->SG_LFO_SHAPE)[2]->segments)
        (*three->SG_LFO_SHAPE)[1]->push_segment(new KALP_SHAPE_SEGMENT_Store(*g));
    const KALP_SHAPE_Store* payload = (*other->SG_LFO_SHAPE)[1];
    fast_Bezier evaluator;

    const auto post = [&d](int code, int e, int extra = 0, float value = 0.0f)
    { return tessmar_test::make_sg_post(code, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG, e, extra, value); };
    const auto with_curve = [&](int code, int e, const KALP_SHAPE_Store* curve, int extra = 0)
    {
        POST_RECORD* r = post(code, e, extra);
        r->payload = new KALP_SHAPE_Store(const_cast<KALP_SHAPE_Store*>(curve));
        return r;
    };
    const auto morph_set = [&](int shapes, int segments = 25)
    {
        POST_RECORD* r = post(PostCode::load_morph_set, 0);
        r->payload = generator_with(shapes, segments).release();
        return r;
    };
    struct Case
    {
        std::string command;
        float position; // the morph position before: the current shape
        std::function<std::vector<POST_RECORD*>()> posts;
        int shapes_after;
        // What else the result must hold, or null.
        std::function<void(const SG&)> check = nullptr;
    };
    // A replace of shape e by the second curve of a generator_with(2, segments), and the shape the
    // heap path leaves: that curve chopped on the grid.
    const auto replaced = [&](int e, int segments, int grid)
    {
        return [&, e, segments, grid]
        {
            const auto curves = generator_with(2, segments);
            return std::vector<POST_RECORD*> { with_curve(PostCode::replace_shape, e, (*curves->SG_LFO_SHAPE)[1],
                                                          grid) };
        };
    };
    const auto chopped = [&](int e, int segments, int grid)
    {
        return [&evaluator, e, segments, grid](const SG& sg)
        {
            const auto curves = generator_with(2, segments);
            KALP_SHAPE_Store expected((*curves->SG_LFO_SHAPE)[1]);
            expected.chop_on_grid_keep_vertical(grid, &evaluator);
            expect_same_curve((*sg.SG_LFO_SHAPE)[static_cast<size_t>(e)], &expected, "the shape");
        };
    };
    const auto one = [](auto make) { return [make] { return std::vector<POST_RECORD*> { make() }; }; };
    std::vector<Case> cases = {
        { "replace, chopped on 8", 0.0f, replaced(1, 37, 8), 3, chopped(1, 37, 8) },
        { "replace, chopped on 64", 0.0f, replaced(0, 500, 64), 3, chopped(0, 500, 64) },
        { "replace, a grid past the finest", 0.0f, replaced(2, 90, 1000), 3, chopped(2, 90, 64) },
        { "add a copy of the current shape", 1.0f, one([&] { return post(PostCode::add_shape, 0); }), 4 },
        { "add a flat shape", 0.5f, one([&] { return post(PostCode::add_shape, 2, 0, 1.25f); }), 4 },
        { "insert a morph", 0.0f, one([&] { return with_curve(PostCode::insert_morph, 0, payload); }), 4 },
        { "remove a morph", 0.5f, one([&] { return post(PostCode::remove_morph, 1); }), 2 },
        { "start with a morph", 0.0f, one([&] { return with_curve(PostCode::start_with_morph, 0, payload); }), 1 },
        { "push the current shape", 0.5f, one([&] { return with_curve(PostCode::push_shape, 0, payload); }), 4 },
        { "append a shape", 0.0f, one([&] { return with_curve(PostCode::append_shape, 0, payload); }), 4 },
        { "delete a shape, kept for undo", 1.0f, one([&] { return post(PostCode::delete_shape, 1, 1); }), 2,
          [&](const SG& sg) { expect_same_shapes(sg.UNDO_LFO_SHAPE, three->SG_LFO_SHAPE, "the undo list"); } },
        { "delete a shape", 0.0f, one([&] { return post(PostCode::delete_shape, 0); }), 2 },
        { "undo a delete", 0.5f,
          [&] {
              return std::vector<POST_RECORD*> { post(PostCode::delete_shape, 2, 1),
                                                 post(PostCode::undo_all_shapes, 0) };
          },
          3, [&](const SG& sg) { expect_same_shapes(sg.SG_LFO_SHAPE, three->SG_LFO_SHAPE, "the shapes"); } },
        { "clear the undo list", 0.5f,
          [&] {
              return std::vector<POST_RECORD*> { post(PostCode::simplify_shapes, 0),
                                                 post(PostCode::clear_multi_undo, 0) };
          },
          3, [](const SG& sg) { EXPECT_EQ(sg.UNDO_LFO_SHAPE, nullptr); } },
        { "load a morph set", 0.0f, one([&] { return morph_set(4); }), 4 },
        { "load a morph set past the most shapes", 0.0f, one([&] { return morph_set(12); }), 10 },
        { "load a morph set of long curves", 0.0f, one([&] { return morph_set(10, 5000); }), 10 },
        { "simplify, kept for undo", 0.0f, one([&] { return post(PostCode::simplify_shapes, 0); }), 3,
          [](const SG& sg) { EXPECT_NE(sg.UNDO_LFO_SHAPE, nullptr); } },
        { "optimise, kept for undo", 0.0f, one([&] { return post(PostCode::optimise_morphs, 0); }), 3,
          [&](const SG& sg) { expect_same_shapes(sg.UNDO_LFO_SHAPE, three->SG_LFO_SHAPE, "the undo list"); } },
    };
    // Every template; past the last one nothing changes.
    for (const int code : { PostCode::basic_morphs, PostCode::basic_retime })
    {
        const bool morphs = code == PostCode::basic_morphs;
        const int past_last = morphs ? 7 : 4;
        for (int e = 0; e <= past_last; ++e)
            cases.push_back({ (morphs ? "morph template " : "retime template ") + std::to_string(e), 0.0f,
                              one([&post, code, e] { return post(code, e); }), e == past_last ? 3 : 2 });
    }
    for (const bool shape_editor : { false, true })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.command << (shape_editor ? ", the shape editor open" : ""));
            for (KALPAudioProcessor* q : { &t.p, &t.twin })
                q->set_shape_editor_target(shape_editor, d.ID_RK, d.ID_LV, d.ID_SG);
            give_shapes(t.lfo, *three, c.position);
            give_shapes(t.heap_lfo, *three, c.position);
            for (POST_RECORD* r : c.posts())
                ASSERT_TRUE(t.p.editor_to_engine_ring().push(r));
            for (POST_RECORD* r : c.posts())
                ASSERT_TRUE(t.twin.editor_to_engine_ring().push(r));
            const double now = g_clock_ms;
            expect_blocks_cost_nothing(t.p, 4);
            t.run_twin(now, 4);

            ASSERT_EQ(t.lfo->shape_count(), c.shapes_after);
            t.expect_as_on_heap();
            EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, t.heap_lfo->data->SG_SHAPE_MORPH_MODE);
            if (c.check != nullptr)
                c.check(*t.lfo);
        }
}

namespace
{

// A step sequence of `steps` equal flat steps, joined by vertical segments.
KALP_SHAPE_Store* step_sequence(int steps, int seed)
{
    auto* s = new KALP_SHAPE_Store();
    const float n = static_cast<float>(steps);
    float previous = 0.0f;
    for (int j = 0; j < steps; ++j)
    {
        const float x = static_cast<float>(j) / n;
        const float y = static_cast<float>((j * seed) % 11) / 10.0f;
        if (j > 0)
            s->push_segment(new KALP_SHAPE_SEGMENT_Store(x, previous, 0.5f, 0.5f, x, y));
        s->push_segment(new KALP_SHAPE_SEGMENT_Store(x, y, 0.5f, 0.5f, static_cast<float>(j + 1) / n, y));
        previous = y;
    }
    return s;
}

KALP_SHAPE_Store* wave(int segments)
{
    return tessmar_test::make_store(tessmar_test::wavy_segments(segments)).release();
}

} // namespace

// Optimise and simplify lay the generator's shapes on shared positions in the callback: the curves
// keep their own segments and lists where those suffice, take what they and the morph pairs lack from
// the memory the ring's sender made ready for the post, and hand back what they no longer need, so
// the work neither allocates nor frees. The shapes and pairs are those the same work leaves on the
// heap. (The post's undo snapshot is not part of this.)
TEST(EditorShapeAlloc, OptimiseAndSimplifyLayTheShapesOnSharedPositionsWithoutTheHeap)
{
    using Shapes = std::function<std::vector<KALP_SHAPE_Store*>()>;
    struct Case
    {
        const char* what;
        int code;
        bool all_points;
        Shapes shapes;
    };
    const auto steps = [](std::vector<int> counts)
    {
        return [counts]
        {
            std::vector<KALP_SHAPE_Store*> out;
            for (size_t k = 0; k < counts.size(); ++k)
                out.push_back(step_sequence(counts[k], 3 + 2 * static_cast<int>(k)));
            return out;
        };
    };
    const auto waves = [](std::vector<int> counts)
    {
        return [counts]
        {
            std::vector<KALP_SHAPE_Store*> out;
            for (const int n : counts)
                out.push_back(wave(n));
            return out;
        };
    };
    const Case cases[] = {
        { "optimise, step sequences on the finest step", PostCode::optimise_morphs, false, steps({ 8, 32, 16 }) },
        { "optimise, every shape at every position", PostCode::optimise_morphs, true, waves({ 300, 251, 170 }) },
        { "optimise, each shape with its neighbours", PostCode::optimise_morphs, false, waves({ 120, 91, 200, 53 }) },
        { "simplify, step sequences", PostCode::simplify_shapes, false, steps({ 16, 8, 64, 32 }) },
        { "optimise, ten shapes at every position", PostCode::optimise_morphs, true,
          waves({ 367, 373, 379, 383, 389, 397, 401, 409, 419, 421 }) },
    };
    KALPAudioProcessor p;
    SG* lfo = editing_three_shapes(p);
    ASSERT_NE(lfo, nullptr);
    const SG_Data& d = *lfo->data;
    std::vector<POST_RECORD*> taken;
    taken.reserve(tessmar::CommandRing::kSlots);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool no_fallback = c.code == PostCode::simplify_shapes;
        lfo->clear_SG_LFO_SHAPE();
        for (KALP_SHAPE_Store* s : c.shapes())
            lfo->SG_LFO_SHAPE->push_back(s);
        const int first_before = (*lfo->SG_LFO_SHAPE)[0]->size();
        lfo->Update_Morph();
        run(p, 0.05, 256, false);
        receive(p);

        SG heap(lfo);
        p.ELG_CHOP_OPTIMIZE(&heap, c.all_points, no_fallback);
        receive(p);

        // The editor's post enters the ring, where its sender makes ready what the work will need; the
        // work is then run as the callback runs it.
        ASSERT_TRUE(
            p.editor_to_engine_ring().push(tessmar_test::make_sg_post(c.code, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG)));
        taken.clear();
        p.editor_to_engine_ring().drain(taken);
        ASSERT_EQ(taken.size(), 1u);
        POST_RECORD_delete(taken[0]);
        {
            Window w;
            {
                const Counted counted;
                p.run_with_callback_storage([&] { p.ELG_CHOP_OPTIMIZE(lfo, c.all_points, no_fallback); });
            }
            EXPECT_EQ(allocs.load(), 0);
            EXPECT_EQ(frees.load(), 0);
        }
        receive(p);
        p.empty_post_bin();

        ASSERT_EQ(lfo->shape_count(), heap.shape_count());
        expect_same_shapes(lfo->SG_LFO_SHAPE, heap.SG_LFO_SHAPE, "shape");
        EXPECT_GT((*lfo->SG_LFO_SHAPE)[0]->size(), first_before) << "the first shape did not grow";
        expect_same_shapes(lfo->SG_LFO_MORPH_START, heap.SG_LFO_MORPH_START, "pair start");
        expect_same_shapes(lfo->SG_LFO_MORPH_END, heap.SG_LFO_MORPH_END, "pair end");
        expect_blocks_cost_nothing(p, 2);
    }
}

// A generator beyond what the shape commands' ready memory is sized for (10 shapes as long as a store
// may be): an undo copy of it and an added copy take what the memory holds and the heap the rest, and
// the generator, its undo list and its pairs end as on the heap.
TEST(EditorShapeAlloc, AGeneratorPastTheReadyMemoryIsStillCopiedWhole)
{
    Twins t;
    ASSERT_NE(t.lfo, nullptr);
    ASSERT_NE(t.heap_lfo, nullptr);
    const SG_Data& d = *t.lfo->data;
    const auto large = generator_with(10, SG::max_segments_per_curve);
    give_shapes(t.lfo, *large, 0.5f);
    give_shapes(t.heap_lfo, *large, 0.5f);
    for (const int code : { PostCode::delete_shape, PostCode::add_shape, PostCode::undo_all_shapes })
    {
        SCOPED_TRACE(code);
        for (KALPAudioProcessor* q : { &t.p, &t.twin })
            ASSERT_TRUE(q->editor_to_engine_ring().push(
                tessmar_test::make_sg_post(code, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG, 2, 1)));
        const double now = g_clock_ms;
        run(t.p, 2 * 256.0 / 48000.0, 256, false);
        receive(t.p);
        t.p.empty_post_bin();
        t.run_twin(now, 2);
        t.expect_as_on_heap();
    }
    // Deleted, a copy added, and the delete undone: as it was.
    expect_same_shapes(t.lfo->SG_LFO_SHAPE, large->SG_LFO_SHAPE, "the shapes after the undo");
}

// The bar names the preset it loaded: the callback writes the name into the root's own room, and the
// text leaves with the post for the message thread. The name is what the engine reports and saves.
TEST(EditorPresetAlloc, ANameFromTheBarIsSetInTheCallbackWithoutTheHeap)
{
    KALPAudioProcessor p;
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 256);
    set_editor(p, true);
    run(p, 0.1, 256, false);
    receive(p);
    for (const char* name : { "Pads/Warm Pad", "Caf\xc3\xa9 \xe2\x82\xac", "" })
    {
        SCOPED_TRACE(name);
        auto* post = tessmar_test::make_post(PostCode::set_preset_name);
        const size_t n = std::strlen(name);
        post->text = new char[n + 1];
        std::memcpy(post->text, name, n + 1);
        ASSERT_TRUE(p.editor_to_engine_ring().push(post));
        expect_blocks_cost_nothing(p, 2);
        auto* engine = static_cast<tessmar::RootEngine*>(p.get_engine());
        EXPECT_TRUE(engine->current_preset().name == name);
        juce::MemoryBlock state;
        p.getStateInformation(state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getChildByName("Preset_Data")->getStringAttribute("LP"), juce::String::fromUTF8(name));
    }
}

// A generator a document gave more shapes than the shape editor's copies hold: its room is made off
// the audio thread when the engine takes the document (before or after the shape editor's room is
// there), and the callback copies it, and a small one beside it, without the heap.
TEST(EditorShapeAlloc, AGeneratorBeyondTheEditorsRoomGetsRoomMadeOffTheAudioThread)
{
    const auto large = generator_with(100, 700);
    const auto small = generator_with(2, 8);
    for (const bool editor_first : { true, false })
    {
        SCOPED_TRACE(editor_first ? "the shape editor's room made first" : "the generator seen first");
        tessmar::PostStorage storage;
        storage.reserve_for_editor(16);
        if (editor_first)
            storage.reserve_for_shape_editor();
        storage.reserve_generator_copies(*large);
        storage.reserve_generator_copies(*small);
        if (!editor_first)
            storage.reserve_for_shape_editor();
        std::vector<POST_RECORD*> posts;
        posts.reserve(8);
        {
            const tessmar::PostStorage::Scope scope(storage);
            Window w;
            {
                const Counted counted;
                // The small copies take editor's rooms; each large one is lent an editor's room, finds it
                // too small, gives it back and takes a larger room.
                for (const SG* source : { small.get(), small.get(), small.get(), large.get(), large.get() })
                {
                    POST_RECORD* post = storage.take_record();
                    ASSERT_NE(post, nullptr);
                    post->code = PostCode::editor_open;
                    post->payload = tessmar::post_generator_copy(const_cast<SG*>(source));
                    posts.push_back(post);
                }
            }
            EXPECT_EQ(allocs.load(), 0);
            EXPECT_EQ(frees.load(), 0);
        }
        for (size_t i = 0; i < posts.size(); ++i)
        {
            const SG* source = i < 3 ? small.get() : large.get();
            POST_RECORD* got = tessmar::PostStorage::to_heap(posts[i]);
            ASSERT_NE(got, nullptr);
            const auto* copy = static_cast<SG*>(got->payload);
            ASSERT_NE(copy, nullptr);
            ASSERT_EQ(copy->shape_count(), source->shape_count());
            expect_same_shapes(copy->SG_LFO_SHAPE, source->SG_LFO_SHAPE, "shape");
            POST_RECORD_delete(got);
        }
    }
}

// A generator whose curves a preset carries in its own element, with no cap on their count (the
// drawn curves' element holds at most a few): the first of the default structure, or null.
SG* preset_generator(KALPAudioProcessor& p)
{
    Engine_FX_Chain& root = *static_cast<tessmar::RootEngine*>(p.get_engine())->root();
    for (SG* m : *root.MASTER_SG_CHAIN)
    {
        const SG_Data& md = *m->data;
        if (md.SG_IS_PANEL_LAYER != 0 || md.SG_VPG[KALP_VPG_PRESET] == -1 || md.SG_MODE >= 2)
            continue;
        SG* s = root.get_SG(md.ID_RK, md.ID_LV, md.ID_FX, md.ID_SG);
        if (s != nullptr && s->SG_LFO_SHAPE != nullptr &&
            (s->data->SG_IS_CONNECTED_TO_MASTER == 0 || s->data->SG_GUI_SHOWS_AS == 5))
            return s;
    }
    return nullptr;
}

// A user's initial preset may hold a generator beyond the shape editor's usual room: a new instance
// notes it before any editor opens, and the room the shape editor's opening makes holds it, so the
// callback copies it without the heap, and the copy the editor receives is whole.
TEST(EditorShapeAlloc, AnInitialPresetsGeneratorBeyondTheEditorsRoomOpensWithoutTheHeap)
{
    juce::String presets, unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(presets, unused);
    const juce::File init(presets + "INIT.txt");
    const auto large = generator_with(80, 20);
    {
        KALPAudioProcessor first;
        ASSERT_TRUE(init.existsAsFile());
        SG* sg = preset_generator(first);
        ASSERT_NE(sg, nullptr);
        give_shapes(sg, *large, 0.5f);
        EngineOwner::Scope owner(first.engine_owner(), true);
        ASSERT_TRUE(static_cast<tessmar::RootEngine*>(first.get_engine())
                        ->root()
                        ->Save_TORV_Preset(init.getFullPathName(), true, {}, false));
    }
    struct Restore
    {
        juce::File init;
        ~Restore() { init.deleteFile(); } // a missing initial preset comes back as shipped
    } restore { init };

    KALPAudioProcessor p;
    p.set_ms_clock(&audio_clock);
    p.prepareToPlay(48000.0, 512);
    set_editor(p, true);
    SG* sg = preset_generator(p);
    ASSERT_NE(sg, nullptr);
    ASSERT_EQ(sg->shape_count(), large->shape_count());
    run(p, 0.1, 512, false);
    receive(p);
    // The shape editor opens as the editor asks: the post's sender makes its room.
    const SG_Data& d = *sg->data;
    ASSERT_TRUE(p.editor_to_engine_ring().push(
        tessmar_test::make_sg_post(PostCode::open_shape_editor, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG)));
    {
        Window w;
        run(p, 512.0 / 48000.0, 512, false);
        EXPECT_EQ(allocs.load(), 0);
        EXPECT_EQ(frees.load(), 0);
    }
    run(p, 512.0 / 48000.0, 512, false); // what the callback posted goes out at a block's end
    std::vector<POST_RECORD*> got(tessmar::CommandRing::kSlots);
    got.clear();
    p.engine_to_editor_ring().drain(got);
    const SG* copy = nullptr;
    for (POST_RECORD*& post : got)
    {
        post = tessmar::PostStorage::to_heap(post);
        if (post->code == PostCode::editor_open)
            copy = static_cast<const SG*>(post->payload);
    }
    ASSERT_NE(copy, nullptr);
    expect_same_shapes(copy->SG_LFO_SHAPE, sg->SG_LFO_SHAPE, "shape");
    for (POST_RECORD* post : got)
        POST_RECORD_delete(post);
}
