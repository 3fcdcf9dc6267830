// Curve evaluator: the tables against seven-digit reference values and against the exact Bezier
// curve, lookups against seven-digit values, the invisible cache, and hostile controls and positions.
#include "fast_Bezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
const fast_Bezier& shared()
{
    static const std::unique_ptr<fast_Bezier> fb = std::make_unique<fast_Bezier>();
    return *fb;
}

// The exact segment curve, solved in double precision: Y at X for controls c1, c2.
double exact_Y_at_X(double c1, double c2, double X)
{
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 200; ++i)
    {
        const double t = 0.5 * (lo + hi);
        const double x = t * t * t + 3.0 * c1 * t * (1.0 - t);
        (x < X ? lo : hi) = t;
    }
    const double t = 0.5 * (lo + hi);
    return t * t * t + 3.0 * c2 * t * (1.0 - t);
}

// A 7-digit reference value matches when our float lies within half a unit of its last digit.
void expect_seven_digits(float actual, double reference, double half_unit)
{
    EXPECT_NEAR(static_cast<double>(actual), reference, half_unit) << "reference " << reference;
}
} // namespace

TEST(FastBezierTables, EveryTableStartsAtZeroAndEndsAtOne)
{
    const fast_Bezier& fb = shared();
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
        {
            SCOPED_TRACE(testing::Message() << "table " << i << "," << j);
            EXPECT_EQ(fb.table(i, j)[0], 0.0f);
            EXPECT_EQ(fb.table(i, j)[1023], 1.0f);
        }
}

TEST(FastBezierTables, EntriesToSevenDigits)
{
    const fast_Bezier& fb = shared();
    struct Row
    {
        int i, j, k;
        double value, half_unit;
    };
    const Row rows[] = {
        { 0, 0, 1, 0.000978525, 0.5e-9 },   { 0, 0, 511, 0.4996189, 0.5e-7 },   { 0, 0, 1022, 0.9990812, 0.5e-7 },
        { 15, 0, 511, 0.00875107, 0.5e-8 }, { 15, 0, 1022, 0.7309000, 0.5e-7 }, { 0, 15, 1, 0.2692465, 0.5e-7 },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "table (" << r.i << "," << r.j << ") entry " << r.k);
        expect_seven_digits(fb.table(r.i, r.j)[r.k], r.value, r.half_unit);
    }
}

TEST(FastBezierTables, EntriesFollowTheExactCurve)
{
    // Entry k holds Y at the first parameter step where floor(1023 X) reaches k, so X lies within
    // three parameter steps above k/1023 and Y is the exact curve there, to that tolerance.
    const fast_Bezier& fb = shared();
    const double step = 1.0 / 16368.0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
        {
            const double c1 = i / 15.0, c2 = j / 15.0;
            const float* t = fb.table(i, j);
            for (int k = 1; k < 1023; k += 7)
            {
                const double lo = exact_Y_at_X(c1, c2, k / 1023.0);
                const double hi = exact_Y_at_X(c1, c2, std::min(1.0, k / 1023.0 + 3.0 * step + 1e-6));
                const double slack = 1e-5;
                ASSERT_GE(t[k], std::min(lo, hi) - slack) << i << "," << j << " k=" << k;
                ASSERT_LE(t[k], std::max(lo, hi) + slack) << i << "," << j << " k=" << k;
            }
        }
}

TEST(FastBezierTables, EqualControlsLieJustAboveTheDiagonal)
{
    const fast_Bezier& fb = shared();
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 1024; ++k)
        {
            const double d = k / 1023.0;
            ASSERT_GE(fb.table(i, i)[k], d - 0.0000001) << i << " " << k;
            ASSERT_LE(fb.table(i, i)[k], d + 0.00019) << i << " " << k;
        }
}

// Every instance reads the process's one build: a further plug-in instance or editor costs no table memory.
TEST(FastBezierTables, CopyHasTheSameTablesAndAnEmptyCache)
{
    auto a = std::make_unique<fast_Bezier>();
    a->get_Y_01_from_X_01_DATA(0.3f, 0.0f, 1.0f, 0.0f, 1.0f, 0.2f, 0.7f, 1.0f, 1.0f);
    EXPECT_NE(a->cache().entry, -1);
    auto b = std::make_unique<fast_Bezier>(*a);
    EXPECT_EQ(0, std::memcmp(a->table(0, 0), b->table(0, 0), sizeof(float) * 256 * 1024));
    EXPECT_EQ(b->cache().c1, -1.0f);
    EXPECT_EQ(b->cache().c2, -1.0f);
    EXPECT_EQ(b->cache().entry, -1);
    auto c = std::make_unique<fast_Bezier>();
    EXPECT_EQ(0, std::memcmp(a->table(0, 0), c->table(0, 0), sizeof(float) * 256 * 1024));
    EXPECT_EQ(a->table(0, 0), b->table(0, 0));
    EXPECT_EQ(a->table(0, 0), c->table(0, 0));
    EXPECT_LT(sizeof(fast_Bezier), 1024u);
}

// The build shares the parameter steps of the tables with one first control; the bits are those
// of the fill rule run table by table, in single precision, in the rule's order.
TEST(FastBezierTables, BuildGivesTheFillRuleTableByTable)
{
    std::vector<float> rule(256 * 1024);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
        {
            const float a = (static_cast<float>(i) / 15.0f) * 3.0f;
            const float b = (static_cast<float>(j) / 15.0f) * 3.0f;
            float* entry = rule.data() + (16 * i + j) * 1024;
            entry[0] = 0.0f;
            float t = 0.0f;
            int k = 0;
            while (k < 1023)
            {
                const float u = 1.0f - t;
                const float c = t * (t * t);
                if (static_cast<int>(std::floor((c + t * (a * u)) * 1023.0f)) > k)
                    entry[++k] = c + t * (b * u);
                t = t + 6.10948191e-05f;
            }
            entry[1023] = 1.0f;
        }
    std::vector<float> built(256 * 1024);
    fast_Bezier::build_tables(built.data());
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ(0, std::memcmp(rule.data() + n * 1024, built.data() + n * 1024, 1024 * sizeof(float)))
            << "table " << n;
}

TEST(FastBezierTables, BuildIsDeterministic)
{
    std::vector<float> t(256 * 1024);
    fast_Bezier::build_tables(t.data());
    EXPECT_EQ(0, std::memcmp(t.data(), shared().table(0, 0), t.size() * sizeof(float)));
}

struct LookupRow
{
    float x, x0, x1, y0, y1, c1, c2;
    double expected;
    double tolerance;
};

class FastBezierLookup : public testing::TestWithParam<LookupRow>
{
};

TEST_P(FastBezierLookup, ValueToSevenDigits)
{
    auto fb = std::make_unique<fast_Bezier>();
    const LookupRow& r = GetParam();
    const float v = fb->get_Y_01_from_X_01_DATA(r.x, r.x0, r.x1, r.y0, r.y1, r.c1, r.c2, r.x1 - r.x0, r.y1 - r.y0);
    EXPECT_NEAR(v, r.expected, r.tolerance);
    // Repeating the lookup (now through the cache) gives the same bits.
    EXPECT_EQ(v, fb->get_Y_01_from_X_01_DATA(r.x, r.x0, r.x1, r.y0, r.y1, r.c1, r.c2, r.x1 - r.x0, r.y1 - r.y0));
}

INSTANTIATE_TEST_SUITE_P(SevenDigits, FastBezierLookup,
                         testing::Values(LookupRow { 0.25f, 0, 1, 0, 1, 0.9f, 0.1f, 0.0287973, 1e-6 },
                                         LookupRow { 0.25f, 0, 1, 0, 1, 0.1f, 0.9f, 0.8395549, 1e-6 },
                                         LookupRow { 0.5f, 0, 1, 0, 1, 1.0f, 0.0f, 0.0087823, 1e-6 },
                                         LookupRow { 0.5f, 0.25f, 0.75f, 0.2f, 0.6f, 0.3f, 0.7f, 0.5057833, 1e-6 },
                                         LookupRow { 0.7f, 0.5f, 1, 1, 0, 0.8f, 0.2f, 0.8935190, 1e-6 },
                                         // straight: nearly equal controls on a wide segment
                                         LookupRow { 0.3f, 0, 1, 0.2f, 0.4f, 0.5f, 0.50005f, 0.26, 1e-7 },
                                         // narrower than 0.0001: through the tables even though straight
                                         LookupRow { 0.500025f, 0.5f, 0.50005f, 0.2f, 0.4f, 0.5f, 0.5f, 0.2998867,
                                                     1e-6 },
                                         // ends of a falling segment
                                         LookupRow { 1.0f, 0.0f, 1.0f, 0.9f, 0.2f, 0.3f, 0.8f, 0.2, 1e-7 },
                                         LookupRow { 0.0f, 0.0f, 1.0f, 0.9f, 0.2f, 0.3f, 0.8f, 0.9, 1e-7 }));

TEST(FastBezierLookupRules, FixedResults)
{
    auto fb = std::make_unique<fast_Bezier>();
    // Vertical segment: y1 whatever x is.
    EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(0.9f, 0.4f, 0.4f, 0.1f, 0.7f, 0.2f, 0.8f, 0.0f, 0.6f), 0.7f);
    // Outside the segment: 0.5.
    EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(0.39f, 0.4f, 0.6f, 0.1f, 0.7f, 0.2f, 0.8f, 0.2f, 0.6f), 0.5f);
    EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(0.61f, 0.4f, 0.6f, 0.1f, 0.7f, 0.2f, 0.8f, 0.2f, 0.6f), 0.5f);
    // The neutral diagonal gives x exactly.
    for (float x : { 0.0f, 0.123f, 0.5f, 0.77777f, 1.0f })
        EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(x, 0, 1, 0, 1, 0.5f, 0.5f, 1, 1), x);
    // A falling segment's end carries the rounding of (y1 - y0) + y0.
    EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(1.0f, 0.0f, 1.0f, 0.9f, 0.2f, 0.3f, 0.8f, 1.0f, 0.2f - 0.9f),
              (0.2f - 0.9f) + 0.9f);
}

TEST(FastBezierLookupRules, ControlOfOneBlendsTheLastTwoTables)
{
    auto fb = std::make_unique<fast_Bezier>();
    fb->get_table_value_01(1.0f, 1.0f, 0.3f);
    const auto& c = fb->cache();
    EXPECT_EQ(c.t_ij, fb->table(14, 14));
    EXPECT_EQ(c.t_i1j1, fb->table(15, 15));
    EXPECT_NEAR(c.w1, 0.999999, 1e-6);
    EXPECT_NEAR(c.w2, 0.999999, 1e-6);
}

TEST(FastBezierLookupRules, CacheIsInvisible)
{
    // Random lookups interleaved in any order give exactly what a fresh evaluator gives.
    auto warm = std::make_unique<fast_Bezier>();
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    struct Q
    {
        float x, c1, c2;
    };
    std::vector<Q> qs;
    for (int i = 0; i < 400; ++i)
    {
        const float c1 = (i % 5 == 0) ? 0.25f : U(rng);
        const float c2 = (i % 5 == 0) ? 0.75f : U(rng);
        qs.push_back({ U(rng), c1, c2 });
        qs.push_back({ qs.back().x + 0.0001f, c1, c2 });                  // neighbour in the same table cell
        qs.push_back({ std::floor(U(rng) * 1023.0f) / 1023.0f, c1, c2 }); // exactly on an entry
    }
    for (const Q& q : qs)
    {
        auto cold = std::make_unique<fast_Bezier>(shared());
        const float a = warm->get_Y_01_from_X_01_DATA(q.x, 0, 1, 0.1f, 0.9f, q.c1, q.c2, 1, 0.8f);
        const float b = cold->get_Y_01_from_X_01_DATA(q.x, 0, 1, 0.1f, 0.9f, q.c1, q.c2, 1, 0.8f);
        ASSERT_EQ(a, b) << q.x << " " << q.c1 << " " << q.c2;
    }
}

TEST(FastBezierLookupRules, HostileControlsAndPositionsStayDefinedAndInRange)
{
    auto fb = std::make_unique<fast_Bezier>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float controls[] = { nan, inf, -inf, -3.0f, -0.0001f, 1.0001f, 7.0f, 0.3f };
    for (float c1 : controls)
        for (float c2 : controls)
            for (float x : { 0.0f, 0.2f, 0.5f, 0.9999f, 1.0f })
            {
                const float v = fb->get_Y_01_from_X_01_DATA(x, 0, 1, 0, 1, c1, c2, 1, 1);
                ASSERT_TRUE(std::isfinite(v)) << c1 << " " << c2 << " " << x;
                ASSERT_GE(v, 0.0f);
                ASSERT_LE(v, 1.0f);
            }
    // Out-of-range controls select the same tables as their clamped values.
    EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(0.3f, 0, 1, 0, 1, -2.0f, 9.0f, 1, 1),
              fb->get_Y_01_from_X_01_DATA(0.3f, 0, 1, 0, 1, 0.0f, 1.0f, 1, 1));
    EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(0.3f, 0, 1, 0, 1, nan, 0.9f, 1, 1),
              fb->get_Y_01_from_X_01_DATA(0.3f, 0, 1, 0, 1, 0.5f, 0.9f, 1, 1));
    // A fresh evaluator asked for the controls its empty cache holds (-1, -1) still selects (and
    // clamps) tables: a narrow segment always reads them.
    auto fresh = std::make_unique<fast_Bezier>();
    EXPECT_EQ(fresh->get_Y_01_from_X_01_DATA(0.50002f, 0.5f, 0.50005f, 0.2f, 0.6f, -1.0f, -1.0f, 0.50005f - 0.5f, 0.4f),
              fb->get_Y_01_from_X_01_DATA(0.50002f, 0.5f, 0.50005f, 0.2f, 0.6f, 0.0f, 0.0f, 0.50005f - 0.5f, 0.4f));
    // A position that is not a number.
    EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(nan, 0, 1, 0, 1, 0.2f, 0.9f, 1, 1), 0.5f);
    EXPECT_EQ(fb->get_Y_01_from_X_01_DATA(nan, 0, 1, 0, 1, 0.5f, 0.5f, 1, 1), 0.5f);
    // A width that does not match the segment (or flushed to zero) still gives a value in range.
    const float v = fb->get_Y_01_from_X_01_DATA(0.5f, 0.5f, 0.6f, 0.0f, 1.0f, 0.2f, 0.9f, 0.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(v));
}

TEST(FastBezierLookupRules, TableValueHelper)
{
    auto fb = std::make_unique<fast_Bezier>();
    EXPECT_EQ(fb->get_table_value_01(0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(fb->get_table_value_01(0.0f, 0.0f, 1.0f), 1.0f);
    // Same table cell and position as a DATA lookup on the unit box.
    EXPECT_EQ(fb->get_table_value_01(0.9f, 0.1f, 0.25f),
              fb->get_Y_01_from_X_01_DATA(0.25f, 0, 1, 0, 1, 0.9f, 0.1f, 1, 1));
    EXPECT_EQ(fb->get_table_value_01(0.9f, 0.1f, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}
