/*
 * Passes post pointers between two threads without locks, and thins out what the reader collected
 * when there is too much of it. A post enters through push, directly or by way of publish_all, and
 * leaves through drain into a vector that apply_flood_rule can then filter. Each side stores only
 * its own counter, so the two threads never compete to write the same one.
 */
#include "command_ring.h"

#include "post_storage.h"

#include <algorithm>

namespace tessmar
{

CommandRing::~CommandRing()
{
    // Slots outside the read-to-write range may still hold old pointers that were already handed
    // out, so only this range is deleted.
    const uint64_t w = _write.load(std::memory_order_acquire);
    for (uint64_t r = _read.load(std::memory_order_acquire); r < w; ++r)
        POST_RECORD_delete(_slots[r % kSlots]);
}

bool CommandRing::push(POST_RECORD* post) noexcept
{
    const uint64_t w = _write.load(std::memory_order_relaxed);
    // Acquire makes sure the reader has finished taking a pointer before its slot is overwritten.
    const uint64_t r = _read.load(std::memory_order_acquire);
    if (w - r >= kSlots)
    {
        POST_RECORD_delete(post);
        return false;
    }
    // The preparer runs first, so the observer sees the finished post. A null post skips both but
    // still takes a slot.
    if (_preparer != nullptr && post != nullptr)
        _preparer(_preparer_context, *post);
    if (_observer != nullptr && post != nullptr)
        _observer(_observer_context, *post);
    _slots[w % kSlots] = post;
    _write.store(w + 1, std::memory_order_release);
    return true;
}

void CommandRing::publish_all(std::vector<POST_RECORD*>& posts) noexcept
{
    // With read at 100 and write at 8200, 100 - 8200 + 8192 leaves 92 free slots.
    const auto free_slots = static_cast<int32_t>(
        static_cast<uint32_t>(_read.load(std::memory_order_acquire) - _write.load(std::memory_order_relaxed) + kSlots));
    const size_t m = std::min(posts.size(), static_cast<size_t>(std::max(free_slots, 0)));
    for (size_t i = 0; i < posts.size(); ++i)
    {
        POST_RECORD* p = posts[i];
        if (p == nullptr)
            continue;
        if (i >= m || p->active == 0)
        {
            POST_RECORD_delete(p);
            continue;
        }
        push(p);
    }
    posts.clear();
}

void CommandRing::drain(std::vector<POST_RECORD*>& into) noexcept
{
    // Only what was there when the drain started; later posts wait for the next call.
    const auto n = static_cast<int32_t>(
        static_cast<uint32_t>(_write.load(std::memory_order_acquire) - _read.load(std::memory_order_relaxed)));
    for (int32_t i = 0; i < n; ++i)
    {
        const uint64_t r = _read.load(std::memory_order_relaxed);
        const uint64_t w = _write.load(std::memory_order_acquire);
        if (r == w)
        {
            _read.store(r, std::memory_order_release);
            continue;
        }
        POST_RECORD* p = _slots[r % kSlots];
        // The writer may reuse the slot from here on, so the pointer is copied out first.
        _read.store(r + 1, std::memory_order_release);
        // A post the engine made from its storage is copied to the heap here, on the reader's
        // thread, and its room goes back: past the ring every post is the receiver's own.
        if (p != nullptr)
            into.push_back(PostStorage::to_heap(p));
    }
}

void apply_flood_rule(std::vector<POST_RECORD*>& inbox, std::vector<POST_RECORD*>& overflow) noexcept
{
    if (inbox.size() <= kFloodLimit)
        return;
    const auto live = [](const POST_RECORD* p) { return p != nullptr && p->active != 0 && is_post_code(p->code); };
    // Marking is enough, because the loop below disposes of inactive posts: 5000 live posts leave
    // 905.
    for (size_t i = 0; i < kFloodDiscard; ++i)
        if (live(inbox[i]))
            inbox[i]->active = 0;
    overflow.clear();
    for (POST_RECORD* p : inbox)
    {
        if (live(p))
            overflow.push_back(p);
        else
            PostStorage::dispose(p);
    }
    inbox.clear();
    inbox.swap(overflow); // both keep their reserved capacity
}

} // namespace tessmar
