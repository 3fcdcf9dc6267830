// Early reflections: up to 64 taps at hashed, increasing delays over a duration, with random signs
// and an exponential decay that reaches the decay value at the full duration.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace mfx::dsp::spat
{

// Holds a fixed array of taps that generate_taps fills without allocating. The sample rate must be
// set first, since delays are stored in samples, and a later change of rate needs a new call. Taps
// can be edited afterwards, as Dazorider does to narrow the stereo image.
template <typename T>
class EarlyRef
{
public:
    static constexpr int _max_nbr_taps = 64;

    struct Tap
    {
        int32_t _dly = 0; // samples
        T _gain = 0;
    };

    void set_sample_freq(double fs) noexcept { _sample_freq = fs; }
    double get_sample_freq() const noexcept { return _sample_freq; }

    void generate_taps(uint32_t seed, int nbr_taps, double duration, double decay) noexcept
    {
        nbr_taps = (nbr_taps < 0) ? 0 : ((nbr_taps > _max_nbr_taps) ? _max_nbr_taps : nbr_taps);
        _nbr_taps = nbr_taps;
        constexpr uint32_t stride = 0x10e1;
        double total = 1e-9;
        if (nbr_taps >= 1)
        {
            std::array<double, _max_nbr_taps> r_arr {};
            double sum = 0;
            for (int i = 0; i < nbr_taps; ++i)
            {
                // The weight lies between 0.1 and 1.1, so every gap is positive and delays never
                // decrease.
                r_arr[std::size_t(i)] = double(hash(seed + uint32_t(i) * stride)) * 0x1p-32 + 0.1;
                sum += r_arr[std::size_t(i)];
            }
            double pos = 0;
            // Scales the gaps so that they add up to the duration, which puts the last tap at its
            // end.
            const double step = _sample_freq * duration / sum;
            for (int i = 0; i < nbr_taps; ++i)
            {
                pos += step * r_arr[std::size_t(i)];
                _tap_arr[std::size_t(i)]._dly = int32_t(std::floor(float(pos) + 0.5f));
            }
            total = pos + 1e-9;
        }
        // Solves exp(k * total) = decay, so decay must be above 0. With 0.1, a tap halfway gets
        // about 0.316.
        const double k = double(std::log(float(decay))) / total;
        // Lowers the gain as taps are added: 16 taps give 0.667, and 64 give 0.5.
        const double a = 1 / (std::sqrt(double(nbr_taps) / 64) + 1);
        for (int i = 0; i < nbr_taps; ++i)
        {
            // The seed offset draws other numbers than those of the delays, so gain and gap are
            // not tied together.
            const double u = double(hash(seed + 0x43840u + uint32_t(i) * stride)) * 0x1p-32;
            Tap& tap = _tap_arr[std::size_t(i)];
            tap._gain = T(a * (2 * u - 1) * std::exp(k * double(tap._dly)));
        }
    }

    int get_nbr_taps() const noexcept { return _nbr_taps; }
    // Not limited here; n must stay within _max_nbr_taps.
    void set_nbr_taps(int n) noexcept { _nbr_taps = n; }
    const Tap& use_tap(int i) const noexcept { return _tap_arr[std::size_t(i)]; }
    Tap& use_tap(int i) noexcept { return _tap_arr[std::size_t(i)]; }

    // Depends on nothing but x, so a seed yields the same pattern after every reset. Zero maps to
    // zero.
    static uint32_t hash(uint32_t x) noexcept
    {
        uint32_t h = x;
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        h *= 0x846ca68bu;
        h ^= h >> 16;
        return h;
    }

private:
    double _sample_freq = 44100;
    std::array<Tap, _max_nbr_taps> _tap_arr {};
    int _nbr_taps = 0;
};

} // namespace mfx::dsp::spat
