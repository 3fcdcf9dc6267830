// Steady-state gain of an in-place stereo effect at one frequency: a unit sine is rendered through it
// in 64-sample blocks and the output's amplitude is measured by correlation after a settling time.
#pragma once

#include <cmath>
#include <complex>
#include <functional>

namespace effect_test
{

constexpr double pi = 3.14159265358979323846;

// `block(l, r, n)` processes one block in place. Returns the left channel's gain.
inline double tone_gain(const std::function<void(float*, float*, int)>& block, double rate, double freq,
                        int settle = 12000, int measure = 8192)
{
    // Least-squares fit of a cos + b sin over the measured part: exact for a steady sine, whatever
    // the number of periods.
    double scc = 0.0, sss = 0.0, scs = 0.0, syc = 0.0, sys = 0.0;
    long clock = 0;
    const long total = settle + measure;
    while (clock < total)
    {
        float l[64], r[64];
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = static_cast<float>(std::sin(2.0 * pi * freq * static_cast<double>(clock + i) / rate));
        block(l, r, 64);
        for (int i = 0; i < 64; ++i, ++clock)
        {
            if (clock < settle)
                continue;
            const double ph = 2.0 * pi * freq * static_cast<double>(clock) / rate;
            const double c = std::cos(ph), s = std::sin(ph);
            scc += c * c;
            sss += s * s;
            scs += c * s;
            syc += l[i] * c;
            sys += l[i] * s;
        }
    }
    const double det = scc * sss - scs * scs;
    const double a = (syc * sss - sys * scs) / det;
    const double b = (sys * scc - syc * scs) / det;
    return std::hypot(a, b);
}

} // namespace effect_test
