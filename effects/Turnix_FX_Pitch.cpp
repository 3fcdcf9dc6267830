/*
 * Turns parameter values and semitones into notes and frequencies, using tables that the caller
 * owns. fill_scale_table and fill_note_table must run before quantise and note_frequency read
 * those tables; the functions keep no state of their own. The ring modulator quantises its pitch
 * offset first, adds the decoded note and then looks up the frequency.
 */
#include "Turnix_FX_Pitch.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace turnix_pitch
{
namespace
{
// 1-based semitone numbers of rows 1..36 (0 = empty).
const int kScales[36][7] = {
    { 1, 0, 0, 0, 0, 0, 0 },   { 1, 8, 0, 0, 0, 0, 0 },   { 1, 6, 0, 0, 0, 0, 0 },   { 1, 6, 8, 0, 0, 0, 0 },
    { 1, 6, 8, 10, 0, 0, 0 },  { 1, 4, 7, 10, 0, 0, 0 },  { 1, 6, 8, 10, 0, 0, 0 },  { 1, 3, 5, 8, 10, 0, 0 },
    { 1, 3, 6, 8, 11, 0, 0 },  { 1, 4, 6, 9, 11, 0, 0 },  { 1, 3, 6, 8, 10, 0, 0 },  { 1, 4, 6, 8, 11, 0, 0 },
    { 1, 2, 6, 8, 9, 0, 0 },   { 1, 2, 6, 7, 10, 0, 0 },  { 1, 5, 7, 8, 11, 0, 0 },  { 1, 2, 6, 8, 10, 0, 0 },
    { 1, 3, 5, 7, 9, 11, 0 },  { 1, 4, 6, 7, 8, 11, 0 },  { 1, 2, 5, 7, 8, 11, 0 },  { 1, 2, 5, 6, 7, 9, 11 },
    { 1, 3, 5, 6, 8, 10, 12 }, { 1, 3, 4, 6, 8, 10, 11 }, { 1, 2, 4, 6, 8, 9, 11 },  { 1, 3, 5, 7, 8, 10, 12 },
    { 1, 3, 5, 6, 8, 10, 11 }, { 1, 3, 4, 6, 8, 9, 11 },  { 1, 2, 4, 6, 7, 9, 11 },  { 1, 3, 4, 6, 8, 9, 12 },
    { 1, 3, 4, 6, 8, 10, 12 }, { 1, 2, 4, 6, 8, 10, 11 }, { 1, 3, 5, 7, 9, 10, 12 }, { 1, 3, 5, 7, 8, 10, 11 },
    { 1, 3, 5, 6, 8, 9, 11 },  { 1, 3, 4, 6, 7, 9, 11 },  { 1, 2, 4, 5, 7, 9, 11 },  { 1, 3, 5, 6, 8, 9, 12 },
};
} // namespace

int decode_steps(float v, int steps) noexcept
{
    if (v >= 1.0f)
        return steps;
    if (!(v > 0.0f))
        return 0;
    // Adding half a step before the floor rounds to the nearest step: v = 0.4 with 4 steps gives
    // 0.525 x 4 = 2.1, so 2.
    const auto k = static_cast<int>(std::floor((v + 1.0f / static_cast<float>(2 * steps)) * static_cast<float>(steps)));
    return std::min(k, steps);
}

void fill_scale_table(Scale_Table& table) noexcept
{
    for (auto& row : table)
        std::fill(std::begin(row), std::end(row), -1.0);
    for (int s = 1; s <= 36; ++s)
    {
        for (int m : kScales[s - 1])
            if (m > 0)
                table[s][m - 1] = m - 1;
        // Entry 12 lets a value just under the octave round up. In row 2 (semitones 0 and 7), x =
        // -1 has octave base -12 and remainder 11, which is nearest to 12 and gives 0.
        table[s][12] = 12.0;
    }
}

double quantise(double x, int s, const Scale_Table& table) noexcept
{
    if (s == 37)
        return std::floor(x + 0.5);
    if (s < 1 || s > 36 || !std::isfinite(x))
        return x;
    const double o = std::floor(x / 12.0) * 12.0;
    double r = x - o;
    if (r < 0.0 || r >= 12.0)
        r = 0.0;
    int best = 0;
    double bestDistance = 1e300;
    for (int k = 0; k < kScaleEntries; ++k)
    {
        if (table[s][k] < 0.0)
            continue;
        const double d = std::fabs(r - table[s][k]);
        // The strict comparison keeps the earlier entry on a tie: 3.5 in row 2 is equally far from
        // 0 and 7 and gives 0.
        if (d < bestDistance)
            bestDistance = d, best = k;
    }
    return o + best;
}

void fill_note_table(double* table128) noexcept
{
    for (int i = 0; i < 128; ++i)
        table128[i] = 440.0 * std::pow(2.0, (i - 69) / 12.0);
}

double note_frequency(double note, const double* table128) noexcept
{
    if (!std::isfinite(note))
        note = 0.0;
    note = std::clamp(note, -1000.0, 1000.0);
    const auto i = static_cast<int>(std::floor(note));
    const int lo = std::clamp(i, 0, 127);
    // Beyond either end lo and hi are the same entry, so the blend returns that entry whatever f
    // is. Inside, 69.5 gives the mean of 440 and 466.16, about 453.08 Hz.
    const int hi = i >= 127 ? 127 : (i < -1 ? 0 : i + 1);
    const double f = note - i;
    return table128[hi] * f + table128[lo] * (1.0 - f);
}
} // namespace turnix_pitch
