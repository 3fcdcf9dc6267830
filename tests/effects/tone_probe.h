// Sine amplitudes by a least-squares fit: of a rendered signal, and the steady-state gain of an in-place
// stereo effect at one frequency (a unit sine rendered through it in 64-sample blocks, measured after a
// settling time).
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <vector>
#include <numbers>

namespace effect_test
{


// Least-squares fit of a cos + b sin to samples at known phases of one frequency: exact for a steady
// sine, whatever the number of periods.
class SineFit
{
public:
    void add(double phase, double y)
    {
        const double c = std::cos(phase), s = std::sin(phase);
        scc_ += c * c;
        sss_ += s * s;
        scs_ += c * s;
        syc_ += y * c;
        sys_ += y * s;
    }

    double amplitude() const
    {
        const double det = scc_ * sss_ - scs_ * scs_;
        const double a = (syc_ * sss_ - sys_ * scs_) / det;
        const double b = (sys_ * scc_ - syc_ * scs_) / det;
        return std::hypot(a, b);
    }

private:
    double scc_ = 0.0, sss_ = 0.0, scs_ = 0.0, syc_ = 0.0, sys_ = 0.0;
};

// Amplitude of the sinusoid at `freq` in `x`, sample 0 at phase 0.
inline double amplitude_at(const std::vector<float>& x, double freq, double rate)
{
    SineFit fit;
    for (size_t i = 0; i < x.size(); ++i)
        fit.add(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate, x[i]);
    return fit.amplitude();
}

// `block(l, r, n)` processes one block in place. Returns the left channel's gain.
inline double tone_gain(const std::function<void(float*, float*, int)>& block, double rate, double freq,
                        int settle = 12000, int measure = 8192)
{
    SineFit fit;
    long clock = 0;
    const long total = settle + measure;
    while (clock < total)
    {
        float l[64], r[64];
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] =
                static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(clock + i) / rate));
        block(l, r, 64);
        for (int i = 0; i < 64; ++i, ++clock)
        {
            if (clock >= settle)
                fit.add(2.0 * std::numbers::pi * freq * static_cast<double>(clock) / rate, l[i]);
        }
    }
    return fit.amplitude();
}

} // namespace effect_test
