// No allocation while sub-blocks are evaluated: a global operator new counter, counting only while
// the evaluation of a block runs, over the default structure driven through tempo changes,
// transport starts and stops, MIDI notes and the periodic initialisation passes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "eval_harness.h"

namespace
{
std::atomic<bool> g_counting { false };
std::atomic<long> g_allocations { 0 };

void* counted_alloc(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return counted_alloc(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept
{
    return operator new(size, t);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace eval_harness;

TEST(Allocation, NoneWhileBlocksAreEvaluated)
{
    Chain ch;
    build_default_structure(ch);
    ch.build();
    long blocks = 0;
    for (int b = 0; b < 6000; ++b)
    {
        // Host events between blocks, as the chain sees them.
        if (b % 700 == 350)
            ch.bpm = ch.bpm == 120.0 ? 97.0 : 120.0;
        if (b % 1000 == 999)
            ch.numerator = ch.numerator == 4 ? 3 : 4;
        ch.playing = (b / 400) % 4 != 3;
        ch.held_note = (b / 90) % 2 == 0 ? 62 : -1;
        if (b % 250 == 0)
            ch.force_reinit = true;
        for (int i = 0; i < 64; ++i)
            ch.left[i] = ch.right[i] = 0.3f * float(std::sin(0.01 * (b * 64 + i)));
        const int n = (b % 13 == 0) ? 17 : 64;
        g_counting = true;
        ch.block(n);
        g_counting = false;
        ++blocks;
    }
    EXPECT_EQ(blocks, 6000);
    EXPECT_EQ(g_allocations.load(), 0);
    // The counter itself works.
    g_counting = true;
    auto* probe = new int(3);
    g_counting = false;
    delete probe;
    EXPECT_EQ(g_allocations.load(), 1);
}
