// Ramped parameter state: ramp laws, the faster-rate and opposite-direction rules, the moving set,
// notifications, and the event consumer with its steady-state and clear-buffers flags.
#include "test_desc.h"

#include "fnd/util/NotificationFlag.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using mfx::pi::ParamStateSet;
using mfx::piapi::EventTs;

// Counts notifications, so that the tests can tell a silent visit of a parameter from one that
// reports a change.
class Counter : public fnd::util::ObserverInterface
{
public:
    int _count = 0;

protected:
    void do_update(fnd::util::ObservableInterface&) override { ++_count; }
};

// A state set of n linear parameters at 44100 Hz with one counter per parameter.
class StateSetFixture : public ::testing::Test
{
protected:
    // Must run first in a test. The counters get their final size before they are attached,
    // because the flags refer to the vector's elements and a later resize could move them.
    void build(int n)
    {
        _desc_set = std::make_unique<mfx::pi::ParamDescSet>(test_desc::make_lin_set(n, -2, 6));
        _set.init(mfx::piapi::ParamCateg_GLOBAL, *_desc_set);
        _counter.assign(size_t(n), Counter {});
        for (int i = 0; i < n; ++i)
        {
            _set.use_flag(i).add_observer(_counter[size_t(i)]);
        }
    }

    // Runs handle_msg with the given events, as an effect's process_block does first.
    void run_events(mfx::pi::ParamProcSimple& proc_simple, const std::vector<EventTs>& evt_list)
    {
        // The consumer takes an array of pointers. They point into evt_list, which stays alive
        // until handle_msg returns.
        std::vector<const EventTs*> ptr_list;
        for (const auto& evt : evt_list)
        {
            ptr_list.push_back(&evt);
        }
        mfx::piapi::ProcInfo proc;
        proc._evt_arr = ptr_list.data();
        proc._nbr_evt = int(ptr_list.size());
        proc._nbr_spl = 64;
        proc_simple.handle_msg(proc);
    }

    // Declared before the state set and so destroyed after it, since the states keep pointers to
    // these descriptors.
    std::unique_ptr<mfx::pi::ParamDescSet> _desc_set;
    ParamStateSet _set;
    std::vector<Counter> _counter;
};

TEST_F(StateSetFixture, InitLinksDescriptorsWithInitialValues)
{
    build(3);
    ASSERT_EQ(_set.get_nbr_param(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto& state = _set.use_state(i);
        EXPECT_EQ(state.get_desc_ptr(), &_desc_set->use_param(mfx::piapi::ParamCateg_GLOBAL, i));
        EXPECT_EQ(state.get_sample_freq(), 44100);
        EXPECT_EQ(state.get_ramp_time(), 0);
        // The factor is the part of a ramp covered per sample, 1 / (time * rate). A ramp time of 0
        // makes it infinite, meaning a jump.
        EXPECT_TRUE(std::isinf(state.get_ramp_factor()));
        // Targets are normalised: 0 stands for the natural minimum, -2 here.
        EXPECT_EQ(state.get_target(), 0);
        EXPECT_FALSE(_set.is_moving(i));
    }
    // Natural values go through the descriptor: [-2, 6], natural 4 is 0.75.
    _set.set_val_nat(*_desc_set, 1, 4.0);
    EXPECT_DOUBLE_EQ(_set.get_target(1), 0.75);
    EXPECT_DOUBLE_EQ(_set.get_target_nat(1), 4.0);
}

// 10 ms at 44100 Hz: 1/441 per sample; blocks of 64 reach 384/441 after 6 blocks, end exactly at 1 in
// the 7th, and the 8th reports start = end = 1 and stops the parameter.
TEST_F(StateSetFixture, LinearRampReachesTargetAndStops)
{
    build(1);
    _set.set_ramp_time(0, 0.01);
    _set.set_sample_freq(44100);
    // Setting the rate marks the parameter as moving. One block clears that mark, so the ramp
    // below starts from rest.
    _set.process_block(64); // consume the reset pass
    ASSERT_FALSE(_set.is_moving(0));

    _set.set_val(0, 1.0);
    EXPECT_DOUBLE_EQ(_set.use_state(0).get_step(), 1.0 / 441);
    for (int block = 1; block <= 6; ++block)
    {
        SCOPED_TRACE(block);
        _set.process_block(64);
        EXPECT_NEAR(_set.get_block_start(0), (block - 1) * 64 / 441.0, 1e-12);
        EXPECT_NEAR(_set.get_block_end(0), block * 64 / 441.0, 1e-12);
        EXPECT_TRUE(_set.is_moving(0));
    }
    EXPECT_NEAR(_set.get_block_end(0), 0.8707, 1e-4);
    // A seventh full step would reach 448/441, so the block ends on the target itself, hence the
    // exact comparison. The step is already 0, but the parameter still counts as moving because
    // this block's start and end differ.
    _set.process_block(64);
    EXPECT_EQ(_set.get_block_end(0), 1.0);
    EXPECT_TRUE(_set.is_moving(0));
    EXPECT_EQ(_set.use_state(0).get_step(), 0);
    _set.process_block(64);
    EXPECT_EQ(_set.get_block_start(0), 1.0);
    EXPECT_EQ(_set.get_block_end(0), 1.0);
    EXPECT_FALSE(_set.is_moving(0));
    EXPECT_DOUBLE_EQ(_set.get_block_end_nat(0), 6.0);
}

TEST_F(StateSetFixture, SameDirectionKeepsFasterRateOppositeTakesNewStep)
{
    build(1);
    _set.set_ramp_time(0, 0.01);
    _set.set_val(0, 1.0);
    _set.process_block(64);
    const double current = 64 / 441.0;

    // Slower request in the same direction: the old step stays, the ramp stops at the new target.
    _set.set_val(0, 0.9);
    // The new request alone would give (0.9 - 0.1451) / 441, which is less than 1/441, so the old
    // step wins.
    EXPECT_DOUBLE_EQ(_set.use_state(0).get_step(), 1.0 / 441);
    EXPECT_DOUBLE_EQ(_set.use_state(0).get_ramp_origin(), current);
    // About 0.755 remains at 1/441 per sample, some 333 samples or 6 blocks. Ten blocks leave a
    // margin and also show that the value does not run past 0.9.
    for (int block = 0; block < 10; ++block)
    {
        _set.process_block(64);
    }
    EXPECT_EQ(_set.get_block_end(0), 0.9);

    // Running down, a request upwards is the opposite direction: the new step at once.
    _set.set_val(0, 0.0);
    // One block down at 0.9/441 per sample takes the value from 0.9 to about 0.7694. No block runs
    // after that in this test, so cur stays valid for the remaining checks.
    _set.process_block(64);
    _set.set_val(0, 0.95);
    const double cur = _set.use_state(0).get_current();
    EXPECT_DOUBLE_EQ(cur, 0.9 - 64 * 0.9 / 441);
    // About 0.1806/441 is slower than the 0.9/441 of the downward ramp, yet it is taken: the
    // faster-rate rule applies within one direction.
    EXPECT_DOUBLE_EQ(_set.use_state(0).get_step(), (0.95 - cur) / 441);
    // Faster request in the same direction: taken.
    _set.set_val(0, 1.0);
    // The distance grows from about 0.1806 to 0.2306 over the same 441 samples, so this step is
    // the larger one.
    EXPECT_DOUBLE_EQ(_set.use_state(0).get_step(), (1.0 - cur) / 441);

    // Opposite direction while ramping up: the new (negative) step at once.
    _set.set_val(0, 0.0);
    EXPECT_DOUBLE_EQ(_set.use_state(0).get_step(), (0.0 - cur) / 441);
}

TEST_F(StateSetFixture, UnrampedChangeShowsInNextBlockWithTwoNotifications)
{
    build(2);
    _set.set_val(1, 0.25);
    // The first notification comes from set_val itself. The second comes from the block in which
    // the new value appears at start and end.
    EXPECT_EQ(_counter[1]._count, 1);
    EXPECT_TRUE(_set.is_moving(1));
    EXPECT_FALSE(_set.is_moving(0));
    _set.process_block(64);
    EXPECT_EQ(_set.get_block_start(1), 0.25);
    EXPECT_EQ(_set.get_block_end(1), 0.25);
    EXPECT_EQ(_counter[1]._count, 2);
    EXPECT_EQ(_counter[0]._count, 0) << "only moving parameters are visited";
    EXPECT_FALSE(_set.is_moving(1));

    // Setting the value it already has: one notification, the bit set, cleared silently next block.
    _set.set_val(1, 0.25);
    EXPECT_EQ(_counter[1]._count, 3);
    EXPECT_TRUE(_set.is_moving(1));
    _set.process_block(64);
    EXPECT_EQ(_counter[1]._count, 3);
    EXPECT_FALSE(_set.is_moving(1));
}

TEST_F(StateSetFixture, SampleRateChangeRetimesAndCompletesRamps)
{
    build(2);
    _set.set_ramp_time(0, 0.01);
    _set.set_val(0, 1.0);
    _set.process_block(64);
    // A rate change in the middle of a ramp does not rescale it: the value jumps to its target and
    // the step becomes 0.
    _set.set_sample_freq(48000);
    EXPECT_EQ(_set.get_block_start(0), 1.0);
    EXPECT_EQ(_set.get_block_end(0), 1.0);
    EXPECT_EQ(_set.use_state(0).get_step(), 0);
    EXPECT_TRUE(_set.is_moving(0));
    EXPECT_TRUE(_set.is_moving(1)) << "every parameter is marked after a rate change";
    EXPECT_DOUBLE_EQ(_set.use_state(0).get_ramp_factor(), 1.0 / 480);
    // Taken after the rate change, so that notifications sent by the change itself are not
    // counted.
    const int before = _counter[1]._count;
    _set.process_block(64);
    EXPECT_FALSE(_set.is_moving(0));
    EXPECT_FALSE(_set.is_moving(1));
    EXPECT_EQ(_counter[1]._count, before) << "a visit with nothing changed stays silent";

    // The next ramp uses the new rate: 10 ms at 48000 Hz is 480 samples, for a distance of -0.5.
    _set.set_val(0, 0.5);
    EXPECT_DOUBLE_EQ(_set.use_state(0).get_step(), -0.5 / 480);
}

TEST_F(StateSetFixture, BadNormalisedValuesAreContained)
{
    build(1);
    _set.set_val(0, 0.5);
    // NaN has no place in the range to be clamped to, so the request is dropped and the former
    // target remains.
    _set.set_val(0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(_set.get_target(0), 0.5);
    _set.set_val(0, 7.0);
    EXPECT_EQ(_set.get_target(0), 1.0);
    _set.set_val(0, -3.0);
    EXPECT_EQ(_set.get_target(0), 0.0);
    _set.set_ramp_time(0, 0.01);
    // Infinity is limited to 1 before it can reach the step; otherwise the ramp values would not
    // stay finite. The 8 blocks give 512 samples, more than the 441 of a full ramp.
    _set.set_val(0, std::numeric_limits<double>::infinity());
    for (int block = 0; block < 8; ++block)
    {
        _set.process_block(64);
        ASSERT_TRUE(std::isfinite(_set.get_block_end(0)));
    }
    EXPECT_EQ(_set.get_block_end(0), 1.0);
}

TEST_F(StateSetFixture, EventConsumerAppliesParamEventsInOrder)
{
    build(3);
    mfx::pi::ParamProcSimple proc_simple(_set);
    EventTs other {};
    other._type = 3;
    // Parameter 2 is set twice around an event of another type, which must not stop the list.
    // Indices 9 and -1 lie outside the set of three and must be skipped without touching a state.
    // The values 0.25, 0.5 and 0.75 are exact in float, so the checks can compare for equality.
    run_events(proc_simple, { EventTs::make_param(0, 2, 0.25f), other, EventTs::make_param(10, 2, 0.5f),
                              EventTs::make_param(20, 1, 0.75f, 5), EventTs::make_param(30, 9, 1.0f),
                              EventTs::make_param(30, -1, 1.0f) });
    EXPECT_EQ(_set.get_target(2), 0.5) << "the later event wins";
    EXPECT_EQ(_set.get_target(1), 0.75) << "the category field is not looked at";
    EXPECT_EQ(_set.get_target(0), 0.0);
    EXPECT_FALSE(proc_simple.is_steady_state());
    EXPECT_FALSE(proc_simple.is_clear_buffers());
}

TEST_F(StateSetFixture, SteadyStateEventCancelsRamps)
{
    build(2);
    _set.set_ramp_time(0, 0.01);
    _set.set_ramp_time(1, 0.01);
    mfx::pi::ParamProcSimple proc_simple(_set);
    _set.set_val(0, 1.0);
    _set.process_block(64);
    ASSERT_LT(_set.get_block_end(0), 1.0);

    const int before = _counter[0]._count;
    // Parameter 1 gets a new target in the same list. The steady state has to land on that target
    // and not on the value from before the block.
    run_events(proc_simple, { EventTs::make_param(0, 1, 0.5f), EventTs::make_reset(0, true, false) });
    EXPECT_TRUE(proc_simple.is_steady_state());
    EXPECT_FALSE(proc_simple.is_clear_buffers());
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(_set.get_block_start(i), _set.get_target(i));
        EXPECT_EQ(_set.get_block_end(i), _set.get_target(i));
        EXPECT_EQ(_set.use_state(i).get_step(), 0);
    }
    EXPECT_EQ(_set.get_target(1), 0.5);
    // Parameter 0 was mid-ramp (start != end): notified for that, then for the jump.
    EXPECT_EQ(_counter[0]._count, before + 2);
    // The jump leaves both parameters marked. This block finds start and end equal and takes them
    // out of the moving set.
    _set.process_block(64);
    EXPECT_FALSE(_set.is_moving(0));
    EXPECT_FALSE(_set.is_moving(1));

    // Flags last one block.
    run_events(proc_simple, {});
    EXPECT_FALSE(proc_simple.is_steady_state());
}

TEST_F(StateSetFixture, PendingRequestsActOnTheNextBlockOnly)
{
    build(1);
    _set.set_ramp_time(0, 0.01);
    mfx::pi::ParamProcSimple proc_simple(_set);
    // The requests are kept until the next handle_msg, which raises the flags and uses them up.
    proc_simple.req_steady_state();
    proc_simple.req_clear_buffers();
    run_events(proc_simple, { EventTs::make_param(0, 0, 0.8f) });
    EXPECT_TRUE(proc_simple.is_steady_state());
    EXPECT_TRUE(proc_simple.is_clear_buffers());
    // The jump happens within handle_msg, with no process_block in between. The expected value is
    // widened from float because 0.8f and 0.8 differ as doubles.
    EXPECT_EQ(_set.get_block_end(0), double(0.8f)) << "first block after a reset takes values without ramp";

    run_events(proc_simple, { EventTs::make_param(0, 0, 0.2f) });
    EXPECT_FALSE(proc_simple.is_steady_state());
    EXPECT_FALSE(proc_simple.is_clear_buffers());
    _set.process_block(64);
    // The ramp from 0.8 to 0.2 covers 64 of its 441 samples, so the block ends near 0.713.
    EXPECT_GT(_set.get_block_end(0), double(0.2f)) << "a normal block ramps";

    // The two flags are independent: clearing buffers does not bring a steady state with it.
    run_events(proc_simple, { EventTs::make_reset(0, false, true) });
    EXPECT_FALSE(proc_simple.is_steady_state());
    EXPECT_TRUE(proc_simple.is_clear_buffers());
}

} // namespace
