// Vector kernels shared by the real FFTs: the first three forward passes fused, and one forward or
// inverse pass with half-group size d >= 16 reading contiguous cosine and sine tables
// (ct[i] = cos(i pi / d), st[i] = sin(i pi / d), i = 0..d/2-1). Each lane computes exactly the
// scalar formula of its index, so the results equal the per-index definitions.
#pragma once

#include "simd4f.h"

namespace ffft::simd
{

// Rows r0..r3 to columns: lane j of every row into vector j.
inline void transpose(fnd::Simd4f& r0, fnd::Simd4f& r1, fnd::Simd4f& r2, fnd::Simd4f& r3) noexcept
{
    const fnd::Simd4f u0 = fnd::interleave_lo(r0, r2);
    const fnd::Simd4f u1 = fnd::interleave_lo(r1, r3);
    const fnd::Simd4f u2 = fnd::interleave_hi(r0, r2);
    const fnd::Simd4f u3 = fnd::interleave_hi(r1, r3);
    r0 = fnd::interleave_lo(u0, u1);
    r1 = fnd::interleave_hi(u0, u1);
    r2 = fnd::interleave_lo(u2, u3);
    r3 = fnd::interleave_hi(u2, u3);
}

// Passes 1 to 3 for n >= 64, four groups of sixteen at a time (one group per lane). Group G reads
// the bit-reversed inputs kk + j n/16 (kk the reversal of G over the index bits above 4): for four
// consecutive kk these are plain vector loads; the results are transposed into the groups.
// grp[kk] is the group G of each kk (n/16 entries). cos3[i] = cos(i pi / 8), i = 0..3.
void first_three_passes(float out[], const float x[], long n, const int grp[], const float cos3[4]) noexcept;
// Passes 1 to 4 for n >= 128, the fourth (half-groups of 16, tables ct and st) joined on. Same
// per-index arithmetic as first_three_passes followed by forward_pass.
void first_four_passes(float out[], const float x[], long n, const int grp[], const float cos3[4], const float ct[],
                       const float st[]) noexcept;

void forward_pass(float o[], const float s[], long n, long d, const float ct[], const float st[]) noexcept;
// Two forward passes in one sweep: half-groups d (tables ct1, st1) then 2d (ct2, st2), d >= 16.
// Same per-index arithmetic as two forward_pass calls, so the same results.
void forward_pass_pair(float o[], const float s[], long n, long d, const float ct1[], const float st1[],
                       const float ct2[], const float st2[]) noexcept;
void inverse_pass(float o[], const float s[], long n, long d, const float ct[], const float st[]) noexcept;
// Two inverse passes in one sweep: half-groups 2d (tables ct1, st1) then d (ct2, st2), d >= 16.
// Same per-index arithmetic as two inverse_pass calls, so the same results.
void inverse_pass_pair(float o[], const float s[], long n, long d, const float ct1[], const float st1[],
                       const float ct2[], const float st2[]) noexcept;
// True where the eight-lane copies of the inverse passes below run (x86 with AVX).
bool has_wide() noexcept;
// inverse_pass and inverse_pass_pair eight lanes at a time, with the same results bit for bit; only
// where has_wide() (elsewhere they call the four-lane kernels).
void inverse_pass_wide(float o[], const float s[], long n, long d, const float ct[], const float st[]) noexcept;
void inverse_pass_pair_wide(float o[], const float s[], long n, long d, const float ct1[], const float st1[],
                            const float ct2[], const float st2[]) noexcept;
// Inverse passes 3 to 1 for n >= 64, the mirror of first_three_passes: four groups of sixteen at a
// time (one group per lane), each lane computing the scalar formulas of its index; the results of
// level 1 land at their bit-reversed places as plain vector stores. x must not overlap s.
void last_three_passes(float x[], const float s[], long n, const int grp[], const float cos3[4]) noexcept;

// Two inverse levels in one sweep, index d/2 of each half of a block: twice the first level's
// index d/2, so the second level needs no twiddle there.
inline void inverse_pair_middle(float ob[], const float sb[], long d, const float ct1[], const float st1[]) noexcept
{
    const long h = d >> 1;
    const long d2 = 2 * d;
    const float a = sb[h];
    const float ar = sb[d2 - h];
    const float e = sb[d2 + h];
    const float er = sb[2 * d2 - h];
    const float v = a - ar;
    const float w = e + er;
    ob[h] = 2 * (a + ar);
    ob[d + h] = 2 * (e - er);
    ob[d2 + h] = 2 * (ct1[h] * v + st1[h] * w);
    ob[3 * d + h] = 2 * (ct1[h] * w - st1[h] * v);
}

} // namespace ffft::simd
