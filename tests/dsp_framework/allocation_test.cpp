// The per-block path of the parameter machinery allocates nothing: event handling, ramp processing,
// readers and the reset-time passes, counted through a replaced global operator new.
#include "fnd/util/NotificationFlag.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/pi/param/Simple.h"

#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

TEST(Allocation, PerBlockParameterPathAllocatesNothing)
{
    using namespace mfx;
    constexpr int nbr_param = 32;
    // The descriptor set built next has to raise this count. Without that check, an operator new
    // that was not replaced would leave the counter still and the final zero would prove nothing.
    const long at_start = alloc_counter::total();
    pi::ParamDescSet desc_set(nbr_param, 0);
    ASSERT_GT(alloc_counter::total(), at_start) << "the counting operator new is in use";
    for (int i = 0; i < nbr_param; ++i)
    {
        desc_set.set_glob(i, std::make_shared<pi::param::Simple>("P"));
    }
    pi::ParamStateSet state_set;
    state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    pi::ParamProcSimple proc_simple(state_set);
    fnd::util::NotificationFlag flag;
    for (int i = 0; i < nbr_param; ++i)
    {
        state_set.use_flag(i).add_observer(flag);
        state_set.set_ramp_time(i, 0.01);
    }
    std::vector<piapi::EventTs> evt_list;
    for (int i = 0; i < nbr_param; i += 3)
    {
        // Indices 0, 3, up to 30 give 11 parameter events; with the reset event added below, the
        // block carries 12.
        evt_list.push_back(piapi::EventTs::make_param(0, i, 0.7f));
    }
    evt_list.push_back(piapi::EventTs::make_reset(0, false, true));
    std::vector<const piapi::EventTs*> evt_ptr;
    for (const auto& evt : evt_list)
    {
        // These pointers refer to elements of evt_list, so it must not grow after this loop: a
        // reallocation would leave them dangling.
        evt_ptr.push_back(&evt);
    }
    piapi::ProcInfo proc;
    proc._evt_arr = evt_ptr.data();
    proc._nbr_evt = int(evt_ptr.size());
    proc._nbr_spl = 64;

    // The baseline is taken once the descriptors, observers and event arrays exist, so their
    // allocations are not counted.
    const long before = alloc_counter::total();
    state_set.set_sample_freq(48000);
    state_set.clear_buffers();
    proc_simple.req_steady_state();
    double sum = 0;
    for (int block = 0; block < 50; ++block)
    {
        proc_simple.handle_msg(proc);
        state_set.process_block(64);
        for (int i = 0; i < nbr_param; ++i)
        {
            sum += state_set.get_block_end_nat(i);
        }
        // The new value is set after the reads, so the next block is the one to process it. Even
        // blocks write 0.9 and odd ones 0.1, across the parameters in turn.
        state_set.set_val(block % nbr_param, (block % 2) ? 0.1 : 0.9);
        flag.reset();
    }
    EXPECT_EQ(alloc_counter::total() - before, 0);
    // Using the sum keeps the reads from being dropped and shows that they returned something
    // other than zero.
    EXPECT_GT(sum, 0);
}

} // namespace
