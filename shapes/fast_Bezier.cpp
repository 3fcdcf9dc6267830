// Table build and lookups of the curve evaluator. Every expression is written in the order the
// table recipe fixes, in single precision; -ffp-contract=off keeps the compiler from fusing them.
#include "fast_Bezier.h"

#include "clamp01.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// 1/16368 as a float: 16 parameter steps per table entry.
constexpr float kParamStep = 6.10948191e-05f;
// The largest float below 15, so that a control of exactly 1 blends tables 14 and 15.
constexpr float kBelow15 = 14.999999046325684f;

// The four tables around the controls (c1, c2), as the indices of the lower pair, and the
// weights between them (a NaN control is taken as 0.5).
struct TableChoice
{
    int i;
    int j;
    float w1;
    float w2;
};

[[gnu::always_inline]] inline TableChoice choose_tables(float c1_given, float c2_given) noexcept
{
    const float c1 = clamp01_nan_half(c1_given);
    const float c2 = clamp01_nan_half(c2_given);
    // s1, s2 in 0..15 below 15 (a NaN was made 0.5): the truncating conversion is the floor.
    float s1 = c1 * 15.0f;
    if (s1 == 15.0f)
        s1 = kBelow15;
    const int i = static_cast<int>(s1);
    float s2 = c2 * 15.0f;
    if (s2 == 15.0f)
        s2 = kBelow15;
    const int j = static_cast<int>(s2);
    return { i, j, s1 - static_cast<float>(i), s2 - static_cast<float>(j) };
}

const float* shared_tables()
{
    // Built once per process, thread-safe by the static's initialisation; instances only read it.
    static const std::unique_ptr<float[]> built = []
    {
        auto t = std::make_unique<float[]>(static_cast<size_t>(fast_Bezier::kTableCount) * fast_Bezier::kTableSize);
        fast_Bezier::build_tables(t.get());
        return t;
    }();
    return built.get();
}
} // namespace

void fast_Bezier::build_tables(float* destination)
{
    // The tables of one first control a share the parameter steps: X depends on a alone, so the
    // entry index k moves at the same t in all 16 of them, and each Y is taken at that t.
    for (int i = 0; i < kControlSteps; ++i)
    {
        const float a = (static_cast<float>(i) / 15.0f) * 3.0f;
        float b[kControlSteps];
        float* entry[kControlSteps];
        for (int j = 0; j < kControlSteps; ++j)
        {
            b[j] = (static_cast<float>(j) / 15.0f) * 3.0f;
            entry[j] = destination + (kControlSteps * i + j) * kTableSize;
            entry[j][0] = 0.0f;
        }
        float t = 0.0f;
        int k = 0;
        while (k < kTableSize - 1)
        {
            const float u = 1.0f - t;
            const float c = t * (t * t);
            const float X = c + t * (a * u);
            // X rises by less than 1/1023 per step, so k never skips an entry.
            if (static_cast<int>(std::floor(X * 1023.0f)) > k)
            {
                ++k;
                for (int j = 0; j < kControlSteps; ++j)
                    entry[j][k] = c + t * (b[j] * u);
            }
            t = t + kParamStep;
        }
        for (int j = 0; j < kControlSteps; ++j)
            entry[j][kTableSize - 1] = 1.0f;
    }
}

fast_Bezier::fast_Bezier()
    : tables(shared_tables())
{
}

fast_Bezier::fast_Bezier(const fast_Bezier& other)
    : tables(other.tables)
{
}

fast_Bezier& fast_Bezier::operator=(const fast_Bezier& other)
{
    tables = other.tables;
    lookup_cache = LookupCache {};
    return *this;
}

void fast_Bezier::select_tables(float c1_given, float c2_given) noexcept
{
    const TableChoice t = choose_tables(c1_given, c2_given);
    const int i = t.i;
    const int j = t.j;
    lookup_cache.c1 = c1_given;
    lookup_cache.c2 = c2_given;
    lookup_cache.w1 = t.w1;
    lookup_cache.w2 = t.w2;
    lookup_cache.t_ij = table(i, j);
    lookup_cache.t_ij1 = table(i, j + 1);
    lookup_cache.t_i1j = table(i + 1, j);
    lookup_cache.t_i1j1 = table(i + 1, j + 1);
    lookup_cache.entry = -1;
}

float fast_Bezier::entry_step_bound(float c1_given, float c2_given, int kmin, int kmax) const noexcept
{
    // The selection of select_tables(), the blend of blended().
    const TableChoice t = choose_tables(c1_given, c2_given);
    const int i = t.i;
    const int j = t.j;
    const float w1 = t.w1;
    const float w2 = t.w2;
    const float* a = table(i, j);
    const float* b = table(i, j + 1);
    const float* c = table(i + 1, j);
    const float* d = table(i + 1, j + 1);
    const auto blend = [&](int e)
    {
        const float A = b[e] * w2 + a[e] * (1.0f - w2);
        const float B = d[e] * w2 + c[e] * (1.0f - w2);
        return (1.0f - w1) * A + w1 * B;
    };
    kmin = std::clamp(kmin, 0, kTableSize - 1);
    kmax = std::clamp(kmax, kmin, kTableSize - 1);
    float most = 0.0f;
    float last = blend(kmin);
    for (int k = kmin + 1; k <= kmax; ++k)
    {
        const float v = blend(k);
        most = std::max(most, std::fabs(v - last));
        last = v;
    }
    return most;
}

float fast_Bezier::get_table_value_01(float c1, float c2, float u)
{
    if (c1 != lookup_cache.c1 || c2 != lookup_cache.c2 || lookup_cache.t_ij == nullptr)
        select_tables(c1, c2);
    if (std::isnan(u) || u < 0.0f)
        u = 0.0f;
    else if (u > 1.0f)
        u = 1.0f;
    const float p = u * 1023.0f;
    const int k = static_cast<int>(std::floor(p));
    const float f = p - static_cast<float>(k);
    const int k1 = k == kTableSize - 1 ? k : k + 1;
    return (1.0f - f) * blended(k) + f * blended(k1);
}

float fast_Bezier::blend_new_entry(int k, float f) noexcept
{
    if (f > 0.0f)
    {
        const int k1 = k == kTableSize - 1 ? k : k + 1;
        lookup_cache.value0 = blended(k);
        lookup_cache.value1 = blended(k1);
        lookup_cache.entry = k;
        return (1.0f - f) * lookup_cache.value0 + f * lookup_cache.value1;
    }
    lookup_cache.entry = -1;
    return blended(k);
}

void fast_Bezier::get_Y_01_from_X_01_DATA_block(const float* xs, float* out, int n, float x0, float x1, float y0,
                                                float y1, float c1, float c2, float width, float height)
{
    if (n <= 0)
        return;
    if (x0 == x1)
    {
        for (int i = 0; i < n; ++i)
            out[i] = y1;
        return;
    }
    if (x0 == y0 && x1 == y1 && c1 == c2)
    {
        for (int i = 0; i < n; ++i)
            out[i] = xs[i];
        return;
    }
    auto position = [&](float x)
    {
        float u = (x - x0) / width;
        if (u < 0.0f)
            u = 0.0f;
        else if (!(u <= 1.0f))
            u = 1.0f;
        return u;
    };
    constexpr float kStraightEpsilon = 0.0001f;
    if (x1 - x0 > kStraightEpsilon && (c1 - c2 < kStraightEpsilon && c2 - c1 < kStraightEpsilon))
    {
        // Four at a time, the same operations and choices (a NaN position gives 1, as above).
        const fnd::Simd4f X0 = fnd::Simd4f::set1(x0), Width = fnd::Simd4f::set1(width);
        const fnd::Simd4f Y0 = fnd::Simd4f::set1(y0), Y1 = fnd::Simd4f::set1(y1);
        const fnd::Simd4f Zero = fnd::Simd4f::zero(), One = fnd::Simd4f::set1(1.0f);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            fnd::Simd4f u = (fnd::Simd4f::loadu(xs + i) - X0) / Width;
            u = fnd::select(fnd::cmp_lt(u, Zero), Zero, u);
            u = fnd::select(fnd::cmp_le(u, One), u, One);
            (u * Y1 + (One - u) * Y0).storeu(out + i);
        }
        for (; i < n; ++i)
        {
            const float u = position(xs[i]);
            out[i] = u * y1 + (1.0f - u) * y0;
        }
        return;
    }

    if (c1 != lookup_cache.c1 || c2 != lookup_cache.c2 || lookup_cache.t_ij == nullptr)
        select_tables(c1, c2);
    // Positions are turned into table coordinates first, four at a time (the same IEEE
    // operations as the single lookup, so the same bits). When the entries of a chunk span a
    // short range (a block read at audio rate), the blended values of that range are computed
    // once, vector-wise, and every position interpolates between two of them without a branch.
    // Otherwise the single lookup's cache state machine runs on the positions. Both give exactly
    // what the single lookups give: cached values are always the blends of the cached entry.
    int entry = lookup_cache.entry;
    float v0 = lookup_cache.value0;
    float v1 = lookup_cache.value1;
    constexpr int kChunk = 128;
    alignas(16) float ps[kChunk];
    alignas(16) float range[kTableSize + 3];
    const fnd::Simd4f X0 = fnd::Simd4f::set1(x0);
    const fnd::Simd4f Width = fnd::Simd4f::set1(width);
    const fnd::Simd4f Zero = fnd::Simd4f::zero();
    const fnd::Simd4f One = fnd::Simd4f::set1(1.0f);
    const fnd::Simd4f Scale = fnd::Simd4f::set1(1023.0f);
    for (int base = 0; base < n; base += kChunk)
    {
        const int m = std::min(kChunk, n - base);
        const float* x = xs + base;
        fnd::Simd4f Pmin = fnd::Simd4f::set1(1023.0f);
        fnd::Simd4f Pmax = Zero;
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            fnd::Simd4f u = (fnd::Simd4f::loadu(x + i) - X0) / Width;
            u = fnd::select(fnd::cmp_lt(u, Zero), Zero, u);
            u = fnd::select(fnd::cmp_le(u, One), u, One); // also a NaN
            const fnd::Simd4f p = u * Scale;
            p.store(ps + i);
            Pmin = fnd::min(Pmin, p);
            Pmax = fnd::max(Pmax, p);
        }
        float pmin = std::min(std::min(Pmin.lane(0), Pmin.lane(1)), std::min(Pmin.lane(2), Pmin.lane(3)));
        float pmax = std::max(std::max(Pmax.lane(0), Pmax.lane(1)), std::max(Pmax.lane(2), Pmax.lane(3)));
        for (; i < m; ++i)
        {
            float u = (x[i] - x0) / width;
            u = u < 0.0f ? 0.0f : u;
            u = u <= 1.0f ? u : 1.0f;
            const float p = u * 1023.0f;
            ps[i] = p;
            pmin = p < pmin ? p : pmin;
            pmax = p > pmax ? p : pmax;
        }
        // p >= 0: truncation is floor, and it keeps the order of the positions.
        const int kmin = static_cast<int>(pmin);
        const int kmax = static_cast<int>(pmax);
        // Entries kmin .. kmax + 1 (the last table entry stands for its own successor).
        const int top = kmax < kTableSize - 1 ? kmax + 1 : kmax;
        const int count = top - kmin + 1;
        float* o = out + base;
        // A run at 16 times the rate steps a few entries per position, so its range can be most of
        // the table: blending the range vector-wise still beats one scalar blend pair per position.
        // Fewer than four positions (a host block of a frame or two) fill no vector: the set-up of
        // the range would cost more than the single lookups.
        if (m >= 4 && count <= 8 * m + 16)
        {
            const LookupCache& lc = lookup_cache;
            const float* a = lc.t_ij + kmin;
            const float* b = lc.t_ij1 + kmin;
            const float* c = lc.t_i1j + kmin;
            const float* d = lc.t_i1j1 + kmin;
            const fnd::Simd4f W1 = fnd::Simd4f::set1(lc.w1);
            const fnd::Simd4f W2 = fnd::Simd4f::set1(lc.w2);
            const fnd::Simd4f V1 = fnd::Simd4f::set1(1.0f - lc.w1);
            const fnd::Simd4f V2 = fnd::Simd4f::set1(1.0f - lc.w2);
            int e = 0;
            for (; e + 4 <= count; e += 4)
            {
                const fnd::Simd4f A = fnd::Simd4f::loadu(b + e) * W2 + fnd::Simd4f::loadu(a + e) * V2;
                const fnd::Simd4f B = fnd::Simd4f::loadu(d + e) * W2 + fnd::Simd4f::loadu(c + e) * V2;
                (V1 * A + W1 * B).store(range + e);
            }
            for (; e < count; ++e)
                range[e] = blended(kmin + e);
            // The last entry stands for its own successor, so every position reads e0 and e0 + 1.
            // Two more slots keep the four-wide loads below inside written values.
            range[count] = range[count - 1];
            range[count + 1] = 0.0f;
            range[count + 2] = 0.0f;
            // Four positions at a time: the floor of each (the truncation the single lookup uses;
            // without SSE2 by the 2^23 rounding trick, exact for 0 <= p < 2^23), the two blends
            // gathered per lane, the interpolation and the on-entry choice as vector operations.
            const fnd::Simd4f H = fnd::Simd4f::set1(height);
            const fnd::Simd4f Y0 = fnd::Simd4f::set1(y0);
            alignas(16) int32_t bits[4];
#if defined(FND_SIMD4F_SSE2)
            const __m128i Kmin = _mm_set1_epi32(kmin);
#else
            const fnd::Simd4f Magic = fnd::Simd4f::set1(8388608.0f);
            alignas(16) float ts[4];
            const int32_t bias = 0x4B000000 + kmin; // the bits of 2^23, plus the first entry
#endif
            for (i = 0; i + 4 <= m; i += 4)
            {
                const fnd::Simd4f P = fnd::Simd4f::load(ps + i);
#if defined(FND_SIMD4F_SSE2)
                // 0 <= p < 1024: the truncating conversion is the floor, in every lane at once.
                const __m128i K = _mm_cvttps_epi32(P.v);
                fnd::Simd4f T;
                T.v = _mm_cvtepi32_ps(K);
                const fnd::Simd4f F = P - T;
                _mm_store_si128(reinterpret_cast<__m128i*>(bits), _mm_sub_epi32(K, Kmin));
                const int e0 = bits[0];
                const int e1 = bits[1];
                const int e2 = bits[2];
                const int e3 = bits[3];
#else
                // M = 2^23 + floor(p) exactly: its low mantissa bits are the entry.
                const fnd::Simd4f N = P + Magic;
                const fnd::Simd4f R = N - Magic;
                const fnd::Simd4f adjust = fnd::bit_and(fnd::cmp_gt(R, P), One);
                const fnd::Simd4f T = R - adjust;
                const fnd::Simd4f F = P - T;
                (N - adjust).store(ts);
                std::memcpy(bits, ts, sizeof(bits));
                const int e0 = bits[0] - bias;
                const int e1 = bits[1] - bias;
                const int e2 = bits[2] - bias;
                const int e3 = bits[3] - bias;
#endif
                // Lanes 0 and 1 of each load hold the entry pair of one position.
                const fnd::Simd4f A = fnd::Simd4f::loadu(range + e0);
                const fnd::Simd4f B = fnd::Simd4f::loadu(range + e1);
                const fnd::Simd4f C = fnd::Simd4f::loadu(range + e2);
                const fnd::Simd4f D = fnd::Simd4f::loadu(range + e3);
                const fnd::Simd4f AC = fnd::interleave_lo(A, C); // a0 c0 a1 c1
                const fnd::Simd4f BD = fnd::interleave_lo(B, D); // b0 d0 b1 d1
                const fnd::Simd4f R0 = fnd::interleave_lo(AC, BD);
                const fnd::Simd4f R1 = fnd::interleave_hi(AC, BD);
                const fnd::Simd4f Ri = (One - F) * R0 + F * R1;
                const fnd::Simd4f Rr = fnd::select(fnd::cmp_gt(F, Zero), Ri, R0);
                (Rr * H + Y0).storeu(o + i);
            }
            for (; i < m; ++i)
            {
                const float p = ps[i];
                const int k = static_cast<int>(p);
                const float f = p - static_cast<float>(k);
                const int e0 = k - kmin;
                const float r0 = range[e0];
                const float r1 = (1.0f - f) * r0 + f * range[e0 + 1];
                o[i] = (f > 0.0f ? r1 : r0) * height + y0;
            }
            // The cache as the single lookups leave it: the last position with a fraction holds
            // its entry pair; a last position exactly on an entry empties the entry.
            int last_frac = m - 1;
            while (last_frac >= 0 && !(ps[last_frac] - static_cast<float>(static_cast<int>(ps[last_frac])) > 0.0f))
                --last_frac;
            if (last_frac >= 0)
            {
                const int e0 = static_cast<int>(ps[last_frac]) - kmin;
                v0 = range[e0];
                v1 = range[e0 + 1];
            }
            entry = last_frac == m - 1 ? static_cast<int>(ps[m - 1]) : -1;
            continue;
        }
        for (i = 0; i < m; ++i)
        {
            const float p = ps[i];
            const int k = static_cast<int>(p);
            const float f = p - static_cast<float>(k);
            float r;
            if (k == entry)
            {
                if (f > 0.0f)
                    r = (1.0f - f) * v0 + f * v1;
                else
                {
                    r = v0;
                    entry = -1;
                }
            }
            else if (f > 0.0f)
            {
                const int k1 = k == kTableSize - 1 ? k : k + 1;
                v0 = blended(k);
                v1 = blended(k1);
                entry = k;
                r = (1.0f - f) * v0 + f * v1;
            }
            else
            {
                r = blended(k);
                entry = -1;
            }
            o[i] = r * height + y0;
        }
    }
    lookup_cache.entry = entry;
    lookup_cache.value0 = v0;
    lookup_cache.value1 = v1;
}
