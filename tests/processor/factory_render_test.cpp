// Every factory preset rendered through the processor with a fixed input, a mix of host block sizes
// and a note now and then: the output's bits must stay what they were when the table below was
// taken. Any change to the evaluation or the effects that moves a single bit of any preset shows
// here (the table holds for this compiler and these flags: a different toolchain may round apart).
#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "curve_fixtures.h"
#include "factory_render.h"
#include "node_state.h"
#include "root_engine.h"

#include <gtest/gtest.h>

namespace
{

struct Expected
{
    const char* name;
    uint64_t hash;
};

// Taken from the processor before its evaluation was made faster (the first half second retaken
// when the start-up crossfade's two shares came to sum to one; the chaos and gauge presets retaken
// when the gauge came to run a sine in bars, the level amplitude to scale the chaos around the
// middle and the main LFO's shapes, slides and walk rates to change without leaning to a side; and
// again when the chaos walk came to one step per sample, seeded from the song position at every
// start, and the joins between blocks came to the engine's 64-sample grid).
const Expected kExpected[] = {
    { "INIT", 0x2a650b6f619c2e57ull },
    { "CHAOS FAST Level 1dB", 0x9eaf94218ed26018ull },
    { "CHAOS FAST Level 2dB", 0x7eb92e1027b8de2dull },
    { "CHAOS FAST Level 3dB", 0xc0cda1bca4d799a9ull },
    { "CHAOS FAST Level 6dB", 0x2197732cab38511bull },
    { "CHAOS FAST Pan Power", 0xa4f8547c7ad21754ull },
    { "CHAOS MIDI", 0x2a650b6f619c2e57ull },
    { "CHAOS SLOW Level 1dB", 0xf2779d01dc296224ull },
    { "CHAOS SLOW Level 2dB", 0xd9c4399979c1cf27ull },
    { "CHAOS SLOW Level 3dB", 0x4aecd25dcbcf55caull },
    { "CHAOS SLOW Level 6dB", 0x14a8ec9eb2f0e849ull },
    { "CHAOS SLOW Pan Power", 0x7522a8c8684950deull },
    { "GAUGE TEST 3dB", 0xe9346dfd9bce0f5dull },
    { "GAUGE TEST 6dB", 0xd1d935ee7636244aull },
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

// Taken from an evaluation that runs every node the effect parameters reach in every sub-block
// (the first half second retaken with the start-up crossfade's shares summing to one; every preset
// retaken with the gauge, level amplitude and chaos data above, and with the chaos walk as above).
const Expected kExpectedWithChanges[] = {
    { "INIT", 0x1ce11e74589c2923ull },
    { "CHAOS FAST Level 1dB", 0xc3e3c1a52b56f6d3ull },
    { "CHAOS FAST Level 2dB", 0xcd12f668789290caull },
    { "CHAOS FAST Level 3dB", 0x8ef118f93a12c50dull },
    { "CHAOS FAST Level 6dB", 0x4b0848af4753b0a9ull },
    { "CHAOS FAST Pan Power", 0x123965967d4808ull },
    { "CHAOS MIDI", 0x7371fd5eb3979578ull },
    { "CHAOS SLOW Level 1dB", 0xcae1057aef2f07eull },
    { "CHAOS SLOW Level 2dB", 0xc425ee2a1c31c443ull },
    { "CHAOS SLOW Level 3dB", 0x3a23569d92d50b5bull },
    { "CHAOS SLOW Level 6dB", 0xaadc5bd3c00dda1bull },
    { "CHAOS SLOW Pan Power", 0xd58282268dd1c5cfull },
    { "GAUGE TEST 3dB", 0xb266576488c3e47ull },
    { "GAUGE TEST 6dB", 0x4247a153b6f8777full },
};

Engine_FX_Chain* root_of(KALPAudioProcessor& p)
{
    return static_cast<tessmar::RootEngine*>(p.get_engine())->root();
}

// What the editor sends after a knob move: the engine re-initialises the evaluation.
void wake_knob_refresh(KALPAudioProcessor& p)
{
    auto* post = new POST_RECORD();
    post->flag = 1;
    post->code = PostCode::wake_knob_refresh;
    ASSERT_TRUE(p.editor_to_engine_ring().push(post));
}

void set_param(KALPAudioProcessor& p, const juce::String& name, float v)
{
    for (auto* q : p.getParameters())
        if (q->getName(100) == name)
        {
            q->setValueNotifyingHost(v);
            return;
        }
    ADD_FAILURE() << name;
}

// Plays the preset, moves a knob in the editor at 0.5 s and switches the level and pan chaos on
// at 1 s, as a user does; hashes the audio and every effect parameter's value of every sub-block.
uint64_t render_with_changes(int index)
{
    tessmar_test::FactoryRig rig(index, 64);
    EXPECT_TRUE(rig.loaded);
    uint64_t h = 1469598103934665603ull;
    const int blocks = int(2.0 * rig.rate) / 64;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == blocks / 4)
            wake_knob_refresh(*rig.processor);
        if (b == blocks / 2)
        {
            set_param(*rig.processor, "Tess Level", 1.0f);
            set_param(*rig.processor, "Tess Pan", 1.0f);
            wake_knob_refresh(*rig.processor);
        }
        rig.block(64);
        h = tessmar_test::hash_block(h, rig.buffer);
        for (const SG_Processor* p : *root_of(*rig.processor)->SG_PROC_LIST)
        {
            uint32_t bits;
            std::memcpy(&bits, &p->values[0], sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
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

// Generators that nothing reads for a while (the level and pan chaos switched off) are read again
// after a re-initialisation or when the chaos is switched on: they must have run all along.
TEST(FactoryRender, KnobMovesAndSwitchesMidPlayRenderTheSameBits)
{
    for (const auto& x : kExpectedWithChanges)
    {
        SCOPED_TRACE(x.name);
        const int index = tessmar_test::factory_preset_index(x.name);
        ASSERT_GE(index, 0);
        EXPECT_EQ(render_with_changes(index), x.hash) << std::hex << "now 0x" << render_with_changes(index);
    }
}

namespace
{

using tessmar_test::same_node_state;

// After the same host block in both rigs, `b` computing every value: the same sound, the same values
// of every effect parameter and the same state of every node.
::testing::AssertionResult same_block(const tessmar_test::FactoryRig& a, const tessmar_test::FactoryRig& b)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.buffer.getNumSamples(); ++i)
            if (tessmar_test::float_bits(a.buffer.getSample(ch, i)) !=
                tessmar_test::float_bits(b.buffer.getSample(ch, i)))
                return ::testing::AssertionFailure() << "sample " << i;
    const Engine_FX_Chain* ra = root_of(*a.processor);
    const Engine_FX_Chain* rb = root_of(*b.processor);
    for (size_t i = 0; i < ra->SG_PROC_LIST->size(); ++i)
        if (auto same = same_node_state(*(*ra->SG_PROC_LIST)[i], *(*rb->SG_PROC_LIST)[i], true); !same)
            return same << ", parameter " << i;
    if (ra->SG_PROC_ORDER.size() != rb->SG_PROC_ORDER.size())
        return ::testing::AssertionFailure() << "node count";
    for (size_t i = 0; i < ra->SG_PROC_ORDER.size(); ++i)
        if (auto same = same_node_state(*ra->SG_PROC_ORDER[i], *rb->SG_PROC_ORDER[i], false); !same)
            return same << ", node " << i;
    return ::testing::AssertionSuccess();
}

} // namespace

// A node whose values only reach a crossfade held at its other input, or a morph position, computes
// only the values that are read; the walk, the phases and the followers behind it go on as if it
// computed them all. Against the plain evaluation (every node computes every value), with the
// level and pan chaos switched on mid-play and off again, knob moves, notes and host blocks of
// every size: the same sound, the same effect parameter values, and every node and generator in
// the same state after every host block.
TEST(FactoryRender, ValuesNothingReadsAreLeftOutWithTheSameSoundAndState)
{
    static const int sizes[] = { 64, 1, 16, 200, 37, 512, 64, 33, 128, 3, 333, 64, 31, 32 };
    for (int index = 0; index < PRESET_BUNDLE_COUNT; ++index)
    {
        SCOPED_TRACE(tessmar_test::factory_preset_name(index));
        tessmar_test::FactoryRig a(index), b(index);
        root_of(*b.processor)->set_every_value(true);
        // The chaos seeds each instance draws at start-up, made the same.
        for (tessmar_test::FactoryRig* r : { &a, &b })
        {
            juce::Random seeds(7);
            static_cast<tessmar::RootEngine*>(r->processor->get_engine())->randomise_chaos_seeds(seeds);
        }
        // A knob moved at 0.5 s, both chaos switches on at 1 s and off again at 2 s.
        const int64_t second = int64_t(a.rate);
        const int64_t moves[] = { second / 2, second, 2 * second };
        size_t next_move = 0;
        for (size_t k = 0; a.at < 3 * second; ++k)
        {
            const bool move = next_move < std::size(moves) && a.at >= moves[next_move];
            for (tessmar_test::FactoryRig* r : { &a, &b })
            {
                if (move && next_move > 0)
                {
                    const float v = next_move == 1 ? 1.0f : 0.0f;
                    set_param(*r->processor, "Tess Level", v);
                    set_param(*r->processor, "Tess Pan", v);
                }
                if (move)
                    wake_knob_refresh(*r->processor);
                r->block(sizes[k % std::size(sizes)], k % 41 == 20 ? int(k * 37 % 128) : -1);
            }
            if (move)
                ++next_move;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < a.buffer.getNumSamples(); ++i)
                    ASSERT_EQ(tessmar_test::float_bits(a.buffer.getSample(ch, i)),
                              tessmar_test::float_bits(b.buffer.getSample(ch, i)))
                        << "block " << k << " sample " << i;
            const Engine_FX_Chain* ra = root_of(*a.processor);
            const Engine_FX_Chain* rb = root_of(*b.processor);
            ASSERT_EQ(ra->SG_PROC_LIST->size(), rb->SG_PROC_LIST->size());
            for (size_t i = 0; i < ra->SG_PROC_LIST->size(); ++i)
                ASSERT_TRUE(same_node_state(*(*ra->SG_PROC_LIST)[i], *(*rb->SG_PROC_LIST)[i], true))
                    << "block " << k << " parameter " << i;
            ASSERT_EQ(ra->SG_PROC_ORDER.size(), rb->SG_PROC_ORDER.size());
            for (size_t i = 0; i < ra->SG_PROC_ORDER.size(); ++i)
                ASSERT_TRUE(same_node_state(*ra->SG_PROC_ORDER[i], *rb->SG_PROC_ORDER[i], false))
                    << "block " << k << " node " << i;
        }
    }
}

// A follower of which only the ends are read takes only the ends of the time-driven curve it
// follows, with a bound on how far the curve's neighbouring values lie apart: while that is below
// the follower's step, every step lands on its target. Against the plain evaluation: INIT as
// authored (its level chaos follower sits on a slow curve), and with that curve made one segment
// that starts flat and ends steeper than the follower can keep up with, at its authored rate and
// at its fastest, so that a block may begin on the curve and leave it.
TEST(FactoryRender, AFollowerTakesTheEndsOfACurveSlowerThanItsStepWithTheSameState)
{
    struct Row
    {
        const char* name;
        bool steep;
        bool fastest;
    };
    static const Row rows[] = {
        { "as authored", false, false },
        { "a steep end", true, false },
        { "a steep end at the fastest rate", true, true },
    };
    // Host blocks that come back to the engine's 64-sample grid, where the ends alone are read.
    static const int sizes[] = { 64, 128, 1, 63, 64, 512, 16, 48, 64, 200, 56, 64, 37, 27 };
    const int init = tessmar_test::factory_preset_index("INIT");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        tessmar_test::FactoryRig a(init, 64), b(init, 64);
        root_of(*b.processor)->set_every_value(true);
        for (tessmar_test::FactoryRig* r : { &a, &b })
            for (int k = 0; k < 100; ++k)
                r->block(64);
        // The curve a follower asked for its ends and step, the same node in both.
        const Engine_FX_Chain* ra = root_of(*a.processor);
        size_t curve = ra->SG_PROC_ORDER.size();
        for (size_t i = 0; i < ra->SG_PROC_ORDER.size(); ++i)
            if (ra->SG_PROC_ORDER[i]->need_all == SG_Processor::NEED_ENDS_AND_STEP)
                curve = i;
        ASSERT_LT(curve, ra->SG_PROC_ORDER.size());
        for (tessmar_test::FactoryRig* r : { &a, &b })
        {
            Engine_FX_Chain& root = *root_of(*r->processor);
            SG* g = root.SG_PROC_ORDER[curve]->sg;
            if (row.steep)
            {
                g->clear_SG_LFO_SHAPE();
                g->SG_LFO_SHAPE->push_back(
                    tessmar_test::make_store({ { 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f } }).release());
                g->Update_Morph();
                g->data->SG_FAST_CLASS = -1;
                g->Update_SG_LFO_SHAPE_MORPHED(nullptr, true);
            }
            if (row.fastest)
                g->data->SGC_GUI_CURRENT_IN[SGC_RATE] = g->data->SGC_GUI_CURRENT_OUT[SGC_RATE] =
                    g->data->SGC_GUI_FOLLOW_OUT[SGC_RATE] = 1.0f;
            root.FORCE_REINIT = true;
            root.mark_generators_written();
        }
        bool partial = false;
        bool read_after_all = false;
        for (size_t k = 0; k < 600; ++k)
        {
            const int n = sizes[k % std::size(sizes)];
            a.block(n);
            b.block(n);
            ASSERT_TRUE(same_block(a, b)) << "block " << k;
            const SG_Processor& c = *ra->SG_PROC_ORDER[curve];
            partial = partial || c.values_partial != 0;
            read_after_all =
                read_after_all || (c.need_all == SG_Processor::NEED_ENDS_AND_STEP && c.values_partial == 0);
        }
        // The ends alone where the follower keeps up, the other values too where it cannot.
        EXPECT_TRUE(partial);
        EXPECT_TRUE(read_after_all);
    }
}

// Below 32 frames every node computes every value, but a chaos walk whose values reach a reader of
// one value (the Morph of the level chaos curve) through a node in between computes only the
// samples read: the cosines of the others are what it would spend. Against the plain evaluation,
// in host blocks from 8 to 31 frames and a few outside, with the walk audible and not.
TEST(FactoryRender, AChaosWalkReadForOneValueTakesOnlyItsEndsInShortBlocksWithTheSameState)
{
    static const int sizes[] = { 16, 8, 31, 24, 7, 9, 16, 1, 20, 12, 64, 16 };
    for (const char* name : { "INIT", "CHAOS FAST Level 6dB" })
    {
        SCOPED_TRACE(name);
        const int index = tessmar_test::factory_preset_index(name);
        tessmar_test::FactoryRig a(index, 64), b(index, 64);
        root_of(*b.processor)->set_every_value(true);
        bool walk_took_ends = false;
        for (size_t k = 0; k < 3000; ++k)
        {
            const int n = sizes[k % std::size(sizes)];
            a.block(n);
            b.block(n);
            ASSERT_TRUE(same_block(a, b)) << "block " << k;
            for (const SG_Processor* p : root_of(*a.processor)->SG_PROC_ORDER)
                walk_took_ends =
                    walk_took_ends || (n >= SG_Processor::WALK_ENDS_ONLY_FROM && n < SG_Processor::ENDS_ONLY_FROM &&
                                       p->proc_op == sg_ops::OP_CHAOS && p->need_all == 0);
        }
        EXPECT_TRUE(walk_took_ends);
    }
}
