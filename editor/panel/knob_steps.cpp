/*
 * Computes where a knob lands after one quick step, by octave, by grid point or by rate table, and
 * finds numbered morph tags in labels. The functions keep no state; sg_sync turns a value into its
 * note or rate position, and rate_hint asks rate_step, so arrow and step cannot disagree.
 */
#include "knob_steps.h"
#include "SG_Sync.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessmar::panel
{

float note_step(float value, bool up) noexcept
{
    const int note = sg_sync::note_index_of(value);
    // The clamp shortens the last octave: note 120 goes up to 127, not 132.
    return static_cast<float>(std::clamp(note + (up ? 12 : -12), 0, 127)) / 127.0f;
}

float grid_step(float value, int intervals, bool up) noexcept
{
    if (intervals < 1 || (up && value >= 1.0f) || (!up && value <= 0.0f))
        return value;
    const float n = static_cast<float>(intervals);
    const float k = value * n;
    const float nearest = std::round(k);
    int target = 0;
    // With 4 intervals, 0.503 counts as on point 2 and steps up to 0.75; 0.6 lies between points,
    // so up gives 0.75 and down 0.5.
    if (std::fabs(value - nearest / n) <= 0.01f)
        target = static_cast<int>(nearest) + (up ? 1 : -1);
    else
        target = static_cast<int>(up ? std::ceil(k) : std::floor(k));
    target = std::clamp(target, 0, intervals);
    return target == intervals ? 1.0f : static_cast<float>(target) / n;
}

int rate_position(float value) noexcept
{
    return sg_sync::bar_index_of(value);
}

namespace
{
// Right-zone moves of the rate table; the left zone runs them backwards.
constexpr int kRateFrom[] = { 0, 1, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16 };
// Both tables must stay equally long, as one index runs through both.
constexpr int kRateTo[] = { 3, 5, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24 };
} // namespace

int rate_step(int position, bool up) noexcept
{
    const int* from = up ? kRateFrom : kRateTo;
    const int* to = up ? kRateTo : kRateFrom;
    for (size_t i = 0; i < std::size(kRateFrom); ++i)
        if (from[i] == position)
            return to[i];
    return -1;
}

bool rate_hint(int position, bool up) noexcept
{
    return rate_step(position, up) >= 0;
}

int morph_link_number(const char* label, const char* tag) noexcept
{
    const size_t length = std::strlen(tag);
    for (const char* at = std::strstr(label, tag); at != nullptr; at = std::strstr(at + 1, tag))
        if (const char digit = at[length]; digit >= '1' && digit <= '8')
            return digit - '0';
    return 0;
}

bool has_morph_link(const char* label, const char* tag, int n) noexcept
{
    const size_t length = std::strlen(tag);
    // Only one character is compared, so n must be a single digit.
    for (const char* at = std::strstr(label, tag); at != nullptr; at = std::strstr(at + 1, tag))
        if (at[length] == static_cast<char>('0' + n))
            return true;
    return false;
}

} // namespace tessmar::panel
