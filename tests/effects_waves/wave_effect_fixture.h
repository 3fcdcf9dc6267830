// An effect that plays the waves, built with its curve evaluator and rendered block by block, and the
// pitch of a rendered sine read from its zero crossings.
#pragma once

#include "fast_Bezier.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace waves_test
{

template <typename Effect>
struct WaveEffectFixture
{
    explicit WaveEffectFixture(double sr)
        : bezier(std::make_unique<fast_Bezier>())
        , fx(std::make_unique<Effect>(sr, bezier.get()))
    {
    }

    // Renders `frames` of a generated input on both channels; returns the left output.
    template <typename Knobs, typename Gen>
    std::vector<float> run(Knobs& k, int frames, Gen gen)
    {
        std::vector<float> out;
        float l[64], r[64];
        for (int done = 0; done < frames; done += 64)
        {
            for (int i = 0; i < 64; ++i)
                l[i] = r[i] = gen();
            fx->process(l, r, k.inputs(), 64);
            out.insert(out.end(), l, l + 64);
        }
        return out;
    }

    std::unique_ptr<fast_Bezier> bezier;
    std::unique_ptr<Effect> fx;
};

// Frequency from the rising zero crossings (linearly interpolated) between samples `from` and the end;
// 0 with fewer than two.
inline double frequency_of(const std::vector<float>& x, size_t from, double sr)
{
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    return count > 1 ? (count - 1) * sr / (last - first) : 0.0;
}

} // namespace waves_test
