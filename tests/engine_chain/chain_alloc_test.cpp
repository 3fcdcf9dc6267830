// No allocation per sub-block in steady state: a global operator new counter, counting only while
// the default structure processes sub-blocks (playing, stopped, tempo changes, MIDI in the block).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "chain_fixture.h"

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

TEST(ChainAlloc, DefaultStructureSubBlocksNeverAllocate)
{
    chain_test::Root r(48000.0);
    ASSERT_TRUE(r.load_default());
    float l[64] = {}, rr[64] = {};
    // Settle: first passes, morph storage, the start-up countdown.
    for (int b = 0; b < 2000; ++b)
        r.block(l, rr, 64);
    const uint8_t cc[3] = { 0xB0, 7, 64 };
    g_counting = true;
    for (int b = 0; b < 20000; ++b)
    {
        for (int i = 0; i < 64; ++i)
            l[i] = rr[i] = float(std::sin(0.05 * (b * 64 + i)) * 0.5);
        if (b % 3000 == 0)
            r.pos.bpm = r.pos.bpm == 120.0 ? 97.0 : 120.0;
        if (b % 1000 == 5)
            r.midi.addEvent(cc, 3, 10);
        r.block(l, rr, b % 7 == 0 ? 33 : 64, (b / 4000) % 2 == 1);
        if (b % 1000 == 5)
            r.midi.clear();
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}
