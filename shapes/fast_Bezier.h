// fast_Bezier: the table-driven evaluator of one curve segment.
//
// A segment's bend is the cubic Bezier from (0, 0) to (1, 1) whose two inner control points both
// sit at (c1, c2), in coordinates normalised to the segment's box:
//     X(t) = t^3 + 3 c1 t (1 - t),   Y(t) = t^3 + 3 c2 t (1 - t).
// Instead of solving the cubic per sample, Y is tabulated against X for 16 x 16 pairs of controls
// (c = 0, 1/15, ..., 1), 1024 entries each, and a lookup blends four tables bilinearly in the
// controls and two entries linearly in x.
//
// The tables are plain IEEE single-precision results of a fixed recipe; the build depends on that
// exactly (no fused multiply-add, no fast-math), so every instance reads the same bits. They are
// computed once per process (1 MiB) and only read from then on: every instance points at that one
// build, so a further plug-in instance or editor costs no table memory.
//
// Threads: the tables never change, but every lookup writes the instance's small lookup cache, so
// one instance serves one thread. The engine owns one instance (audio thread), the editor its own
// (message thread).
#pragma once

#include <cstdint>

class KALP_SHAPE_SEGMENT; // editable segment (editable shapes)

class fast_Bezier
{
public:
    static constexpr int kTableSize = 1024;
    static constexpr int kControlSteps = 16;
    static constexpr int kTableCount = kControlSteps * kControlSteps;

    // Lookup cache: only saves work, a lookup returns the same with an empty cache.
    struct LookupCache
    {
        float c1 = -1.0f;              // controls whose tables are selected, as the caller gave them (before
        float c2 = -1.0f;              // clamping); no table selected yet: the empty key matches nothing
        float w1 = 0.0f;               // fractional part of c1 x 15
        float w2 = 0.0f;               // fractional part of c2 x 15
        const float* t_ij = nullptr;   // table (i, j)
        const float* t_ij1 = nullptr;  // table (i, j + 1)
        const float* t_i1j = nullptr;  // table (i + 1, j)
        const float* t_i1j1 = nullptr; // table (i + 1, j + 1)
        int32_t entry = -1;            // entry k whose blended values are held, -1 none
        float value0 = 0.0f;           // blended value at k
        float value1 = 0.0f;           // blended value at min(k + 1, 1023)
    };

    // Reads the process-wide build of the tables (made by the first instance) with an empty cache.
    fast_Bezier();
    // Reads the same tables as another instance; the copy starts with an empty cache.
    fast_Bezier(const fast_Bezier& other);
    fast_Bezier& operator=(const fast_Bezier& other);
    ~fast_Bezier() = default;

    // Value at x of the segment from (x0, y0) to (x1, y1) with controls c1, c2; callers pass
    // width = x1 - x0 and height = y1 - y0. Returns an absolute value: y1 for a vertical segment,
    // 0.5 outside [x0, x1] or for a NaN position. Controls outside 0..1 are clamped (NaN -> 0.5)
    // before a table is chosen. Allocation-free, audio-thread safe (writes the cache).
    inline float get_Y_01_from_X_01_DATA(float x, float x0, float x1, float y0, float y1, float c1, float c2,
                                         float width, float height);

    // The same lookup for n positions of one segment, each inside [x0, x1] (not NaN): returns in
    // out exactly what n calls in order would, and leaves the cache as they would. Keeps the cache
    // in registers across the run, which is what makes a block of one curve cheap.
    void get_Y_01_from_X_01_DATA_block(const float* xs, float* out, int n, float x0, float x1, float y0, float y1,
                                       float c1, float c2, float width, float height);

    // Normalised value (0 at the start, 1 at the end) of an editable segment at x. Replaces a
    // non-finite control of the segment by 0.5. Implemented with the editable shapes.
    float get_Y_01_from_X_01(KALP_SHAPE_SEGMENT* segment, float x);
    // The same for the editor's hit test: -1 when x lies outside the segment; never writes it.
    // Implemented with the editable shapes.
    float get_Y_01_from_X_01_for_testing_mouse(KALP_SHAPE_SEGMENT* segment, float x);

    // Selects the tables for c1, c2 (clamped to 0..1, NaN -> 0.5) and returns the normalised
    // table value at u (clamped to 0..1, NaN -> 0). Does not use the cached entry. The building
    // block of the editable-segment lookups.
    float get_table_value_01(float c1, float c2, float u);

    // Table (i, j) for c1 = i/15, c2 = j/15: 1024 floats, entry k = Y at X = k/1023.
    const float* table(int i, int j) const noexcept { return tables + (kControlSteps * i + j) * kTableSize; }

    const LookupCache& cache() const noexcept { return lookup_cache; }

    // The largest difference between neighbouring blended entries k and k + 1, kmin <= k < kmax, of
    // the tables the controls c1, c2 select (as a lookup selects them): between two positions of a
    // segment that lie d entries apart, the table part of the value moves by at most this times d.
    // Leaves the cache alone.
    float entry_step_bound(float c1, float c2, int kmin, int kmax) const noexcept;

    // Fills 256 x 1024 floats with the tables by the fixed recipe (the expensive part: about
    // 4.2 million parameter steps). Exposed for the benchmark; instances read the process's build.
    static void build_tables(float* destination);

private:
    // Selects the tables for the controls (clamped); the cache keeps the controls as given, so a
    // repeated pair skips the clamping too.
    void select_tables(float c1, float c2) noexcept;
    // Bilinear blend of the four selected tables at entry e; inlined into the lookup loops.
    [[gnu::always_inline]] inline float blended(int e) const noexcept
    {
        const LookupCache& c = lookup_cache;
        const float A = c.t_ij1[e] * c.w2 + c.t_ij[e] * (1.0f - c.w2);
        const float B = c.t_i1j1[e] * c.w2 + c.t_i1j[e] * (1.0f - c.w2);
        return (1.0f - c.w1) * A + c.w1 * B;
    }
    // Table value at entry k with fraction f > 0 when k is not the cached entry; fills the cache.
    float blend_new_entry(int k, float f) noexcept;

    const float* tables; // the process-wide build, never written
    LookupCache lookup_cache;
};

// Inline: this is the per-sample path of every curve evaluation.
inline float fast_Bezier::get_Y_01_from_X_01_DATA(float x, float x0, float x1, float y0, float y1, float c1, float c2,
                                                  float width, float height)
{
    if (x0 == x1)
        return y1;
    if (!(x >= x0 && x <= x1)) // outside, or not a number
        return 0.5f;
    if (x0 == y0 && x1 == y1 && c1 == c2)
        return x;

    float u = (x - x0) / width;
    if (u < 0.0f)
        u = 0.0f;
    else if (!(u <= 1.0f)) // also a NaN from a width that does not match the segment
        u = 1.0f;

    // Wide segments with (nearly) equal controls are straight; narrow ones always use the tables.
    constexpr float kStraightEpsilon = 0.0001f;
    if (x1 - x0 > kStraightEpsilon && (c1 - c2 < kStraightEpsilon && c2 - c1 < kStraightEpsilon))
        return u * y1 + (1.0f - u) * y0;

    if (c1 != lookup_cache.c1 || c2 != lookup_cache.c2 || lookup_cache.t_ij == nullptr)
        select_tables(c1, c2);
    const float p = u * 1023.0f;
    const int k = static_cast<int>(p); // p >= 0: truncation is floor
    const float f = p - static_cast<float>(k);
    float r;
    if (k == lookup_cache.entry)
    {
        if (f > 0.0f)
            r = (1.0f - f) * lookup_cache.value0 + f * lookup_cache.value1;
        else
        {
            r = lookup_cache.value0;
            lookup_cache.entry = -1;
        }
    }
    else
    {
        r = blend_new_entry(k, f);
    }
    return r * height + y0;
}
