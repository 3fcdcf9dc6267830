// 32.32 signed fixed-point position or rate: signed integer part in the upper 32 bits, unsigned
// fraction (units of 2^-32) in the lower 32. Sums are plain 64-bit two's-complement additions, so the
// fraction carries into the integer part and negative rates move backwards.
#pragma once

#include <cmath>
#include <cstdint>

namespace fnd
{

class FixedPoint
{
public:
    constexpr FixedPoint() noexcept = default;
    constexpr FixedPoint(int32_t int_part, uint32_t frac_part) noexcept
        : _val(int64_t((uint64_t(uint32_t(int_part)) << 32) | frac_part))
    {
    }
    explicit FixedPoint(double v) noexcept { set_val(v); }

    static constexpr FixedPoint from_raw(int64_t raw) noexcept
    {
        FixedPoint fp;
        fp._val = raw;
        return fp;
    }

    // Integer part floor(v), fraction (v - floor(v)) * 2^32 truncated. Values beyond the 32-bit
    // integer range saturate to its ends and NaN gives 0, so no caller can trip an invalid conversion.
    void set_val(double v) noexcept
    {
        if (!(v == v))
            v = 0;
        constexpr double lo = -2147483648.0;
        constexpr double hi = 2147483647.0;
        if (v < lo)
            v = lo;
        else if (v >= hi + 1.0)
        {
            _val = int64_t((uint64_t(0x7FFFFFFFu) << 32) | 0xFFFFFFFFu);
            return;
        }
        const double fl = std::floor(v);
        double frac = (v - fl) * 4294967296.0;
        if (frac >= 4294967295.0)
            frac = 4294967295.0;
        *this = FixedPoint(int32_t(fl), uint32_t(frac));
    }
    constexpr void set_val(int32_t int_part, uint32_t frac_part) noexcept { *this = FixedPoint(int_part, frac_part); }
    constexpr void set_int_val(int32_t int_part) noexcept { *this = FixedPoint(int_part, get_frac_val()); }
    constexpr void set_frac_val(uint32_t frac_part) noexcept { *this = FixedPoint(get_int_val(), frac_part); }
    constexpr void set_raw(int64_t raw) noexcept { _val = raw; }

    constexpr int32_t get_int_val() const noexcept { return int32_t(uint32_t(uint64_t(_val) >> 32)); }
    constexpr uint32_t get_frac_val() const noexcept { return uint32_t(uint64_t(_val)); }
    constexpr int64_t get_raw() const noexcept { return _val; }
    // The fraction as a float in [0, 1] (the largest fractions round up to 1).
    float get_frac_val_flt() const noexcept { return float(get_frac_val()) * (1.0f / 4294967296.0f); }
    double get_val_dbl() const noexcept { return double(_val) * (1.0 / 4294967296.0); }

    // Integer part ANDed with a mask (wrapping into a power-of-two ring), fraction kept.
    constexpr void and_int(int32_t mask) noexcept { set_int_val(get_int_val() & mask); }

    constexpr FixedPoint& operator+=(FixedPoint other) noexcept
    {
        _val = int64_t(uint64_t(_val) + uint64_t(other._val));
        return *this;
    }
    constexpr FixedPoint& operator-=(FixedPoint other) noexcept
    {
        _val = int64_t(uint64_t(_val) - uint64_t(other._val));
        return *this;
    }
    constexpr FixedPoint operator-() const noexcept { return from_raw(int64_t(0 - uint64_t(_val))); }
    // Wrapping product with an integer count.
    constexpr FixedPoint mul_int(int32_t k) const noexcept
    {
        return from_raw(int64_t(uint64_t(_val) * uint64_t(int64_t(k))));
    }
    // Arithmetic shifts of the whole 64-bit value.
    constexpr FixedPoint shift_left(int s) const noexcept { return from_raw(int64_t(uint64_t(_val) << s)); }
    constexpr FixedPoint shift_right(int s) const noexcept { return from_raw(_val >> s); }

    friend constexpr FixedPoint operator+(FixedPoint a, FixedPoint b) noexcept { return a += b; }
    friend constexpr FixedPoint operator-(FixedPoint a, FixedPoint b) noexcept { return a -= b; }
    friend constexpr bool operator==(FixedPoint a, FixedPoint b) noexcept { return a._val == b._val; }
    friend constexpr bool operator!=(FixedPoint a, FixedPoint b) noexcept { return a._val != b._val; }

private:
    int64_t _val = 0;
};

} // namespace fnd
