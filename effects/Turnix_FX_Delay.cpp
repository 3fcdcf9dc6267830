/*
 * Runs a stereo delay in two circular lines, one per channel, each feeding back into itself. Each
 * sub-block turns the parameters into targets and limited per-sample steps; the sample loop then
 * reads the old echo, writes input plus feedback at the shared write index and moves the current
 * values along. A current value of -1 means not set yet, so the next sub-block starts from the
 * parameters without a glide. Once a switched-off delay has faded out, later process calls empty
 * the lines piece by piece, and switching on before that has ended finishes it first.
 */
#include "Turnix_FX_Delay.h"

#include "Turnix_FX_Common.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace
{

// The memory is zeroed, so a new line starts silent, and it comes from calloc: release it with
// std::free, not delete. Failure is thrown, so the result is never null.
float* new_line(int64_t length)
{
    auto* p = static_cast<float*>(std::calloc(static_cast<size_t>(length + 2), sizeof(float)));
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Indexes into current, target and step. The order matters: process reaches the right channel as
// TIME_L + c and FB_L + c, and limits everything from FB_L to MIX in one loop.
enum
{
    TIME_L,
    TIME_R,
    FB_L,
    FB_R,
    MIX
};

} // namespace

Turnix_FX_Delay::Turnix_FX_Delay(double sampleRate)
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    const float rate = static_cast<float>(sample_rate);
    fm_step_limit = 4.41f / rate;
    time_step_limit[0] = time_step_limit[1] = 0.441f / rate;
    line_length = static_cast<int64_t>(8.0f * rate + 10.0f);
    line_length_f = static_cast<float>(line_length);
    line[0] = new_line(line_length);
    try
    {
        line[1] = new_line(line_length);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the first line
        // has to be freed here.
        std::free(line[0]);
        throw;
    }
}

Turnix_FX_Delay::~Turnix_FX_Delay()
{
    std::free(line[0]);
    std::free(line[1]);
}

// At 44100 the feedback and mix limit is 0.0001 per sample; dividing by the rate keeps a full
// sweep from 0 to 1 at about 0.23 s or longer at other rates too.
void Turnix_FX_Delay::reset_steps() noexcept
{
    if (sample_rate > 1000.0)
    {
        fm_step_limit = static_cast<float>(4.41 / sample_rate);
        time_step_limit[0] = time_step_limit[1] = static_cast<float>(0.441 / sample_rate);
    }
    else
    {
        fm_step_limit = 0.0001f;
        time_step_limit[0] = time_step_limit[1] = 0.00001f;
    }
}

void Turnix_FX_Delay::set_Samplerate(double sampleRate)
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    clear_position = 0;
    clearing = false;
    line_length = static_cast<int64_t>(line_seconds * sample_rate);
    line_length_f = static_cast<float>(line_length);
    std::free(line[0]);
    std::free(line[1]);
    // Cleared before the new allocations: if one throws, the destructor must not free the old
    // memory again, and process sees the null and leaves the audio as it is.
    line[0] = line[1] = nullptr;
    line[0] = new_line(line_length);
    line[1] = new_line(line_length);
    write_index = 0;
    std::fill(std::begin(current), std::end(current), -1.0f);
    reset_steps();
}

void Turnix_FX_Delay::clear() noexcept
{
    for (float* l : line)
        if (l != nullptr)
            std::memset(l, 0, static_cast<size_t>(line_length) * sizeof(float));
    reset_steps();
    write_index = 0;
    std::fill(std::begin(current), std::end(current), -1.0f);
}

// Zeroes one chunk, and drops the flag only on a call that finds nothing left. A line of 352800
// samples takes 44 chunks, the last one cut short by min, and the 45th call ends the clearing.
void Turnix_FX_Delay::clear_step() noexcept
{
    if (clear_position >= line_length)
    {
        clearing = false;
        return;
    }
    const int64_t end = std::min<int64_t>(clear_position + clear_chunk, line_length);
    const size_t count = static_cast<size_t>(end - clear_position);
    std::memset(line[0] + clear_position, 0, count * sizeof(float));
    std::memset(line[1] + clear_position, 0, count * sizeof(float));
    clear_position += clear_chunk;
}

void Turnix_FX_Delay::start_clearing() noexcept
{
    if (clearing)
        return;
    clear_position = 0;
    if (line_length < 1)
        return;
    clearing = true;
    clear_step();
}

void Turnix_FX_Delay::process(float* left, float* right, float time, float feedback, float mix, const float* send,
                              int64_t sendFlag, float lr, bool on, int n) noexcept
{
    if (line[0] == nullptr || line[1] == nullptr)
        return;
    // The dry copies hold 64 samples, so a larger count is cut to that.
    n = std::min(n, 64);
    // A value that is not a number or infinite would poison the glides for good.
    auto finite_or_zero = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    time = finite_or_zero(time);
    feedback = finite_or_zero(feedback);
    mix = finite_or_zero(mix);
    lr = finite_or_zero(lr);

    // 1. Switch and clearing.
    if (!on)
    {
        if (fade_level == 0.0f)
        {
            if (clearing)
                clear_step();
            return;
        }
    }
    else if (fade_level == 0.0f)
    {
        // All remaining chunks are zeroed within this call, so the reads below cannot meet old
        // echoes.
        while (clearing)
            clear_step();
        fade_level = turnix::fade_step;
    }

    // 2. First values.
    if (current[TIME_L] == -1.0f)
        current[TIME_L] = time;
    // This is still the raw parameter, not samples. For a value in 0..1 it lies below 10, so step
    // 5 replaces it by the target.
    if (current[TIME_R] == -1.0f)
        current[TIME_R] = time;
    if (current[FB_L] == -1.0f)
        current[FB_L] = feedback;
    if (current[FB_R] == -1.0f)
        current[FB_R] = feedback;
    if (current[MIX] == -1.0f)
        current[MIX] = mix;
    if (n < 1)
        return;

    // 3. Targets with the left/right offset.
    float t[2] = { time, time };
    float fb[2] = { feedback, feedback };
    // An offset of 0.5 leaves both channels alone. With lr 0 and feedback 0.5, the left time value
    // is halved and the left feedback becomes 0.25 + 0.5 = 0.75.
    if (lr < 0.5f)
    {
        t[0] *= 0.5f + lr;
        fb[0] = feedback * feedback + (2.0f - 2.0f * lr) * feedback * (1.0f - feedback);
    }
    else if (lr > 0.5f)
    {
        t[1] *= 1.5f - lr;
        fb[1] = feedback * feedback + 2.0f * lr * feedback * (1.0f - feedback);
    }

    // 4. Times in samples (t^4 of the line), feedbacks and mix limited to 0..1.
    for (int c = 0; c < 2; ++c)
    {
        // With a line of 352810 samples, a time value of 0.5 gives 0.0625 x 352800 = 22050
        // samples. Staying 10 samples away from both ends leaves room for the neighbours that the
        // interpolation reads.
        const float tc = turnix::clamp_safe(t[c], 0.0000001f, 1.0f);
        target[TIME_L + c] = std::max(tc * tc * tc * tc * (line_length_f - 10.0f), 10.0f);
        target[FB_L + c] = turnix::clamp_safe(fb[c], 0.0f, 1.0f);
    }
    target[MIX] = turnix::clamp_safe(mix, 0.0f, 1.0f);

    // 5. A channel without a usable time jumps to its targets.
    for (int c = 0; c < 2; ++c)
    {
        // The negated comparison also catches a value that is not a number. One such channel makes
        // both feedbacks and the mix jump as well.
        if (!(current[TIME_L + c] >= 10.0f))
        {
            current[TIME_L + c] = target[TIME_L + c];
            current[FB_L] = target[FB_L];
            current[FB_R] = target[FB_R];
            current[MIX] = target[MIX];
        }
    }

    // 6. Steps; the time glides at most 0.3 x the ratio of the two times per sample.
    const float inv_n = 1.0f / static_cast<float>(n);
    for (int k = 0; k < 5; ++k)
        step[k] = (target[k] - current[k]) * inv_n;
    for (int c = 0; c < 2; ++c)
    {
        const float cur = current[TIME_L + c];
        const float tgt = target[TIME_L + c];
        // Both times are at least 10 here, so the ratio is 1 or more. Going from 10000 to 20000
        // samples allows 0.6 per sample, shrinking towards 0.3 as the glide closes in.
        const float ratio = tgt > cur ? tgt / cur : cur / tgt;
        const float limit = glide * ratio;
        time_step_limit[c] = limit;
        step[TIME_L + c] = std::clamp(step[TIME_L + c], -limit, limit);
    }
    for (int k = FB_L; k <= MIX; ++k)
        step[k] = std::clamp(step[k], -fm_step_limit, fm_step_limit);

    // 7.
    if (fade_level == 0.0f)
        return;
    const bool fading = turnix::fade_needed(fade_level, on);
    if (fading)
    {
        std::copy(left, left + n, dry_l);
        std::copy(right, right + n, dry_r);
    }

    // 8.
    float wet_gain = clamp01(2.0f * current[MIX]);
    // Both gains are full at a mix of 0.5; a mix of 0.25 gives wet 0.5 and dry 1.
    float dry_gain = clamp01(2.0f - 2.0f * current[MIX]);
    const float gain_step = 2.0f * step[MIX];

    // 9.
    const int64_t len = line_length;
    const double len_d = static_cast<double>(len);
    float* io[2] = { left, right };
    int64_t w = write_index;
    for (int i = 0; i < n; ++i)
    {
        const float s = send[sendFlag != 0 ? i : 0];
        for (int c = 0; c < 2; ++c)
        {
            float* ln = line[c];
            // Worked out in double, because a float near 352800 resolves only 1/32 of a sample.
            double pos = static_cast<double>(w) - static_cast<double>(current[TIME_L + c]);
            if (pos < 0.0)
                pos += len_d;
            const int64_t ip = static_cast<int64_t>(std::floor(pos));
            const float f = static_cast<float>(pos - static_cast<double>(ip));
            int64_t im1 = ip - 1;
            if (im1 < 0)
                im1 += len;
            // The four points run from im1, the oldest, to i2, the newest. Each index wraps on its
            // own, as the group can straddle the line's end.
            const int64_t i0 = ip >= len ? ip - len : ip;
            int64_t i1 = i0 + 1;
            if (i1 >= len)
                i1 -= len;
            int64_t i2 = i1 + 1;
            if (i2 >= len)
                i2 -= len;
            const float y = turnix::hermite(ln[im1], ln[i0], ln[i1], ln[i2], f);
            last_out[c] = y;
            const float x = io[c][i];
            // The echo was read before this write. The send scales only what enters the line, so
            // at 0 the old echoes ring on and the dry sound still passes.
            ln[w] = turnix::store(y * current[FB_L + c] + x * s);
            io[c][i] = turnix::flush(x * dry_gain + y * wet_gain);
        }
        if (++w >= len)
            w = 0;
        wet_gain += gain_step;
        dry_gain -= gain_step;
        for (int k = 0; k < 5; ++k)
            current[k] += step[k];
    }
    write_index = w;

    // 10. Fade; a delay faded out starts emptying its lines.
    if (fading)
    {
        turnix::fade_apply(left, right, dry_l, dry_r, fade_level, on, n);
        // The current values stay as they are, so switching on again glides from the old settings.
        if (!on && fade_level == 0.0f)
            start_clearing();
    }
}
