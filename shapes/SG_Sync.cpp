/*
 * Converts between a 0..1 control value and a time in seconds, under several sync modes. The bar
 * and note modes round the value to an index into a fixed list, while the others use a
 * fourth-power curve that gives short times finer resolution. The reverse direction searches the
 * same lists for the nearest entry and returns its index scaled to 0..1. Bar times need the length
 * of a bar, which is derived here from tempo and numerator.
 */
#include "SG_Sync.h"

#include <cmath>

// Order matters: bar_index_of picks the entry, and mode_time_curve scales its trigger ticks by it.
// Index 7 is one bar.
const double mult_values[25] = { 4.0,       3.0,       2.5,       2.0,       5.0 / 3.0, 1.5,        4.0 / 3.0,
                                 1.0,       0.75,      2.0 / 3.0, 0.5,       1.0 / 3.0, 0.25,       0.2,
                                 1.0 / 6.0, 1.0 / 7.0, 1.0 / 8.0, 1.0 / 9.0, 1.0 / 10., 1.0 / 11.0, 1.0 / 12.,
                                 1.0 / 13., 1.0 / 14., 1.0 / 15., 1.0 / 16.0 };

// Reciprocals of mult_values, index for index; change both together.
const double mult_values_INV[25] = { 0.25, 1.0 / 3.0, 0.4,  0.5,  0.6,  2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0,
                                     1.5,  2.0,       3.0,  4.0,  5.0,  6.0,       7.0,  8.0, 9.0,
                                     10.0, 11.0,      12.0, 13.0, 14.0, 15.0,      16.0 };

// Period of each note, with index 105 at 440 Hz. Built with std::pow, so static initialisers
// elsewhere must not rely on it being filled.
const std::array<float, 128> all_Note_Second = []
{
    std::array<float, 128> t {};
    for (int n = 0; n < 128; ++n)
        t[size_t(n)] = float(1.0 / (440.0 * std::pow(2.0, (n - 105) / 12.0)));
    return t;
}();

namespace sg_sync
{

namespace
{
// Shared shape of the three index rules, in single precision as the stored values are floats.
int32_t index_rule(float v, int32_t top, float half_step) noexcept
{
    if (v >= 1.0f)
        return top;
    if (!(v > 0.0f)) // also catches NaN
        return 0;
    // half_step is half of 1/top, so this rounds to the nearest index: v = 0.3 with top 24 gives
    // floor(7.7) = 7.
    const float f = std::floor((v + half_step) * float(top));
    if (f >= float(top))
        return top;
    return f < 0.0f ? 0 : int32_t(f);
}
} // namespace

int32_t sync_mode_of(float v) noexcept
{
    return index_rule(v, 9, 1.0f / 18.0f);
}
int32_t bar_index_of(float v) noexcept
{
    return index_rule(v, 24, 1.0f / 48.0f);
}
int32_t note_index_of(float v) noexcept
{
    return index_rule(v, 127, 1.0f / 254.0f);
}

double translate_01_to_seconds(float v, int32_t mode, double bar_seconds) noexcept
{
    const double d = double(v);
    switch (mode)
    {
        case MODE_BAR:
            return mult_values[bar_index_of(v)] * bar_seconds;
        case MODE_MIDISHOT:
            // Runs from 8 s at 0 down to 1 ms at 1.
            return 1.0 / (999.875 * d * d * d * d + 0.125);
        case MODE_NOTE:
        {
            const int32_t n = note_index_of(v);
            // Same period as all_Note_Second, in double: n = 105 gives 8 / 3520 = 1/440 s.
            return 8.0 / (13.75 * std::pow(2.0, (n - 9) / 12.0));
        }
        default:
            return 7.999 * d * d * d * d + 0.001;
    }
}

float translate_seconds_to_01(double seconds, int32_t mode, double bar_seconds) noexcept
{
    if (mode == MODE_BAR || mode == MODE_MIDISHOT)
    {
        // Half a bar gives r = 0.5, index 10 and 10/24, which bar_index_of maps back to 10. A NaN
        // ratio never beats best, so index 0 stays.
        const double r = seconds / bar_seconds;
        // The 25th multiple (1/16 bar) is not a candidate; a tie keeps the earlier, larger multiple.
        double best = 1e7;
        int32_t idx = 0;
        for (int32_t k = 0; k < 24; ++k)
        {
            const double dist = std::fabs(mult_values[k] - r);
            if (dist < best)
            {
                best = dist;
                idx = k;
            }
        }
        if (idx <= 0)
            return 0.0f;
        if (idx >= 24)
            return 1.0f;
        return float(idx) * (1.0f / 24.0f);
    }
    if (mode == MODE_NOTE)
    {
        double best = 1e7;
        int32_t idx = 0;
        for (int32_t k = 0; k < 128; ++k)
        {
            const double dist = std::fabs(double(all_Note_Second[size_t(k)]) - seconds);
            if (dist < best)
            {
                best = dist;
                idx = k;
            }
        }
        if (idx <= 0)
            return 0.0f;
        if (idx >= 127)
            return 1.0f;
        return float(idx) * (1.0f / 127.0f);
    }
    double x = (seconds - 0.001) / 7.999;
    if (!(x > 0.0)) // NaN lands at the short end
        x = 0.0;
    if (x > 1.0)
        x = 1.0;
    // Undoes the fourth power of the default curve; the clamp above keeps the root's input within
    // 0..1.
    return float(std::sqrt(std::sqrt(x)));
}

int32_t display_unit_of(int32_t mode) noexcept
{
    switch (mode)
    {
        case MODE_SEC:
            return 0;
        case MODE_BAR:
            return 1;
        case MODE_MIDISHOT:
            return 2;
        case MODE_NOTE:
            return 3;
        default:
            return -1;
    }
}

double host_bar_seconds(double bpm, int32_t numerator) noexcept
{
    // Beats per second; a non-finite tempo or one below 5 counts as 5 bpm, so the division below
    // never meets zero.
    const double b = (!std::isfinite(bpm) || bpm < 5.0) ? 1.0 / 12.0 : std::fmin(bpm, 10000.0) / 60.0;
    const int32_t n = numerator < 1 ? 1 : (numerator > 64 ? 64 : numerator);
    // 120 bpm with numerator 4 gives 1 / (2 / 4) = 2 s.
    return 1.0 / (b / double(n));
}

} // namespace sg_sync
