// Table build and lookups of the curve evaluator. Every expression is written in the order the
// table recipe fixes, in single precision; -ffp-contract=off keeps the compiler from fusing them.
#include "fast_Bezier.h"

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

// Curve files are outside input: a control outside 0..1 would index past the tables.
inline float clamp_control(float c) noexcept
{
    if (std::isnan(c))
        return 0.5f;
    if (c < 0.0f)
        return 0.0f;
    return c > 1.0f ? 1.0f : c;
}

const float* shared_tables()
{
    // Built once per process, thread-safe by the static's initialisation; instances copy it.
    static const std::unique_ptr<float[]> built = [] {
        auto t = std::make_unique<float[]>(static_cast<size_t>(fast_Bezier::kTableCount) * fast_Bezier::kTableSize);
        fast_Bezier::build_tables(t.get());
        return t;
    }();
    return built.get();
}
} // namespace

void fast_Bezier::build_tables(float* destination)
{
    for (int i = 0; i < kControlSteps; ++i)
    {
        const float a = (static_cast<float>(i) / 15.0f) * 3.0f;
        for (int j = 0; j < kControlSteps; ++j)
        {
            const float b = (static_cast<float>(j) / 15.0f) * 3.0f;
            float* entry = destination + (kControlSteps * i + j) * kTableSize;
            entry[0] = 0.0f;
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
                    entry[k] = c + t * (b * u);
                }
                t = t + kParamStep;
            }
            entry[kTableSize - 1] = 1.0f;
        }
    }
}

fast_Bezier::fast_Bezier()
{
    std::memcpy(tables, shared_tables(), sizeof(tables));
    lookup_cache = LookupCache{};
}

fast_Bezier::fast_Bezier(const fast_Bezier& other)
{
    std::memcpy(tables, other.tables, sizeof(tables));
    lookup_cache = LookupCache{};
}

fast_Bezier& fast_Bezier::operator=(const fast_Bezier& other)
{
    if (this != &other)
        std::memcpy(tables, other.tables, sizeof(tables));
    lookup_cache = LookupCache{};
    return *this;
}

void fast_Bezier::select_tables(float c1_given, float c2_given) noexcept
{
    const float c1 = clamp_control(c1_given);
    const float c2 = clamp_control(c2_given);
    float s1 = c1 * 15.0f;
    if (s1 == 15.0f)
        s1 = kBelow15;
    const int i = static_cast<int>(std::floor(s1));
    float s2 = c2 * 15.0f;
    if (s2 == 15.0f)
        s2 = kBelow15;
    const int j = static_cast<int>(std::floor(s2));

    lookup_cache.c1 = c1_given;
    lookup_cache.c2 = c2_given;
    lookup_cache.w1 = s1 - static_cast<float>(i);
    lookup_cache.w2 = s2 - static_cast<float>(j);
    lookup_cache.t_ij = table(i, j);
    lookup_cache.t_ij1 = table(i, j + 1);
    lookup_cache.t_i1j = table(i + 1, j);
    lookup_cache.t_i1j1 = table(i + 1, j + 1);
    lookup_cache.entry = -1;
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
    auto position = [&](float x) {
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
        for (int i = 0; i < n; ++i)
        {
            const float u = position(xs[i]);
            out[i] = u * y1 + (1.0f - u) * y0;
        }
        return;
    }

    if (c1 != lookup_cache.c1 || c2 != lookup_cache.c2 || lookup_cache.t_ij == nullptr)
        select_tables(c1, c2);
    // The same state machine as the single lookup, on local copies of the cache. Positions are
    // turned into table coordinates first, in a loop without branches that the compiler vectorises
    // (the same IEEE operations, so the same bits); the branchy cache logic then runs on them.
    int entry = lookup_cache.entry;
    float v0 = lookup_cache.value0;
    float v1 = lookup_cache.value1;
    constexpr int kChunk = 128;
    alignas(16) int ks[kChunk];
    alignas(16) float fs[kChunk];
    for (int base = 0; base < n; base += kChunk)
    {
        const int m = std::min(kChunk, n - base);
        for (int i = 0; i < m; ++i)
        {
            float u = (xs[base + i] - x0) / width;
            u = u < 0.0f ? 0.0f : u;
            u = u <= 1.0f ? u : 1.0f;
            const float p = u * 1023.0f;
            const int k = static_cast<int>(p);
            ks[i] = k;
            fs[i] = p - static_cast<float>(k);
        }
        for (int i = 0; i < m; ++i)
        {
            const int k = ks[i];
            const float f = fs[i];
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
            out[base + i] = r * height + y0;
        }
    }
    lookup_cache.entry = entry;
    lookup_cache.value0 = v0;
    lookup_cache.value1 = v1;
}
