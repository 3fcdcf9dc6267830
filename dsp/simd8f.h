// An 8-lane float vector for x86 processors with AVX, the wide twin of Simd4f.
//
// The build targets plain x86-64, so nothing here may run on a processor without AVX. Every
// function carries the AVX target and is always inlined: it compiles only inside a function that
// carries the target too (FND_SIMD8F_FUNC), and such a function is called only after
// simd8f_available() said yes at run time. Multiply and add stay separate operations, so each lane
// gives the bits of the scalar and four-lane definitions. Elsewhere FND_SIMD8F is 0 and the type
// does not exist.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FND_SIMD8F 1
// For the out-of-line functions that use the type.
#define FND_SIMD8F_FUNC __attribute__((target("avx")))
#define FND_SIMD8F_INLINE __attribute__((target("avx"), always_inline)) inline
#else
#define FND_SIMD8F 0
#endif

#if FND_SIMD8F

namespace fnd
{

// True when the processor runs AVX code; ask before calling any FND_SIMD8F_FUNC function.
inline bool simd8f_available() noexcept
{
    return __builtin_cpu_supports("avx") != 0;
}

struct Simd8f
{
    __m256 v;

    FND_SIMD8F_INLINE static Simd8f zero() noexcept { return { _mm256_setzero_ps() }; }
    FND_SIMD8F_INLINE static Simd8f set1(float a) noexcept { return { _mm256_set1_ps(a) }; }
    FND_SIMD8F_INLINE static Simd8f loadu(const float* p) noexcept { return { _mm256_loadu_ps(p) }; }
    // p[0] .. p[6] in lanes 0..6 and +0 in lane 7; p[7] is not read (it may lie past the array).
    FND_SIMD8F_INLINE static Simd8f loadu_first7(const float* p) noexcept
    {
        return { _mm256_maskload_ps(p, _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0)) };
    }
    FND_SIMD8F_INLINE void storeu(float* p) const noexcept { _mm256_storeu_ps(p, v); }
};

FND_SIMD8F_INLINE Simd8f operator+(Simd8f a, Simd8f b) noexcept
{
    return { _mm256_add_ps(a.v, b.v) };
}
FND_SIMD8F_INLINE Simd8f operator-(Simd8f a, Simd8f b) noexcept
{
    return { _mm256_sub_ps(a.v, b.v) };
}
FND_SIMD8F_INLINE Simd8f operator*(Simd8f a, Simd8f b) noexcept
{
    return { _mm256_mul_ps(a.v, b.v) };
}
// Lanes reversed: {a7, a6, .. a0}.
FND_SIMD8F_INLINE Simd8f reverse(Simd8f a) noexcept
{
    return { _mm256_permute_ps(_mm256_permute2f128_ps(a.v, a.v, 1), _MM_SHUFFLE(0, 1, 2, 3)) };
}
// Lane 0 of a, lanes 1..7 of b.
FND_SIMD8F_INLINE Simd8f first_lane_from(Simd8f a, Simd8f b) noexcept
{
    return { _mm256_blend_ps(b.v, a.v, 1) };
}
// {a0, b0, a1, b1, a2, b2, a3, b3} and {a4, b4, .. a7, b7}: two planar vectors as interleaved pairs.
// The in-lane unpacks gather pairs of frames 0, 1, 4, 5 and 2, 3, 6, 7; the halves then go in
// frame order.
FND_SIMD8F_INLINE Simd8f interleave_lo(Simd8f a, Simd8f b) noexcept
{
    return { _mm256_permute2f128_ps(_mm256_unpacklo_ps(a.v, b.v), _mm256_unpackhi_ps(a.v, b.v), 0x20) };
}
FND_SIMD8F_INLINE Simd8f interleave_hi(Simd8f a, Simd8f b) noexcept
{
    return { _mm256_permute2f128_ps(_mm256_unpacklo_ps(a.v, b.v), _mm256_unpackhi_ps(a.v, b.v), 0x31) };
}

} // namespace fnd

#endif
