// Processing-node graph: construction from identity links, the initialisation pass, the fast-path
// classes, the knob exchange with the shape editor, and broken documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "eval_harness.h"

using namespace eval_harness;


TEST(Graph, ParentsAndInputsAreLinkedOrderedAndMadeOnce)
{
    Chain ch;
    SG* lfo = ch.add_gen(2, 0, 1);
    SG* rate = ch.add_gen(2, 1, 0);
    Chain::connect(lfo, SGC_RATE, 1);
    SG* shaper = ch.add_gen(1, 0, 0, 2, 0);
    SG* p1 = ch.add_param(0, 0, 0.5f, 1, 0);
    SG* p2 = ch.add_param(0, 1, 0.5f, 1, 0); // the same parent: a diamond
    ch.build();

    SG_Processor* n1 = ch.node_of(p1);
    SG_Processor* n2 = ch.node_of(p2);
    SG_Processor* ns = ch.node_of(shaper);
    SG_Processor* nl = ch.node_of(lfo);
    SG_Processor* nr = ch.node_of(rate);
    ASSERT_NE(ns, nullptr);
    ASSERT_NE(nl, nullptr);
    ASSERT_NE(nr, nullptr);
    EXPECT_EQ(n1->parent, ns);
    EXPECT_EQ(n2->parent, ns);
    EXPECT_EQ(ns->parent, nl);
    EXPECT_EQ(nl->inputs[SGC_RATE], nr);
    int made_for_shaper = 0;
    for (SG_Processor* p : ch.nodes)
        made_for_shaper += p->sg == shaper ? 1 : 0;
    EXPECT_EQ(made_for_shaper, 1);

    // Parameters have no slot nodes; structure generators one constant node per slot with its knob.
    for (int s = 0; s < 18; ++s)
    {
        EXPECT_EQ(n1->constants[s], nullptr);
        EXPECT_EQ(n1->inputs[s], nullptr);
        ASSERT_NE(nl->constants[s], nullptr);
        EXPECT_EQ(nl->constants[s]->sg, nullptr);
        EXPECT_EQ(nl->constants[s]->values[0], lfo->data->SGC_GUI_CURRENT_IN[s]);
        EXPECT_EQ(nl->constants[s]->per_sample, 0);
    }
    EXPECT_EQ(lfo->data->SG_RESYNC, 0);
    EXPECT_EQ(shaper->data->SG_RESYNC, 1); // a parent link asks for a new phase lock

    ch.init_pass(true, false, false);
    for (SG_Processor* p : { n1, n2, ns, nl, nr })
        EXPECT_EQ(std::count(ch.order.begin(), ch.order.end(), p), 1);
    EXPECT_EQ(ch.order.size(), 5u);
    EXPECT_EQ(nl->connected_count, 1);
    EXPECT_EQ(nl->connected_slots[0], SGC_RATE);

    // Parents first: within one sub-block each parameter reads the values its parent has just made.
    ch.playing = true;
    ch.block();
    for (int i = 0; i <= 64; ++i)
    {
        ASSERT_EQ(n1->values[i], ns->values[i]);
        ASSERT_EQ(n2->values[i], ns->values[i]);
        ASSERT_EQ(ns->values[i], nl->values[i]);
    }
    // Evaluated once per sub-block although two parameters read it: the phase moves by n steps.
    const double step = lfo->data->SG_LFO_PHASE_STEP;
    const double before = lfo->data->SG_LFO_PHASE;
    ch.block();
    EXPECT_NEAR(lfo->data->SG_LFO_PHASE - before, 64.0 * step, 1e-12);
}

TEST(Graph, ColourIndexFromTheLevelTable)
{
    Chain ch;
    for (int i = 0; i < 512; ++i)
        ch.colours[i] = 1000 + i;
    SG* a = ch.add_gen(7, 0, 0);
    SG* b = ch.add_gen(7, 1, 0);
    SG* child = ch.add_gen(3, 0, 0, 7, 0);
    Chain::connect(child, SGC_OTHER, 1); // an input at level 3 that does not exist: no colour change
    Chain::connect(a, SGC_MIXER, 1);
    ch.add_param(0, 0, 0.5f, 3, 0);
    ch.build();
    EXPECT_EQ(child->data->SG_COLOR_DEFAULT, 1007);
    EXPECT_EQ(a->data->SG_COLOR_DEFAULT, 1007); // its own level: no parent
    (void)b;
}

TEST(Graph, InitialisationDemandFlags)
{
    Chain ch;
    SG* knob = ch.add_gen(1, 0, 0);
    knob->data->SG_GUI_POS_CURRENT_IN = 0.3f;
    knob->data->SG_GUI_POS_FOLLOW_OUT = 0.3f; // already settled on its identity curve
    SG* lfo = ch.add_gen(2, 0, 1);
    SG* pk = ch.add_param(0, 0, 0.5f, 1, 0);
    SG* pl = ch.add_param(1, 0, 0.5f, 2, 0);
    ch.build();
    SG_Processor* nk = ch.node_of(knob);
    SG_Processor* nl = ch.node_of(lfo);

    ch.init_pass(true, false, false);
    EXPECT_EQ(nk->active, 1); // a rebuild evaluates everything once
    ch.init_pass(false, false, false);
    EXPECT_EQ(nk->active, 0); // settled knob: skipped
    EXPECT_EQ(nl->active, 1); // time-driven: every block
    EXPECT_EQ(ch.node_of(pl)->active, 1);

    // The knob moves: its output no longer equals its follow value.
    knob->data->SG_GUI_POS_CURRENT_IN = 0.6f;
    ch.init_pass(false, false, false);
    EXPECT_EQ(nk->active, 1);

    // An inactive effect: its parameter is not evaluated and its parent not visited; a rebuild
    // still evaluates it, and a forced pass ignores the effect state.
    ch.active_fx = { false, true };
    ch.init_pass(false, false, false, true);
    EXPECT_FALSE(ch.node_of(pk)->active);
    EXPECT_EQ(std::count(ch.order.begin(), ch.order.end(), nk), 0);
    EXPECT_EQ(pk->data->SG_FX_ACTIVE, 0);
    ch.init_pass(true, false, false);
    EXPECT_TRUE(ch.node_of(pk)->active);
    ch.init_pass(false, false, true);
    EXPECT_TRUE(ch.node_of(pk)->active);
    EXPECT_EQ(ch.node_of(pk)->proc_op, -1);
}

TEST(Graph, SampleRateAboveTwoKilohertzOnlyAndResync)
{
    Chain ch;
    SG* env = ch.add_gen(1, 0, 3);
    ch.add_param(0, 0, 0.5f, 1, 0);
    ch.build();
    SG_Processor* ne = ch.node_of(env);
    ASSERT_NE(ne->envelope, nullptr); // envelope made by the construction for SG_MODE 3
    ch.sample_rate = 96000.0;
    ch.init_pass(false, true, false);
    EXPECT_EQ(ne->sample_rate, 96000.0);
    EXPECT_EQ(env->data->SG_RESYNC, 1);
    for (double bad : { 2000.0, 100.0, 0.0, -48000.0 })
    {
        ch.sample_rate = bad;
        ch.init_pass(false, false, false);
        EXPECT_EQ(ne->sample_rate, 96000.0) << bad;
    }
}

TEST(Graph, FastPathClasses)
{
    struct Row
    {
        const char* what;
        std::vector<KALP_SHAPE_SEGMENT_Store> segs;
        float ST, SP;
        FastCurve kind;
        std::vector<std::pair<float, float>> probes; // x -> expected value
    };
    const Row rows[] = {
        { "identity", { { 0, 0, 0.5f, 0.5f, 1, 1 } }, 0, 1, FastCurve::rising, { { 0.3f, 0.3f } } },
        { "inverse", { { 0, 1, 0.5f, 0.5f, 1, 0 } }, 0, 1, FastCurve::falling, { { 0.3f, 0.7f } } },
        { "half", { { 0, 0, 0.5f, 0.5f, 1, 0.5f } }, 0, 1, FastCurve::half_rising, { { 0.6f, 0.3f } } },
        { "zero", { { 0, 0, 0.4f, 0.4f, 1, 0 } }, 0, 1, FastCurve::low, { { 0.6f, 0.0f } } },
        { "one", { { 0, 1, 0.5f, 0.5f, 1, 1 } }, 0, 1, FastCurve::high, { { 0.6f, 1.0f } } },
        { "middle", { { 0, 0.5f, 0.5f, 0.5f, 1, 0.5f } }, 0, 1, FastCurve::middle, { { 0.6f, 0.5f } } },
        { "line", { { 0, 0.2f, 0.5f, 0.5f, 1, 0.6f } }, 0, 1, FastCurve::line, { { 0.5f, 0.4f }, { 1.0f, 0.6f } } },
        { "almost line", { { 0, 0.2f, 0.5f, 0.50001f, 1, 0.6f } }, 0, 1, FastCurve::general, { { 0.5f, 0.4f } } },
        { "two lines",
          { { 0, 0, 0.5f, 0.5f, 0.5f, 1 }, { 0.5f, 1, 0.5f, 0.5f, 1, 0 } },
          0,
          1,
          FastCurve::two_lines,
          { { 0.25f, 0.5f }, { 0.75f, 0.5f } } },
        { "step",
          { { 0, 0.2f, 0.5f, 0.5f, 0.4f, 0.2f },
            { 0.4f, 0.2f, 0.5f, 0.5f, 0.4f, 0.8f },
            { 0.4f, 0.8f, 0.5f, 0.5f, 1, 0.8f } },
          0,
          1,
          FastCurve::step,
          { { 0.39f, 0.2f }, { 0.4f, 0.8f }, { 0.9f, 0.8f } } },
        { "phase offset", { { 0, 0, 0.5f, 0.5f, 1, 1 } }, 0.25f, 1, FastCurve::general, { { 0.5f, 0.75f } } },
        { "curved", { { 0, 0, 0.2f, 0.8f, 1, 1 } }, 0, 1, FastCurve::general, {} },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        Chain ch;
        SG* g = ch.add_gen(0, 0, 0);
        auto* s = new KALP_SHAPE_Store();
        for (const auto& seg : r.segs)
            s->push_segment(new KALP_SHAPE_SEGMENT_Store(seg));
        s->ST = r.ST;
        s->SP = r.SP;
        set_shapes(g, { s });
        EXPECT_EQ(g->is_in_out_fast_process(), r.kind);
        // The node's output for a knob position equals the curve value, shortcut or not.
        for (const auto& [x, y] : r.probes)
        {
            g->data->SG_GUI_POS_CURRENT_IN = x;
            ch.add_param(0, int(ch.params.size()), 0.5f, 0, 0);
            ch.build();
            ch.block();
            SG_Processor* n = ch.node_of(g);
            EXPECT_NEAR(n->out, y, 1e-6f) << x;
            EXPECT_NEAR(n->follow, y, 1e-6f) << x;
        }
    }
    // Two shapes: never a shortcut. A parameter: always the identity.
    Chain ch;
    SG* two = ch.add_gen(0, 0, 0);
    set_shapes(two, { make_shape({ { 0, 0, 0.5f, 0.5f, 1, 1 } }), make_shape({ { 0, 0, 0.5f, 0.5f, 1, 1 } }) });
    EXPECT_EQ(two->is_in_out_fast_process(), FastCurve::general);
    SG* p = ch.add_param(0, 0);
    set_shapes(p, { make_shape({ { 0, 1, 0.5f, 0.5f, 1, 0 } }) });
    EXPECT_EQ(p->is_in_out_fast_process(), FastCurve::rising);
}

TEST(Graph, KnobExchangeWithTheShapeEditor)
{
    Chain ch;
    SG* parent = ch.add_gen(3, 0, 0);
    SG* edited = ch.add_gen(2, 0, 0, 3, 0);
    SG* rate_src = ch.add_gen(2, 1, 0);
    Chain::connect(edited, SGC_RATE, 1);
    ch.add_param(0, 0, 0.5f, 2, 0);
    for (int s = 0; s < 18; ++s)
        set_slot(edited, s, 0.01f * float(s + 1));
    ch.build(0, 2, 0);
    SG_Processor* ne = ch.node_of(edited);
    for (int s = 0; s < 18; ++s)
    {
        SCOPED_TRACE(s);
        EXPECT_EQ(ch.editor_constants[size_t(s)], ne->constants[s]);
        // Connected slots and, with a parent in SG_MODE 0, the In slot are not driven by constants.
        const bool expected = !(s == SGC_RATE || s == SGC_IN);
        EXPECT_EQ(ne->slot_is_constant[s], expected ? 1 : 0);
    }
    ch.param_nodes[0]->SG_Process_Store_Value_To_Fake(&ch.gens, 0, 2, 0, &ch.nodes);
    for (int s = 0; s < 18; ++s)
        EXPECT_EQ(ne->constants[s]->follow, 0.01f * float(s + 1));
    // The editor turns every knob; only the constant-driven slots go back into the generator.
    for (int s = 0; s < 18; ++s)
        ne->constants[s]->in = ne->constants[s]->out = ne->constants[s]->follow = 0.9f;
    ch.param_nodes[0]->SG_Process_Restore_Value_From_Fake(&ch.gens, 0, 2, 0, &ch.nodes);
    for (int s = 0; s < 18; ++s)
    {
        SCOPED_TRACE(s);
        const bool restored = !(s == SGC_RATE || s == SGC_IN);
        EXPECT_EQ(edited->data->SGC_GUI_CURRENT_IN[s], restored ? 0.9f : 0.01f * float(s + 1));
        EXPECT_EQ(edited->data->SGC_GUI_FOLLOW_OUT[s], restored ? 0.9f : 0.01f * float(s + 1));
        // The slot is the generator's own again: it reads its input or its constant node, which
        // takes what is written into the data block from now on.
        EXPECT_EQ(ne->slot_is_constant[s], 0);
        EXPECT_EQ(ne->slot_nodes[s], s == SGC_RATE ? ne->inputs[s] : ne->constants[s]);
    }
    edited->data->SGC_GUI_CURRENT_IN[SGC_RANGE] = 0.3f;
    ch.block();
    EXPECT_EQ(ne->slot_nodes[SGC_RANGE]->in, 0.3f);
    (void)parent;
    (void)rate_src;
}

// A generator the editor does not show reads its unconnected slots from their constant nodes; a
// value written into its data block after the graph was built must reach the evaluation just as
// if it had been there when the graph was built.
TEST(Graph, UnconnectedSlotsFollowWritesIntoTheDataBlock)
{
    struct Case
    {
        const char* what;
        int slot;
        float* (*field)(SG_Data&);
    };
    const Case cases[] = {
        { "morph position", SGC_MORPH, [](SG_Data& d) { return d.SGC_GUI_FOLLOW_OUT; } },
        { "Range knob", SGC_RANGE, [](SG_Data& d) { return d.SGC_GUI_CURRENT_IN; } },
    };
    // A time-driven generator morphing between a curve at 0 and one at 1, Offset 0.
    auto make = [](Chain& ch, int slot, float v)
    {
        SG* lfo = ch.add_gen(1, 0, 1);
        set_shapes(lfo, { make_shape({ { 0, 0, 0.5f, 0.5f, 1, 0 } }), make_shape({ { 0, 1, 0.5f, 0.5f, 1, 1 } }) });
        set_slot(lfo, SGC_MORPH, 0.6f);
        set_slot(lfo, SGC_RANGE, 1.0f);
        set_slot(lfo, SGC_OFFSET, 0.0f);
        set_slot(lfo, slot, v);
        ch.add_param(0, 0, 0.5f, 1, 0);
        ch.build(); // the editor shows no generator
        return lfo;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Chain ch, reference;
        SG* lfo = make(ch, c.slot, 0.1f);
        SG* ref = make(reference, c.slot, 0.9f);
        for (int b = 0; b < 3; ++b)
            ch.block();
        const float before = ch.node_of(lfo)->values[0];

        c.field(*lfo->data)[c.slot] = 0.9f;
        for (int b = 0; b < 6; ++b)
        {
            ch.block();
            reference.block();
        }
        const SG_Processor* node = ch.node_of(lfo);
        const SG_Processor* want = reference.node_of(ref);
        EXPECT_NE(want->values[0], before);
        const auto diff = std::mismatch(node->values, node->values + 65, want->values);
        EXPECT_EQ(diff.first - node->values, 65) << "first differing sample";
        EXPECT_EQ(c.field(*lfo->data)[c.slot], 0.9f); // not overwritten by the evaluation
    }
}

// Every slot of a generator without inputs is free: a knob or follow value written into any of
// them reaches its constant node in the next sub-block, slot by slot (the quick no-write test looks
// at the slots in groups of four), and nothing else moves.
TEST(Graph, AWriteIntoAnyFreeSlotReachesItsConstantNode)
{
    for (const bool follow_field : { false, true })
        for (int slot = 0; slot < SG_Processor::NB_SLOTS; ++slot)
        {
            SCOPED_TRACE(std::string(follow_field ? "follow value of slot " : "knob of slot ") + std::to_string(slot));
            Chain ch;
            SG* lfo = ch.add_gen(1, 0, 1);
            ch.add_param(0, 0, 0.5f, 1, 0);
            ch.build();
            SG_Processor* node = ch.node_of(lfo);
            ASSERT_NE(node, nullptr);
            for (int b = 0; b < 3; ++b)
                ch.block();
            float before[SG_Processor::NB_SLOTS];
            for (int s = 0; s < SG_Processor::NB_SLOTS; ++s)
            {
                ASSERT_NE(node->constants[s], nullptr);
                before[s] = node->constants[s]->values[0];
            }
            const float v = 0.3125f + 0.03125f * float(slot);
            ASSERT_NE(v, before[slot]);
            if (follow_field)
                lfo->data->SGC_GUI_FOLLOW_OUT[slot] = v;
            else
                lfo->data->SGC_GUI_CURRENT_IN[slot] = v;
            ch.block();
            const SG_Processor* k = node->constants[slot];
            EXPECT_EQ(k->values[0], v);
            EXPECT_EQ(k->follow, v);
            if (!follow_field)
            {
                EXPECT_EQ(k->in, v);
            }
            for (int s = 0; s < SG_Processor::NB_SLOTS; ++s)
            {
                if (s != slot)
                {
                    EXPECT_EQ(node->constants[s]->values[0], before[s]) << "slot " << s;
                }
            }
        }
}

TEST(Graph, CyclesInABrokenDocumentAreRefused)
{
    Chain ch;
    // 1/0 and 2/0 are each other's parent; 3/0 is its own parent; 4/0 and 4/1 feed each other.
    SG* a = ch.add_gen(1, 0, 0, 2, 0);
    SG* b = ch.add_gen(2, 0, 1, 1, 0);
    SG* self = ch.add_gen(3, 0, 1, 3, 0);
    SG* x = ch.add_gen(4, 0, 0);
    SG* y = ch.add_gen(4, 1, 1);
    Chain::connect(x, SGC_OTHER, 1);
    Chain::connect(y, SGC_RATE, 0);
    set_slot(x, SGC_PROC, 1.0f / 47.0f);
    ch.add_param(0, 0, 0.5f, 1, 0);
    ch.add_param(0, 1, 0.5f, 3, 0);
    ch.add_param(0, 2, 0.5f, 4, 0);
    ch.build();
    SG_Processor* na = ch.node_of(a);
    SG_Processor* nb = ch.node_of(b);
    ASSERT_NE(na, nullptr);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(na->parent, nb);
    EXPECT_EQ(nb->parent, nullptr); // the link back to 1/0 closes the cycle
    EXPECT_EQ(ch.node_of(self)->parent, nullptr);
    EXPECT_EQ(ch.node_of(x)->inputs[SGC_OTHER], ch.node_of(y));
    EXPECT_EQ(ch.node_of(y)->inputs[SGC_RATE], nullptr);
    for (int i = 0; i < 50; ++i)
        ch.block();
    for (SG_Processor* p : ch.param_nodes)
        for (int i = 0; i <= 64; ++i)
            ASSERT_TRUE(std::isfinite(p->values[i]));
}

TEST(Graph, MissingParentOrInputLeavesTheLinkEmpty)
{
    Chain ch;
    SG* g = ch.add_gen(1, 0, 0, 9, 4); // no generator 9/4
    Chain::connect(g, SGC_OTHER, 7);   // no generator 1/7
    SG* p = ch.add_param(0, 0, 0.25f, 5, 5);
    ch.add_param(0, 1, 0.5f, 1, 0);
    ch.build();
    EXPECT_EQ(ch.node_of(p)->parent, nullptr);
    EXPECT_EQ(ch.node_of(g)->parent, nullptr);
    EXPECT_EQ(ch.node_of(g)->inputs[SGC_OTHER], nullptr);
    EXPECT_NE(ch.node_of(g)->constants[SGC_OTHER], nullptr);
    ch.block();
    EXPECT_EQ(ch.node_of(p)->values[0], 0.25f); // its knob
    EXPECT_EQ(ch.node_of(p)->per_sample, 0);
}

TEST(Graph, SharedLayersAreVisitedOncePerPass)
{
    // 60 levels where both generators of a level have the next level as parent and one feeds the
    // other: each level is reached twice, so a walk without memory would take 2^60 steps.
    Chain ch;
    const int levels = 60;
    for (int lv = 0; lv < levels; ++lv)
    {
        const int plv = lv + 1 < levels ? lv + 1 : -1;
        SG* a = ch.add_gen(lv, 0, lv + 1 < levels ? 0 : 1, plv, plv >= 0 ? 0 : -1);
        ch.add_gen(lv, 1, 0, plv, plv >= 0 ? 0 : -1);
        Chain::connect(a, SGC_OTHER, 1);
        if (plv >= 0)
            set_slot(a, SGC_PROC, 8.0f / 47.0f); // Min of two copies of the parent: the parent
    }
    ch.add_param(0, 0, 0.5f, 0, 0);
    ch.build();
    for (int b = 0; b < 3; ++b)
    {
        ch.init_pass(b == 0, false, b == 2);
        EXPECT_EQ(ch.order.size(), size_t(2 * levels)); // the top LFO has no operator: its Other is left out
        ch.block();
    }
    EXPECT_EQ(ch.param_nodes[0]->per_sample, 1); // the LFO at the top reaches the parameter
}
