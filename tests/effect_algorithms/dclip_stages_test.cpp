// The diode clipper's two-channel preclip and circuit loops (one per instruction set, picked by a CPU
// check) against the plain per-sample definitions: the same input must give the same bits, in the
// output and in every state carried to the next block.
#include "algo_test_tools.h"
#include "dclip/ClipStages.h"

#include "platform/denormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace mfx::pi::dclip;

uint32_t bits(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

struct Diode
{
    float is;
    float n;
};

struct ClipSetup
{
    float cutoff;
    float fs;
    Diode pos;
    Diode neg;
    float preclip;
};

// Oversampled input: noise at several levels (the Wright omega cubic, its low end and its logarithmic
// range; preclip corners), steps, silence and a slow sine, different in each channel.
std::vector<float> make_input(uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    std::vector<float> v;
    for (const float amp : { 0.0f, 0.01f, 0.5f, 3.0f, 40.0f, 900.0f })
    {
        for (int i = 0; i < 3000; ++i)
            v.push_back(amp * uni(gen));
    }
    for (int i = 0; i < 200; ++i)
        v.push_back((i / 25) % 2 == 0 ? 120.0f : -7.0f);
    for (int i = 0; i < 400; ++i)
        v.push_back(150.0f * std::sin(float(i) * 0.02f));
    return v;
}

} // namespace

TEST(DiodeClipperStages, EveryVariantGivesThePlainBits)
{
    const std::vector<ClipSetup> setups = {
        { 20480, 48000, { 1e-16f, 1.3793103f }, { 1e-16f, 1.3793103f }, 100 },
        { 20480, 48000, { 1e-16f, 1.3793103f }, { 1e-7f, 5.517241f }, 1 },
        { 200, 44100, { 8e-6f, 13.793102f }, { 8e-6f, 13.793102f }, 4 },
        { 2000, 96000, { 5e-6f, 13.793102f }, { 1e-5f, 27.586205f }, 1.5f },
        { 20, 48000, { 1e-16f, 1.3793103f }, { 1e-7f, 5.517241f }, 30 },
    };
    std::size_t nbr = 0;
    const ClipPairVariant* variants = clip_pair_variants(nbr);
    ASSERT_GE(nbr, 1u);
    EXPECT_STREQ(variants[0].name, "plain");
    EXPECT_EQ(clip_pair_best(), variants[nbr - 1].fnc);

    fnd::ScopedFlushDenormals ftz;
    const std::vector<float> in0 = make_input(1);
    const std::vector<float> in1 = make_input(2);
    const int len = int(in0.size());
    // Chunk lengths as the effect hands them over (up to 64 frames at 4x), and odd ones.
    static const int chunks[] = { 256, 1, 7, 256, 68, 3, 160 };

    for (const ClipSetup& su : setups)
    {
        std::vector<std::array<std::vector<float>, 2>> outs;
        std::vector<std::array<float, 10>> states;
        for (std::size_t k = 0; k < nbr; ++k)
        {
            Preclip p0;
            Preclip p1;
            p0._lvl = su.preclip;
            p1._lvl = su.preclip;
            CircuitRun r0;
            CircuitRun r1;
            const float res = 1.0f / (2200 * 6.2831855f * su.cutoff);
            r0.design(res, 2200, 4 * su.fs, 0.026f, su.pos.is, su.pos.n, su.neg.is, su.neg.n);
            r1 = r0;
            std::vector<float> b0 = in0;
            std::vector<float> b1 = in1;
            for (int at = 0, c = 0; at < len; ++c)
            {
                const int n = std::min(chunks[std::size_t(c) % std::size(chunks)], len - at);
                variants[k].fnc(p0, r0, b0.data() + at, p1, r1, b1.data() + at, n);
                at += n;
            }
            outs.push_back({ b0, b1 });
            states.push_back({ p0._x1, p0._x2, p0._o1, p0._o2, p0._o3, p1._o1, p1._o2, p1._o3, r0.s, r1.s });
        }
        for (std::size_t k = 1; k < nbr; ++k)
        {
            SCOPED_TRACE(variants[k].name);
            for (int c = 0; c < 2; ++c)
            {
                int mismatches = 0;
                for (int i = 0; i < len && mismatches < 3; ++i)
                {
                    const float want = outs[0][std::size_t(c)][std::size_t(i)];
                    const float got = outs[k][std::size_t(c)][std::size_t(i)];
                    if (bits(want) != bits(got))
                    {
                        ++mismatches;
                        ADD_FAILURE() << "cutoff " << su.cutoff << " channel " << c << " sample " << i << ": " << got
                                      << " instead of " << want;
                    }
                }
            }
            for (std::size_t j = 0; j < states[0].size(); ++j)
                EXPECT_EQ(bits(states[k][j]), bits(states[0][j])) << "state " << j << ", cutoff " << su.cutoff;
        }
    }

    // The one-channel preclip, as the effect runs it on a mono block.
    for (const float lvl : { 1.0f, 4.0f })
    {
        Preclip plain;
        Preclip fast;
        plain._lvl = lvl;
        fast._lvl = lvl;
        std::vector<float> a = in0;
        std::vector<float> b = in0;
        plain.process_plain(a.data(), len);
        fast.process(b.data(), len);
        for (int i = 0; i < len; ++i)
            ASSERT_EQ(bits(b[std::size_t(i)]), bits(a[std::size_t(i)])) << "level " << lvl << " sample " << i;
        EXPECT_EQ(bits(fast._o3), bits(plain._o3));
    }
}

// A reset leaves nothing of the signal before it: neither the circuit's state nor the preclip's
// pending outputs, so what follows comes out as from a fresh instance.
TEST(DiodeClipperStages, ResetLeavesNoSignalBehind)
{
    auto fresh = algo_test::make_runner("dclip", 48000);
    auto used = algo_test::make_runner("dclip", 48000);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(used, nullptr);
    algo_test::run_mono(*used, algo_test::make_noise(4096, 3, 0.9f));
    used->req_reset_evt(false, true);
    const algo_test::Signal after = algo_test::make_noise(256, 4, 0.2f);
    const algo_test::Signal want = algo_test::run_mono(*fresh, after);
    const algo_test::Signal got = algo_test::run_mono(*used, after);
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(bits(got[i]), bits(want[i])) << "sample " << i;
}
