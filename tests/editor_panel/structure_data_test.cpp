// Data checks on the shipped effect structure, for rules of the panel that rely on its data.
#include "panel/layout_steps.h"

#include "PluginProcessor.h"
#include "root_engine.h"

#include "Engine_FX_Chain.h"
#include "SG.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(StructureData, HideGroupsStepCountsAndGridSizesAreWhatThePanelReads)
{
    KALPAudioProcessor processor;
    auto* root = static_cast<tessmar::RootEngine*>(processor.get_engine())->root();
    ASSERT_NE(root->SG_CHAIN, nullptr);
    ASSERT_FALSE(root->SG_CHAIN->empty());
    int grids = 0;
    for (const SG* s : *root->SG_CHAIN)
    {
        const auto label = juce::String::fromUTF8(s->data->SG_FINAL_LABEL);
        // The element keeps one hide id for all its ":H(" groups: more than one would list the last
        // group's elements for each.
        int groups = 0;
        for (int at = label.indexOfIgnoreCase(":H("); at >= 0; at = label.indexOfIgnoreCase(at + 3, ":H("))
            ++groups;
        EXPECT_LE(groups, 1) << label;
        // Step counts are stored as hundredths; each must read back as the integer meant.
        const float v = s->data->FFX_PARAM[48];
        if (v > 0.0f && v < 1.0f)
        {
            EXPECT_EQ(tessmar::panel::layout_step_count(v), std::lround(v * 100.0)) << label << " " << v;
        }
        // Button grids store their cell counts as ninths (tenths of ninths with the range switch).
        if (s->data->SG_GUI_SHOWS_AS == 2 || s->data->SG_GUI_SHOWS_AS == 3)
        {
            const float* p = s->data->FFX_PARAM;
            const double f = p[20] > 0.5f ? 90.0 : 9.0;
            const auto grid = tessmar::panel::button_grid(p);
            ASSERT_TRUE(grid.valid) << label;
            EXPECT_EQ(grid.columns, std::lround(p[16] * f) + 1) << label;
            EXPECT_EQ(grid.rows, std::lround(p[17] * f) + 1) << label;
            EXPECT_EQ(grid.extra, std::lround(p[15] * f)) << label;
            ++grids;
        }
    }
    EXPECT_GT(grids, 0) << "the structure has buttons";
}

} // namespace
