/*
 * Holds buffers in atomic slots where null means empty: refill() fills the empty ones and take()
 * swaps one out, so a pointer has one owner at a time.
 */
#include "SG_DelaySpares.h"

#include <atomic>
#include <cstddef>

#include "SG_Operators.h"

namespace sg_delay_spares
{
namespace
{

struct Spares
{
    std::atomic<float*> slots[COUNT] {};

    constexpr Spares() = default;
    Spares(const Spares&) = delete;
    Spares& operator=(const Spares&) = delete;
    ~Spares()
    {
        for (auto& s : slots)
            delete[] s.exchange(nullptr);
    }
};

// Constant-initialised: the audio thread never runs a guarded first-use initialisation.
constinit Spares spares;

} // namespace

float* take() noexcept
{
    // The relaxed load only skips empty slots; the exchange decides who gets the buffer, and its
    // acquire pairs with refill()'s release so the zeroes are visible.
    for (auto& s : spares.slots)
        if (s.load(std::memory_order_relaxed) != nullptr)
            if (float* p = s.exchange(nullptr, std::memory_order_acquire))
                return p;
    return nullptr;
}

void refill()
{
    for (auto& s : spares.slots)
    {
        if (s.load(std::memory_order_relaxed) != nullptr)
            continue;
        float* made = new float[size_t(sg_ops::DELAY_BUFFER_LEN)]();
        // Set anew for each slot, because a failed exchange overwrites it with the pointer found
        // there.
        float* expected = nullptr;
        // Another thread may have filled the slot meanwhile.
        if (!s.compare_exchange_strong(expected, made, std::memory_order_release, std::memory_order_relaxed))
            delete[] made;
    }
}

int ready() noexcept
{
    int n = 0;
    // A snapshot only: a slot counted here may be taken before the caller acts.
    for (auto& s : spares.slots)
        n += s.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
    return n;
}

} // namespace sg_delay_spares
