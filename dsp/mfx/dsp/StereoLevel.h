// 2x2 stereo gain matrix: left to left, left to right, right to left, right to right.
#pragma once

namespace mfx::dsp
{

// Holds the four gains of a stereo matrix and compares them; applying them to samples is left to
// its users. Default construction gives all zeros, which is silence, so a straight pass-through
// has to be set as 1, 0, 0, 1. The setters store the gains as given, and the fields are public as
// well.
class StereoLevel
{
public:
    constexpr StereoLevel() noexcept = default;
    constexpr StereoLevel(float l2l, float l2r, float r2l, float r2r) noexcept
        : _l2l(l2l)
        , _l2r(l2r)
        , _r2l(r2l)
        , _r2r(r2r)
    {
    }

    constexpr void set(float l2l, float l2r, float r2l, float r2r) noexcept
    {
        _l2l = l2l;
        _l2r = l2r;
        _r2l = r2l;
        _r2r = r2r;
    }
    constexpr void set_l2l(float g) noexcept { _l2l = g; }
    constexpr void set_l2r(float g) noexcept { _l2r = g; }
    constexpr void set_r2l(float g) noexcept { _r2l = g; }
    constexpr void set_r2r(float g) noexcept { _r2r = g; }
    constexpr float get_l2l() const noexcept { return _l2l; }
    constexpr float get_l2r() const noexcept { return _l2r; }
    constexpr float get_r2l() const noexcept { return _r2l; }
    constexpr float get_r2r() const noexcept { return _r2r; }

    // Exact comparison without a tolerance: a matrix holding a NaN differs even from itself.
    friend constexpr bool operator==(const StereoLevel& a, const StereoLevel& b) noexcept
    {
        return a._l2l == b._l2l && a._l2r == b._l2r && a._r2l == b._r2l && a._r2r == b._r2r;
    }
    friend constexpr bool operator!=(const StereoLevel& a, const StereoLevel& b) noexcept { return !(a == b); }

    float _l2l = 0;
    float _l2r = 0;
    float _r2l = 0;
    float _r2r = 0;
};

} // namespace mfx::dsp
