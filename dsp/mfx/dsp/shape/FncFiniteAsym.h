// A transfer curve tabulated once as piecewise cubics on [MIN, MAX] and held constant outside.
//
// F is a class with a static `double eval(double)`. RES is the number of segments per input unit.
// The table of one instantiation is shared by every object of that type and built by the first
// constructor (thread-safe); afterwards it is read-only.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mfx::dsp::shape
{

template <int MIN, int MAX, class F, int RES>
class FncFiniteAsym
{
    static_assert(MIN < MAX && RES > 0);

public:
    using Fnc = F;
    static constexpr int _min = MIN;
    static constexpr int _max = MAX;
    static constexpr int _res = RES;
    static constexpr int _nbr_seg = (MAX - MIN) * RES;

    FncFiniteAsym() { std::call_once(_once, &build_table); }
    virtual ~FncFiniteAsym() = default;

    static inline float process_sample(float x) noexcept
    {
        // Compare in float first: huge, infinite and NaN inputs must never reach the int conversion.
        if (x >= float(MAX))
        {
            return _val_max;
        }
        if (!(x >= float(MIN)))
        {
            return _val_min;
        }
        const int i = int(std::floor((x - float(MIN)) * float(RES)));
        if (i < 0)
        {
            return _val_min;
        }
        if (i >= _nbr_seg)
        {
            return _val_max;
        }
        const Coef& c = _coef_arr[std::size_t(i)];
        return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
    }

    // process_sample over a block, dst may be src. On x86-64 four samples at a time: the range checks
    // become selects (a sample of noise crosses them at random) and the cubic is evaluated in the lanes,
    // with the same operations in the same order.
    static void process_block(float* dst, const float* src, int nbr_spl) noexcept
    {
        int pos = 0;
#if defined(__SSE2__)
        const __m128 vmin = _mm_set1_ps(float(MIN));
        const __m128 vmax = _mm_set1_ps(float(MAX));
        const __m128 res = _mm_set1_ps(float(RES));
        const __m128i last = _mm_set1_epi32(_nbr_seg - 1);
        const __m128 val_min = _mm_set1_ps(_val_min);
        const __m128 val_max = _mm_set1_ps(_val_max);
        for (; pos + 4 <= nbr_spl; pos += 4)
        {
            const __m128 x = _mm_loadu_ps(src + pos);
            const __m128 above = _mm_cmpge_ps(x, vmax);
            const __m128 below = _mm_cmpnge_ps(x, vmin); // NaN too
            // Lanes out of range look up segment 0 and are replaced below. In range, the scaled
            // offset is not negative, so truncation is the floor.
            const __m128 xs = _mm_andnot_ps(_mm_or_ps(above, below), _mm_sub_ps(x, vmin));
            __m128i idx = _mm_cvttps_epi32(_mm_mul_ps(xs, res));
            const __m128i past = _mm_cmpgt_epi32(idx, last);
            idx = _mm_andnot_si128(past, idx);
            alignas(16) int32_t ia[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(ia), idx);
            __m128 c0 = _mm_loadu_ps(_coef_arr[std::size_t(ia[0])].data());
            __m128 c1 = _mm_loadu_ps(_coef_arr[std::size_t(ia[1])].data());
            __m128 c2 = _mm_loadu_ps(_coef_arr[std::size_t(ia[2])].data());
            __m128 c3 = _mm_loadu_ps(_coef_arr[std::size_t(ia[3])].data());
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            __m128 y = _mm_add_ps(c0, _mm_mul_ps(x, _mm_add_ps(c1, _mm_mul_ps(x, _mm_add_ps(c2, _mm_mul_ps(x, c3))))));
            const __m128 to_max = _mm_or_ps(above, _mm_castsi128_ps(past));
            y = _mm_or_ps(_mm_and_ps(to_max, val_max), _mm_andnot_ps(to_max, y));
            y = _mm_or_ps(_mm_and_ps(below, val_min), _mm_andnot_ps(below, y));
            _mm_storeu_ps(dst + pos, y);
        }
#endif
        for (; pos < nbr_spl; ++pos)
        {
            dst[pos] = process_sample(src[pos]);
        }
    }

    static float get_val_min() noexcept
    {
        return _val_min;
    }
    static float get_val_max() noexcept
    {
        return _val_max;
    }

private:
    using Coef = std::array<float, 4>;

    static void build_table()
    {
        constexpr int n = _nbr_seg;
        const double res = double(RES);
        const double h = 1.0 / (res * 2048.0);
        std::array<double, std::size_t(n + 2)> y {};
        std::array<double, std::size_t(n + 2)> d {};
        for (int i = 0; i <= n; ++i)
        {
            const double x = double(MIN) + double(i) / res;
            y[std::size_t(i)] = F::eval(x);
            d[std::size_t(i)] = (F::eval(x + h) - F::eval(x - h)) * res * 1024.0;
        }
        y[n + 1] = y[n];
        d[n + 1] = 0.0;
        for (int k = 0; k <= n; ++k)
        {
            const double t = double(MIN) + double(k) / res;
            const double dy = y[std::size_t(k + 1)] - y[std::size_t(k)];
            const double a = 3.0 * dy * res * res - (2.0 * d[std::size_t(k)] + d[std::size_t(k + 1)]) * res;
            const double b = (d[std::size_t(k)] + d[std::size_t(k + 1)]) * res * res - 2.0 * dy * res * res * res;
            _coef_arr[std::size_t(k)][3] = float(b);
            _coef_arr[std::size_t(k)][2] = float(a - 3.0 * b * t);
            _coef_arr[std::size_t(k)][1] = float(d[std::size_t(k)] + t * (3.0 * b * t - 2.0 * a));
            _coef_arr[std::size_t(k)][0] = float(y[std::size_t(k)] + t * (t * (a - b * t) - d[std::size_t(k)]));
        }
        _val_min = float(y[0]);
        _val_max = float(y[n]);
    }

    static inline std::array<Coef, std::size_t(_nbr_seg + 1)> _coef_arr {};
    static inline float _val_min = 0;
    static inline float _val_max = 0;
    static inline std::once_flag _once;
};

} // namespace mfx::dsp::shape
