// The modulation scheduler's periodic pass after the process forked: a host that starts a child
// process leaves every page copy-on-write, and a pass that stores into every node would stop the
// callback on a copy of each node's page. A pass that finds the graph as it was stores nothing.
#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "engine_access.h"
#include "factory_render.h"
#include "page_faults.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#if defined(RUSAGE_THREAD)
namespace
{

void fork_a_child()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
}

// The pages that `bytes` bytes from `at` lie on.
long pages_of(const void* at, size_t bytes)
{
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(at) / page;
    const auto last = (reinterpret_cast<uintptr_t>(at) + bytes - 1) / page;
    return static_cast<long>(last - first + 1);
}

} // namespace

TEST(PeriodicPass, AfterAForkItCopiesNoPageOfTheNodesItFindsAsTheyWere)
{
    for (const int preset : { 0, PRESET_BUNDLE_COUNT / 2, PRESET_BUNDLE_COUNT - 1 })
    {
        SCOPED_TRACE(tessmar_test::factory_preset_name(preset).toStdString());
        tessmar_test::FactoryRig rig(preset, 64);
        ASSERT_TRUE(rig.loaded);
        // Past the first periodic pass, with every node as the sub-blocks leave it.
        for (int b = 0; b < 600; ++b)
            rig.block(64);
        Engine_FX_Chain* root = tessmar::test::chain_root(*rig.processor);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->SG_PROC_LIST, nullptr);
        std::vector<SG_Processor*>& order = root->SG_PROC_ORDER;
        std::vector<uint8_t> counts(3 * order.capacity());

        // The child goes at once; the sub-blocks after it copy the pages they write, as they would
        // in a host.
        fork_a_child();
        tessmar_test::touch_stack();
        for (int b = 0; b < 10; ++b)
            rig.block(64);
        const std::vector<SG_Processor*> order_before = order;
        std::vector<uint8_t> active_before;
        for (const SG_Processor* p : order_before)
            active_before.push_back(p->active);
        ASSERT_GT(order_before.size(), 40u);
        // The pass as the scheduler runs it on its 500th sub-block.
        const long before = tessmar_test::thread_page_faults();
        order.clear();
        SG_Processor::SG_Process_nodes_Pre_Process_Init(*root->SG_PROC_LIST, order, root->sample_rate, false, true,
                                                        root->BAR_SECONDS, false, false, root->ACTIVE_FX, false);
        SG_Processor::count_readers(order, *root->SG_PROC_LIST, counts);
        const long faults = tessmar_test::thread_page_faults() - before;

        // The same graph came out, and only the pages of the pass's own lists were copied.
        EXPECT_EQ(order, order_before);
        for (size_t i = 0; i < order.size() && i < active_before.size(); ++i)
            EXPECT_EQ(order[i]->active, active_before[i]) << "node " << i;
        const long own =
            pages_of(order.data(), order.size() * sizeof(SG_Processor*)) + pages_of(counts.data(), 3 * order.size());
        EXPECT_LE(faults, own) << "over " << order.size() << " nodes";
    }
}
#endif
