/*
 * Distorts a stereo block in place. process first adds a sliding DC offset, then asks the on/off
 * gate, keeps a dry copy and sends each channel through reduce_channel, whose result goes into the
 * dry/wet mix and the fade. Hold counters, held samples, DC offset and fade level carry over
 * between calls, so blocks must arrive in playing order. onBit, onSR and onMath only decide the
 * early return after the DC stage; a stage is bypassed by a bit or sample value of 1 or more, or
 * by a mode outside 1..16.
 */
#include "Turnix_FX_BitRed.h"

#include "Turnix_FX_Common.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

// Limits to -1..1; a NaN from an overflowed shaper argument becomes silence.
inline float clip1(float y) noexcept
{
    // A NaN fails every comparison, so the negated test catches it together with values below -1.
    if (!(y >= -1.0f))
        return y < -1.0f ? -1.0f : 0.0f;
    return y > 1.0f ? 1.0f : y;
}

template <typename F>
inline void shape(float* x, int n, F f) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = f(x[i]);
}

// The math modes use these single-precision constants, not pi.
constexpr float k_pi_1 = 3.141592f;
constexpr float k_pi_2 = 3.1415892f;

} // namespace

Turnix_FX_BitRed::Turnix_FX_BitRed(double sampleRate)
{
    set_Samplerate(sampleRate);
}

void Turnix_FX_BitRed::set_Samplerate(double sampleRate) noexcept
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    // The offset moves by at most this much per sample, so the full way from -1 to 1 takes half a
    // second at any rate.
    dc_step = static_cast<float>(4.0 / sample_rate);
}

void Turnix_FX_BitRed::restart(bool on) noexcept
{
    hold_counter[0] = hold_counter[1] = 0;
    held_value[0] = held_value[1] = 0.0f;
    dc_offset = 0.5f;
    fade_level = on ? 1.0f : 0.0f;
}

void Turnix_FX_BitRed::Process_Math(float* s, int mode, int n) noexcept
{
    switch (mode)
    {
        case 1:
            shape(s, n, [](float x) { return clip1(2.0f * x * std::sin(2.0f * k_pi_1 * x)); });
            break;
        case 2:
            shape(s, n,
                  [](float x)
                  {
                      const float v = std::sin(k_pi_2 * x);
                      return clip1(2.0f * v * v * v);
                  });
            break;
        case 3:
            // Above x of about 8.87 the exponential overflows to infinity and its sine is NaN,
            // which clip1 turns into 0.
            shape(s, n, [](float x) { return clip1(0.8f * std::sin(std::exp(10.0f * x))); });
            break;
        case 4:
            shape(s, n,
                  [](float x)
                  {
                      // The shift puts silence close to a zero of the cosine: 1.095 to the fifth
                      // is about 1.574, giving roughly -0.003.
                      const float a = x + 1.095f;
                      return clip1(std::cos(a * a * a * a * a));
                  });
            break;
        case 5:
            shape(s, n, [](float x) { return clip1(std::sin(2.0f * x * std::cos(x * x * x))); });
            break;
        case 6:
            shape(s, n, [](float x) { return clip1(std::cos(std::sin(40.0f * x))); });
            break;
        case 7:
            shape(s, n, [](float x) { return clip1(0.6f * std::atan2(x, 0.02f)); });
            break;
        case 8:
            shape(s, n,
                  [](float x)
                  {
                      const float a = 10.0f * x;
                      // The 0.01 keeps the logarithm finite at x = 0, where log(100) / 3 = 1.54
                      // clips to 1; silence therefore comes out as full-scale DC.
                      return clip1(std::log(1.0f / (a * a + 0.01f)) / 3.0f);
                  });
            break;
        case 9:
            shape(s, n, [](float x) { return clip1(2.0f * std::sin(2.0f * x * x + x * std::sin(100.0f * x))); });
            break;
        case 10:
            shape(s, n,
                  [](float x)
                  {
                      const float v = std::sqrt(std::fabs(std::sin(2.0f * std::numbers::pi_v<float> * x)));
                      // v cannot be negative, so only NaN and the upper limit need handling.
                      return v == v ? std::min(v, 1.0f) : 0.0f;
                  });
            break;
        case 11:
            shape(s, n, [](float x) { return clip1(std::cos(std::sin(100.0f * x))); });
            break;
        case 12:
            shape(s, n,
                  [](float x) { return x > 0.0f ? clip1(std::sin(std::sqrt(x))) : clip1(-std::sin(std::sqrt(-x))); });
            break;
        case 13:
            // Inputs nearer to zero than 0.1 change sign: 0.05 becomes -0.05, and 0 becomes -0.1.
            shape(s, n, [](float x) { return x >= 0.0f ? clip1(x - 0.1f) : clip1(x + 0.1f); });
            break;
        case 14:
            shape(s, n,
                  [](float x)
                  {
                      auto f = [](float y)
                      { return y > 0.0f ? std::sin(std::sqrt(8.0f * y)) : -std::sin(std::sqrt(2.0002f * (-y))); };
                      return 0.25f * clip1(f(f(f(f(f(x))))));
                  });
            break;
        case 15:
            shape(s, n,
                  [](float x)
                  {
                      const float a = x >= 0.0f ? x - 0.1f : x + 0.1f;
                      const float a2 = a * a;
                      return clip1(2.0f * a2 * a + a * std::sin(200.0f * a2) + 0.1f * std::sin(100.0f * a2 * a2));
                  });
            break;
        case 16:
            shape(s, n, [](float x) { return clip1(2.0f * x * x - 1.0f); });
            break;
        default:
            break;
    }
}

void Turnix_FX_BitRed::reduce_channel(float* x, int ch, float bit, float sample, int mode, const float* level,
                                      int64_t levelFlag, int n) noexcept
{
    // The shaper runs first, so the word-length and hold stages work on its clipped output.
    Process_Math(x, mode, n);

    if (bit < 1.0f)
    {
        // Steps are 1/q wide. With bit = 0.5, q is about 137.19 and h about 0.0036: an input of
        // 0.5 gives trunc(68.597) = 68, and 68 / q - h is about 0.492. An exact zero takes neither
        // branch below and stays zero.
        const float q = 0.5f * std::exp2(16.0f * bit + 0.1f);
        const float h = 0.5f / q;
        // std::trunc rounds toward zero like the integer conversion, without its overflow on loud input.
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            if (v > 0.0f)
                x[i] = std::trunc(q * v + h) / q - h;
            else if (v < 0.0f)
                x[i] = -(std::trunc(-q * v + h) / q - h);
        }
    }

    if (sample < 1.0f)
    {
        const float r = sample;
        // The cube gives fine control at low rates. At 44,100 Hz, sample = 0.5 gives 44100 /
        // 2109.25, so a period of 20, and sample = 0 gives 630.
        const double denom = 16314.0 * static_cast<double>(r * r * r) + 70.0;
        double p = std::trunc(sample_rate / denom);
        if (!(p >= 0.0))
            p = 0.0;
        // The cap keeps the integer conversion defined even when the division gives infinity.
        const int64_t period = static_cast<int64_t>(std::min(p, 1.0e9));
        int64_t& counter = hold_counter[ch];
        float& held = held_value[ch];
        for (int i = 0; i < n; ++i)
        {
            // The captured sample passes unchanged, then period + 1 samples repeat it, so a period
            // of 20 makes a cycle of 22 samples. After a restart the first period + 1 samples are
            // 0.
            if (counter > period)
            {
                counter = 0;
                held = x[i];
            }
            else
            {
                ++counter;
                x[i] = held;
            }
        }
    }

    if (levelFlag != 0)
    {
        for (int i = 0; i < n; ++i)
            x[i] *= level[i];
    }
    else
    {
        const float g = level[0];
        for (int i = 0; i < n; ++i)
            x[i] *= g;
    }
}

void Turnix_FX_BitRed::process(float* left, float* right, float bit, float sample, int mode, const float* level,
                               int64_t levelFlag, float dc, bool onBit, bool onSR, bool onMath, bool onDC, bool autoDC,
                               const float* dryWet, int64_t dryWetFlag, bool on, int n) noexcept
{
    if (n < 1)
        return;
    // The dry and fade buffers hold 64 samples; samples beyond that stay untouched.
    n = std::min(n, 64);

    if (onDC)
    {
        float target = 2.0f * turnix::clamp_safe(dc, 0.0f, 1.0f) - 1.0f;
        // A block whose first and last samples are zero on both sides counts as silent, and the
        // offset glides to 0 instead of standing on the output.
        if (!autoDC && left[0] == 0.0f && left[n - 1] == 0.0f && right[0] == 0.0f && right[n - 1] == 0.0f)
            target = 0.0f;
        float off = dc_offset;
        for (int i = 0; i < n; ++i)
        {
            if (autoDC)
            {
                // Taking the offset off again leaves only the lopsided clipping: at 0.5, an input
                // of 0.8 becomes 0.5 while -0.8 stays as it is.
                left[i] = clip1(clip1(left[i] + off) - off);
                right[i] = clip1(clip1(right[i] + off) - off);
            }
            else
            {
                left[i] = clip1(left[i] + off);
                right[i] = clip1(right[i] + off);
            }
            if (off < target)
                off = std::min(off + dc_step, target);
            else if (off > target)
                off = std::max(off - dc_step, target);
            off = std::clamp(off, -1.0f, 1.0f);
        }
        dc_offset = off;
        fade_level = 1.0f;
        // With DC alone the block ends here, without level, dry/wet or fade.
        if (!onBit && !onSR && !onMath)
            return;
    }

    if (!turnix::fade_begin(fade_level, on))
        return;

    // Taken after the DC stage, so the dry side of the mix already carries the offset.
    std::copy(left, left + n, dry_l);
    std::copy(right, right + n, dry_r);
    const bool fading = turnix::fade_needed(fade_level, on);
    if (fading)
    {
        std::copy(left, left + n, fade_l);
        std::copy(right, right + n, fade_r);
    }

    reduce_channel(left, 0, bit, sample, mode, level, levelFlag, n);
    reduce_channel(right, 1, bit, sample, mode, level, levelFlag, n);

    // The level was applied in reduce_channel, so it scales only the wet side.
    turnix::dry_wet(left, right, dry_l, dry_r, dryWet, dryWetFlag, n);

    if (fading)
        turnix::fade_apply(left, right, fade_l, fade_r, fade_level, on, n);
}
