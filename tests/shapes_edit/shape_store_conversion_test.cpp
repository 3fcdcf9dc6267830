// Conversions between stored curves and editable shapes, the evaluator's lookups on editable segments,
// and the template pencils' tool state.
#include "KALP_SHAPE.h"
#include "KALP_SHAPE_Store.h"
#include "SHAPE_DRAW_Data.h"
#include "fast_Bezier.h"
#include "shape_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

using namespace shape_test;

namespace
{
// Copies each row field by field into the fixture's segment type, keeping the order start point,
// c1, c2, end point. The returned pointer owns the store.
std::unique_ptr<KALP_SHAPE_Store> store_of(const std::vector<Row>& rows)
{
    std::vector<tessmar_test::Seg> segs;
    for (const Row& r : rows)
        segs.push_back({ r.x1, r.y1, r.c1, r.c2, r.x2, r.y2 });
    return tessmar_test::make_store(segs);
}
} // namespace

// Goes from store to shape and back to a second store, then compares the result with the rows that
// built the first one.
TEST(KalpShapeStoreConversion, RoundTripKeepsSegmentsAndCurveSettings)
{
    // The middle row has no width: it drops from 0.8 to 0.2 at x = 0.3. A conversion that left out
    // zero-width segments would fail the count of 3.
    const std::vector<Row> rows = { { 0, 0.1f, 0.2f, 0.9f, 0.3f, 0.8f },
                                    { 0.3f, 0.8f, 0.5f, 0.5f, 0.3f, 0.2f },
                                    { 0.3f, 0.2f, 0.7f, 0.1f, 1, 0.6f } };
    auto store = store_of(rows);
    store->LI = true;
    store->ST = 0.25f;
    store->SP = 3.0f;
    // Set here so the check at the end means something: the editable shape does not carry this
    // value, so the second store reads 0.
    store->extra_values[3] = 1.0f;

    KALP_SHAPE shape;
    // The conversion must clear the target first; appending would give 4 segments instead of 3.
    shape.push_segment(new KALP_SHAPE_SEGMENT(0.5f, 0.5f, 0.5f, 0.5f, 0.6f, 0.6f)); // replaced
    store->update_to_SHAPE(&shape);
    ASSERT_EQ(shape.get_segment_count(), 3);
    EXPECT_TRUE(shape.linked);
    EXPECT_EQ(shape.ST, 0.25f);
    EXPECT_EQ(shape.SP, 3.0f);
    // dy is derived, 0.2 - 0.8 = -0.6 for the vertical drop, so the conversion has to fill it in
    // as well as the six plain values.
    EXPECT_FLOAT_EQ(shape.segments[1]->dy, -0.6f);

    KALP_SHAPE_Store back(&shape);
    ASSERT_EQ(back.size(), 3);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The two types number their points differently: x0/y0 and x1/y1 here are x1/y1 and x2/y2
        // in a row. Comparison is exact because in-range values must pass through unchanged.
        const KALP_SHAPE_SEGMENT_Store& s = *(*back.segments)[i];
        EXPECT_EQ(s.x0, rows[i].x1);
        EXPECT_EQ(s.y0, rows[i].y1);
        EXPECT_EQ(s.c1, rows[i].c1);
        EXPECT_EQ(s.c2, rows[i].c2);
        EXPECT_EQ(s.x1, rows[i].x2);
        EXPECT_EQ(s.y1, rows[i].y2);
    }
    EXPECT_TRUE(back.LI);
    EXPECT_EQ(back.ST, 0.25f);
    EXPECT_EQ(back.SP, 3.0f);
    EXPECT_EQ(back.extra_values[3], 0.0f);

    // Both forms give the same curve.
    fast_Bezier* fb = evaluator();
    for (float x = 0.0f; x <= 1.0f; x += 0.01f)
        EXPECT_FLOAT_EQ(shape.get_value_at_X_Position(x, fb), back.get_value_at_X_Position(x, fb)) << x;
}

// Covers stored values that are out of range or not finite, null entries in the segment list, and
// a null shape in both directions.
TEST(KalpShapeStoreConversion, UntrustedStoreValuesAreClampedAndGapsSkipped)
{
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    auto store = store_of({ { 0, 1.5f, nan_f, -2.0f, 0.5f, 0.4f }, { 0.5f, 0.4f, 0.5f, 0.5f, 1.0f, 0.3f } });
    // The null lands between the two real segments, so the loop has to step over it and still
    // convert what follows, giving 2 segments.
    store->segments->insert(store->segments->begin() + 1, nullptr);
    KALP_SHAPE shape;
    store->update_to_SHAPE(&shape);
    ASSERT_EQ(shape.get_segment_count(), 2);
    // Out-of-range values go to the nearest bound (1.5 to 1, -2 to 0), while NaN has no nearest
    // bound and becomes the middle value 0.5.
    EXPECT_EQ(shape.segments[0]->y1, 1.0f);
    EXPECT_EQ(shape.segments[0]->c1, 0.5f);
    EXPECT_EQ(shape.segments[0]->c2, 0.0f);
    EXPECT_TRUE(is_valid_shape(shape));

    // Passes simply by returning: a null target must not be dereferenced.
    store->update_to_SHAPE(nullptr);
    // The cast selects the constructor taking a shape pointer. With null it must give an empty
    // store with its default settings.
    KALP_SHAPE_Store empty(static_cast<KALP_SHAPE*>(nullptr));
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.SP, 1.0f);
    EXPECT_FALSE(empty.LI);
}

// Checks that the lookups taking a segment agree with the one taking plain numbers, then their
// range limits and their handling of a bad curve value.
TEST(KalpShapeStoreConversion, EvaluatorLookupsOnEditableSegments)
{
    fast_Bezier* fb = evaluator();
    KALP_SHAPE_SEGMENT bent(0.2f, 0.1f, 0.8f, 0.3f, 0.7f, 0.9f);
    for (float x : { 0.25f, 0.4f, 0.65f })
    {
        SCOPED_TRACE(x);
        // The arguments are x, both x ends, both y ends, c1, c2, then the width 0.7 - 0.2 = 0.5
        // and the height 0.9 - 0.1 = 0.8. This form returns the final y.
        const float absolute = fb->get_Y_01_from_X_01_DATA(x, 0.2f, 0.7f, 0.1f, 0.9f, 0.8f, 0.3f, 0.5f, 0.8f);
        // The segment forms return the fraction of the rise, so y1 + dy * fraction brings them to
        // the same scale.
        EXPECT_NEAR(0.1f + 0.8f * fb->get_Y_01_from_X_01(&bent, x), absolute, 1e-6);
        EXPECT_NEAR(0.1f + 0.8f * fb->get_Y_01_from_X_01_for_testing_mouse(&bent, x), absolute, 1e-6);
    }
    // The mouse variant accepts x1 <= x < x2 and answers -1 elsewhere. The start 0.2 therefore
    // gives fraction 0, while the end 0.7 already counts as outside.
    EXPECT_EQ(fb->get_Y_01_from_X_01_for_testing_mouse(&bent, 0.7f), -1.0f);
    EXPECT_EQ(fb->get_Y_01_from_X_01_for_testing_mouse(&bent, 0.2f), 0.0f);
    EXPECT_EQ(fb->get_Y_01_from_X_01_for_testing_mouse(&bent, 0.1f), -1.0f);

    bent.c1 = std::numeric_limits<float>::infinity();
    // The return value is ignored on purpose; what matters is that the lookup writes 0.5 back into
    // the segment in place of the infinite c1.
    fb->get_Y_01_from_X_01(&bent, 0.3f);
    EXPECT_EQ(bent.c1, 0.5f);
    KALP_SHAPE_SEGMENT straight(0.0f, 0.2f, 0.4f, 0.4f, 1.0f, 0.6f);
    // Equal c1 and c2 give a straight line here, so the fraction equals x. The height would be 0.2
    // + 0.4 * 0.3 = 0.32, which is not what is returned.
    EXPECT_FLOAT_EQ(fb->get_Y_01_from_X_01(&straight, 0.3f), 0.3f);
}

TEST(ShapeDrawData, DefaultTemplateIsAJumpAndAFall)
{
    SHAPE_DRAW_Data tools;
    // This reference is read again after the update below, so update_from_current_tools has to
    // change the template in place rather than replace the object.
    const KALP_SHAPE& t = *tools.template_shape;
    ASSERT_EQ(t.get_segment_count(), 3);
    EXPECT_EQ(t.segments[0]->x1, 0.0f);
    EXPECT_EQ(t.segments[0]->x2, 0.0f);
    EXPECT_EQ(t.segments[0]->y2, 1.0f);
    EXPECT_EQ(t.segments[1]->x2, 1.0f);
    EXPECT_EQ(t.segments[1]->y2, 0.0f);
    EXPECT_EQ(t.segments[2]->x1, 1.0f);

    // Lengths adding up to more than the step shrink together.
    tools.attack_length = 0.6f;
    // The sum is 1.5, so both lengths are divided by it: the rise ends at 0.6 / 1.5 = 0.4 and the
    // fall at 1.0. The c1 of 1.4 is clamped to 1.
    tools.decay_length = 0.9f;
    tools.attack_c1 = 1.4f;
    tools.update_from_current_tools();
    EXPECT_FLOAT_EQ(t.segments[0]->x2, 0.4f);
    EXPECT_FLOAT_EQ(t.segments[1]->x2, 1.0f);
    EXPECT_EQ(t.segments[0]->c1, 1.0f);
}

// A store with exactly three segments is rewritten and returned as the same pointer; one with
// another count is replaced by a new store.
TEST(ShapeDrawData, StoreFromToolReusesAThreeSegmentStore)
{
    SHAPE_DRAW_Data tools;
    tools.attack_length = 0.25f;
    tools.decay_length = 0.5f;
    tools.decay_c2 = 0.9f;
    auto* three = new KALP_SHAPE_Store();
    for (int i = 0; i < 3; ++i)
        three->push_segment(new KALP_SHAPE_SEGMENT_Store(0, 0, 0.1f, 0.1f, 1, 1));
    three->ST = 0.4f;
    KALP_SHAPE_Store* same = tools.get_store_shape_from_tool(three);
    ASSERT_EQ(same, three);
    // Rise 0 to 0.25, fall 0.25 to 0.25 + 0.5 = 0.75, and the third segment takes what is left of
    // the step.
    EXPECT_EQ((*same->segments)[0]->x1, 0.25f);
    EXPECT_EQ((*same->segments)[1]->x0, 0.25f);
    EXPECT_EQ((*same->segments)[1]->x1, 0.75f);
    EXPECT_EQ((*same->segments)[1]->c2, 0.9f);
    EXPECT_EQ((*same->segments)[2]->x0, 0.75f);
    EXPECT_EQ((*same->segments)[2]->c1, 0.1f); // the rest keeps its own values
    EXPECT_EQ(same->ST, 0.4f);
    delete same;

    auto* two = new KALP_SHAPE_Store();
    two->push_segment(new KALP_SHAPE_SEGMENT_Store());
    two->push_segment(new KALP_SHAPE_SEGMENT_Store());
    // Ownership of the argument passes to the call, so only the returned store may be used or
    // freed afterwards.
    std::unique_ptr<KALP_SHAPE_Store> fresh(tools.get_store_shape_from_tool(two)); // `two` is deleted
    ASSERT_EQ(fresh->size(), 3);
    EXPECT_EQ((*fresh->segments)[2]->x1, 1.0f);
}

namespace
{
// On this line y equals x, so a spot that an edit left alone reads back its own x.
KALP_SHAPE diagonal()
{
    return make_shape_rows({ { 0, 0, 0.5f, 0.5f, 1, 1 } });
}
} // namespace

TEST(ShapeDrawData, DecayAndFlatSteps)
{
    fast_Bezier* fb = evaluator();
    SHAPE_DRAW_Data tools;
    KALP_SHAPE decay = diagonal();
    // Step 1 of 4 covers 0.25 to 0.5. The default template jumps to 0.8 and falls to 0, so
    // halfway, at 0.375, it reads 0.4.
    tools.Insert_Step(1, 0.8f, -1, -1, -1, -1, fb, 1, 0, &decay, 4);
    EXPECT_TRUE(is_valid_shape(decay));
    EXPECT_NEAR(decay.get_value_at_X_Position(0.25f, fb), 0.8f, 1e-6);
    EXPECT_NEAR(decay.get_value_at_X_Position(0.375f, fb), 0.4f, 1e-6);
    // Just before the step's end the fall still has 0.8 * 0.0001 / 0.25 = 0.00032 left, hence the
    // wider tolerance. At 0.5 itself the old diagonal applies again.
    EXPECT_NEAR(decay.get_value_at_X_Position(0.4999f, fb), 0.0f, 1e-3);
    EXPECT_NEAR(decay.get_value_at_X_Position(0.5f, fb), 0.5f, 1e-6);
    EXPECT_NEAR(decay.get_value_at_X_Position(0.2f, fb), 0.2f, 1e-6);
    for (const auto& s : decay.segments)
        if (s->x1 >= 0.25f && s->x2 <= 0.5f)
        {
            EXPECT_EQ(s->highlight_start, 1.0f);
        }

    // With neither rise nor fall the template holds its level, so step 2 of 4 reads 0.3 from 0.5
    // up to 0.75.
    tools.attack_length = 0.0f;
    tools.decay_length = 0.0f;
    tools.update_from_current_tools();
    KALP_SHAPE flat = diagonal();
    tools.Insert_Step(2, 0.3f, -1, -1, -1, -1, fb, 1, 0, &flat, 4);
    EXPECT_NEAR(flat.get_value_at_X_Position(0.5f, fb), 0.3f, 1e-6);
    EXPECT_NEAR(flat.get_value_at_X_Position(0.7f, fb), 0.3f, 1e-6);
    EXPECT_TRUE(is_valid_shape(flat));

    // Step and grid outside their ranges are clamped.
    tools.attack_length = 0.0f;
    tools.decay_length = 1.0f;
    tools.update_from_current_tools();
    KALP_SHAPE clamped = diagonal();
    // The grid is limited to 64 and the step to its last index 63, so the peak of the jump is
    // found at 63/64.
    tools.Insert_Step(99, 0.6f, -1, -1, -1, -1, fb, 1, 0, &clamped, 1000);
    EXPECT_NEAR(clamped.get_value_at_X_Position(63.0f / 64.0f, fb), 0.6f, 1e-5);
    EXPECT_TRUE(is_valid_shape(clamped));
}

TEST(ShapeDrawData, ControlShiftsMoveTheRiseAndFall)
{
    fast_Bezier* fb = evaluator();
    SHAPE_DRAW_Data tools;
    tools.attack_length = 0.5f;
    tools.decay_length = 0.5f;
    tools.update_from_current_tools();
    KALP_SHAPE target = diagonal();
    // The four values after the peak are c1 and c2 of the rise, then c1 and c2 of the fall. A pair
    // takes effect only when neither of its values is negative.
    tools.Insert_Step(0, 1.0f, 0.7f, 0.3f, -1.0f, 0.9f, fb, 1, 0, &target, 2);
    // Step 0 of 2: rise over 0 .. 0.25, fall over 0.25 .. 0.5.
    const KALP_SHAPE_SEGMENT* rise = nullptr;
    const KALP_SHAPE_SEGMENT* fall = nullptr;
    // Exact comparison works because 0.25 and 0.5 have exact float forms.
    for (const auto& s : target.segments)
    {
        if (s->x1 == 0.0f && s->x2 == 0.25f)
            rise = s.get();
        if (s->x1 == 0.25f && s->x2 == 0.5f)
            fall = s.get();
    }
    ASSERT_NE(rise, nullptr);
    ASSERT_NE(fall, nullptr);
    EXPECT_FLOAT_EQ(rise->c1, 0.7f);
    EXPECT_FLOAT_EQ(rise->c2, 0.3f);
    EXPECT_FLOAT_EQ(fall->c1, 0.5f); // one shift negative: the pair stays
    EXPECT_FLOAT_EQ(fall->c2, 0.5f);
}

TEST(ShapeDrawData, PeakOnGridWrapsRoundTheEnd)
{
    fast_Bezier* fb = evaluator();
    SHAPE_DRAW_Data tools;
    tools.peak_on_grid = true;
    tools.attack_length = 0.5f;
    tools.decay_length = 0.5f;
    tools.update_from_current_tools();
    KALP_SHAPE target = diagonal();
    // The rise takes half of the 0.25 wide step. Putting the peak at 0 would start it at -0.125,
    // so it wraps to 0.875 .. 1 and the fall stays at the front.
    tools.Insert_Step(0, 0.8f, -1, -1, -1, -1, fb, 1, 0, &target, 4);
    EXPECT_TRUE(is_valid_shape(target));
    // The fall's end is expected slightly beyond 0.125, so the search below uses this sum with a
    // tight tolerance instead of an exact match.
    const float e = 0.125f + 0.0000025f;
    bool rise_found = false;
    bool tail_end_found = false;
    for (const auto& s : target.segments)
    {
        rise_found = rise_found || (s->x1 == 0.875f && s->x2 == 1.0f && s->y1 == 0.0f && s->y2 == 0.8f);
        tail_end_found = tail_end_found || std::fabs(s->x2 - e) < 1e-7f;
    }
    EXPECT_TRUE(rise_found);
    EXPECT_TRUE(tail_end_found);
    EXPECT_NEAR(target.get_value_at_X_Position(0.0f, fb), 0.8f, 1e-6); // the peak sits on the grid line
    EXPECT_NEAR(target.get_value_at_X_Position(0.9375f, fb), 0.4f, 1e-6);
    EXPECT_NEAR(target.get_value_at_X_Position(e / 2, fb), 0.4f, 1e-4);
    EXPECT_NEAR(target.get_value_at_X_Position(0.5f, fb), 0.5f, 1e-6);

    // Without wrapping the step just moves left.
    KALP_SHAPE inner = diagonal();
    // Step 2 starts at 0.5, which becomes the peak; the rise runs from 0.375, so 0.4375 is halfway
    // up and reads 0.4.
    tools.Insert_Step(2, 0.8f, -1, -1, -1, -1, fb, 1, 0, &inner, 4);
    EXPECT_NEAR(inner.get_value_at_X_Position(0.5f, fb), 0.8f, 1e-6);
    EXPECT_NEAR(inner.get_value_at_X_Position(0.4375f, fb), 0.4f, 1e-6);
    EXPECT_TRUE(is_valid_shape(inner));
}

TEST(ShapeDrawData, RepeatsSplitTheStepWithRisingPeaks)
{
    fast_Bezier* fb = evaluator();
    SHAPE_DRAW_Data tools; // DECAY: jump up, fall to 0
    KALP_SHAPE target = diagonal();
    tools.Insert_Step(1, 0.5f, -1, -1, -1, -1, fb, 3.0f, 0.3f, &target, 4);
    EXPECT_TRUE(is_valid_shape(target));
    const float w = 0.25f / 3.0f;
    // Each repeat adds 0.3 to the peak: 0.5, 0.8, then 1.1, which is limited to 1.
    const float peaks[] = { 0.5f, 0.8f, 1.0f };
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        const float start = 0.25f + w * static_cast<float>(k);
        // Sampled just after the jump, where the fall has lost about 0.0001 / w = 0.12 % of the
        // peak, well within the tolerance.
        EXPECT_NEAR(target.get_value_at_X_Position(start + 0.0001f, fb), peaks[k], 3e-3);
        EXPECT_NEAR(target.get_value_at_X_Position(start + w / 2, fb), peaks[k] / 2, 3e-3);
    }

    // Absurd repeat counts are bounded and never break the shape.
    for (float repeats : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e9f })
    {
        KALP_SHAPE many = diagonal();
        tools.Insert_Step(0, 0.5f, -1, -1, -1, -1, fb, repeats, 0.1f, &many, 2);
        EXPECT_TRUE(is_valid_shape(many));
    }
}

// An empty shape must stay empty instead of gaining a step, and a null target must be ignored.
TEST(ShapeDrawData, NothingToDrawOn)
{
    SHAPE_DRAW_Data tools;
    KALP_SHAPE empty;
    tools.Insert_Step(0, 0.5f, -1, -1, -1, -1, evaluator(), 1, 0, &empty, 4);
    EXPECT_EQ(empty.get_segment_count(), 0);
    tools.Insert_Step(0, 0.5f, -1, -1, -1, -1, evaluator(), 1, 0, nullptr, 4);
}

TEST(ShapeDrawData, CopiesTakeEveryFieldAndOwnTheirTemplate)
{
    // Flattens a template into plain arrays so that two shapes can be compared by value, whatever
    // objects hold them.
    auto rows_of = [](const KALP_SHAPE& shape)
    {
        std::vector<std::array<float, 6>> rows;
        for (const auto& s : shape.segments)
            rows.push_back({ s->x1, s->y1, s->c1, s->c2, s->x2, s->y2 });
        return rows;
    };
    // Lists the fields by hand; a field added to SHAPE_DRAW_Data has to be added here too, or a
    // copy that forgets it goes unnoticed.
    auto same_fields = [](const SHAPE_DRAW_Data& a, const SHAPE_DRAW_Data& b)
    {
        return a.peak_on_grid == b.peak_on_grid && a.attack_length == b.attack_length && a.attack_c1 == b.attack_c1 &&
               a.attack_c2 == b.attack_c2 && a.decay_length == b.decay_length && a.decay_c1 == b.decay_c1 &&
               a.decay_c2 == b.decay_c2;
    };
    SHAPE_DRAW_Data source;
    source.peak_on_grid = true;
    // The six numbers all differ, so a copy that mixes up two of them fails.
    source.attack_length = 0.25f;
    source.attack_c1 = 0.1f;
    source.attack_c2 = 0.2f;
    source.decay_length = 0.5f;
    source.decay_c1 = 0.7f;
    source.decay_c2 = 0.9f;
    source.update_from_current_tools();
    const auto source_rows = rows_of(*source.template_shape);

    SHAPE_DRAW_Data copied(source);
    // Starts with a default template of its own, so assignment has to replace existing content,
    // unlike the copy constructor above.
    SHAPE_DRAW_Data assigned;
    assigned = source;
    for (SHAPE_DRAW_Data* c : { &copied, &assigned })
    {
        EXPECT_TRUE(same_fields(*c, source));
        ASSERT_NE(c->template_shape, nullptr);
        EXPECT_NE(c->template_shape.get(), source.template_shape.get());
        EXPECT_EQ(rows_of(*c->template_shape), source_rows);
    }
    // A copy's template is its own.
    copied.attack_length = 0.0f;
    copied.update_from_current_tools();
    EXPECT_EQ(rows_of(*source.template_shape), source_rows);

    auto& self = assigned;
    // Self-assignment must leave the template intact; releasing it before reading from the source
    // would lose the rows.
    self = self;
    ASSERT_NE(assigned.template_shape, nullptr);
    EXPECT_EQ(rows_of(*assigned.template_shape), source_rows);

    // No template in the source: the copy builds one from the fields.
    source.template_shape.reset();
    // The fields have not changed since source_rows was taken, so a template built from them must
    // have the same rows.
    const SHAPE_DRAW_Data rebuilt(source);
    EXPECT_TRUE(same_fields(rebuilt, source));
    ASSERT_NE(rebuilt.template_shape, nullptr);
    EXPECT_EQ(rows_of(*rebuilt.template_shape), source_rows);
}
