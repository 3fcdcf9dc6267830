// Polyphase FIR interpolators of the sample player: 64 sub-sample phases, each row holding T
// per-tap deltas to the next phase (for linear interpolation between phases) and T values.
// InterpFlt<1>: 24 taps, for reading at the output rate; InterpFlt<2>: 12 taps, for reading at
// twice the output rate.
#pragma once

#include <array>

namespace rsplold
{

template <int R>
class InterpFlt
{
public:
    static constexpr int _nbr_phases = 64;
    static constexpr int _nbr_taps = (R == 1) ? 24 : 12;

    struct Row
    {
        std::array<float, std::size_t(_nbr_taps)> _dif;
        std::array<float, std::size_t(_nbr_taps)> _val;
    };

    virtual ~InterpFlt() = default;

    // Kernel sampled at 64 points per input sample, _nbr_taps * 64 values.
    void build(const double coef_arr[]) noexcept
    {
        constexpr int n = _nbr_taps * _nbr_phases;
        for (int p = 0; p < _nbr_phases; ++p)
        {
            for (int k = 0; k < _nbr_taps; ++k)
            {
                const int j = _nbr_phases * (_nbr_taps - 1 - k) + p;
                const double c0 = coef_arr[j];
                const double c1 = (j + 1 < n) ? coef_arr[j + 1] : 0.0;
                _row_arr[std::size_t(p)]._val[std::size_t(k)] = float(c0);
                _row_arr[std::size_t(p)]._dif[std::size_t(k)] = float(c1 - c0);
            }
        }
    }

    // data points at the integer position; tap k reads data[k - (T/2 - 1)].
    inline float interpolate(const float* data, int phase, float t) const noexcept
    {
        const Row& r = _row_arr[std::size_t(phase)];
        const float* d = data - (_nbr_taps / 2 - 1);
        float acc = 0;
        for (int k = 0; k < _nbr_taps; ++k)
        {
            acc += d[k] * (r._val[std::size_t(k)] + t * r._dif[std::size_t(k)]);
        }
        return acc;
    }

private:
    std::array<Row, _nbr_phases> _row_arr {};
};

class InterpPack
{
public:
    static constexpr int _len_1x = 64 * 24;
    static constexpr int _len_2x = 64 * 12;

    InterpPack();
    virtual ~InterpPack() = default;

    // Kernel tables (built once per process, thread-safe): entry j of the 1x table is the kernel
    // at t = j/64 - 12 input samples, of the 2x table at t = j/64 - 6.
    static const std::array<double, _len_1x>& use_fir_1x_coef_arr();
    static const std::array<double, _len_2x>& use_fir_2x_coef_arr();

    InterpFlt<1> _interp_1x;
    InterpFlt<2> _interp_2x;
};

} // namespace rsplold
