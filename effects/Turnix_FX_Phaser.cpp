/*
 * Sweeps notches through a stereo signal by adding a six-stage all-pass chain to the input, sample
 * by sample and in place. Each channel carries its stage states and its last chain output from one
 * block to the next, and that last output is the feedback, one sample late. The sweep limits
 * depend on the sample rate and must be derived before process runs, which the constructor and
 * set_Samplerate both do.
 */
#include "Turnix_FX_Phaser.h"

#include "Turnix_FX_Common.h"

#include <algorithm>
#include <cmath>

Turnix_FX_Phaser::Turnix_FX_Phaser(double sampleRate)
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    inverse_rate = static_cast<float>(1.0 / sample_rate);
    const float nyquist = static_cast<float>(sample_rate / 2.0);
    // At 44,100 Hz the limits become about 0.00227 and 0.2268 of the Nyquist frequency.
    lowest = 50.0f / nyquist;
    highest = 5000.0f / nyquist;
}

void Turnix_FX_Phaser::set_Samplerate(double sampleRate) noexcept
{
    const double r = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    if (r == sample_rate)
        return;
    sample_rate = r;
    inverse_rate = static_cast<float>(1.0 / r);
    const float nyquist = static_cast<float>(r / 2.0);
    lowest = 50.0f / nyquist;
    highest = 5000.0f / nyquist;
}

void Turnix_FX_Phaser::restart(bool on) noexcept
{
    for (auto& channel : stages)
        for (Stage& s : channel)
            s.state = 0.0f;
    feedback_sample[0] = feedback_sample[1] = 0.0f;
    fade_level = on ? 1.0f : 0.0f;
    mix_restart = true;
}

void Turnix_FX_Phaser::process(float* left, float* right, const float* position, int64_t positionFlag,
                               const float* feedbackIn, int64_t feedbackFlag, const float* lr, int64_t lrFlag,
                               const float* dryWet, int64_t dryWetFlag, bool on, int n) noexcept
{
    if (n < 1 || sample_rate < 2000.0)
        return;
    n = std::min(n, 64);
    // The restart flag is used up before fade_begin can end the call, so the mix takes its target
    // even in a block that is then skipped.
    if (mix_restart)
        current_mix = turnix::clamp_safe(dryWet[0], 0.0f, 1.0f);
    mix_restart = false;
    if (!turnix::fade_begin(fade_level, on))
        return;
    allpass_gain = 1.0f;
    const bool fading = turnix::fade_needed(fade_level, on);
    if (fading)
    {
        std::copy(left, left + n, dry_l);
        std::copy(right, right + n, dry_r);
    }

    float* io[2] = { left, right };
    for (int i = 0; i < n; ++i)
    {
        const float pos = position[positionFlag != 0 ? i : 0];
        const float off = 0.5f - lr[lrFlag != 0 ? i : 0];
        // The channels move apart around lr = 0.5: pos 0.5 with lr 0.3 gives 0.7 on the left and
        // 0.3 on the right.
        const float p[2] = { turnix::clamp_safe(pos + off, 0.0f, 1.0f), turnix::clamp_safe(pos - off, 0.0f, 1.0f) };
        feedback = std::min(turnix::clamp_safe(feedbackIn[feedbackFlag != 0 ? i : 0], 0.0f, 1.0f), 0.9f);
        const float d = turnix::clamp_safe(dryWet[dryWetFlag != 0 ? i : 0], 0.0f, 1.0f);
        if (current_mix < d)
        {
            // The mix moves by 0.0001 a sample, so 0 to 1 takes about 10,000 samples at any rate.
            // A rise is taken only if the whole step fits, which keeps the mix from swinging
            // around its target.
            if (current_mix + 0.0001f <= d)
                current_mix += 0.0001f;
        }
        else if (current_mix > d)
            current_mix -= 0.0001f;

        for (int c = 0; c < 2; ++c)
        {
            const float w = lowest + (highest - lowest) * p[c];
            // The upper limit at 44,100 Hz, w = 0.2268, gives a = 0.63; a lower w brings a closer
            // to 1.
            const float a = (1.0f - w) / (1.0f + w);
            Stage* st = stages[c];
            float fb = std::clamp(feedback_sample[c], -10.0f, 10.0f);
            const float x = io[c][i];
            float u = x + feedback * fb;
            for (int k = 0; k < 6; ++k)
            {
                st[k].coefficient = a;
                const float v = st[k].state - a * u;
                st[k].state = turnix::store(std::clamp(u + a * v, -10.0f, 10.0f));
                u = v;
            }
            fb = turnix::store(u);
            feedback_sample[c] = fb;
            // The dry terms add up to x at any mix, so the mix scales only the chain output: 0
            // gives x, 1 gives x + u.
            io[c][i] = turnix::flush((1.0f - current_mix) * x + current_mix * (x + allpass_gain * u));
        }
    }

    if (fading)
        turnix::fade_apply(left, right, dry_l, dry_r, fade_level, on, n);
}
