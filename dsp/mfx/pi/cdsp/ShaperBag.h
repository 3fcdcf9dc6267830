// The process-wide set of tabulated distortion curves. use() builds every table on its first call
// (thread-safe) and returns the same set afterwards.
#pragma once

#include "mfx/dsp/shape/FncFiniteAsym.h"
#include "mfx/dsp/shape/WsFunctions.h"

#include <ratio>

namespace mfx::pi::cdsp
{

// Each alias fixes one curve and its constants as template arguments. The members and the list in
// get_fnc both go through the alias, so a change to its arguments reaches the table and the
// routine together. Fractions travel as types: std::ratio<175, 100> stands for 1.75 and
// std::ratio<-86, 100> for -0.86.
class ShaperBag
{
public:
    using ShaperTanh = dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsTanh, 4>;
    using ShaperAtan = dsp::shape::FncFiniteAsym<-20, 20, dsp::shape::WsAtan, 2>;
    using ShaperAsinh = dsp::shape::FncFiniteAsym<-256, 256, dsp::shape::WsAsinh, 1>;
    using ShaperAsinhS4 =
        dsp::shape::FncFiniteAsym<-20, 20, dsp::shape::FncScale<dsp::shape::WsAsinh, std::ratio<1, 4>>, 2>;
    using ShaperProgClipA = dsp::shape::FncFiniteAsym<
        -20, 20, dsp::shape::WsProgClipper<std::ratio<2, 4>, std::ratio<4, 1>, std::ratio<2, 1>, std::ratio<175, 100>>,
        2>;
    using ShaperProgClipB = dsp::shape::FncFiniteAsym<
        -20, 20, dsp::shape::WsProgClipper<std::ratio<3, 4>, std::ratio<10, 1>, std::ratio<0, 1>, std::ratio<39, 10>>,
        2>;
    using ShaperPuncherB0 = dsp::shape::FncFiniteAsym<-20, 20, dsp::shape::WsPuncherB<0>, 2>;
    using ShaperPuncherB1 = dsp::shape::FncFiniteAsym<-20, 20, dsp::shape::WsPuncherB<1>, 2>;
    using ShaperPuncherA = dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsPuncherA, 4>;
    using ShaperOvershoot = dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsOvershootAsym, 4>;
    using ShaperLopsided = dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsLopsided, 4>;
    using ShaperSmartE1 =
        dsp::shape::FncFiniteAsym<-16, 16, dsp::shape::WsSmartE<std::ratio<-86, 100>, std::ratio<1, 1>>, 4>;
    using ShaperSmartE2 =
        dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::WsSmartE<std::ratio<-86, 100>, std::ratio<2, 1>>, 4>;
    using ShaperLin0Tanh =
        dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::FncLin0<dsp::shape::WsTanh, std::ratio<1, 2>>, 4>;
    using ShaperLin0Break =
        dsp::shape::FncFiniteAsym<-8, 8, dsp::shape::FncLin0<dsp::shape::WsBreakBase, std::ratio<3, 4>>, 4>;
    using ShaperAsym2 = dsp::shape::FncFiniteAsym<-256, 8, dsp::shape::WsAsym2, 2>;

    // Sizes the pointer list in get_fnc and sets its upper limit. A new curve needs an alias, a
    // member, a list entry and this count raised together; a count above the number of entries
    // would leave null pointers at the end.
    static constexpr int _nbr_shapers = 16;
    using FncPtr = float (*)(float) noexcept;

    virtual ~ShaperBag() = default;

    static ShaperBag& use();

    // Evaluation routine of curve i (0..15, in the order of the members below).
    static FncPtr get_fnc(int i) noexcept;

    // One object per curve, ordered by curve number from 0 here to 15 for the last. get_fnc does
    // not read them: creating the bag in use() runs their constructors.
    ShaperTanh _s_tanh;
    ShaperAtan _s_atan;
    ShaperAsinh _s_asinh;
    ShaperAsinhS4 _s_asinh_s4;
    ShaperProgClipA _s_prog_clip_a;
    ShaperProgClipB _s_prog_clip_b;
    ShaperPuncherB0 _s_puncher_b0;
    ShaperPuncherB1 _s_puncher_b1;
    ShaperPuncherA _s_puncher_a;
    ShaperOvershoot _s_overshoot;
    ShaperLopsided _s_lopsided;
    ShaperSmartE1 _s_smarte1;
    ShaperSmartE2 _s_smarte2;
    ShaperLin0Tanh _s_lin0_tanh;
    ShaperLin0Break _s_lin0_break;
    ShaperAsym2 _s_asym2;

private:
    // Private, so code outside the class gets the bag from use().
    ShaperBag() = default;
};

} // namespace mfx::pi::cdsp
