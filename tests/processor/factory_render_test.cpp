// Every factory preset rendered through the processor with a fixed input, a mix of host block sizes
// and a note now and then: the output's bits must stay what they were when the table below was
// taken. Any change to the evaluation or the effects that moves a single bit of any preset shows
// here (the table holds for this compiler and these flags: a different toolchain may round apart).
#include "factory_render.h"

#include <gtest/gtest.h>

namespace
{

struct Expected
{
    const char* name;
    uint64_t hash;
};

// Taken from the processor before its evaluation was made faster.
const Expected kExpected[] = {
    { "INIT", 0x35a722e200623195ull },
    { "CHAOS FAST Level 1dB", 0x78d90f86018c8030ull },
    { "CHAOS FAST Level 2dB", 0xaa23d81539243d08ull },
    { "CHAOS FAST Level 3dB", 0xfe2dcf83b28836bbull },
    { "CHAOS FAST Level 6dB", 0xf56c50a568fc1a00ull },
    { "CHAOS FAST Pan Power", 0x46ad89eb6fc13d48ull },
    { "CHAOS MIDI", 0x35a722e200623195ull },
    { "CHAOS SLOW Level 1dB", 0x21ddda7c00ab8919ull },
    { "CHAOS SLOW Level 2dB", 0x1111d6b319643f89ull },
    { "CHAOS SLOW Level 3dB", 0x3b5bff67ff56f668ull },
    { "CHAOS SLOW Level 6dB", 0xe678fbdd98fe9052ull },
    { "CHAOS SLOW Pan Power", 0x6a4ce7ea2d5a0fc9ull },
    { "GAUGE TEST 3dB", 0xe4af4a82f827e950ull },
    { "GAUGE TEST 6dB", 0x3f0c3597a97eb250ull },
};

uint64_t render(int index)
{
    tessmar_test::FactoryRig rig(index);
    EXPECT_TRUE(rig.loaded);
    // Host blocks as hosts cut them: whole sub-blocks, single frames, odd sizes, long blocks.
    static const int sizes[] = { 64, 1, 16, 200, 37, 512, 64, 64, 128, 3, 333, 64 };
    uint64_t h = 1469598103934665603ull;
    int64_t done = 0;
    for (size_t k = 0; done < int64_t(2.5 * rig.rate); ++k)
    {
        const int n = sizes[k % std::size(sizes)];
        // Now and then a note: it moves the MIDI data value and re-initialises the evaluation.
        rig.block(n, k % 97 == 50 ? int(k * 37 % 128) : -1);
        h = tessmar_test::hash_block(h, rig.buffer);
        done += n;
    }
    return h;
}

} // namespace

TEST(FactoryRender, EveryFactoryPresetRendersTheSameBits)
{
    ASSERT_EQ(PRESET_BUNDLE_COUNT, 14);
    for (int i = 0; i < PRESET_BUNDLE_COUNT; ++i)
    {
        const juce::String name = tessmar_test::factory_preset_name(i);
        SCOPED_TRACE(name);
        const uint64_t h = render(i);
        const Expected* e = nullptr;
        for (const auto& x : kExpected)
            if (name == x.name)
                e = &x;
        EXPECT_NE(e, nullptr);
        if (e != nullptr)
        {
            EXPECT_EQ(h, e->hash) << std::hex << "now 0x" << h;
        }
    }
}
