// Loop capture against a second, plain implementation written here from the same rules (vectors,
// explicit modulo arithmetic), fed the same input, triggers and playback settings.
#include "FLUX_Loop_Capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// A plain model of the loop capture is run in lockstep with the real classes and their outputs are
// compared. Input goes into a ring of R frames; a trigger cuts a loop from that ring into one of
// two buffers, and playback reads the buffers and crossfades towards the newer one. Each block
// must feed, then trigger, then play, because a capture is placed relative to the ring's write
// position and playback moves the crossfade that decides whether the next capture is accepted. The
// last two tests check lengths, refusals and wrapping on the real classes directly.
constexpr int R = 65536;

// The second modulo is needed because % keeps the sign in C++: -1 gives -1, then 65535.
int wrap(long long i)
{
    return static_cast<int>(((i % R) + R) % R);
}

// The flux flag changes two rules: an amount of 0 or less is refused, and the loop start is not
// moved to a zero crossing.
struct RefLoop
{
    RefLoop(double rate, bool fluxStyle)
        : sr(rate)
        , flux(fluxStyle)
    {
        for (auto& b : loop)
            for (auto& c : b)
                c.assign(R, 0.0f);
        for (auto& c : ring)
            c.assign(R, 0.0f);
    }

    void feed(const float* l, const float* r, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            ring[0][static_cast<size_t>(wp)] = l[i];
            ring[1][static_cast<size_t>(wp)] = r[i];
            wp = (wp + 1) % R;
        }
    }

    float at(int c, long long i) const { return ring[static_cast<size_t>(c)][static_cast<size_t>(wrap(i))]; }

    // An amount of 1 or more captures a new loop into the other buffer; a smaller one blends ring
    // material into the current loop and keeps its length and play positions. Loops span two
    // periods of the note, hence the halved frequency: 440 Hz at 48 kHz gives 48000 / 220 = 218
    // frames, truncated. Notes below 2 Hz are refused.
    void trig(double freq, int offset, float amount)
    {
        const double half = freq / 2.0;
        if (half < 1.0 || (flux && amount <= 0.0f))
            return;
        if (amount >= 1.0f)
        {
            // Strictly between 0 and 1 both buffers are audible, so a new capture would overwrite
            // one that is still sounding.
            if (X > 0.0f && X < 1.0f)
                return;
            cur = 1 - cur;
        }
        // Full captures are held between 32 frames and the buffer size; 5000 Hz would give 19 and
        // becomes 32. A blend into a buffer that never held a loop gets length 0 and takes the
        // empty branch below.
        long long n =
            amount >= 1.0f ? std::min<long long>(std::max<long long>((long long)(sr / half), 32), R) : len[cur];
        if (n > 0)
        {
            // The start lies two loop lengths and the offset behind the write position. It may be
            // negative or over a ring away, as with 2 x 38,400 frames at 2.5 Hz; at() folds it
            // back.
            long long start = wp - (2 * n + offset);
            if (!flux)
            {
                // Steps back 16 frames at a time, up to 496, until the product of left and right
                // turns from negative to non-negative going forward. Within that stretch the first
                // upward zero crossing of the left channel becomes the start; failing that, the
                // stretch's newer end does. If no such sign change is found, the start stays put.
                for (int k = 1; k < 32; ++k)
                {
                    const long long p0 = start - 16 * (k - 1), p1 = start - 16 * k;
                    if (at(0, p0) * at(1, p0) >= 0.0f && at(0, p1) * at(1, p1) < 0.0f)
                    {
                        long long s = p1 + 16;
                        for (long long q = p1 + 1; q <= p1 + 16; ++q)
                            if (at(0, q) >= 0.0f && at(0, q - 1) < 0.0f)
                            {
                                s = q;
                                break;
                            }
                        moved += s != start;
                        start = s;
                        break;
                    }
                }
            }
            // The last eighth of the loop fades into the frames just before its start. The final
            // frame takes its faded part from start - 1, so wrapping round to frame 0 continues
            // the signal without a jump. For 218 frames the fade is 27 long.
            const long long F = std::max<long long>(n / 8, 4);
            // Starting below zero keeps "nothing copied" (-1) distinct from captured silence (0).
            float pk = -1.0f;
            for (int c = 0; c < 2; ++c)
            {
                auto& out = loop[cur][static_cast<size_t>(c)];
                float g = 0.0f;
                for (long long i = 0; i < n; ++i)
                {
                    const float x = at(c, start + i);
                    float src = x;
                    if (i >= n - F)
                    {
                        g = std::min(g + 1.0f / static_cast<float>(F), 1.0f);
                        src = (1.0f - g) * x + g * at(c, start - F + (i - (n - F)));
                    }
                    out[static_cast<size_t>(i)] = amount * src + (1.0f - amount) * out[static_cast<size_t>(i)];
                    pk = std::max(pk, std::fabs(out[static_cast<size_t>(i)]));
                }
            }
            peak[cur] = pk;
        }
        else
        {
            peak[cur] = -1.0f;
        }
        // Only a full capture rewinds and sets the length; a blend leaves playback running from
        // where it was.
        if (amount >= 1.0f)
        {
            ready[cur] = true;
            len[cur] = n;
            crate[cur] = sr / static_cast<double>(n);
            pos[cur][0] = pos[cur][1] = 0.0;
        }
    }

    void play_one(std::vector<float>& l, std::vector<float>& r, int n, int b, double rate, double rl, double rr)
    {
        l.assign(static_cast<size_t>(n), 0.0f);
        r.assign(static_cast<size_t>(n), 0.0f);
        if (!ready[b])
            return;
        const double N = static_cast<double>(len[b]);
        std::vector<float>* outs[2] = { &l, &r };
        const double ratio[2] = { rl, rr };
        for (int c = 0; c < 2; ++c)
        {
            // The rate counts loops per second, so a 218-frame loop at 220 moves 0.999 frames per
            // output frame and makes up for the truncated length.
            const double step = rate * ratio[c] * N / sr;
            double p = pos[b][c];
            for (int k = 0; k < n; ++k)
            {
                const long long i = static_cast<long long>(p);
                const long long i0 = i % len[b], i1 = (i0 + 1) % len[b];
                const float f = static_cast<float>(p - static_cast<double>(i));
                (*outs[c])[static_cast<size_t>(k)] =
                    loop[b][static_cast<size_t>(c)][static_cast<size_t>(i1)] * f +
                    loop[b][static_cast<size_t>(c)][static_cast<size_t>(i0)] * (1.0f - f);
                p += step;
                // One subtraction is enough only while the step is shorter than the loop, that is,
                // while rate times ratio stays below the sample rate.
                if (p >= N)
                    p -= N;
            }
            pos[b][c] = p;
        }
    }

    void play(float* l, float* r, int n, double rate, double rl, double rr, float step)
    {
        std::vector<float> al, ar, bl, br;
        // Once settled, only the current buffer plays and the other one's position stands still.
        // Otherwise both advance.
        if ((cur == 0 && X == 0.0f) || (cur == 1 && X == 1.0f))
        {
            play_one(al, ar, n, cur, rate, rl, rr);
            std::copy(al.begin(), al.end(), l);
            std::copy(ar.begin(), ar.end(), r);
            return;
        }
        play_one(al, ar, n, 0, rate, rl, rr);
        play_one(bl, br, n, 1, rate, rl, rr);
        for (size_t k = 0; k < static_cast<size_t>(n); ++k)
        {
            l[k] = al[k] * (1.0f - X) + bl[k] * X;
            r[k] = ar[k] * (1.0f - X) + br[k] * X;
            X = std::clamp(cur == 1 ? X + step : X - step, 0.0f, 1.0f);
        }
    }

    double sr;
    bool flux;
    std::vector<float> loop[2][2], ring[2];
    bool ready[2] = { false, false };
    long long len[2] = { 0, 0 };
    double crate[2] = { 0, 0 };
    // Indexed by buffer, then channel; the channels need their own positions because their ratios
    // may differ.
    double pos[2][2] = {};
    float peak[2] = { 0, 0 };
    int cur = 0;
    // Weight of buffer 1 in the output: 0 is buffer 0 alone, 1 is buffer 1 alone.
    float X = 0.0f;
    long long wp = 0;
    int moved = 0;
};

// A stereo test signal with sign changes on both channels and a little deterministic noise.
void signal(std::vector<float>& l, std::vector<float>& r, long long frame0, int n, unsigned& seed)
{
    l.resize(static_cast<size_t>(n));
    r.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
    {
        // Time comes from the absolute frame number, so the tones run on unbroken across blocks of
        // different lengths.
        const double t = static_cast<double>(frame0 + k) / 48000.0;
        seed = seed * 1664525u + 1013904223u;
        const float nz = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        l[static_cast<size_t>(k)] =
            static_cast<float>(0.6 * std::sin(2 * M_PI * 173.0 * t) + 0.2 * std::sin(2 * M_PI * 911.0 * t)) +
            0.05f * nz;
        r[static_cast<size_t>(k)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 131.0 * t + 1.0)) - 0.05f * nz;
    }
}

template <typename Loop>
void run_against_reference(bool fluxStyle)
{
    const double sr = 48000.0;
    auto fx = std::make_unique<Loop>(sr);
    RefLoop ref(sr, fluxStyle);
    unsigned seed = 7;
    std::vector<float> inL, inR;
    float outL[64], outR[64], refL[64], refR[64];
    // A full crossfade takes 960 frames at 48 kHz, about 16 blocks here, so the capture at block
    // 61 meets the one begun at block 60.
    const float fadeStep = static_cast<float>(50.0 * fx->inverse_sample_rate);
    // Captures: full at various pitches and offsets, blends, one refused during a crossfade.
    struct Event
    {
        int block;
        double freq;
        int offset;
        float amount;
    };
    const Event events[] = { { 40, 440.0, 0, 1.0f },   { 41, 440.0, 5, 0.3f },   { 60, 97.3, 17, 1.0f },
                             { 61, 200.0, 0, 1.0f },   { 120, 5000.0, 3, 1.0f }, { 150, 2.5, 0, 1.0f },
                             { 151, 2.5, 0, 0.25f },   { 200, 61.0, 63, 1.0f },  { 230, 1.5, 0, 1.0f },
                             { 260, 3000.0, 0, 1.0f }, { 300, 150.0, 0, 0.0f },  { 330, 150.0, 0, 1.0f } };
    double rate = 0.0;
    long long frame = 0;
    float worst = 0.0f;
    for (int block = 0; block < 400; ++block)
    {
        const int n = block % 7 == 3 ? 37 : 64;
        signal(inL, inR, frame, n, seed);
        frame += n;
        fx->FLUX_Feed(inL.data(), inR.data(), n);
        ref.feed(inL.data(), inR.data(), n);
        for (const auto& e : events)
            if (e.block == block)
            {
                fx->FLUX_Trig(e.freq, e.offset, e.amount);
                ref.trig(e.freq, e.offset, e.amount);
                // The rate follows the event even if the capture was refused, as at block 61. Both
                // sides receive the same value, so the comparison still holds.
                if (e.amount >= 1.0f && e.freq >= 2.0)
                    rate = e.freq * 0.5;
            }
        // Checked before playback, so a disagreement about accepting a capture shows at its own
        // block.
        ASSERT_EQ(fx->current, ref.cur) << block;
        fx->FLUX_Play(outL, outR, n, rate, 1.0, 1.06, fadeStep);
        ref.play(refL, refR, n, rate, 1.0, 1.06, fadeStep);
        for (int k = 0; k < n; ++k)
        {
            ASSERT_TRUE(std::isfinite(outL[k]) && std::isfinite(outR[k]));
            worst = std::max({ worst, std::fabs(outL[k] - refL[k]), std::fabs(outR[k] - refR[k]) });
        }
        if (fluxStyle)
        {
            for (int b = 0; b < 2; ++b)
                ASSERT_FLOAT_EQ(fx->peak[b], ref.peak[b]) << block;
        }
    }
    EXPECT_LT(worst, 1e-5f);
    if (!fluxStyle)
    {
        // Without a moved start, matching output would say nothing about the search.
        EXPECT_GT(ref.moved, 0) << "the zero-crossing search never moved a loop start";
    }
}
} // namespace

TEST(LoopCapture, CaptureAndPlaybackMatchAPlainImplementation)
{
    run_against_reference<FLUX_for_ring>(false);
    run_against_reference<FLUX_for_Ombrel2>(false);
    run_against_reference<FLUX_for_flux>(true);
}

TEST(LoopCapture, LoopLengthsAndRefusals)
{
    auto fx = std::make_unique<FLUX_for_flux>(44100.0);
    const struct
    {
        double freq;
        int64_t frames;
    } lengths[] = { { 440.0, 200 }, { 2.0, 44100 }, { 20000.0, 32 } };
    for (const auto& c : lengths)
    {
        // Placing the crossfade at the current buffer keeps the refusal rule out of the length
        // checks.
        fx->crossfade = static_cast<float>(fx->current); // no crossfade running
        const int before = fx->current;
        fx->FLUX_Trig(c.freq, 0, 1.0f);
        EXPECT_NE(fx->current, before);
        EXPECT_EQ(fx->length[fx->current], c.frames) << c.freq;
        EXPECT_TRUE(fx->ready[fx->current]);
        EXPECT_EQ(fx->peak[fx->current], 0.0f) << "silence captured";
    }

    // Below 2 Hz nothing happens; during a crossfade a full capture is refused.
    const int cur = fx->current;
    fx->FLUX_Trig(1.99, 0, 1.0f);
    EXPECT_EQ(fx->current, cur);
    fx->crossfade = 0.5f;
    fx->FLUX_Trig(440.0, 0, 1.0f);
    EXPECT_EQ(fx->current, cur);
    // Still the 32 frames of the 20,000 Hz capture; an accepted 440 Hz one would have given 200.
    EXPECT_EQ(fx->length[cur], 32);

    // A blend into a buffer that never held a loop copies nothing and marks its peak empty.
    auto fresh = std::make_unique<FLUX_for_flux>(44100.0);
    std::vector<float> ones(64, 1.0f);
    fresh->FLUX_Feed(ones.data(), ones.data(), 64);
    fresh->FLUX_Trig(440.0, 0, 0.5f);
    EXPECT_FALSE(fresh->ready[0]);
    EXPECT_EQ(fresh->peak[0], -1.0f);
    float l[16], r[16];
    // A non-zero fill shows that playing an empty buffer writes silence instead of leaving the
    // output alone.
    std::fill(l, l + 16, 9.0f);
    std::fill(r, r + 16, 9.0f);
    fresh->FLUX_Process_one(l, r, 16, 0, false, 220.0, 1.0, 1.0);
    EXPECT_TRUE(std::all_of(l, l + 16, [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(r, r + 16, [](float v) { return v == 0.0f; }));
}

TEST(LoopCapture, PlaybackWrapsAndStaysFiniteOnWildRates)
{
    auto fx = std::make_unique<FLUX_for_ring>(48000.0);
    std::vector<float> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::sin(static_cast<float>(i) * 0.05f);
    fx->FLUX_Feed(ramp.data(), ramp.data(), 4096);
    fx->FLUX_Trig(480.0, 0, 1.0f); // 200 frames
    const int b = fx->current;
    ASSERT_EQ(fx->length[b], 200);
    // A step of exactly a quarter loop reaches N after four frames and wraps to 0.
    float l[8], r[8];
    // Positions run 0, 50, 100, 150 and then 200, which must wrap to exactly 0. They are whole
    // numbers, so no interpolation enters the expected samples.
    const double rate = 50.0 * 48000.0 / 200.0; // step = rate x N / sample rate = 50 frames
    fx->FLUX_Process_one(l, r, 4, b, false, rate, 1.0, 1.0);
    EXPECT_EQ(fx->position[b][0], 0.0);
    EXPECT_EQ(l[0], fx->loop[b][0][0]);
    EXPECT_EQ(l[1], fx->loop[b][0][50]);

    // Negative, huge and NaN rates keep positions inside the loop and the output finite.
    for (double wild : { -3000.0, 1e12, std::nan("") })
    {
        fx->FLUX_Process_one(l, r, 8, b, false, wild, 1.0, 1.0);
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(std::isfinite(l[k])) << wild;
        EXPECT_GE(fx->position[b][0], 0.0);
        EXPECT_LT(fx->position[b][0], 200.0);
    }
}
