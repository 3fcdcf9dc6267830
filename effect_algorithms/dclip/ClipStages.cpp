/*
 * Clips audio that is already at four times the sample rate, in two stages: Preclip limits each
 * sample and smooths the corners this makes, then CircuitRun solves the diode circuit for it.
 * design() turns component values into coefficients and has to run before step(), which carries
 * only s from one sample to the next. The two-channel loop exists in several builds with one
 * signature, listed from plain to fastest, and clip_pair_best() takes the last one the processor
 * can run.
 */
#include "dclip/ClipStages.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DCLIP_X86 1
#endif

namespace mfx::pi::dclip
{

void CircuitRun::design(float res, float cap, float fs4, float vt, float is_p, float n_p, float is_n,
                        float n_n) noexcept
{
    const float rc = res * cap;
    // Solving the trapezoidal rule for the new voltage means dividing by 1 + 2 * fs4 * rc; the
    // division is done once here, not in step().
    const float g = 1.0f / (1.0f + 2 * fs4 * rc);
    inv_rc = 1.0f / rc;
    k1 = rc * g;
    m4fs4 = -4 * fs4;

    float* k = coef[0];
    k[0] = g * cap * is_p;
    k[1] = 1.0f / (vt * n_p);
    k[2] = log_approx(k[0] * k[1]);
    k[3] = vt * n_p;

    k = coef[1];
    // Both k[0] and k[1] change sign for the other polarity, so their product, the argument of the
    // logarithm, stays positive.
    k[0] = -(g * cap * is_n);
    k[1] = -1.0f / (vt * n_n);
    k[2] = log_approx(k[0] * k[1]);
    k[3] = -(vt * n_n);
}

float CircuitRun::step(float x) noexcept
{
    const float xr = x * inv_rc;
    const float p = xr - s;
    // In the exact solution v has the sign of p, so only the diode conducting on that side is
    // solved. Both sets give v = 0 at p = 0, which keeps the switch between them continuous.
    const float* k = coef[(p < 0) ? 1 : 0];
    const float u = k[0] + p * k1;
    const float w = k[1] * u + k[2];

    float w1;
    // First guess w1 of omega, the solution of omega + ln(omega) = w: zero far below, a cubic in
    // the middle, w - ln(w) from 8 on. At w = 8 the cubic and the logarithm both give about 5.92,
    // so the pieces join.
    if (w <= -3.3414595f)
    {
        w1 = 0;
    }
    else if (w < 8)
    {
        w1 = ((-0.0013142931f * w + 0.047759313f) * w + 0.36319527f) * w + 0.63131833f;
    }
    else
    {
        w1 = w - log_approx(w);
    }
    const float e = fnd::Approx::exp2((w - w1) * 1.442695f);
    // One Newton-like correction, e being exp(w - w1). For w = 1 the guess 1.041 becomes about
    // 1.001, the exact value being 1; where w1 is 0 the result is simply exp(w).
    const float omega = w1 - (w1 - e) / (w1 + 1);

    const float v = u - k[3] * omega;
    // s stands for minus the sum of 2 * fs4 * v and the slope of v, which the trapezoidal rule
    // advances this way. It needs the new v, and the next sample's p is built from it.
    s = m4fs4 * v - s;
    return v;
}

void Preclip::process_plain(float* buf, int nbr_spl) noexcept
{
    const float lvl = _lvl;
    float x1 = _x1;
    float x2 = _x2;
    float o1 = _o1;
    float o2 = _o2;
    float o3 = _o3;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = buf[i];
        float xc = x;
        if (lvl < x)
        {
            xc = lvl;
        }
        if (x < -lvl)
        {
            xc = -lvl;
        }

        // Quadratic through the last three samples; its crossings of the clip levels inside the
        // last interval place the band-limited corner corrections.
        const float qa = (x2 + x) * 0.5f - x1;
        const float qb = (x - x2) * 0.5f;
        // |q| <= |x1| + |qb| + |qa| between the two previous samples: below the level, no corner.
        const float bound = std::fabs(x1) + std::fabs(qb) + std::fabs(qa);
        for (int side = 0; side < 2 && !(bound < lvl); ++side)
        {
            const float level = (side == 0) ? lvl : -lvl;
            const float disc = qb * qb - 4 * qa * (x1 - level);
            if (disc > 0)
            {
                const float sq = std::sqrt(disc);
                for (int r = 0; r < 2; ++r)
                {
                    const float root = (r == 0) ? sq : -sq;
                    // Example: x2 = 0.5, x1 = 1.5, x = 1.5 and a level of 1 give qa = -0.5 and qb
                    // = 0.5, hence tau = -0.618 and 1.618. Only the first lies between x2 (tau =
                    // -1) and x1 (tau = 0).
                    const float tau = (root - qb) * (0.5f / qa);
                    // Half open, so a crossing exactly on x1 is left to the next sample, where it
                    // has tau = -1.
                    if (tau >= -1 && tau < 0)
                    {
                        const float t = tau + 1;
                        const float slope = qb + 2 * qa * tau;
                        // The sign follows the level, not the slope: entering and leaving the
                        // upper level both bend the curve downwards. The limit of 8 bounds the
                        // correction on steep signals.
                        const float m = std::copysign(std::min(std::fabs(slope), 8.0f), level);
                        const float t2 = t * t;
                        const float t3 = t2 * t;
                        const float t4 = t2 * t2;
                        // Weights of the four samples around the corner. At t = 0 they are 1/120,
                        // 7/30, 1/120 and 0; at t = 1 they are the same, moved one sample later.
                        const float c0 = 0.008333334f - t * 0.041666668f + t2 * (0.083333336f - t * 0.083333336f) +
                                         t4 * (0.041666668f - t * 0.008333334f);
                        const float c1 = 0.23333333f - t * 0.5f + t3 * (1.0f / 3) + t4 * (t * 0.025f - 0.083333336f);
                        const float c2 = 0.008333334f + t * 0.041666668f + t2 * (1 + t) * 0.083333336f +
                                         t4 * (0.041666668f - t * 0.025f);
                        const float c3 = t4 * t * 0.008333334f;
                        // The corner lies between x2 and x1, so o1 and o2 are the two outputs
                        // before it, o3 and xc the two after it. This is why three outputs must be
                        // held back.
                        o1 -= m * c0;
                        o2 -= m * c1;
                        o3 -= m * c2;
                        xc -= m * c3;
                    }
                }
            }
        }

        buf[i] = o1;
        o1 = o2;
        o2 = o3;
        o3 = xc;
        x2 = x1;
        x1 = x;
    }
    _x1 = x1;
    _x2 = x2;
    _o1 = o1;
    _o2 = o2;
    _o3 = o3;
}

namespace
{

void run_pair_plain(Preclip& p0, CircuitRun& r0, float* b0, Preclip& p1, CircuitRun& r1, float* b1,
                    int nbr_spl) noexcept
{
    p0.process_plain(b0, nbr_spl);
    p1.process_plain(b1, nbr_spl);
    // Locals: stores to the buffers could alias the runs and would send the state through memory.
    CircuitRun l0 = r0;
    CircuitRun l1 = r1;
    for (int i = 0; i < nbr_spl; ++i)
    {
        b0[i] = l0.step(b0[i]);
        b1[i] = l1.step(b1[i]);
    }
    // step() changes nothing but s, so the coefficients need no copying back.
    r0.s = l0.s;
    r1.s = l1.s;
}

} // namespace

#if defined(DCLIP_X86)

// The same loops for any x86-64 processor, for those with SSE4.1 (whose floor is one instruction
// instead of five on the circuit's critical path) and for those with AVX (both channels' preclips in
// one vector, and three-operand instructions: fewer instructions beside the circuit's chain).
namespace x86_sse2
{
#define DCLIP_CIRCUIT_ATTR
#define DCLIP_CIRCUIT_SSE41 0
#define DCLIP_CIRCUIT_AVX 0
#include "dclip/ClipPairX86.inl"
#undef DCLIP_CIRCUIT_AVX
#undef DCLIP_CIRCUIT_SSE41
#undef DCLIP_CIRCUIT_ATTR
} // namespace x86_sse2

namespace x86_sse41
{
#define DCLIP_CIRCUIT_ATTR __attribute__((target("sse4.1")))
#define DCLIP_CIRCUIT_SSE41 1
#define DCLIP_CIRCUIT_AVX 0
#include "dclip/ClipPairX86.inl"
#undef DCLIP_CIRCUIT_AVX
#undef DCLIP_CIRCUIT_SSE41
#undef DCLIP_CIRCUIT_ATTR
} // namespace x86_sse41

namespace x86_avx
{
#define DCLIP_CIRCUIT_ATTR __attribute__((target("avx")))
#define DCLIP_CIRCUIT_SSE41 1
#define DCLIP_CIRCUIT_AVX 1
#include "dclip/ClipPairX86.inl"
#undef DCLIP_CIRCUIT_AVX
#undef DCLIP_CIRCUIT_SSE41
#undef DCLIP_CIRCUIT_ATTR
} // namespace x86_avx

void Preclip::process(float* buf, int nbr_spl) noexcept
{
    // SSE2 is part of every x86-64 processor, so this build needs no feature check.
    x86_sse2::PreclipLanes pl(*this);
    for (int i = 0; i < nbr_spl; ++i)
    {
        buf[i] = pl.sample(buf[i]);
    }
    pl.store(*this);
}

namespace
{

// The order matters: nbr_variants_x86() returns how many leading entries may run, and the last of
// those is the one picked. A new entry also changes the counts there.
const ClipPairVariant variants_x86[] = {
    { "plain", &run_pair_plain },
    { "sse2", &x86_sse2::run_pair },
    { "sse4.1", &x86_sse41::run_pair },
    { "avx", &x86_avx::run_pair },
};

// How many of the variants above this processor runs.
std::size_t nbr_variants_x86() noexcept
{
    static const std::size_t nbr = []() -> std::size_t
    {
        // A processor with AVX also has SSE4.1, so a single count describes what can run.
        if (__builtin_cpu_supports("avx") != 0)
            return 4;
        return (__builtin_cpu_supports("sse4.1") != 0) ? 3 : 2;
    }();
    return nbr;
}

} // namespace

const ClipPairVariant* clip_pair_variants(std::size_t& nbr) noexcept
{
    nbr = nbr_variants_x86();
    return variants_x86;
}

#else

void Preclip::process(float* buf, int nbr_spl) noexcept
{
    process_plain(buf, nbr_spl);
}

namespace
{

const ClipPairVariant variants_plain[] = {
    { "plain", &run_pair_plain },
};

} // namespace

const ClipPairVariant* clip_pair_variants(std::size_t& nbr) noexcept
{
    nbr = std::size(variants_plain);
    return variants_plain;
}

#endif

ClipPairFnc clip_pair_best() noexcept
{
    std::size_t nbr = 0;
    const ClipPairVariant* arr = clip_pair_variants(nbr);
    return arr[nbr - 1].fnc;
}

} // namespace mfx::pi::dclip
