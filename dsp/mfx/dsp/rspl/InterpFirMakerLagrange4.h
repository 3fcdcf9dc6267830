// Four-point Lagrange interpolation weights for a position t in [0, 1] between the second and the
// third of four consecutive samples.
#pragma once

namespace mfx::dsp::rspl
{

template <typename T>
class InterpFirMakerLagrange4
{
public:
    static constexpr int _nbr_taps = 4;

    static inline void make_interpolator(T fir[4], T t) noexcept
    {
        const T tp1 = t + T(1);
        const T tm1 = t - T(1);
        const T tm2 = t - T(2);
        fir[0] = -t * tm1 * tm2 * T(1.0 / 6);
        fir[1] = tp1 * tm1 * tm2 * T(0.5);
        fir[2] = -tp1 * t * tm2 * T(0.5);
        fir[3] = tp1 * t * tm1 * T(1.0 / 6);
    }
};

} // namespace mfx::dsp::rspl
