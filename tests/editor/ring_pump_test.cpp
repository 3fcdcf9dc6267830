// The editor's end of the rings against a fake processor, without a screen: the flood rule, the
// push into a nearly full ring, dropped posts, a suspended or closing processor, the alive window
// and the stale-block watchdog.
#include "window/ring_pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using tessmar::CommandRing;
using tessmar::editor::RingPumpLink;
using tessmar::editor::RingPumpState;

class FakeProcessor : public RingPumpLink
{
public:
    bool closing() const override { return is_closing; }
    bool suspended() const override { return is_suspended; }
    uint64_t block_counter() const override { return blocks; }
    uint32_t last_callback_ms() const override { return last_block_ms; }
    CommandRing& to_editor() override { return editor_ring; }
    CommandRing& to_engine() override { return engine_ring; }
    bool try_engine_ring_routine() override
    {
        ++routine_runs;
        return !engine_busy;
    }

    bool is_closing = false;
    bool is_suspended = false;
    bool engine_busy = false;
    uint64_t blocks = 0;
    uint32_t last_block_ms = 1000;
    int routine_runs = 0;
    CommandRing editor_ring;
    CommandRing engine_ring;
};

POST_RECORD* make_post(int code, int a, bool active = true)
{
    auto* p = new POST_RECORD();
    p->code = code;
    p->a = a;
    p->active = active ? 1 : 0;
    return p;
}

struct Pump
{
    Pump()
    {
        for (auto* list : { &incoming, &outgoing, &overflow })
            list->reserve(2 * CommandRing::kSlots);
        state.incoming = &incoming;
        state.outgoing = &outgoing;
        state.overflow = &overflow;
    }
    ~Pump()
    {
        for (auto* list : { &incoming, &outgoing, &overflow })
            tessmar::editor::delete_posts(*list);
    }

    // One pump; records the `a` of each post the exchange sees and queues `to_send` outgoing.
    bool run(uint32_t now = 1000, uint32_t ticks = 1, bool routine_ran = false)
    {
        executed.clear();
        return tessmar::editor::pump_rings(
            processor, state, now, ticks,
            [this]
            {
                for (auto* p : incoming)
                    if (p != nullptr && p->active != 0)
                        executed.push_back(p->a);
                for (auto* p : to_send)
                    outgoing.push_back(p);
                to_send.clear();
            },
            [this](int64_t ticks_run, bool ran)
            {
                stale_reports.push_back(ticks_run);
                stale_ran.push_back(ran);
            },
            routine_ran);
    }

    FakeProcessor processor;
    std::vector<POST_RECORD*> incoming, outgoing, overflow;
    RingPumpState state;
    std::vector<int> executed;
    std::vector<POST_RECORD*> to_send;
    std::vector<int64_t> stale_reports;
    std::vector<bool> stale_ran;
};

std::vector<int> drain_a(CommandRing& ring)
{
    std::vector<POST_RECORD*> posts;
    posts.reserve(CommandRing::kSlots);
    ring.drain(posts);
    std::vector<int> out;
    for (auto* p : posts)
    {
        out.push_back(p->a);
        POST_RECORD_delete(p);
    }
    return out;
}

TEST(RingPump, FloodKeepsOnlyTheLastPostsOfALongDrain)
{
    struct Case
    {
        int queued;
        std::vector<int> executed_first; // the first executed posts' numbers
        size_t executed_count;
    };
    const Case cases[] = { { 4097, { 4095, 4096 }, 2 }, { 4096, { 0, 1 }, 4096 }, { 5000, { 4095, 4096 }, 905 } };
    for (const auto& c : cases)
    {
        Pump pump;
        for (int i = 0; i < c.queued; ++i)
            ASSERT_TRUE(pump.processor.editor_ring.push(make_post(PostCode::visualiser_states, i)));
        pump.run();
        ASSERT_EQ(pump.executed.size(), c.executed_count) << c.queued;
        EXPECT_EQ(pump.executed[0], c.executed_first[0]) << c.queued;
        EXPECT_EQ(pump.executed[1], c.executed_first[1]) << c.queued;
        for (size_t i = 1; i < pump.executed.size(); ++i)
            ASSERT_EQ(pump.executed[i], pump.executed[i - 1] + 1) << "in order";
        EXPECT_EQ(pump.processor.editor_ring.read_count(), pump.processor.editor_ring.write_count());
        EXPECT_TRUE(pump.incoming.empty());
        EXPECT_TRUE(pump.overflow.empty());
    }
}

TEST(RingPump, OutgoingPostsBeyondTheFreeSlotsAreDropped)
{
    Pump pump;
    // The engine has not read: 100 slots are left.
    for (int i = 0; i < static_cast<int>(CommandRing::kSlots) - 100; ++i)
        ASSERT_TRUE(pump.processor.engine_ring.push(make_post(PostCode::wake_knob_refresh, -1)));
    for (int i = 0; i < 150; ++i)
        pump.to_send.push_back(make_post(PostCode::resend_value_text, i));
    pump.run();
    EXPECT_TRUE(pump.outgoing.empty());

    std::vector<int> sent = drain_a(pump.processor.engine_ring);
    sent.erase(sent.begin(), sent.begin() + (static_cast<int>(CommandRing::kSlots) - 100));
    std::vector<int> first_100;
    for (int i = 0; i < 100; ++i)
        first_100.push_back(i);
    EXPECT_EQ(sent, first_100);
}

TEST(RingPump, NullInactiveAndInvalidPostsAreNeverExecutedOrSent)
{
    Pump pump;
    pump.processor.editor_ring.push(nullptr);
    pump.processor.editor_ring.push(make_post(PostCode::visualiser_states, 1, false));
    pump.processor.editor_ring.push(make_post(PostCode::visualiser_states, 2));
    pump.to_send = { nullptr, make_post(PostCode::resend_value_text, 10, false),
                     make_post(PostCode::resend_value_text, 11) };
    pump.run();
    EXPECT_EQ(pump.executed, std::vector<int>({ 2 }));
    EXPECT_EQ(drain_a(pump.processor.engine_ring), std::vector<int>({ 11 }));
}

TEST(RingPump, SuspendedOrClosingProcessorIsLeftAlone)
{
    for (const bool closing : { false, true })
    {
        Pump pump;
        pump.processor.is_closing = closing;
        pump.processor.is_suspended = !closing;
        pump.processor.editor_ring.push(make_post(PostCode::visualiser_states, 1));
        pump.to_send.push_back(make_post(PostCode::resend_value_text, 2));
        EXPECT_FALSE(pump.run());
        EXPECT_TRUE(pump.executed.empty());
        EXPECT_EQ(pump.processor.editor_ring.read_count(), 0u) << "nothing drained";
        EXPECT_EQ(pump.processor.engine_ring.write_count(), 0u) << "nothing pushed";
        for (auto* p : pump.to_send)
            POST_RECORD_delete(p);
        pump.to_send.clear();
    }
}

TEST(RingPump, AliveUntilAThousandMillisecondsAfterTheLastBlock)
{
    struct Case
    {
        uint32_t last_block, now;
        bool alive;
    };
    const Case cases[] = {
        { 5000, 6000, true },
        { 5000, 6001, false },
        { 5000, 5000, true },
        { 5005, 5000, true }, // the block was stamped after the tick read the clock
        { 0xFFFFFF00u, 0x000002E8u, true },
        { 0xFFFFFF00u, 0x000002E9u, false }, // across the wrap
    };
    for (const auto& c : cases)
    {
        Pump pump;
        pump.processor.last_block_ms = c.last_block;
        EXPECT_EQ(pump.run(c.now), c.alive) << c.last_block << " " << c.now;
    }
}

TEST(RingPump, StaleWatchdogRunsTheEngineFromThe200thTickWithoutABlock)
{
    Pump pump;
    // The first tick only notes the counter: the routine first runs on the 201st tick after it.
    for (int tick = 1; tick <= 201; ++tick)
    {
        pump.run();
        EXPECT_EQ(pump.processor.routine_runs, 0) << tick;
    }
    pump.run();
    EXPECT_EQ(pump.processor.routine_runs, 1);
    EXPECT_EQ(pump.stale_reports, std::vector<int64_t>({ 201 }));
    pump.run();
    EXPECT_EQ(pump.processor.routine_runs, 2) << "every tick from then on";
    // A tick whose drive of the engine has just run the routine runs no second one, still counts
    // and still hands the posts over.
    pump.to_send.push_back(make_post(PostCode::wake_knob_refresh, 7));
    pump.run(1000, 1, true);
    EXPECT_EQ(pump.processor.routine_runs, 2);
    EXPECT_EQ(pump.stale_reports.size(), 2u);
    EXPECT_EQ(drain_a(pump.processor.engine_ring), std::vector<int>({ 7 }));
    pump.run();
    EXPECT_EQ(pump.processor.routine_runs, 3);
    EXPECT_EQ(pump.stale_reports.back(), 204);

    // A block ends it; after a later block it comes on the 200th stale tick.
    pump.processor.blocks = 1;
    pump.run();
    EXPECT_EQ(pump.processor.routine_runs, 3);
    pump.stale_reports.clear();
    for (int tick = 1; tick < 200; ++tick)
        pump.run();
    EXPECT_EQ(pump.processor.routine_runs, 3);
    pump.run();
    EXPECT_EQ(pump.processor.routine_runs, 4);
    EXPECT_EQ(pump.stale_reports, std::vector<int64_t>({ 200 }));

    // A busy engine is only tried: the tick goes on and the next one tries again.
    pump.processor.engine_busy = true;
    pump.run();
    EXPECT_EQ(pump.processor.routine_runs, 5);
    EXPECT_FALSE(pump.stale_ran.back());
}

TEST(RingPump, AtTheIdleCadenceTheWatchdogCountsMilliseconds)
{
    Pump pump;
    pump.run();
    // Ticks of 16 ms: the 200th millisecond without a block falls in the 13th tick (193..208).
    for (int tick = 1; tick <= 12; ++tick)
        pump.run(1000, 16);
    EXPECT_EQ(pump.processor.routine_runs, 0);
    pump.run(1000, 16);
    EXPECT_EQ(pump.processor.routine_runs, 1);
    EXPECT_EQ(pump.stale_reports, std::vector<int64_t>({ 208 }));
    pump.run(1000, 16);
    EXPECT_EQ(pump.processor.routine_runs, 2);
}

} // namespace
