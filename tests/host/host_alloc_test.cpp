// The built plug-in in a host (JUCE's VST3 and LV2 hosting) allocates nothing in its host calls,
// also in a 4096-frame block that carries as many MIDI messages as the wrappers keep room for: one a
// sample for the host's events and one a sample for the MIDI effect's own. This binary replaces the
// malloc family and every operator new, and counts the calls made on the test's thread from code
// inside the plug-in's binary (the host's own growth is JUCE's hosting, not the plug-in).
#include "libc_allocator.h"
#include "plugin_host.h"
#include "raw_vst3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <malloc.h>
#include <new>
#include <numbers>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSMAR_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSMAR_SANITIZER_ALLOCATOR 1
#endif
#endif

#if !defined(TESSMAR_SANITIZER_ALLOCATOR)
namespace
{

// The address ranges of the plug-in's binary once it is loaded.
struct Range
{
    uintptr_t begin = 0, end = 0;
};
Range g_plugin[16];
int g_plugin_ranges = 0;

thread_local bool t_counting = false;
std::atomic<long> g_in_plugin { 0 };
std::atomic<long> g_on_thread { 0 };

void note(const void* caller) noexcept
{
    if (!t_counting)
        return;
    g_on_thread.fetch_add(1, std::memory_order_relaxed);
    const auto at = reinterpret_cast<uintptr_t>(caller);
    for (int i = 0; i < g_plugin_ranges; ++i)
        if (at >= g_plugin[i].begin && at < g_plugin[i].end)
        {
            g_in_plugin.fetch_add(1, std::memory_order_relaxed);
            return;
        }
}

int find_plugin(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name == nullptr || !juce::String(info->dlpi_name).endsWith("TORV Tessmar.so"))
        return 0;
    for (int i = 0; i < info->dlpi_phnum && g_plugin_ranges < 16; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
        {
            const uintptr_t begin = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            g_plugin[g_plugin_ranges++] = { begin, begin + info->dlpi_phdr[i].p_memsz };
        }
    return 0;
}

} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        note(__builtin_return_address(0));
        return __libc_malloc(size);
    }
    void* calloc(size_t n, size_t size)
    {
        note(__builtin_return_address(0));
        return __libc_calloc(n, size);
    }
    void* realloc(void* p, size_t size)
    {
        note(__builtin_return_address(0));
        return __libc_realloc(p, size);
    }
    void free(void* p)
    {
        __libc_free(p);
    }
    void* memalign(size_t align, size_t size)
    {
        note(__builtin_return_address(0));
        return __libc_memalign(align, size);
    }
    void* aligned_alloc(size_t align, size_t size)
    {
        note(__builtin_return_address(0));
        return __libc_memalign(align, size);
    }
    int posix_memalign(void** out, size_t align, size_t size)
    {
        note(__builtin_return_address(0));
        void* p = __libc_memalign(align, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
    void* valloc(size_t size)
    {
        note(__builtin_return_address(0));
        return __libc_memalign(4096, size);
    }
}

namespace
{
void* counted_new(size_t size, size_t align, const void* caller)
{
    note(caller);
    if (size == 0)
        size = 1;
    void* p = align > alignof(std::max_align_t) ? __libc_memalign(align, size) : __libc_malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(size_t size)
{
    return counted_new(size, 0, __builtin_return_address(0));
}
void* operator new[](size_t size)
{
    return counted_new(size, 0, __builtin_return_address(0));
}
void* operator new(size_t size, std::align_val_t align)
{
    return counted_new(size, size_t(align), __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t align)
{
    return counted_new(size, size_t(align), __builtin_return_address(0));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    note(__builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    note(__builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    __libc_free(p);
}

namespace
{

struct Counted
{
    Counted()
    {
        g_in_plugin = 0;
        g_on_thread = 0;
        t_counting = true;
    }
    ~Counted() { t_counting = false; }
};

// One 4096-frame block of silence carrying `per_sample` note messages at every sample (a note on,
// then a note off), through the hosted plug-in.
void play(juce::AudioPluginInstance& p, tessmar_host::SimplePlayHead& head, juce::AudioBuffer<float>& audio,
          juce::MidiBuffer& midi, int per_sample)
{
    audio.clear();
    midi.clear();
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int k = 0; k < per_sample; ++k)
        {
            const int note = (i * per_sample + k) % 128;
            midi.addEvent(k % 2 == 0 ? juce::MidiMessage::noteOn(1, note, 0.5f) : juce::MidiMessage::noteOff(1, note),
                          i);
        }
    p.processBlock(audio, midi);
    head.sample_position += audio.getNumSamples();
}

} // namespace
#endif

TEST(HostAlloc, AFullMidiBlockOf4096FramesAllocatesNothingInThePlugin)
{
#if defined(TESSMAR_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the sanitizer's allocator serves this build";
#else
    for (const char* bundle : { TESSMAR_VST3_BUNDLE, TESSMAR_LV2_BUNDLE })
    {
        SCOPED_TRACE(bundle);
        constexpr int kFrames = 4096;
        juce::String error;
        auto p = tessmar_host::load_plugin(juce::File(bundle), 48000.0, kFrames, error);
        ASSERT_NE(p, nullptr) << error;
        g_plugin_ranges = 0;
        dl_iterate_phdr(find_plugin, nullptr);
        ASSERT_GT(g_plugin_ranges, 0) << "the plug-in's binary is not loaded";

        tessmar_host::SimplePlayHead head;
        head.sample_rate = 48000.0;
        p->setPlayHead(&head);
        p->setRateAndBufferSizeDetails(48000.0, kFrames);
        p->prepareToPlay(48000.0, kFrames);
        juce::AudioBuffer<float> audio(2, kFrames);
        juce::MidiBuffer midi;
        midi.ensureSize(4 * kFrames * 16);
        // The default structure has one MIDI effect: room for two messages a sample.
        constexpr int kPerSample = 2;
        // The host's own lists grow in the first blocks; the plug-in has had its room since it was
        // prepared, and its first blocks run as any later one.
        {
            const Counted counted;
            for (int b = 0; b < 4; ++b)
                play(*p, head, audio, midi, kPerSample);
            EXPECT_EQ(g_in_plugin.load(), 0) << "first blocks; allocations on the thread: " << g_on_thread.load();
        }
        {
            const Counted counted;
            play(*p, head, audio, midi, kPerSample);
            EXPECT_EQ(g_in_plugin.load(), 0) << "allocations on the thread: " << g_on_thread.load();
            std::printf("[ measured ] %s: %ld allocations by the plug-in, %ld on the host's thread\n",
                        juce::File(bundle).getFileName().toRawUTF8(), g_in_plugin.load(), g_on_thread.load());
        }
        // Every message came back through the plug-in (it passes the host's MIDI on). JUCE's VST3
        // event lists carry at most 2048 events a block each way, as Steinberg's host checker asks.
        const bool vst3 = juce::String(bundle).endsWith(".vst3");
        EXPECT_EQ(midi.getNumEvents(), vst3 ? 2048 : kPerSample * kFrames);
        p->releaseResources();
        p->setPlayHead(nullptr);
    }
#endif
}

// A bus wider than its layout (Ardour hands a mono input two channels on a mono track): the VST3
// takes the first channels and clears the extra outputs, and its block still allocates nothing.
TEST(HostAlloc, AVst3BlockOnBusesWiderThanTheirLayoutAllocatesNothingInThePlugin)
{
#if defined(TESSMAR_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the sanitizer's allocator serves this build";
#else
    constexpr int kFrames = 4096;
    tessmar_raw_vst3::Instance plugin(TESSMAR_VST3_BUNDLE, Steinberg::Vst::SpeakerArr::kMono, kFrames, 48000.0);
    ASSERT_TRUE(plugin.ready()) << plugin.failure();
    g_plugin_ranges = 0;
    dl_iterate_phdr(find_plugin, nullptr);
    ASSERT_GT(g_plugin_ranges, 0) << "the plug-in's binary is not loaded";

    tessmar_raw_vst3::Buses buses(2, 3, kFrames);
    // 375 Hz: whole cycles in a block, so the same block plays on as one tone.
    for (auto& ch : buses.in)
        for (size_t i = 0; i < ch.size(); ++i)
            ch[i] =
                0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 375.0 * static_cast<double>(i) / 48000.0));
    // Past the start-up crossfade.
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(plugin.process(buses), Steinberg::kResultOk);
    std::fill(buses.out[2].begin(), buses.out[2].end(), 1.0f);
    {
        const Counted counted;
        EXPECT_EQ(plugin.process(buses), Steinberg::kResultOk);
        EXPECT_EQ(g_in_plugin.load(), 0) << "allocations on the thread: " << g_on_thread.load();
    }
    // The block played the first input channel and cleared the output beyond the layout.
    const auto peak = [](const std::vector<float>& ch)
    {
        float p = 0.0f;
        for (float s : ch)
            p = std::max(p, std::abs(s));
        return p;
    };
    EXPECT_NEAR(peak(buses.out[0]), 0.3f, 0.03f);
    EXPECT_EQ(peak(buses.out[2]), 0.0f);
#endif
}
