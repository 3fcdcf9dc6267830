// Aligned allocation, the single-object holder, aligned/unaligned access, 32.32 fixed point, the
// reciprocal table and the fast base-2 power and logarithm.
#include "fnd/AllocAlign.h"
#include "fnd/Approx.h"
#include "fnd/DataAlign.h"
#include "fnd/FixedPoint.h"
#include "fnd/SingleObj.h"
#include "fnd/ToolsSimd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// An address is a multiple of 16 exactly when its low four bits are zero, so the mask 15 isolates
// the remainder. The pointer goes through an integer type because bitwise operators don't apply to
// pointers. Null passes this test too, which is why the SingleObj test checks for null first.
bool is_aligned_16(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

TEST(AllocAlign, EveryVectorSizeStartsOn16BytesAndKeepsItsContent)
{
    using Vec = std::vector<float, fnd::AllocAlign<float, 16>>;
    std::vector<Vec> keep;
    for (int n = 1; n <= 70; ++n)
    {
        SCOPED_TRACE(n);
        Vec v(static_cast<std::size_t>(n));
        ASSERT_TRUE(is_aligned_16(v.data()));
        for (int i = 0; i < n; ++i)
            v[std::size_t(i)] = float(i) * 0.5f;
        // The new size always exceeds n (n = 1 gives 4), so growth has to carry the old elements
        // over, and the last element is always one of the -1 fillers.
        v.resize(std::size_t(n * 3 + 1), -1.0f);
        ASSERT_TRUE(is_aligned_16(v.data()));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(v[std::size_t(i)], float(i) * 0.5f);
        EXPECT_EQ(v.back(), -1.0f);
        keep.push_back(std::move(v)); // many live blocks at once: each has its own raw pointer
    }
    // Single-byte element type and a rebound allocator (as containers of other types do).
    std::vector<char, fnd::AllocAlign<char, 16>> bytes(13);
    EXPECT_TRUE(is_aligned_16(bytes.data()));
    using Rebound = std::allocator_traits<fnd::AllocAlign<float, 16>>::rebind_alloc<double>;
    // The alignment is a non-type template argument, so the standard's default rebind can't form
    // the new type: the allocator must supply its own rebind, and it must keep the 16.
    static_assert(std::is_same_v<Rebound, fnd::AllocAlign<double, 16>>);
}

TEST(AllocAlign, ImpossibleSizesThrowInsteadOfWrapping)
{
    fnd::AllocAlign<float, 16> al;
    // bad_array_new_length derives from bad_alloc, so this line is stricter than the next one.
    // There, with 64-bit sizes, (2^63 - 1) x 4 bytes wraps to 2^64 - 4, and adding a little
    // alignment padding would wrap again to a tiny request.
    EXPECT_THROW((void)al.allocate(al.max_size() + 1), std::bad_array_new_length);
    EXPECT_THROW((void)al.allocate(SIZE_MAX / 2), std::bad_alloc);
}

struct Tracked
{
    // Shared by every instance, so a test resets it before counting. Only the default constructor
    // increments it: an implicit copy would be destroyed without having been counted.
    static inline int live = 0;
    alignas(16) float lanes[4] = { 1, 2, 3, 4 };
    Tracked() { ++live; }
    ~Tracked() { --live; }
};

// No destructor runs for an object whose constructor threw, so the holder has to release the
// storage it had already obtained.
struct ThrowsOnBuild
{
    ThrowsOnBuild() { throw std::runtime_error("no"); }
};

TEST(SingleObj, ConstructsOneAlignedObjectAndDestroysItWithTheHolder)
{
    Tracked::live = 0;
    {
        fnd::SingleObj<Tracked> holder;
        EXPECT_EQ(Tracked::live, 1);
        ASSERT_NE(holder.get(), nullptr);
        EXPECT_TRUE(is_aligned_16(holder.get()));
        EXPECT_EQ(holder->lanes[3], 4.0f);
        (*holder).lanes[0] = 9.0f;
        EXPECT_EQ(holder.get()->lanes[0], 9.0f);
    }
    EXPECT_EQ(Tracked::live, 0);
    // Through the virtual destructor, as owners that keep a base pointer do.
    Tracked::live = 0;
    auto* raw = new fnd::SingleObj<Tracked>;
    EXPECT_EQ(Tracked::live, 1);
    delete raw;
    EXPECT_EQ(Tracked::live, 0);
    // A constructor that throws leaves nothing behind (the sanitizer run checks for the leak).
    EXPECT_THROW(fnd::SingleObj<ThrowsOnBuild> {}, std::runtime_error);
}

TEST(DataAlign, AlignedAndUnalignedAccessReadAndWriteTheSameLanes)
{
    alignas(16) float buf[12] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    EXPECT_TRUE(fnd::DataAlign<true>::check_ptr(buf));
    EXPECT_FALSE(fnd::DataAlign<true>::check_ptr(buf + 1));
    EXPECT_TRUE(fnd::DataAlign<false>::check_ptr(buf + 1));
    // Both loads come before the stores: the second store overwrites buf[8], which is also the
    // last lane of vu, so the expected result relies on vu holding 5 to 8 already.
    const auto va = fnd::DataAlign<true>::load_f32(buf + 4);
    const auto vu = fnd::DataAlign<false>::load_f32(buf + 5);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(va.lane(i), float(4 + i));
        EXPECT_EQ(vu.lane(i), float(5 + i));
    }
    fnd::DataAlign<false>::store_f32(buf + 1, va);
    fnd::DataAlign<true>::store_f32(buf + 8, vu);
    const float expect[12] = { 0, 4, 5, 6, 7, 5, 6, 7, 5, 6, 7, 8 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(buf[i], expect[i]) << i;
}

TEST(FixedPoint, ConversionSplitsFloorAndTruncatedFraction)
{
    struct Row
    {
        double v;
        int32_t ip;
        uint32_t fp;
    };
    // The fraction counts 2^-32 steps upward from the floor, so it is never negative: -0.25 is -1
    // + 0.75, and 0.75 x 2^32 is 0xC0000000.
    const Row rows[] = {
        { 0.0, 0, 0 },
        { 1.0, 1, 0 },
        { 2.5, 2, 0x80000000u },
        { -0.25, -1, 0xC0000000u },
        { -3.0, -3, 0 },
        { 7.0 + 1.0 / 4294967296.0, 7, 1 },
        { 1e10, 0x7FFFFFFF, 0xFFFFFFFFu },  // saturates
        { -1e10, int32_t(0x80000000u), 0 }, // saturates
        { std::nan(""), 0, 0 },
        { INFINITY, 0x7FFFFFFF, 0xFFFFFFFFu },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.v);
        const fnd::FixedPoint fp(r.v);
        EXPECT_EQ(fp.get_int_val(), r.ip);
        EXPECT_EQ(fp.get_frac_val(), r.fp);
    }
}

TEST(FixedPoint, AdditionCarriesTheFractionAndNegativeRatesGoBackwards)
{
    fnd::FixedPoint pos(3, 0xC0000000u); // 3.75
    const fnd::FixedPoint rate(0.5);
    // 0.75 + 0.5 overflows the 32 fraction bits: 0.25 stays and 1 carries into the integer part, 3
    // + 0 + 1 = 4.
    pos += rate;
    EXPECT_EQ(pos.get_int_val(), 4);
    EXPECT_EQ(pos.get_frac_val(), 0x40000000u);
    // -1.25 is stored as -2 + 0.75; the fractions 0.25 + 0.75 carry 1, giving 4 - 2 + 1 = 3.
    pos += fnd::FixedPoint(-1.25);
    EXPECT_DOUBLE_EQ(pos.get_val_dbl(), 3.0);
    EXPECT_DOUBLE_EQ(fnd::FixedPoint(1.5).mul_int(3).get_val_dbl(), 4.5);
    EXPECT_DOUBLE_EQ(fnd::FixedPoint(-1.5).mul_int(3).get_val_dbl(), -4.5);
    // -2.5 is -3 + 0.5: the shift must keep the sign and pass the integer's low bit down into the
    // fraction.
    EXPECT_DOUBLE_EQ(fnd::FixedPoint(-2.5).shift_right(1).get_val_dbl(), -1.25);
    EXPECT_DOUBLE_EQ(fnd::FixedPoint(3.25).shift_left(2).get_val_dbl(), 13.0);
    fnd::FixedPoint wrap(1029.5);
    // The mask touches the integer part only: 1029 & 1023 = 5 and the .5 stays. Below, -0.5 is -1
    // + 0.5, and -1 & 1023 = 1023, so negative positions wrap to the top end.
    wrap.and_int(1023);
    EXPECT_DOUBLE_EQ(wrap.get_val_dbl(), 5.5);
    fnd::FixedPoint neg(-0.5);
    neg.and_int(1023);
    EXPECT_DOUBLE_EQ(neg.get_val_dbl(), 1023.5);
    // The float fraction: 2^-32 steps, the largest fractions round up to 1.
    EXPECT_EQ(fnd::FixedPoint(0, 0x80000000u).get_frac_val_flt(), 0.5f);
    // A float has 24 significant bits, so 1 - 2^-32 rounds to 1; code using this fraction can't
    // assume it stays below 1.
    EXPECT_EQ(fnd::FixedPoint(0, 0xFFFFFFFFu).get_frac_val_flt(), 1.0f);
}

TEST(ToolsSimd, InverseTableHoldsFourOverK)
{
    const auto& t = fnd::ToolsSimd::_inv_table_4;
    // One entry more than 1024 lets k index the table directly; entry 0 holds a finite 4 in place
    // of a division by zero.
    ASSERT_EQ(t.size(), 1025u);
    EXPECT_EQ(t[0], 4.0f);
    for (int k = 1; k <= 1024; ++k)
        ASSERT_EQ(t[std::size_t(k)], float(4.0 / double(k))) << k; // the float division is correctly rounded
    EXPECT_TRUE(is_aligned_16(t.data()));
}

TEST(Approx, FastPowerOfTwoIsExactAtIntegersAndCloseBetween)
{
    // These are the exponents of the normal floats, where ldexp gives the exact power.
    for (int i = -126; i <= 127; ++i)
        ASSERT_EQ(fnd::Approx::exp2(float(i)), std::ldexp(1.0f, i)) << i;
    // Relative error, because the results span 2^-20 to 2^20 and an absolute bound would only test
    // the large ones.
    double max_rel = 0;
    for (float x = -20.0f; x < 20.0f; x += 0.01f)
        max_rel = std::max(max_rel, std::fabs(fnd::Approx::exp2(x) / std::exp2(double(x)) - 1.0));
    EXPECT_LT(max_rel, 0.0035); // the quadratic mantissa stays within about 0.35 %
    // Out-of-range and NaN arguments stay finite, non-negative floats.
    EXPECT_EQ(fnd::Approx::exp2(-1000.0f), std::ldexp(1.0f, -126));
    EXPECT_EQ(fnd::Approx::exp2(std::nanf("")), std::ldexp(1.0f, -126));
    EXPECT_EQ(fnd::Approx::exp2(-INFINITY), std::ldexp(1.0f, -126));
    // At the top only finiteness is required, whereas the low end is pinned to 2^-126, the value
    // NaN gives as well.
    EXPECT_TRUE(std::isfinite(fnd::Approx::exp2(1000.0f)));
    EXPECT_TRUE(std::isfinite(fnd::Approx::exp2(INFINITY)));
}

TEST(Approx, FastLogarithmIsExactAtPowersOfTwoAndCloseBetween)
{
    for (int e = -30; e <= 30; ++e)
        ASSERT_NEAR(fnd::Approx::log2(std::ldexp(1.0f, e)), float(e), 1e-6f) << e;
    // Absolute error here: the logarithm passes through 0 at v = 1, where a relative error would
    // blow up. Stepping by a factor of 1.01 spreads the samples evenly over the octaves.
    double max_abs = 0;
    for (float v = 0.01f; v < 100.0f; v *= 1.01f)
        max_abs = std::max(max_abs, std::fabs(double(fnd::Approx::log2(v)) - std::log2(double(v))));
    EXPECT_LT(max_abs, 0.01);
}

} // namespace
