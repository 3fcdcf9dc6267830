// The catalogue fill on a real shape generator: the listed fields and nothing else.
#include "catalogue/EffectCatalogue.h"
#include "catalogue/ParamFill.h"

#include "SG.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

using namespace tessmar::catalogue;

// Frees a generator made by SG::create_new() when its pointer leaves scope, also when an ASSERT
// ends the test early.
struct SGDeleter
{
    void operator()(SG* sg) const { delete sg; }
};
using SGPtr = std::unique_ptr<SG, SGDeleter>;

// Puts the fields the fill may write back to their values in `from`.
void restore_written_fields(SG_Data& d, const SG_Data& from)
{
    // The whole array is copied and not just the text up to its zero, because the later byte
    // comparison also sees what lies behind a shorter name. A field added to the fill has to be
    // added to this list, or that comparison reports it as a stray change.
    std::memcpy(d.SG_NAME, from.SG_NAME, sizeof(d.SG_NAME));
    d.ID_RK = from.ID_RK;
    d.ID_LV = from.ID_LV;
    d.ID_FX = from.ID_FX;
    d.ID_SG = from.ID_SG;
    d.SG_MODE = from.SG_MODE;
    d.SG_GUI_SHOWS_AS = from.SG_GUI_SHOWS_AS;
    d.SG_GUI_SHOWS_IS = from.SG_GUI_SHOWS_IS;
    d.SG_GUI_SHOWS_AS_FORCED = from.SG_GUI_SHOWS_AS_FORCED;
    d.SG_UNIT = from.SG_UNIT;
    d.SG_IS_FX_ONOFF = from.SG_IS_FX_ONOFF;
    d.SG_IS_FX_DRYWET = from.SG_IS_FX_DRYWET;
    d.SG_GUI_POS_DEFAULT = from.SG_GUI_POS_DEFAULT;
    d.SG_GUI_POS_CURRENT_IN = from.SG_GUI_POS_CURRENT_IN;
    d.SG_GUI_POS_CURRENT_OUT = from.SG_GUI_POS_CURRENT_OUT;
    d.SG_GUI_POS_FOLLOW_OUT = from.SG_GUI_POS_FOLLOW_OUT;
    d.SG_CHANGED = from.SG_CHANGED;
    d.SG_GUI_X = from.SG_GUI_X;
    d.SG_GUI_Y = from.SG_GUI_Y;
    d.SG_GUI_W = from.SG_GUI_W;
    d.SG_GUI_H = from.SG_GUI_H;
}

TEST(ParamFill, WritesTheCatalogueEntryAndNothingElse)
{
    for (int type = 0; type < 92; ++type)
        for (int index = 0; index < static_cast<int>(fx_param_count(type)); ++index)
        {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(index));
            SGPtr sg(SG::create_new());
            ASSERT_NE(sg->data, nullptr);
            // Set before the snapshot, so that the 0 expected after the fill proves a write and is
            // not just the initial value.
            sg->data->SG_CHANGED = 1;
            const SG_Data before = *sg->data;
            // The identity values differ from one another, so a mix-up shows, and the -1 must be
            // stored as it is and not be taken for an invalid call.
            SG_Init_param_from_catalogue(sg.get(), type, static_cast<int32_t>(fx_param_count(type)), 7, -1, 9, index);
            const SG_Data& d = *sg->data;

            ParamInit p;
            // The same arguments go to param_init, which serves as the reference: this test checks
            // the transfer into the generator, while the values themselves are pinned in the tests
            // of param_init.
            ASSERT_TRUE(param_init(type, static_cast<int32_t>(fx_param_count(type)), 7, -1, 9, index, p));
            EXPECT_STREQ(d.SG_NAME, p.name);
            EXPECT_EQ(d.ID_RK, 7);
            EXPECT_EQ(d.ID_LV, -1);
            EXPECT_EQ(d.ID_FX, 9);
            EXPECT_EQ(d.ID_SG, index);
            if (p.has_entry)
            {
                EXPECT_EQ(d.SG_MODE, p.mode);
                EXPECT_EQ(d.SG_GUI_SHOWS_AS, p.shows_as);
                EXPECT_EQ(d.SG_UNIT, p.unit);
            }
            else
            {
                // An empty type keeps what the generator's initialisation gave it.
                EXPECT_EQ(d.SG_MODE, before.SG_MODE);
                EXPECT_EQ(d.SG_GUI_SHOWS_AS, before.SG_GUI_SHOWS_AS);
                EXPECT_EQ(d.SG_UNIT, before.SG_UNIT);
            }
            // Compared with the generator's own field and not with p, so it holds in both
            // branches: for an empty type it follows the shows_as that was kept.
            EXPECT_EQ(d.SG_GUI_SHOWS_IS, d.SG_GUI_SHOWS_AS);
            EXPECT_EQ(d.SG_GUI_SHOWS_AS_FORCED, -1);
            EXPECT_EQ(d.SG_IS_FX_ONOFF, p.is_fx_onoff ? 1 : 0);
            EXPECT_EQ(d.SG_IS_FX_DRYWET, p.is_fx_drywet ? 1 : 0);
            EXPECT_EQ(d.SG_GUI_POS_DEFAULT, p.default_value);
            // The input, output and following positions all start at the default, so a new
            // parameter shows no movement from an older value.
            EXPECT_EQ(d.SG_GUI_POS_CURRENT_IN, p.default_value);
            EXPECT_EQ(d.SG_GUI_POS_CURRENT_OUT, p.default_value);
            EXPECT_EQ(d.SG_GUI_POS_FOLLOW_OUT, p.default_value);
            EXPECT_EQ(d.SG_CHANGED, 0);
            EXPECT_EQ(d.SG_GUI_X, p.x);
            EXPECT_EQ(d.SG_GUI_Y, p.y);
            EXPECT_EQ(d.SG_GUI_W, p.w);
            EXPECT_EQ(d.SG_GUI_H, p.h);

            // The permitted fields are put back on a copy, and what is left must equal the
            // snapshot byte for byte. The comparison needs no list of the other fields, so one
            // added to SG_Data later is covered without a change here.
            SG_Data rest = d;
            restore_written_fields(rest, before);
            EXPECT_EQ(std::memcmp(&rest, &before, sizeof(SG_Data)), 0) << "a field outside the fill changed";
        }
}

TEST(ParamFill, DelayTimeExample)
{
    SGPtr sg(SG::create_new());
    // Spells out one fill with literal numbers, so it does not depend on param_init as its
    // reference. The rectangle is that of column 2 in a ten-slot row.
    SG_Init_param_from_catalogue(sg.get(), 0, 6, 1, 2, 3, 0);
    const SG_Data& d = *sg->data;
    EXPECT_STREQ(d.SG_NAME, "Time:Delay");
    EXPECT_EQ(d.SG_MODE, 0);
    EXPECT_EQ(d.SG_UNIT, 0);
    EXPECT_EQ(d.SG_GUI_SHOWS_AS, 0);
    EXPECT_EQ(d.SG_GUI_POS_DEFAULT, 0.1f);
    EXPECT_NEAR(d.SG_GUI_X, 0.169812f, 1e-6);
    EXPECT_NEAR(d.SG_GUI_Y, 0.075f, 1e-7);
    EXPECT_NEAR(d.SG_GUI_W, 0.082728f, 1e-7);
    EXPECT_NEAR(d.SG_GUI_H, 0.85f, 1e-7);
}

TEST(ParamFill, InvalidCallsLeaveTheGeneratorAsItWas)
{
    SGPtr sg(SG::create_new());
    const SG_Data before = *sg->data;
    // The four calls are refused for an index equal to the count, a negative index, a type past
    // the last one and a negative type. One snapshot serves them all, since none may write.
    SG_Init_param_from_catalogue(sg.get(), 0, 6, 1, 2, 3, 6);
    SG_Init_param_from_catalogue(sg.get(), 0, 6, 1, 2, 3, -1);
    SG_Init_param_from_catalogue(sg.get(), 92, 1, 1, 2, 3, 0);
    SG_Init_param_from_catalogue(sg.get(), -1, 1, 1, 2, 3, 0);
    EXPECT_EQ(std::memcmp(sg->data, &before, sizeof(SG_Data)), 0);
    SG_Init_param_from_catalogue(nullptr, 0, 6, 1, 2, 3, 0);
    // A generator constructed directly, without create_new(), has no data block. The fill must
    // return without reading through the null pointer and without allocating a block, which the
    // last check confirms.
    SG shell;
    SG_Init_param_from_catalogue(&shell, 0, 6, 1, 2, 3, 0);
    EXPECT_EQ(shell.data, nullptr);
}

} // namespace
