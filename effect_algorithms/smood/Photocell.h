// Lamp, light-dependent resistor and four phase-shift stages of one channel of the photocell phaser.
// The lamp follows the modulation with 12 ms, the resistance follows the light with a time constant
// that shortens as the light grows, and the resistance tunes the first-order sections of every stage.
#pragma once

#include <algorithm>
#include <array>

namespace mfx::pi::smood
{

class Photocell
{
public:
    static constexpr int _nbr_stages = 4;
    // Stages' capacitors, in farads.
    static constexpr std::array<float, _nbr_stages> _cap_arr { 1.5e-8f, 2.2e-7f, 4.7e-10f, 4.7e-9f };

    // Constants shared by the channels, depending on the rate only.
    struct RateConst
    {
        float _t = 1.f / 44100; // sampling period
        float _k = 88200;       // 2 fs, the bilinear factor
        float _k_lamp = 0;
        float _kc = 0;
        float _ka = 0;
    };

    static RateConst compute_rate_const(float sample_freq) noexcept;

    // The curve's value at x = 0 in float arithmetic (15/17 up to rounding), so that silence gives
    // exactly 0 and no offset builds up through the stages and the feedback.
    static constexpr float _shape_ofs = (7.5f - (1 - 1 / (7.5f + 1))) * 0.13333334f;

    // Soft asymmetric stage non-linearity: 0 at 0, bounded to -0.88235295..0.99264706.
    static inline float shape(float x) noexcept
    {
        float u = 7.5f * (x + 1);
        u = std::max(0.f, std::min(15.f, u)); // NaN goes to the upper bound
        return (u - (1 - 1 / (u + 1))) * 0.13333334f - _shape_ofs;
    }

    // Resistance in ohms for a light level y.
    static inline float compute_resistance(float y) noexcept
    {
        const float r = 5.060138f * y;
        return (((-483.794f * r + 7939.76f) * r - 17615.6f) * r + 128782.f) /
               (((1.82899f * r + 2.12768f) * r + 1.21012f) * r + 0.257557f);
    }

    void set_capacitors() noexcept;
    void reset(const RateConst& rc) noexcept;
    void clear_buffers() noexcept;

    // One sample: m lamp input, x input, fb feedback gain of this sample, pos the sample's index in
    // its sub-block (coefficients are refreshed at every fourth one).
    float process_sample(const RateConst& rc, float m, float x, float fb, int pos) noexcept;

    float get_light() const noexcept { return _y; }
    float get_lamp() const noexcept { return _lamp; }

private:
    struct Section
    {
        float _b0 = 1;
        float _b1 = 0;
        float _a1 = 0;
        float _x1 = 0;
        float _y1 = 0;

        void set(float n1, float n0, float d1, float d0) noexcept
        {
            const float inv = 1 / (d1 + d0);
            _b0 = (n1 + n0) * inv;
            _b1 = (n0 - n1) * inv;
            _a1 = (d0 - d1) * inv;
        }
        inline float process(float x) noexcept
        {
            const float y = _b0 * x + _b1 * _x1 - _a1 * _y1;
            _x1 = x;
            _y1 = y;
            return y;
        }
        void clear() noexcept
        {
            _x1 = 0;
            _y1 = 0;
        }
    };

    struct Stage
    {
        float _cap = 1e-8f;
        float _q = 0;
        float _p1 = 0;
        float _p3 = 0;
        float _p6 = 0;
        float _p9 = 0;
        Section _a;
        Section _b;
        Section _c;
        Section _d;
        float _c_prev = 0;
    };

    void update_coefs(const RateConst& rc, float res) noexcept;

    float _lamp = 0;
    float _y = 0;
    float _tau = 0.045f;
    float _g = 0;
    float _c2 = 0;
    float _fdbk = 0;
    std::array<Stage, _nbr_stages> _stage_arr {};
};

} // namespace mfx::pi::smood
