// The diode clipper's stages at four times the sample rate: the preclip and the circuit (trapezoidal
// state s, the diode equation solved through the Wright omega function). process_plain() and step()
// are the definitions; the other loops compute exactly the same bits, only faster.
#pragma once

#include "fnd/Approx.h"

#include <cstddef>

namespace mfx::pi::dclip
{

// Natural logarithm through the fast base-2 one; a non-positive argument counts as 1e-8.
inline float log_approx(float x) noexcept
{
    if (!(x > 0))
    {
        x = 1e-8f;
    }
    return fnd::Approx::log2(x) * 0.6931472f;
}

// Hard clip at +-lvl with band-limited corners: the corrections of a corner go into the three
// pending outputs, so the signal comes out three samples late.
struct Preclip
{
    float _lvl = 1;
    float _x1 = 0, _x2 = 0;
    float _o1 = 0, _o2 = 0, _o3 = 0;

    // The definition.
    void process_plain(float* buf, int nbr_spl) noexcept;
    // The same bits; on x86-64 the four possible corners of a sample are computed together, without
    // branches.
    void process(float* buf, int nbr_spl) noexcept;
};

struct CircuitRun
{
    float inv_rc = 0, k1 = 0, m4fs4 = 0;
    // a, b, c, d of the diode conducting on positive voltages, then on negative ones.
    float coef[2][4] {};
    float s = 0;

    // Coefficients for a resistance, a capacitance, the 4x rate, the thermal voltage and both diodes'
    // saturation currents and ideality factors; the state stays.
    void design(float res, float cap, float fs4, float vt, float is_p, float n_p, float is_n, float n_n) noexcept;
    float step(float x) noexcept;
};

// Preclip and circuit of two independent channels over nbr_spl samples, in place (their states advance).
using ClipPairFnc = void (*)(Preclip& p0, CircuitRun& r0, float* b0, Preclip& p1, CircuitRun& r1, float* b1,
                             int nbr_spl) noexcept;

struct ClipPairVariant
{
    const char* name;
    ClipPairFnc fnc;
};

// Every build of the two-channel loop this processor can run: the plain one (process_plain() and step())
// first, the fastest last.
const ClipPairVariant* clip_pair_variants(std::size_t& nbr) noexcept;

// The fastest variant for this processor (a CPU feature check, done once).
ClipPairFnc clip_pair_best() noexcept;

} // namespace mfx::pi::dclip
