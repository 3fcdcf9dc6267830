// A recorder on a test bench: sounds fed in sub-blocks, commands pressed as one-block button edges,
// jobs waited for.
#pragma once

#include "Turnix_FX_DAD2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <numbers>

namespace recorder_test
{

constexpr double kRate = 48000.0;

struct Burst
{
    float amplitude;
    double frequency;
    int frames;           // of tone
    int silence = 100000; // after it: enough for both level followers to fall below the gate
};

struct Rec
{
    explicit Rec(bool stereo = true)
        : fx(kRate)
    {
        in.on[Turnix_FX_DAD2::p_on] = true;
        in.on[Turnix_FX_DAD2::p_record] = true;
        in.on[Turnix_FX_DAD2::p_stereo] = stereo;
        in.gate = 0.05f;
        in.trig = 0.1f;
        in.decay = 0.5f;
        in.dry_wet = wet;
        for (float& w : wet)
            w = 1.0f;
    }

    // Runs n frames of `signal(frame, channel)`; a finite input gives a finite output.
    void feed(int frames, const std::function<float(long, int)>& signal)
    {
        float l[64], r[64];
        for (int done = 0; done < frames;)
        {
            const int n = std::min(64, frames - done);
            for (int i = 0; i < n; ++i)
            {
                l[i] = signal(clock + i, 0);
                r[i] = signal(clock + i, 1);
            }
            bool finite_in = true;
            for (int i = 0; i < n; ++i)
                finite_in = finite_in && std::isfinite(l[i]) && std::isfinite(r[i]);
            fx.process(l, r, n, in);
            for (int i = 0; i < n; ++i)
            {
                if (finite_in)
                {
                    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
                }
                last_out_left.push_back(l[i]);
                last_out_right.push_back(r[i]);
            }
            clock += n;
            done += n;
        }
    }

    void silence(int frames)
    {
        feed(frames, [](long, int) { return 0.0f; });
    }

    // A tone burst (the right channel phase-shifted), then silence.
    void burst(const Burst& b)
    {
        const long begin = clock;
        feed(b.frames,
             [&b, begin](long t, int ch)
             {
                 const double x =
                     std::sin((2 * std::numbers::pi) * b.frequency * static_cast<double>(t - begin) / kRate + ch * 0.3);
                 return static_cast<float>(b.amplitude * x);
             });
        silence(b.silence);
    }

    // A button: on for one block, off for the next; then waits for a job it started and lets the
    // queued edges run.
    void press(int param)
    {
        in.on[static_cast<size_t>(param)] = true;
        silence(64);
        in.on[static_cast<size_t>(param)] = false;
        silence(64);
        settle();
    }

    void settle()
    {
        ASSERT_TRUE(fx.wait_idle(20000));
        silence(64); // the next block picks up what the job left
        ASSERT_TRUE(fx.wait_idle(20000));
    }

    // One capture per slot in loop mode, capture k a tone of amplitude level(k); then loop mode and
    // recording off.
    void fill_every_slot(const std::function<float(int)>& level)
    {
        in.on[Turnix_FX_DAD2::p_loop] = true;
        for (int k = 0; k < Turnix_FX_DAD2::slot_count; ++k)
        {
            const float a = level(k);
            const auto tone = [a](long t, int)
            { return a * static_cast<float>(std::sin(0.05 * static_cast<double>(t))); };
            in.on[Turnix_FX_DAD2::p_record] = true;
            feed(768, tone);
            in.on[Turnix_FX_DAD2::p_record] = false;
            feed(256, tone);
        }
        in.on[Turnix_FX_DAD2::p_loop] = false;
    }

    int used_count() const
    {
        int count = 0;
        for (int i = 0; i < Turnix_FX_DAD2::slot_count; ++i)
            if (i != fx.current_slot && fx.slots[static_cast<size_t>(i)].used)
                ++count;
        return count;
    }

    Turnix_FX_DAD2 fx;
    DAD2_Inputs in;
    float wet[65];
    long clock = 0;
    std::vector<float> last_out_left;
    std::vector<float> last_out_right;
};

} // namespace recorder_test
