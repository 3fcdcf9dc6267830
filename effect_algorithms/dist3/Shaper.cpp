/*
 * Shapes blocks of samples with the selected curve or process. process_block switches on the type
 * once per block: some curves run through a block routine or a plain loop, the stateful processes
 * through their own code, and the remaining types through shape_sample, which switches again for
 * each sample. The bit-level curves edit the exponent and mantissa fields of the float directly.
 * State carries over from block to block until clear_buffers resets it.
 */
#include "dist3/Shaper.h"

#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mfx::pi::dist3
{

namespace
{

// Goes through memcpy because reading a float through an integer pointer would break the strict
// aliasing rule.
inline uint32_t to_bits(float x) noexcept
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof(b));
    return b;
}

inline float from_bits(uint32_t b) noexcept
{
    float x;
    std::memcpy(&x, &b, sizeof(x));
    return x;
}

template <class S>
inline void run_table(float* dst, const float* src, int nbr_spl) noexcept
{
    S::process_block(dst, src, nbr_spl);
}

// Each input is read before its output is written, so dst may equal src.
template <class F>
inline void run_fnc(float* dst, const float* src, int nbr_spl, F fnc) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        dst[i] = fnc(src[i]);
    }
}

} // namespace

// A label's position is its type number, so a new type needs its label and its enum value at the
// same rank, plus a case below; without a case the signal passes unchanged.
const char* const Shaper::_type_labels =
    "Arcsinh\nAsym 1\nProg 1\nProg 2\nProg 3\nSudden\nHardclip\nPuncher 1\nPuncher 2\nPuncher 3\nOvershoot\n"
    "Bitcrush\nLopsided\nPorridge\nSmartE 1\nSmartE 2\nAttract\nRandWalk\nSq Root\nBelt\nBad mood\nBounce\n"
    "Light 1\nLight 2\nLight 3\nTanh\nTanh+lin\nBreak\nAsym 2";

Shaper::Shaper()
    : _bag_ptr(&cdsp::ShaperBag::use())
{
    dsp::mix::Align::setup();
    _attract.set_sample_freq(44100);
    _randwalk.set_sample_freq(44100);
}

void Shaper::set_sample_freq(double sample_freq)
{
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _lvl_rate = _sample_freq;
    _lvl_coef = std::min(1.0f / (_lvl_time * _lvl_rate + 0.501f), 1.0f);
    _attract.set_sample_freq(_sample_freq);
    _randwalk.set_sample_freq(_sample_freq);
    _bnc_rate = _sample_freq;
    // Speed sums gravity and position sums speed at every sample, so gravity scales with 1/fs² and
    // the speed cap with 1/fs: at 88200 Hz they are a quarter and a half of their values at 44100
    // Hz.
    _bnc_grav = 2500000.0f / (_sample_freq * _sample_freq);
    _bnc_speed_cap = 2000.0f / _sample_freq;
}

void Shaper::clear_buffers() noexcept
{
    // _lvl_buf needs no reset, since each chunk fills it before reading it.
    _lvl_state = 0;
    _attract.clear_buffers();
    _randwalk.clear_buffers();
    _bnc_pos = 0;
    _bnc_speed = 0;
    _bnc_prev = 0;
}

// Approximates a signed square root by halving the whole bit pattern. For 4, 0x40800000 becomes
// 0x20400000, and adding half the exponent bias, 0x1FC00000, gives 0x40000000, which is 2. Between
// powers of 4 the result is approximate: 2 gives 1.5.
float Shaper::sq_root(float x) noexcept
{
    const uint32_t b = to_bits(x);
    if ((b & 0x7F800000u) <= 0x00800000u)
    {
        return 0;
    }
    // The arithmetic shift copies a set sign bit into bit 30 as well; clearing that copy keeps the
    // exponent right, so -4 gives -2.
    const uint32_t h = uint32_t(int32_t(b) >> 1) & ~0x40000000u;
    return from_bits(h + 0x1FC00000u);
}

// Halves the exponent, dropping its odd bit, but keeps the mantissa as it is, which makes the
// curve jump: 3 gives 1.5, a value just under 4 gives nearly 2, and 4 itself falls back to 1.
float Shaper::belt(float x) noexcept
{
    const uint32_t b = to_bits(x);
    const uint32_t e = b & 0x7F800000u;
    if (e <= 0x00800000u)
    {
        return 0;
    }
    return from_bits((((e >> 1) & 0x3F800000u) | (b & 0x807FFFFFu)) + 0x1F800000u);
}

// Negates the belt result where the lowest exponent bit is set, so the sign alternates from octave
// to octave: 2 gives 1, 4 gives -1, 8 gives 2.
float Shaper::bad_mood(float x) noexcept
{
    const uint32_t b = to_bits(x);
    const float y = belt(x);
    if (y == 0 || (b & 0x00800000u) == 0)
    {
        return y;
    }
    return -y;
}

// Squares the mantissa fraction, cut to 15 bits so that the product fits in 30; the shift by 7
// brings it back to 23. 1.5 gives 1.25, and powers of two are unchanged.
float Shaper::light1(float x) noexcept
{
    const uint32_t b = to_bits(x);
    const uint32_t m = (b >> 8) & 0x7FFFu;
    return from_bits((b & 0xFF800000u) | ((m * m) >> 7));
}

// Subtracts a squared parabola from the mantissa, strongest near the middle of each octave. For
// 1.5, t is 16384, u 8192 and v 16384, so the fraction drops from 0.5 to about 0.08.
float Shaper::light2(float x) noexcept
{
    const uint32_t b = to_bits(x);
    const int32_t m = int32_t(b & 0x007FFFFFu);
    const int32_t t = m >> 8;
    const int32_t u = t - ((t * t) >> 15);
    const int32_t v = (u * u) >> 12;
    // The new mantissa stays in its 23 bits, so sign and exponent are never touched.
    const uint32_t mm = uint32_t(m - 215 * v) & 0x007FFFFFu;
    return from_bits((b & 0xFF800000u) | mm);
}

// Clears the mantissa, which rounds towards zero to a power of two: 3 gives 2, -0.75 gives -0.5.
float Shaper::light3(float x) noexcept
{
    return from_bits(to_bits(x) & 0xFF800000u);
}

float Shaper::shape_sample(int type, float x) noexcept
{
    using B = cdsp::ShaperBag;
    switch (type)
    {
        case Type_ASINH:
            return B::ShaperAsinhS4::process_sample(x);
        case Type_ASYM1:
            return asym1(x);
        case Type_PROG1:
            return B::ShaperProgClipA::process_sample(x);
        case Type_PROG2:
            return B::ShaperProgClipB::process_sample(x);
        case Type_PROG3:
            return prog3(x);
        case Type_SUDDEN:
            return sudden(x);
        case Type_HARDCLIP:
            return hardclip(x);
        case Type_PUNCHER1:
            return B::ShaperPuncherB0::process_sample(x);
        case Type_PUNCHER2:
            return B::ShaperPuncherB1::process_sample(x);
        case Type_PUNCHER3:
            return B::ShaperPuncherA::process_sample(x);
        case Type_OVERSHOOT:
            return B::ShaperOvershoot::process_sample(x);
        case Type_BITCRUSH:
            return bitcrush(x);
        case Type_LOPSIDED:
            return B::ShaperLopsided::process_sample(x);
        case Type_SMARTE1:
            return B::ShaperSmartE1::process_sample(x);
        case Type_SMARTE2:
            return B::ShaperSmartE2::process_sample(x);
        case Type_SQRT:
            return sq_root(x);
        case Type_BELT:
            return belt(x);
        case Type_BADMOOD:
            return bad_mood(x);
        case Type_LIGHT1:
            return light1(x);
        case Type_LIGHT2:
            return light2(x);
        case Type_LIGHT3:
            return light3(x);
        case Type_TANH:
            return B::ShaperTanh::process_sample(x);
        case Type_TANHLIN:
            return B::ShaperLin0Tanh::process_sample(x);
        case Type_BREAK:
            return B::ShaperLin0Break::process_sample(x);
        case Type_ASYM2:
            return B::ShaperAsym2::process_sample(x);
        default:
            return x;
    }
}

void Shaper::process_porridge(float* dst, const float* src, int nbr_spl) noexcept
{
    for (int pos = 0; pos < nbr_spl; pos += _max_chunk)
    {
        const int len = std::min(nbr_spl - pos, _max_chunk);
        float st = _lvl_state;
        for (int i = 0; i < len; ++i)
        {
            const float x = src[pos + i];
            st += _lvl_coef * (x * x - st);
            _lvl_buf[size_t(i)] = st;
        }
        _lvl_state = st;
        // A second pass, run once the chunk's levels are stored, so overwriting src in place
        // cannot disturb the follower. Above the threshold the gain is _level over the RMS: a
        // steady 2 has a mean square of 4 and comes out as 1.
        for (int i = 0; i < len; ++i)
        {
            const float ms = _lvl_buf[size_t(i)];
            const float x = src[pos + i];
            dst[pos + i] = (ms > _threshold) ? x * _level / std::sqrt(ms) : x;
        }
    }
}

void Shaper::process_bounce(float* dst, const float* src, int nbr_spl) noexcept
{
    float pos = _bnc_pos;
    float speed = _bnc_speed;
    float prev = _bnc_prev;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float x = src[i];
        pos += speed;
        float cap = _bnc_speed_cap;
        bool contact = false;
        if (pos < x)
        {
            pos = x;
            contact = true;
        }
        else if (pos > x + _bnc_ceil)
        {
            pos = x + _bnc_ceil;
            contact = true;
        }
        if (contact)
        {
            const float d = x - prev;
            // Reflects the ball's speed relative to the surface, which moved by d, and scales it
            // by _bnc_rest: on a still surface, -0.04 becomes 0.02.
            speed = d + _bnc_rest * (d - speed);
            // A surface rising faster than the cap may still carry the ball along at its own
            // speed.
            cap = std::max(_bnc_speed_cap, d);
        }
        speed = std::min(speed - _bnc_grav, cap);
        prev = x;
        dst[i] = cdsp::ShaperBag::ShaperTanh::process_sample(pos);
    }
    _bnc_pos = pos;
    _bnc_speed = speed;
    _bnc_prev = prev;
}

void Shaper::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    using B = cdsp::ShaperBag;
    switch (_type)
    {
        case Type_ASINH:
            run_table<B::ShaperAsinhS4>(dst, src, nbr_spl);
            break;
        case Type_ASYM1:
            run_fnc(dst, src, nbr_spl, asym1);
            break;
        case Type_PROG1:
            run_table<B::ShaperProgClipA>(dst, src, nbr_spl);
            break;
        case Type_PROG2:
            run_table<B::ShaperProgClipB>(dst, src, nbr_spl);
            break;
        case Type_PROG3:
            run_fnc(dst, src, nbr_spl, prog3);
            break;
        case Type_SUDDEN:
            run_fnc(dst, src, nbr_spl, sudden);
            break;
        case Type_HARDCLIP:
            run_fnc(dst, src, nbr_spl, hardclip);
            break;
        case Type_BITCRUSH:
            run_fnc(dst, src, nbr_spl, bitcrush);
            break;
        case Type_PORRIDGE:
            process_porridge(dst, src, nbr_spl);
            break;
        case Type_ATTRACT:
            _attract.process_block(dst, src, nbr_spl);
            break;
        case Type_RANDWALK:
            run_table<B::ShaperAtan>(dst, src, nbr_spl);
            // The walk runs in place on the arctangent's output, leaving src untouched.
            _randwalk.process_block(dst, dst, nbr_spl);
            break;
        case Type_BOUNCE:
            process_bounce(dst, src, nbr_spl);
            break;
        case Type_TANH:
            run_table<B::ShaperTanh>(dst, src, nbr_spl);
            break;
        default:
            if (_type >= 0 && _type < Type_NBR_ELT)
            {
                run_fnc(dst, src, nbr_spl, [t = _type](float x) { return shape_sample(t, x); });
            }
            else if (dst != src)
            {
                std::copy(src, src + nbr_spl, dst);
            }
            break;
    }
}

} // namespace mfx::pi::dist3
