// Block processing: the modulation scheduler's re-initialisation rules, the bar length, the stopped
// transport, and the default structure rendered end to end.
#include "chain_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace chain_test;

namespace
{

void set_knob(SG* g, float v)
{
    g->data->SG_GUI_POS_CURRENT_IN = g->data->SG_GUI_POS_CURRENT_OUT = g->data->SG_GUI_POS_FOLLOW_OUT = v;
}

} // namespace

TEST(BlockProcessing, ForcedReinitialisationsFollowTheCountdown)
{
    Root r(44100.0);
    ASSERT_TRUE(r.load_default());
    float l[64] = {}, rr[64] = {};
    r.block(l, rr, 64); // the start-up countdown
    while (r.root->REINIT_COUNT >= 0)
        r.block(l, rr, 64);
    r.root->REINIT_COUNT = 3;
    r.root->REINIT_TIMER = 0.0;
    std::vector<int> fired;
    int last = r.root->REINIT_COUNT;
    for (int b = 1; b <= 80; ++b)
    {
        r.block(l, rr, 64);
        if (r.root->REINIT_COUNT != last)
            fired.push_back(b);
        last = r.root->REINIT_COUNT;
    }
    EXPECT_EQ(fired, (std::vector<int> { 1, 13, 25, 37 }));
    EXPECT_EQ(r.root->REINIT_COUNT, -1);
}

TEST(BlockProcessing, BarLengthFromTempoAndMetre)
{
    struct Case
    {
        double bpm;
        int numerator;
        double bar;
    };
    const Case cases[] = {
        { 120.0, 4, 2.0 },         { 90.0, 4, 8.0 / 3.0 }, { 120.0, 7, 3.5 },
        { 120.0, 0, 0.5 },         { 120.0, 100, 32.0 },   { 0.0, 4, 32.0 }, // a zero tempo keeps the previous bar
        { std::nan(""), 4, 32.0 },
    };
    Root r;
    ASSERT_TRUE(r.load_default());
    float l[64] = {}, rr[64] = {};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, " << c.numerator);
        r.pos.bpm = c.bpm;
        r.pos.timeSigNumerator = c.numerator;
        r.pos.timeSigDenominator = 8;
        r.block(l, rr, 64);
        EXPECT_NEAR(r.root->BAR_SECONDS, c.bar, 1e-9);
        for (float v : l)
            ASSERT_TRUE(std::isfinite(v));
    }
}

// While stopped the volume stage still processes audio, and the parameters' nodes are still
// evaluated at the root.
TEST(BlockProcessing, StoppedTransportRules)
{
    Root r;
    // A volume effect whose "Level" follows a free structure generator.
    ASSERT_TRUE(r.load(kfx("SHO=\"1\"", effects({ effect(0, 6, 0, 0, 0), effect(1, 19) }) +
                                            structure(1, sg_el(0, 0, 0, -1, -1, "PA=\"50000\"")))));
    float l[64], rr[64];
    for (int b = 0; b < 400; ++b)
    {
        std::fill(l, l + 64, 0.5f);
        std::fill(rr, rr + 64, 0.5f);
        r.block(l, rr, 64, true);
    }
    EXPECT_LT(std::fabs(l[63]), 0.5f * 0.9f); // the level 0.5 applied
    SG_Processor* level = r.slot(0)->SG_PROC[0];
    ASSERT_NE(level, nullptr);
    EXPECT_FLOAT_EQ(level->values[0], 0.5f);
    set_knob(r.structure(0, 0), 0.25f);
    r.root->FORCE_REINIT = true;
    r.block(l, rr, 64, true);
    EXPECT_FLOAT_EQ(level->values[0], 0.25f);
}

// Ten seconds of a stereo sine at 120 bpm through the default structure: with "Activate Chaos on
// Level" on, the output level moves; switched off, it holds still.
TEST(BlockProcessing, LevelChaosMovesTheLevelOnlyWhileActivated)
{
    constexpr double rate = 48000.0;
    Root r(rate);
    ASSERT_TRUE(r.load_default());
    SG* activate = nullptr;
    for (SG* s : *r.root->SG_CHAIN)
        if (juce::String(s->data->SG_FINAL_LABEL).contains("Activate Chaos on Level"))
            activate = s;
    ASSERT_NE(activate, nullptr);

    const int total = int(10.0 * rate);
    const int half = total / 2;
    constexpr int window = 3200; // 50 sub-blocks, 67 ms
    std::vector<double> gain_db;
    double in_sq = 0.0, out_sq = 0.0;
    float l[64], rr[64];
    set_knob(activate, 1.0f);
    r.root->FORCE_REINIT = true;
    for (int done = 0; done < total; done += 64)
    {
        if (done == half)
        {
            set_knob(activate, 0.0f);
            r.root->FORCE_REINIT = true;
        }
        for (int i = 0; i < 64; ++i)
        {
            const double t = double(done + i) / rate;
            l[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * t));
            rr[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * t + 0.3));
            in_sq += double(l[i]) * l[i];
        }
        r.block(l, rr, 64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(rr[i]));
            out_sq += double(l[i]) * l[i];
        }
        if ((done + 64) % window == 0)
        {
            gain_db.push_back(10.0 * std::log10(out_sq / in_sq));
            in_sq = out_sq = 0.0;
        }
    }
    auto spread = [&](size_t from, size_t to)
    {
        const auto [lo, hi] = std::minmax_element(gain_db.begin() + long(from), gain_db.begin() + long(to));
        return *hi - *lo;
    };
    const size_t per_second = size_t(rate) / window;
    // On: the first five seconds (after the first second of settling) move by more than a decibel.
    EXPECT_GT(spread(per_second, 5 * per_second), 1.0);
    // Off: from half a second after the switch, the level does not move.
    EXPECT_LT(spread(5 * per_second + per_second / 2, gain_db.size()), 0.01);
}

// An open editor changes no result: the default structure rendered with and without it gives the
// same audio in every sub-block, playing, stopped and across tempo changes, and the main LFO, which
// no effect parameter reads while the chaos is off, keeps moving in both.
TEST(BlockProcessing, AnOpenEditorChangesNoResult)
{
    Root plain(48000.0), shown(48000.0);
    ASSERT_TRUE(plain.load_default());
    ASSERT_TRUE(shown.load_default());
    float l1[64], r1[64], l3[64], r3[64];
    for (int b = 0; b < 8000; ++b)
    {
        for (int i = 0; i < 64; ++i)
        {
            l1[i] = float(0.5 * std::sin(0.0577 * (b * 64 + i)));
            r1[i] = float(0.5 * std::sin(0.0411 * (b * 64 + i)));
        }
        const bool stopped = b >= 5000 && b < 6000;
        if (b == 3000)
            plain.pos.bpm = shown.pos.bpm = 93.0;
        std::copy(l1, l1 + 64, l3);
        std::copy(r1, r1 + 64, r3);
        plain.block(l1, r1, 64, stopped);
        shown.block(l3, r3, 64, stopped, true);
        ASSERT_EQ(std::memcmp(l1, l3, sizeof(l1)), 0) << b;
        ASSERT_EQ(std::memcmp(r1, r3, sizeof(r1)), 0) << b;
    }
    auto main_lfo = [](Root& r)
    {
        for (SG_Processor* p : *r.root->SG_PROC_CHAIN_LIST)
            if (p->sg != nullptr && p->sg->data->ID_LV == 36 && p->sg->data->ID_SG == 0)
                return p;
        return static_cast<SG_Processor*>(nullptr);
    };
    ASSERT_NE(main_lfo(plain), nullptr);
    EXPECT_EQ(std::memcmp(main_lfo(plain)->values, main_lfo(shown)->values, sizeof(float) * 65), 0);
}

// "Retime Rate" counts in bars: the "Thru" generator it drives runs locked to the host's bars, from
// a quarter of a cycle per bar at 0 to sixteen at 1 (a segment of its chaos walk lasts 8 to 16
// cycles). With the level chaos on, the walk moves the main LFO's morph between its three shapes: a
// fast and a slow setting give different levels, and the fast walk sweeps the morph further.
TEST(BlockProcessing, RetimeRateSetsTheChaosWalkInBars)
{
    constexpr double rate = 48000.0;
    struct Run
    {
        std::vector<float> out;
        double cycles_per_bar = 0.0;
        float morph_lo = 1.0f, morph_hi = 0.0f;
        float thru_lo = 1.0f, thru_hi = 0.0f;
    };
    auto render = [&](float retime, double seconds)
    {
        Root r(rate);
        EXPECT_TRUE(r.load_default());
        set_knob(r.structure(22, 0), 1.0f); // "Activate Chaos on Level"
        set_knob(r.structure(39, 0), retime);
        r.root->FORCE_REINIT = true;
        SG* lfo = r.structure(36, 0);
        SG* thru = r.structure(37, 0);
        Run run;
        float l[64], rr[64];
        for (int done = 0; done < int(seconds * rate); done += 64)
        {
            for (int i = 0; i < 64; ++i)
                l[i] = rr[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(done + i) / rate));
            r.block(l, rr, 64);
            run.out.insert(run.out.end(), l, l + 64);
            const float m = lfo->morph_position();
            run.morph_lo = std::min(run.morph_lo, m);
            run.morph_hi = std::max(run.morph_hi, m);
            const float t = thru->data->SG_GUI_POS_FOLLOW_OUT;
            run.thru_lo = std::min(run.thru_lo, t);
            run.thru_hi = std::max(run.thru_hi, t);
        }
        // 120 bpm in 4/4: a bar of 2 s.
        run.cycles_per_bar = thru->data->SG_LFO_PHASE_STEP * rate * 2.0;
        return run;
    };
    const struct
    {
        float retime;
        double cycles_per_bar;
    } kRates[] = { { 0.0f, 0.25 }, { 10.0f / 24.0f, 2.0 }, { 0.5f, 4.0 }, { 1.0f, 16.0 } };
    for (const auto& k : kRates)
    {
        SCOPED_TRACE(k.retime);
        EXPECT_NEAR(render(k.retime, 0.1).cycles_per_bar, k.cycles_per_bar, 1e-9);
    }

    const Run fast = render(1.0f, 12.0);
    const Run slow = render(10.0f / 24.0f, 12.0);
    ASSERT_EQ(fast.out.size(), slow.out.size());
    double diff = 0.0;
    for (size_t i = 0; i < fast.out.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(fast.out[i]) && std::isfinite(slow.out[i]));
        diff = std::max(diff, double(std::fabs(fast.out[i] - slow.out[i])));
    }
    EXPECT_GT(diff, 0.05);
    EXPECT_GT(fast.morph_hi - fast.morph_lo, 0.25f);
    EXPECT_GT(fast.morph_hi - fast.morph_lo, 4.0f * (slow.morph_hi - slow.morph_lo));
    // The walk is what the "Thru" generator publishes.
    EXPECT_GT(fast.thru_hi - fast.thru_lo, 0.25f);
}

// MIDI that an effect adds to the host block's buffer (a MIDI effect's output) is not MIDI from the
// host: the later sub-blocks of that host block keep the plain pass, where host MIDI brings the full
// re-initialisation to every sub-block of its block. A full pass stamps the bar length into every
// node's generator, so a stamp on an idle node shows which pass ran.
TEST(BlockProcessing, OnlyTheHostsMidiBringsTheFullPass)
{
    for (const bool from_host : { false, true })
    {
        SCOPED_TRACE(from_host ? "MIDI from the host" : "MIDI from an effect");
        Root r(44100.0);
        ASSERT_TRUE(r.load_default());
        float l[128] = {}, rr[128] = {};
        r.block(l, rr, 64);
        while (r.root->REINIT_COUNT >= 0)
            r.block(l, rr, 64);
        for (int i = 0; i < 4; ++i)
            r.block(l, rr, 64);
        ASSERT_GT(uint32_t(r.root->BLOCK_COUNTER) % 500u, 0u); // no periodic pass in the two below
        ASSERT_LT(uint32_t(r.root->BLOCK_COUNTER) % 500u, 498u);
        SG_Processor* idle = nullptr;
        for (SG_Processor* p : *r.root->SG_PROC_LIST)
            if (idle == nullptr && p != nullptr && !p->active && p->sg != nullptr && p->sg->data != nullptr)
                idle = p;
        ASSERT_NE(idle, nullptr);

        const auto cc = juce::MidiMessage::controllerEvent(1, 7, 100);
        auto sub_block = [&](int start)
        {
            std::fill(std::begin(r.trig), std::end(r.trig), 0);
            r.root->process_Stereo(false, &r.pos, l + start, rr + start, nullptr, nullptr, l + start, rr + start,
                                   r.trig, &r.sync_out, &r.offset_out, r.midi, start, 64, nullptr, &r.level_out, 0,
                                   false, 0.5f);
        };
        r.midi.clear();
        if (from_host)
            r.midi.addEvent(cc, 0);
        sub_block(0);
        if (!from_host)
            r.midi.addEvent(cc, 20); // sent by an effect in the first sub-block
        idle->sg->data->SG_SYNC_BAR_IN_SECOND = 123.0;
        sub_block(64);
        if (from_host)
            EXPECT_EQ(idle->sg->data->SG_SYNC_BAR_IN_SECOND, r.root->BAR_SECONDS);
        else
            EXPECT_EQ(idle->sg->data->SG_SYNC_BAR_IN_SECOND, 123.0);
        r.midi.clear();
    }
}

// The scheduler runs the evaluating nodes and copies the knobs of the nodes that only take their
// knob, skipping the nodes on which an evaluation would do nothing. A node list that outgrew the
// room taken for that schedule falls back to the plain walk (every node of the list called in
// order): one root of the default structure is made to do so with nodes that have no generator,
// and both roots must hold the same bits in every node and every sample, through knob moves (a
// -0 for a 0, a NaN, a switch that starts the chaos), tempo and transport changes and sub-blocks of
// 1, 16, 37 and 64 samples.
TEST(BlockProcessing, TheSchedulesKnobCopiesAndSkipsGiveThePlainWalksBits)
{
    Root fast(48000.0), plain(48000.0);
    ASSERT_TRUE(fast.load_default());
    ASSERT_TRUE(plain.load_default());
    const size_t nodes = plain.root->SG_PROC_LIST->size();
    for (size_t i = 0; i < nodes + 2; ++i)
        plain.root->SG_PROC_LIST->push_back(new SG_Processor(nullptr, plain.bezier.get()));

    // The knobs of the effect parameters that take nothing but their knob.
    auto knobs = [nodes](Root& r)
    {
        std::vector<SG*> v;
        for (size_t j = 0; j < nodes; ++j)
            if (SG_Processor* p = (*r.root->SG_PROC_LIST)[j]; p->knob_only)
                v.push_back(p->sg);
        return v;
    };
    const std::vector<SG*> kf = knobs(fast), kp = knobs(plain);
    ASSERT_EQ(kf.size(), kp.size());
    ASSERT_GT(kf.size(), 8u);
    auto chaos_switch = [](Root& r)
    {
        for (SG* s : *r.root->SG_CHAIN)
            if (juce::String(s->data->SG_FINAL_LABEL).contains("Activate Chaos on Level"))
                return s;
        return static_cast<SG*>(nullptr);
    };
    ASSERT_NE(chaos_switch(fast), nullptr);
    // Both poll the effects' activity on the same blocks: audio time, not the wall clock.
    uint32_t clock_ms = 0;
    fast.root->_block_clock_ms = plain.root->_block_clock_ms = &clock_ms;

    auto bits = [](float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    const int sizes[] = { 1, 16, 37, 64, 1, 1, 64, 16 };
    float l1[64], r1[64], l2[64], r2[64];
    int64_t at = 0;
    int copied_seen = 0;
    for (int b = 0; b < 3000; ++b)
    {
        const int n = sizes[b % 8];
        // Knob moves as host automation writes them, between sub-blocks, without a forced pass (but
        // marked as written, as every writer from outside the walk marks them).
        const size_t k = size_t(b / 7) % kf.size();
        const float v = b % 300 == 150   ? -0.0f
                        : b % 300 == 151 ? 0.0f
                        : b == 1200      ? NAN
                                         : float((b * 37) % 101) / 100.0f;
        if (b % 7 == 3)
        {
            kf[k]->data->SG_GUI_POS_CURRENT_IN = v;
            kp[k]->data->SG_GUI_POS_CURRENT_IN = v;
            fast.root->mark_generators_written();
            plain.root->mark_generators_written();
        }
        if (b == 1210)
        {
            kf[k]->data->SG_GUI_POS_CURRENT_IN = 0.5f;
            kp[k]->data->SG_GUI_POS_CURRENT_IN = 0.5f;
            fast.root->mark_generators_written();
            plain.root->mark_generators_written();
        }
        if (b == 600 || b == 2400)
            for (Root* r : { &fast, &plain })
            {
                chaos_switch(*r)->data->SG_GUI_POS_CURRENT_IN = b == 600 ? 1.0f : 0.0f;
                r->root->FORCE_REINIT = true;
            }
        if (b == 900)
            fast.pos.bpm = plain.pos.bpm = 87.0;
        if (b == 1800)
            fast.pos.timeSigNumerator = plain.pos.timeSigNumerator = 7;
        const bool stopped = b >= 1400 && b < 1700;
        fast.pos.isPlaying = plain.pos.isPlaying = !stopped;
        for (int i = 0; i < n; ++i)
        {
            l1[i] = l2[i] = float(0.5 * std::sin(0.0577 * double(at + i)));
            r1[i] = r2[i] = float(0.5 * std::sin(0.0411 * double(at + i)));
        }
        at += n;
        clock_ms = uint32_t(double(at) * 1000.0 / 48000.0);
        fast.block(l1, r1, n, stopped);
        plain.block(l2, r2, n, stopped);
        ASSERT_EQ(std::memcmp(l1, l2, sizeof(float) * size_t(n)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(r1, r2, sizeof(float) * size_t(n)), 0) << "block " << b;
        for (size_t j = 0; j < nodes; ++j)
        {
            const SG_Processor& x = *(*fast.root->SG_PROC_LIST)[j];
            const SG_Processor& y = *(*plain.root->SG_PROC_LIST)[j];
            ASSERT_EQ(x.per_sample, y.per_sample) << "block " << b << " node " << j;
            const int cnt = x.per_sample ? n + 1 : 1;
            for (int i = 0; i < cnt; ++i)
                ASSERT_EQ(bits(x.values[i]), bits(y.values[i])) << "block " << b << " node " << j << " value " << i;
            ASSERT_EQ(bits(x.in), bits(y.in)) << "block " << b << " node " << j;
            ASSERT_EQ(bits(x.out), bits(y.out)) << "block " << b << " node " << j;
            ASSERT_EQ(bits(x.follow), bits(y.follow)) << "block " << b << " node " << j;
            if (!x.active && x.knob_only && bits(x.values[0]) == bits(x.sg->data->SG_GUI_POS_CURRENT_IN))
                ++copied_seen;
        }
    }
    // The schedule did copy knobs (inactive parameters held their knobs' bits).
    EXPECT_GT(copied_seen, 0);
}
