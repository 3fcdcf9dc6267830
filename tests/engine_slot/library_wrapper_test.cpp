// The library-effect wrapper steps, on a probe effect: parameter events, the dry/wet law, the on/off
// fade, the dry gate and the members with steps of their own.
#include "RZ_MoogLpf.h"
#include "RZ_Wrapper.h"
#include "probe_plugin.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace
{

using probe::ProbePlugin;

// A parameter input with 65 values.
struct Input
{
    std::array<float, 65> v {};
    long ps = 0;

    explicit Input(float x = 0.0f) { set(x); }
    void set(float x)
    {
        v.fill(x);
        ps = 0;
    }
    template <typename F>
    void ramp(F f)
    {
        for (int i = 0; i < 65; ++i)
            v[static_cast<size_t>(i)] = f(i);
        ps = 1;
    }
    RZ_Pair pair() const { return RZ_Pair { v.data(), ps }; }
};

struct Block
{
    std::array<float, 64> l {};
    std::array<float, 64> r {};
    std::array<float, 64> in_l {};
    std::array<float, 64> in_r {};

    explicit Block(long& clock)
    {
        for (size_t i = 0; i < 64; ++i, ++clock)
        {
            in_l[i] = l[i] = 0.5f * std::sin(0.07f * static_cast<float>(clock));
            in_r[i] = r[i] = 0.4f * std::cos(0.05f * static_cast<float>(clock));
        }
    }
};

// A wrapper of three parameters around the probe.
struct Rig
{
    explicit Rig(RZ_Wrapper::Options o = {}, int nbr_param = 3)
        : w(probe::make, nbr_param, 44100.0, o)
        , p(probe::last())
        , params(static_cast<size_t>(nbr_param))
    {
        for (size_t i = 0; i < params.size(); ++i)
            params[i].set(0.1f * static_cast<float>(i + 1));
        dw.set(1.0f);
    }

    Block run(bool on, int n = 64)
    {
        Block b(clock);
        std::vector<RZ_Pair> pairs;
        for (const Input& in : params)
            pairs.push_back(in.pair());
        if (level.has_value())
            w.filter_with_level(b.l.data(), b.r.data(), pairs.data(), static_cast<int>(pairs.size()), level->pair(),
                                dw.pair(), on, n);
        else
            w.filter(b.l.data(), b.r.data(), pairs.data(), static_cast<int>(pairs.size()), dw.pair(), on, n);
        return b;
    }

    RZ_Wrapper w;
    ProbePlugin* p;
    std::vector<Input> params;
    Input dw;
    std::optional<Input> level; // the output-level path when set
    long clock = 0;
};

float wet(const ProbePlugin& p, float x)
{
    return p.gain * x + p.offset;
}

} // namespace

TEST(LibraryWrapper, EventsOnFirstBlockOnChangesAndPerSample)
{
    Rig rig;
    ASSERT_EQ(rig.p->resets.size(), 1u); // construction resets for blocks of 64
    EXPECT_EQ(rig.p->resets[0], 44100.0);

    rig.run(true);
    ASSERT_EQ(rig.p->blocks.size(), 1u);
    const auto& first = rig.p->last_events();
    ASSERT_EQ(first.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(first[static_cast<size_t>(i)].timestamp, 0);
        EXPECT_EQ(first[static_cast<size_t>(i)].index, i);
        EXPECT_FLOAT_EQ(first[static_cast<size_t>(i)].value, 0.1f * static_cast<float>(i + 1));
    }

    // Nothing changed: no event, the effect still runs.
    rig.run(true);
    EXPECT_EQ(rig.p->blocks.size(), 2u);
    EXPECT_TRUE(rig.p->last_events().empty());

    // One changed value and one per-sample input: one event each, the per-sample one with its first value
    // on every block even when that value did not change.
    rig.params[0].set(0.7f);
    rig.params[2].ramp([](int i) { return 0.2f + 0.01f * static_cast<float>(i); });
    rig.run(true);
    ASSERT_EQ(rig.p->last_events().size(), 2u);
    EXPECT_EQ(rig.p->last_events()[0].index, 0);
    EXPECT_FLOAT_EQ(rig.p->last_events()[0].value, 0.7f);
    EXPECT_EQ(rig.p->last_events()[1].index, 2);
    EXPECT_FLOAT_EQ(rig.p->last_events()[1].value, 0.2f);
    rig.run(true);
    ASSERT_EQ(rig.p->last_events().size(), 1u);
    EXPECT_EQ(rig.p->last_events()[0].index, 2);
    EXPECT_FLOAT_EQ(rig.w.get_last_sent(2), 0.2f);
}

TEST(LibraryWrapper, OffFromConstructionPassesInputAndStaysIdle)
{
    Rig rig;
    for (int b = 0; b < 4; ++b)
    {
        const Block out = rig.run(false);
        EXPECT_EQ(out.l, out.in_l);
        EXPECT_EQ(out.r, out.in_r);
    }
    EXPECT_TRUE(rig.p->blocks.empty());
    EXPECT_FALSE(rig.w.is_active());
}

TEST(LibraryWrapper, DryWetLaw)
{
    struct Case
    {
        float w;
        float wet_gain;
        float dry_gain;
    };
    const Case cases[] = { { 1.0f, 1.0f, 0.0f }, { 0.5f, 1.0f, 1.0f }, { 0.25f, 0.5f, 1.0f }, { 0.75f, 1.0f, 0.5f } };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.dw.set(c.w);
        for (int b = 0; b < 5; ++b) // past the 200-sample fade-in
            rig.run(true);
        const Block out = rig.run(true);
        for (size_t i = 0; i < 64; ++i)
        {
            const float x = out.in_l[i];
            EXPECT_NEAR(out.l[i], c.wet_gain * wet(*rig.p, x) + c.dry_gain * x, 1e-6f) << "w " << c.w << " i " << i;
        }
    }

    // Per sample: each sample with its own gains; all zero still runs the effect and gives the input.
    Rig rig;
    for (int b = 0; b < 5; ++b)
        rig.run(true);
    rig.dw.ramp([](int i) { return static_cast<float>(i) / 63.0f; });
    Block out = rig.run(true);
    for (size_t i = 0; i < 64; ++i)
    {
        const float w = static_cast<float>(i) / 63.0f;
        const float x = out.in_r[i];
        EXPECT_NEAR(out.r[i], std::min(2 * w, 1.0f) * wet(*rig.p, x) + std::min(2 - 2 * w, 1.0f) * x, 1e-6f);
    }
    const size_t ran = rig.p->blocks.size();
    rig.dw.ramp([](int) { return 0.0f; });
    out = rig.run(true);
    EXPECT_EQ(rig.p->blocks.size(), ran + 1);
    EXPECT_EQ(out.l, out.in_l);
}

TEST(LibraryWrapper, OnOffFadeTiming)
{
    Rig rig;
    rig.dw.set(1.0f);
    // Switching on: weight 0.005 at the first sample, +0.005 per sample, 1 from the 200th sample on.
    std::vector<float> weights;
    for (int b = 0; b < 4; ++b)
    {
        const Block out = rig.run(true);
        for (size_t i = 0; i < 64; ++i)
        {
            const float x = out.in_l[i];
            weights.push_back((out.l[i] - x) / (wet(*rig.p, x) - x));
        }
    }
    for (size_t i = 0; i < weights.size(); ++i)
        EXPECT_NEAR(weights[i], std::min(0.005f * static_cast<float>(i + 1), 1.0f), 1e-4f) << i;
    EXPECT_EQ(rig.w.get_fade_level(), 1.0f);

    // Switching off at full level: down by 0.005 per sample, 0 after 201 samples; the effect keeps running.
    weights.clear();
    for (int b = 0; b < 4; ++b)
    {
        const Block out = rig.run(false);
        for (size_t i = 0; i < 64; ++i)
        {
            const float x = out.in_l[i];
            weights.push_back((out.l[i] - x) / (wet(*rig.p, x) - x));
        }
    }
    for (size_t i = 0; i < 201; ++i)
        EXPECT_NEAR(weights[i], std::max(1.0f - 0.005f * static_cast<float>(i), 0.0f), 1e-4f) << i;
    EXPECT_FALSE(rig.w.is_active());
    const size_t ran = rig.p->blocks.size();
    const Block after = rig.run(false);
    EXPECT_EQ(after.l, after.in_l);
    EXPECT_EQ(rig.p->blocks.size(), ran);
}

TEST(LibraryWrapper, BackOnDuringFadeOutClimbsFromCurrentLevel)
{
    Rig rig;
    for (int b = 0; b < 4; ++b)
        rig.run(true);
    rig.run(false, 40); // level 1 - 40 x 0.005 = 0.8
    EXPECT_NEAR(rig.w.get_fade_level(), 0.8f, 1e-5f);
    const Block out = rig.run(true, 10);
    const float x = out.in_l[0];
    EXPECT_NEAR((out.l[0] - x) / (wet(*rig.p, x) - x), 0.8f, 1e-4f);
    EXPECT_NEAR(rig.w.get_fade_level(), 0.85f, 1e-5f);
}

TEST(LibraryWrapper, DryGateStopsBlocksAndHoldsTheFade)
{
    // With the gate: a one-value dry/wet of 0 leaves the block untouched, even mid-fade, and the fade
    // resumes from the same level.
    Rig rig;
    rig.run(true, 20); // level 0.105
    const float level = rig.w.get_fade_level();
    const size_t ran = rig.p->blocks.size();
    rig.dw.set(0.0f);
    rig.params[0].set(0.9f);
    for (int b = 0; b < 3; ++b)
    {
        const Block out = rig.run(true);
        EXPECT_EQ(out.l, out.in_l);
    }
    EXPECT_EQ(rig.p->blocks.size(), ran);
    EXPECT_EQ(rig.w.get_fade_level(), level);
    rig.dw.set(1.0f);
    rig.run(true, 1);
    ASSERT_EQ(rig.p->last_events().size(), 1u); // the change made meanwhile
    EXPECT_FLOAT_EQ(rig.p->last_events()[0].value, 0.9f);
    EXPECT_NEAR(rig.w.get_fade_level(), level + 0.005f, 1e-6f);

    // Switching on with a dry/wet of 0 raises the level to 0.005 and holds it there.
    Rig held;
    held.dw.set(0.0f);
    held.run(true);
    EXPECT_EQ(held.w.get_fade_level(), 0.005f);
    EXPECT_TRUE(held.w.is_active());
    EXPECT_TRUE(held.p->blocks.empty());

    // Without the gate the effect runs and the output is the input.
    RZ_Wrapper::Options o;
    o.dry_gate = false;
    Rig open(o);
    open.dw.set(0.0f);
    for (int b = 0; b < 5; ++b)
    {
        const Block out = open.run(true);
        for (size_t i = 0; i < 64; ++i)
            EXPECT_NEAR(out.l[i], out.in_l[i], 1e-6f);
    }
    EXPECT_EQ(open.p->blocks.size(), 5u);
}

TEST(LibraryWrapper, NonFiniteEffectOutputIsSilencedBeforeMixAndFade)
{
    // The effect's NaN and infinities become 0 before the dry/wet and the fade: what remains is the
    // dry share, crossfaded against the input while the effect fades in.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Rig rig;
        rig.p->offset = bad;
        rig.dw.set(0.75f); // wet 1, dry 0.5
        float f = 0.005f;
        for (int b = 0; b < 5; ++b)
        {
            const Block out = rig.run(true);
            for (size_t i = 0; i < 64; ++i)
            {
                const float x = out.in_l[i];
                EXPECT_NEAR(out.l[i], 0.5f * x * f + x * (1.0f - f), 1e-6f) << "block " << b << " i " << i;
                ASSERT_TRUE(std::isfinite(out.r[i]));
                f = std::min(f + 0.005f, 1.0f);
            }
        }
        rig.dw.ramp([](int i) { return static_cast<float>(i) / 63.0f; });
        const Block out = rig.run(true);
        for (size_t i = 0; i < 64; ++i)
        {
            const float w = static_cast<float>(i) / 63.0f;
            EXPECT_NEAR(out.r[i], std::min(2 - 2 * w, 1.0f) * out.in_r[i], 1e-6f) << i;
        }
    }
}

TEST(LibraryWrapper, NonFiniteEffectOutputClearsTheEffectOnceWithItsNextBlock)
{
    // A clear request, not a reset: the effect's memory goes without a new allocation, and it goes
    // once per block that came out broken, ahead of that block's parameter events.
    struct Case
    {
        const char* path;
        float dry_wet;
        bool level;
    };
    const Case cases[] = { { "unmixed", 1.0f, false }, { "mixed", 0.7f, false }, { "with output level", 0.7f, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Rig rig;
        rig.dw.set(c.dry_wet);
        if (c.level)
            rig.level.emplace(0.5f);
        rig.run(true);
        EXPECT_EQ(rig.p->blocks.back().clears, 0);
        rig.p->offset = std::numeric_limits<float>::quiet_NaN();
        rig.run(true);
        rig.run(true);
        rig.p->offset = 0.25f;
        rig.params[1].set(0.9f);
        rig.run(true);
        rig.run(true);
        const auto& b = rig.p->blocks;
        ASSERT_EQ(b.size(), 5u);
        EXPECT_EQ(b[1].clears, 0);
        EXPECT_EQ(b[2].clears, 1);
        EXPECT_EQ(b[3].clears, 1);
        EXPECT_EQ(b[4].clears, 0);
        ASSERT_EQ(b[3].events.size(), 1u);
        EXPECT_EQ(b[3].events[0].index, 1);
        EXPECT_EQ(rig.p->resets.size(), 1u); // construction only

        // Huge but finite output on both channels is neither silenced nor a reason to clear.
        rig.p->offset = 3e38f;
        const Block huge = rig.run(true);
        rig.run(true);
        EXPECT_EQ(b.back().clears, 0);
        EXPECT_TRUE(std::isfinite(huge.l[5]) && std::isfinite(huge.r[5]));
        EXPECT_GT(huge.l[5], 1e38f);
    }
}

TEST(LibraryWrapper, RateChangeKeepsFadeAndLastSent)
{
    Rig rig;
    for (int b = 0; b < 4; ++b)
        rig.run(true);
    rig.w.set_Samplerate(96000.0);
    ASSERT_EQ(rig.p->resets.size(), 2u);
    EXPECT_EQ(rig.p->resets.back(), 96000.0);
    EXPECT_EQ(rig.w.get_fade_level(), 1.0f);
    rig.run(true);
    EXPECT_TRUE(rig.p->last_events().empty());
}

TEST(LibraryWrapper, ResetOnSwitchOnOnlyFromSilence)
{
    RZ_Wrapper::Options o;
    o.reset_on_activate = true;
    Rig rig(o);
    rig.w.set_Samplerate(48000.0);
    rig.run(true);
    ASSERT_EQ(rig.p->resets.size(), 3u); // construction, rate, switch-on at the new rate
    EXPECT_EQ(rig.p->resets.back(), 48000.0);
    for (int b = 0; b < 4; ++b)
        rig.run(true);
    rig.run(false);
    rig.run(true); // still fading out: no reset
    EXPECT_EQ(rig.p->resets.size(), 3u);
    for (int b = 0; b < 5; ++b)
        rig.run(false);
    rig.run(true);
    EXPECT_EQ(rig.p->resets.size(), 4u);
}

TEST(LibraryWrapper, InputLimitAndOutputLevel)
{
    RZ_Wrapper::Options o;
    o.limit_input = true;
    RZ_Wrapper w(probe::make, 4, 44100.0, o);
    ProbePlugin* p = probe::last();
    Input params[4] = { Input(0.1f), Input(0.2f), Input(0.3f), Input(0.4f) };
    RZ_Pair pairs[4] = { params[0].pair(), params[1].pair(), params[2].pair(), params[3].pair() };
    Input level(1.0f);
    Input dw(0.5f);

    // Off and faded out: the block passes unlimited.
    float l[64], r[64];
    std::fill(l, l + 64, 1.5f);
    std::fill(r, r + 64, -1.5f);
    w.filter_with_level(l, r, pairs, 4, level.pair(), dw.pair(), false, 64);
    EXPECT_EQ(l[10], 1.5f);

    for (int b = 0; b < 5; ++b)
    {
        std::fill(l, l + 64, 1.5f);
        std::fill(r, r + 64, -1.5f);
        w.filter_with_level(l, r, pairs, 4, level.pair(), dw.pair(), true, 64);
    }
    EXPECT_EQ(p->max_abs_in.back(), 1.0f);
    EXPECT_NEAR(l[63], wet(*p, 1.0f) + 1.0f, 1e-6f); // the dry share is limited too
    EXPECT_NEAR(r[63], wet(*p, -1.0f) - 1.0f, 1e-6f);

    // A level of 0 silences the wet path only; 0.5 halves it.
    const std::pair<float, float> levels[] = { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 2.0f, 1.0f } };
    for (const auto& [g, factor] : levels)
    {
        level.set(g);
        std::fill(l, l + 64, 0.5f);
        std::fill(r, r + 64, 0.5f);
        w.filter_with_level(l, r, pairs, 4, level.pair(), dw.pair(), true, 64);
        EXPECT_NEAR(l[5], factor * wet(*p, 0.5f) + 0.5f, 1e-6f) << g;
    }
}

TEST(LibraryWrapper, CompexGainModeRampsAndLeavesTheCompressorIdle)
{
    RZ_Cpx w(probe::make, 7, 44100.0);
    ProbePlugin* p = probe::last();
    Input gain(0.5f);
    Input dw(1.0f);
    float l[64], r[64];
    auto run = [&](bool on)
    {
        std::fill(l, l + 64, 0.01f);
        std::fill(r, r + 64, -0.01f);
        w.filter_Gain(l, r, gain.pair(), dw.pair(), on, 64);
    };
    for (int b = 0; b < 4; ++b)
        run(true);
    EXPECT_NEAR(l[63], 0.01f, 1e-7f); // 0 dB
    EXPECT_TRUE(p->blocks.empty());

    // To +36 dB linearly over 441 samples.
    gain.set(1.0f);
    std::vector<float> g;
    for (int b = 0; b < 8; ++b)
    {
        run(true);
        for (int i = 0; i < 64; ++i)
            g.push_back(l[i] / 0.01f);
    }
    const float top = std::pow(10.0f, 1.8f);
    for (size_t i = 0; i < 441; ++i)
        EXPECT_NEAR(g[i], 1.0f + (top - 1.0f) * static_cast<float>(i + 1) / 441.0f, 1e-3f * top) << i;
    EXPECT_NEAR(g[441], top, 1e-3f);
    EXPECT_NEAR(g.back(), top, 1e-3f);
    gain.set(0.0f);
    for (int b = 0; b < 10; ++b)
        run(true);
    EXPECT_NEAR(l[0] / 0.01f, std::pow(10.0f, -1.8f), 1e-6f);
    EXPECT_TRUE(p->blocks.empty());

    // A rate change puts the gain back to 1; the next gain-only block ramps again, in 480 steps.
    w.set_Samplerate(48000.0);
    EXPECT_EQ(w.get_current_gain(), 1.0f);
    run(true);
    EXPECT_NEAR(l[0] / 0.01f, 1.0f + (std::pow(10.0f, -1.8f) - 1.0f) / 480.0f, 1e-5f);

    // The compressor continues with only what changed.
    Input params[7];
    RZ_Pair pairs[7];
    for (int i = 0; i < 7; ++i)
    {
        params[i].set(0.5f);
        pairs[i] = params[i].pair();
    }
    w.filter_Compex(l, r, pairs, dw.pair(), true, 64);
    EXPECT_EQ(p->last_events().size(), 7u);
    w.filter_Compex(l, r, pairs, dw.pair(), true, 64);
    EXPECT_TRUE(p->last_events().empty());
}

TEST(LibraryWrapper, SpectralFreezeSplitsAtRisingFreezeEdges)
{
    struct Case
    {
        const char* name;
        int edge0;  // rising edge of parameter 0 (-1: none, 0: high from the start)
        int edge2;  // rising edge of parameter 2
        bool fall0; // parameter 0 falls again before the end
        std::vector<int> pieces;
    };
    const Case cases[] = {
        { "one edge", 40, -1, false, { 40, 24 } },    { "two edges", 40, 10, false, { 10, 30, 24 } },
        { "rise and fall", 40, -1, true, { 64 } },    { "high at 0", 0, -1, false, { 64 } },
        { "same sample", 20, 20, false, { 20, 44 } },
    };
    for (const Case& c : cases)
    {
        RZ_SpectralFreeze w(probe::make, 14, 44100.0);
        ProbePlugin* p = probe::last();
        p->offset = 0.0f;
        p->gain = 1.0f;
        Input params[13];
        for (int i = 0; i < 13; ++i)
            params[i].set(0.3f);
        auto edge = [](Input& in, int k, bool fall)
        {
            if (k < 0)
                in.set(0.0f);
            else
                in.ramp([k, fall](int i) { return i >= k && !(fall && i > 50) ? 1.0f : 0.0f; });
        };
        edge(params[0], c.edge0, c.fall0);
        edge(params[2], c.edge2, false);
        RZ_Pair pairs[13];
        for (int i = 0; i < 13; ++i)
            pairs[i] = params[i].pair();
        Input radius(0.25f), dw(1.0f), on(1.0f);
        float l[64], r[64];
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = 0.125f;
        w.filter_SpectralFreeze(l, r, pairs, radius.pair(), dw.pair(), on.pair(), 64);

        std::vector<int> got;
        for (const auto& b : p->blocks)
            got.push_back(b.n);
        EXPECT_EQ(got, c.pieces) << c.name;
        // Each piece starts with its own first values: the freeze is on in the piece that starts at the edge.
        if (c.pieces.size() == 2 && c.edge0 > 0)
        {
            bool found = false;
            for (const auto& e : p->blocks[1].events)
                found = found || (e.index == 0 && e.value == 1.0f);
            EXPECT_TRUE(found) << c.name;
        }
        // The radius goes once, as parameter 13.
        int radius_events = 0;
        for (const auto& b : p->blocks)
            for (const auto& e : b.events)
                radius_events += e.index == 13 ? 1 : 0;
        EXPECT_EQ(radius_events, 1) << c.name;
    }

    // Fully wet and faded in: twice the effect's output.
    RZ_SpectralFreeze w(probe::make, 14, 44100.0);
    ProbePlugin* p = probe::last();
    Input params[13];
    RZ_Pair pairs[13];
    for (int i = 0; i < 13; ++i)
        pairs[i] = params[i].pair();
    Input radius(0.0f), dw(1.0f), on(1.0f);
    float l[64], r[64];
    for (int b = 0; b < 5; ++b)
    {
        std::fill(l, l + 64, 0.1f);
        std::fill(r, r + 64, 0.1f);
        w.filter_SpectralFreeze(l, r, pairs, radius.pair(), dw.pair(), on.pair(), 64);
    }
    EXPECT_NEAR(l[0], 2.0f * wet(*p, 0.1f), 1e-6f);
}

// ---- ladder ---------------------------------------------------------------------------------------

namespace
{

struct Ladder
{
    Ladder()
        : w(probe::make, 10, 44100.0)
        , p(probe::last())
    {
        p->gain = 1.0f;
        p->offset = 0.0f;
        for (int i = 0; i < 10; ++i)
            in[i].set(0.5f);
        in[9].set(0.5f); // gain of mode 10
    }

    std::array<float, 64> run(int mode, bool on, float x = 0.3f, int n = 64)
    {
        RZ_Pair pairs[10];
        for (int i = 0; i < 10; ++i)
            pairs[i] = in[i].pair();
        std::array<float, 64> l {}, r {};
        for (int i = 0; i < n; ++i)
            l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = x;
        w.filter_MoogLpf(l.data(), r.data(), mode, pairs, linear, dw.pair(), on, n);
        return l;
    }

    // The value of parameter `index` in the last block's events, NAN when not sent.
    float sent(int index) const
    {
        float v = NAN;
        for (const auto& e : p->last_events())
            if (e.index == index && std::isnan(v))
                v = e.value;
        return v;
    }

    RZ_MoogLpf w;
    ProbePlugin* p;
    Input in[10]; // inputs 1 .. 10
    Input dw { 1.0f };
    bool linear = false;
};

} // namespace

TEST(LadderWrapper, ModeFromKnobValue)
{
    const std::pair<float, int> cases[] = { { 0.04f, 0 }, { 0.05f, 1 }, { 0.449f, 4 }, { 0.94f, 9 }, { 0.95f, 10 },
                                            { 1.0f, 10 }, { 3.0f, 10 }, { -0.2f, 0 },  { 0.0f, 0 },  { NAN, 0 } };
    for (const auto& [v, m] : cases)
        EXPECT_EQ(RZ_MoogLpf::mode_from_value(v), m) << v;
}

TEST(LadderWrapper, CutoffCurve)
{
    const std::pair<float, float> cases[] = { { 0.5f, 0.65715f },   { 1.0f, 0.94398f },   { 2.0f, 0.94398f },
                                              { 0.005f, 0.03508f }, { 0.0f, 0.0f },       { -1.0f, 0.0f },
                                              { 0.1f, 0.45407f },   { 0.905f, 0.858235f } };
    for (const auto& [v, y] : cases)
        EXPECT_NEAR(RZ_MoogLpf::shape_cutoff(v), y, 2e-5f) << v;
    // Steep first tenth, then nearly straight; never falling.
    for (int i = 0; i < 1000; ++i)
        EXPECT_LE(RZ_MoogLpf::shape_cutoff(i / 1000.0f), RZ_MoogLpf::shape_cutoff((i + 1) / 1000.0f));

    // What reaches the effect: shaped, or unchanged with the linear law.
    for (const bool linear : { false, true })
    {
        Ladder lad;
        lad.linear = linear;
        lad.in[1].set(0.5f);
        lad.run(0, true);
        EXPECT_NEAR(lad.sent(2), linear ? 0.5f : 0.65715f, 2e-5f);
        lad.in[1].set(1.0f);
        lad.run(0, true);
        EXPECT_NEAR(lad.sent(2), linear ? 1.0f : 0.94398f, 2e-5f);
    }
}

TEST(LadderWrapper, StagingFmSwitchesAndFirstFadeIn)
{
    Ladder lad;
    lad.in[4].set(0.9f); // side-chain FM on
    lad.in[6].set(0.9f); // self-FM on
    lad.in[7].set(0.9f); // self-FM amplitude
    const auto out = lad.run(2, true);
    EXPECT_FLOAT_EQ(lad.sent(0), 2.0f / 9.0f);
    EXPECT_EQ(lad.sent(5), 0.0f);
    EXPECT_EQ(lad.sent(7), 0.0f);
    EXPECT_EQ(lad.sent(8), 0.0f);
    EXPECT_EQ(lad.p->last_events().size(), 10u);
    EXPECT_EQ(lad.p->blocks[0].first_in_l, 0.3f * 0.02f);
    // The slot's arrays keep their values.
    EXPECT_EQ(lad.in[6].v[0], 0.9f);
    EXPECT_EQ(lad.in[7].v[0], 0.9f);
    // First block: mode fade-in (i + 1) / n under the on/off fade; identity effect, so the wet is the input.
    for (size_t i = 0; i < 64; ++i)
    {
        const float f = 0.005f * static_cast<float>(i + 1);
        const float g = static_cast<float>(i + 1) / 64.0f;
        EXPECT_NEAR(out[i], f * 0.3f * g + (1 - f) * 0.3f, 1e-6f) << i;
    }
    lad.run(2, true);
    EXPECT_TRUE(lad.p->last_events().empty());
}

TEST(LadderWrapper, GainModeLeavesTheFilterIdle)
{
    const std::pair<float, float> cases[] = { { 0.5f, 0.5f }, { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 1.5f, 1.0f } };
    for (const auto& [g, factor] : cases)
    {
        Ladder lad;
        lad.in[9].set(g);
        for (int b = 0; b < 5; ++b)
            lad.run(10, true);
        const auto out = lad.run(10, true);
        EXPECT_NEAR(out[20], factor * 0.3f, 1e-6f) << g;
        EXPECT_TRUE(lad.p->blocks.empty());
    }

    // Leaving mode 10 sends only what differs from what was last sent.
    Ladder lad;
    lad.run(0, true);
    lad.run(0, true);
    lad.run(10, true); // mode 0 fades out
    lad.run(10, true);
    lad.in[2].set(0.8f); // resonance, changed while in mode 10
    lad.run(10, true);
    const size_t ran = lad.p->blocks.size();
    lad.run(3, true);
    lad.run(3, true);
    ASSERT_EQ(lad.p->blocks.size(), ran + 1); // the fade-out block of mode 10 runs no filter
    const auto& ev = lad.p->last_events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].index, 0);
    EXPECT_FLOAT_EQ(ev[0].value, 3.0f / 9.0f);
    EXPECT_EQ(ev[1].index, 3);
}

TEST(LadderWrapper, ModeChangeCrossfadesOverTwoBlocks)
{
    Ladder lad;
    for (int b = 0; b < 5; ++b)
        lad.run(0, true);
    const int n = 48;
    auto out = lad.run(4, true, 0.3f, n);
    EXPECT_TRUE(lad.p->last_events().empty());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], 0.3f * std::max(1.0f - static_cast<float>(i + 1) / n, 0.0f), 1e-6f);
    EXPECT_EQ(out[static_cast<size_t>(n - 1)], 0.0f);
    EXPECT_TRUE(lad.w.get_fade_in_pending());

    out = lad.run(4, true, 0.3f, n);
    EXPECT_FLOAT_EQ(lad.sent(0), 4.0f / 9.0f);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], 0.3f * static_cast<float>(i + 1) / n, 1e-6f);
    out = lad.run(4, true, 0.3f, n);
    EXPECT_NEAR(out[0], 0.3f, 1e-6f);

    // A second change while the fade-in is pending: adopted at once, one silent block.
    lad.run(1, true);
    out = lad.run(6, true);
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_EQ(lad.w.get_last_mode(), 6);
    EXPECT_TRUE(lad.w.get_fade_in_pending());
}

TEST(LadderWrapper, ModeChangeWhileOffLeavesTheSoundAlone)
{
    Ladder lad;
    for (int m : { 0, 4, 7, 2 })
    {
        const auto out = lad.run(m, false);
        for (float v : out)
            EXPECT_EQ(v, 0.3f);
    }
    EXPECT_TRUE(lad.p->blocks.empty());
    EXPECT_EQ(lad.w.get_last_mode(), 2);
    const size_t resets = lad.p->resets.size();
    lad.run(2, true);
    EXPECT_EQ(lad.p->resets.size(), resets + 1); // switched on from silence: the filter is reset
    EXPECT_FLOAT_EQ(lad.sent(0), 2.0f / 9.0f);
}

TEST(LadderWrapper, CutoffJumpSendsASecondEvent)
{
    struct Case
    {
        bool linear;
        float to;
        size_t events;
    };
    const Case cases[] = { { true, 0.7f, 2 }, { true, 0.5f, 1 }, { false, 0.7f, 1 } };
    for (const Case& c : cases)
    {
        Ladder lad;
        lad.linear = c.linear;
        lad.in[1].set(0.2f);
        lad.run(0, true);
        lad.in[1].ramp([&](int i) { return 0.2f + (c.to - 0.2f) * static_cast<float>(i) / 63.0f; });
        lad.run(0, true);
        std::vector<probe::Event> cut;
        for (const auto& e : lad.p->last_events())
            if (e.index == 2)
                cut.push_back(e);
        ASSERT_EQ(cut.size(), c.events) << c.to;
        EXPECT_EQ(cut[0].timestamp, 0);
        if (c.events == 2)
        {
            EXPECT_EQ(cut[1].timestamp, 63);
            EXPECT_NEAR(cut[1].value, c.to, 1e-6f);
            EXPECT_EQ(lad.p->last_events().back().index, 2); // sorted last
            EXPECT_FLOAT_EQ(lad.w.get_last_sent(2), 0.2f);
        }
    }
}

TEST(LadderWrapper, PerSampleDryWetOfZeroStopsTheBlock)
{
    Ladder lad;
    lad.dw.ramp([](int) { return 0.0f; });
    const auto out = lad.run(0, true);
    for (float v : out)
        EXPECT_EQ(v, 0.3f);
    EXPECT_TRUE(lad.p->blocks.empty());
}

TEST(LibraryWrapper, GateExchangeBlockIsAPlainGateOnEveryBlock)
{
    RZ_Wrapper::Options o;
    o.gate_exchange = true;
    Rig rig(o, 9);
    rig.p->read_gate_list = true;
    for (int b = 0; b < 3; ++b)
        rig.run(true);
    ASSERT_EQ(rig.p->gate_null.size(), 3u);
    for (bool n : rig.p->gate_null)
        EXPECT_TRUE(n); // no listening outputs
    // Written back by the gate in the block before, set again before this one.
    const auto& x = rig.p->exchange_in;
    ASSERT_EQ(x.size(), 64u);
    for (int b = 0; b < 8; ++b)
    {
        EXPECT_EQ(x[static_cast<size_t>(b)], 8.0f) << b;      // link target outside the bands
        EXPECT_EQ(x[static_cast<size_t>(8 + b)], 0.5f) << b;  // link mode: none
        EXPECT_EQ(x[static_cast<size_t>(16 + b)], 0.0f) << b; // not bypassed
        EXPECT_EQ(x[static_cast<size_t>(40 + b)], 0.0f) << b; // not soloed
    }
    EXPECT_EQ(x[48], 0.0f); // not inverted
    EXPECT_EQ(x[49], 1.0f); // full amount
    EXPECT_EQ(x[50], 0.0f); // no noise listening
    EXPECT_EQ(x[52], 0.0f); // no band listening
}
