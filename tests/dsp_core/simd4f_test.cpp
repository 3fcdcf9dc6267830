// The 4-lane vector type: every operation against a per-lane definition, on this machine's vector
// branch and on the plain-array branch (built in its own translation unit).
#include "simd4f_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Lanes = std::array<float, 4>;

// Comparisons are compared as 1.0f or 0.0f in each lane, so the reference does not depend on how a
// branch represents a true lane.
float m2f(bool c)
{
    return c ? 1.0f : 0.0f;
}

// Per-lane reference for each exact operation of the probe, in probe order.
std::vector<Lanes> reference(const Lanes& a, const Lanes& b)
{
    // The index in this list is the operation number: entry k is compared with row k of the probe
    // output. Adding or moving an entry means the same change in the probe body, and the length
    // must stay equal to nbr_exact_ops.
    std::vector<Lanes> r;
    auto lanes = [](const std::function<float(int)>& f) { return Lanes { f(0), f(1), f(2), f(3) }; };
    r.push_back({ 0, 0, 0, 0 });
    r.push_back({ a[2], a[2], a[2], a[2] });
    r.push_back({ a[0], b[1], a[2], b[3] });
    r.push_back(a);
    r.push_back(b);
    r.push_back(lanes([&](int i) { return a[std::size_t(i)] + b[std::size_t(i)]; }));
    r.push_back(lanes([&](int i) { return a[std::size_t(i)] - b[std::size_t(i)]; }));
    r.push_back(lanes([&](int i) { return a[std::size_t(i)] * b[std::size_t(i)]; }));
    r.push_back(lanes([&](int i) { return a[std::size_t(i)] / b[std::size_t(i)]; }));
    r.push_back(lanes([&](int i) { return -a[std::size_t(i)]; }));
    // The strict comparison returns b on a tie. That matters for zeros of opposite sign, which
    // compare equal but differ in their bits.
    r.push_back(
        lanes([&](int i) { return a[std::size_t(i)] < b[std::size_t(i)] ? a[std::size_t(i)] : b[std::size_t(i)]; }));
    r.push_back(
        lanes([&](int i) { return a[std::size_t(i)] > b[std::size_t(i)] ? a[std::size_t(i)] : b[std::size_t(i)]; }));
    r.push_back(lanes([&](int i) { return std::fabs(a[std::size_t(i)]); }));
    // Taking the absolute value first keeps the root real for negative lanes: -2 gives sqrt(2),
    // not a NaN.
    r.push_back(lanes([&](int i) { return std::sqrt(std::fabs(a[std::size_t(i)])); }));
    r.push_back(lanes([&](int i) { return m2f(a[std::size_t(i)] < b[std::size_t(i)]); }));
    r.push_back(lanes([&](int i) { return m2f(a[std::size_t(i)] <= b[std::size_t(i)]); }));
    r.push_back(lanes([&](int i) { return m2f(a[std::size_t(i)] > b[std::size_t(i)]); }));
    r.push_back(lanes([&](int i) { return m2f(a[std::size_t(i)] >= b[std::size_t(i)]); }));
    r.push_back(lanes([&](int i) { return m2f(a[std::size_t(i)] == b[std::size_t(i)]); }));
    r.push_back(lanes([&](int i) { return a[std::size_t(i)] < b[std::size_t(i)] ? a[std::size_t(i)] : 0.0f; }));
    r.push_back(
        lanes([&](int i) { return a[std::size_t(i)] < b[std::size_t(i)] ? a[std::size_t(i)] : b[std::size_t(i)]; }));
    r.push_back(b);
    r.push_back(
        lanes([&](int i) { return a[std::size_t(i)] > b[std::size_t(i)] ? a[std::size_t(i)] : b[std::size_t(i)]; }));
    r.push_back({ a[3], a[2], a[1], a[0] });
    r.push_back({ a[0], a[0], a[0], a[0] });
    r.push_back({ b[3], b[3], b[3], b[3] });
    r.push_back({ a[1], a[2], a[3], b[0] });
    r.push_back({ a[0], b[0], a[1], b[1] });
    r.push_back({ a[2], b[2], a[3], b[3] });
    r.push_back({ a[0], a[2], b[0], b[2] });
    r.push_back({ a[1], a[3], b[1], b[3] });
    // The check is on bits, so the order of rounding is part of the definition: sum first, then
    // product, then difference. For lane 0 of mixed_signs, (1.5 + 0.5) * 0.5 - 1.5 = -0.5.
    r.push_back(
        lanes([&](int i) { return (a[std::size_t(i)] + b[std::size_t(i)]) * b[std::size_t(i)] - a[std::size_t(i)]; }));
    r.push_back({ a[1], a[1], a[1], a[1] });
    // Float addition is not associative, so the pairing (0,1) and (2,3) is fixed here and both
    // branches must add in that order. For mixed_signs, -0.5 + 3.25 = 2.75.
    const float s = (a[0] + a[1]) + (a[2] + a[3]);
    r.push_back({ s, s, s, s });
    // Sign bits as flags: of the values (a negative zero counts), then of a comparison.
    auto flags = [](const std::function<bool(int)>& f)
    {
        // Lane i goes to bit i. The result lies in 0 to 15, which a float holds exactly. With
        // mixed_signs, a < b is true in lane 3 alone and gives 8.
        const float m = float(int(f(0)) | int(f(1)) << 1 | int(f(2)) << 2 | int(f(3)) << 3);
        return Lanes { m, m, m, m };
    };
    // In the negative_zero case, lanes 0 (-0.0) and 2 (-5.5) carry the sign bit, so the expected
    // value is 1 + 4 = 5; a test for "less than zero" would give 4.
    r.push_back(flags([&](int i) { return std::signbit(a[std::size_t(i)]); }));
    r.push_back(flags([&](int i) { return a[std::size_t(i)] < b[std::size_t(i)]; }));
    return r;
}

// Stricter than ==, which takes -0.0 and 0.0 as equal and would hide a lost sign. The copies
// through memcpy read the bits without breaking the aliasing rules.
bool same_bits(float x, float y)
{
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return bx == by;
}

// The name becomes the suffix of the generated test name, so it must be unique and made of
// letters, digits and underscores.
struct InputCase
{
    const char* name;
    Lanes a;
    Lanes b;
};

// No lane of b is zero, so the division stays finite. Equal lanes, such as 4 and 4, are what
// separate < from <= and > from >=.
const InputCase input_cases[] = {
    { "mixed_signs", { 1.5f, -2.0f, 0.0f, 3.25f }, { 0.5f, -2.0f, -0.75f, 7.0f } },
    { "equal_lanes", { 4.0f, 4.0f, -1.0f, -1.0f }, { 4.0f, -4.0f, -1.0f, 1.0f } },
    { "small_and_large", { 1e-20f, -3e20f, 0.1f, -0.3f }, { 3e-10f, 2.0f, 0.2f, 0.3f } },
    { "negative_zero", { -0.0f, 0.0f, -5.5f, 2.0f }, { 1.0f, -1.0f, 5.5f, -2.0f } },
};

class Simd4fBranches : public ::testing::TestWithParam<InputCase>
{
};

TEST_P(Simd4fBranches, EveryOperationMatchesItsLaneDefinitionOnBothBranches)
{
    const InputCase& c = GetParam();
    float native[simd4f_probe::nbr_ops][4];
    float scalar[simd4f_probe::nbr_ops][4];
    // The count returned must equal the number of rows in the array; otherwise the test stops
    // before it compares any of them.
    ASSERT_EQ(simd4f_probe::run_native(c.a.data(), c.b.data(), native, simd4f_probe::nbr_ops), simd4f_probe::nbr_ops);
    ASSERT_EQ(simd4f_probe::run_scalar(c.a.data(), c.b.data(), scalar, simd4f_probe::nbr_ops), simd4f_probe::nbr_ops);
    const std::vector<Lanes> ref = reference(c.a, c.b);
    // This must come before the loop, which indexes ref up to nbr_exact_ops.
    ASSERT_EQ(int(ref.size()), simd4f_probe::nbr_exact_ops);
    for (int op = 0; op < simd4f_probe::nbr_exact_ops; ++op)
    {
        for (int l = 0; l < 4; ++l)
        {
            SCOPED_TRACE("op " + std::to_string(op) + " lane " + std::to_string(l));
            EXPECT_TRUE(same_bits(native[op][l], ref[std::size_t(op)][std::size_t(l)]))
                << native[op][l] << " vs " << ref[std::size_t(op)][std::size_t(l)];
            EXPECT_TRUE(same_bits(scalar[op][l], ref[std::size_t(op)][std::size_t(l)]))
                << scalar[op][l] << " vs " << ref[std::size_t(op)][std::size_t(l)];
        }
    }
    // Reciprocal estimates: both branches within the 12-bit bound of the exact values.
    for (int l = 0; l < 4; ++l)
    {
        // Adding 1 keeps d at 1 or more, so neither the reciprocal nor its square root meets zero.
        // The product of estimate and exact inverse should be 1, which makes the tolerance a
        // relative one: for b = 7, d is 8 and the estimate must be near 0.125.
        const float d = std::fabs(c.b[std::size_t(l)]) + 1.0f;
        for (const auto* out : { &native, &scalar })
        {
            EXPECT_NEAR((*out)[simd4f_probe::nbr_exact_ops][l] * d, 1.0f, 1.0f / 2048);
            EXPECT_NEAR((*out)[simd4f_probe::nbr_exact_ops + 1][l] * std::sqrt(d), 1.0f, 1.0f / 2048);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Simd4fBranches, ::testing::ValuesIn(input_cases),
                         [](const ::testing::TestParamInfo<InputCase>& param_info)
                         { return std::string(param_info.param.name); });

} // namespace
