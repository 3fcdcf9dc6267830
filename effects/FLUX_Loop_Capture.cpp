/*
 * Records stereo input into a ring and copies or blends stretches of it into two loops, which
 * playback reads at a variable rate. The owner feeds input first, then triggers, then plays,
 * because a capture takes its frames from behind the write position. A full capture fills the loop
 * that is not current and makes it current, so playback can fade from the old loop to the new one.
 * Feeding, capture and playback share the member arrays without locks.
 */
#include "FLUX_Loop_Capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FLUX_Loop::FLUX_Loop(double sampleRate, bool fluxStyle) noexcept
    : flux_style(fluxStyle)
{
    // FLUX_Reset leaves the contents of the arrays alone, so they must be zeroed here.
    std::memset(loop, 0, sizeof(loop));
    std::memset(ring, 0, sizeof(ring));
    std::memset(scratch, 0, sizeof(scratch));
    FLUX_Reset(sampleRate);
    peak[0] = peak[1] = 0.0f;
}

void FLUX_Loop::FLUX_Reset(double sampleRate) noexcept
{
    // A rate that is zero, negative or NaN becomes 44100, so the divisions by the rate stay
    // defined.
    sample_rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    inverse_sample_rate = static_cast<double>(1.0f / static_cast<float>(sample_rate));
    for (int b = 0; b < 2; ++b)
    {
        ready[b] = false;
        length[b] = 0;
        half_frequency[b] = 0.0;
        capture_rate[b] = 0.0;
        position[b][0] = position[b][1] = 0.0;
        peak[b] = 0.0f;
    }
    // Both return to 0 together, because playback takes an equal pair as a finished fade.
    current = 0;
    crossfade = 0.0f;
    write_position = 0;
    level_amount = 1.0f;
}

void FLUX_Loop::FLUX_Clear() noexcept
{
    std::memset(loop, 0, sizeof(loop));
    std::memset(ring, 0, sizeof(ring));
    FLUX_Reset(sample_rate);
    peak[0] = peak[1] = 0.0f;
}

void FLUX_Loop::FLUX_Feed(const float* left, const float* right, int n) noexcept
{
    auto w = static_cast<int>(write_position & kMask);
    for (int i = 0; i < n; ++i)
    {
        // A broken input sample is remembered as silence, so it cannot live on in a loop.
        ring[0][w] = std::isfinite(left[i]) ? left[i] : 0.0f;
        ring[1][w] = std::isfinite(right[i]) ? right[i] : 0.0f;
        w = (w + 1) & kMask;
    }
    write_position = w;
}

int FLUX_Loop::find_zero_crossing(int start) const noexcept
{
    // Walks back in 16-frame steps, at most 496 frames, to where the product of both channels
    // turns from negative to non-negative. That step is then scanned for a rising zero of the left
    // channel; if it has none, its end is returned. Without any sign change the start stays as it
    // was.
    auto product = [this](int p) { return ring[0][p] * ring[1][p]; };
    float previous = product(start);
    for (int k = 1; k < 32; ++k)
    {
        const int p = (start - 16 * k) & kMask;
        const float here = product(p);
        if (previous >= 0.0f && here < 0.0f)
        {
            for (int m = 1; m <= 16; ++m)
            {
                const int q = (p + m) & kMask;
                if (ring[0][q] >= 0.0f && ring[0][(q - 1) & kMask] < 0.0f)
                    return q;
            }
            return (p + 16) & kMask;
        }
        previous = here;
    }
    return start;
}

void FLUX_Loop::FLUX_Trig(double frequency, int offset, float amount) noexcept
{
    const double half = frequency * 0.5;
    // The negated comparison rejects a NaN frequency as well as one below 2.
    if (!(half >= 1.0) || std::isnan(amount))
        return;
    if (flux_style && amount <= 0.0f)
        return;
    const bool full = amount >= 1.0f;
    if (full)
    {
        // Switching now would overwrite a loop that is still audible.
        if (crossfade != 0.0f && crossfade != 1.0f)
            return; // a crossfade between the loops is still running
        current ^= 1;
    }
    const int b = current;
    int N = 0;
    if (full)
    {
        // At 48000 Hz a frequency of 200 gives half = 100 and a loop of 480 frames.
        const double frames = std::floor(sample_rate / half);
        N = static_cast<int>(std::clamp(frames, 32.0, static_cast<double>(kSize)));
    }
    else
    {
        // A blend keeps the length of the existing loop; 0 means there is none, and the copy is
        // skipped.
        N = static_cast<int>(length[b]);
    }

    if (N > 0)
    {
        // With N = 480, offset 0 and a write position of 1000 the stretch starts at 40. The mask
        // folds a negative result back into the ring.
        int start = static_cast<int>((write_position - (2 * static_cast<int64_t>(N) + offset)) & kMask);
        if (!flux_style)
            start = find_zero_crossing(start);
        const int F = std::max(N / 8, 4);
        const float a = std::min(amount, 1.0f);
        const float keep = 1.0f - a;
        const float gStep = 1.0f / static_cast<float>(F);
        float maxAbs = -1.0f;
        for (int c = 0; c < 2; ++c)
        {
            const float* in = ring[c];
            float* out = loop[b][c];
            float g = 0.0f;
            for (int i = 0; i < N; ++i)
            {
                const float x = in[(start + i) & kMask];
                float v = 0.0f;
                if (i < N - F)
                {
                    v = a * x + keep * out[i];
                }
                else
                {
                    // The tail fades into the frames just before the loop start: a seamless jump.
                    g = std::min(g + gStep, 1.0f);
                    // At i = N - F this reads frame start - F, and at i = N - 1 frame start - 1,
                    // the one recorded just before the loop's first frame.
                    const float y = in[(start - F + (i - (N - F))) & kMask];
                    v = a * ((1.0f - g) * x + g * y) + keep * out[i];
                }
                out[i] = v;
                maxAbs = std::max(maxAbs, std::fabs(v));
            }
        }
        if (flux_style)
            peak[b] = maxAbs;
    }
    else if (flux_style)
    {
        peak[b] = -1.0f;
    }

    if (full)
    {
        ready[b] = true;
        length[b] = N;
        half_frequency[b] = half;
        // Loop passes per second at original speed: 48000 / 480 = 100.
        capture_rate[b] = sample_rate / N;
        position[b][0] = position[b][1] = 0.0;
    }
}

void FLUX_Loop::FLUX_Process_one(float* outLeft, float* outRight, long n, int buffer, bool, double rate,
                                 double ratioLeft, double ratioRight) noexcept
{
    const int b = buffer & 1;
    if (!ready[b] || length[b] <= 0)
    {
        std::fill(outLeft, outLeft + n, 0.0f);
        std::fill(outRight, outRight + n, 0.0f);
        return;
    }
    const int64_t N = length[b];
    const double half = half_frequency[b];
    const double ratios[2] = { ratioLeft, ratioRight };
    float* outs[2] = { outLeft, outRight };
    for (int c = 0; c < 2; ++c)
    {
        // The half frequency cancels out, leaving rate * ratio / capture_rate: with a capture rate
        // of 100, a rate of 100 steps one frame per sample and 200 steps two.
        double step = (rate * ratios[c] / half) * (half / capture_rate[b]);
        if (!std::isfinite(step))
            step = 0.0;
        const auto loop_len = static_cast<double>(N);
        double p = position[b][c];
        if (!(p >= 0.0 && p < loop_len))
            p = std::isfinite(p) ? p - std::floor(p / loop_len) * loop_len : 0.0;
        const float* src = loop[b][c];
        float* out = outs[c];
        for (long k = 0; k < n; ++k)
        {
            // p stays inside 0 .. N here, so its integer part is a valid index.
            auto i0 = static_cast<int64_t>(p);
            if (i0 >= N)
                i0 = N - 1;
            // The neighbour of the last frame is frame 0, so interpolation runs across the seam.
            const int64_t i1 = i0 + 1 == N ? 0 : i0 + 1;
            const auto f = static_cast<float>(p - static_cast<double>(i0));
            out[k] = src[i1] * f + src[i0] * (1.0f - f);
            p += step;
            if (p >= loop_len)
            {
                p -= loop_len;
                // Steps of a loop's length or more must still leave a position inside it.
                if (p >= loop_len)
                    p -= std::floor(p / loop_len) * loop_len;
            }
            else if (p < 0.0)
            {
                p -= std::floor(p / loop_len) * loop_len;
                // Folding a tiny negative position can round up to exactly the loop length, which
                // counts as frame 0.
                if (p >= loop_len)
                    p = 0.0;
            }
        }
        position[b][c] = p;
    }
}

void FLUX_Loop::FLUX_Play(float* outLeft, float* outRight, int n, double rate, double ratioLeft, double ratioRight,
                          float step) noexcept
{
    for (int done = 0; done < n;)
    {
        // The scratch rows hold kBlock frames, so longer requests are split.
        const int m = std::min(n - done, kBlock);
        float* l = outLeft + done;
        float* r = outRight + done;
        const float target = current == 0 ? 0.0f : 1.0f;
        if (crossfade == target)
        {
            FLUX_Process_one(l, r, m, current, false, rate, ratioLeft, ratioRight);
        }
        else
        {
            // Both loops advance during a fade. One that was never captured renders silence, so
            // the first capture fades in from nothing.
            FLUX_Process_one(scratch[0], scratch[1], m, 0, false, rate, ratioLeft, ratioRight);
            FLUX_Process_one(scratch[2], scratch[3], m, 1, false, rate, ratioLeft, ratioRight);
            float x = crossfade;
            for (int k = 0; k < m; ++k)
            {
                l[k] = scratch[0][k] * (1.0f - x) + scratch[2][k] * x;
                r[k] = scratch[1][k] * (1.0f - x) + scratch[3][k] * x;
                // The clamps land exactly on 0 or 1, which the equality tests here and in
                // FLUX_Trig depend on.
                x = current == 1 ? std::min(x + step, 1.0f) : std::max(x - step, 0.0f);
            }
            crossfade = x;
        }
        done += m;
    }
}
