// Small helpers shared by the oscillators: the parabolic sine approximation, the minimal-standard
// random generator and a phase wrap that stays in range for any step.
#pragma once

#include <cmath>
#include <cstdint>

namespace mfx::dsp::ctrl::lfo
{

class LfoTools
{
public:
    // S(p), about sin(2 pi p): x = 0.5 - p, y = 8x - 16x|x|, S = y + (y|y| - y) 0.224008.
    static inline double par_sine(double p) noexcept
    {
        const float x = 0.5f - float(p);
        const float y = 8.0f * x - 16.0f * x * std::fabs(x);
        return y + (y * std::fabs(y) - y) * 0.224008f;
    }

    // state' = 48271 state mod (2^31 - 1); state 1 after a reset.
    static inline uint32_t rand_next(uint32_t& state) noexcept
    {
        state = uint32_t((uint64_t(state) * 48271u) % 2147483647u);
        return state;
    }
    // Uniform value of a draw: new state x 2^-31, single precision.
    static inline float rand_uni(uint32_t& state) noexcept
    {
        constexpr float scale = 1.0f / 2147483648.0f;
        return float(rand_next(state)) * scale;
    }

    // Wrap after advancing: once past 1, the floor of the single-precision value is subtracted. Values
    // that this leaves outside (-1, 1) (huge steps) are reduced in double precision; NaN becomes 0.
    static inline double wrap_phase(double phase) noexcept
    {
        if (phase >= 1.0)
            phase -= std::floor(float(phase));
        if (!(phase < 1.0 && phase > -1.0))
        {
            phase -= std::floor(phase);
            if (!(phase >= 0.0 && phase < 1.0))
                phase = 0.0;
        }
        return phase;
    }

    // 1 / (period x rate), or 0 when that is not a finite number.
    static inline double compute_step(double per, double sample_freq) noexcept
    {
        const double step = 1.0 / (per * sample_freq);
        return std::isfinite(step) ? step : 0.0;
    }

    // v modulo 1 in [0, 1); non-finite values give 0.
    static inline double wrap_unit(double v) noexcept
    {
        if (!std::isfinite(v))
            return 0.0;
        if (v >= 0.0 && v < 1.0)
            return v;
        v -= std::floor(v);
        return (v >= 0.0 && v < 1.0) ? v : 0.0;
    }

    static inline double sanitize_01(double v) noexcept { return (v >= 0.0) ? ((v <= 1.0) ? v : 1.0) : 0.0; }
};

} // namespace mfx::dsp::ctrl::lfo
