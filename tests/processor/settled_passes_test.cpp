// A settled node keeps its settled result through the initialisation passes (the periodic and
// forced ones, the one after prepareToPlay): two processors with the same factory preset are driven
// alike, the second forgetting every node's settled result before each sub-block, so it computes
// every node it evaluates. Both must hold the same bits throughout: output, every node, every
// generator's data block and every post. It also forgets every time-driven node's last curve read
// and the positions it formed.
#include "Engine_FX_Chain.h"
#include "engine_access.h"
#include "SG_Processor.h"
#include "factory_render.h"
#include "root_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

uint32_t bits_of(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

Engine_FX_Chain* root_of(tessmar_test::FactoryRig& rig)
{
    return tessmar::test::chain_root(*rig.processor);
}

// Every processing node of the tree, each chain's list in tree order.
void collect_nodes(Engine_FX_Chain* c, std::vector<SG_Processor*>& out)
{
    if (c == nullptr)
        return;
    if (c->SG_PROC_LIST != nullptr)
        for (SG_Processor* p : *c->SG_PROC_LIST)
            if (p != nullptr)
                out.push_back(p);
    for (Engine_FX_Chain* child : *c->FX_CHAIN)
        collect_nodes(child, out);
}

::testing::AssertionResult same_node(const SG_Processor& x, const SG_Processor& y)
{
    if (x.per_sample != y.per_sample || x.pre_per_sample != y.pre_per_sample || x.active != y.active)
        return ::testing::AssertionFailure() << "per-sample flags or activity";
    for (int i = 0; i < SG_Processor::NB_VALUES; ++i)
        if (bits_of(x.values[i]) != bits_of(y.values[i]))
            return ::testing::AssertionFailure() << "value " << i;
    if (bits_of(x.pre_range_values()[0]) != bits_of(y.pre_range_values()[0]))
        return ::testing::AssertionFailure() << "value before Range and Offset";
    const float xs[] = { x.in, x.out, x.follow, x.w_in, x.w_out, x.w_follow, x.follower_velocity };
    const float ys[] = { y.in, y.out, y.follow, y.w_in, y.w_out, y.w_follow, y.follower_velocity };
    for (size_t i = 0; i < std::size(xs); ++i)
        if (bits_of(xs[i]) != bits_of(ys[i]))
            return ::testing::AssertionFailure() << "in, out, follow, working copy or velocity " << i;
    if (x.proc_op != y.proc_op)
        return ::testing::AssertionFailure() << "operator";
    if (x.sg != nullptr && x.sg->data != nullptr && std::memcmp(x.sg->data, y.sg->data, sizeof(SG_Data)) != 0)
        return ::testing::AssertionFailure() << "generator data";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_posts(Engine_FX_Chain* a, Engine_FX_Chain* b)
{
    std::vector<POST_RECORD*> pa, pb;
    a->COMMAND_get_ENGINE_POST_To_GUI(&pa);
    b->COMMAND_get_ENGINE_POST_To_GUI(&pb);
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    if (pa.size() != pb.size())
        r = ::testing::AssertionFailure() << "post count " << pa.size() << " against " << pb.size();
    for (size_t i = 0; r && i < pa.size(); ++i)
    {
        const POST_RECORD& x = *pa[i];
        const POST_RECORD& y = *pb[i];
        const bool same =
            x.code == y.code && x.flag == y.flag && x.active == y.active && x.a == y.a && x.b == y.b && x.c == y.c &&
            x.d == y.d && bits_of(x.val1) == bits_of(y.val1) && bits_of(x.val2) == bits_of(y.val2) &&
            bits_of(x.val3) == bits_of(y.val3) && bits_of(x.val4) == bits_of(y.val4) && x.e == y.e && x.f == y.f &&
            x.g == y.g && x.h == y.h && (x.payload == nullptr) == (y.payload == nullptr) &&
            (x.payload2 == nullptr) == (y.payload2 == nullptr) && (x.text == nullptr) == (y.text == nullptr) &&
            (x.text == nullptr || std::strcmp(x.text, y.text) == 0);
        if (!same)
            r = ::testing::AssertionFailure() << "post " << i << " code " << x.code;
    }
    for (POST_RECORD* p : pa)
        POST_RECORD_delete(p);
    for (POST_RECORD* p : pb)
        POST_RECORD_delete(p);
    return r;
}

// The generator (lv, sg) of the structure, or null.
SG* generator(Engine_FX_Chain* root, int lv, int sg)
{
    for (SG* g : *root->SG_CHAIN)
        if (g != nullptr && g->data != nullptr && g->data->ID_LV == lv && g->data->ID_SG == sg)
            return g;
    return nullptr;
}

struct Twin
{
    explicit Twin(int preset)
        : a(preset, 512)
        , b(preset, 512)
    {
    }
    tessmar_test::FactoryRig a, b;
    std::vector<SG_Processor*> na, nb;
    int settled_taken = 0;

    void refresh_nodes()
    {
        na.clear();
        nb.clear();
        collect_nodes(root_of(a), na);
        collect_nodes(root_of(b), nb);
    }
    // Before a sub-block: the plain copy forgets every settled result.
    void forget()
    {
        for (SG_Processor* p : nb)
        {
            p->settled = 0;
            p->curve_read_count = 0;
            p->positions_kept = 0;
        }
    }
    ::testing::AssertionResult same()
    {
        if (na.size() != nb.size())
            return ::testing::AssertionFailure() << "node count";
        for (size_t k = 0; k < na.size(); ++k)
        {
            settled_taken += na[k]->settled;
            if (auto r = same_node(*na[k], *nb[k]); !r)
                return r << " (node " << k << ")";
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.buffer.getNumSamples(); ++i)
                if (bits_of(a.buffer.getSample(ch, i)) != bits_of(b.buffer.getSample(ch, i)))
                    return ::testing::AssertionFailure() << "output sample " << i;
        return same_posts(root_of(a), root_of(b));
    }
    // One host block of one sub-block on both.
    ::testing::AssertionResult play(int frames, int note = -1)
    {
        forget();
        a.block(frames, note);
        b.block(frames, note);
        return same();
    }
    // The editor's paused drive, one sub-block at a time: the silent, stopped 120 bpm 4/4 block,
    // before whose 256 samples the countdown is armed again.
    ::testing::AssertionResult drive_quarter(int quarter)
    {
        for (tessmar_test::FactoryRig* r : { &a, &b })
        {
            if (quarter == 0)
            {
                Engine_FX_Chain* root = root_of(*r);
                root->REINIT_COUNT = 3;
                root->REINIT_TIMER = std::min(root->REINIT_TIMER, 0.017);
            }
            juce::AudioPlayHead::CurrentPositionInfo pos;
            pos.bpm = 120.0;
            pos.timeSigNumerator = 4;
            pos.timeSigDenominator = 4;
            pos.isPlaying = false;
            r->buffer.setSize(2, 64, false, false, true);
            r->buffer.clear();
            r->midi.clear();
            if (r == &b)
                forget();
            r->processor->KALP_processBlock(&pos, r->buffer, r->midi);
        }
        return same();
    }
    // The editor's real drive (256 samples); the plain copy forgets before each.
    ::testing::AssertionResult drive()
    {
        forget();
        EXPECT_TRUE(a.processor->editor_drive_silent_block());
        EXPECT_TRUE(b.processor->editor_drive_silent_block());
        return same();
    }
    // Writes `v` into slot `slot` of generator (lv, sg) of both.
    void knob(int lv, int sg, int slot, float v)
    {
        for (tessmar_test::FactoryRig* r : { &a, &b })
            if (SG* g = generator(root_of(*r), lv, sg))
                g->data->SGC_GUI_CURRENT_IN[slot] = v;
    }
    // Moves every third host parameter, from `first` on, of both (the effect knobs they feed).
    void host_params(int first, float v)
    {
        for (tessmar_test::FactoryRig* r : { &a, &b })
        {
            const auto& params = r->processor->getParameters();
            for (int i = first; i < params.size(); i += 3)
                params[i]->setValueNotifyingHost(v);
        }
    }
    // Moves the knob of every third node, from `first` on, that only takes its knob (an effect
    // parameter without parent), of both, as the host's automation of that parameter does.
    void effect_knobs(int first, float v)
    {
        for (std::vector<SG_Processor*>* nodes : { &na, &nb })
        {
            int k = 0;
            for (SG_Processor* p : *nodes)
                if (p->knob_only && k++ % 3 == first)
                    p->sg->data->SG_GUI_POS_CURRENT_IN = v;
        }
    }
    // Applies `f` to the data block of every generator of both, in the same order.
    template <typename F>
    void each_generator(F f)
    {
        for (tessmar_test::FactoryRig* r : { &a, &b })
            for (SG* g : *root_of(*r)->SG_CHAIN)
                if (g != nullptr && g->data != nullptr)
                    f(*g->data);
    }
};

} // namespace

TEST(SettledResult, KeptThroughForcedAndPeriodicPassesWithThePlainEvaluationsBits)
{
    // INIT, a stateful chaos operator on the level, a slow one on the pan, the gauge test.
    for (const char* name : { "INIT", "CHAOS FAST Level 6dB", "CHAOS SLOW Pan Power", "GAUGE TEST 6dB" })
    {
        SCOPED_TRACE(name);
        const int index = tessmar_test::factory_preset_index(name);
        ASSERT_GE(index, 0);
        Twin t(index);
        ASSERT_TRUE(t.a.loaded && t.b.loaded);
        t.refresh_nodes();
        ASSERT_FALSE(t.na.empty());

        // Playing, with knob moves (as host automation writes them, no forced pass), a note, one
        // time-driven generator switched between free and bar-locked cycles, effect parameters
        // taken out by an inactive effect and back.
        int first_time_driven_lv = -1;
        t.each_generator(
            [&](SG_Data& d)
            {
                if (first_time_driven_lv < 0 && d.SG_MODE == 1 && d.ID_LV >= 0)
                    first_time_driven_lv = d.ID_LV;
            });
        const int prepare_at[] = { 700, 800 };
        for (int blk = 0; blk < 900; ++blk)
        {
            if (blk == prepare_at[0] || blk == prepare_at[1])
            {
                // Prepared again, the first time at another rate: the first block re-initialises
                // everything.
                for (tessmar_test::FactoryRig* r : { &t.a, &t.b })
                {
                    r->processor->releaseResources();
                    r->processor->prepareToPlay(blk == prepare_at[0] ? 44100.0 : tessmar_test::FactoryRig::rate, 512);
                }
                t.refresh_nodes();
            }
            switch (blk)
            {
                case 60:
                    t.each_generator(
                        [](SG_Data& d)
                        {
                            if (d.ID_LV >= 0 && d.ID_LV % 3 == 0)
                                d.SGC_GUI_CURRENT_IN[SGC_IN] = 0.3f;
                        });
                    break;
                case 120:
                    t.each_generator(
                        [](SG_Data& d)
                        {
                            if (d.ID_LV >= 0 && d.ID_LV % 2 == 1)
                            {
                                d.SGC_GUI_CURRENT_IN[SGC_RANGE] = 0.5f;
                                d.SGC_GUI_CURRENT_IN[SGC_OFFSET] = 0.25f;
                            }
                        });
                    break;
                case 150:
                    t.host_params(0, 0.4f);
                    t.effect_knobs(0, 0.4f);
                    break;
                case 200:
                    // Bar-locked cycles: one time-driven generator, some input-driven ones.
                    if (first_time_driven_lv >= 0)
                        t.knob(first_time_driven_lv, 0, SGC_SYNC, 2.0f / 9.0f);
                    t.each_generator(
                        [](SG_Data& d)
                        {
                            if (d.ID_LV >= 0 && d.SG_MODE == 0 && d.ID_LV % 2 == 0)
                                d.SGC_GUI_CURRENT_IN[SGC_SYNC] = 2.0f / 9.0f;
                        });
                    break;
                case 320:
                    if (first_time_driven_lv >= 0)
                        t.knob(first_time_driven_lv, 0, SGC_SYNC, 1.0f / 9.0f); // free, seconds
                    break;
                case 380:
                    t.each_generator(
                        [](SG_Data& d)
                        {
                            if (d.ID_LV < 0 && d.ID_FX >= 1 && !d.SG_IS_FX_ONOFF)
                                d.SG_FX_ACTIVE = 0;
                        });
                    break;
                case 440:
                    t.each_generator(
                        [](SG_Data& d)
                        {
                            if (d.ID_LV < 0)
                                d.SG_FX_ACTIVE = 1;
                        });
                    break;
                case 500:
                    // Paused: the editor drives silent blocks, sub-block by sub-block, then whole.
                    for (int q = 0; q < 4 * 40; ++q)
                    {
                        if (q == 4 * 15)
                            t.each_generator(
                                [](SG_Data& d)
                                {
                                    if (d.ID_LV >= 0 && d.ID_LV % 4 == 1)
                                        d.SGC_GUI_CURRENT_IN[SGC_IN] = 0.7f;
                                });
                        if (q == 4 * 18 + 1)
                        {
                            t.host_params(1, 0.6f);
                            t.effect_knobs(1, 0.6f);
                        }
                        ASSERT_TRUE(t.drive_quarter(q % 4)) << "drive quarter " << q;
                    }
                    t.a.processor->set_editor_open(true);
                    t.b.processor->set_editor_open(true);
                    for (int k = 0; k < 30; ++k)
                    {
                        if (k == 10)
                            t.effect_knobs(2, 0.2f);
                        ASSERT_TRUE(t.drive()) << "drive " << k;
                    }
                    t.a.processor->set_editor_open(false);
                    t.b.processor->set_editor_open(false);
                    break;
                default:
                    break;
            }
            ASSERT_TRUE(t.play(64, blk % 211 == 100 ? 60 : -1)) << "block " << blk;
        }
        // The copy under test took settled results.
        EXPECT_GT(t.settled_taken, 1000);
    }
}
