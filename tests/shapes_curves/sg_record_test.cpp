// Shape generator record: creation defaults, the 18 input slots, child records, copies and
// destruction, the follow curve and the text fields.
#include "SG.h"

#include "curve_test_util.h"

#include <cstring>
#include <memory>

using namespace curves_test;

namespace
{
// create_new returns a raw pointer that the caller must delete. Holding it in a unique_ptr frees
// the generator even when an ASSERT leaves the test early.
std::unique_ptr<SG> make_sg()
{
    return std::unique_ptr<SG>(SG::create_new());
}
} // namespace

TEST(ShapeGenerator, DefaultsAfterInit)
{
    auto sg = make_sg();
    const SG_Data& d = *sg->data;
    // These two are ASSERTs because the lines after them dereference the list and its first entry.
    ASSERT_NE(sg->SG_LFO_SHAPE, nullptr);
    ASSERT_EQ(sg->SG_LFO_SHAPE->size(), 1u);
    expect_segments_near(*(*sg->SG_LFO_SHAPE)[0], { { 0, 0, 0.5f, 0.5f, 1, 1 } }, 0.0f);
    EXPECT_FALSE((*sg->SG_LFO_SHAPE)[0]->LI);
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[0]->ST, 0.0f);
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[0]->SP, 1.0f);
    EXPECT_TRUE(sg->SG_LFO_MORPH_START->empty());
    EXPECT_TRUE(sg->SG_LFO_MORPH_END->empty());
    EXPECT_TRUE(sg->childs->empty());
    EXPECT_TRUE(sg->most_bottom_child_list->empty());
    EXPECT_TRUE(sg->most_bottom_child_list_STOP_AT_SGC->empty());
    EXPECT_EQ(sg->UNDO_LFO_SHAPE, nullptr);
    // The morphed curve exists before any update call, so it can be read right after creation; it
    // starts as the same straight line as the first shape.
    ASSERT_NE(sg->SG_LFO_SHAPE_MORPHED, nullptr);
    expect_segments_near(*sg->SG_LFO_SHAPE_MORPHED, { { 0, 0, 0.5f, 0.5f, 1, 1 } }, 0.0f);
    EXPECT_EQ(sg->last_morph_position, 0.0f);
    EXPECT_EQ(sg->last_shape_count, 1);
    EXPECT_EQ(sg->morph_dirty, 0);
    EXPECT_EQ(sg->deleted, 0);

    EXPECT_EQ(d.ID_RK, 0);
    EXPECT_EQ(d.ID_SG, 0);
    EXPECT_EQ(d.SG_NAME[0], '\0');
    EXPECT_EQ(d.SG_MODE, 1);
    EXPECT_EQ(d.SG_SHAPE_MORPH_MODE, 1);
    EXPECT_EQ(d.SG_SYNC_BAR_IN_SECOND, 4.0);
    // 1/44100 has no exact binary form, so exact equality holds only while the field keeps the
    // full double value. Narrowing it to float would fail here.
    EXPECT_EQ(d.SG_LFO_PHASE_STEP, 1.0 / 44100.0);
    EXPECT_EQ(d.CONNECTED_TO_PARENT_SG, -1);
    EXPECT_EQ(d.CONNECTED_TO_PARENT_LV, -1);
    EXPECT_EQ(d.SG_FAST_CLASS, -1);
    EXPECT_EQ(d.SG_PROC_ALWAYS, -1);
    const float coef[5] = { 1, 0, 1, 0, 0.5f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.SG_FAST_COEF[i], coef[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.SG_GUI_LAST_SENT[i], -1.0f);
    for (int i = 0; i < KALP_VPG_COUNT; ++i)
        EXPECT_EQ(d.SG_VPG[i], -1);
    // These entries start at -2, not at the -1 used for the SG_VPG entries above, so one shared
    // fill value would not do for both.
    EXPECT_EQ(d.SG_LOOKUP_CACHE[0], -2);
    EXPECT_EQ(d.SG_LOOKUP_CACHE[1], -2);
    EXPECT_EQ(d.SG_GRID_X, 16);
    EXPECT_EQ(d.SG_GRID_Y, 16);
    EXPECT_EQ(d.SG_GRID_XY_LINK, 1);
    EXPECT_EQ(d.SG_GUI_W, 0.1f);
    EXPECT_EQ(d.SG_GUI_H, 1.0f);
    EXPECT_EQ(d.SG_MASTER_GUI_X, -1.0f);
    EXPECT_EQ(d.SG_MASTER_FINAL_LABEL_HSIZE, 0.25f);
    EXPECT_EQ(d.SG_FX_ACTIVE, 1);
    EXPECT_EQ(d.SG_FFX_FLAG, 1);
    EXPECT_EQ(d.SG_STICK_SECOND_LFO_TO_HOST, 1);
    EXPECT_EQ(d.SG_VELOCITY, 1.0f);
    EXPECT_EQ(d.SG_VELOCITY_COUNTDOWN, -1);
    EXPECT_EQ(d.SG_CHAOS_AMPLITUDE, 1.0f);
    EXPECT_EQ(d.SG_CHAOS_RESEED_COUNTDOWN, -1);
    EXPECT_EQ(d.SG_CHAOS_SEED_BASE, -1);
    EXPECT_EQ(d.SG_FEED_PERIOD, 64);
    EXPECT_EQ(d.SG_FOLLOW_CHILD_INDEX, -1);
    EXPECT_EQ(d.SG_GUI_SHOWS_AS_FORCED, -1);
    EXPECT_EQ(d.SG_MIDIMAP_CH, -1);
    EXPECT_EQ(d.SG_MORPH_MENU_LINK, -2);
    EXPECT_EQ(d.SG_HOST_PARAM_POSITION, -1);
    EXPECT_EQ(d.SG_MASTER_VISIBLE, 1);
}

TEST(ShapeGenerator, EighteenInputSlots)
{
    auto sg = make_sg();
    struct Slot
    {
        SGC_SLOT index;
        const char* name;
        float value;
    };
    // Rows are matched through the enum value and not through their order, so reordering the enum
    // does not break the test. The names are compared with case: "MORPH" and "REC" are upper case,
    // the others are not.
    const Slot slots[] = { { SGC_IN, "In", 0 },
                           { SGC_UP, "Up", 0 },
                           { SGC_DOWN, "Down", 0 },
                           { SGC_INERTIA, "Inertia", 0 },
                           { SGC_MORPH, "MORPH", 0 },
                           { SGC_RATE, "Rate", 0.81f },
                           { SGC_SYNC, "Sync", 0 },
                           { SGC_REC, "REC", 0.5f },
                           { SGC_RANGE, "Range", 1.0f },
                           { SGC_OFFSET, "Offset", 0.5f },
                           { SGC_A, "A", 0 },
                           { SGC_D, "D", 0.1f },
                           { SGC_S, "S", 0.5f },
                           { SGC_R, "R", 0.2f },
                           { SGC_TRIG, "Trig", 0 },
                           { SGC_OTHER, "Other", 0 },
                           { SGC_PROC, "Proc", 0 },
                           { SGC_MIXER, "Mixer", 0.5f } };
    // A slot added to the enum without a row here stops the build. The check counts rows only, so
    // a repeated row that hides a missing one would get through.
    static_assert(sizeof(slots) / sizeof(slots[0]) == SGC_COUNT);
    for (const Slot& s : slots)
    {
        SCOPED_TRACE(s.name);
        EXPECT_STREQ(SGC_SLOT_NAMES[s.index], s.name);
        // The three value arrays must start out equal, so that a slot reads the same default
        // whichever of them is used.
        EXPECT_EQ(sg->data->SGC_GUI_CURRENT_IN[s.index], s.value);
        EXPECT_EQ(sg->data->SGC_GUI_CURRENT_OUT[s.index], s.value);
        EXPECT_EQ(sg->data->SGC_GUI_FOLLOW_OUT[s.index], s.value);
        EXPECT_EQ(sg->data->SGC_P[s.index], -1);
    }
}

TEST(ShapeGenerator, ChildRecords)
{
    auto sg = make_sg();
    sg->delete_childs(); // nothing to delete
    EXPECT_TRUE(sg->childs->empty());
    // The arguments land in ID_LV, ID_FX, ID_SG, slot, SG_GUI_X and flag, in that order, and the
    // bool is stored as 1 or 0. The first four are plain numbers that are easy to swap, so most of
    // them differ between the two calls.
    sg->add_child(2, 0, 7, -1, 0.25f, true);
    sg->add_child(-1, 3, 4, 16, 0.5f, false);
    ASSERT_EQ(sg->childs->size(), 2u);
    const SG_Child& c = *(*sg->childs)[0];
    EXPECT_EQ(c.ID_LV, 2);
    EXPECT_EQ(c.ID_FX, 0);
    EXPECT_EQ(c.ID_SG, 7);
    EXPECT_EQ(c.SG_GUI_X, 0.25f);
    EXPECT_EQ(c.flag, 1);
    EXPECT_EQ(c.slot, -1);
    EXPECT_EQ((*sg->childs)[1]->slot, 16);
    EXPECT_EQ((*sg->childs)[1]->flag, 0);

    auto other = make_sg();
    // These lists only borrow generators. delete_childs must empty them without deleting the
    // entries, because other still belongs to its unique_ptr and would otherwise be freed twice.
    sg->most_bottom_child_list->push_back(other.get());
    sg->most_bottom_child_list_STOP_AT_SGC->push_back(other.get());
    sg->delete_childs();
    EXPECT_TRUE(sg->childs->empty());
    EXPECT_TRUE(sg->most_bottom_child_list->empty());
    EXPECT_TRUE(sg->most_bottom_child_list_STOP_AT_SGC->empty());
    EXPECT_EQ(other->data->SG_MODE, 1); // the driven generator is untouched
}

TEST(ShapeGenerator, CopyCarriesDataShapesAndMorphedCurve)
{
    auto src = make_sg();
    SG_Data& d = *src->data;
    d.ID_RK = 1;
    d.ID_LV = 3;
    d.ID_SG = 9;
    SG_set_text(d.SG_NAME, "Rate:LFO");
    d.SG_FAST_CLASS = 7;
    d.SG_LOOKUP_CACHE[1] = 1;
    d.SG_SHAPE_MORPH_MODE = 2;
    // Three shapes make two pairs that share the morph range, so 0.25 x 2 = 0.5 lands half way
    // through the first pair. This must be set before the morphed curve is updated below.
    d.SGC_GUI_FOLLOW_OUT[SGC_MORPH] = 0.25f;
    // create_new already put a default line in the list. Without this call there would be four
    // shapes, and the pairs and the morph position would no longer match the numbers checked
    // below.
    src->clear_SG_LFO_SHAPE();
    // release() hands the store to the list. From then on the generator deletes it, so no
    // unique_ptr may keep it.
    src->SG_LFO_SHAPE->push_back(make_store({ { 0, 0, 0.5f, 0.5f, 1, 1 } }).release());
    src->SG_LFO_SHAPE->push_back(
        make_store({ { 0, 1, 0.5f, 0.5f, 0.5f, 0 }, { 0.5f, 0, 0.5f, 0.5f, 1, 1 } }).release());
    src->SG_LFO_SHAPE->push_back(make_store({ { 0, 0.5f, 0.3f, 0.8f, 1, 0.5f } }).release());
    // Update_Morph comes first because it fills the start and end lists from the shapes, and the
    // morphed curve is then made from those pairs.
    src->Update_Morph();
    src->Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
    src->add_child(0, 0, 1, -1, 0.0f, false);
    src->deleted = 1;
    src->UNDO_LFO_SHAPE = new SG::ShapeList { make_store({ { 0, 0, 0.5f, 0.5f, 1, 1 } }).release() };

    SG copy(src.get());
    // The whole block is compared byte by byte, which also covers fields not named here. Padding
    // counts too, so the copy has to take the block as a whole and not field by field.
    EXPECT_EQ(0, std::memcmp(copy.data, src->data, sizeof(SG_Data)));
    EXPECT_NE(copy.data, src->data);
    EXPECT_STREQ(copy.data->SG_NAME, "Rate:LFO");
    EXPECT_EQ(copy.data->SG_FAST_CLASS, 7);
    EXPECT_EQ(copy.data->SG_LOOKUP_CACHE[1], 1);
    EXPECT_EQ(copy.deleted, 1);
    ASSERT_EQ(copy.shape_count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // Equal contents in different stores: both generators delete their own shapes, so a shared
        // pointer would be freed twice.
        EXPECT_NE((*copy.SG_LFO_SHAPE)[std::size_t(i)], (*src->SG_LFO_SHAPE)[std::size_t(i)]);
        EXPECT_EQ(describe(segs_of(*(*copy.SG_LFO_SHAPE)[std::size_t(i)])),
                  describe(segs_of(*(*src->SG_LFO_SHAPE)[std::size_t(i)])));
    }
    // Two pairs for three shapes: first with second, second with third.
    EXPECT_EQ(copy.SG_LFO_MORPH_START->size(), 2u);
    EXPECT_EQ(copy.SG_LFO_MORPH_END->size(), 2u);
    // Child records and the undo list stay behind although the source has both, while the deleted
    // flag is carried over.
    EXPECT_TRUE(copy.childs->empty());
    EXPECT_EQ(copy.UNDO_LFO_SHAPE, nullptr);

    // The copy holds the source's morphed curve (not the default line) and its cache key.
    EXPECT_EQ(describe(segs_of(*copy.SG_LFO_SHAPE_MORPHED)), describe(segs_of(*src->SG_LFO_SHAPE_MORPHED)));
    EXPECT_EQ(copy.last_morph_position, src->last_morph_position);
    EXPECT_EQ(copy.last_shape_count, src->last_shape_count);
    EXPECT_EQ(copy.morph_dirty, src->morph_dirty);
    // Position, shape count and dirty flag match the source, so the first update on the copy must
    // return the store it already holds, with the same contents.
    KALP_SHAPE_Store* before = copy.SG_LFO_SHAPE_MORPHED;
    EXPECT_EQ(copy.Update_SG_LFO_SHAPE_MORPHED(nullptr, false), before);
    EXPECT_EQ(describe(segs_of(*copy.SG_LFO_SHAPE_MORPHED)), describe(segs_of(*src->SG_LFO_SHAPE_MORPHED)));

    // The copy is independent: deleting the source leaves it intact.
    src.reset();
    EXPECT_EQ(copy.shape_count(), 3);
    // Half way between the line and the V: a falling piece to (0.25, 0), then a straight rise.
    EXPECT_NEAR(copy.SG_LFO_SHAPE_MORPHED->get_value_at_X_Position(0.625f, &evaluator()), 0.5f, 1e-6f);
    // The low point is the mean of (0, 0) on the line and (0.5, 0) on the V. From there the rise
    // to (1, 1) reaches (0.625 - 0.25) / 0.75 = 0.5, the value checked above.
    EXPECT_NEAR(copy.SG_LFO_SHAPE_MORPHED->get_value_at_X_Position(0.25f, &evaluator()), 0.0f, 1e-6f);
}

TEST(ShapeGenerator, CopyOfAGeneratorWithoutShapes)
{
    auto src = make_sg();
    // With no shapes there are no pairs to morph either. The update must still return a usable
    // curve and not null, since the result is dereferenced directly.
    src->clear_SG_LFO_SHAPE();
    src->Update_Morph();
    SG copy(src.get());
    EXPECT_EQ(copy.shape_count(), 0);
    KALP_SHAPE_Store* m = copy.Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
    EXPECT_TRUE(well_formed(*m));
}

TEST(ShapeGenerator, FollowCurveIsAnIndependentCopy)
{
    auto sg = make_sg();
    sg->clear_SG_LFO_SHAPE();
    // The caller owns the returned store and has to delete it. With an empty shape list the result
    // is the default straight line, so callers get a curve in that case too.
    std::unique_ptr<KALP_SHAPE_Store> c(sg->get_Current_Follow_Curve());
    expect_segments_near(*c, { { 0, 0, 0.5f, 0.5f, 1, 1 } }, 0.0f);
    sg->SG_LFO_SHAPE->push_back(make_store({ { 0, 0.2f, 0.1f, 0.9f, 1, 0.7f } }).release());
    std::unique_ptr<KALP_SHAPE_Store> d(sg->get_Current_Follow_Curve());
    expect_segments_near(*d, { { 0, 0.2f, 0.1f, 0.9f, 1, 0.7f } }, 0.0f);
    EXPECT_NE(d.get(), (*sg->SG_LFO_SHAPE)[0]);
    sg.reset();
    EXPECT_EQ(d->size(), 1);
}

TEST(ShapeGenerator, ClearingListsSkipsNullEntries)
{
    auto sg = make_sg();
    sg->SG_LFO_SHAPE->push_back(nullptr);
    // The start list now has one entry more than the end list, so each clear has to go by the
    // length of its own list.
    sg->SG_LFO_MORPH_START->push_back(nullptr);
    sg->clear_SG_LFO_SHAPE();
    sg->clear_SG_LFO_MORPH_START();
    sg->clear_SG_LFO_MORPH_END();
    EXPECT_NE(sg->SG_LFO_SHAPE, nullptr);
    EXPECT_TRUE(sg->SG_LFO_SHAPE->empty());
    EXPECT_TRUE(sg->SG_LFO_MORPH_START->empty());
}

TEST(ShapeGenerator, DestructionFreesEverythingOwned)
{
    // Run under the address/leak sanitizer build: every owned list, shape, pair, display curve and
    // pending copy goes with the generator.
    SG* sg = SG::create_new();
    sg->SG_LFO_SHAPE->push_back(make_store({ { 0, 0, 0.5f, 0.5f, 0.3f, 1 }, { 0.3f, 1, 0.5f, 0.5f, 1, 0 } }).release());
    sg->Update_Morph();
    sg->Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
    sg->add_child(1, 0, 2, 3, 0.1f, false);
    // The list itself is allocated as well as the store in it, so the generator has to delete
    // both.
    sg->UNDO_LFO_SHAPE = new SG::ShapeList { make_store({ { 0, 0, 0.5f, 0.5f, 1, 1 } }).release() };
    sg->SG_DISPLAY_SHAPE = make_store({ { 0, 0, 0.5f, 0.5f, 1, 1 } }).release();
    sg->pending_mix_copy = make_store({ { 0, 0, 0.5f, 0.5f, 1, 1 } }).release();
    delete sg;

    // A shell that never got lists or a block.
    delete new SG();

    // init_SG twice does not leak the first set of lists.
    SG* again = SG::create_new();
    again->add_child(0, 0, 0, 0, 0.0f, true);
    // The second init has to free the child record and the first lists before making new ones, and
    // it ends in the fresh state: one shape, no children.
    again->init_SG();
    EXPECT_EQ(again->shape_count(), 1);
    EXPECT_TRUE(again->childs->empty());
    delete again;
}

TEST(ShapeGenerator, TextFieldsTruncateOnCharacterBoundaries)
{
    char field[SG_TEXT_SIZE];
    // Filling the field with 'x' leaves no zero byte behind, so a missing terminator cannot go
    // unnoticed.
    std::memset(field, 'x', sizeof(field));
    SG_set_text(field, "Cutoff:Filter");
    EXPECT_STREQ(field, "Cutoff:Filter");

    const std::string longer(300, 'a');
    // 300 bytes are cut to 127, which leaves the last byte of the field for the terminator.
    SG_set_text(field, longer.c_str());
    EXPECT_EQ(std::strlen(field), 127u);
    EXPECT_EQ(field[127], '\0');

    // 126 ASCII bytes then a 3-byte character: it does not fit whole, so it is dropped whole.
    char utf8[130];
    // 126 + 3 bytes of text and the terminator fill the 130 bytes exactly. A plain cut at 127
    // would keep one byte of the euro sign and leave invalid UTF-8, so the length must drop to
    // 126.
    std::memset(utf8, 'b', 126);
    std::memcpy(utf8 + 126, "\xE2\x82\xAC", 4); // euro sign and the NUL
    SG_set_text(field, utf8);
    EXPECT_EQ(std::strlen(field), 126u);

    // Null counts as empty text: the old contents are cleared and not kept.
    SG_set_text(field, nullptr);
    EXPECT_EQ(field[0], '\0');
}
