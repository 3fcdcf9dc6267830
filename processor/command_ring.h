// One direction of the command exchange between editor and engine: a single-producer,
// single-consumer ring of post pointers.
//
// The counters only grow; a slot is the counter modulo the capacity. The writer stores the pointer,
// then publishes its counter with release ordering; the reader loads the writer's counter with
// acquire ordering before reading a slot and publishes its own counter with release ordering after
// taking the pointer. A post that finds the ring full is deleted, never kept for later. Of the two
// directions, the editor's ring is written on the message thread and read on the engine thread, the
// engine's the other way round.
#pragma once

#include "command_post.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tessmar
{

class CommandRing
{
public:
    static constexpr uint64_t kSlots = 8192;

    // [either side's thread, before both run]
    CommandRing() = default;
    // Posts still in the ring belong to nobody else once both sides are gone. [either side's thread,
    // after both stopped]
    ~CommandRing();
    CommandRing(const CommandRing&) = delete;
    CommandRing& operator=(const CommandRing&) = delete;

    // Takes ownership: the post is either in the ring afterwards or deleted. [writer's thread]
    bool push(POST_RECORD* post) noexcept;

    // One batch: as many posts as fit when the call starts go in, in order (null entries skipped,
    // inactive ones deleted); every other post is deleted. Empties `posts`. [writer's thread]
    void publish(std::vector<POST_RECORD*>& posts) noexcept
    {
        // Most callbacks have nothing to hand over.
        if (!posts.empty())
            publish_all(posts);
    }
    // [writer's thread]
    void publish_all(std::vector<POST_RECORD*>& posts) noexcept;

    // Reader side: takes every post that was in the ring when the call started and appends the
    // non-null ones to `into` (which must have room reserved for kSlots more entries); a post lent
    // from an engine storage arrives as a heap copy (PostStorage::to_heap). [reader's thread]
    void drain(std::vector<POST_RECORD*>& into) noexcept;

    // [any thread]
    uint64_t write_count() const noexcept { return _write.load(std::memory_order_acquire); }

    // An optional watcher of every post the writer stores, called on the writer's thread just before
    // the post becomes visible to the reader. The editor host tool logs the traffic with it; the
    // plug-in never sets one. [either side's thread, while neither side runs]
    using Observer = void (*)(void* context, const POST_RECORD& post);
    void set_observer(Observer observer, void* context) noexcept
    {
        _observer = observer;
        _observer_context = context;
    }
    // [any thread]
    uint64_t read_count() const noexcept { return _read.load(std::memory_order_acquire); }

    // An optional step run on the writer's thread for every post before the reader can see it: the
    // processor makes ready there what the post will need on the engine thread (it may allocate, and
    // attach what it made to the post's `prepared`). [either side's thread, while neither side runs]
    using Preparer = void (*)(void* context, POST_RECORD& post);
    void set_preparer(Preparer preparer, void* context) noexcept
    {
        _preparer = preparer;
        _preparer_context = context;
    }

private:
    alignas(64) std::atomic<uint64_t> _write { 0 };
    alignas(64) std::atomic<uint64_t> _read { 0 };
    alignas(64) std::array<POST_RECORD*, kSlots> _slots {};
    Observer _observer = nullptr;
    void* _observer_context = nullptr;
    Preparer _preparer = nullptr;
    void* _preparer_context = nullptr;
};

// A drain of more than kFloodLimit posts is a flood: the first kFloodDiscard are dropped (deleted
// with their payloads) and the rest stay in order. Entries that are null, inactive or outside the
// post codes are deleted too (through PostStorage::dispose: on the engine thread they go to the
// bin). `overflow` is scratch space and is left empty. [reader's thread]
constexpr size_t kFloodLimit = 4096;
constexpr size_t kFloodDiscard = 4095;
void apply_flood_rule(std::vector<POST_RECORD*>& inbox, std::vector<POST_RECORD*>& overflow) noexcept;

} // namespace tessmar
