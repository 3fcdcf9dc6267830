// Per-block evaluation: the follower, the envelope, copy of the parent, the operator stage, Range
// and Offset, read-ahead and the shape-editor record, and bad input over the whole structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "SG_Sync.h"
#include "clamp01.h"
#include "eval_harness.h"

using namespace eval_harness;

namespace
{
constexpr float kSecSync = 1.0f / 9.0f;
float sec_rate_for(double seconds)
{
    return float(std::pow((seconds - 0.001) / 7.999, 0.25));
}
float follower_knob_for(double seconds)
{
    return float(std::pow(seconds / 8.0, 0.25));
}
uint32_t bits_of(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A settled knob generator at level 1 (SG_MODE 0, no parent) read by one parameter.
struct KnobRig
{
    Chain ch;
    SG* knob;
    SG_Processor* nk = nullptr;
    explicit KnobRig(float start)
    {
        knob = ch.add_gen(1, 0, 0);
        knob->data->SG_GUI_POS_CURRENT_IN = knob->data->SG_GUI_POS_FOLLOW_OUT = start;
        ch.add_param(0, 0, 0.5f, 1, 0);
    }
    void build()
    {
        ch.build();
        nk = ch.node_of(knob);
        ch.block();
    }
};
} // namespace

TEST(Follower, UpAndDownStepsPerSample)
{
    KnobRig r(0.0f);
    const double up_s = 0.5, down_s = 0.25;
    set_slot(r.knob, SGC_UP, follower_knob_for(up_s));
    set_slot(r.knob, SGC_DOWN, follower_knob_for(down_s));
    r.build();
    r.knob->data->SG_GUI_POS_CURRENT_IN = 1.0f;
    r.ch.force_reinit = true; // the knob moved
    r.ch.block();
    const float up = float(1.0 / (up_s * 48000.0));
    ASSERT_EQ(r.nk->per_sample, 1);
    for (int i = 0; i <= 64; ++i)
        ASSERT_NEAR(r.nk->values[i], float(i + 1) * up, 1e-6f) << i;
    const float next = r.nk->values[64];
    r.ch.block();
    EXPECT_NEAR(r.nk->values[0], next, 1e-6f); // the 65th value starts the next block
    // Down is twice as fast.
    r.knob->data->SG_GUI_POS_CURRENT_IN = 0.0f;
    r.ch.force_reinit = true;
    const float from = r.nk->follow;
    r.ch.block();
    const float down = float(1.0 / (down_s * 48000.0));
    EXPECT_NEAR(r.nk->values[0], from - down, 1e-6f);
    EXPECT_NEAR(r.nk->values[10], from - 11.0f * down, 1e-5f);
}

TEST(Follower, NoSlideJumpsInOneSampleAndReportsAConstantBlock)
{
    KnobRig r(0.2f);
    r.build();
    r.knob->data->SG_GUI_POS_CURRENT_IN = 0.9f;
    r.ch.force_reinit = true;
    r.ch.block();
    EXPECT_EQ(r.nk->values[0], 0.9f);
    EXPECT_EQ(r.nk->per_sample, 0); // first and 65th value equal
    EXPECT_EQ(r.knob->data->SG_GUI_POS_FOLLOW_OUT, 0.9f);
    EXPECT_EQ(r.ch.param_nodes[0]->values[0], 0.9f);
}

TEST(Follower, InertiaGlidesWithoutLeavingTheRange)
{
    KnobRig r(0.0f);
    set_slot(r.knob, SGC_UP, follower_knob_for(0.05));
    set_slot(r.knob, SGC_DOWN, follower_knob_for(0.05));
    set_slot(r.knob, SGC_INERTIA, follower_knob_for(0.2));
    r.build();
    r.knob->data->SG_GUI_POS_CURRENT_IN = 0.8f;
    r.ch.force_reinit = true;
    float prev = 0.0f;
    bool rising_once = false;
    for (int b = 0; b < 3000; ++b)
    {
        r.ch.block();
        const int cnt = r.nk->per_sample ? 65 : 1;
        for (int i = 0; i < cnt; ++i)
        {
            ASSERT_GE(r.nk->values[i], 0.0f);
            ASSERT_LE(r.nk->values[i], 1.0f);
            ASSERT_TRUE(std::isfinite(r.nk->values[i]));
            rising_once |= r.nk->values[i] > prev;
        }
        prev = r.nk->values[0];
    }
    EXPECT_TRUE(rising_once);
    EXPECT_NEAR(r.nk->follow, 0.8f, 1e-3f);
}

namespace
{
// The follower's step as a plain per-sample recurrence: the reference for the block evaluation.
float plain_follower_step(float f, float target, const float steps[3], float& velocity)
{
    const float up = steps[0], down = steps[1], inertia = steps[2];
    if (inertia == 1.0f)
    {
        if (f < target)
            return f + up < target ? f + up : target;
        if (f > target)
            return f - down > target ? f - down : target;
        return target;
    }
    const float d = std::sqrt(std::fabs(f - target));
    if (!(d > 0.0001f))
        return target;
    f = clamp01_nan0(f + velocity);
    const float k = std::min(0.9999f + 0.0001f * d, 1.0f);
    float v = velocity;
    if (target > f)
        v = std::min(k * (v + inertia * std::fabs(v - up)), up);
    else
        v = std::max(k * (v - inertia * std::fabs(v - down)), -down);
    velocity = v;
    return f;
}
} // namespace

// A follower reading an LFO that rises, holds and drops: it sits on the curve, lags after the drop
// and catches up again. Every value, the follow value and the velocity must be those of the plain
// per-sample recurrence, for equal steps and with inertia, in sub-blocks of any length.
TEST(Follower, FollowsAMovingSourceAsThePlainRecurrence)
{
    for (const bool with_inertia : { false, true })
    {
        SCOPED_TRACE(with_inertia ? "inertia" : "equal steps");
        Chain ch;
        SG* lfo = ch.add_gen(2, 0, 1);
        set_slot(lfo, SGC_SYNC, kSecSync);
        set_slot(lfo, SGC_RATE, sec_rate_for(0.3));
        set_shapes(lfo,
                   { make_shape({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } }) });
        SG* follower = ch.add_gen(1, 0, 0, 2, 0);
        set_shapes(follower, { make_shape({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } }) });
        set_slot(follower, SGC_UP, follower_knob_for(0.01));
        set_slot(follower, SGC_DOWN, follower_knob_for(0.2));
        if (with_inertia)
            set_slot(follower, SGC_INERTIA, follower_knob_for(0.05));
        ch.add_param(0, 0, 0.5f, 1, 0);
        ch.build();
        SG_Processor* nl = ch.node_of(lfo);
        SG_Processor* nf = ch.node_of(follower);
        static const int sizes[] = { 64, 5, 1, 37, 64, 8, 3, 64 };
        int lagging = 0, on_curve = 0;
        for (int b = 0; b < 2000; ++b)
        {
            const int n = sizes[size_t(b) % std::size(sizes)];
            float F = nf->follow;
            float velocity = nf->follower_velocity;
            ch.block(n);
            float snap_f = F, snap_v = velocity;
            for (int i = 0; i <= n; ++i)
            {
                const float target = nl->values[nl->per_sample ? i : 0];
                F = plain_follower_step(F, target, nf->follower_steps, velocity);
                ASSERT_EQ(nf->values[nf->per_sample ? i : 0], F) << "block " << b << " sample " << i;
                (F == target ? on_curve : lagging) += 1;
                if (i == n - 1)
                {
                    snap_f = F;
                    snap_v = velocity;
                }
            }
            ASSERT_EQ(nf->follow, snap_f) << b;
            ASSERT_EQ(nf->follower_velocity, snap_v) << b;
        }
        EXPECT_GT(lagging, 1000);
        EXPECT_GT(on_curve, 1000);
    }
}

// Up, Down and Inertia moved between sub-blocks, one at a time and together: the follower must
// take each setting at the next sub-block, exactly as a twin whose steps are derived anew before
// every sub-block (its record of the last settings is cleared).
TEST(Follower, MovedSettingsTakeEffectAsStepsDerivedEverySubBlock)
{
    struct Twin
    {
        Chain ch;
        SG* lfo;
        SG* follower;
        SG_Processor* nf = nullptr;
        Twin()
        {
            lfo = ch.add_gen(2, 0, 1);
            set_slot(lfo, SGC_SYNC, kSecSync);
            set_slot(lfo, SGC_RATE, sec_rate_for(0.3));
            set_shapes(lfo, { make_shape(
                                { { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } }) });
            follower = ch.add_gen(1, 0, 0, 2, 0);
            set_shapes(follower, { make_shape({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } }) });
            set_slot(follower, SGC_UP, follower_knob_for(0.01));
            set_slot(follower, SGC_DOWN, follower_knob_for(0.2));
            ch.add_param(0, 0, 0.5f, 1, 0);
            ch.build();
            nf = ch.node_of(follower);
        }
    };
    Twin a, plain;
    struct Move
    {
        int block;
        int slot;
        float value;
    };
    const Move moves[] = {
        { 40, SGC_DOWN, follower_knob_for(0.02) },
        { 80, SGC_INERTIA, follower_knob_for(0.05) },
        { 120, SGC_UP, follower_knob_for(0.3) },
        { 160, SGC_INERTIA, 0.0f },
        { 200, SGC_DOWN, 0.0f },
        { 240, SGC_UP, 0.0f },
        { 280, SGC_INERTIA, follower_knob_for(0.4) },
        { 281, SGC_DOWN, follower_knob_for(0.1) },
        { 282, SGC_UP, follower_knob_for(0.02) },
        { 320, SGC_INERTIA, -0.0f },
    };
    static const int sizes[] = { 64, 1, 16, 37 };
    size_t next = 0;
    for (int b = 0; b < 360; ++b)
    {
        for (; next < std::size(moves) && moves[next].block == b; ++next)
            for (Twin* t : { &a, &plain })
                set_slot(t->follower, moves[next].slot, moves[next].value);
        for (const int s : { SGC_UP, SGC_DOWN, SGC_INERTIA })
            plain.nf->last_slot_values[s] = std::nanf("");
        const int n = sizes[size_t(b) % std::size(sizes)];
        a.ch.block(n);
        plain.ch.block(n);
        ASSERT_EQ(a.nf->per_sample, plain.nf->per_sample) << b;
        for (int i = 0; i <= n; ++i)
            ASSERT_EQ(bits_of(a.nf->values[i]), bits_of(plain.nf->values[i])) << "block " << b << " sample " << i;
        ASSERT_EQ(bits_of(a.nf->follow), bits_of(plain.nf->follow)) << b;
        ASSERT_EQ(bits_of(a.nf->follower_velocity), bits_of(plain.nf->follower_velocity)) << b;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(bits_of(a.nf->follower_steps[k]), bits_of(plain.nf->follower_steps[k])) << b;
    }
}

TEST(Envelope, GatedByTheHeldNote)
{
    Chain ch;
    SG* env = ch.add_gen(1, 0, 3);
    ch.add_param(0, 0, 0.5f, 1, 0);
    ch.build();
    SG_Processor* ne = ch.node_of(env);
    ch.held_note = -1;
    for (int b = 0; b < 5; ++b)
        ch.block();
    EXPECT_EQ(ne->per_sample, 0);
    EXPECT_EQ(ne->values[0], 0.0f); // idle
    ch.held_note = 60;
    ch.block();
    // The first block of the attack already moves (it starts at 0, so its first value alone
    // would say nothing).
    EXPECT_EQ(ne->per_sample, 1);
    EXPECT_EQ(ne->values[0], 0.0f);
    EXPECT_GT(ne->values[63], ne->values[1]);
    EXPECT_EQ(ne->values[64], ne->values[63]);
    float peak = 0.0f;
    for (int b = 0; b < 750; ++b) // 1 s held
    {
        ch.block();
        peak = std::max(peak, ne->values[0]);
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.9f);
    const float sustained = ne->values[0];
    EXPECT_GT(sustained, 0.05f);
    EXPECT_LT(sustained, peak);
    ch.held_note = -1; // release
    for (int b = 0; b < 3000; ++b)
        ch.block();
    EXPECT_EQ(ne->per_sample, 0);
    EXPECT_EQ(ne->values[0], 0.0f);
    EXPECT_EQ(ch.param_nodes[0]->values[0], 0.0f);
}

TEST(Envelope, ConnectedAttackSetsItsTime)
{
    Chain ch;
    SG* env = ch.add_gen(1, 0, 3);
    SG* atk = ch.add_gen(1, 1, 0);
    atk->data->SG_GUI_POS_CURRENT_IN = 0.5f; // 32 x 0.5^4 + 0.001 = 2.001 s
    Chain::connect(env, SGC_A, 1);
    ch.add_param(0, 0, 0.5f, 1, 0);
    ch.build();
    ch.held_note = 64;
    for (int b = 0; b < 750; ++b) // 1 s into a 2 s attack
        ch.block();
    const float v = ch.node_of(env)->values[0];
    EXPECT_GT(v, 0.1f);
    EXPECT_LT(v, 0.9f);
}

TEST(Evaluation, CopyOfTheParent)
{
    Chain ch;
    SG* lfo = ch.add_gen(2, 0, 1);
    set_slot(lfo, SGC_SYNC, kSecSync);
    set_slot(lfo, SGC_RATE, sec_rate_for(0.3));
    SG* copy = ch.add_gen(1, 0, 4, 2, 0);
    SG* orphan = ch.add_gen(3, 0, 4);
    ch.add_param(0, 0, 0.5f, 1, 0);
    ch.add_param(0, 1, 0.5f, 3, 0);
    ch.build();
    for (int b = 0; b < 10; ++b)
        ch.block();
    SG_Processor* nc = ch.node_of(copy);
    SG_Processor* nl = ch.node_of(lfo);
    EXPECT_EQ(nc->per_sample, nl->per_sample);
    for (int i = 0; i <= 64; ++i)
        ASSERT_EQ(nc->values[i], nl->values[i]);
    EXPECT_EQ(nc->in, nl->in);
    EXPECT_EQ(nc->follow, nl->follow);
    // Without a parent nothing changes.
    SG_Processor* no = ch.node_of(orphan);
    EXPECT_EQ(no->per_sample, 0);
    EXPECT_EQ(no->values[0], orphan->data->SG_GUI_POS_CURRENT_IN);
}

namespace
{

using Seg = KALP_SHAPE_SEGMENT_Store;

// A curve of each kind a reader tells apart, with the kind it must find (general: read as a curve). The
// fast kinds are curves of straight segments; where a kind computes its line in another order than
// the plain reading between the ends, its values may differ from that reading by `tol` (else 0: the
// same bits).
struct KindRow
{
    const char* what;
    std::vector<Seg> segs;
    float ST;
    FastCurve kind;
    float tol = 0.0f;
};

std::vector<KindRow> kind_rows()
{
    return {
        { "identity", { Seg(0, 0, 0.5f, 0.5f, 1, 1) }, 0, FastCurve::rising },
        { "inverse", { Seg(0, 1, 0.5f, 0.5f, 1, 0) }, 0, FastCurve::falling },
        { "half", { Seg(0, 0, 0.5f, 0.5f, 1, 0.5f) }, 0, FastCurve::half_rising },
        { "zero", { Seg(0, 0, 0.4f, 0.4f, 1, 0) }, 0, FastCurve::low },
        { "one", { Seg(0, 1, 0.5f, 0.5f, 1, 1) }, 0, FastCurve::high },
        { "middle", { Seg(0, 0.5f, 0.5f, 0.5f, 1, 0.5f) }, 0, FastCurve::middle },
        { "line", { Seg(0, 0.2f, 0.5f, 0.5f, 1, 0.6f) }, 0, FastCurve::line },
        // Its slopes are divided out ahead: over all of 0..1 within half a float step of 1.
        { "two lines",
          { Seg(0, 0, 0.5f, 0.5f, 0.3f, 1), Seg(0.3f, 1, 0.5f, 0.5f, 1, 0.1f) },
          0,
          FastCurve::two_lines,
          1e-7f },
        { "step",
          { Seg(0, 0.2f, 0.5f, 0.5f, 0.4f, 0.2f), Seg(0.4f, 0.2f, 0.5f, 0.5f, 0.4f, 0.8f),
            Seg(0.4f, 0.8f, 0.5f, 0.5f, 1, 0.8f) },
          0,
          FastCurve::step },
        { "curved", { Seg(0, 0, 0.2f, 0.8f, 0.6f, 1), Seg(0.6f, 1, 0.7f, 0.1f, 1, 0.3f) }, 0, FastCurve::general },
        { "curved, phase offset", { Seg(0, 0, 0.2f, 0.8f, 1, 1) }, 0.3f, FastCurve::general },
    };
}

// A generator of level 1 reading the row's curve, whose parent is generator 0 of level 2.
SG* add_kind_reader(Chain& ch, const KindRow& r)
{
    SG* reader = ch.add_gen(1, 0, 0, 2, 0);
    KALP_SHAPE_Store* shape = make_shape({}, r.ST);
    for (const Seg& seg : r.segs)
        shape->push_segment(new Seg(seg));
    set_shapes(reader, { shape });
    return reader;
}

// The value of a curve of straight segments at x in 0..1, read between the ends of the segment under
// x; where the curve jumps (a segment of no width), the value after the jump.
float polyline_value(const std::vector<Seg>& segs, float x)
{
    for (const Seg& s : segs)
        if (s.x1 > s.x0 && (x < s.x1 || &s == &segs.back()))
            return s.y0 + (x - s.x0) / (s.x1 - s.x0) * (s.y1 - s.y0);
    ADD_FAILURE() << "no segment under " << x;
    return 0.0f;
}

// The row's value at a position already limited to 0..1: its segments read plainly for a fast kind,
// else the curve's own evaluator.
float plain_value(const KindRow& r, SG* reader, Chain& ch, float x)
{
    if (r.kind != FastCurve::general)
        return polyline_value(r.segs, x);
    return reader->SG_LFO_SHAPE_MORPHED->get_value_at_X_Position(x, ch.bezier.get());
}

::testing::AssertionResult within(float got, float want, float tol)
{
    if (tol == 0.0f ? bits_of(got) == bits_of(want) : std::fabs(got - want) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " against " << want;
}

} // namespace

// A generator reading its curve at every sample of a moving source: each value is the curve's value
// at that sample's position (its segments read plainly for a fast kind, else its evaluator through
// the curve's start and speed), at block lengths that leave tails after groups of four.
TEST(Evaluation, PerSampleReadsGiveTheCurveRuleOfEveryKind)
{
    for (const KindRow& r : kind_rows())
    {
        SCOPED_TRACE(r.what);
        Chain ch;
        SG* lfo = ch.add_gen(2, 0, 1);
        set_slot(lfo, SGC_SYNC, kSecSync);
        set_slot(lfo, SGC_RATE, sec_rate_for(0.05));
        SG* reader = add_kind_reader(ch, r);
        ASSERT_EQ(reader->is_in_out_fast_process(), r.kind);
        ch.add_param(0, 0, 0.5f, 1, 0);
        ch.build();
        SG_Processor* nl = ch.node_of(lfo);
        SG_Processor* nr = ch.node_of(reader);
        const auto rule = [&](float u)
        {
            if (r.kind != FastCurve::general)
                return plain_value(r, reader, ch, clamp01_nan0(u));
            const KALP_SHAPE_Store* m = reader->SG_LFO_SHAPE_MORPHED;
            const double p = double(m->ST) + double(m->SP) * double(u);
            return plain_value(r, reader, ch, clamp01_nan0(float(p - std::floor(p))));
        };
        static const int sizes[] = { 64, 7, 1, 33, 64, 2, 18, 64 };
        for (int b = 0; b < 300; ++b)
        {
            const int n = sizes[size_t(b) % std::size(sizes)];
            ch.block(n);
            ASSERT_EQ(nl->per_sample, 1);
            if (nr->per_sample == 0)
                continue;
            for (int i = 0; i <= n; ++i)
                ASSERT_TRUE(within(nr->values[i], rule(nl->values[i]), r.tol)) << "block " << b << " sample " << i;
        }
    }
}

// The same reads from a source holding positions outside every rule's comfort: NaN of either sign,
// infinities, -0, denormals, values past 0 and 1 and a step beside them. The limit to 0..1 runs
// four positions at a time; each value must carry the bits of the same position read alone (from a
// constant source), at every block length, and that is the curve's value at the limited position.
TEST(Evaluation, PerSampleReadsLimitOddPositionsAsOneAtATime)
{
    using L = std::numeric_limits<float>;
    const float odd[] = { L::quiet_NaN(),
                          -L::quiet_NaN(),
                          L::infinity(),
                          -L::infinity(),
                          -0.0f,
                          0.0f,
                          L::denorm_min(),
                          -L::denorm_min(),
                          L::min(),
                          1.0f,
                          std::nextafter(1.0f, 2.0f),
                          std::nextafter(1.0f, 0.0f),
                          1.7f,
                          -0.3f,
                          0.25f,
                          0.8f,
                          L::max() };
    constexpr int K = int(std::size(odd));
    const float first = 0.5f; // every block's first position is an ordinary one
    for (const KindRow& r : kind_rows())
    {
        if (r.ST != 0.0f)
            continue; // the phase offset's wrap is another rule, read by the test above
        SCOPED_TRACE(r.what);
        Chain ch;
        SG* source = ch.add_gen(2, 0, 2); // computes nothing: holds what is written into it
        SG* reader = add_kind_reader(ch, r);
        ASSERT_EQ(reader->is_in_out_fast_process(), r.kind);
        ch.add_param(0, 0, 0.5f, 1, 0);
        ch.build();
        SG_Processor* ns = ch.node_of(source);
        SG_Processor* nr = ch.node_of(reader);
        // Each position read alone, from a constant source; entry K is the first position's.
        float alone[K + 1];
        for (int k = 0; k <= K; ++k)
        {
            const float u = k < K ? odd[k] : first;
            ns->values[0] = u;
            ns->per_sample = 0;
            ch.block(1);
            alone[k] = nr->values[0];
            ASSERT_TRUE(within(alone[k], plain_value(r, reader, ch, clamp01_nan0(u)), r.tol)) << "position " << u;
        }
        for (int n = 1; n <= 64; ++n)
            for (int shift = 0; shift < K; shift += 5)
            {
                ch.block(n);
                // Every odd value in every lane over the lengths.
                const auto pos = [&](int i) { return i == 0 ? K : (i * 3 + shift + n) % K; };
                for (int i = 0; i <= 64; ++i)
                    ns->values[i] = i == 0 ? first : odd[pos(i)];
                ns->per_sample = 1;
                ch.block(n);
                // A block whose first and last values are equal is reported constant (its first value).
                const int last = nr->per_sample ? n : 0;
                if (!nr->per_sample)
                {
                    ASSERT_EQ(alone[pos(0)], alone[pos(n)]) << "length " << n;
                }
                for (int i = 0; i <= last; ++i)
                    ASSERT_EQ(bits_of(nr->values[i]), bits_of(alone[pos(i)]))
                        << "length " << n << " sample " << i << " position " << ns->values[i];
            }
    }
}

TEST(Evaluation, OperatorThenRangeAndOffset)
{
    struct Row
    {
        const char* what;
        float range, offset;
        int op;
        float other;
    };
    const Row rows[] = { { "range and offset", 0.5f, 0.2f, 0, 0.0f },
                         { "range 1 leaves the values", 1.0f, 0.9f, 0, 0.0f },
                         { "Mult then range", 0.5f, 0.2f, 5, 0.3f },
                         { "+ then a narrow range", 0.25f, 0.6f, 1, 0.2f } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Chain ch;
        SG* lfo = ch.add_gen(2, 0, 1);
        set_slot(lfo, SGC_SYNC, kSecSync);
        set_slot(lfo, SGC_RATE, sec_rate_for(0.1));
        SG* g = ch.add_gen(1, 0, 0, 2, 0);
        SG* other = ch.add_gen(1, 1, 0);
        other->data->SG_GUI_POS_CURRENT_IN = row.other;
        Chain::connect(g, SGC_OTHER, 1);
        set_slot(g, SGC_PROC, float(row.op) / 47.0f);
        set_slot(g, SGC_RANGE, row.range);
        set_slot(g, SGC_OFFSET, row.offset);
        SG* p = ch.add_param(0, 0, 0.5f, 1, 0);
        set_slot(p, SGC_RANGE, 0.1f); // a parameter never applies Range, Offset or an operator
        set_slot(p, SGC_PROC, 5.0f / 47.0f);
        ch.build();
        for (int b = 0; b < 5; ++b)
            ch.block();
        SG_Processor* nl = ch.node_of(lfo);
        SG_Processor* ng = ch.node_of(g);
        SG_Processor* np = ch.node_of(p);
        ASSERT_EQ(ng->per_sample, 1);
        for (int i = 0; i < 64; ++i)
        {
            float v = nl->values[i];
            if (row.op == 5)
                v = std::min(1.0f, v * row.other);
            if (row.op == 1)
                v = std::min(1.0f, v + row.other);
            if (row.range != 1.0f)
                v = std::min(1.0f, std::max(0.0f, v * row.range + row.offset * (1.0f - row.range)));
            ASSERT_NEAR(ng->values[i], v, 1e-6f) << i;
            ASSERT_EQ(np->values[i], ng->values[i]) << i;
        }
        if (row.range != 1.0f)
        {
            EXPECT_EQ(ng->values[64], ng->values[63]);
        }
        if (row.op != 0)
        {
            const float last =
                row.op == 5 ? std::min(1.0f, nl->values[63] * row.other) : std::min(1.0f, nl->values[63] + row.other);
            EXPECT_NEAR(g->data->SG_GUI_POS_FOLLOW_OUT, last, 1e-6f); // the operator's result
        }
        // "PRE RNG" material: the values before Range and Offset.
        if (row.op == 0 && row.range != 1.0f)
        {
            EXPECT_NEAR(ng->pre_values[5], nl->values[5], 1e-6f);
        }
    }
}

TEST(Evaluation, ReadAheadRunsTheFeedingLfoEarly)
{
    auto run = [](bool ahead)
    {
        Chain ch;
        SG* lfo = ch.add_gen(2, 0, 1);
        set_slot(lfo, SGC_SYNC, kSecSync);
        set_slot(lfo, SGC_RATE, sec_rate_for(1.0));
        lfo->data->SG_GUI_SHOWS_AS = 5;
        SG_set_text(lfo->data->SG_FINAL_LABEL, "* :MORPHMENUDST1:READAHEAD:OUTVISU1::Main LFO");
        SG* reader = ch.add_gen(1, 0, 0, 2, 0);
        set_slot(reader, SGC_UP, follower_knob_for(0.02));
        ch.add_param(0, 0, 0.5f, 1, 0);
        ch.read_ahead = ahead;
        ch.build();
        for (int b = 0; b < 20; ++b)
            ch.block();
        SG_Processor* nl = ch.node_of(lfo);
        return std::make_pair(double(nl->block_positions()[10]), double(nl->read_ahead_time));
    };
    const auto [p_off, t_off] = run(false);
    const auto [p_on, t_on] = run(true);
    EXPECT_EQ(t_off, 0.0);
    EXPECT_NEAR(t_on, 0.02, 1e-6);
    // One-second cycle read 20 ms ahead.
    double d = p_on - p_off;
    d -= std::floor(d);
    EXPECT_NEAR(d, 0.02, 1e-5);
}

TEST(Evaluation, EditorRecordAndRepublishing)
{
    Chain ch;
    SG* lfo = ch.add_gen(2, 0, 1);
    SG* rate = ch.add_gen(2, 1, 0);
    rate->data->SG_GUI_POS_CURRENT_IN = 0.4f;
    Chain::connect(lfo, SGC_RATE, 1);
    ch.add_param(0, 0, 0.5f, 2, 0);
    ch.add_param(0, 1, 0.5f, 2, 0); // a second reader: the LFO only republishes for it
    ch.build();
    ch.feed.link_on = 1;
    ch.feed.RK = 0;
    ch.feed.LV = 2;
    ch.feed.SG = 0;
    ch.block();
    const int32_t c0 = ch.feed.change_counter;
    ch.block();
    SG_Processor* nl = ch.node_of(lfo);
    EXPECT_EQ(ch.feed.change_counter - c0, 2); // computed once, republished once
    EXPECT_EQ(ch.feed.in, nl->in);
    EXPECT_EQ(ch.feed.out, nl->out);
    EXPECT_EQ(ch.feed.follow, nl->follow);
    EXPECT_EQ(ch.feed.slot_changed[SGC_RATE], 1);
    EXPECT_NEAR(ch.feed.slot_values[SGC_RATE], 0.4f, 1e-6f);
    EXPECT_EQ(lfo->data->SG_GUI_POS_CURRENT_IN, nl->in);
    EXPECT_EQ(lfo->data->SG_CHANGED, 1);
    // Not shown: the record is left alone.
    ch.feed.link_on = 0;
    const int32_t c1 = ch.feed.change_counter;
    ch.block();
    EXPECT_EQ(ch.feed.change_counter, c1);
}

TEST(Evaluation, RateReExpressedBetweenSyncModes)
{
    // A "Bar" rate source feeding a "Sec" LFO keeps the cycle length.
    Chain ch;
    SG* lfo = ch.add_gen(2, 0, 1);
    set_slot(lfo, SGC_SYNC, kSecSync);
    SG* src = ch.add_gen(2, 1, 0);
    src->data->SG_GUI_POS_CURRENT_IN = 10.0f / 24.0f; // half a bar
    set_slot(src, SGC_SYNC, 2.0f / 9.0f);
    Chain::connect(lfo, SGC_RATE, 1);
    ch.add_param(0, 0, 0.5f, 2, 0);
    ch.build();
    ch.block();
    ch.block();
    EXPECT_EQ(lfo->data->SG_SYNC, 1);
    EXPECT_EQ(lfo->data->SG_SYNC_PARENT, 2);
    EXPECT_EQ(lfo->data->SG_UNIT, 0);
    // Half a bar of 2 s: a 1 s cycle, to the precision of the "Sec" law.
    EXPECT_NEAR(1.0 / (lfo->data->SG_LFO_PHASE_STEP * 48000.0), 1.0, 1e-5);
}

TEST(BadInput, WholeStructureStaysFiniteAndInRange)
{
    struct Row
    {
        const char* what;
        double sr, bpm;
        int num;
        double ppq;
        int n;
        float knob;
    };
    const Row rows[] = {
        { "8 kHz", 8000, 120, 4, 0.0, 64, 0.5f },
        { "384 kHz", 384000, 120, 4, 0.0, 64, 0.5f },
        { "tempo 0", 48000, 0, 4, 1.5, 64, 0.5f },
        { "negative tempo", 48000, -90, 4, 2.0, 64, 0.5f },
        { "NaN tempo", 48000, NAN, 4, 0.0, 64, 0.5f },
        { "numerator 0", 44100, 120, 0, 0.0, 64, 0.5f },
        { "huge numerator", 44100, 1e6, 1000, 1e12, 64, 0.5f },
        { "NaN position", 96000, 120, 4, NAN, 64, 0.5f },
        { "odd blocks", 48000, 133, 5, 0.0, 7, 0.5f },
        { "block 0", 48000, 120, 4, 0.0, 0, 0.5f },
        { "block 500", 48000, 120, 4, 0.0, 500, 0.5f },
        { "NaN knobs", 48000, 120, 4, 0.0, 64, NAN },
        { "knobs out of range", 48000, 120, 4, 0.0, 64, 7.0f },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Chain ch;
        build_default_structure(ch);
        ch.sample_rate = row.sr;
        ch.bpm = row.bpm;
        ch.numerator = row.num;
        ch.ppq = row.ppq;
        for (SG* g : ch.gens)
            for (int s : { SGC_UP, SGC_RANGE, SGC_OFFSET })
                if (row.knob != 0.5f)
                    set_slot(g, s, row.knob);
        for (SG* g : ch.params)
            if (row.knob != 0.5f)
                g->data->SG_GUI_POS_CURRENT_IN = row.knob;
        ch.build();
        for (int b = 0; b < 400; ++b)
        {
            ch.playing = (b / 50) % 2 == 0;
            ch.held_note = (b / 30) % 2 == 0 ? 60 : -1;
            for (int i = 0; i < 64; ++i)
                ch.left[i] = ch.right[i] = (i % 7 == 0) ? NAN : float(std::sin(0.3 * (b * 64 + i)));
            ch.block(row.n);
            const int n = std::min(64, std::max(1, row.n));
            for (SG_Processor* p : ch.param_nodes)
            {
                const int cnt = p->per_sample ? n + 1 : 1;
                for (int i = 0; i < cnt; ++i)
                {
                    // Parameters without a parent hold their knob as set (a bad knob stays as
                    // stored); everything computed is finite and in 0..1.
                    if (p->parent == nullptr)
                        continue;
                    ASSERT_TRUE(p->values[i] >= 0.0f && p->values[i] <= 1.0f)
                        << "block " << b << " value " << i << " = " << p->values[i];
                }
            }
            for (SG* g : ch.gens)
            {
                ASSERT_TRUE(std::isfinite(g->data->SG_LFO_PHASE));
                ASSERT_TRUE(std::isfinite(g->data->SG_LFO_PHASE_STEP));
                ASSERT_TRUE(std::isfinite(g->data->SG_SYNC_BAR_IN_SECOND) && g->data->SG_SYNC_BAR_IN_SECOND > 0.0);
            }
        }
    }
}

TEST(Evaluation, FirstEqualToSixtyFifthIsReportedConstant)
{
    // SG_MODE 2 computes nothing: the common tail sees whatever the block holds.
    Chain ch;
    SG* g = ch.add_gen(1, 0, 2);
    ch.add_param(0, 0, 0.5f, 1, 0);
    ch.build();
    SG_Processor* ng = ch.node_of(g);
    ch.block();
    for (int i = 0; i <= 64; ++i)
        ng->values[i] = 0.5f + 0.4f * float(std::sin(2.0 * 3.141592653589793 * i / 64.0));
    ng->values[64] = ng->values[0];
    ng->per_sample = 1;
    ch.block();
    EXPECT_EQ(ng->per_sample, 0);
    // The parameter reads one value for the whole block.
    EXPECT_EQ(ch.param_nodes[0]->values[0], 0.5f);
    EXPECT_EQ(ch.param_nodes[0]->values[40], 0.5f);
}

TEST(Evaluation, ChainArgumentOrderMapsOntoTheContext)
{
    // The chain engine's argument list reaches the same evaluation as the context record.
    auto make = [](eval_harness::Chain& ch)
    {
        SG* lfo = ch.add_gen(1, 0, 1);
        set_slot(lfo, SGC_SYNC, 2.0f / 9.0f);
        set_slot(lfo, SGC_RATE, 7.0f / 24.0f);
        lfo->data->SG_GENERATES_KALP_TRIGS = 1;
        ch.add_param(0, 0, 0.5f, 1, 0);
        ch.build();
        ch.init_pass(true, false, false);
    };
    Chain a, b;
    make(a);
    make(b);
    juce::AudioPlayHead::CurrentPositionInfo pos;
    pos.bpm = 133.0;
    pos.timeSigNumerator = 3;
    pos.ppqPosition = 5.5;
    pos.isPlaying = true;
    int64_t note = 61;
    a.bpm = 133.0;
    a.numerator = 3;
    a.ppq = 5.5;
    a.playing = true;
    a.held_note = note;
    a.bar_seconds = b.bar_seconds = 3.0 * 60.0 / 133.0;
    const SG_Process_Context c = a.context(48, true);
    a.param_nodes[0]->SG_Process_node_Process(c);
    b.param_nodes[0]->SG_Process_node_Process(false, &pos, &b.gens, b.left, b.right, b.trig, 48, &b.feed, true, true,
                                              b.bar_seconds, true, nullptr, &note, false, false, 0.0f, 0.0f);
    for (int i = 0; i <= 48; ++i)
        ASSERT_EQ(a.param_nodes[0]->values[i], b.param_nodes[0]->values[i]) << i;
    for (int i = 0; i < 67; ++i)
        ASSERT_EQ(a.trig[i], b.trig[i]) << i;
    EXPECT_EQ(a.gens[0]->data->SG_LFO_PHASE, b.gens[0]->data->SG_LFO_PHASE);
}

namespace
{
// The parameter nodes, then the processing nodes.
std::vector<SG_Processor*> all_nodes(Chain& ch)
{
    std::vector<SG_Processor*> v(ch.param_nodes);
    v.insert(v.end(), ch.nodes.begin(), ch.nodes.end());
    return v;
}

// The two nodes came out of a sub-block of n samples with the same bits: values, in, out and follow;
// with `whole`, also what the node keeps before Range and Offset, its weighted copies and its
// generator's data block.
::testing::AssertionResult same_results(const SG_Processor& x, const SG_Processor& y, int n, bool whole)
{
    if (x.per_sample != y.per_sample)
        return ::testing::AssertionFailure() << "per-sample flag";
    const int cnt = x.per_sample ? n + 1 : 1;
    for (int i = 0; i < cnt; ++i)
        if (bits_of(x.values[i]) != bits_of(y.values[i]))
            return ::testing::AssertionFailure() << "value " << i;
    for (const auto& [u, v] : { std::pair { x.in, y.in }, { x.out, y.out }, { x.follow, y.follow } })
        if (bits_of(u) != bits_of(v))
            return ::testing::AssertionFailure() << "in, out or follow";
    if (!whole)
        return ::testing::AssertionSuccess();
    if (bits_of(x.pre_range_values()[0]) != bits_of(y.pre_range_values()[0]) || x.pre_per_sample != y.pre_per_sample)
        return ::testing::AssertionFailure() << "value before Range and Offset";
    for (const auto& [u, v] : { std::pair { x.w_in, y.w_in }, { x.w_out, y.w_out }, { x.w_follow, y.w_follow } })
        if (bits_of(u) != bits_of(v))
            return ::testing::AssertionFailure() << "weighted in, out or follow";
    if (x.sg != nullptr && x.sg->data != nullptr && std::memcmp(x.sg->data, y.sg->data, sizeof(SG_Data)) != 0)
        return ::testing::AssertionFailure() << "generator data";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(SettledResult, KnobMovesEditsAndTheEditorGiveThePlainEvaluationsBits)
{
    // Two copies of the default structure driven alike; the second forgets every node's settled
    // result before each sub-block, so it computes everything every time. Knobs move without a
    // forced pass (as host automation writes them), a curve is replaced and morphed, the editor
    // shows a generator, read-ahead switches: both copies must hold the same bits throughout.
    Chain a, b;
    build_default_structure(a);
    build_default_structure(b);
    a.build();
    b.build();
    auto gen = [](Chain& ch, int lv, int sg) -> SG*
    {
        for (SG* g : ch.gens)
            if (g->data->ID_LV == lv && g->data->ID_SG == sg)
                return g;
        return nullptr;
    };
    auto move = [&](Chain& ch, int block)
    {
        switch (block)
        {
            case 40:
                gen(ch, 13, 1)->data->SGC_GUI_CURRENT_IN[SGC_IN] = 0.8f; // Other of a settled operator
                break;
            case 60:
                set_slot(gen(ch, 12, 0), SGC_UP, 0.3f); // the follower moves, then settles again
                gen(ch, 12, 0)->data->SGC_GUI_CURRENT_IN[SGC_IN] = 0.1f;
                break;
            case 90:
                set_slot(gen(ch, 14, 0), SGC_RANGE, 0.5f);
                set_slot(gen(ch, 14, 0), SGC_OFFSET, 0.25f);
                break;
            case 150:
                set_shapes(gen(ch, 12, 0),
                           { make_shape({ { 0, 0, 0.3f, 0.7f, 1, 1 } }), make_shape({ { 0, 1, 0.2f, 0.2f, 1, 0 } }) });
                break;
            case 170:
                set_slot(gen(ch, 12, 0), SGC_MORPH, 0.7f);
                break;
            case 200:
                ch.feed.link_on = 1;
                ch.feed.RK = 0;
                ch.feed.LV = 12;
                ch.feed.SG = 0;
                break;
            case 220:
                ch.feed.link_on = 0;
                break;
            case 240:
                ch.read_ahead = true;
                break;
            case 260:
                ch.read_ahead = false;
                break;
            case 300:
                gen(ch, 16, 0)->data->SGC_GUI_CURRENT_IN[SGC_IN] = 0.0f; // a mixer reaches 0
                break;
            case 320:
                set_slot(gen(ch, 14, 0), SGC_SYNC, 3.0f / 9.0f);
                break;
            case 330:
                set_slot(gen(ch, 13, 0), SGC_RATE, 0.2f);
                break;
            case 335:
                set_slot(gen(ch, 13, 0), SGC_SYNC, 1.0f / 9.0f);
                break;
            case 340:
                gen(ch, 12, 0)->data->SGC_GUI_CURRENT_IN[SGC_IN] = NAN;
                break;
            case 360:
                gen(ch, 12, 0)->data->SGC_GUI_CURRENT_IN[SGC_IN] = 0.6f;
                set_slot(gen(ch, 13, 0), SGC_OTHER, 0.9f);
                break;
            case 380:
            {
                // A curve edited in place, its morphed copy brought up to date outside the
                // evaluation (as an effect that reads the curve does).
                SG* g = gen(ch, 12, 0);
                (*(*g->SG_LFO_SHAPE)[0]->segments)[0]->y1 = 0.4f;
                g->Update_Morph();
                g->Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
                break;
            }
            case 400:
                ch.bpm = 97.0;
                break;
            default:
                break;
        }
    };
    const std::vector<SG_Processor*> na = all_nodes(a), nb = all_nodes(b);
    ASSERT_EQ(na.size(), nb.size());
    const int sizes[] = { 64, 1, 16, 37, 3, 64, 2 };
    int settled_seen = 0;
    // The copy under test keeps what it kept; the plain copy forgets it before every sub-block.
    auto run_both = [&](int n)
    {
        for (SG_Processor* p : nb)
        {
            p->settled = 0;
            p->curve_read_count = 0;
            p->positions_kept = 0;
        }
        a.block(n);
        b.block(n);
    };
    for (int blk = 0; blk < 420; ++blk)
    {
        move(a, blk);
        move(b, blk);
        const int n = sizes[blk % 7];
        run_both(n);
        for (SG_Processor* p : na)
            settled_seen += p->settled;
        for (size_t k = 0; k < na.size(); ++k)
            ASSERT_TRUE(same_results(*na[k], *nb[k], n, true)) << "block " << blk << " node " << k;
    }
    // The copy under test did take settled results, many times.
    EXPECT_GT(settled_seen, 1000);

    // Stopped, mostly in whole sub-blocks: the time-driven cycles restart in every sub-block, so
    // their positions and curve reads repeat. Their rate moves, their curve is replaced (once with
    // a later start), morphed and edited in place meanwhile, the tempo and metre change, the
    // transport runs for a while.
    auto stopped_move = [&](Chain& ch, int block)
    {
        SG* g = gen(ch, 36, 0);
        switch (block)
        {
            case 0:
                ch.playing = false;
                break;
            case 10:
                set_shapes(
                    g, { make_shape({ { 0, 0.2f, 0.1f, 0.9f, 1, 1 } }), make_shape({ { 0, 1, 0.8f, 0.3f, 1, 0 } }) });
                break;
            case 15:
                set_slot(g, SGC_RATE, 0.3f);
                break;
            case 20:
                set_slot(g, SGC_MORPH, 0.4f);
                break;
            case 30:
                (*(*g->SG_LFO_SHAPE)[0]->segments)[0]->y1 = 0.3f;
                g->Update_Morph();
                g->Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
                break;
            case 40:
                ch.bpm = 133.0;
                break;
            case 50:
                ch.numerator = 3;
                break;
            case 60:
                ch.playing = true;
                break;
            case 70:
                ch.playing = false;
                break;
            case 80:
                set_slot(g, SGC_MORPH, 0.9f);
                break;
            case 90:
                set_shapes(g, { make_shape({ { 0, 0.5f, 0.7f, 0.1f, 1, 0.1f } }) });
                break;
            case 97:
                set_shapes(g, { make_shape({ { 0, 0.5f, 0.7f, 0.1f, 1, 0.1f } }, 0.2f) }); // a later start
                break;
            default:
                break;
        }
    };
    for (int blk = 0; blk < 110; ++blk)
    {
        stopped_move(a, blk);
        stopped_move(b, blk);
        // Mostly whole sub-blocks, now and then a shorter one.
        const int n = blk % 9 == 4 ? 23 : 64;
        run_both(n);
        for (size_t k = 0; k < na.size(); ++k)
            ASSERT_TRUE(same_results(*na[k], *nb[k], n, true)) << "stopped block " << blk << " node " << k;
    }
}

TEST(SettledResult, ANodeReadingItsOwnInputSettlesOnlyWhereTheReadKeepsIt)
{
    // A generator without parent or input source reads its own input, and the read writes the
    // position back as its input: through a curve with a start or speed that position moves on at
    // every evaluation, though a flat curve keeps the value constant. Such a node must compute
    // every time; one whose read keeps its input may settle. Two copies as above, the second never
    // settling, must hold the same bits.
    struct Case
    {
        float ST, SP;
        bool settles;
    };
    for (const Case k : { Case { 0.25f, 1.0f, false }, Case { 0.5f, -1.0f, false }, Case { 0.0f, 1.0f, true } })
    {
        SCOPED_TRACE(k.ST);
        SCOPED_TRACE(k.SP);
        Chain a, b;
        SG_Processor* own[2] = {};
        Chain* chains[2] = { &a, &b };
        for (int c = 0; c < 2; ++c)
        {
            Chain& ch = *chains[c];
            SG* g = ch.add_gen(1, 0, 0);
            g->data->SG_GUI_POS_CURRENT_IN = 0.3f;
            set_shapes(g, { make_shape({ { 0, 0.6f, 0.5f, 0.5f, 1, 0.6f } }, k.ST, k.SP) });
            ch.add_param(0, 0, 0.5f, 1, 0);
            ch.build();
            own[c] = ch.node_of(g);
        }
        const std::vector<SG_Processor*> na = all_nodes(a), nb = all_nodes(b);
        ASSERT_EQ(na.size(), nb.size());
        bool settled = false;
        for (int blk = 0; blk < 40; ++blk)
        {
            for (SG_Processor* p : nb)
                p->settled = 0;
            a.block(64);
            b.block(64);
            settled = settled || own[0]->settled != 0;
            for (size_t i = 0; i < na.size(); ++i)
                ASSERT_TRUE(same_results(*na[i], *nb[i], 64, true)) << "block " << blk << " node " << i;
        }
        EXPECT_EQ(settled, k.settles);
    }
}

TEST(SettledResult, AnyWordItReadMovingMakesItComputeAgain)
{
    // A settled node takes its last result only while every word it read keeps its bits. Two copies
    // of the default structure as above, the second never settling. Whenever a node of the first has
    // settled, one word on its watch list is moved in both copies: its own follow value, its own
    // input (a node without a source), its operator, or an operand's first value or per-sample flag. The next sub-block must give both the
    // same bits.
    // The moved word rotates over the list, so each place in it is tried.
    Chain a, b;
    build_default_structure(a);
    build_default_structure(b);
    a.build();
    b.build();
    const std::vector<SG_Processor*> na = all_nodes(a), nb = all_nodes(b);
    ASSERT_EQ(na.size(), nb.size());
    auto shift = [](float& v) { v = v < 0.5f ? v + 0.25f : v - 0.25f; };
    bool own_input_moved = false;

    // Moves the word at place k of node i's list in both copies; false for a word of another kind.
    auto move_word = [&](size_t i, int k)
    {
        const void* at = na[i]->settled_watch[k].at;
        if (at == &na[i]->follow)
        {
            shift(na[i]->follow);
            shift(nb[i]->follow);
            return true;
        }
        if (at == &na[i]->in)
        {
            // A node without a source reads its own input.
            shift(na[i]->in);
            shift(nb[i]->in);
            own_input_moved = true;
            return true;
        }
        if (at == &na[i]->proc_op)
        {
            // A node of negative level applies no operator: moving it there would show nothing.
            if (na[i]->sg->data->ID_LV < 0)
                return false;
            const int32_t op = na[i]->proc_op == sg_ops::OP_MULT ? sg_ops::OP_ADD : sg_ops::OP_MULT;
            na[i]->proc_op = nb[i]->proc_op = op;
            return true;
        }
        for (size_t j = 0; j < na.size(); ++j)
        {
            if (at == &na[j]->values[0])
            {
                shift(na[j]->values[0]);
                shift(nb[j]->values[0]);
                return true;
            }
            if (at == &na[j]->per_sample)
            {
                // Both copies hold the same 65 values, so reading them per sample is alike too.
                na[j]->per_sample = nb[j]->per_sample = na[j]->per_sample != 0 ? 0 : 1;
                return true;
            }
        }
        return false;
    };

    bool place_moved[4] = {};
    int turn = 0;
    const int sizes[] = { 64, 1, 16, 37 };
    for (int blk = 0; blk < 600; ++blk)
    {
        if (blk >= 4 && blk % 3 == 0)
            for (size_t s = 0; s < na.size(); ++s)
            {
                // The node and the place both rotate.
                const size_t i = (size_t(turn) + s) % na.size();
                const int count = na[i]->settled_watch_count;
                if (na[i]->settled == 0 || count == 0)
                    continue;
                bool moved = false;
                for (int t = 0; t < count && !moved; ++t)
                {
                    const int k = (turn + t) % count;
                    moved = move_word(i, k);
                    if (moved)
                        place_moved[k % 4] = true;
                }
                ++turn;
                if (moved)
                    break;
            }
        for (SG_Processor* p : nb)
            p->settled = 0;
        const int n = sizes[blk % 4];
        a.block(n);
        b.block(n);
        for (size_t k = 0; k < na.size(); ++k)
            ASSERT_TRUE(same_results(*na[k], *nb[k], n, false)) << "block " << blk << " node " << k;
    }
    // Words at every place of a group of four were moved.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(place_moved[k]) << "place " << k;
    EXPECT_TRUE(own_input_moved);
}

TEST(SettledResult, ItsModeFastClassOrSyncWordsMovingMakeItComputeAgain)
{
    // The generator's mode, fast class and two sync modes are compared as one block rather than
    // word by word. Two copies of the default structure, the second never settling: once nodes of
    // the first have settled, one of these words is moved on every settled node of both copies,
    // and the next sub-blocks must give both the same bits.
    struct Case
    {
        const char* name;
        int32_t SG_Data::*word;
    };
    for (const Case k : { Case { "mode", &SG_Data::SG_MODE }, Case { "fast class", &SG_Data::SG_FAST_CLASS },
                          Case { "sync", &SG_Data::SG_SYNC }, Case { "parent sync", &SG_Data::SG_SYNC_PARENT } })
    {
        SCOPED_TRACE(k.name);
        Chain a, b;
        build_default_structure(a);
        build_default_structure(b);
        a.build();
        b.build();
        const std::vector<SG_Processor*> na = all_nodes(a), nb = all_nodes(b);
        ASSERT_EQ(na.size(), nb.size());
        int moved = 0;
        for (int blk = 0; blk < 12; ++blk)
        {
            if (blk == 6)
                for (size_t i = 0; i < na.size(); ++i)
                    if (na[i]->settled != 0)
                    {
                        int32_t& wa = na[i]->sg->data->*k.word;
                        // The mode moves to time-driven, which reads no source; the others to another value.
                        const int32_t v = k.word == &SG_Data::SG_MODE ? 1 : (wa == 0 ? 2 : 0);
                        wa = v;
                        nb[i]->sg->data->*k.word = v;
                        ++moved;
                    }
            for (SG_Processor* p : nb)
                p->settled = 0;
            a.block(64);
            b.block(64);
            for (size_t i = 0; i < na.size(); ++i)
                ASSERT_TRUE(same_results(*na[i], *nb[i], 64, true)) << "block " << blk << " node " << i;
        }
        EXPECT_GT(moved, 0);
    }
}
