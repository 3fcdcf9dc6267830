// The walk leaves out its tests for knobs and slot values that moved when nothing outside it wrote
// generator data since the last sub-block: every writer from outside marks what it wrote. Here every
// factory preset plays in two processors, one as the engine runs and one whose walk makes those
// tests in every sub-block and counts each move that no writer marked, through the writers a session
// has: host automation of every kind of parameter, MIDI notes, a learned controller, the shape
// editor's knobs, a preset load, a host state load, tempo, rate and transport changes, over host blocks
// of every size. Both must give the same sound and leave every node and generator alike, and the
// checked one must find nothing unmarked.
//
// The first also leaves held subtrees (settled nodes whose whole walk would write again what it
// wrote) out of its quiet sub-blocks, where the checked one walks them in full and compares what
// they leave: the same bits in both, with subtrees held and left out in every preset that has one,
// show that leaving them out changes nothing.
#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "curve_fixtures.h"
#include "factory_render.h"
#include "fake_play_head.h"
#include "make_post.h"
#include "node_state.h"
#include "root_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

using tessmar_test::FactoryRig;
using tessmar_test::float_bits;
using tessmar_test::same_node_state;

// The tree without going through the processor's way in, which marks the generators written.
Engine_FX_Chain* root_of(KALPAudioProcessor& p)
{
    return static_cast<tessmar::RootEngine*>(p.get_engine())->root();
}

void post(KALPAudioProcessor& p, POST_RECORD* c)
{
    ASSERT_TRUE(p.editor_to_engine_ring().push(c));
}

// A generator whose node evaluates, for the shape editor to open.
const SG* evaluated_generator(Engine_FX_Chain& root)
{
    for (const SG_Processor* p : root.SG_PROC_ORDER)
        if (p->active && p->sg != nullptr && p->sg->data != nullptr && p->sg->data->ID_LV >= 0)
            return p->sg;
    return nullptr;
}

// A generator whose node took its settled result through a plain operator, for an operator on
// constant operands to be given to.
const SG* settled_generator(Engine_FX_Chain& root)
{
    for (const SG_Processor* p : root.SG_PROC_ORDER)
        if (p->active && p->settled && p->proc_op == 0 && p->sg != nullptr && p->sg->data != nullptr &&
            p->sg->data->ID_LV >= 0)
            return p->sg;
    return nullptr;
}

// Plays a block of n frames at host block k on both rigs; a's output and every node's state must be
// b's. Each node of a is shown to `seen`.
template <typename Seen>
void play_alike(FactoryRig& a, FactoryRig& b, int n, size_t k, Seen&& seen)
{
    a.block(n);
    b.block(n);
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < n; ++s)
            ASSERT_EQ(float_bits(a.buffer.getSample(ch, s)), float_bits(b.buffer.getSample(ch, s)))
                << "block " << k << " sample " << s;
    const Engine_FX_Chain* ra = root_of(*a.processor);
    const Engine_FX_Chain* rb = root_of(*b.processor);
    ASSERT_EQ(ra->SG_PROC_ORDER.size(), rb->SG_PROC_ORDER.size());
    for (size_t i = 0; i < ra->SG_PROC_ORDER.size(); ++i)
    {
        const SG_Processor& x = *ra->SG_PROC_ORDER[i];
        ASSERT_TRUE(same_node_state(x, *rb->SG_PROC_ORDER[i], false)) << "block " << k << " node " << i;
        seen(x);
    }
}

// One step of the session at host block k, the same in both processors.
void edit(FactoryRig& r, FakePlayHead& head, size_t k, std::mt19937& random, int other_preset)
{
    KALPAudioProcessor& p = *r.processor;
    const auto& params = p.getParameters();
    if (k % 7 == 3 && !params.isEmpty())
    {
        // Host automation: any parameter, choices and switches too.
        auto* q = params[int(random() % unsigned(params.size()))];
        q->setValueNotifyingHost(float(random() % 1001) / 1000.0f);
    }
    if (k == 40)
    {
        // MIDI learn of the first host parameter; the controller arrives with the next block.
        post(p, tessmar_test::make_post(PostCode::learn_parameter, 0, 0, 1));
    }
    if (k == 41 || (k > 41 && k % 11 == 5))
        r.midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, int(random() % 128)), 0);
    if (k == 120)
        if (const SG* g = evaluated_generator(*root_of(p)))
        {
            const SG_Data& d = *g->data;
            post(p, tessmar_test::make_sg_post(PostCode::open_shape_editor, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG));
            post(p, tessmar_test::make_sg_post(PostCode::set_input_knob, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG, SGC_RATE,
                                               0, 0.3f));
            post(p, tessmar_test::make_sg_post(PostCode::set_input_knob, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG, SGC_MORPH,
                                               0, 0.7f));
        }
    if (k == 160)
        if (const SG* g = evaluated_generator(*root_of(p)))
        {
            const SG_Data& d = *g->data;
            post(p, tessmar_test::make_sg_post(PostCode::release_input_knob, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG,
                                               SGC_RATE, 0, 0.3f));
            post(p, tessmar_test::make_post(PostCode::close_shape_editor));
        }
    if (k == 190 || k == 200)
        if (const SG* g = evaluated_generator(*root_of(p)))
        {
            // With the shape editor closed, a slot knob of a generator is written as it stands, with
            // no new pass: the walk's slot test is what takes it.
            const SG_Data& d = *g->data;
            post(p, tessmar_test::make_sg_post(PostCode::set_input_knob, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG,
                                               k == 190 ? SGC_RANGE : SGC_RATE, 0, k == 190 ? 0.8f : 0.45f));
        }
    if (k == 220)
        head.info.setBpm(97.0);
    if (k == 260)
        head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 7, 8 });
    if (k == 340 || k == 360)
    {
        // The host changes its rate (the engine runs at the host's) and returns to the first one.
        p.prepareToPlay(k == 340 ? 44100.0 : FactoryRig::rate, 512);
    }
    if (k == 300)
    {
        // The host saves and restores its state.
        juce::MemoryBlock state;
        p.getStateInformation(state);
        p.setStateInformation(state.getData(), int(state.getSize()));
    }
    if (k == 380)
    {
        juce::String folder, unused;
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
        EXPECT_TRUE(p.load_preset_now(folder + tessmar_test::factory_preset_name(other_preset) + ".txt"));
    }
    head.info.setIsPlaying(k < 450 || k >= 520);
}

} // namespace

TEST(GeneratorWrites, SkippedTestsFindNothingUnmarkedAndChangeNoBit)
{
    static const int sizes[] = { 64, 1, 16, 200, 37, 512, 64, 33, 128, 3, 333, 64, 31, 32 };
    int presets_held = 0;
    for (int index = 0; index < PRESET_BUNDLE_COUNT; ++index)
    {
        SCOPED_TRACE(tessmar_test::factory_preset_name(index));
        bool held_anywhere = false;
        FactoryRig a(index), b(index);
        FakePlayHead heads[2];
        for (FakePlayHead& h : heads)
        {
            h.info.setBpm(120.0);
            h.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
            h.info.setIsPlaying(true);
        }
        root_of(*b.processor)->set_check_generator_writes(true);
        int r = 0;
        for (FactoryRig* rig : { &a, &b })
        {
            juce::Random seeds(7);
            static_cast<tessmar::RootEngine*>(rig->processor->get_engine())->randomise_chaos_seeds(seeds);
            rig->processor->setPlayHead(&heads[r++]);
        }
        std::mt19937 random_a(unsigned(index) + 1u), random_b(unsigned(index) + 1u);
        const int other = (index + 5) % PRESET_BUNDLE_COUNT;
        for (size_t k = 0; k < 600; ++k)
        {
            const int n = sizes[k % std::size(sizes)];
            const int note = k % 53 == 26 ? int(k * 37 % 128) : -1;
            for (int i = 0; i < 2; ++i)
            {
                FactoryRig& rig = i == 0 ? a : b;
                // The block's MIDI is built before the call, which clears it first: notes and
                // controllers go in through the processor's own block call below.
                edit(rig, heads[i], k, i == 0 ? random_a : random_b, other);
                const juce::MidiBuffer controllers = rig.midi;
                heads[i].info.setTimeInSamples(rig.at);
                rig.buffer.setSize(2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < n; ++s)
                        rig.buffer.setSample(ch, s, rig.input(ch, rig.at + s));
                rig.at += n;
                tessmar_test::rig_clock_ms() = uint32_t(double(rig.at) * 1000.0 / rig.rate);
                rig.midi = controllers;
                if (note >= 0)
                    rig.midi.addEvent(juce::MidiMessage::noteOn(1, note, uint8_t(100)), 0);
                rig.processor->processBlock(rig.buffer, rig.midi);
                rig.midi.clear();
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < n; ++s)
                    ASSERT_EQ(float_bits(a.buffer.getSample(ch, s)), float_bits(b.buffer.getSample(ch, s)))
                        << "block " << k << " sample " << s;
            const Engine_FX_Chain* ra = root_of(*a.processor);
            const Engine_FX_Chain* rb = root_of(*b.processor);
            ASSERT_EQ(ra->SG_PROC_LIST->size(), rb->SG_PROC_LIST->size());
            for (size_t i = 0; i < ra->SG_PROC_LIST->size(); ++i)
                ASSERT_TRUE(same_node_state(*(*ra->SG_PROC_LIST)[i], *(*rb->SG_PROC_LIST)[i], false))
                    << "block " << k << " parameter " << i;
            ASSERT_EQ(ra->SG_PROC_ORDER.size(), rb->SG_PROC_ORDER.size());
            for (size_t i = 0; i < ra->SG_PROC_ORDER.size(); ++i)
            {
                ASSERT_TRUE(same_node_state(*ra->SG_PROC_ORDER[i], *rb->SG_PROC_ORDER[i], false))
                    << "block " << k << " node " << i;
                held_anywhere = held_anywhere || ra->SG_PROC_ORDER[i]->took_settled == SG_Processor::HELD;
            }
        }
        EXPECT_EQ(root_of(*b.processor)->unmarked_generator_writes(), 0u);
        // Compared only where the structure holds something: some sub-blocks left held nodes out
        // (and the checked walk compared the same ones).
        if (held_anywhere)
        {
            EXPECT_GT(root_of(*a.processor)->held_skip_sub_blocks(), 0u);
            EXPECT_EQ(root_of(*a.processor)->held_skip_sub_blocks(), root_of(*b.processor)->held_skip_sub_blocks());
            ++presets_held;
        }
        for (FactoryRig* rig : { &a, &b })
            rig->processor->setPlayHead(nullptr);
    }
    EXPECT_GT(presets_held, 0);
}

// INIT in blocks of 64 with the check on, played past its first settling: nothing unmarked so far.
struct CheckedInit
{
    FactoryRig rig { tessmar_test::factory_preset_index("INIT"), 64 };
    Engine_FX_Chain& root = *root_of(*rig.processor);
    CheckedInit()
    {
        root.set_check_generator_writes(true);
        for (int k = 0; k < 200; ++k)
            rig.block(64);
    }
};

// A knob written past every writer's mark: the checked walk counts it (and takes it), which is how a
// writer that forgets to mark shows up. Marked, the same write counts nothing.
TEST(GeneratorWrites, TheCheckCountsAKnobWrittenWithoutAMark)
{
    CheckedInit init;
    FactoryRig& rig = init.rig;
    Engine_FX_Chain& root = init.root;
    ASSERT_EQ(root.unmarked_generator_writes(), 0u);
    // An effect parameter that only takes its knob and does not evaluate: its copy is one the
    // skipped test leaves out.
    SG_Processor* knob = nullptr;
    for (SG_Processor* p : *root.SG_PROC_LIST)
        if (p->knob_only && !p->active)
            knob = p;
    ASSERT_NE(knob, nullptr);

    const float v = knob->sg->data->SG_GUI_POS_CURRENT_IN == 0.25f ? 0.75f : 0.25f;
    knob->sg->data->SG_GUI_POS_CURRENT_IN = v;
    root.mark_generators_written();
    rig.block(64);
    EXPECT_EQ(root.unmarked_generator_writes(), 0u);
    EXPECT_EQ(knob->values[0], v);

    knob->sg->data->SG_GUI_POS_CURRENT_IN = 1.0f - v;
    rig.block(64);
    EXPECT_EQ(root.unmarked_generator_writes(), 1u);
    EXPECT_EQ(knob->values[0], 1.0f - v);
}

// A word of a held node written past every mark: a quiet sub-block that left the node out would keep
// it, where the walk writes it again. The check walks held nodes and counts the word, and the walk
// puts it back; marked, the same write counts nothing.
TEST(GeneratorWrites, TheCheckCountsAWordThatLeavingAHeldNodeOutWouldKeep)
{
    CheckedInit init;
    FactoryRig& rig = init.rig;
    Engine_FX_Chain& root = init.root;
    ASSERT_EQ(root.unmarked_generator_writes(), 0u);
    SG_Processor* held = nullptr;
    for (SG_Processor* p : root.SG_PROC_ORDER)
        if (p->took_settled == SG_Processor::HELD && p->active && p->sg != nullptr)
            held = p;
    ASSERT_NE(held, nullptr);
    const uint32_t skips = root.held_skip_sub_blocks();

    SG_Data& d = *held->sg->data;
    const double bar = d.SG_SYNC_BAR_IN_SECOND;
    d.SG_SYNC_BAR_IN_SECOND = bar + 1.0;
    rig.block(64);
    EXPECT_EQ(root.unmarked_generator_writes(), 1u);
    EXPECT_EQ(d.SG_SYNC_BAR_IN_SECOND, bar);
    EXPECT_GT(root.held_skip_sub_blocks(), skips);

    d.SG_SYNC_BAR_IN_SECOND = bar + 1.0;
    root.mark_generators_written();
    rig.block(64);
    EXPECT_EQ(root.unmarked_generator_writes(), 1u);
    EXPECT_EQ(d.SG_SYNC_BAR_IN_SECOND, bar);
}

// A held node whose operator runs on constant operands writes its published follow and its changed
// flag in every walk, and the knob feed clears the flag between host blocks: leaving the node out
// must leave both as the walk would. The same session with and without held nodes, bit for bit.
TEST(GeneratorWrites, AHeldOperatorLeavesWhatTheWalkWritesThoughTheKnobFeedClearsIt)
{
    static const int sizes[] = { 1, 64, 16, 200, 3, 64, 37 };
    const int init = tessmar_test::factory_preset_index("INIT");
    FactoryRig a(init, 64), b(init, 64);
    root_of(*b.processor)->set_hold_settled(false);
    for (FactoryRig* rig : { &a, &b })
    {
        for (int k = 0; k < 100; ++k)
            rig->block(64);
        Engine_FX_Chain& root = *root_of(*rig->processor);
        const SG* g = settled_generator(root);
        ASSERT_NE(g, nullptr);
        // ADD of a fixed Other, written as the editor's knobs are, then taken by the forced passes
        // that follow a preset load.
        SG_Data& d = *g->data;
        d.SGC_GUI_CURRENT_IN[SGC_OTHER] = d.SGC_GUI_CURRENT_OUT[SGC_OTHER] = d.SGC_GUI_FOLLOW_OUT[SGC_OTHER] = 0.25f;
        d.SGC_GUI_CURRENT_IN[SGC_PROC] = d.SGC_GUI_CURRENT_OUT[SGC_PROC] = d.SGC_GUI_FOLLOW_OUT[SGC_PROC] =
            1.0f / 47.0f;
        root.FORCE_REINIT = true;
        root.REINIT_COUNT = 3;
        root.REINIT_TIMER = 0.0;
        root.mark_generators_written();
    }
    bool held_operator = false;
    for (size_t k = 0; k < 300; ++k)
    {
        const auto note = [&](const SG_Processor& x)
        { held_operator = held_operator || (x.took_settled == SG_Processor::HELD && x.active && x.proc_op >= 1); };
        ASSERT_NO_FATAL_FAILURE(play_alike(a, b, sizes[k % std::size(sizes)], k, note));
    }
    EXPECT_TRUE(held_operator);
    EXPECT_GT(root_of(*a.processor)->held_skip_sub_blocks(), 0u);
    EXPECT_EQ(root_of(*b.processor)->held_skip_sub_blocks(), 0u);
}

// A crossfade held at its Other input gives the same values whatever its source does, so the settled
// nodes that read it are held and a quiet sub-block walks the crossfade (and the moving subtree
// behind it) in their place. Against the same session with every held node walked and compared,
// bit for bit and with nothing found unmarked: INIT as authored, and with its crossfade's curve made
// a step and both it and its reader synced, so that the reader takes the crossfade's follow, which
// stands for a while and then jumps, as its rate.
TEST(GeneratorWrites, NodesHeldAboveAWalkedCrossfadeLeaveWhatTheWalkWould)
{
    static const int sizes[] = { 64, 1, 16, 200, 37, 512, 64, 33, 128, 3, 333, 64, 31, 32 };
    const int init = tessmar_test::factory_preset_index("INIT");
    for (const bool synced : { false, true })
    {
        SCOPED_TRACE(synced ? "reader synced to the crossfade" : "as authored");
        FactoryRig a(init, 64), b(init, 64);
        root_of(*b.processor)->set_check_generator_writes(true);
        for (FactoryRig* rig : { &a, &b })
        {
            for (int k = 0; k < 100; ++k)
                rig->block(64);
            Engine_FX_Chain& root = *root_of(*rig->processor);
            SG_Processor* steady = nullptr;
            for (SG_Processor* p : root.SG_PROC_ORDER)
                if (p->active && p->steady_epoch != 0)
                    steady = p;
            ASSERT_NE(steady, nullptr);
            if (!synced)
                continue;
            SG_Processor* reader = nullptr;
            for (SG_Processor* p : root.SG_PROC_ORDER)
                if (p->parent == steady)
                    reader = p;
            ASSERT_NE(reader, nullptr);
            ASSERT_EQ(steady->inputs[SGC_SYNC], nullptr);
            ASSERT_EQ(reader->inputs[SGC_SYNC], nullptr);
            SG* g = steady->sg;
            g->clear_SG_LFO_SHAPE();
            g->SG_LFO_SHAPE->push_back(tessmar_test::make_store({ { 0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f },
                                                                  { 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.8f },
                                                                  { 0.5f, 0.8f, 0.5f, 0.5f, 1.0f, 0.8f } })
                                           .release());
            g->Update_Morph();
            g->data->SG_FAST_CLASS = -1;
            g->Update_SG_LFO_SHAPE_MORPHED(nullptr, true);
            for (SG* s : { steady->sg, reader->sg })
                s->data->SGC_GUI_CURRENT_IN[SGC_SYNC] = s->data->SGC_GUI_CURRENT_OUT[SGC_SYNC] =
                    s->data->SGC_GUI_FOLLOW_OUT[SGC_SYNC] = 1.0f / 9.0f; // "Sec"
            root.FORCE_REINIT = true;
            root.mark_generators_written();
        }
        bool held_through = false;
        for (size_t k = 0; k < 600; ++k)
        {
            const auto note = [&](const SG_Processor& x)
            { held_through = held_through || (x.took_settled == SG_Processor::HELD && x.held_through != nullptr); };
            ASSERT_NO_FATAL_FAILURE(play_alike(a, b, sizes[k % std::size(sizes)], k, note));
        }
        EXPECT_EQ(root_of(*b.processor)->unmarked_generator_writes(), 0u);
        EXPECT_GT(root_of(*a.processor)->held_skip_sub_blocks(), 0u);
        if (!synced)
        {
            EXPECT_TRUE(held_through);
        }
    }
}
