// The editor's end of the two command rings, apart from the window so that it runs (and is tested)
// without a screen: drain the engine's posts, drop a flood, let the GUI execute and collect, push the
// GUI's posts, and tell whether the host's audio callback is alive. Also the stale-block watchdog
// that runs the engine's ring routine while the host sends no blocks. Message thread only.
#pragma once

#include "command_post.h"
#include "command_ring.h"

#include <cstdint>
#include <vector>

namespace tessmar::editor
{

// What the pump needs of the processor. Every call: [message thread]; what they read the audio
// thread writes (atomics), and the rings' sides are the editor's.
class RingPumpLink
{
public:
    // [message thread]
    virtual ~RingPumpLink() = default;
    // The processor's destructor has begun. [message thread]
    virtual bool closing() const = 0;
    // [message thread]
    virtual bool suspended() const = 0;
    // [message thread]
    virtual uint64_t block_counter() const = 0;
    // [message thread]
    virtual uint32_t last_callback_ms() const = 0;
    // The ring the editor reads. [message thread]
    virtual CommandRing& to_editor() = 0;
    // The ring the editor writes. [message thread]
    virtual CommandRing& to_engine() = 0;
    // The engine's ring routine. Only tries to take the engine: false, with nothing run, while
    // another thread holds it. [message thread]
    virtual bool try_engine_ring_routine() = 0;
};

// The audio callback counts as alive while its last block is at most this old.
constexpr uint32_t kAliveMs = 1000;
// From this many consecutive ticks without a new block the engine's ring routine runs every tick.
constexpr int64_t kStaleTicks = 200;

struct RingPumpState
{
    // Reused between ticks: emptied, never freed, so a tick allocates nothing.
    std::vector<POST_RECORD*>* incoming = nullptr;
    std::vector<POST_RECORD*>* outgoing = nullptr;
    std::vector<POST_RECORD*>* overflow = nullptr;
    int64_t last_block_count = -1;
    int64_t stale_ticks = -1;
    // Ticks since the block counter last changed (or since the first tick); for the watchdog's log.
    int64_t ticks_since_block = 0;
};

// Whether the host's audio callback counts as alive at `now_ms`: not closing, not suspended, its last
// block at most kAliveMs old. What pump_rings returns. [message thread]
bool host_alive(const RingPumpLink& link, uint32_t now_ms) noexcept;

// One pump at time `now_ms` (the millisecond counter), standing for `ticks` 1 ms ticks (more than one
// when the editor ticks at its idle cadence: the watchdog counts time, not wake-ups). `exchange` executes the incoming list and fills the outgoing list (the editor's
// COMMAND_send_and_get_All_POST). `on_stale_routine(ticks_since_block, ran)` reports each watchdog
// run of the engine's ring routine; it may be null. With `routine_ran` the engine's ring routine has
// just run in this tick (the editor's drive of a silent engine), and the watchdog runs none of its
// own. Returns the alive state. [message thread]
template <typename Exchange, typename OnStale>
bool pump_rings(RingPumpLink& link, RingPumpState& s, uint32_t now_ms, uint32_t ticks, Exchange&& exchange,
                OnStale&& on_stale, bool routine_ran = false);

// Deletes every post of the list with the editor's deleter and empties it. [message thread]
void delete_posts(std::vector<POST_RECORD*>& posts) noexcept;

// ---- implementation ----------------------------------------------------------------------------

template <typename Exchange, typename OnStale>
bool pump_rings(RingPumpLink& link, RingPumpState& s, uint32_t now_ms, uint32_t ticks, Exchange&& exchange,
                OnStale&& on_stale, bool routine_ran)
{
    const auto span = static_cast<int64_t>(ticks < 1 ? 1 : ticks);
    if (s.incoming == nullptr || s.outgoing == nullptr || s.overflow == nullptr || link.closing() || link.suspended())
        return false;

    const auto c = static_cast<int64_t>(link.block_counter());
    if (s.last_block_count != -1)
    {
        if (c == s.last_block_count)
        {
            s.ticks_since_block += span;
            // The last of the ticks this one stands for.
            const int64_t before = s.stale_ticks + span - 1;
            s.stale_ticks += span;
            if (before >= kStaleTicks - 1 && !routine_ran)
            {
                const bool ran = link.try_engine_ring_routine();
                on_stale(s.ticks_since_block, ran);
                s.stale_ticks = kStaleTicks;
            }
        }
        else
        {
            s.stale_ticks = 0;
            s.ticks_since_block = 0;
        }
    }
    s.last_block_count = c;

    s.incoming->clear();
    link.to_editor().drain(*s.incoming);
    apply_flood_rule(*s.incoming, *s.overflow);

    delete_posts(*s.outgoing);
    exchange();
    delete_posts(*s.incoming);
    link.to_engine().publish(*s.outgoing);

    return host_alive(link, now_ms);
}

} // namespace tessmar::editor
