// Processing node: construction of the graph, the fast-path classification of curves, the
// initialisation pass, the knob exchange with the shape editor and the sync conversions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "SG_DelaySpares.h"
#include "SG_Processor_inline.h"
#include "SG_Sync.h"
#include "mfx/dsp/ctrl/env/AdsrRc.h"

using sg_proc::frac;
using sg_proc::read_curve;
using sg_proc::set_if_changed;

namespace
{

int32_t proc_op_of_knob(float v) noexcept
{
    // The same rule as the operator number, with the rounding constant written as the decimal the
    // initialisation pass has always used.
    if (v >= 1.0f)
        return sg_ops::OP_LAST;
    // Written as a negated test so that a NaN, which fails every comparison, also ends at operator
    // 0 instead of reaching the integer cast.
    if (!(v > 0.0f))
        return 0;
    const float f = std::floor((v + 0.010638298f) * 47.0f);
    // The last operator already starts half a step below 1: v = 0.99 gives 47.03 and so OP_LAST,
    // while v = 0.98 gives 46.56 and so 46.
    return f >= 47.0f ? sg_ops::OP_LAST : (f < 0.0f ? 0 : int32_t(f));
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Construction

SG_Processor::Work& SG_Processor::work_of(const std::unique_ptr<Work>& w) noexcept
{
    // Never written: a node without a generator never evaluates.
    static Work idle;
    // Every constant node's references end in this one block, so a write through any of them would
    // show up in all constant nodes at once.
    return w != nullptr ? *w : idle;
}

// Members are initialised in the order the class declares them, not in the order of this list.
// `_work` must therefore stay declared before the reference members, or they would be bound
// through a pointer that does not exist yet.
SG_Processor::SG_Processor(SG* g, fast_Bezier* bez)
    : sg(g)
    , bezier(bez)
    , _work(g != nullptr ? std::make_unique<Work>() : nullptr)
    , slot_seen_in(work_of(_work).slot_seen_in)
    , slot_seen_follow(work_of(_work).slot_seen_follow)
    , settled_watch(work_of(_work).settled_watch)
    , connected_inputs(work_of(_work).connected_inputs)
    , connected_slots(work_of(_work).connected_slots)
    , pre_values(work_of(_work).pre_values)
    , op_inputs(work_of(_work).op_inputs)
    , scratch(work_of(_work).scratch)
    , positions(work_of(_work).positions)
    , scratch2(work_of(_work).scratch2)
    , positions_key(work_of(_work).positions_key)
    , positions_end(work_of(_work).positions_end)
    , curve_read_at(work_of(_work).curve_read_at)
    , curve_read_values(work_of(_work).curve_read_values)
{
    // This array has no initialiser in the class, so it is filled before the early return below;
    // constant nodes leave there too.
    for (float& v : last_slot_values)
        v = -1.0f;
    if (sg == nullptr || sg->data == nullptr)
        return;
    const SG_Data& d = *sg->data;
    knob_only = (d.ID_LV == -1 && d.CONNECTED_TO_PARENT_SG == -1) ? 1 : 0;
    // In mode 1 a new node starts from zero. In the other modes it takes up the in, out and follow
    // values the data block holds, so a rebuilt graph goes on from the generator's last stored
    // state.
    if (d.SG_MODE == 1)
    {
        values[0] = in = out = follow = 0.0f;
    }
    else
    {
        values[0] = in = d.SG_GUI_POS_CURRENT_IN;
        out = d.SG_GUI_POS_CURRENT_OUT;
        follow = d.SG_GUI_POS_FOLLOW_OUT;
    }
    // The working copies start equal to the published values in both cases.
    w_in = in;
    w_out = out;
    w_follow = follow;
}

// Frees only what the node owns, the envelope and the delay buffer. Parent, inputs and constant
// nodes belong to the engine's lists, and deleting them here would free them twice. The envelope's
// class is only declared in the header, so this body has to stand where its full definition is
// included.
SG_Processor::~SG_Processor()
{
    delete envelope;
    envelope = nullptr;
    sg = nullptr;
    parent = nullptr;
    for (int i = 0; i < NB_SLOTS; ++i)
    {
        inputs[i] = nullptr;
        constants[i] = nullptr;
        slot_nodes[i] = nullptr;
    }
    delete[] delay_buffer;
    delay_buffer = nullptr;
}

// The caller owns the result. In, out, follow and the first value all get the same number, so a
// reader finds it whichever of them it takes.
SG_Processor* SG_Processor::make_constant(float value, fast_Bezier* bez)
{
    auto* c = new SG_Processor(nullptr, bez);
    c->values[0] = c->in = c->out = c->follow = value;
    c->w_in = c->w_out = c->w_follow = value;
    c->per_sample = 0;
    return c;
}

// Gives each generator one node per list, found by the generator's address. A new node joins the
// list before its own links are followed, so a link that leads back to it finds the same node,
// still marked as under construction, and the cycle is noticed. The search is linear.
SG_Processor* SG_Processor::find_or_make_node(SG* g, std::vector<SG_Processor*>* nodes)
{
    for (SG_Processor* p : *nodes)
        if (p != nullptr && p->sg == g)
            return p;
    auto* p = new SG_Processor(g, bezier);
    nodes->push_back(p);
    return p;
}

// Safe to repeat: only the first call allocates, with the samples zeroed, and resets the write
// position. Later calls keep what the buffer already holds.
void SG_Processor::ensure_delay_buffer()
{
    if (delay_buffer == nullptr)
    {
        delay_buffer = new float[size_t(sg_ops::DELAY_BUFFER_LEN)]();
        op_state.delay_pos = 0;
    }
    // The operator state only borrows the buffer; the node keeps the ownership.
    op_state.delay_buffer = delay_buffer;
}

void SG_Processor::adopt_spare_delay_buffer() noexcept
{
    // The knob reached the delay after the build: no allocating here, a spare made off this thread
    // is taken. Without one the operator runs dry (no buffer) until a spare is ready.
    if (delay_buffer == nullptr)
    {
        // The spare becomes this node's property and its destructor frees it with delete[], so a
        // spare has to come from new[]. On null the member stays null and the next call tries
        // again.
        delay_buffer = sg_delay_spares::take();
        if (delay_buffer != nullptr)
            op_state.delay_pos = 0;
    }
    op_state.delay_buffer = delay_buffer;
}

// Walks the links depth first. The node is marked as running before it follows a link and as done
// at the end, so a link back to a running node is refused while a node shared by several readers
// is built once. Building it again would add another set of constant nodes to `nodes`.
bool SG_Processor::SG_Process_node_construct(std::vector<SG*>* generators, int rk, int lv, int sg_id,
                                             std::vector<SG_Processor*>* editor_constants,
                                             std::vector<SG_Processor*>* nodes, int32_t* colours)
{
    if (build_state == BUILD_RUNNING)
        return false; // this node is its own ancestor: refuse the link
    if (build_state == BUILD_DONE)
        return true;
    if (sg == nullptr || sg->data == nullptr || generators == nullptr || nodes == nullptr)
    {
        build_state = BUILD_DONE;
        return true;
    }
    build_state = BUILD_RUNNING;
    SG_Data& d = *sg->data;

    // Level indices outside 0..511, or a missing table, give colour 0 instead of a read past the
    // table.
    auto colour_at = [colours](int32_t index) -> int32_t
    {
        if (colours == nullptr || index < 0 || index > 511)
            return 0;
        return colours[index];
    };

    // A new node still has the default rate of 44100 here. The initialisation pass hands the
    // envelope a new rate only when it differs from the node's, so the envelope needs this first
    // call.
    if (d.SG_MODE == 3 && envelope == nullptr)
    {
        envelope = new mfx::dsp::ctrl::env::AdsrRc();
        envelope->set_sample_freq(float(sample_rate));
        gate = 0;
        for (float& v : last_env_values)
            v = -1.0f;
    }

    parent = nullptr;
    if (d.CONNECTED_TO_PARENT_SG != -1)
    {
        for (SG* p : *generators)
        {
            if (p == nullptr || p->data == nullptr)
                continue;
            const SG_Data& pd = *p->data;
            // A parent is looked up on its own level and always with ID_FX 0, whereas the inputs
            // further down must share this generator's level and ID_FX.
            if (pd.ID_RK == d.ID_RK && pd.ID_LV == d.CONNECTED_TO_PARENT_LV && pd.ID_FX == 0 &&
                pd.ID_SG == d.CONNECTED_TO_PARENT_SG)
            {
                SG_Processor* pn = find_or_make_node(p, nodes);
                // The link is set only if the parent could be built; a self link or a cycle leaves
                // it null. Colour, resync mark and the end of the search follow either way, so the
                // first generator that matches decides.
                if (pn != this &&
                    pn->SG_Process_node_construct(generators, rk, lv, sg_id, editor_constants, nodes, colours))
                    parent = pn;
                d.SG_COLOR_DEFAULT = colour_at(d.CONNECTED_TO_PARENT_LV);
                d.SG_RESYNC = 1;
                break;
            }
        }
    }

    // Generators with a negative level have no input slots: they get no constant nodes, and their
    // slot masks stay 0.
    if (d.ID_LV >= 0)
    {
        const bool edited = d.ID_RK == rk && d.ID_LV == lv && d.ID_SG == sg_id;
        for (int i = 0; i < NB_SLOTS; ++i)
        {
            inputs[i] = nullptr;
            if (d.SGC_P[i] != -1)
            {
                for (SG* cg : *generators)
                {
                    if (cg == nullptr || cg->data == nullptr)
                        continue;
                    const SG_Data& cd = *cg->data;
                    if (cd.ID_RK == d.ID_RK && cd.ID_LV == d.ID_LV && cd.ID_FX == d.ID_FX && cd.ID_SG == d.SGC_P[i])
                    {
                        SG_Processor* cn = find_or_make_node(cg, nodes);
                        if (cn != this &&
                            cn->SG_Process_node_construct(generators, rk, lv, sg_id, editor_constants, nodes, colours))
                            inputs[i] = cn;
                        // With a parent the colour stays that of the parent's level, as set above;
                        // without one, a connected input gives the generator its own level's
                        // colour.
                        d.SG_COLOR_DEFAULT =
                            colour_at(d.CONNECTED_TO_PARENT_SG != -1 ? d.CONNECTED_TO_PARENT_LV : d.ID_LV);
                        break;
                    }
                }
            }
            // A connected slot gets a constant node as well, because the editor may take the slot
            // over later and set_slot_constant() then needs a node to switch to.
            SG_Processor* k = make_constant(d.SGC_GUI_CURRENT_IN[i], bezier);
            // Remembers the data block's values as they are now, so that a later write to the slot
            // can be told by comparison.
            slot_seen_in[i] = d.SGC_GUI_CURRENT_IN[i];
            slot_seen_follow[i] = d.SGC_GUI_FOLLOW_OUT[i];
            constants[i] = k;
            nodes->push_back(k);
            if (edited)
            {
                if (editor_constants != nullptr)
                {
                    // Makes sure all 18 entries exist before one is written by index; a list that
                    // is already long enough keeps its size.
                    if (editor_constants->size() < size_t(NB_SLOTS))
                        editor_constants->resize(size_t(NB_SLOTS), nullptr);
                    (*editor_constants)[size_t(i)] = k;
                }
                // For the generator being edited, only unconnected slots start on their constant
                // node. The In slot of a mode 0 generator with a parent is excepted, since the
                // parent gives the position there.
                slot_is_constant[i] = d.SGC_P[i] == -1 ? 1 : 0;
                if (i == SGC_IN && d.SG_MODE == 0 && d.CONNECTED_TO_PARENT_SG != -1)
                    slot_is_constant[i] = 0;
            }
            else
                slot_is_constant[i] = 0;
        }
        // "DELAY 2s" needs a two-second buffer; take it now rather than on the audio path.
        if (proc_op_of_knob(d.SGC_GUI_CURRENT_IN[SGC_PROC]) == sg_ops::OP_DELAY2S || d.SGC_P[SGC_PROC] != -1)
            ensure_delay_buffer();
    }
    free_slots = 0;
    linked_slots = 0;
    for (int i = 0; i < NB_SLOTS; ++i)
    {
        // The two masks never share a bit: with an input in slot 3, linked_slots has bit 3 (value
        // 8) set and free_slots has it clear.
        if (constants[i] != nullptr && inputs[i] == nullptr)
            free_slots |= 1u << i;
        if (inputs[i] != nullptr)
            linked_slots |= 1u << i;
        // The same choice that set_slot_constant() and the restore further down make; all three
        // must agree, as readers use only this stored pointer. It is null where the slot has
        // neither node.
        slot_nodes[i] = slot_is_constant[i] || inputs[i] == nullptr ? constants[i] : inputs[i];
    }
    build_state = BUILD_DONE;
    return true;
}

// ------------------------------------------------------------------------------------------------
// Fast-path classification

FastCurve SG::classify_fast_process()
{
    if (data == nullptr)
        return FastCurve::general;
    SG_Data& d = *data;
    // -1 stands for not classified yet. Any other value is returned at once, so a change to the
    // curve, mode or level takes effect here only after the field is set back to -1.
    if (d.SG_FAST_CLASS != -1)
        return FastCurve(d.SG_FAST_CLASS);
    auto done = [&d](FastCurve k)
    {
        d.SG_FAST_CLASS = int32_t(k);
        return k;
    };
    // Below level 0 there is no curve to read: the value is the position itself.
    if (d.ID_LV < 0)
        return done(FastCurve::rising);
    if (d.SG_MODE != 0)
        return done(FastCurve::general);
    if ((d.SG_IS_MASTER || d.SG_IS_CONNECTED_TO_MASTER) && d.SG_GUI_SHOWS_AS > 3)
        return done(FastCurve::general);
    if (SG_LFO_SHAPE == nullptr || SG_LFO_SHAPE->size() != 1)
        return done(FastCurve::general);
    KALP_SHAPE_Store* s = (*SG_LFO_SHAPE)[0];
    // The closed forms take the position as it comes. Any start other than 0 or speed other than 1
    // remaps it first, so such a shape has to be read as a general curve.
    if (s == nullptr || s->ST != 0.0f || s->SP != 1.0f || s->segments == nullptr)
        return done(FastCurve::general);
    const auto& segs = *s->segments;
    float* c = d.SG_FAST_COEF;
    if (segs.size() == 1 && segs[0] != nullptr)
    {
        const KALP_SHAPE_SEGMENT_Store& a = *segs[0];
        // A segment counts as a straight line only when both its curvature values are equal.
        if (a.c1 != a.c2)
            return done(FastCurve::general);
        // The common lines are matched by exact comparison and need no coefficients.
        if (a.x0 == 0.0f && a.x1 == 1.0f)
        {
            if (a.y0 == 0.0f && a.y1 == 1.0f)
                return done(FastCurve::rising);
            if (a.y0 == 1.0f && a.y1 == 0.0f)
                return done(FastCurve::falling);
            if (a.y0 == 0.0f && a.y1 == 0.5f)
                return done(FastCurve::half_rising);
            if (a.y0 == 0.0f && a.y1 == 0.0f)
                return done(FastCurve::low);
            if (a.y0 == 1.0f && a.y1 == 1.0f)
                return done(FastCurve::high);
            if (a.y0 == 0.5f && a.y1 == 0.5f)
                return done(FastCurve::middle);
        }
        // Slope and value at 0. A line from 0.2 to 0.8 gives c[0] = 0.6 and c[1] = 0.2, so
        // position 0.5 reads 0.5.
        c[0] = a.y1 - a.y0;
        c[1] = a.y0;
        return done(FastCurve::line);
    }
    if (segs.size() == 2 && segs[0] != nullptr && segs[1] != nullptr)
    {
        const KALP_SHAPE_SEGMENT_Store& a = *segs[0];
        const KALP_SHAPE_SEGMENT_Store& b = *segs[1];
        const float bx = a.x1;
        // A break at 1 (a malformed curve) would divide by zero: read such a curve the long way.
        if (a.c1 == a.c2 && b.c1 == b.c2 && bx > 0.0f && bx < 1.0f && b.x0 < 1.0f)
        {
            // Each half becomes slope and value at 0. For (0, 0) to (0.25, 1) to (1, 0), the first
            // half gives c[0] = 4 and c[1] = 0, the second c[2] = -1.3333 and c[3] = 1.3333, with
            // the break c[4] at 0.25. At position 1 the second line is back at 0.
            c[0] = (a.y1 - a.y0) / bx;
            c[1] = a.y0;
            c[2] = (b.y1 - a.y1) / (1.0f - bx);
            c[3] = a.y1 - bx * c[2];
            c[4] = bx;
            return done(FastCurve::two_lines);
        }
        return done(FastCurve::general);
    }
    if (segs.size() == 3 && segs[0] != nullptr && segs[1] != nullptr && segs[2] != nullptr)
    {
        const KALP_SHAPE_SEGMENT_Store& a = *segs[0];
        const KALP_SHAPE_SEGMENT_Store& b = *segs[1];
        const KALP_SHAPE_SEGMENT_Store& e = *segs[2];
        // A vertical middle segment between two nearly flat ones is read as a jump. The outer
        // slopes are dropped: a left part running from 0.10 to 0.13 reads 0.10 throughout, and the
        // right part reads its end value.
        if (b.x0 == b.x1 && std::fabs(a.y0 - a.y1) < 0.05f && std::fabs(e.y0 - e.y1) < 0.05f)
        {
            c[0] = a.y0;
            c[1] = e.y1;
            c[4] = b.x0;
            return done(FastCurve::step);
        }
    }
    return done(FastCurve::general);
}

// Fills the curve kind and the morphed curve ahead of time, so that the first evaluation finds
// them ready.
void SG::prepare_evaluation_caches()
{
    if (data == nullptr)
        return;
    SG_Data& d = *data;
    // Only what the evaluation itself would compute: the kind is read (and cached) in mode 0 with
    // a level, the morphed curve in modes 0 and 1.
    if (d.SG_MODE == 0 && d.ID_LV >= 0)
        is_in_out_fast_process();
    if (d.SG_MODE == 0 || d.SG_MODE == 1)
    {
        bool changed = false;
        Update_SG_LFO_SHAPE_MORPHED(&changed, false);
        // Raised as the evaluation raises it for a recomputed curve.
        if (changed)
            d.SG_SHAPE_CHANGED = 1;
    }
}

// ------------------------------------------------------------------------------------------------
// Initialisation pass

SG_Processor::InitPass SG_Processor::make_init_pass(std::vector<SG_Processor*>& order, double sr, bool rebuild,
                                                    bool visit_inputs, double bar_seconds, bool resync, bool force,
                                                    const std::vector<bool>& active_effects, bool apply_active) noexcept
{
    // Below the first node every call carries the first node's arguments, but for `rebuild`, which
    // there is the first node's rebuild-or-force, and `resync`, which a force sets.
    return { &order,
             &active_effects,
             sr,
             bar_seconds,
             sr > 2000.0 && std::isfinite(sr),
             std::isfinite(bar_seconds) && bar_seconds > 0.0,
             rebuild || force,
             visit_inputs,
             resync || force,
             force,
             apply_active };
}

bool SG_Processor::SG_Process_node_Pre_Process_Init(std::vector<SG_Processor*>& order, int*, std::vector<SG*>*,
                                                    double sr, bool rebuild, bool visit_inputs, double bar_seconds,
                                                    bool resync, bool force, const std::vector<bool>& active_effects,
                                                    bool apply_active)
{
    // `rebuild` is passed on its own because the first node gets the caller's flag, while the
    // nodes below it get rebuild-or-force from the record.
    return init_node(
        make_init_pass(order, sr, rebuild, visit_inputs, bar_seconds, resync, force, active_effects, apply_active),
        rebuild);
}

// Each entry is treated as a first node. One that an earlier entry already reached as its parent
// or input returns from the order test at once. Entries must not be null.
void SG_Processor::SG_Process_nodes_Pre_Process_Init(const std::vector<SG_Processor*>& nodes,
                                                     std::vector<SG_Processor*>& order, double sr, bool rebuild,
                                                     bool visit_inputs, double bar_seconds, bool resync, bool force,
                                                     const std::vector<bool>& active_effects, bool apply_active)
{
    const InitPass pass =
        make_init_pass(order, sr, rebuild, visit_inputs, bar_seconds, resync, force, active_effects, apply_active);
    for (SG_Processor* p : nodes)
        p->init_node(pass, rebuild);
}

// Joins the order list before walking its parent and inputs, so a node met again on another path
// is recognised. It then combines their answers with its own state into `active`.
bool SG_Processor::init_node(const InitPass& pass, bool rebuild)
{
    // A pass stores only what it changes: after the process forked, a store into a page the
    // sub-blocks otherwise leave alone stops the callback on a copy of that page, once per node.
    if (pass.force)
        proc_op = -1;
    if (processed != 0)
        processed = 0;
    std::vector<SG_Processor*>& order = *pass.order;
    // Every call of one pass carries the same arguments, so a node reached again through another
    // path (already in the order list) gives the same answer: reuse it instead of walking its
    // parents and inputs again, which would take exponential time on layered shared structures.
    if (in_order(order))
        return active != 0;
    if (order_list != &order)
        order_list = &order;
    // The size before the append is this node's index. When a list is emptied and filled again, an
    // old index of 7 is past the end or holds another node until this one has been appended, so a
    // stale index cannot pass for a visit.
    if (order_index != order.size())
        order_index = order.size();
    order.push_back(this);
    if (sg == nullptr || sg->data == nullptr)
        return false;
    SG_Data& d = *sg->data;

    // A rate that is not finite or not above 2000 never gets here, so the node keeps its last
    // usable one.
    if (pass.take_rate && pass.sample_rate != sample_rate)
    {
        sample_rate = pass.sample_rate;
        if (envelope != nullptr)
            envelope->set_sample_freq(float(pass.sample_rate));
    }
    if (pass.take_bar)
        set_if_changed(d.SG_SYNC_BAR_IN_SECOND, pass.bar_seconds);
    if (pass.resync)
        d.SG_RESYNC = 1;
    // Only an effect parameter's node takes the flag, and only if its ID_FX is a valid index into
    // the list. A rebuild leaves the flag as it was.
    if (pass.apply_active && !rebuild && d.ID_LV == -1 && !d.SG_IS_FX_ONOFF && d.ID_FX >= 0 &&
        size_t(d.ID_FX) < pass.active_effects->size())
        d.SG_FX_ACTIVE = (*pass.active_effects)[size_t(d.ID_FX)] ? 1 : 0;

    const bool R = pass.rebuild;
    // The effect is switched off and nothing forces the pass: the parent is then not walked from
    // here, and without a rebuild the node comes out inactive.
    const bool Q = d.SG_FX_ACTIVE == 0 && !pass.force;

    bool parent_result = false;
    if (parent != nullptr && !Q)
        parent_result = parent->init_node(pass, R);
    if (R && connected_built)
        connected_built = false;

    bool inputs_result = false;
    if (pass.visit_inputs)
    {
        if (!connected_built)
        {
            // Once an operator is cached, the Other input counts as read, whichever operator it
            // is. Only with proc_op at -1, as after a forced pass, is the knob asked.
            bool other_takes_part = proc_op != -1 || d.ID_LV < 0;
            if (!other_takes_part)
            {
                // Takes the operator's value from where the slot gets it: the editor's constant
                // node, the connected input, or else the data block.
                SG_Processor* src = slot_is_constant[SGC_PROC] ? constants[SGC_PROC] : inputs[SGC_PROC];
                const float v = src != nullptr ? src->follow : d.SGC_GUI_FOLLOW_OUT[SGC_PROC];
                other_takes_part = proc_op_of_knob(v) != 0;
            }
            // The linked slots in slot order, rather than a test of all eighteen.
            uint32_t slots = linked_slots;
            // Operator 0 does not use Other, so that input stays off the list and this node's pass
            // does not reach it.
            if (!other_takes_part)
                slots &= ~(1u << SGC_OTHER);
            connected_count = 0;
            // Each round clears the lowest set bit: 0b10010 gives slot 1, then slot 4. The loop
            // test keeps __builtin_ctz from getting 0, for which its result is undefined.
            for (; slots != 0; slots &= slots - 1u)
            {
                const int s = __builtin_ctz(slots);
                connected_inputs[connected_count] = inputs[s];
                connected_slots[connected_count] = s;
                ++connected_count;
            }
            connected_built = true;
        }
        // Every input is visited even after one has answered true, because the call also refreshes
        // that input's rate, order and active state.
        for (int k = 0; k < connected_count; ++k)
            if (connected_inputs[k]->init_node(pass, R))
                inputs_result = true;
    }

    bool demand = false;
    bool decided = false;
    if (d.SG_MODE >= 1 && d.SG_MODE <= 5)
    {
        demand = true;
        decided = true;
    }
    else if (d.SG_MODE == 0 && d.ID_LV >= 0)
    {
        // Works out where the curve puts the current input, to learn whether the follower still
        // has some way to go.
        set_if_changed(in, d.SG_GUI_POS_CURRENT_IN);
        const FastCurve kind = sg->is_in_out_fast_process();
        if (kind == FastCurve::general)
        {
            bool changed = false;
            KALP_SHAPE_Store* shape = sg->Update_SG_LFO_SHAPE_MORPHED(&changed, false);
            if (changed)
                d.SG_SHAPE_CHANGED = 1;
            float x = in;
            // With start 0.75 and speed 1, an input of 0.5 gives 1.25 and reads the curve at 0.25.
            // The plain mapping is skipped because the fraction would turn an input of exactly 1
            // into 0.
            if (shape != nullptr && (shape->ST != 0.0f || shape->SP != 1.0f))
                x = float(frac(double(shape->ST) + double(shape->SP) * double(in)));
            const float y = read_curve(shape, clamp01_nan0(x), bezier);
            set_if_changed(out, y);
        }
        else
        {
            const float y = curve_value(kind, in, nullptr);
            set_if_changed(out, y);
        }
        // A follower that has not arrived needs evaluation even if nothing upstream moves.
        if (follow != out)
        {
            demand = true;
            decided = true;
        }
    }
    if (!decided)
    {
        // At rest itself, the node still has to run when its parent or an input runs, or when it
        // works per sample.
        demand = parent_result || inputs_result || per_sample == 1;
        if (!demand && d.SG_MODE == 0 && d.ID_LV >= 0)
        {
            // Worked out once and kept until the field is -1 again. The operators listed can
            // change their result while the input stands still, so the node must not go to sleep
            // on them.
            if (d.SG_PROC_ALWAYS == -1)
            {
                const int32_t op = proc_op_of_knob(d.SGC_GUI_CURRENT_IN[SGC_PROC]);
                const int32_t eff = op == sg_ops::OP_LAST ? sg_ops::OP_THRU : op; // a knob at the end stops the rule
                d.SG_PROC_ALWAYS = (eff == sg_ops::OP_PLAYSTOP || eff == sg_ops::OP_DELAY2S ||
                                    eff == sg_ops::OP_VELOCITY || eff == sg_ops::OP_NOTE_NO)
                                       ? 1
                                       : 0;
            }
            demand = d.SG_PROC_ALWAYS == 1;
        }
    }
    // A rebuild or force wakes every node the pass reaches; otherwise a switched-off effect
    // silences the node, whatever the demand.
    const bool result = R ? true : (Q ? false : demand);
    if (active != (result ? 1 : 0))
        active = result ? 1 : 0;
    return result;
}

// ------------------------------------------------------------------------------------------------
// Knob exchange with the shape editor

void SG_Processor::SG_Process_Store_Value_To_Fake(std::vector<SG*>* gens, int32_t rk, int32_t lv, int32_t sg_id,
                                                  std::vector<SG_Processor*>* nodes)
{
    if (sg == nullptr || sg->data == nullptr)
        return;
    SG_Data& d = *sg->data;
    // The shown generator may be further up, so the whole parent chain is searched; connected
    // inputs are not.
    if (d.CONNECTED_TO_PARENT_SG != -1 && parent != nullptr)
        parent->SG_Process_Store_Value_To_Fake(gens, rk, lv, sg_id, nodes);
    if (d.ID_RK != rk || d.ID_LV != lv || d.ID_SG != sg_id)
        return;
    for (int i = 0; i < NB_SLOTS; ++i)
    {
        SG_Processor* k = constants[i];
        if (k == nullptr)
            continue;
        k->in = k->w_in = d.SGC_GUI_CURRENT_IN[i];
        k->out = k->w_out = d.SGC_GUI_CURRENT_OUT[i];
        k->follow = k->w_follow = d.SGC_GUI_FOLLOW_OUT[i];
        // Readers of a constant take its first value, which here follows the slot's follow value
        // and not its knob.
        k->values[0] = k->follow;
        // Marks the copied values as seen, so they do not look like a fresh write to the slot.
        slot_seen_in[i] = k->in;
        slot_seen_follow[i] = k->follow;
    }
}

void SG_Processor::SG_Process_Restore_Value_From_Fake(std::vector<SG*>* gens, int32_t rk, int32_t lv, int32_t sg_id,
                                                      std::vector<SG_Processor*>* nodes)
{
    if (sg == nullptr || sg->data == nullptr)
        return;
    SG_Data& d = *sg->data;
    if (d.CONNECTED_TO_PARENT_SG != -1 && parent != nullptr)
        parent->SG_Process_Restore_Value_From_Fake(gens, rk, lv, sg_id, nodes);
    if (d.ID_RK != rk || d.ID_LV != lv || d.ID_SG != sg_id)
        return;
    for (int i = 0; i < NB_SLOTS; ++i)
    {
        SG_Processor* k = constants[i];
        // Slots the editor does not drive keep their data; writing the constant node back would
        // overwrite it.
        if (k == nullptr || !slot_is_constant[i])
            continue;
        d.SGC_GUI_CURRENT_IN[i] = k->in;
        d.SGC_GUI_CURRENT_OUT[i] = k->out;
        d.SGC_GUI_FOLLOW_OUT[i] = k->follow;
        // The slot is the generator's own again, as for a generator the editor does not show: its
        // constant node takes what is written into the data block from now on.
        slot_is_constant[i] = 0;
        // Goes with the flag cleared above: a connected slot reads its input again, a free one
        // still its constant node.
        slot_nodes[i] = inputs[i] != nullptr ? inputs[i] : k;
        slot_seen_in[i] = k->in;
        slot_seen_follow[i] = k->follow;
    }
}

// ------------------------------------------------------------------------------------------------
// Sync conversions

double SG_Processor::SYNC_Translate_01_to_Real_Second(float v, int mode) const
{
    // Without a generator a bar counts as 4 seconds. The reverse conversion below uses the same
    // fallback, so the two stay matched.
    const double bar = (sg != nullptr && sg->data != nullptr) ? sg->data->SG_SYNC_BAR_IN_SECOND : 4.0;
    return sg_sync::translate_01_to_seconds(v, mode, bar);
}

float SG_Processor::SYNC_Translate_Real_Second_to_01(double seconds, int mode) const
{
    const double bar = (sg != nullptr && sg->data != nullptr) ? sg->data->SG_SYNC_BAR_IN_SECOND : 4.0;
    return sg_sync::translate_seconds_to_01(seconds, mode, bar);
}
