// Random shapes through random sequences of editing operations: after every operation (and the repair
// pass wherever the editor runs one after it) the shape is well formed and converts to a valid curve
// store.
#include "KALP_SHAPE.h"
#include "KALP_SHAPE_Store.h"
#include "SHAPE_DRAW_Data.h"
#include "fast_Bezier.h"
#include "shape_test_util.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace shape_test;

namespace
{
::testing::AssertionResult is_valid_store(const KALP_SHAPE_Store& store)
{
    // An empty store counts as a failure here, so this check fits only shapes that have at least
    // one segment.
    if (store.segments == nullptr || store.segments->empty())
        return ::testing::AssertionFailure() << "no segments";
    // NaN fails the range comparisons as well, because comparing with it is false. isfinite states
    // the requirement openly.
    auto in01 = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
    const auto& segs = *store.segments;
    for (size_t i = 0; i < segs.size(); ++i)
    {
        const KALP_SHAPE_SEGMENT_Store* s = segs[i];
        if (s == nullptr)
            return ::testing::AssertionFailure() << "null segment " << i;
        // The stored segment names its start x0, y0 and its end x1, y1, whereas in the editable
        // segment x1, y1 is the start. Take care when moving code between the two.
        for (float v : { s->x0, s->y0, s->c1, s->c2, s->x1, s->y1 })
            if (!in01(v))
                return ::testing::AssertionFailure() << "segment " << i << " holds " << v;
        // Equal x values pass, because a vertical jump is a legal segment of zero width.
        if (s->x1 < s->x0)
            return ::testing::AssertionFailure() << "segment " << i << " runs backwards";
        // The comparison is exact: neighbours must hold the same float, since even a tiny gap
        // would leave positions belonging to no segment. Heights at the join are not compared.
        if (i + 1 < segs.size() && segs[i + 1]->x0 != s->x1)
            return ::testing::AssertionFailure() << "x gap after segment " << i;
    }
    if (segs.front()->x0 != 0.0f || segs.back()->x1 != 1.0f)
        return ::testing::AssertionFailure() << "does not span 0..1";
    return ::testing::AssertionSuccess();
}

// Builds random shapes and applies random operations to them, all drawn from one generator.
// Adding, removing or reordering a draw therefore changes everything after it for the same seed. A
// seed repeats a run only with the same build tools, because the standard leaves the
// distributions' algorithms and the order of argument evaluation open.
class Random_Editor
{
public:
    explicit Random_Editor(unsigned seed)
        : rng(seed)
    {
    }

    float uniform(float lo = 0.0f, float hi = 1.0f) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(float p) { return uniform() < p; }

    // A unit value, now and then out of range or not a number.
    float value()
    {
        // Six of the twenty outcomes are special, so about 30 percent of the values are awkward.
        // Exact 0 and 1 have their own cases because a continuous draw would hardly ever hit them.
        switch (integer(0, 19))
        {
            case 0:
                return std::numeric_limits<float>::quiet_NaN();
            case 1:
                return std::numeric_limits<float>::infinity();
            case 2:
                return uniform(-2.0f, 0.0f);
            case 3:
                return uniform(1.0f, 3.0f);
            case 4:
                return 0.0f;
            case 5:
                return 1.0f;
            default:
                return uniform();
        }
    }

    KALP_SHAPE random_shape()
    {
        // The number of segments. The two ends are there from the start and the loop adds n - 1
        // inner positions, so n = 1 leaves a single segment from 0 to 1.
        const int n = integer(1, 10);
        std::vector<float> xs = { 0.0f, 1.0f };
        // One time in five an earlier inner position is repeated, which gives a vertical after
        // sorting. Entries 0 and 1 are the ends, so the choice starts at 2, and the size test
        // keeps the range of integer() from being empty.
        for (int i = 1; i < n; ++i)
            xs.push_back(chance(0.2f) && xs.size() > 2
                             ? xs[static_cast<size_t>(integer(2, static_cast<int>(xs.size()) - 1))]
                             : uniform());
        // Sorting has to wait until the loop is done, because the loop relies on the two ends
        // staying at entries 0 and 1.
        std::sort(xs.begin(), xs.end());
        KALP_SHAPE shape;
        float y = uniform();
        for (size_t i = 0; i + 1 < xs.size(); ++i)
        {
            // One segment in five is level. The end height is carried on as the next start, so the
            // heights join without a repair.
            const float next = chance(0.2f) ? y : uniform();
            const float c1 = uniform();
            // Equal fractions put the handle on the line between the two ends, which makes the
            // segment straight. Without this rule nearly all segments would be curved.
            const float c2 = chance(0.4f) ? c1 : uniform();
            shape.push_segment(new KALP_SHAPE_SEGMENT(xs[i], y, c1, c2, xs[i + 1], next));
            y = next;
        }
        // Only the flag is set. Unlike link_unlink this does not copy the last height to the first
        // point, so a linked shape may start out with different end heights.
        shape.linked = chance(0.2f);
        return shape;
    }

    // Applies one random operation; returns its name.
    std::string apply(KALP_SHAPE& shape, SHAPE_DRAW_Data& tools, fast_Bezier* fb)
    {
        // Taken before the operation. Most index draws below run from -1 to n, one step outside on
        // each side, so refusals are exercised too.
        const int n = shape.get_segment_count();
        // Each number has the same chance, so the drags, which own two cases, come up twice as
        // often as the others. The test checks the shape straight after this call, so a branch
        // whose operation relies on a later repair has to run that repair itself.
        switch (integer(0, 19))
        {
            case 0:
            {
                const int i = integer(-1, n);
                float x = value();
                // A free x would mostly miss the chosen segment and be refused. Four times in five
                // it is replaced by a position inside, such as 0.2 + 0.5 * 0.4 = 0.4. The index
                // tests come first because they guard the access.
                if (i >= 0 && i < n && chance(0.8f))
                    x = shape.segments[static_cast<size_t>(i)]->x1 +
                        uniform() * shape.segments[static_cast<size_t>(i)]->dx;
                shape.insert_point_in_segment(i, x, value(), true);
                return "insert point";
            }
            case 1:
                shape.remove_point_X1(integer(-1, n + 1));
                return "remove point";
            case 2:
                shape.Chop_Segment(value(), fb);
                return "chop";
            case 3:
                shape.link_unlink(integer(-1, n), chance(0.5f));
                return "link";
            case 4:
                shape.Repare_in_case_lot_of_point_mess(chance(0.5f));
                return "repair";
            case 5:
            {
                // The results are left unread. What counts here is that a hit test with odd
                // positions or tiny sizes leaves the shape valid.
                float hx, hy;
                int index;
                shape.get_X_Y_From_shape(value(), value(), uniform(0, 800), uniform(0, 800), &hx, &hy, &index, fb,
                                         chance(0.3f), uniform(0, 4));
                return "hit test";
            }
            case 6:
            {
                // The last two values are width and height. Going down to -0.1 includes areas that
                // are turned inside out.
                const juce::Rectangle<float> r(uniform(-0.2f, 1.0f), uniform(-0.2f, 1.0f), uniform(-0.1f, 1.0f),
                                               uniform(-0.1f, 1.0f));
                shape.Selection_Point_Select(&r, chance(0.5f), chance(0.5f), false);
                return "select";
            }
            case 7:
            case 8:
            {
                const bool handle = integer(0, 1) == 1;
                const float w = uniform(0, 600), h = uniform(0, 600);
                // A drag start must come before the Drag calls, as it records what is grabbed. The
                // index may be out of range, and the moves that follow must cope with that.
                if (handle)
                    shape.Drag_Start_XC(integer(-1, n), w, h, uniform(0, 4));
                else
                    shape.Drag_Start_X1(integer(-1, n), w, h);
                const bool translate = chance(0.6f);
                // The stretch range comes from value(), so it can be reversed, outside 0..1 or not
                // a number.
                const float rs = value(), re = value();
                const float tilt = chance(0.5f) ? 0.0f : uniform(-3, 3);
                const int gx = integer(0, 9), gy = integer(0, 9);
                // The editor repeats each step so that chained selections settle. Point and handle moves
                // keep the shape whole by themselves; a stretch may pull points across unselected
                // neighbours outside its range, which the repair on release puts right.
                for (int step = 0; step < 4; ++step)
                {
                    // Moves reach 700 while the area is at most 600, so drags regularly leave the
                    // drawing area.
                    const float mx = uniform(-700, 700), my = uniform(-700, 700);
                    for (int k = 0; k < 3; ++k)
                        shape.Drag(mx, my, gx, gy, translate, rs, re, tilt, 0);
                }
                if (!translate)
                    shape.Repare_in_case_lot_of_point_mess(false);
                return handle ? "handle drag" : translate ? "point drag" : "stretch drag";
            }
            case 9:
                shape.draw_step_H(value(), value(), value(), fb);
                return "step pencil";
            case 10:
                shape.draw_step_Lin(value(), value(), value(), value(), fb);
                return "line pencil";
            case 11:
            {
                tools.peak_on_grid = chance(0.5f);
                // A length of exactly 0 is forced one time in five. Otherwise the two lengths go
                // up to 1.2 each, so together they can exceed a whole step.
                tools.attack_length = chance(0.2f) ? 0.0f : uniform(0, 1.2f);
                tools.decay_length = chance(0.2f) ? 0.0f : uniform(0, 1.2f);
                tools.attack_c1 = uniform();
                tools.decay_c2 = uniform();
                // The order matters to keep: first the fields, then this update, then the
                // insertion, so that the step is drawn with the settings just chosen.
                tools.update_from_current_tools();
                tools.Insert_Step(integer(-2, 70), value(), chance(0.5f) ? -1.0f : uniform(), uniform(),
                                  chance(0.5f) ? -1.0f : uniform(), uniform(), fb, uniform(0, 6), uniform(-0.5f, 0.5f),
                                  &shape, integer(0, 80));
                return "template pencil";
            }
            case 12:
            {
                // The constructor reports through ok whether the range could be copied. On refusal
                // the shape stays as it was. Otherwise the part is repaired before it takes the
                // shape's place.
                bool ok = false;
                KALP_SHAPE part(&shape, value(), value(), &ok);
                if (ok)
                {
                    part.Repare_in_case_lot_of_point_mess(false);
                    shape = std::move(part);
                }
                return "range copy";
            }
            case 13:
                // The count argument starts at -3, so zero and negative requests are covered.
                shape.SIMPLIFY(value(), value(), integer(-3, 40), chance(0.3f));
                return "simplify";
            case 14:
                shape.function_Normalize(value(), value());
                return "normalise";
            case 15:
                shape.function_DIV(fb);
                return "double";
            case 16:
                shape.do_Shift(chance(0.5f));
                return "roll";
            case 17:
                shape.Clean_Segment(false, false);
                return "clean";
            case 18:
            {
                KALP_SHAPE piece = random_shape();
                // The piece is repaired so that the insertion gets a well-formed source. The
                // insertion itself leaves the target unrepaired, hence the second repair on the
                // shape.
                piece.Repare_in_case_lot_of_point_mess(false);
                shape.insert_shape_STEP_no_repare(&piece, value(), value(), chance(0.5f));
                shape.Repare_in_case_lot_of_point_mess(false);
                return "template insertion";
            }
            default:
            {
                // The shape is converted and written back into itself, so whatever the store keeps
                // must be enough to rebuild a valid shape.
                KALP_SHAPE_Store store(&shape);
                store.update_to_SHAPE(&shape);
                return "store round trip";
            }
        }
    }

    std::mt19937 rng;
};
} // namespace

TEST(KalpShapeProperties, EveryOperationLeavesAValidCurve)
{
    fast_Bezier* fb = evaluator();
    // Shared by all seeds. The template pencil sets five of its fields before each use, but other
    // state may carry over from earlier seeds.
    SHAPE_DRAW_Data tools;
    for (unsigned seed = 1; seed <= 150; ++seed)
    {
        Random_Editor editor(seed);
        KALP_SHAPE shape = editor.random_shape();
        shape.Repare_in_case_lot_of_point_mess(false);
        // Checked before the first operation, so a bad starting shape is not blamed on an editing
        // step.
        ASSERT_TRUE(is_valid_shape(shape)) << "seed " << seed;
        for (int step = 0; step < 40; ++step)
        {
            // The operation runs before the trace exists, because the trace needs the name it
            // returns. A crash inside apply is therefore reported without seed and step.
            const std::string op = editor.apply(shape, tools, fb);
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + op);
            ASSERT_TRUE(is_valid_shape(shape));
            // A new store is built after each step, so an operation that leaves a shape the
            // conversion cannot handle is caught at once and not some steps later.
            KALP_SHAPE_Store store(&shape);
            ASSERT_TRUE(is_valid_store(store));
            // 0.125 is exact in binary, so the sum reaches 1.0 without rounding and both ends are
            // among the nine samples.
            for (float x = 0.0f; x <= 1.0f; x += 0.125f)
            {
                const float v = store.get_value_at_X_Position(x, fb);
                ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << x << " " << v;
            }
            if (shape.get_segment_count() > 2000)
                break; // doubling and repeats grow shapes; enough has been exercised
        }
    }
}

namespace
{
// run is a plain function pointer, so the lambdas in the table cannot capture anything. Whatever
// they need has to come in through the three arguments.
struct Named_Op
{
    const char* name;
    void (*run)(KALP_SHAPE&, SHAPE_DRAW_Data&, fast_Bezier*);
};

// Fixed arguments in place of random ones, so a failure here can be repeated directly. An entry
// added to this table runs on each degenerate shape without further changes.
const Named_Op every_operation[] = {
    { "insert point",
      [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.insert_point_in_segment(0, 0.5f, 0.5f, true); } },
    { "remove point", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.remove_point_X1(1); } },
    { "chop", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier* fb) { s.Chop_Segment(0.5f, fb); } },
    { "link", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.link_unlink(0, true); } },
    { "repair with merging",
      [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.Repare_in_case_lot_of_point_mess(true); } },
    { "hit test",
      [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier* fb)
      {
          // The outputs get defined values first, so a call that writes nothing, as may happen on
          // an empty shape, is not judged on uninitialised memory.
          float x = -1, y = -1;
          int index = -1;
          for (float px : { -1.0f, 0.0f, 0.5f, 1.0f, 2.0f })
              for (float py : { -1.0f, 0.0f, 0.5f, 1.0f, 2.0f })
              {
                  // One of the two sizes is 0. Dividing 0 by it would give NaN, which the next
                  // line would catch.
                  s.get_X_Y_From_shape(px, py, 300.0f, 0.0f, &x, &y, &index, fb, false, 1.0f);
                  // A failed ASSERT leaves only this lambda. The calling test goes on with its own
                  // checks.
                  ASSERT_FALSE(std::isnan(x) || std::isnan(y));
              }
      } },
    { "select and drag",
      [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*)
      {
          // Reaches from -1 to 2 in both directions, so points lying exactly on the border of the
          // unit square are well inside.
          const juce::Rectangle<float> all(-1.0f, -1.0f, 3.0f, 3.0f);
          s.Selection_Point_Select(&all, true, false, false);
          s.Drag_Start_X1(0, 200.0f, 200.0f);
          s.Drag(40.0f, -300.0f, 4, 4, true, 0, 0, 0, 0);
          // The second start replaces the point drag with a handle drag on the same selection. No
          // repair follows, so both moves must keep the shape valid themselves.
          s.Drag_Start_XC(0, 200.0f, 200.0f, 1.0f);
          // The pair returned by Drag must be finite even if the shape has no segment 0 to grab.
          const auto [c1, c2] = s.Drag(40.0f, -30.0f, 4, 4, true, 0, 0, 0, 0);
          ASSERT_TRUE(std::isfinite(c1) && std::isfinite(c2));
      } },
    { "stretch",
      [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*)
      {
          s.Drag_Start_X1(0, 100.0f, 100.0f);
          s.Drag(30.0f, 30.0f, 0, 0, false, 0.0f, 1.0f, 2.0f, 0);
          // A stretch may push points past each other, so it counts as complete only after this
          // repair.
          s.Repare_in_case_lot_of_point_mess(false);
      } },
    { "step pencil", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier* fb) { s.draw_step_H(0.25f, 0.5f, 0.7f, fb); } },
    { "line pencil",
      [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier* fb) { s.draw_step_Lin(0.25f, 0.5f, 0.3f, 0.7f, fb); } },
    { "template pencil", [](KALP_SHAPE& s, SHAPE_DRAW_Data& tools, fast_Bezier* fb)
      { tools.Insert_Step(1, 0.7f, -1, -1, -1, -1, fb, 2.0f, 0.1f, &s, 4); } },
    { "simplify", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.SIMPLIFY(0.0f, 1.0f, 32, true); } },
    { "normalise", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.function_Normalize(0.0f, 1.0f); } },
    { "double", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier* fb) { s.function_DIV(fb); } },
    { "roll right", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.do_Shift(true); } },
    { "roll left", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.do_Shift(false); } },
    { "clean", [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*) { s.Clean_Segment(false, false); } },
    { "range copy",
      [](KALP_SHAPE& s, SHAPE_DRAW_Data&, fast_Bezier*)
      {
          bool ok = false;
          KALP_SHAPE part(&s, 0.0f, 0.5f, &ok);
          // The repair comes before ok is read, so it is also tried on a part whose copy was
          // refused.
          part.Repare_in_case_lot_of_point_mess(false);
          if (ok)
              s = std::move(part);
      } },
};
} // namespace

TEST(KalpShapeProperties, DegenerateShapesSurviveEveryOperation)
{
    struct Degenerate
    {
        const char* name;
        std::vector<Row> rows;
    };
    // Shapes with no width, no height or several points at one x, where dividing by a segment's
    // size would fail. Several rows do not span 0..1, such as the single point at 0.5, and rely on
    // the repair in the loop below.
    const Degenerate shapes[] = {
        { "empty", {} },
        { "one point", { { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } } },
        { "one flat segment", { { 0, 0.3f, 0.5f, 0.5f, 1, 0.3f } } },
        { "zero height everywhere", { { 0, 0, 0.5f, 0.5f, 0.5f, 0 }, { 0.5f, 0, 0.9f, 0.1f, 1, 0 } } },
        { "verticals only", { { 0, 0, 0.5f, 0.5f, 0, 1 }, { 0, 1, 0.5f, 0.5f, 0, 0 }, { 0, 0, 0.5f, 0.5f, 1, 0 } } },
        { "zero width pile at one end",
          { { 0, 0.2f, 0.5f, 0.5f, 1, 0.8f }, { 1, 0.8f, 0.5f, 0.5f, 1, 0.1f }, { 1, 0.1f, 0.2f, 0.9f, 1, 0.9f } } },
        { "full height saw", { { 0, 0, 0.5f, 0.5f, 1, 1 }, { 1, 1, 0.5f, 0.5f, 1, 0 } } },
    };
    fast_Bezier* fb = evaluator();
    for (const Degenerate& d : shapes)
        for (const Named_Op& op : every_operation)
        {
            SCOPED_TRACE(std::string(d.name) + " / " + op.name);
            // New tools and a new shape for each pair, so one operation cannot influence the next
            // and the trace names the whole cause.
            SHAPE_DRAW_Data tools;
            KALP_SHAPE shape = make_shape_rows(d.rows);
            if (!d.rows.empty())
                shape.Repare_in_case_lot_of_point_mess(false);
            op.run(shape, tools, fb);
            // An empty shape may stay empty, but if an operation adds segments to it, the result
            // has to pass the full checks.
            if (d.rows.empty() && shape.segments.empty())
                continue; // nothing to draw on stays nothing
            ASSERT_TRUE(is_valid_shape(shape));
            KALP_SHAPE_Store store(&shape);
            ASSERT_TRUE(is_valid_store(store));
            // Here the shape itself is asked, not the store, and also half a unit beyond each end.
            // Only a finite answer is required.
            for (float x = -0.5f; x <= 1.5f; x += 0.0625f)
                ASSERT_TRUE(std::isfinite(shape.get_value_at_X_Position(x, fb)));
        }
}
