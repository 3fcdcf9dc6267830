// The 48 combination operators, checked against reference formulas written from the operator
// table, with constant and per-sample operands; the chaos walk's generator; the delay's bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "KALP_Random48.h"
#include "SG_Operators.h"

using namespace sg_ops;

namespace
{

// Reference limit to 0..1. std::fmax returns its other argument when one is NaN, so a NaN turns
// into 0 here instead of passing through: 1.3 gives 1, -0.2 gives 0, NaN gives 0.
float lim(float x)
{
    return std::fmin(1.0f, std::fmax(0.0f, x));
}

// Reference: one row of the operator table. `limited` false where the table says "not limited",
// `n_only` where it says "n values".
struct ArithRow
{
    int op;
    const char* name;
    bool uses_mixer;
    // A negative value is a marker, not an operand: it means the operator falls back on
    // Inputs::other_knob. The rows that use the mixer hold 0.5 here and ignore the knob.
    float o_default; // used when the Other operand is absent
    bool limited;
    // When set, n values are computed and the last is repeated at index n. When clear, index n
    // gets its own value from the operands at index n.
    bool n_only;
    // Unlimited result for one sample. The tests apply lim() afterwards when `limited` is set, so
    // a formula here must not clamp its own result.
    std::function<float(float v, float o, float m)> f;
};

// The table is a function-local static, built on the first call and then shared by reference, so
// the tests that walk it see the same rows in the same order.
const std::vector<ArithRow>& arith_rows()
{
    static const std::vector<ArithRow> rows = {
        { OP_ADD, "+", false, -1, true, false, [](float v, float o, float) { return v + o; } },
        { OP_ADD05, "+05", false, -1, true, false, [](float v, float o, float) { return v + o - 0.5f; } },
        { OP_SUB, "-", false, -1, true, false, [](float v, float o, float) { return v - o; } },
        { OP_SUB05, "-05", false, -1, true, false, [](float v, float o, float) { return v - o + 0.5f; } },
        { OP_MULT, "Mult", false, -1, true, false, [](float v, float o, float) { return v * o; } },
        { OP_MULTBI, "MultBi", false, -1, true, false, [](float v, float o, float) { return (v - 0.5f) * o + 0.5f; } },
        { OP_MULTTOP, "MultTop", false, -1, true, false,
          [](float v, float o, float) { return (v - 1.0f) * o + 1.0f; } },
        { OP_MIN, "Min", false, -1, true, false, [](float v, float o, float) { return std::min(v, o); } },
        { OP_MAX, "Max", false, -1, true, false, [](float v, float o, float) { return std::max(v, o); } },
        { OP_CROSSFADE, "CrossFade", true, 0.5f, false, true,
          [](float v, float o, float m) { return v * (1 - m) + m * o; } },
        { OP_CRFDSQR, "CrFdSqr", true, 0.5f, false, true,
          [](float v, float o, float m)
          {
              // The mixer goes through a square root before it weights the two operands: m = 0.25
              // gives s = 0.5, an even blend, where plain CrossFade would still keep three
              // quarters of v.
              const float s = std::sqrt(m);
              return v * (1 - s) + o * s;
          } },
        { OP_DRYWET, "DryWet", true, 0.5f, true, true,
          [](float v, float o, float m) { return v * lim(2 * (1 - m)) + o * lim(2 * m); } },
        { OP_MULT100, "Mult100", false, -1, true, false, [](float v, float o, float) { return v * (99 * o + 1); } },
        { OP_MULT10, "Mult10", false, -1, true, false, [](float v, float o, float) { return v * o * 10; } },
        { OP_INVERT, "Invert", false, -1, true, false,
          [](float v, float o, float) { return 2 * (0.5f - o) * (v - 0.5f) + 0.5f; } },
        { OP_DIV16, "Div16", false, -1, true, false, [](float v, float o, float) { return v / (15 * o + 1); } },
        { OP_MULTBI2, "MultBi2", false, -1, true, false,
          [](float v, float o, float) { return 2 * (o - 0.5f) * (v - 0.5f) + 0.5f; } },
        { OP_SUB_INV, "- INV", false, -1, true, false, [](float v, float o, float) { return o - v; } },
        { OP_LFO_BI, "LFO BI", true, 0.5f, true, true,
          [](float v, float o, float m) { return v + 4 * (m - 0.5f) * (o - 0.5f); } },
        { OP_LFO_BI_PCT, "LFO BI %", true, 0.5f, true, true,
          [](float v, float o, float m)
          {
              // Above 0.5 the value moves towards o, below 0.5 towards 1 - o, and the distance
              // from 0.5 sets how far. With v = 0.2 and o = 0.8, m = 0.75 gives 0.5 x 0.2 + 0.5 x
              // 0.8 = 0.5, and m = 0.25 gives 0.5 x 0.2 + 0.5 x 0.2 = 0.2.
              if (m > 0.5f)
                  return (1 - 2 * (m - 0.5f)) * v + 2 * (m - 0.5f) * o;
              if (m < 0.5f)
                  return (1 - 2 * (0.5f - m)) * v + 2 * (0.5f - m) * (1 - o);
              return v;
          } },
        { OP_PLUS_MINUS_1, "+/- 1", false, -1, true, false,
          [](float v, float o, float) { return v + 2 * (o - 0.5f); } },
        { OP_CF_MULT, "CF MULT", true, 0.5f, true, true,
          [](float v, float o, float m) { return v * ((1 - m) + m * o); } },
    };
    return rows;
}

// Deterministic test signal in 0..1 that avoids the special values 0, 0.5 and 1.
void signal(float* out, int seed)
{
    // 65 values are filled because a block of 64 samples carries one more value at index 64. The
    // sine is scaled into 0.05..0.95, so the limits 0 and 1 are out of reach, and the seed shifts
    // the phase so that V, O and M differ.
    for (int i = 0; i < 65; ++i)
        out[i] = 0.05f + 0.9f * float(0.5 + 0.5 * std::sin(0.37 * i + 1.3 * seed + 0.2));
}

struct Case
{
    int n;
    // Set where the operand varies per sample; clear where only its first value counts for the
    // whole block.
    bool v_ps, o_ps, m_ps;
};

} // namespace

// The parameter 0..1 is split into 47 steps between 48 operators. Values outside that range stick
// to the nearest end, and NaN selects operator 0.
TEST(Operators, OperatorNumberFromProc)
{
    EXPECT_EQ(op_of(-1.0f), 0);
    EXPECT_EQ(op_of(0.0f), 0);
    EXPECT_EQ(op_of(1.0f), 47);
    EXPECT_EQ(op_of(5.0f), 47);
    EXPECT_EQ(op_of(NAN), 0);
    for (int k = 0; k <= 47; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(op_of(float(k) / 47.0f), k); // every step reads back as itself
    }
}

// Runs each table row through apply() with several mixes of constant and per-sample operands and
// compares the values with the reference formula. It also checks the per-sample flag that apply()
// hands back and the value at index n.
TEST(Operators, ArithmeticTableWithConstantAndPerSampleOperands)
{
    // All constant, each operand per sample on its own, and all together; then a length of 17,
    // which is not a multiple of four, and a length of 1.
    const Case cases[] = { { 64, false, false, false }, { 64, true, false, false }, { 64, false, true, false },
                           { 64, false, false, true },  { 64, true, true, true },   { 17, true, false, true },
                           { 1, false, true, false } };
    for (const ArithRow& row : arith_rows())
        for (const Case& cs : cases)
        {
            SCOPED_TRACE(::testing::Message()
                         << "op " << row.op << " " << row.name << " n=" << cs.n << " V" << (cs.v_ps ? "ps" : "c")
                         << " O" << (cs.o_ps ? "ps" : "c") << " M" << (cs.m_ps ? "ps" : "c"));
            float V[65], O[65], M[65];
            signal(V, 1);
            signal(O, 2);
            signal(M, 3);
            float vcopy[65];
            // apply() works in place, so the reference needs its own copy of the input.
            std::copy(V, V + 65, vcopy);
            Inputs in;
            // An Operand is a pointer and a flag. With the flag at 0 only element 0 is meant to
            // count, although the array behind it varies, so reading further along it would show
            // up as a wrong result.
            in.other = { O, cs.o_ps ? 1 : 0 };
            in.mixer = { M, cs.m_ps ? 1 : 0 };
            State st;
            // In and out: it tells apply() whether V varies per sample, and on return whether the
            // result does.
            int32_t ps = cs.v_ps ? 1 : 0;
            apply(row.op, V, ps, cs.n, in, st);

            // The result is per sample as soon as one operand that the operator reads is. A
            // per-sample mixer given to an operator that takes no mixer must not change the flag.
            const bool any_ps = cs.v_ps || cs.o_ps || (row.uses_mixer && cs.m_ps);
            ASSERT_EQ(ps, any_ps ? 1 : 0);
            auto expect_at = [&](int i)
            {
                const float v = cs.v_ps ? vcopy[i] : vcopy[0];
                const float o = cs.o_ps ? O[i] : O[0];
                const float m = cs.m_ps ? M[i] : M[0];
                const float r = row.f(v, o, m);
                return row.limited ? lim(r) : r;
            };
            if (!any_ps)
            {
                // A constant result lives in element 0 alone, so the rest of V is not checked.
                EXPECT_NEAR(V[0], expect_at(0), 1e-6f);
                continue;
            }
            // Operators without a mixer also compute index n from the operands there; the mixer
            // forms stop at n - 1, and their last slot is checked as a repeat below.
            const int cnt = row.n_only ? cs.n : cs.n + 1;
            for (int i = 0; i < cnt; ++i)
            {
                ASSERT_NEAR(V[i], expect_at(i), 1e-6f) << "sample " << i;
            }
            if (row.n_only)
            {
                EXPECT_EQ(V[cs.n], V[cs.n - 1]);
            }
        }
}

// With no Other connected, an operator reads either the knob or a fixed 0.5, as the row's
// o_default says. The knob is set to 0.3 so that the two cases give different results.
TEST(Operators, AbsentOtherUsesKnobOrHalf)
{
    for (const ArithRow& row : arith_rows())
    {
        SCOPED_TRACE(row.name);
        float V[65];
        signal(V, 4);
        const float v0 = V[0];
        Inputs in;
        in.other_knob = 0.3f;
        State st;
        int32_t ps = 0;
        apply(row.op, V, ps, 64, in, st);
        const float o = row.o_default < 0.0f ? 0.3f : row.o_default;
        // No Mixer is connected either, and an absent mixer counts as 0.5. CrossFade therefore
        // expects 0.5 x v0 + 0.5 x 0.5.
        const float r = row.f(v0, o, 0.5f);
        // LFO BI and LFO BI % leave V as it is at a constant mixer of exactly 0.5.
        const float expected = (row.op == OP_LFO_BI || row.op == OP_LFO_BI_PCT) ? v0 : (row.limited ? lim(r) : r);
        EXPECT_NEAR(V[0], expected, 1e-6f);
        EXPECT_EQ(ps, 0);
    }
}

// The operators run four samples at a time where they can. Every value must carry the bits of the
// formula taken one sample at a time, as written in the operator table (same operations, same
// order, the same choices for NaN and -0 in the limits and in Min and Max), whatever the inputs:
// NaN, infinities, denormals, values far outside 0..1, and every count of values, so each tail
// length after the groups of four runs. A NaN only has to stay a NaN: which of two NaNs an operation
// passes on is the compiler's pick of operand order, in either form.
TEST(Operators, FourAtATimeGivesTheBitsOfOneAtATime)
{
    // Written with comparisons rather than fmin and fmax because the bits matter here. Both NaN
    // and -0 fail x > 0 and come out as +0, while the library functions may return either zero for
    // a pair of zeros.
    const auto limit = [](float x)
    {
        const float above = x > 0.0f ? x : 0.0f;
        return above < 1.0f ? above : 1.0f;
    };
    struct Exact
    {
        int op;
        bool uses_mixer; // the mixer form: n values, the last one repeated; Other absent reads 0.5
        bool limited;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        float (*f)(float a, float o, float m);
    };
    // The order and grouping of the operations are part of the expectation. Rewriting a formula
    // into an algebraically equal one can change the rounding and so the bits, which fails the
    // comparison.
    const Exact rows[] = {
        { OP_ADD, false, true, [](float a, float o, float) { return a + o; } },
        { OP_ADD05, false, true, [](float a, float o, float) { return a + o - 0.5f; } },
        { OP_SUB, false, true, [](float a, float o, float) { return a - o; } },
        { OP_SUB05, false, true, [](float a, float o, float) { return a - o + 0.5f; } },
        { OP_MULT, false, true, [](float a, float o, float) { return a * o; } },
        { OP_MULTBI, false, true, [](float a, float o, float) { return (a - 0.5f) * o + 0.5f; } },
        { OP_MULTTOP, false, true, [](float a, float o, float) { return (a - 1.0f) * o + 1.0f; } },
        { OP_MIN, false, true, [](float a, float o, float) { return a < o ? a : o; } },
        { OP_MAX, false, true, [](float a, float o, float) { return a > o ? a : o; } },
        { OP_CROSSFADE, true, false, [](float a, float o, float m) { return a * (1.0f - m) + m * o; } },
        { OP_CRFDSQR, true, false,
          [](float a, float o, float m)
          {
              // A negative or NaN mixer is raised to 0 before the root, so it gives the dry
              // value's weight of 1 instead of a NaN: m = -3.5 yields s = 0.
              const float s = std::sqrt(m > 0.0f ? m : 0.0f);
              return a * (1.0f - s) + o * s;
          } },
        { OP_DRYWET, true, true,
          [](float a, float o, float m)
          {
              // The clamp is repeated inside the lambda because using the outer `limit` would need
              // a capture, and a capturing lambda does not convert to the function pointer in
              // Exact.
              const auto lim01 = [](float x)
              {
                  const float above = x > 0.0f ? x : 0.0f;
                  return above < 1.0f ? above : 1.0f;
              };
              return a * lim01(2.0f * (1.0f - m)) + o * lim01(2.0f * m);
          } },
        { OP_MULT100, false, true, [](float a, float o, float) { return a * (99.0f * o + 1.0f); } },
        { OP_MULT10, false, true, [](float a, float o, float) { return a * o * 10.0f; } },
        { OP_INVERT, false, true, [](float a, float o, float) { return 2.0f * (0.5f - o) * (a - 0.5f) + 0.5f; } },
        { OP_DIV16, false, true, [](float a, float o, float) { return a / (15.0f * o + 1.0f); } },
        { OP_MULTBI2, false, true, [](float a, float o, float) { return 2.0f * (o - 0.5f) * (a - 0.5f) + 0.5f; } },
        { OP_SUB_INV, false, true, [](float a, float o, float) { return o - a; } },
        { OP_LFO_BI, true, true, [](float a, float o, float m) { return a + 4.0f * (m - 0.5f) * (o - 0.5f); } },
        { OP_LFO_BI_PCT, true, true,
          [](float a, float o, float m)
          {
              // Two strict comparisons, so that a mixer of exactly 0.5 and a NaN mixer both fall
              // through and return a itself.
              if (m > 0.5f)
              {
                  const float k = 2.0f * (m - 0.5f);
                  return (1.0f - k) * a + k * o;
              }
              if (m < 0.5f)
              {
                  const float k = 2.0f * (0.5f - m);
                  return (1.0f - k) * a + k * (1.0f - o);
              }
              return a;
          } },
        { OP_PLUS_MINUS_1, false, true, [](float a, float o, float) { return a + 2.0f * (o - 0.5f); } },
        { OP_CF_MULT, true, true, [](float a, float o, float m) { return a * ((1.0f - m) + m * o); } },
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Not-a-number, infinities, denormals, both zeros, the limits and a value just past 1, plus
    // numbers far outside the range. 3.0e38 overflows to infinity in a formula such as a x o x 10.
    const float awkward[] = { nan,  inf,   -inf,  1e-40f, -1e-40f, -0.0f,  0.0f,       1.0f,
                              0.5f, -3.5f, 7.25f, 0.3f,   0.71f,   1e-30f, 1.0000001f, 3.0e38f };
    constexpr int K = int(std::size(awkward));
    // Compares bits, so -0 and +0 count as different, which == would miss. Two NaNs count as equal
    // whatever their payload or sign.
    const auto same = [](float a, float b)
    { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(float)) == 0; };

    // How an operand is supplied: left at its default, by its first value only, or sample by
    // sample. Failure messages print these as 0, 1 and 2.
    enum Kind
    {
        ABSENT,
        CONSTANT,
        PER_SAMPLE
    };
    for (const Exact& row : rows)
        for (int rot = 0; rot < K; ++rot)
        {
            // Three different walks through the awkward values, so each lane meets every mix of them,
            // and a rotation so each of them is in turn the constant (first) value.
            float V[65], O[65], M[65];
            // The strides 1, 3 and 5 are odd and the table has 16 entries, so each walk visits
            // every entry once in 16 steps before it repeats.
            for (int i = 0; i < 65; ++i)
            {
                V[i] = awkward[(i + rot) % K];
                O[i] = awkward[(3 * i + 1 + rot) % K];
                M[i] = awkward[(5 * i + 2 + rot) % K];
            }
            // Taken from another place in the table than the first values of V, O and M, which sit
            // at rot, rot + 1 and rot + 2, so a mix-up between the knob and an operand's first
            // value can show.
            const float knob = awkward[(rot + 7) % K];
            for (Kind ok : { ABSENT, CONSTANT, PER_SAMPLE })
                for (Kind mk : { ABSENT, CONSTANT, PER_SAMPLE })
                {
                    // Operators that take no mixer run once, without one; the other two kinds
                    // would only repeat the run.
                    if (!row.uses_mixer && mk != ABSENT)
                        continue;
                    // At a constant mixer of 0, 0.5 or 1 these three take the table's own shortcuts
                    // (checked above) rather than the formula.
                    const bool shortcuts = row.op == OP_LFO_BI || row.op == OP_LFO_BI_PCT || row.op == OP_CF_MULT;
                    // An absent mixer counts as a constant 0.5, so for the three shortcut
                    // operators that kind is always skipped here.
                    const float m0 = mk == ABSENT ? 0.5f : M[0];
                    // -0 equals 0 in this test too. M[0] is entry rot + 2 of the table, so with a
                    // constant mixer the rotations 3 to 6 are skipped: they give -0, 0, 1 and 0.5.
                    if (shortcuts && mk != PER_SAMPLE && (m0 == 0.0f || m0 == 0.5f || m0 == 1.0f))
                        continue;
                    for (bool v_ps : { false, true })
                        for (int n = 1; n <= 64; ++n)
                        {
                            Inputs in;
                            if (ok != ABSENT)
                                in.other = { O, ok == PER_SAMPLE ? 1 : 0 };
                            if (mk != ABSENT)
                                in.mixer = { M, mk == PER_SAMPLE ? 1 : 0 };
                            in.other_knob = knob;
                            State st;
                            float got[65];
                            std::copy(V, V + 65, got);
                            int32_t ps = v_ps ? 1 : 0;
                            apply(row.op, got, ps, n, in, st);

                            float want[65];
                            // Starting from the input means that slots the operator should not
                            // write are expected to keep their old values.
                            std::copy(V, V + 65, want);
                            // The mixer operators ignore the knob when Other is absent, even
                            // though it is set above.
                            const float o_dflt = row.uses_mixer ? 0.5f : knob;
                            const auto at = [&](int i)
                            {
                                const float a = v_ps ? V[i] : V[0];
                                const float o = ok == ABSENT ? o_dflt : (ok == PER_SAMPLE ? O[i] : O[0]);
                                const float m = mk == ABSENT ? 0.5f : (mk == PER_SAMPLE ? M[i] : M[0]);
                                const float r = row.f(a, o, m);
                                return row.limited ? limit(r) : r;
                            };
                            const bool any_ps = v_ps || ok == PER_SAMPLE || mk == PER_SAMPLE;
                            if (!any_ps)
                                want[0] = at(0);
                            else if (row.uses_mixer)
                            {
                                for (int i = 0; i < n; ++i)
                                    want[i] = at(i);
                                // The slot after the block repeats the last computed value and
                                // does not use the operands at index n.
                                want[n] = want[n - 1];
                            }
                            else
                                for (int i = 0; i <= n; ++i)
                                    want[i] = at(i);

                            ASSERT_EQ(ps, any_ps ? 1 : 0) << "op " << row.op << " n " << n;
                            // The whole array is compared, not only the n + 1 values of the block,
                            // so a group of four that writes past the end of a short block is
                            // caught.
                            for (int i = 0; i < 65; ++i)
                                ASSERT_TRUE(same(got[i], want[i]))
                                    << "op " << row.op << " rotation " << rot << " other " << ok << " mixer " << mk
                                    << " V per sample " << v_ps << " n " << n << " at " << i << ": " << got[i]
                                    << " against " << want[i];
                        }
                }
        }
}

TEST(Operators, NoOperationNumbers)
{
    // The reserved numbers 40..47 are no operation either.
    for (int op :
         std::initializer_list<int> { OP_THRU, OP_RETIME, OP_CHAOS, OP_RANGE_OFS, 40, 41, 42, 43, 44, 45, 46, 47 })
    {
        SCOPED_TRACE(op);
        float V[65], O[65];
        signal(V, 5);
        signal(O, 6);
        float before[65];
        std::copy(V, V + 65, before);
        Inputs in;
        // Other is connected and per sample, so an operator that wrongly did arithmetic would have
        // something to mix in and V would change.
        in.other = { O, 1 };
        State st;
        int32_t ps = 1;
        apply(op, V, ps, 64, in, st);
        EXPECT_EQ(ps, 1);
        for (int i = 0; i < 65; ++i)
            ASSERT_EQ(V[i], before[i]);
    }
}

// Single points of the table where an operator takes a shortcut or a limit acts, each with its
// expected value worked out by hand.
TEST(Operators, SpecialCasesOfTheTable)
{
    // Constant operands unless `o_per_sample`, where Other is a per-sample signal; a result of NaN
    // stands for that signal itself, per sample.
    struct Row
    {
        const char* what;
        int32_t op;
        // `o` is not used when `o_per_sample` is set, which is why those rows leave it at 0.
        float v, o;
        std::optional<float> m; // absent: no Mixer input
        bool o_per_sample;
        float want;
        // A tolerance of 0 asks for exactly the wanted value.
        float tol;
    };
    // A marker for the expected column only. It has to be found with std::isnan, since NaN does
    // not compare equal to itself.
    const float o_itself = NAN;
    // Mult10 makes 0.5 x 0.5 x 10 = 2.5, limited to 1. DryWet at 0.5 weights both sides with 1, so
    // 0.7 + 0.6 = 1.3 is limited to 1 as well. CF MULT at 0.5 gives 0.8 x 0.7 = 0.56.
    const Row rows[] = {
        { "Mult10 0.5 x 0.5 x 10 limited", OP_MULT10, 0.5f, 0.5f, std::nullopt, false, 1.0f, 0 },
        { "DryWet at M = 0.5 gives V + O limited", OP_DRYWET, 0.7f, 0.6f, 0.5f, false, 1.0f, 0 },
        { "CF MULT: V at M 0", OP_CF_MULT, 0.8f, 0.4f, 0.0f, false, 0.8f, 1e-6f },
        { "CF MULT: V x O at M 1", OP_CF_MULT, 0.8f, 0.4f, 1.0f, false, 0.8f * 0.4f, 1e-6f },
        { "CF MULT: V x (0.5 + 0.5 O) at M 0.5", OP_CF_MULT, 0.8f, 0.4f, 0.5f, false, 0.8f * (0.5f + 0.5f * 0.4f),
          1e-6f },
        { "CF MULT: a constant V of exactly 1 at M 1 gives O itself", OP_CF_MULT, 1.0f, 0, 1.0f, true, o_itself, 0 },
        { "CF MULT: a constant V of 0 at M 1 stays 0", OP_CF_MULT, 0.0f, 0, 1.0f, true, 0.0f, 0 },
        { "CrossFade is not limited", OP_CROSSFADE, 0.25f, 0.75f, 0.5f, false, 0.5f, 0 },
    };
    float O[65];
    signal(O, 7);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        float V[65] = { row.v };
        Inputs in;
        // The constant operands point into the row itself, which outlives the call to apply().
        in.other = row.o_per_sample ? Operand { O, 1 } : Operand { &row.o, 0 };
        if (row.m)
            in.mixer = { &*row.m, 0 };
        State st;
        int32_t ps = 0;
        apply(row.op, V, ps, 64, in, st);
        if (std::isnan(row.want))
        {
            // V came in as a constant, but the result has to follow Other, so the flag must switch
            // to per sample and index 64 must be filled too.
            EXPECT_EQ(ps, 1);
            for (int i = 0; i < 65; ++i)
                ASSERT_EQ(V[i], O[i]) << i;
        }
        else
        {
            // This also covers the constant V of 0 with a per-sample Other: a product that is 0
            // throughout must stay flagged as constant.
            EXPECT_EQ(ps, 0);
            EXPECT_NEAR(V[0], row.want, row.tol);
        }
    }
}

// INPUT and SUBIN turn the signed sum of both channels into a value centred on 0.5, while INLVL
// and SUBLVL take the mean of the absolute values. SUBLVL alone depends on mixer_sg_follow_high
// here.
TEST(Operators, AudioInputAndLevel)
{
    float L[64], R[64];
    for (int i = 0; i < 64; ++i)
    {
        // Loud enough for the limits to act. At sample 45 L is about -1.466 and R about -0.8, so
        // the signed form gives -0.067, limited to 0, and the level form gives 1.133, limited to
        // 1.
        L[i] = float(std::sin(0.1 * i)) * 1.5f;
        R[i] = float(std::cos(0.07 * i)) * 0.8f;
    }
    Inputs in;
    in.left = L;
    in.right = R;
    const float high = 0.5f;
    for (int op : { OP_INPUT, OP_INLVL, OP_SUBIN, OP_SUBLVL })
    {
        SCOPED_TRACE(op);
        for (bool mixer_high : { false, true })
        {
            float V[65];
            signal(V, 8);
            const float v_last = V[64];
            // The mixer value is the same in both passes, so a difference between them can only
            // come from the follow flag.
            in.mixer = { &high, 0 };
            in.mixer_sg_follow_high = mixer_high;
            State st;
            int32_t ps = 0;
            apply(op, V, ps, 64, in, st);
            // Without the flag SUBLVL does nothing: V stays constant, and the slot after the block
            // keeps its old value.
            if (op == OP_SUBLVL && !mixer_high)
            {
                EXPECT_EQ(ps, 0);
                EXPECT_EQ(V[64], v_last);
                continue;
            }
            EXPECT_EQ(ps, 1);
            for (int i = 0; i < 64; ++i)
            {
                const float e = (op == OP_INPUT || op == OP_SUBIN) ? lim((L[i] + R[i]) * 0.25f + 0.5f)
                                                                   : lim((std::fabs(L[i]) + std::fabs(R[i])) * 0.5f);
                ASSERT_NEAR(V[i], e, 1e-6f) << i;
            }
            // The audio arrays hold just 64 samples, so there is no 65th to read and the last
            // value is repeated.
            EXPECT_EQ(V[64], V[63]);
        }
    }
    // NaN audio never reaches a parameter.
    float N[64];
    for (float& x : N)
        x = NAN;
    // Only the left channel is replaced; the finite right one is still connected, so the sum is
    // NaN through one side alone.
    in.left = N;
    float V[65] = {};
    State st;
    int32_t ps = 0;
    apply(OP_INPUT, V, ps, 64, in, st);
    for (int i = 0; i < 65; ++i)
        ASSERT_TRUE(std::isfinite(V[i]));
}

// The operator must take its random numbers from the generator it is handed, one per sample and in
// order. A second generator with the same seed replays them for the comparison.
TEST(Operators, NoiseUsesTheEngineSourceAndLeavesTheLastValue)
{
    KALP_Random48 src(1234);
    KALP_Random48 ref(1234);
    float V[65];
    signal(V, 9);
    const float last = V[64];
    const float amp = 0.6f;
    Inputs in;
    in.other = { &amp, 0 };
    in.noise = &src;
    State st;
    int32_t ps = 0;
    apply(OP_NOISE, V, ps, 64, in, st);
    EXPECT_EQ(ps, 1);
    for (int i = 0; i < 64; ++i)
    {
        // The amplitude scales the draw around 0.5. Draws lie in 0..1, so 0.6 keeps the result
        // between 0.2 and 0.8, which is what the two range checks below rely on.
        const float e = lim(0.6f * (ref.next_float() - 0.5f) + 0.5f);
        ASSERT_EQ(V[i], e) << i;
        ASSERT_GE(V[i], 0.2f);
        ASSERT_LE(V[i], 0.8f);
    }
    // Unlike the audio inputs, noise neither repeats its last value nor draws a 65th; the slot
    // keeps what was there.
    EXPECT_EQ(V[64], last);
}

TEST(Operators, DeriveFollowsTheSlope)
{
    Inputs in;
    const float o = 0.5f;
    in.other = { &o, 0 };
    State st;
    // Both constant: (1 - O) V and the previous value is left alone.
    float V[65] = { 0.8f };
    int32_t ps = 0;
    apply(OP_DERIVE, V, ps, 64, in, st);
    EXPECT_EQ(ps, 0);
    EXPECT_FLOAT_EQ(V[0], 0.4f);
    // 0.5 is the value a fresh State starts with, and the ramp below is measured from it.
    EXPECT_EQ(st.derive_prev, 0.5f);
    // A rising ramp: q advances per sample; the 65th is read ahead, measured against the 64th
    // without moving q, as the next sub-block's first value will be.
    float R[65];
    // A rise of 0.0005 per sample gives a slope term of 0.0005 x 1000 x 0.5 + 0.5 = 0.75, well
    // inside the limits, so a wrong previous value changes the result visibly.
    for (int i = 0; i < 65; ++i)
        R[i] = 0.2f + 0.0005f * float(i);
    float W[65];
    std::copy(R, R + 65, W);
    ps = 1;
    apply(OP_DERIVE, W, ps, 64, in, st);
    float q = 0.5f;
    for (int i = 0; i < 65; ++i)
    {
        // At the first sample q is still 0.5 and R is 0.2, which gives -149.5, limited to 0; W[0]
        // is then 0.5 x 0.2 = 0.1. From the second sample on the term is 0.75.
        const float d = lim((R[i] - q) * 1000.0f * 0.5f + 0.5f);
        if (i < 64)
            q = R[i];
        ASSERT_NEAR(W[i], lim(0.5f * R[i] + 0.5f * d), 1e-6f) << i;
    }
    // The read-ahead value R[64] must not be stored, or the next block would measure its first
    // sample against itself and lose the slope there.
    EXPECT_EQ(st.derive_prev, R[63]);
}

// The three calls share one State and depend on their order: stopped, the block in which playback
// starts, and playback already running. V's old value plays no part in the result.
TEST(Operators, PlayStopFollowsTheTransport)
{
    Inputs in;
    State st;
    float V[65] = { 0.3f };
    int32_t ps = 0;
    apply(OP_PLAYSTOP, V, ps, 64, in, st); // stopped, state 0: constant 0
    EXPECT_EQ(ps, 0);
    EXPECT_EQ(V[0], 0.0f);
    in.playing = true;
    apply(OP_PLAYSTOP, V, ps, 64, in, st); // starts: a block of ones with the flag
    EXPECT_EQ(ps, 1);
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(V[i], 1.0f);
    // Still playing with nothing changed, so the result is a constant 1 and the flag set by the
    // starting block is cleared again.
    apply(OP_PLAYSTOP, V, ps, 64, in, st);
    EXPECT_EQ(ps, 0);
    EXPECT_EQ(V[0], 1.0f);
}

TEST(Operators, DelayTwoSecondsStaysInsideItsBuffer)
{
    // Extra floats behind the usable length hold a guard value, so a write past the end changes
    // one of them instead of going unnoticed.
    std::vector<float> buffer(size_t(DELAY_BUFFER_LEN) + 16, 0.0f);
    const float guard = 12345.0f;
    for (size_t i = size_t(DELAY_BUFFER_LEN); i < buffer.size(); ++i)
        buffer[i] = guard;

    // The expected length is 2 x O x sample rate, truncated and then held between 1 and 191999.
    // For example 2 x 0.00001 x 8000 = 0.16 truncates to 0 and is raised to 1.
    struct Row
    {
        double sr;
        float other;
        int expected_len;
    };
    // 192 kHz with O = 1 delays by 191999 samples, not 384000; O = 0 (or a tiny O) never writes past 1.
    const Row rows[] = { { 192000.0, 1.0f, 191999 },
                         { 48000.0, 0.5f, 48000 },
                         { 8000.0, 0.00001f, 1 },
                         { 384000.0, 1.0f, 191999 },
                         { 44100.0, 1e-9f, 1 } };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sr);
        State st;
        // State only points at the buffer, so the vector has to outlive the calls.
        st.delay_buffer = buffer.data();
        st.delay_pos = 150000; // left over from a longer delay: must wrap, not write past the end
        Inputs in;
        in.other = { &r.other, 0 };
        const float m = 1.0f; // wet only
        in.mixer = { &m, 0 };
        in.sample_rate = r.sr;
        float V[65];
        signal(V, 10);
        int32_t ps = 1;
        apply(OP_DELAY2S, V, ps, 64, in, st);
        EXPECT_EQ(st.delay_length, r.expected_len);
        // The position must be inside the new length afterwards. With a length of 1 that leaves
        // only position 0.
        EXPECT_LT(st.delay_pos, r.expected_len);
        for (size_t i = size_t(DELAY_BUFFER_LEN); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], guard);
    }
}

TEST(Operators, DelayTwoSecondsDelaysByItsLength)
{
    std::vector<float> buffer(size_t(DELAY_BUFFER_LEN), 0.0f);
    State st;
    st.delay_buffer = buffer.data();
    Inputs in;
    // O is a fraction of two seconds, so the wanted number of samples is divided by 2 x the sample
    // rate.
    const float o = 10.0f / (2.0f * 1000.0f); // 10 samples at 1 kHz
    const float m = 1.0f;
    in.other = { &o, 0 };
    in.mixer = { &m, 0 };
    in.sample_rate = 1000.0;
    float V[65];
    float ramp[65];
    // The ramp starts at 0.01 rather than 0, so the first delayed sample can be told from the
    // zeros the buffer starts with.
    for (int i = 0; i < 65; ++i)
        V[i] = ramp[i] = 0.01f * float(i + 1);
    int32_t ps = 1;
    apply(OP_DELAY2S, V, ps, 64, in, st);
    // The expectation truncates the stored float in double precision instead of using a literal.
    // The float nearest to 0.005 lies slightly below it, so the product is about 9.9999998 and the
    // length is 9.
    EXPECT_EQ(st.delay_length, int(2.0 * double(o) * 1000.0));
    const int d = st.delay_length;
    // With the mixer at 1 the dry weight is 2 x (1 - 1) = 0. The first d outputs are therefore the
    // silence already in the buffer, and from there on the input returns d samples late.
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(V[i], i < d ? 0.0f : ramp[i - d], 1e-6f) << i;
    EXPECT_EQ(V[64], V[63]);
    // Without an Other node only the dry part: V x min(1, 2 (1 - M)).
    Inputs dry;
    // 2 x (1 - 0.75) = 0.5, so the constant 0.8 comes out as 0.4 and stays constant.
    const float mm = 0.75f;
    dry.mixer = { &mm, 0 };
    float W[65] = { 0.8f };
    ps = 0;
    apply(OP_DELAY2S, W, ps, 64, dry, st);
    EXPECT_EQ(ps, 0);
    EXPECT_FLOAT_EQ(W[0], 0.4f);
}

// LFOSWITCH picks between the node's own value and its parent's by comparing Other with 0.5.
// LFOSWITCH2 starts from the parent and uses the mixer to decide whether it is multiplied by
// Other.
TEST(Operators, LfoSwitchesNeedTheirNodes)
{
    float V[65], P[65], O[65];
    signal(V, 11);
    signal(P, 12);
    signal(O, 13);
    float before[65];
    std::copy(V, V + 65, before);
    {
        SCOPED_TRACE("without a parent nothing changes");
        Inputs in;
        const float o = 0.1f;
        in.other = { &o, 0 };
        State st;
        int32_t ps = 1;
        apply(OP_LFOSWITCH, V, ps, 64, in, st);
        for (int i = 0; i < 65; ++i)
            ASSERT_EQ(V[i], before[i]);
    }
    {
        SCOPED_TRACE("constant O below 0.5 gives the parent");
        Inputs in;
        const float o = 0.1f;
        in.other = { &o, 0 };
        // A constant parent replaces the per-sample V, so the flag has to go from 1 to 0 and only
        // W[0] is meaningful.
        in.parent = { P, 0 };
        State st;
        float W[65];
        std::copy(before, before + 65, W);
        int32_t ps = 1;
        apply(OP_LFOSWITCH, W, ps, 64, in, st);
        EXPECT_EQ(ps, 0);
        EXPECT_EQ(W[0], P[0]);
    }
    {
        SCOPED_TRACE("per-sample O chooses per sample");
        Inputs in;
        in.other = { O, 1 };
        in.parent = { P, 1 };
        State st;
        float W[65];
        std::copy(before, before + 65, W);
        int32_t ps = 1;
        apply(OP_LFOSWITCH, W, ps, 64, in, st);
        // Below 0.5 takes the parent; 0.5 and above keeps the node's own value. Index 64 follows
        // the same rule.
        for (int i = 0; i < 65; ++i)
            ASSERT_EQ(W[i], O[i] < 0.5f ? P[i] : before[i]);
    }
    {
        SCOPED_TRACE("LFOSWITCH2: mixer high gives P x O, low gives P");
        for (float m : { 0.7f, 0.2f })
        {
            Inputs in;
            in.other = { O, 1 };
            in.mixer = { &m, 0 };
            in.parent = { P, 1 };
            State st;
            float W[65];
            std::copy(before, before + 65, W);
            int32_t ps = 0;
            // V is declared constant on entry, yet the result is per sample because it is built
            // from P and O and not from V.
            apply(OP_LFOSWITCH2, W, ps, 64, in, st);
            EXPECT_EQ(ps, 1);
            for (int i = 0; i < 65; ++i)
                ASSERT_NEAR(W[i], m >= 0.5f ? P[i] * O[i] : P[i], 1e-6f);
        }
    }
}

// The three calls share one State and must run in this order: pass the parent through, catch its
// value at a trigger, then keep that value in a block without triggers.
TEST(Operators, QuantTrigSamplesTheParentOnTriggers)
{
    float P[65];
    // A ramp with a different value at each sample, so the held value shows exactly which sample
    // was caught.
    for (int i = 0; i < 65; ++i)
        P[i] = 0.01f * float(i);
    // One word of trigger bits per sample, indexed by the sample's position in the block.
    int32_t T[67] = {};
    const float o = 3.0f / 13.0f; // choice 3: quarter bars, bit 16
    Inputs in;
    in.other = { &o, 0 };
    in.parent = { P, 1 };
    in.trig_words = T;
    State st;
    float V[65] = { 0.9f };
    int32_t ps = 0;
    // Before the first trigger the parent passes through.
    apply(OP_QUANT_TRIG, V, ps, 64, in, st);
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(V[i], P[i]);
    // A trigger at sample 10 (and an unrelated bit at 20) holds the parent's value from there.
    T[10] = 16;
    T[20] = 8;
    float W[65] = { 0.9f };
    ps = 0;
    apply(OP_QUANT_TRIG, W, ps, 64, in, st);
    EXPECT_EQ(ps, 1);
    // The hold starts on the trigger sample itself: index 9 still gives 0.09, and index 10 onwards
    // gives 0.1. The 8 at sample 20 is not the selected bit, so it must not catch P[20].
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(W[i], i < 10 ? P[i] : P[10]) << i;
    // Next block without triggers: the held value throughout, constant.
    T[10] = T[20] = 0;
    float X[65] = { 0.9f };
    ps = 0;
    apply(OP_QUANT_TRIG, X, ps, 64, in, st);
    // The parent still varies per sample, but the output no longer depends on it, so the result is
    // flagged as constant.
    EXPECT_EQ(ps, 0);
    EXPECT_EQ(X[0], P[10]);
}

TEST(Operators, VelocityNoteAndPreRange)
{
    // Shared by the blocks below. The two NOTE_NO calls after the first rely on the note value it
    // keeps from the call before.
    State st;
    {
        Inputs in;
        in.velocity = 0.75f;
        float V[65] = { 0.1f };
        int32_t ps = 1;
        apply(OP_VELOCITY, V, ps, 64, in, st);
        EXPECT_EQ(ps, 0);
        EXPECT_EQ(V[0], 0.75f);
    }
    {
        Inputs in;
        in.note_value = 0.4f;
        float V[65] = { 0.1f };
        int32_t ps = 0;
        apply(OP_NOTE_NO, V, ps, 64, in, st); // first call keeps 0.4
        EXPECT_EQ(ps, 0);
        EXPECT_EQ(V[0], 0.4f);
        in.note_value = 0.6f;
        apply(OP_NOTE_NO, V, ps, 64, in, st); // a new note: one block of the kept value, flagged
        EXPECT_EQ(ps, 1);
        EXPECT_EQ(V[64], 0.4f);
        apply(OP_NOTE_NO, V, ps, 64, in, st); // then the kept value follows the note
        EXPECT_EQ(ps, 0);
        EXPECT_EQ(V[0], 0.6f);
    }
    {
        Inputs in;
        // With no parent connected, PRE_RNG returns the knob value, and V's 0.9 is dropped.
        in.other_knob = 0.35f;
        float V[65] = { 0.9f };
        int32_t ps = 0;
        apply(OP_PRE_RNG, V, ps, 64, in, st);
        EXPECT_EQ(V[0], 0.35f);
        float P[65], Pre[65];
        signal(P, 14);
        signal(Pre, 15);
        // Out of range on purpose: the value has to come back as 1, which shows that the parent's
        // pre-range signal is limited on the way.
        Pre[3] = 1.7f;
        in.parent = { P, 1 };
        in.parent_pre = { Pre, 1 };
        apply(OP_PRE_RNG, V, ps, 64, in, st);
        EXPECT_EQ(ps, 1);
        for (int i = 0; i < 65; ++i)
            ASSERT_EQ(V[i], lim(Pre[i]));
    }
}

// Checks the generator's raw steps against the recurrence computed here, then the draws derived
// from a step: the whole integer, the 15 bits and the float.
TEST(Random48, PublishedLinearCongruentialSequence)
{
    const uint64_t mask = (uint64_t(1) << 48) - 1;
    for (int64_t seed : { int64_t(0), int64_t(1), int64_t(12345), int64_t(-7), int64_t(0x123456789ABCLL) })
    {
        SCOPED_TRACE(seed);
        KALP_Random48 r(seed);
        // Only the low 48 bits of the seed count. The seed -7 becomes 2^48 - 7.
        uint64_t s = uint64_t(seed) & mask;
        for (int k = 0; k < 1000; ++k)
        {
            // Wrapping 64-bit arithmetic keeps the low 48 bits exact.
            s = (s * 0x5DEECE66DULL + 11) & mask;
            // step() returns the complete new 48-bit state, not a shortened draw, so the sequences
            // can be compared directly.
            ASSERT_EQ(r.step(), s) << k;
        }
    }
    // The same step as juce::Random, so sequences seeded alike agree with that class.
    KALP_Random48 ours(987654321);
    juce::Random theirs(987654321);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(ours.next_int(), theirs.nextInt()) << k;
    // The chaos walk's draw: bits 33..47 after a step.
    KALP_Random48 a(42), b(42);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(a.next_15bit(), int32_t((b.step() >> 33) & 0x7FFF));
    KALP_Random48 f(7);
    for (int k = 0; k < 10000; ++k)
    {
        const float x = f.next_float();
        ASSERT_GE(x, 0.0f);
        ASSERT_LT(x, 1.0f);
    }
}

// Recomputes the first segment from the seed alone. A segment is half a cosine that leads from the
// current value to current - 2r, and its length and amplitude come from two draws of the
// generator.
TEST(Chaos, GlidesBetweenDrawsOfTheSeededGenerator)
{
    ChaosInputs ci;
    ci.playing = true;
    ci.ppq_position = 8.0; // on the beat: no reseed countdown
    ci.bpm = 120.0;
    ci.sample_rate = 48000.0;
    ci.phase_step = 1.0 / 4800.0; // 4800 samples per cycle
    ChaosState cs;
    KALP_Random48 rng;
    bool seeded = false;
    float V[65];
    int32_t ps = 0;
    // The first call while playing seeds the generator from the host position and sets `seeded`,
    // which the caller keeps for the following calls.
    chaos(V, ps, 64, ci, cs, rng, seeded);
    EXPECT_TRUE(seeded);
    EXPECT_EQ(ps, 1);
    // Reference: the generator seeded with the rounded host position, first accepted draw.
    KALP_Random48 ref(8);
    float current = 0.0f, r = 0.0f;
    int x1 = 0;
    for (int t = 0; t < 10; ++t)
    {
        // Each attempt takes two draws, first for the length and then for the amplitude. The
        // second must be taken even when the pair is rejected, or the reference falls out of step.
        x1 = ref.next_15bit();
        const int x2 = ref.next_15bit();
        // Maps the 15-bit draw 0..32767 to -1 up to just below 1.
        r = float(x2) / 16384.0f - 1.0f;
        // The glide ends at current - 2r, so a pair is accepted only if that end lies in -1..1.
        // From a start at 0 this admits r between -0.5 and 0.5.
        if (current - 2 * r >= -1 && current - 2 * r <= 1)
            break;
    }
    // The draw scales 16 cycles by a factor from 0.5 to just below 1.5, so with 4800 samples per
    // cycle a segment lasts from 38400 to just under 115200 samples.
    const float len = (0.5f + 0.5f * float(x1) / 16384.0f) * 4800.0f * 16.0f;
    EXPECT_FLOAT_EQ(cs.seg_length, len);
    EXPECT_FLOAT_EQ(cs.amplitude, r);
    for (int i = 0; i < 65; ++i)
    {
        // At i = 0 the cosine is 1 and the result is the start value 0, which maps to an output of
        // 0.5. At i = len it would be -1 and give current - 2r.
        const float cur = (current - r) + r * float(std::cos(3.14159265358979 * double(i) / double(len)));
        ASSERT_NEAR(V[i], lim(cur * 0.5f + 0.5f), 1e-5f) << i;
    }
    // Stopped: constant 0.5.
    ci.playing = false;
    chaos(V, ps, 64, ci, cs, rng, seeded);
    EXPECT_EQ(ps, 0);
    EXPECT_EQ(V[0], 0.5f);
}

// Feeds in zero, negative, tiny, huge and NaN host values, and requires each output of 2000
// consecutive blocks to stay in 0..1.
TEST(Chaos, StaysInRangeOverALongRunAndOnBadInput)
{
    struct Row
    {
        double bpm, sr, step, ppq;
    };
    const Row rows[] = { { 120, 48000, 1.0 / 48000, 0.3 },
                         { 0, 48000, 1.0 / 48000, 1.7 },
                         { -50, 8000, 0, 2.2 },
                         { NAN, 384000, NAN, NAN },
                         { 240, 96000, 1e-12, 1e20 } };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.bpm);
        ChaosInputs ci;
        ci.playing = true;
        ci.bpm = r.bpm;
        ci.sample_rate = r.sr;
        ci.phase_step = r.step;
        ci.ppq_position = r.ppq;
        ChaosState cs;
        KALP_Random48 rng;
        bool seeded = false;
        float V[65];
        int32_t ps = 0;
        for (int b = 0; b < 2000; ++b)
        {
            chaos(V, ps, 64, ci, cs, rng, seeded);
            // Both comparisons are false for NaN, so this check also rejects a NaN output.
            for (int i = 0; i < 65; ++i)
                ASSERT_TRUE(V[i] >= 0.0f && V[i] <= 1.0f) << b << " " << i;
        }
    }
}

namespace
{

// Stricter than a comparison with ==: the two zeros differ, and NaNs match only with identical
// bits. The walks below must agree even on those.
bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Three walks get the same inputs and stored states: one with the default arguments, one sample by
// sample, and one that forms only the end values. Outputs, state and generator seed are compared
// after each block, so a drift is reported where it starts.
TEST(Chaos, MatchesTheSampleBySampleWalkBitForBit)
{
    // Also the walk that forms only the first and last two values: those and its state the same.
    // Short and long segments, off-beat starts (a reseed countdown inside the block), stored states
    // a document may hold (fractional, negative, huge or not-a-number counters and lengths), and
    // every block length a host can cut.
    struct Row
    {
        double step, ppq;
        float seg_counter, seg_length;
        int32_t countdown;
    };
    // Some counters sit at the edges of float precision. At 16777216 adding 1 rounds back to the
    // same float, and 8388607.5 lies just below the point where a float can no longer hold halves.
    const Row rows[] = {
        { 1.0 / 48000, 8.0, 0.0f, 0.0f, -1 },        { 1.0 / 2, 8.0, 0.0f, 0.0f, -1 },
        { 1.0 / 3, 0.37, 0.0f, 0.0f, -1 },           { 1.0 / 480, 3.9999, 0.0f, 0.0f, -1 },
        { 1.0 / 48000, 8.0, 0.5f, 1000.25f, 0 },     { 1.0 / 48000, 8.0, -7.0f, 12.0f, 3 },
        { 1.0 / 48000, 8.0, 16777200.0f, 3e9f, 0 },  { 1.0 / 48000, 8.0, 16777216.0f, 3e9f, 0 },
        { 1.0 / 48000, 8.0, -2e9f, 5.0f, 0 },        { 1.0 / 48000, 8.0, 10.0f, NAN, 0 },
        { 1.0 / 48000, 8.0, NAN, 100.0f, 0 },        { 1.0 / 48000, 8.0, 3.0f, 70.0f, 1 },
        { 1.0 / 48000, 8.0, 3.0f, 70.0f, 2 },        { 1.0 / 48000, 8.0, 3.0f, 70.0f, 65 },
        { 1.0 / 48000, 8.0, 3.0f, 70.0f, 20 },       { 1.0 / 48000, 8.0, 8388607.5f, 3e9f, 0 },
        { 1.0 / 48000, 8.0, -16777218.0f, 5.0f, 0 },
    };
    // Used in turn, one per block. Length 0 still produces the value at index 0, because a block
    // holds n + 1 values.
    const int32_t lengths[] = { 64, 0, 1, 5, 63, 17, 64, 2 };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.step << " " << r.ppq << " " << r.seg_counter << " " << r.seg_length << " "
                                        << r.countdown);
        ChaosInputs ci;
        ci.playing = true;
        ci.bpm = 120.0;
        ci.sample_rate = 48000.0;
        ci.phase_step = r.step;
        ci.ppq_position = r.ppq;
        ChaosState a;
        a.seg_counter = r.seg_counter;
        a.seg_length = r.seg_length;
        a.countdown = r.countdown;
        // The first blocks restart the walk and run it; then the stored state is put in place before
        // a long block, and the walk goes on from it.
        ChaosState b = a;
        ChaosState e = a; // in runs, forming only the first and last two values
        // Each walk owns its generator and seeded flag. Sharing one would let the first walk use
        // up the draws the others need.
        KALP_Random48 ra, rb, re;
        bool sa = false, sb = false, se = false;
        for (int block = 0; block < 400; ++block)
        {
            const int32_t n = lengths[block % 8];
            // By block 4 the start-up seeding is done, so the stored state is not simply wiped by
            // the restart, and this block has 63 samples to run from it.
            if (block == 4)
            {
                a.seg_counter = b.seg_counter = e.seg_counter = r.seg_counter;
                a.seg_length = b.seg_length = e.seg_length = r.seg_length;
                a.countdown = b.countdown = e.countdown = r.countdown;
            }
            float va[65], vb[65], ve[65];
            int32_t pa = 0, pb = 0, pe = 0;
            chaos(va, pa, n, ci, a, ra, sa);
            // The extra argument false selects the sample-by-sample form, which is the reference
            // for the other two.
            chaos(vb, pb, n, ci, b, rb, sb, false);
            chaos(ve, pe, n, ci, e, re, se, true, true);
            ASSERT_EQ(pa, pb) << block;
            ASSERT_EQ(pa, pe) << block;
            for (int32_t i = 0; i <= n; ++i)
                ASSERT_TRUE(same_bits(va[i], vb[i])) << block << " " << i << " " << va[i] << " " << vb[i];
            // For n = 0 the list is 0, -1, 0 and the negative index is skipped below. Values
            // between the ends are not compared, since this walk does not form them.
            for (const int32_t i : { int32_t(0), n - 1, n })
            {
                if (i < 0)
                    continue;
                ASSERT_TRUE(same_bits(va[i], ve[i])) << block << " end " << i;
            }
            // The shortened walk must leave the same state and seed as the full one, or a switch
            // between the two forms would change what follows.
            ASSERT_TRUE(same_bits(a.current, e.current) && same_bits(a.seg_counter, e.seg_counter) &&
                        same_bits(a.seg_length, e.seg_length) && same_bits(a.amplitude, e.amplitude) &&
                        same_bits(a.seg_start, e.seg_start) && a.countdown == e.countdown &&
                        ra.get_seed() == re.get_seed())
                << block;
            ASSERT_TRUE(same_bits(a.current, b.current) && same_bits(a.seg_counter, b.seg_counter) &&
                        same_bits(a.seg_length, b.seg_length) && same_bits(a.amplitude, b.amplitude) &&
                        same_bits(a.seg_start, b.seg_start) && a.countdown == b.countdown)
                << block;
            ASSERT_EQ(ra.get_seed(), rb.get_seed()) << block;
            // At 120 bpm and 48 kHz a quarter note lasts 24000 samples. Adding n + 1 moves the
            // position forward even after a block of length 0.
            ci.ppq_position += double(n + 1) / 24000.0;
        }
    }
}
