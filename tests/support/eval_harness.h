// A small chain engine for driving processing nodes over simulated host time: it owns the
// generators, the node lists and the per-sub-block context, advances the host position (tempo,
// metre, transport, MIDI note) and runs the initialisation pass and the evaluation the way the
// chain engine schedules them. Shared by the tests and the benchmark.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "KALP_Random48.h"
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "SG_Processor.h"
#include "curve_fixtures.h"
#include "fast_Bezier.h"

namespace eval_harness
{

// A curve owned by the generator it is handed to.
inline KALP_SHAPE_Store* make_shape(const std::vector<tessmar_test::Seg>& segs, float ST = 0.0f, float SP = 1.0f)
{
    return tessmar_test::make_store(segs, ST, SP).release();
}

// Replaces a generator's shapes.
inline void set_shapes(SG* g, std::initializer_list<KALP_SHAPE_Store*> shapes)
{
    g->clear_SG_LFO_SHAPE();
    for (KALP_SHAPE_Store* s : shapes)
        g->SG_LFO_SHAPE->push_back(s);
    g->Update_Morph();
    g->data->SG_FAST_CLASS = -1;
    g->Update_SG_LFO_SHAPE_MORPHED(nullptr, true);
}

inline void set_slot(SG* g, int slot, float v)
{
    g->data->SGC_GUI_CURRENT_IN[slot] = g->data->SGC_GUI_CURRENT_OUT[slot] = g->data->SGC_GUI_FOLLOW_OUT[slot] = v;
}

struct Chain
{
    std::unique_ptr<fast_Bezier> bezier = std::make_unique<fast_Bezier>();
    std::vector<SG*> gens;   // structure generators
    std::vector<SG*> params; // effect parameters
    std::vector<SG_Processor*> param_nodes;
    std::vector<SG_Processor*> nodes;
    std::vector<SG_Processor*> order;
    std::vector<SG_Processor*> editor_constants = std::vector<SG_Processor*>(18, nullptr);
    std::vector<bool> active_fx;
    int32_t colours[512] = {};
    SG_EDITOR_SGC_FOR_GUI_UPDATE feed;
    KALP_Random48 noise { 1 };
    int32_t trig[67] = {};
    float left[64] = {};
    float right[64] = {};

    double sample_rate = 48000.0;
    double bpm = 120.0;
    int32_t numerator = 4;
    double ppq = 0.0;
    bool playing = true;
    int64_t held_note = -1;
    bool read_ahead = false;
    bool one_second_resync = false;
    float note_value = 0.0f;
    uint32_t block_counter = 0;
    double last_bpm = -1.0;
    int32_t last_num = -1;
    double bar_seconds = 2.0;
    bool force_reinit = true;
    // Nodes whose values are read only at the ends compute those alone (the engine's way); off,
    // every node computes every value.
    bool ends_only = false;
    std::vector<uint8_t> reader_counts;
    // Samples evaluated so far: the engine's grid of 64-sample cells.
    int64_t grid_samples = 0;

    Chain() { reserve(); }
    ~Chain()
    {
        clear_nodes();
        for (SG* g : gens)
            delete g;
        for (SG* g : params)
            delete g;
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    void reserve() { order.reserve(4096); }

    SG* add_gen(int lv, int sg, int mode, int parent_lv = -1, int parent_sg = -1)
    {
        SG* g = SG::create_new();
        g->data->ID_RK = 0;
        g->data->ID_LV = lv;
        g->data->ID_FX = 0;
        g->data->ID_SG = sg;
        g->data->SG_MODE = mode;
        g->data->CONNECTED_TO_PARENT_LV = parent_lv;
        g->data->CONNECTED_TO_PARENT_SG = parent_sg;
        gens.push_back(g);
        return g;
    }

    // An effect parameter: level -1, mode 0, its knob at `knob`, optionally driven by a parent.
    SG* add_param(int fx, int index, float knob = 0.5f, int parent_lv = -1, int parent_sg = -1)
    {
        SG* g = SG::create_new();
        g->data->ID_RK = 0;
        g->data->ID_LV = -1;
        g->data->ID_FX = fx;
        g->data->ID_SG = index;
        g->data->SG_MODE = 0;
        g->data->SG_GUI_POS_CURRENT_IN = g->data->SG_GUI_POS_CURRENT_OUT = g->data->SG_GUI_POS_FOLLOW_OUT = knob;
        g->data->CONNECTED_TO_PARENT_LV = parent_lv;
        g->data->CONNECTED_TO_PARENT_SG = parent_sg;
        params.push_back(g);
        if (active_fx.size() <= size_t(fx))
            active_fx.resize(size_t(fx) + 1, true);
        return g;
    }

    static void connect(SG* g, int slot, int sg) { g->data->SGC_P[slot] = sg; }

    void clear_nodes()
    {
        for (SG_Processor* p : param_nodes)
            delete p;
        for (SG_Processor* p : nodes)
            delete p;
        param_nodes.clear();
        nodes.clear();
        order.clear();
    }

    // After a structural change: every node anew, then the construction from every parameter node.
    void build(int edit_rk = -1, int edit_lv = -1, int edit_sg = -1)
    {
        clear_nodes();
        for (SG* p : params)
            param_nodes.push_back(new SG_Processor(p, bezier.get()));
        for (SG_Processor* p : param_nodes)
            p->SG_Process_node_construct(&gens, edit_rk, edit_lv, edit_sg, &editor_constants, &nodes, colours);
        force_reinit = true;
    }

    // The scheduler's initialisation pass over every parameter node.
    void init_pass(bool rebuild, bool resync, bool force, bool apply_active = false)
    {
        order.clear();
        for (SG_Processor* p : param_nodes)
            p->SG_Process_node_Pre_Process_Init(order, nullptr, &gens, sample_rate, rebuild, true, bar_seconds, resync,
                                                force, active_fx, apply_active);
        if (ends_only)
            SG_Processor::count_readers(order, param_nodes, reader_counts);
    }

    SG_Process_Context context(int n, bool tempo_changed)
    {
        SG_Process_Context c;
        c.bpm = bpm;
        c.numerator = numerator;
        c.ppq_position = ppq;
        c.playing = playing;
        c.left = left;
        c.right = right;
        c.trig_words = trig;
        c.n = n;
        c.editor = &feed;
        c.generators = &gens;
        c.mark_changed = force_reinit;
        c.visit_inputs = true;
        c.bar_seconds = bar_seconds;
        c.tempo_changed = tempo_changed;
        c.held_note = &held_note;
        c.read_ahead = read_ahead;
        c.one_second_resync = one_second_resync;
        c.note_value = note_value;
        c.noise = &noise;
        c.ends_only_from = ends_only ? SG_Processor::ENDS_ONLY_FROM : SG_Processor::NB_VALUES;
        c.grid_cell = grid_samples >> 6;
        c.grid_offset = int32_t(grid_samples & 63);
        if (c.grid_offset != 0 && c.grid_offset + n > 64)
            c.ends_only_from = SG_Processor::NB_VALUES;
        c.derive_flags();
        return c;
    }

    // One sub-block of n samples, scheduled as the chain engine does; then the host moves on.
    void block(int n = 64)
    {
        bool tempo_changed = false;
        if (bpm != last_bpm || numerator != last_num)
        {
            // A tempo of 0 or less keeps the previous bar length.
            if (std::isfinite(bpm) && bpm > 0.0)
            {
                const int32_t num = numerator < 1 ? 1 : (numerator > 64 ? 64 : numerator);
                bar_seconds = 1.0 / ((bpm / 60.0) / num);
            }
            tempo_changed = true;
            last_bpm = bpm;
            last_num = numerator;
        }
        if (tempo_changed || block_counter % 500 == 0 || force_reinit)
            init_pass(force_reinit, tempo_changed, false);
        else
            for (SG_Processor* p : order)
                p->processed = 0;
        ++block_counter;
        std::memset(trig, 0, sizeof(trig));
        feed.playing = playing ? 1 : 0;
        const SG_Process_Context c = context(n, tempo_changed);
        for (SG_Processor* p : param_nodes)
            p->SG_Process_node_Process(c);
        force_reinit = false;
        grid_samples += n;
        if (playing && std::isfinite(bpm))
            ppq += double(n) / sample_rate * bpm / 60.0;
    }

    SG_Processor* node_of(const SG* g) const
    {
        for (SG_Processor* p : param_nodes)
            if (p->sg == g)
                return p;
        for (SG_Processor* p : nodes)
            if (p->sg == g)
                return p;
        return nullptr;
    }
};

// An equivalent of the default preset's 62-generator modulation structure: the levels, modes and
// parents of its generators, the input-slot links their names describe, and the six effects'
// parameters (84) with the parameters it drives.
inline void build_default_structure(Chain& ch, bool curved_shapes = true)
{
    struct Row
    {
        int lv, sg, mode, plv, psg;
    };
    static const Row rows[62] = {
        { 0, 0, 0, 1, 0 },    { 1, 0, 0, -1, -1 },  { 2, 0, 0, 19, 0 },   { 3, 0, 0, 22, 0 },   { 4, 0, 0, 9, 0 },
        { 5, 0, 0, 17, 0 },   { 6, 0, 0, 20, 0 },   { 7, 0, 0, 8, 0 },    { 8, 0, 0, -1, -1 },  { 9, 0, 0, -1, -1 },
        { 10, 0, 0, -1, -1 }, { 11, 0, 0, -1, -1 }, { 12, 0, 0, 13, 0 },  { 13, 0, 0, 14, 0 },  { 13, 1, 0, -1, -1 },
        { 14, 0, 0, 15, 0 },  { 14, 1, 0, -1, -1 }, { 15, 0, 0, 28, 0 },  { 15, 1, 0, -1, -1 }, { 15, 2, 0, 16, 0 },
        { 16, 0, 0, -1, -1 }, { 17, 0, 0, 18, 0 },  { 18, 0, 0, 28, 0 },  { 18, 1, 0, -1, -1 }, { 19, 0, 0, -1, -1 },
        { 20, 0, 0, 21, 0 },  { 21, 0, 0, 28, 0 },  { 21, 1, 0, -1, -1 }, { 22, 0, 0, -1, -1 }, { 23, 0, 1, -1, -1 },
        { 23, 1, 0, 40, 0 },  { 23, 2, 0, -1, -1 }, { 24, 0, 0, -1, -1 }, { 25, 0, 0, -1, -1 }, { 26, 0, 0, -1, -1 },
        { 27, 0, 0, -1, -1 }, { 28, 0, 0, 29, 0 },  { 29, 0, 0, 34, 0 },  { 29, 1, 0, 32, 0 },  { 29, 2, 0, 30, 0 },
        { 30, 0, 0, 31, 0 },  { 31, 0, 0, -1, -1 }, { 32, 0, 0, 33, 0 },  { 32, 1, 0, -1, -1 }, { 32, 2, 0, -1, -1 },
        { 33, 0, 1, -1, -1 }, { 33, 1, 0, -1, -1 }, { 34, 0, 0, 35, 0 },  { 34, 1, 0, -1, -1 }, { 34, 2, 0, 8, 0 },
        { 35, 0, 0, 36, 0 },  { 35, 1, 0, -1, -1 }, { 35, 2, 0, -1, -1 }, { 36, 0, 1, -1, -1 }, { 36, 1, 0, 37, 0 },
        { 37, 0, 1, -1, -1 }, { 37, 1, 0, 39, 0 },  { 37, 2, 0, -1, -1 }, { 37, 3, 0, 38, 0 },  { 38, 0, 0, -1, -1 },
        { 39, 0, 0, -1, -1 }, { 40, 0, 0, -1, -1 },
    };
    std::vector<SG*> by_row;
    for (const Row& r : rows)
    {
        SG* g = ch.add_gen(r.lv, r.sg, r.mode, r.plv, r.psg);
        g->data->SG_GUI_POS_CURRENT_IN = 0.5f;
        by_row.push_back(g);
    }
    auto at = [&](int lv, int sg) -> SG*
    {
        for (SG* g : ch.gens)
            if (g->data->ID_LV == lv && g->data->ID_SG == sg)
                return g;
        return nullptr;
    };
    auto op = [](SG* g, int k) { set_slot(g, SGC_PROC, float(k) / 47.0f); };
    // Operands named after their role: "+05:", "MultBi:", "Min:", "CrossFade:" feed Other, "Mixer:"
    // the Mixer, "LFO Rate:" the Rate, "Sync:" the Sync, "Shape:" the MORPH, "Slide Up/Down" the follower.
    Chain::connect(at(13, 0), SGC_OTHER, 1), op(at(13, 0), 2);
    Chain::connect(at(14, 0), SGC_OTHER, 1), op(at(14, 0), 6);
    Chain::connect(at(15, 0), SGC_OTHER, 1), Chain::connect(at(15, 0), SGC_MIXER, 2), op(at(15, 0), 14);
    Chain::connect(at(18, 0), SGC_OTHER, 1), op(at(18, 0), 6);
    Chain::connect(at(21, 0), SGC_OTHER, 1), op(at(21, 0), 8);
    Chain::connect(at(23, 0), SGC_RATE, 1), Chain::connect(at(23, 0), SGC_SYNC, 2);
    Chain::connect(at(29, 0), SGC_OTHER, 1), Chain::connect(at(29, 0), SGC_MIXER, 2), op(at(29, 0), 14);
    Chain::connect(at(32, 0), SGC_OTHER, 1), Chain::connect(at(32, 0), SGC_MIXER, 2), op(at(32, 0), 14);
    Chain::connect(at(33, 0), SGC_RATE, 1);
    Chain::connect(at(34, 0), SGC_OTHER, 1), Chain::connect(at(34, 0), SGC_MIXER, 2), op(at(34, 0), 14);
    Chain::connect(at(35, 0), SGC_UP, 1), Chain::connect(at(35, 0), SGC_DOWN, 2);
    Chain::connect(at(36, 0), SGC_MORPH, 1);
    Chain::connect(at(37, 0), SGC_RATE, 1), Chain::connect(at(37, 0), SGC_OTHER, 2),
        Chain::connect(at(37, 0), SGC_MIXER, 3), op(at(37, 0), 27);
    // Knob values that make the modulation move: slides, mixers, amplitudes.
    at(35, 1)->data->SG_GUI_POS_CURRENT_IN = 0.3f;
    at(35, 2)->data->SG_GUI_POS_CURRENT_IN = 0.4f;
    at(38, 0)->data->SG_GUI_POS_CURRENT_IN = 0.0f; // chaos reset off
    at(22, 0)->data->SG_GUI_POS_CURRENT_IN = 1.0f;
    at(16, 0)->data->SG_GUI_POS_CURRENT_IN = 1.0f;
    at(19, 0)->data->SG_GUI_POS_CURRENT_IN = 1.0f;
    // The main morphing LFO: three curved shapes, evaluated through the curve tables.
    if (curved_shapes)
        set_shapes(at(36, 0), { make_shape({ { 0, 0, 0.2f, 0.8f, 0.5f, 1 }, { 0.5f, 1, 0.8f, 0.2f, 1, 0 } }),
                                make_shape({ { 0, 0.5f, 0.3f, 0.9f, 0.25f, 1 },
                                             { 0.25f, 1, 0.7f, 0.1f, 0.75f, 0 },
                                             { 0.75f, 0, 0.3f, 0.9f, 1, 0.5f } }),
                                make_shape({ { 0, 0, 0.1f, 0.9f, 0.3f, 0.8f },
                                             { 0.3f, 0.8f, 0.5f, 0.5f, 0.6f, 0.2f },
                                             { 0.6f, 0.2f, 0.9f, 0.1f, 1, 1 } }) });
    at(36, 0)->data->SG_GENERATES_KALP_TRIGS = 1;
    set_slot(at(36, 0), SGC_SYNC, 2.0f / 9.0f);   // bar-locked
    set_slot(at(36, 0), SGC_RATE, 10.0f / 24.0f); // half a bar per cycle
    set_slot(at(23, 0), SGC_SYNC, 1.0f / 9.0f);
    // A rounded response curve between the LFO and the parameters.
    if (curved_shapes)
        set_shapes(at(28, 0), { make_shape({ { 0, 0, 0.3f, 0.7f, 1, 1 } }) });

    const int counts[6] = { 7, 18, 18, 18, 7, 16 };
    struct Drive
    {
        int fx, param, lv;
    };
    static const Drive drives[] = { { 0, 0, 26 }, { 0, 1, 25 }, { 0, 2, 23 }, { 0, 6, 40 }, { 1, 4, 3 },
                                    { 1, 13, 6 }, { 1, 14, 0 }, { 2, 1, 5 },  { 2, 4, 2 },  { 2, 12, 4 },
                                    { 3, 0, 27 }, { 3, 3, 7 },  { 4, 0, 24 }, { 4, 1, 25 }, { 4, 2, 23 },
                                    { 4, 6, 40 }, { 5, 0, 12 }, { 5, 1, 11 }, { 5, 2, 10 } };
    for (int fx = 0; fx < 6; ++fx)
        for (int i = 0; i < counts[fx]; ++i)
        {
            int plv = -1;
            for (const Drive& d : drives)
                if (d.fx == fx && d.param == i)
                    plv = d.lv;
            ch.add_param(fx, i, 0.5f, plv, plv >= 0 ? 0 : -1);
        }
}

} // namespace eval_harness
