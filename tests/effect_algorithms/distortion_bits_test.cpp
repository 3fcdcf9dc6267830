// The diode clipper and Distortion 3 at their defaults and at heavy settings: the bits of a fixed
// render may not move when their processing is made faster. The table was taken before.
#include "algo_test_tools.h"

#include "platform/denormals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

struct Case
{
    const char* id;
    std::vector<std::pair<int, double>> params; // natural values
    uint64_t hash;
};

uint64_t render(const Case& c)
{
    auto runner = algo_test::make_runner(c.id, 48000);
    EXPECT_NE(runner, nullptr);
    if (runner == nullptr)
        return 0;
    for (const auto& [index, value] : c.params)
        EXPECT_TRUE(runner->set_param_nat(index, value));
    // Noise around -6 dBFS and a low tone, different on both channels, from a fixed generator.
    constexpr int frames = 24000;
    std::vector<float> l(frames), r(frames), ol(frames), orr(frames);
    uint32_t seed = 12345;
    for (int i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        l[size_t(i)] = float(seed >> 8) / float(1 << 24) - 0.5f + 0.3f * float(i % 200) / 200.0f;
        seed = seed * 1664525u + 1013904223u;
        r[size_t(i)] = float(seed >> 8) / float(1 << 24) - 0.5f;
    }
    fnd::ScopedFlushDenormals ftz;
    // Block lengths as slots hand them over: mostly 64, now and then shorter.
    static const int lens[] = { 64, 64, 17, 64, 1, 64, 40 };
    for (int at = 0, k = 0; at < frames; ++k)
    {
        const int n = std::min(lens[size_t(k) % std::size(lens)], frames - at);
        float* dst[2] = { ol.data() + at, orr.data() + at };
        const float* src[2] = { l.data() + at, r.data() + at };
        runner->process_block(dst, 2, src, 2, n);
        at += n;
    }
    uint64_t h = 1469598103934665603ull;
    for (const auto* buf : { &ol, &orr })
        for (const float v : *buf)
        {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    return h;
}

} // namespace

TEST(DistortionBits, RendersKeepTheirBits)
{
    // dclip: gain (0), cutoff (1), shape (2), preclip level (3); dist3: gain (1), class (3), dynamic bias (5), type (8),
    // slew-rate limits (2, 9), power supply on (10) and its load (11).
    const std::vector<Case> cases = {
        { "dclip", {}, 0x93a1f031842aeb0full },
        { "dclip", { { 0, 1000 }, { 1, 20480 }, { 2, 3 }, { 3, 1 } }, 0x487a8e3b29fc17b6ull },
        { "dist3", {}, 0x5c65a81f58d85ccfull },
        { "dist3", { { 1, 1024 }, { 3, 1 }, { 5, 1 }, { 10, 1 } }, 0x9964d09c288c1cdcull },
        { "dist3",
          { { 1, 1024 }, { 2, 3000 }, { 9, 3000 }, { 3, 1 }, { 5, 1 }, { 7, 1 }, { 10, 1 }, { 11, 1 } },
          0x21b318c1288b592dull },
        { "dist3", { { 8, 2 }, { 1, 1024 }, { 10, 1 } }, 0xca6d39c49e6ebd80ull },
    };
    for (const Case& c : cases)
    {
        const uint64_t h = render(c);
        EXPECT_EQ(h, c.hash) << c.id << std::hex << " now 0x" << h;
    }
}
