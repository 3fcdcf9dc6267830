// Saturating transfer functions, evaluated in double precision. Each is a class with a static
// `eval(double)`, ready to be tabulated by FncFiniteAsym.
#pragma once

#include <algorithm>
#include <cmath>
#include <ratio>
#include <numbers>

namespace mfx::dsp::shape
{

namespace ws_detail
{
template <class R>
constexpr double val()
{
    return double(R::num) / double(R::den);
}
inline double sign(double x)
{
    return (x >= 0) ? 1.0 : -1.0;
}
} // namespace ws_detail

struct WsTanh
{
    static double eval(double x) { return std::tanh(x); }
};

struct WsAtan
{
    static double eval(double x) { return (2.0 / std::numbers::pi) * std::atan((std::numbers::pi / 2.0) * x); }
};

struct WsAsinh
{
    static double eval(double x) { return std::asinh(x); }
};

// F(x / s) * s: the curve stretched by s on both axes.
template <class F, class S>
struct FncScale
{
    static double eval(double x)
    {
        constexpr double s = ws_detail::val<S>();
        return F::eval(x / s) * s;
    }
};

// Mixture of tanh and arctangent with a cubic dent near zero. K sets the arctangent's drive.
template <class A, class B, class C, class K>
struct WsProgClipper
{
    static double eval(double x)
    {
        constexpr double a = ws_detail::val<A>();
        constexpr double b = ws_detail::val<B>();
        constexpr double c = ws_detail::val<C>();
        constexpr double k = ws_detail::val<K>();
        const double x2 = 2.0 * x;
        const double den = std::pow(std::fabs(x2) + 1.0, 5.0);
        return a * std::tanh(x / b) +
               (1.0 - a) * (2.0 / std::numbers::pi) * std::atan(k * (std::numbers::pi / 2.0) * x) -
               c * (x2 * x2 * x2) / den;
    }
};

// sin(u (k u + 1)) with u = ln(1 + |x|); k makes the argument reach 3pi/2 (P = 0) or 5pi/2 (P = 1)
// at |x| = 20.
template <int P>
struct WsPuncherB
{
    static double eval(double x)
    {
        constexpr double k = (P == 0) ? 0.17993802056541064 : 0.5188691934443852;
        const double c = std::clamp(x, -20.0, 20.0);
        const double u = std::log(1.0 + std::fabs(c));
        return ws_detail::sign(x) * std::sin(u * (k * u + 1.0));
    }
};

struct WsPuncherA
{
    static double eval(double x)
    {
        constexpr double lim = 2.5 * std::numbers::pi;
        return std::sin(std::clamp(x, -lim, lim));
    }
};

struct WsOvershootAsym
{
    static double eval(double x)
    {
        const double e1 = std::exp(x - 1.0);
        const double e2 = std::exp(-x);
        return (e1 - e2 + 1.0 - std::exp(-1.0)) / (e1 + e2);
    }
};

struct WsLopsided
{
    static double eval(double x)
    {
        const double v = 1.0 - std::cos(x) * std::exp(-std::fabs(x));
        return (x >= 0) ? v : -v;
    }
};

template <class A, class B>
struct WsSmartE
{
    static double eval(double x)
    {
        constexpr double a = ws_detail::val<A>();
        constexpr double b = ws_detail::val<B>();
        const double ax = std::fabs(x);
        return b * x * (ax + a) / (b * x * x + (a - 1.0) * ax + 1.0);
    }
};

// Linear inside [-R, R], then F continues with unit slope at the joint.
template <class F, class R>
struct FncLin0
{
    static double eval(double x)
    {
        constexpr double r = ws_detail::val<R>();
        const double c = std::clamp(x, -r, r);
        return c + (1.0 - r) * F::eval((x - c) / (1.0 - r));
    }
};

struct WsBreakBase
{
    static double eval(double u) { return (u / (1.0 + std::fabs(u)) + std::tanh(u)) * 0.5; }
};

// Saturates at 1 for positive inputs, swells to about -2.618 near -10.7, then returns towards -1.
struct WsAsym2
{
    static double eval(double x)
    {
        const double u = 2.0 * x / 3.0;
        const double s = 1.0 + std::exp(-0.75 * std::sqrt(std::fabs(u)));
        const double eu = std::exp(u);
        return eu * (eu - std::exp(-u * s)) / (std::exp(2.0 * u) + 1.0);
    }
};

} // namespace mfx::dsp::shape
