// One of 29 transfer curves or small stateful distortion processes, run on blocks at the
// oversampled rate. The stateful types (Porridge, Attract, RandWalk, Bounce) keep their state while
// another type is selected.
#pragma once

#include "mfx/dsp/shape/DistAttract.h"
#include "mfx/dsp/shape/DistRandWalk.h"
#include "mfx/pi/cdsp/ShaperBag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace mfx::pi::dist3
{

class Shaper
{
public:
    enum Type : int
    {
        Type_ASINH = 0,
        Type_ASYM1,
        Type_PROG1,
        Type_PROG2,
        Type_PROG3,
        Type_SUDDEN,
        Type_HARDCLIP,
        Type_PUNCHER1,
        Type_PUNCHER2,
        Type_PUNCHER3,
        Type_OVERSHOOT,
        Type_BITCRUSH,
        Type_LOPSIDED,
        Type_PORRIDGE,
        Type_SMARTE1,
        Type_SMARTE2,
        Type_ATTRACT,
        Type_RANDWALK,
        Type_SQRT,
        Type_BELT,
        Type_BADMOOD,
        Type_BOUNCE,
        Type_LIGHT1,
        Type_LIGHT2,
        Type_LIGHT3,
        Type_TANH,
        Type_TANHLIN,
        Type_BREAK,
        Type_ASYM2,

        Type_NBR_ELT
    };

    // The labels in type order, "\n"-separated.
    static const char* const _type_labels;

    Shaper();

    void set_sample_freq(double sample_freq);
    void set_type(int type) noexcept { _type = type; }
    int get_type() const noexcept { return _type; }
    void clear_buffers() noexcept;
    // clear_buffers, and the random walk starts again from its first draw.
    void restart() noexcept
    {
        clear_buffers();
        _randwalk.restart();
    }

    // dst may equal src.
    void process_block(float* dst, const float* src, int nbr_spl) noexcept;

    // The memoryless types, one sample (other types return x unchanged).
    static float shape_sample(int type, float x) noexcept;

    // Closed and bit forms, also used by the double distortion's stages.
    static inline float asym1(float x) noexcept
    {
        const float u = std::min(std::max(x + 0.2f, -1.0f), 1.0f);
        if (u >= 0)
        {
            const float u2 = u * u;
            const float u4 = u2 * u2;
            return u - u4 * u4 * u * (1.0f / 9) - 0.2f;
        }
        return u + u * u * 0.5f - 0.2f;
    }
    static inline float prog3(float x) noexcept { return x / (1 + std::fabs(x)); }
    static inline float sudden(float x) noexcept
    {
        const float m = std::max(std::fabs(x), 0.5f);
        const float r = 0.5f / m;
        return x * r * (2 - r);
    }
    static inline float hardclip(float x) noexcept { return std::min(std::max(x, -1.0f), 1.0f); }
    static inline float bitcrush(float x) noexcept
    {
        const float v = 4 * hardclip(x);
        return std::trunc((v > 0) ? v + 0.5f : v - 0.5f) * 0.25f;
    }
    static float sq_root(float x) noexcept;
    static float belt(float x) noexcept;
    static float bad_mood(float x) noexcept;
    static float light1(float x) noexcept;
    static float light2(float x) noexcept;
    static float light3(float x) noexcept;

private:
    static constexpr int _max_chunk = 256;

    void process_porridge(float* dst, const float* src, int nbr_spl) noexcept;
    void process_bounce(float* dst, const float* src, int nbr_spl) noexcept;

    cdsp::ShaperBag* _bag_ptr;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    int _type = Type_ASINH;

    // Porridge: mean-square follower
    float _lvl_rate = 44100;
    float _lvl_time = 0.001f;
    float _lvl_state = 0;
    float _lvl_coef = 1.0f / (0.001f * 44100 + 0.501f);
    alignas(16) std::array<float, _max_chunk> _lvl_buf {};
    float _level = 1;
    float _threshold = 1;

    dsp::shape::DistAttract _attract;
    dsp::shape::DistRandWalk _randwalk;

    // Bounce: a ball above the waveform, with a ceiling
    float _bnc_rate = 44100;
    float _bnc_pos = 0;
    float _bnc_speed = 0;
    float _bnc_grav = 2500000.0f / (44100.0f * 44100.0f);
    float _bnc_rest = 0.5f;
    float _bnc_prev = 0;
    float _bnc_speed_cap = 2000.0f / 44100;
    float _bnc_ceil = 20;
};

} // namespace mfx::pi::dist3
