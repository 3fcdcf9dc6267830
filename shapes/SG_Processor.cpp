#include "SG_Processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KALP_SHAPE_Store.h"
#include "SG_Sync.h"
#include "clamp01.h"
#include "fast_Bezier.h"
#include "mfx/dsp/ctrl/env/AdsrRc.h"

namespace
{

// Fractional part, always in [0, 1).
inline double frac(double x) noexcept
{
    const double f = x - std::floor(x);
    // One choice instead of two branches (a NaN also gives 0).
    return (f > 0.0) & (f < 1.0) ? f : 0.0;
}

// Follower step from an Up/Down/Inertia value: t = 8 v^4 seconds, one sample's share of it.
inline float follower_step_of(float v, double sample_rate, float& t_out) noexcept
{
    const float t = 8.0f * v * v * v * v;
    t_out = t;
    const double ts = double(t) * sample_rate;
    if (!(ts > 0.0))
        return 1.0f;
    const double s = 1.0 / ts;
    return s > 1.0 ? 1.0f : float(s);
}

inline bool straight(const KALP_SHAPE_SEGMENT_Store* s) noexcept
{
    return std::fabs(s->c2 - s->c1) < 0.01f;
}

// A curve read with the shortcuts for one and two straight segments; anything else goes through
// the store's evaluator. Prepared once per block, read per sample.
struct CurveReader
{
    enum Kind
    {
        GENERAL,
        ONE_LINE,
        TWO_LINES
    };
    Kind kind = GENERAL;
    KALP_SHAPE_Store* shape = nullptr;
    fast_Bezier* bezier = nullptr;
    float y0 = 0, dy = 0, bx = 1, y0b = 0, dyb = 0;

    CurveReader(KALP_SHAPE_Store* s, fast_Bezier* bez) noexcept
        : shape(s)
        , bezier(bez)
    {
        const int n = s != nullptr ? s->size() : 0;
        if (n == 1)
        {
            const KALP_SHAPE_SEGMENT_Store* a = (*s->segments)[0];
            if (a != nullptr && straight(a))
            {
                kind = ONE_LINE;
                y0 = a->y0;
                dy = a->y1 - a->y0;
            }
        }
        else if (n == 2)
        {
            const KALP_SHAPE_SEGMENT_Store* a = (*s->segments)[0];
            const KALP_SHAPE_SEGMENT_Store* b = (*s->segments)[1];
            if (a != nullptr && b != nullptr && a->x1 > 0.0f && a->x1 < 1.0f && straight(a) && straight(b))
            {
                kind = TWO_LINES;
                bx = a->x1;
                y0 = a->y0;
                dy = a->y1 - a->y0;
                y0b = b->y0;
                dyb = b->y1 - b->y0;
            }
        }
    }

    float operator()(float x) const noexcept
    {
        switch (kind)
        {
            case ONE_LINE:
                return y0 + x * dy;
            case TWO_LINES:
                if (x < bx)
                    return y0 + x * dy / bx;
                return y0b + (x - bx) * dyb / (1.0f - bx);
            default:
                return shape != nullptr ? shape->get_value_at_X_Position(x, bezier) : 0.5f;
        }
    }
};

float read_curve(KALP_SHAPE_Store* shape, float x, fast_Bezier* bezier) noexcept
{
    return CurveReader(shape, bezier)(x);
}

// Index of the segment under x, searched from `hint`; -1 when none holds it.
int segment_at(KALP_SHAPE_Store* shape, float x, int hint) noexcept
{
    const int n = shape != nullptr ? shape->size() : 0;
    if (n == 0)
        return -1;
    if (x <= 0.0f)
        return 0;
    if (x >= 1.0f)
        return n - 1;
    if (hint < 0 || hint >= n)
        hint = 0;
    for (int m = 0, i = hint; m < n; ++m, i = (i + 1 < n) ? i + 1 : 0)
    {
        const KALP_SHAPE_SEGMENT_Store* s = (*shape->segments)[size_t(i)];
        if (s != nullptr && s->x0 <= x && x < s->x1)
            return i;
    }
    return -1;
}

bool label_has_read_ahead(SG_Data& d) noexcept
{
    if (d.SG_LOOKUP_CACHE[1] == -2)
    {
        char buf[SG_TEXT_SIZE + 1];
        std::memcpy(buf, d.SG_FINAL_LABEL, SG_TEXT_SIZE);
        buf[SG_TEXT_SIZE] = 0;
        d.SG_LOOKUP_CACHE[1] = std::strstr(buf, ":READAHEAD:") != nullptr ? 1 : 0;
    }
    return d.SG_LOOKUP_CACHE[1] == 1;
}

int32_t proc_op_of_knob(float v) noexcept
{
    // The same rule as the operator number, with the rounding constant written as the decimal the
    // initialisation pass has always used.
    if (v >= 1.0f)
        return 47;
    if (!(v > 0.0f))
        return 0;
    const float f = std::floor((v + 0.010638298f) * 47.0f);
    return f >= 47.0f ? 47 : (f < 0.0f ? 0 : int32_t(f));
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Construction

SG_Processor::SG_Processor(SG* g, fast_Bezier* bez)
    : sg(g)
    , bezier(bez)
{
    for (float& v : last_slot_values)
        v = -1.0f;
    if (sg == nullptr || sg->data == nullptr)
        return;
    const SG_Data& d = *sg->data;
    knob_only = (d.ID_LV == -1 && d.CONNECTED_TO_PARENT_SG == -1) ? 1 : 0;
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
    w_in = in;
    w_out = out;
    w_follow = follow;
}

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
    }
    delete[] delay_buffer;
    delay_buffer = nullptr;
}

SG_Processor* SG_Processor::make_constant(float value, fast_Bezier* bez)
{
    auto* c = new SG_Processor(nullptr, bez);
    c->values[0] = c->in = c->out = c->follow = value;
    c->w_in = c->w_out = c->w_follow = value;
    c->per_sample = 0;
    return c;
}

SG_Processor* SG_Processor::find_or_make_node(SG* g, std::vector<SG_Processor*>* nodes)
{
    for (SG_Processor* p : *nodes)
        if (p != nullptr && p->sg == g)
            return p;
    auto* p = new SG_Processor(g, bezier);
    nodes->push_back(p);
    return p;
}

void SG_Processor::ensure_delay_buffer()
{
    if (delay_buffer == nullptr)
    {
        delay_buffer = new float[size_t(sg_ops::DELAY_BUFFER_LEN)]();
        op_state.delay_pos = 0;
    }
    op_state.delay_buffer = delay_buffer;
}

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

    auto colour_at = [colours](int32_t index) -> int32_t
    {
        if (colours == nullptr || index < 0 || index > 511)
            return 0;
        return colours[index];
    };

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
            if (pd.ID_RK == d.ID_RK && pd.ID_LV == d.CONNECTED_TO_PARENT_LV && pd.ID_FX == 0 &&
                pd.ID_SG == d.CONNECTED_TO_PARENT_SG)
            {
                SG_Processor* pn = find_or_make_node(p, nodes);
                if (pn != this &&
                    pn->SG_Process_node_construct(generators, rk, lv, sg_id, editor_constants, nodes, colours))
                    parent = pn;
                d.SG_COLOR_DEFAULT = colour_at(d.CONNECTED_TO_PARENT_LV);
                d.SG_RESYNC = 1;
                break;
            }
        }
    }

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
                        d.SG_COLOR_DEFAULT =
                            colour_at(d.CONNECTED_TO_PARENT_SG != -1 ? d.CONNECTED_TO_PARENT_LV : d.ID_LV);
                        break;
                    }
                }
            }
            SG_Processor* k = make_constant(d.SGC_GUI_CURRENT_IN[i], bezier);
            constants[i] = k;
            nodes->push_back(k);
            if (edited)
            {
                if (editor_constants != nullptr)
                {
                    if (editor_constants->size() < size_t(NB_SLOTS))
                        editor_constants->resize(size_t(NB_SLOTS), nullptr);
                    (*editor_constants)[size_t(i)] = k;
                }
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
    build_state = BUILD_DONE;
    return true;
}

// ------------------------------------------------------------------------------------------------
// Fast-path classification

int SG::is_in_out_fast_process()
{
    if (data == nullptr)
        return 0;
    SG_Data& d = *data;
    if (d.SG_FAST_CLASS != -1)
        return d.SG_FAST_CLASS;
    auto done = [&d](int k)
    {
        d.SG_FAST_CLASS = k;
        return k;
    };
    if (d.ID_LV < 0)
        return done(1);
    if (d.SG_MODE != 0)
        return done(0);
    if ((d.SG_IS_MASTER || d.SG_IS_CONNECTED_TO_MASTER) && d.SG_GUI_SHOWS_AS > 3)
        return done(0);
    if (SG_LFO_SHAPE == nullptr || SG_LFO_SHAPE->size() != 1)
        return done(0);
    KALP_SHAPE_Store* s = (*SG_LFO_SHAPE)[0];
    if (s == nullptr || s->ST != 0.0f || s->SP != 1.0f || s->segments == nullptr)
        return done(0);
    const auto& segs = *s->segments;
    float* c = d.SG_FAST_COEF;
    if (segs.size() == 1 && segs[0] != nullptr)
    {
        const KALP_SHAPE_SEGMENT_Store& a = *segs[0];
        if (a.c1 != a.c2)
            return done(0);
        if (a.x0 == 0.0f && a.x1 == 1.0f)
        {
            if (a.y0 == 0.0f && a.y1 == 1.0f)
                return done(1);
            if (a.y0 == 1.0f && a.y1 == 0.0f)
                return done(2);
            if (a.y0 == 0.0f && a.y1 == 0.5f)
                return done(3);
            if (a.y0 == 0.0f && a.y1 == 0.0f)
                return done(4);
            if (a.y0 == 1.0f && a.y1 == 1.0f)
                return done(5);
            if (a.y0 == 0.5f && a.y1 == 0.5f)
                return done(6);
        }
        c[0] = a.y1 - a.y0;
        c[1] = a.y0;
        return done(7);
    }
    if (segs.size() == 2 && segs[0] != nullptr && segs[1] != nullptr)
    {
        const KALP_SHAPE_SEGMENT_Store& a = *segs[0];
        const KALP_SHAPE_SEGMENT_Store& b = *segs[1];
        const float bx = a.x1;
        // A break at 1 (a malformed curve) would divide by zero: read such a curve the long way.
        if (a.c1 == a.c2 && b.c1 == b.c2 && bx > 0.0f && bx < 1.0f && b.x0 < 1.0f)
        {
            c[0] = (a.y1 - a.y0) / bx;
            c[1] = a.y0;
            c[2] = (b.y1 - a.y1) / (1.0f - bx);
            c[3] = a.y1 - bx * c[2];
            c[4] = bx;
            return done(8);
        }
        return done(0);
    }
    if (segs.size() == 3 && segs[0] != nullptr && segs[1] != nullptr && segs[2] != nullptr)
    {
        const KALP_SHAPE_SEGMENT_Store& a = *segs[0];
        const KALP_SHAPE_SEGMENT_Store& b = *segs[1];
        const KALP_SHAPE_SEGMENT_Store& e = *segs[2];
        if (b.x0 == b.x1 && std::fabs(a.y0 - a.y1) < 0.05f && std::fabs(e.y0 - e.y1) < 0.05f)
        {
            c[0] = a.y0;
            c[1] = e.y1;
            c[4] = b.x0;
            return done(9);
        }
    }
    return done(0);
}

inline float SG_Processor::curve_value(int kind, float x, KALP_SHAPE_Store* shape) noexcept
{
    const float* c = sg->data->SG_FAST_COEF;
    switch (kind)
    {
        case 1:
            return x;
        case 2:
            return 1.0f - x;
        case 3:
            return x * 0.5f;
        case 4:
            return 0.0f;
        case 5:
            return 1.0f;
        case 6:
            return 0.5f;
        case 7:
            return x * c[0] + c[1];
        case 8:
            return x < c[4] ? x * c[0] + c[1] : x * c[2] + c[3];
        case 9:
            return x < c[4] ? c[0] : c[1];
        default:
            return read_curve(shape, x, bezier);
    }
}

// ------------------------------------------------------------------------------------------------
// Initialisation pass

bool SG_Processor::SG_Process_node_Pre_Process_Init(std::vector<SG_Processor*>& order, int*, std::vector<SG*>*,
                                                    double sr, bool rebuild, bool visit_inputs, double bar_seconds,
                                                    bool resync, bool force, const std::vector<bool>& active_effects,
                                                    bool apply_active)
{
    if (force)
    {
        proc_op = -1;
        resync = true;
    }
    processed = 0;
    // Every call of one pass carries the same arguments, so a node reached again through another
    // path (already in the order list) gives the same answer: reuse it instead of walking its
    // parents and inputs again, which would take exponential time on layered shared structures.
    if (std::find(order.begin(), order.end(), this) != order.end())
        return active != 0;
    order.push_back(this);
    if (sg == nullptr || sg->data == nullptr)
        return false;
    SG_Data& d = *sg->data;

    if (sr > 2000.0 && std::isfinite(sr) && sr != sample_rate)
    {
        sample_rate = sr;
        if (envelope != nullptr)
            envelope->set_sample_freq(float(sr));
    }
    if (std::isfinite(bar_seconds) && bar_seconds > 0.0)
        d.SG_SYNC_BAR_IN_SECOND = bar_seconds;
    if (resync)
        d.SG_RESYNC = 1;
    if (apply_active && !rebuild && d.ID_LV == -1 && !d.SG_IS_FX_ONOFF && d.ID_FX >= 0 &&
        size_t(d.ID_FX) < active_effects.size())
        d.SG_FX_ACTIVE = active_effects[size_t(d.ID_FX)] ? 1 : 0;

    const bool R = rebuild || force;
    const bool Q = d.SG_FX_ACTIVE == 0 && !force;

    bool parent_result = false;
    if (parent != nullptr && !Q)
        parent_result = parent->SG_Process_node_Pre_Process_Init(
            order, nullptr, nullptr, sr, R, visit_inputs, bar_seconds, resync, force, active_effects, apply_active);
    if (R)
        connected_built = false;

    bool inputs_result = false;
    if (visit_inputs)
    {
        if (!connected_built)
        {
            bool other_takes_part = proc_op != -1 || d.ID_LV < 0;
            if (!other_takes_part)
            {
                SG_Processor* src = slot_is_constant[SGC_PROC] ? constants[SGC_PROC] : inputs[SGC_PROC];
                const float v = src != nullptr ? src->follow : d.SGC_GUI_FOLLOW_OUT[SGC_PROC];
                other_takes_part = proc_op_of_knob(v) != 0;
            }
            connected_count = 0;
            for (int s = 0; s < NB_SLOTS; ++s)
            {
                if (inputs[s] == nullptr || (s == SGC_OTHER && !other_takes_part))
                    continue;
                connected_inputs[connected_count] = inputs[s];
                connected_slots[connected_count] = s;
                ++connected_count;
            }
            connected_built = true;
        }
        for (int k = 0; k < connected_count; ++k)
            if (connected_inputs[k]->SG_Process_node_Pre_Process_Init(order, nullptr, nullptr, sr, R, true, bar_seconds,
                                                                      resync, force, active_effects, apply_active))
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
        in = d.SG_GUI_POS_CURRENT_IN;
        const int kind = sg->is_in_out_fast_process();
        if (kind == 0)
        {
            bool changed = false;
            KALP_SHAPE_Store* shape = sg->Update_SG_LFO_SHAPE_MORPHED(&changed, false);
            if (changed)
                d.SG_SHAPE_CHANGED = 1;
            float x = in;
            if (shape != nullptr && (shape->ST != 0.0f || shape->SP != 1.0f))
                x = float(frac(double(shape->ST) + double(shape->SP) * double(in)));
            out = read_curve(shape, clamp01_nan0(x), bezier);
        }
        else
            out = curve_value(kind, in, nullptr);
        if (follow != out)
        {
            demand = true;
            decided = true;
        }
    }
    if (!decided)
    {
        demand = parent_result || inputs_result || per_sample == 1;
        if (!demand && d.SG_MODE == 0 && d.ID_LV >= 0)
        {
            if (d.SG_PROC_ALWAYS == -1)
            {
                const int32_t op = proc_op_of_knob(d.SGC_GUI_CURRENT_IN[SGC_PROC]);
                const int32_t eff = op == 47 ? 0 : op; // a knob at the end stops the rule
                d.SG_PROC_ALWAYS = (eff == sg_ops::OP_PLAYSTOP || eff == sg_ops::OP_DELAY2S ||
                                    eff == sg_ops::OP_VELOCITY || eff == sg_ops::OP_NOTE_NO)
                                       ? 1
                                       : 0;
            }
            demand = d.SG_PROC_ALWAYS == 1;
        }
    }
    const bool result = R ? true : (Q ? false : demand);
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
        k->values[0] = k->follow;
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
        const SG_Processor* k = constants[i];
        if (k == nullptr || !slot_is_constant[i])
            continue;
        d.SGC_GUI_CURRENT_IN[i] = k->in;
        d.SGC_GUI_CURRENT_OUT[i] = k->out;
        d.SGC_GUI_FOLLOW_OUT[i] = k->follow;
    }
}

// ------------------------------------------------------------------------------------------------
// Sync conversions

double SG_Processor::SYNC_Translate_01_to_Real_Second(float v, int mode) const
{
    const double bar = (sg != nullptr && sg->data != nullptr) ? sg->data->SG_SYNC_BAR_IN_SECOND : 4.0;
    return sg_sync::translate_01_to_seconds(v, mode, bar);
}

float SG_Processor::SYNC_Translate_Real_Second_to_01(double seconds, int mode) const
{
    const double bar = (sg != nullptr && sg->data != nullptr) ? sg->data->SG_SYNC_BAR_IN_SECOND : 4.0;
    return sg_sync::translate_seconds_to_01(seconds, mode, bar);
}

// ------------------------------------------------------------------------------------------------
// Evaluation

inline SG_Processor* SG_Processor::slot_node(int slot) const noexcept
{
    // Every slot reads a node: the constant node while the editor drives the slot, else the
    // connected input, else the constant node holding the slot's knob value.
    if (slot_is_constant[slot])
        return constants[slot];
    return inputs[slot] != nullptr ? inputs[slot] : constants[slot];
}

inline bool SG_Processor::editor_shows_me(const SG_Process_Context& c) const noexcept
{
    const SG_Data& d = *sg->data;
    return c.editor != nullptr && c.editor->shows(d.ID_RK, d.ID_LV, d.ID_SG);
}

void SG_Processor::publish_to_editor(const SG_Process_Context& c, bool changed)
{
    if (!editor_shows_me(c))
        return;
    c.editor->in = in;
    c.editor->out = out;
    c.editor->follow = follow;
    if (changed)
        ++c.editor->change_counter;
}

void SG_Processor::republish(const SG_Process_Context& c)
{
    SG_Data& d = *sg->data;
    d.SG_GUI_POS_CURRENT_IN = in;
    d.SG_GUI_POS_CURRENT_OUT = out;
    d.SG_GUI_POS_FOLLOW_OUT = follow;
    d.SG_CHANGED = 1;
    if (editor_shows_me(c))
    {
        c.editor->in = in;
        c.editor->out = out;
        c.editor->follow = follow;
        ++c.editor->change_counter;
        for (int i = 0; i < NB_SLOTS; ++i)
            d.SGC_GUI_CURRENT_IN[i] = d.SGC_GUI_CURRENT_OUT[i] = d.SGC_GUI_FOLLOW_OUT[i] = c.editor->slot_values[i];
    }
}

void SG_Processor::SG_Process_node_Process(bool, const juce::AudioPlayHead::CurrentPositionInfo* pos,
                                           std::vector<SG*>* generators, const float* left, const float* right,
                                           int32_t* trig_words, int n, SG_EDITOR_SGC_FOR_GUI_UPDATE* editor,
                                           bool mark_changed, bool visit_inputs, double bar_seconds, bool tempo_changed,
                                           std::vector<WTS_Structure*>*, int64_t* held_note, bool one_second_resync,
                                           bool read_ahead, float note_value, float)
{
    SG_Process_Context c;
    if (pos != nullptr)
    {
        c.bpm = pos->bpm;
        c.numerator = pos->timeSigNumerator;
        c.ppq_position = pos->ppqPosition;
        c.playing = pos->isPlaying;
        c.looping = pos->isLooping;
    }
    c.generators = generators;
    c.left = left;
    c.right = right;
    c.trig_words = trig_words;
    c.n = n;
    c.editor = editor;
    c.mark_changed = mark_changed;
    c.visit_inputs = visit_inputs;
    c.bar_seconds = bar_seconds;
    c.tempo_changed = tempo_changed;
    c.held_note = held_note;
    c.one_second_resync = one_second_resync;
    c.read_ahead = read_ahead;
    c.note_value = note_value;
    SG_Process_node_Process(c);
}

void SG_Processor::SG_Process_node_Process(const SG_Process_Context& c)
{
    if (sg == nullptr || sg->data == nullptr)
        return;
    if (c.n < 1 || c.n > 64)
    {
        // A sub-block length outside 1..64 would index past the 65 values.
        SG_Process_Context limited = c;
        limited.n = c.n < 1 ? 1 : 64;
        SG_Process_node_Process(limited);
        return;
    }
    SG_Data& d = *sg->data;

    if (active)
    {
        const uint8_t ra = c.read_ahead ? 1 : 0;
        if (ra != last_read_ahead)
            last_slot_values[SGC_UP] = -1.0f;
        last_read_ahead = ra;
        if (first_call)
        {
            w_in = in;
            w_out = out;
            w_follow = follow;
            first_call = 0;
        }
        note_ptr = c.held_note;
        in = clamp01_nan0(in);
        out = clamp01_nan0(out);
        follow = clamp01_nan0(follow);
        w_in = clamp01_nan0(w_in);
        w_out = clamp01_nan0(w_out);
        w_follow = clamp01_nan0(w_follow);
    }
    if (knob_only)
    {
        in = out = follow = values[0] = d.SG_GUI_POS_CURRENT_IN;
        per_sample = 0;
    }
    if (!active)
        return;
    if (processed)
    {
        republish(c);
        return;
    }
    processed = 1;
    if (parent != nullptr)
        parent->SG_Process_node_Process(c);
    if (c.mark_changed)
    {
        d.SG_CHANGED = 1;
        d.SG_SHAPE_CHANGED = 1;
    }
    if (c.visit_inputs)
        evaluate_inputs(c);
    const float rate = rate_and_sync(c);
    if (proc_op == -1)
        compute_proc_op();

    switch (d.SG_MODE)
    {
        case 0:
            mode_input_curve(c);
            break;
        case 1:
            mode_time_curve(c, rate);
            break;
        case 3:
            mode_envelope(c);
            break;
        case 4:
            mode_copy_parent();
            break;
        default:
            break;
    }
    if (d.ID_LV >= 0)
        common_tail(c);
}

void SG_Processor::evaluate_inputs(const SG_Process_Context& c)
{
    SG_Data& d = *sg->data;
    if (editor_shows_me(c))
    {
        for (int k = 0; k < connected_count; ++k)
        {
            SG_Processor* ip = connected_inputs[k];
            const int s = connected_slots[k];
            ip->SG_Process_node_Process(c);
            const float v = clamp01_nan0(ip->follow);
            c.editor->slot_values[s] = v;
            c.editor->slot_display_values[s] = v;
            c.editor->slot_changed[s] = 1;
            d.SGC_GUI_CURRENT_IN[s] = d.SGC_GUI_CURRENT_OUT[s] = d.SGC_GUI_FOLLOW_OUT[s] = v;
        }
        return;
    }
    bool skip_other = false;
    for (int k = connected_count - 1; k >= 0; --k)
    {
        SG_Processor* ip = connected_inputs[k];
        const int s = connected_slots[k];
        if (s == SGC_OTHER && skip_other)
            continue;
        ip->SG_Process_node_Process(c);
        if (s == SGC_MIXER)
        {
            const bool m_const = ip->per_sample == 0;
            const float m = ip->values[0];
            if (proc_op == 0 ||
                ((proc_op == 14 || proc_op == 15 || proc_op == 16 || proc_op == 32) && m_const && m == 0.0f) ||
                (proc_op == sg_ops::OP_LFO_BI_PCT && m_const && m == 0.5f))
                skip_other = true;
        }
        else if (s == SGC_PROC && proc_op == 0)
            skip_other = true;
        else if (s == SGC_SYNC)
        {
            const int32_t m = sg_sync::sync_mode_of(ip->out);
            if (m != d.SG_SYNC)
            {
                d.SG_SYNC = m;
                d.SG_RESYNC = 1;
            }
        }
        else if (s == SGC_MORPH)
        {
            if (d.SG_MODE == 0)
                d.SG_CHANGED = 1;
            if (ip->sg != nullptr && ip->sg->data != nullptr && ip->sg->data->SG_CHANGED)
                d.SG_SHAPE_CHANGED = 1;
        }
        d.SGC_GUI_CURRENT_IN[s] = ip->in;
        d.SGC_GUI_CURRENT_OUT[s] = ip->out;
        d.SGC_GUI_FOLLOW_OUT[s] = ip->follow;
    }
}

float SG_Processor::rate_and_sync(const SG_Process_Context& c)
{
    SG_Data& d = *sg->data;
    float R = d.SGC_GUI_CURRENT_IN[SGC_RATE];
    if (SG_Processor* rn = slot_node(SGC_RATE))
        R = rn->follow;
    if (d.SG_MODE == 0 && d.SG_SYNC > 0 && parent != nullptr && parent->sg != nullptr && parent->sg->data != nullptr &&
        parent->sg->data->SG_MODE == 0 && parent->sg->data->SG_SYNC > 0)
        R = parent->follow;
    float S = d.SGC_GUI_CURRENT_IN[SGC_SYNC];
    if (SG_Processor* sn = slot_node(SGC_SYNC))
        S = sn->follow;

    if (std::isfinite(c.bar_seconds) && c.bar_seconds > 0.0)
        d.SG_SYNC_BAR_IN_SECOND = c.bar_seconds;
    if (c.tempo_changed)
        d.SG_RESYNC = 1;

    const bool changed = R != last_slot_values[SGC_RATE] || S != last_slot_values[SGC_SYNC];
    if (changed)
    {
        // The cached mode follows the Sync value whenever it moves.
        if (sync_index == -1 || S != last_slot_values[SGC_SYNC])
            sync_index = sg_sync::sync_mode_of(S);
        const int32_t M = sync_index;
        d.SG_SYNC = M;
        int32_t P = 0;
        if (inputs[SGC_RATE] != nullptr)
        {
            const SG* rg = inputs[SGC_RATE]->sg;
            if (rg != nullptr && rg->data != nullptr)
                P = sg_sync::sync_mode_of(rg->data->SGC_GUI_FOLLOW_OUT[SGC_SYNC]);
        }
        else if (parent != nullptr && parent->sg != nullptr && parent->sg->data != nullptr &&
                 parent->sg->data->SG_MODE == 0)
            P = sg_sync::sync_mode_of(parent->sg->data->SGC_GUI_FOLLOW_OUT[SGC_SYNC]);
        d.SG_SYNC_PARENT = P;
        if (P != M && P != 0 && M != 0)
        {
            const double bar = d.SG_SYNC_BAR_IN_SECOND;
            R = sg_sync::translate_seconds_to_01(sg_sync::translate_01_to_seconds(R, P, bar), M, bar);
            const int32_t unit = sg_sync::display_unit_of(M);
            if (unit >= 0)
                d.SG_UNIT = unit;
        }
        last_slot_values[SGC_RATE] = R;
        last_slot_values[SGC_SYNC] = S;
    }

    const bool bar_locked = d.SG_SYNC == sg_sync::MODE_BAR || d.SG_SYNC == sg_sync::MODE_MIDISHOT;
    if (!bar_locked && (R != step_rate || d.SG_SYNC != step_sync || sample_rate != step_sample_rate))
    {
        // Free-running cycles follow the Rate knob: one cycle per converted length.
        const double seconds = sg_sync::translate_01_to_seconds(R, d.SG_SYNC, d.SG_SYNC_BAR_IN_SECOND);
        const double step = 1.0 / (seconds * sample_rate);
        if (std::isfinite(step) && step > 0.0)
            d.SG_LFO_PHASE_STEP = step;
        step_rate = R;
        step_sync = d.SG_SYNC;
        step_sample_rate = sample_rate;
    }
    else if (bar_locked)
        step_sync = d.SG_SYNC;

    if ((changed || d.SG_RESYNC) && bar_locked)
    {
        d.SG_RESYNC = 0;
        const double bar = sg_sync::host_bar_seconds(c.bpm, c.numerator);
        d.SG_SYNC_BAR_IN_SECOND = bar;
        const double cyc = mult_values_INV[sg_sync::bar_index_of(R)];
        d.SG_LFO_PHASE_STEP = cyc / (sample_rate * bar);
        const int32_t num = c.numerator < 1 ? 1 : (c.numerator > 64 ? 64 : c.numerator);
        const double ppq = std::isfinite(c.ppq_position) ? c.ppq_position : 0.0;
        d.SG_LFO_PHASE = d.SG_LFO_PHASE_REF = cyc * (ppq / double(num));
    }
    if (d.SG_SYNC == sg_sync::MODE_BAR && std::fabs(d.SG_LFO_PHASE - d.SG_LFO_PHASE_REF) < 1e-7)
        d.SG_LFO_PHASE = d.SG_LFO_PHASE_REF;
    block_rate = R;
    return R;
}

void SG_Processor::compute_proc_op()
{
    const SG_Data& d = *sg->data;
    if (d.ID_LV < 0)
    {
        proc_op = 0;
        return;
    }
    const SG_Processor* pn = slot_node(SGC_PROC);
    const float v = pn != nullptr ? pn->follow : d.SGC_GUI_FOLLOW_OUT[SGC_PROC];
    proc_op = sg_ops::op_of(v);
}

void SG_Processor::update_follower_steps(const SG_Process_Context& c, bool& up_changed, float& up_time)
{
    const SG_Data& d = *sg->data;
    const bool editor = editor_shows_me(c);
    up_changed = false;
    up_time = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const int s = SGC_UP + k;
        const SG_Processor* node = editor ? constants[s] : slot_node(s);
        const float v = node != nullptr ? node->follow : d.SGC_GUI_CURRENT_IN[s];
        if (v != last_slot_values[s])
        {
            last_slot_values[s] = v;
            float t = 0.0f;
            follower_steps[k] = follower_step_of(v, sample_rate, t);
            if (k == 0)
            {
                up_changed = true;
                up_time = t;
            }
        }
    }
}

inline float SG_Processor::follower_step(float f, float target) noexcept
{
    const float up = follower_steps[0];
    const float down = follower_steps[1];
    const float inertia = follower_steps[2];
    if (inertia == 1.0f)
    {
        if (f < target)
        {
            f += up;
            return f < target ? f : target;
        }
        if (f > target)
        {
            f -= down;
            return f > target ? f : target;
        }
        return target;
    }
    const float d = std::sqrt(std::fabs(f - target));
    if (!(d > 0.0001f))
        return target;
    f = clamp01_nan0(f + follower_velocity);
    const float k0 = 0.9999f + 0.0001f * d;
    const float k = k0 < 1.0f ? k0 : 1.0f;
    float v = follower_velocity;
    if (target > f)
    {
        v = k * (v + inertia * std::fabs(v - up));
        v = v < up ? v : up;
    }
    else
    {
        v = k * (v - inertia * std::fabs(v - down));
        v = v > -down ? v : -down;
    }
    follower_velocity = v;
    return f;
}

namespace
{
template <class F>
inline void map_loop(float* dst, const float* src, int cnt, bool mapped, float ST, float SP, F f) noexcept
{
    if (!mapped)
        for (int i = 0; i < cnt; ++i)
            dst[i] = f(clamp01_nan0(src[i]));
    else
        for (int i = 0; i < cnt; ++i)
            dst[i] = f(clamp01_nan0(float(frac(double(ST) + double(SP) * double(src[i])))));
}
} // namespace

void SG_Processor::curve_block(int kind, KALP_SHAPE_Store* shape, const float* src, int cnt, bool mapped, float ST,
                               float SP, float* dst) noexcept
{
    const float* c = sg->data->SG_FAST_COEF;
    const float c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];
    switch (kind)
    {
        case 1:
            map_loop(dst, src, cnt, mapped, ST, SP, [](float x) { return x; });
            break;
        case 2:
            map_loop(dst, src, cnt, mapped, ST, SP, [](float x) { return 1.0f - x; });
            break;
        case 3:
            map_loop(dst, src, cnt, mapped, ST, SP, [](float x) { return x * 0.5f; });
            break;
        case 4:
        case 5:
        case 6:
        {
            const float k = kind == 4 ? 0.0f : (kind == 5 ? 1.0f : 0.5f);
            for (int i = 0; i < cnt; ++i)
                dst[i] = k;
            break;
        }
        case 7:
            map_loop(dst, src, cnt, mapped, ST, SP, [c0, c1](float x) { return x * c0 + c1; });
            break;
        case 8:
            map_loop(dst, src, cnt, mapped, ST, SP,
                     [c0, c1, c2, c3, c4](float x) { return x < c4 ? x * c0 + c1 : x * c2 + c3; });
            break;
        case 9:
            map_loop(dst, src, cnt, mapped, ST, SP, [c0, c1, c4](float x) { return x < c4 ? c0 : c1; });
            break;
        default:
        {
            const CurveReader curve(shape, bezier);
            if (curve.kind == CurveReader::GENERAL && shape != nullptr && cnt <= NB_VALUES)
            {
                // Positions first, then one block call: the same values as per-sample reads.
                alignas(16) float xs[NB_VALUES];
                map_loop(xs, src, cnt, mapped, ST, SP, [](float x) { return x; });
                shape->get_values_at_X_Positions(xs, dst, cnt, bezier);
            }
            else
                map_loop(dst, src, cnt, mapped, ST, SP, [&curve](float x) { return curve(x); });
            break;
        }
    }
}

void SG_Processor::mode_input_curve(const SG_Process_Context& c)
{
    SG_Data& d = *sg->data;
    const int n = c.n;
    bool shape_changed = false;
    KALP_SHAPE_Store* shape = sg->Update_SG_LFO_SHAPE_MORPHED(&shape_changed, false);
    if (shape_changed)
        d.SG_SHAPE_CHANGED = 1;
    const float ST = shape != nullptr ? shape->ST : 0.0f;
    const float SP = shape != nullptr ? shape->SP : 1.0f;
    const bool mapped = !(ST == 0.0f && SP == 1.0f);
    const int kind = d.ID_LV < 0 ? 1 : sg->is_in_out_fast_process();

    // Source of the position.
    SG_Processor* src_node = nullptr;
    if (!slot_is_constant[SGC_IN])
        src_node = parent != nullptr ? parent : inputs[SGC_IN];
    else
        src_node = constants[SGC_IN];
    const float* src = src_node != nullptr ? src_node->values : &in;
    int32_t src_ps = src_node != nullptr ? src_node->per_sample : 0;
    float own_in = in;
    if (src_node == nullptr)
        src = &own_in;

    if (d.ID_LV >= 0 && d.SG_SYNC_PARENT >= 1 && d.SG_SYNC >= 1 && d.SG_SYNC_PARENT != d.SG_SYNC)
    {
        const int cnt = src_ps ? n + 1 : 1;
        const double bar = d.SG_SYNC_BAR_IN_SECOND;
        for (int i = 0; i < cnt; ++i)
            scratch[i] = clamp01_nan0(sg_sync::translate_seconds_to_01(
                sg_sync::translate_01_to_seconds(src[i], d.SG_SYNC_PARENT, bar), d.SG_SYNC, bar));
        src = scratch;
    }

    bool up_changed = false;
    float up_time = 0.0f;
    update_follower_steps(c, up_changed, up_time);

    auto map = [&](float u) -> float
    {
        if (!mapped)
            return clamp01_nan0(u);
        return clamp01_nan0(float(frac(double(ST) + double(SP) * double(u))));
    };

    const float f0 = follow;
    bool constant_block = false;
    const bool no_follower = follower_steps[0] == 1.0f && follower_steps[1] == 1.0f && follower_steps[2] == 1.0f;
    if (!src_ps)
    {
        const float x = map(src[0]);
        const float y = curve_value(kind, x, shape);
        in = x;
        out = y;
        if (follow == out)
        {
            values[0] = out;
            per_sample = 0;
            constant_block = true;
        }
        else if (no_follower)
        {
            // Steps of 1 reach any target in 0..1 at the first sample.
            for (int i = 0; i <= n; ++i)
                values[i] = y;
            follow = y;
            per_sample = 1;
        }
        else
        {
            float F = follow;
            float snap_f = F, snap_v = follower_velocity;
            for (int i = 0; i <= n; ++i)
            {
                F = follower_step(F, y);
                values[i] = F;
                if (i == n - 1)
                {
                    snap_f = F;
                    snap_v = follower_velocity;
                }
            }
            // The next block starts one step after sample n - 1, which is values[n].
            follow = snap_f;
            follower_velocity = snap_v;
            per_sample = 1;
        }
    }
    else
    {
        // Curve values of every sample first (one loop per fast-path kind), then the follower.
        float* target = no_follower ? values : scratch2;
        curve_block(kind, shape, src, n + 1, mapped, ST, SP, target);
        in = map(src[n - 1]);
        out = target[n - 1];
        if (no_follower)
            follow = values[n - 1];
        else
        {
            float F = follow;
            float snap_f = F, snap_v = follower_velocity;
            for (int i = 0; i <= n; ++i)
            {
                F = follower_step(F, target[i]);
                values[i] = F;
                if (i == n - 1)
                {
                    snap_f = F;
                    snap_v = follower_velocity;
                }
            }
            follow = snap_f;
            follower_velocity = snap_v;
        }
        per_sample = 1;
    }
    w_in = in;
    w_out = out;
    w_follow = follow;

    // Read-ahead: a volume effect reading ahead asks the LFO that feeds it to run early.
    if (c.read_ahead && up_changed && src_node != nullptr && src_node->sg != nullptr && src_node->sg->data != nullptr)
    {
        SG_Data& sd = *src_node->sg->data;
        if (sd.SG_MODE == 1 && sd.SG_GUI_SHOWS_AS == 5 && std::abs(sd.ID_LV - d.ID_LV) < 2 && label_has_read_ahead(sd))
            src_node->read_ahead_time = up_time > 0.05f ? std::fmax(0.0f, 0.1f - up_time) : up_time;
    }

    if (per_sample && (d.SG_GUI_SHOWS_AS == 2 || d.SG_GUI_SHOWS_AS == 3) && d.ID_LV >= 0)
    {
        bool exempt = false;
        if (sg->shape_count() == 1 && (*sg->SG_LFO_SHAPE)[0] != nullptr && (*sg->SG_LFO_SHAPE)[0]->size() == 1)
        {
            const KALP_SHAPE_SEGMENT_Store* s = (*(*sg->SG_LFO_SHAPE)[0]->segments)[0];
            exempt = s != nullptr && s->y0 == 0.0f && s->y1 == 1.0f && s->c1 == 0.5f && s->c2 == 0.5f &&
                     d.SGC_GUI_CURRENT_IN[SGC_UP] <= 0.0f && d.SGC_GUI_CURRENT_IN[SGC_DOWN] <= 0.0f &&
                     d.SGC_GUI_CURRENT_IN[SGC_INERTIA] <= 0.0f && d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == -1;
        }
        if (!exempt)
            join_previous(f0, n);
    }

    if (!constant_block)
    {
        d.SG_GUI_POS_CURRENT_IN = in;
        d.SG_GUI_POS_CURRENT_OUT = out;
        d.SG_GUI_POS_FOLLOW_OUT = follow;
        d.SG_CHANGED = 1;
    }
    publish_to_editor(c, !constant_block);
}

void SG_Processor::join_previous(float prev, int n)
{
    const float diff = prev - values[0];
    if (!(diff > 0.0001f))
        return;
    values[0] = clamp01_nan0(values[0] + diff);
    const float step = diff / 64.0f;
    float share = diff - step;
    for (int i = 1; i < n; ++i, share -= step)
        values[i] = clamp01_nan0(values[i] + share);
}

void SG_Processor::mode_time_curve(const SG_Process_Context& c, float rate)
{
    SG_Data& d = *sg->data;
    const int n = c.n;

    if (SG_Processor* mn = slot_node(SGC_MORPH))
        d.SGC_GUI_FOLLOW_OUT[SGC_MORPH] = mn->follow;
    bool shape_changed = false;
    KALP_SHAPE_Store* shape = sg->Update_SG_LFO_SHAPE_MORPHED(&shape_changed, false);
    if (shape_changed)
        d.SG_SHAPE_CHANGED = 1;
    const float ST = shape != nullptr ? shape->ST : 0.0f;
    const float SP = shape != nullptr ? shape->SP : 1.0f;
    if (SP != last_phase_mult)
    {
        if (d.SG_SHAPE_MORPH_MODE == 0 || SP == 1.0f)
            d.SG_RESYNC = 1;
        last_phase_mult = SP;
    }
    if (c.one_second_resync)
    {
        second_counter += n;
        const int32_t one_second = int32_t(sample_rate);
        if (second_counter > one_second)
        {
            second_counter -= one_second;
            d.SG_RESYNC = 1;
        }
    }
    if (c.trig_words != nullptr)
    {
        c.trig_words[0] |= deferred_trig;
        c.trig_words[66] |= deferred_trig;
    }
    deferred_trig = 0;

    if (proc_op == sg_ops::OP_CHAOS && d.ID_LV >= 0)
        return; // the walk replaces the curve (common tail)

    // "RETIME": positions remapped through the Other generator's curve and phase.
    SG_Processor* other = slot_node(SGC_OTHER);
    KALP_SHAPE_Store* other_curve = nullptr;
    double retime_r = 0.0;
    if (proc_op == sg_ops::OP_RETIME && d.ID_LV >= 0 && other != nullptr && other->sg != nullptr &&
        other->sg->data != nullptr && other->sg->SG_LFO_SHAPE_MORPHED != nullptr && d.SG_LFO_PHASE_STEP != 0.0)
    {
        other_curve = other->sg->SG_LFO_SHAPE_MORPHED;
        retime_r = other->sg->data->SG_LFO_PHASE_STEP / d.SG_LFO_PHASE_STEP;
        if (retime_r >= 1.0)
            retime_r *= double(other->last_phase_mult);
        if (!std::isfinite(retime_r) || retime_r <= 0.0)
            other_curve = nullptr;
    }
    float retime_h = 0.0f;
    if (other_curve != nullptr)
    {
        SG_Processor* mixer = slot_node(SGC_MIXER);
        if (mixer != nullptr && other->inputs[SGC_MORPH] != nullptr && other->inputs[SGC_MORPH]->out > 0.0f)
        {
            float h = clamp01_nan0(mixer->out);
            if (mixer->sg != nullptr && mixer->sg->data != nullptr && mixer->sg->data->SG_GRID_SNAP == 1)
            {
                const int32_t g = std::max<int32_t>(1, mixer->sg->data->SG_GRID_X);
                h = clamp01_nan0(std::floor(h * float(g)) / float(g));
                if (h >= 1.0f)
                    h = 0.0f;
            }
            retime_h = h;
        }
    }

    const double step = d.SG_LFO_PHASE_STEP;
    const double ahead = (c.read_ahead && read_ahead_time > 0.0f) ? step * sample_rate * double(read_ahead_time) : 0.0;
    const bool trigs = d.SG_GENERATES_KALP_TRIGS != 0;
    const double tick_mult = (d.SG_SYNC == sg_sync::MODE_BAR || d.SG_SYNC == sg_sync::MODE_MIDISHOT)
                                 ? mult_values[sg_sync::bar_index_of(rate)]
                                 : 1.0;
    const int32_t grid = std::max<int32_t>(1, d.SG_GRID_X);
    const int nseg = shape != nullptr ? shape->size() : 0;
    const float f0 = follow;
    const CurveReader curve(shape, bezier);

    // The running phases and trigger state stay in locals through the loop (stores to the value
    // arrays would otherwise force them through memory every sample); the same operations in the
    // same order, so the same results.
    double phase = d.SG_LFO_PHASE;
    double phase_ref = d.SG_LFO_PHASE_REF;
    const double phase_add = step * double(SP);
    int32_t trig_tick = last_trig_tick;
    int32_t seg_index = last_segment_index;
    int32_t grid_cell = last_grid_cell;
    float previous_p = last_position;
    int32_t deferred = deferred_trig;

    if (other_curve == nullptr && !trigs)
    {
        // The common case: positions only.
        const double st = double(ST);
        for (int i = 0; i <= n; ++i)
        {
            positions[i] = float(frac(phase + st + ahead + 1.0));
            phase += phase_add;
            phase_ref += step;
        }
        previous_p = positions[n];
    }
    else
    {
        for (int i = 0; i <= n; ++i)
        {
            float p = float(frac(phase + double(ST) + ahead + 1.0));
            if (other_curve != nullptr)
            {
                const double r = retime_r;
                if (r >= 1.0)
                {
                    const double rp = r * double(p);
                    const float cv = other_curve->get_value_at_X_Position(float(frac(rp)), bezier);
                    p = clamp01_nan0(float((std::floor(rp) + double(cv)) / r));
                }
                else
                {
                    const float o = other->per_sample ? other->values[i] : other->values[0];
                    p = clamp01_nan0(float(frac(double(o) * (1.0 / r) * (SP > 1.0f ? double(SP) : 1.0))));
                }
                if (retime_h != 0.0f)
                    p = clamp01_nan0(float(frac(double(p) + double(retime_h))));
            }
            positions[i] = p;

            if (trigs)
            {
                int32_t bits = 0;
                // p lies in 0..1 and m in 1/16..4: the tick count fits an int.
                const int32_t u = int32_t(192.0 * tick_mult * double(p)) % 192;
                if (u != trig_tick)
                {
                    if (u % 96 == 0)
                        bits |= 4;
                    if (u % 64 == 0)
                        bits |= 8;
                    if (u % 48 == 0)
                        bits |= 16;
                    if (u % 32 == 0)
                        bits |= 32;
                    if (u % 24 == 0)
                        bits |= 64;
                    if (u % 16 == 0)
                        bits |= 128;
                    if (u % 12 == 0)
                        bits |= 256;
                    if (u % 8 == 0)
                        bits |= 512;
                    if (u % 6 == 0)
                        bits |= 1024;
                    if (u % 4 == 0)
                        bits |= 2048;
                    if (u % 3 == 0)
                        bits |= 4096;
                    trig_tick = u;
                }
                const int seg = segment_at(shape, p, seg_index < 0 ? 0 : seg_index);
                if (seg != seg_index || (nseg == 1 && p < previous_p))
                    bits |= 1;
                seg_index = seg;
                // p < 1, so the cell is already below the grid size; the modulo is only a guard.
                int32_t cell = int32_t(double(p) * double(grid));
                if (cell >= grid)
                    cell %= grid;
                if (cell != grid_cell)
                    bits |= 8192;
                grid_cell = cell;
                if (i < n)
                {
                    if (c.trig_words != nullptr)
                    {
                        c.trig_words[i] |= bits;
                        c.trig_words[66] |= bits;
                    }
                }
                else
                    deferred |= bits;
            }
            previous_p = p;
            phase += phase_add;
            phase_ref += step;
        }
    }
    d.SG_LFO_PHASE = phase - phase_add;
    d.SG_LFO_PHASE_REF = phase_ref - step;
    last_trig_tick = trig_tick;
    last_segment_index = seg_index;
    last_grid_cell = grid_cell;
    last_position = previous_p;
    deferred_trig = deferred;

    // Values after the positions: a general curve in one block call (the same values as
    // per-sample reads; the evaluator's cache only saves work), the straight kinds per sample.
    if (d.ID_LV < 0)
        std::copy(positions, positions + n + 1, values);
    else if (curve.kind == CurveReader::GENERAL && shape != nullptr)
        shape->get_values_at_X_Positions(positions, values, n + 1, bezier);
    else if (curve.kind == CurveReader::ONE_LINE)
    {
        const float cy0 = curve.y0, cdy = curve.dy;
        for (int i = 0; i <= n; ++i)
            values[i] = cy0 + positions[i] * cdy;
    }
    else
        for (int i = 0; i <= n; ++i)
            values[i] = curve(positions[i]);
    for (double* ph : { &d.SG_LFO_PHASE, &d.SG_LFO_PHASE_REF })
    {
        if (!std::isfinite(*ph))
            *ph = 0.0;
        if (*ph < 0.0)
            *ph += 1.0;
        if (*ph > 1000.0)
            *ph -= 1000.0;
    }
    if (!c.playing && d.SG_SYNC != sg_sync::MODE_MIDISHOT)
        d.SG_LFO_PHASE = d.SG_LFO_PHASE_REF = 0.0;

    per_sample = 1;
    in = w_in = positions[n - 1];
    out = w_out = values[n - 1];
    follow = w_follow = out;
    republish(c);

    if (d.SG_IS_CONNECTED_TO_MASTER)
        master_feed(c, positions[0]);
    join_previous(f0, n);
}

void SG_Processor::master_feed(const SG_Process_Context& c, float in_at_start)
{
    SG_Data& d = *sg->data;
    d.SG_FEED_COUNTER += c.n;
    const int32_t period = d.SG_FEED_PERIOD > 0 ? d.SG_FEED_PERIOD : 64;
    if (d.SG_FEED_COUNTER < period)
        return;
    d.SG_FEED_COUNTER -= period;
    const int s = d.SG_FEED_INDEX == 1 ? 1 : 0;
    float in_v = in;
    float follow_v = follow;
    if (d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG != -1 && c.generators != nullptr)
    {
        auto matches = [&d](const SG* g)
        {
            return g != nullptr && g->data != nullptr && g->data->ID_RK == 0 &&
                   g->data->ID_LV == d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV && g->data->ID_FX == 0 &&
                   g->data->ID_SG == d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG;
        };
        const auto& list = *c.generators;
        int32_t idx = d.SG_FOLLOW_CHILD_INDEX;
        // The cached index is a hint only: the list may have changed since it was found.
        if (idx < 0 || size_t(idx) >= list.size() || !matches(list[size_t(idx)]))
        {
            idx = -1;
            for (size_t k = 0; k < list.size(); ++k)
                if (matches(list[k]))
                {
                    idx = int32_t(k);
                    break;
                }
            d.SG_FOLLOW_CHILD_INDEX = idx;
        }
        if (idx >= 0)
        {
            follow_v = list[size_t(idx)]->data->SG_GUI_POS_FOLLOW_OUT;
            in_v = in_at_start;
        }
    }
    d.SG_FEED_IN[s] = in_v;
    d.SG_FEED_FOLLOW[s] = follow_v;
    d.SG_FEED_ACTIVITY[s] =
        c.playing ? std::fmin(2.0f, 1.8f * std::fabs(follow_v - d.SG_FEED_FOLLOW[1 - s]) + 1.0f) : 0.0f;
    d.SG_FEED_INDEX = 1 - s;
    for (float& a : d.SG_FEED_ACTIVITY)
    {
        const float x = (a * 0.97f) * (a * 0.97f);
        a = x < 0.01f ? 0.0f : x;
    }
    d.SG_FEED_READY = 1;
}

void SG_Processor::mode_envelope(const SG_Process_Context& c)
{
    const int n = c.n;
    if (envelope == nullptr)
    {
        envelope = new mfx::dsp::ctrl::env::AdsrRc();
        envelope->set_sample_freq(float(sample_rate));
        gate = 0;
        for (float& v : last_env_values)
            v = -1.0f;
    }
    const bool held = c.held_note != nullptr && *c.held_note != -1;
    if (!gate && held)
    {
        envelope->note_on();
        gate = 1;
    }
    else if (gate && !held)
    {
        envelope->note_off();
        gate = 0;
    }
    for (int k = 0; k < 4; ++k)
    {
        const SG_Processor* ip = inputs[SGC_A + k];
        if (ip == nullptr || ip->values[0] == last_env_values[k])
            continue;
        const float v = ip->values[0];
        last_env_values[k] = v;
        const float t = 32.0f * v * v * v * v + 0.001f;
        switch (k)
        {
            case 0:
                envelope->set_atk_time(t);
                break;
            case 1:
                envelope->set_dcy_time(t);
                break;
            case 2:
                envelope->set_sus_lvl(clamp01_nan0(v));
                break;
            default:
                envelope->set_rls_time(t);
                break;
        }
    }
    envelope->process_block(values, n);
    // The envelope renders n values; index n repeats the last one so that the constancy test of
    // the common tail compares the block's ends, not a value left from an earlier block (which
    // would report the first block of an attack as constant).
    values[n] = values[n - 1];
    if (values[0] > 0.0f || values[n - 1] > 0.0f)
    {
        bool all_top = true;
        for (int i = 0; i <= n; ++i)
        {
            if (values[i] >= 1.0f)
                values[i] = 1.0f;
            else if (i < n)
                all_top = false;
        }
        if (all_top)
        {
            values[0] = 1.0f;
            per_sample = 0;
        }
        else
            per_sample = 1;
    }
    else
    {
        values[0] = clamp01_nan0(values[0]);
        per_sample = 0;
    }
    in = w_in = values[0];
    out = w_out = per_sample ? values[n - 1] : values[0];
    follow = w_follow = out;
}

void SG_Processor::mode_copy_parent()
{
    if (parent == nullptr)
        return;
    per_sample = parent->per_sample;
    if (per_sample)
        std::memcpy(values, parent->values, sizeof(values));
    else
        values[0] = parent->values[0];
    in = parent->in;
    out = parent->out;
    follow = parent->follow;
    w_in = w_out = w_follow = parent->w_in;
}

void SG_Processor::common_tail(const SG_Process_Context& c)
{
    SG_Data& d = *sg->data;
    const int n = c.n;
    if (proc_op >= 1)
    {
        if (proc_op == sg_ops::OP_CHAOS)
        {
            sg_ops::ChaosInputs ci;
            if (SG_Processor* o = slot_node(SGC_OTHER))
                ci.other = { o->values, o->per_sample };
            if (SG_Processor* m = slot_node(SGC_MIXER))
                ci.mixer = { m->values, m->per_sample };
            KALP_SHAPE_Store* morphed = sg->SG_LFO_SHAPE_MORPHED;
            ci.first_segment_ends_at_zero = morphed != nullptr && morphed->size() > 0 &&
                                            (*morphed->segments)[0] != nullptr && (*morphed->segments)[0]->y1 == 0.0f;
            ci.playing = c.playing;
            ci.looping = c.looping;
            ci.ppq_position = c.ppq_position;
            ci.bpm = c.bpm;
            ci.sample_rate = sample_rate;
            ci.phase_step = d.SG_LFO_PHASE_STEP;
            sg_ops::ChaosState cs;
            cs.current = d.SG_CHAOS_VALUE;
            cs.seg_length = d.SG_CHAOS_SEGMENT_LENGTH;
            cs.amplitude = d.SG_CHAOS_AMPLITUDE;
            cs.seg_counter = d.SG_CHAOS_SEGMENT_COUNTER;
            cs.seg_start = d.SG_CHAOS_SEGMENT_START;
            cs.last_playing = d.SG_CHAOS_LAST_PLAYING;
            cs.last_rounded_ppq = d.SG_CHAOS_LAST_HOST_POSITION;
            cs.countdown = d.SG_CHAOS_RESEED_COUNTDOWN;
            cs.seed_base = d.SG_CHAOS_SEED_BASE;
            cs.last_seed_index = d.SG_CHAOS_LAST_SEED_INDEX;
            cs.last_phase_step = d.SG_CHAOS_LAST_PHASE_STEP;
            sg_ops::chaos(values, per_sample, n, ci, cs, chaos_rng, chaos_seeded);
            d.SG_CHAOS_VALUE = cs.current;
            d.SG_CHAOS_SEGMENT_LENGTH = cs.seg_length;
            d.SG_CHAOS_AMPLITUDE = cs.amplitude;
            d.SG_CHAOS_SEGMENT_COUNTER = cs.seg_counter;
            d.SG_CHAOS_SEGMENT_START = cs.seg_start;
            d.SG_CHAOS_LAST_PLAYING = cs.last_playing;
            d.SG_CHAOS_LAST_HOST_POSITION = cs.last_rounded_ppq;
            d.SG_CHAOS_RESEED_COUNTDOWN = cs.countdown;
            d.SG_CHAOS_SEED_BASE = cs.seed_base;
            d.SG_CHAOS_LAST_SEED_INDEX = cs.last_seed_index;
            d.SG_CHAOS_LAST_PHASE_STEP = cs.last_phase_step;
        }
        else
        {
            sg_ops::Inputs oi;
            if (SG_Processor* o = slot_node(SGC_OTHER))
                oi.other = { o->values, o->per_sample };
            SG_Processor* m = slot_node(SGC_MIXER);
            if (m != nullptr)
            {
                oi.mixer = { m->values, m->per_sample };
                oi.mixer_sg_follow_high =
                    m->sg != nullptr && m->sg->data != nullptr && m->sg->data->SG_GUI_POS_FOLLOW_OUT > 0.5f;
            }
            if (parent != nullptr)
            {
                oi.parent = { parent->values, parent->per_sample };
                oi.parent_pre = { parent->pre_values, parent->pre_per_sample };
            }
            oi.other_knob = d.SGC_GUI_FOLLOW_OUT[SGC_OTHER];
            oi.left = c.left;
            oi.right = c.right;
            oi.trig_words = c.trig_words;
            oi.playing = c.playing;
            oi.note_value = c.note_value;
            oi.velocity = d.SG_VELOCITY;
            oi.sample_rate = sample_rate;
            oi.noise = c.noise;
            if (proc_op == sg_ops::OP_DELAY2S)
                ensure_delay_buffer();
            sg_ops::apply(proc_op, values, per_sample, n, oi, op_state);
        }
        d.SG_GUI_POS_FOLLOW_OUT = per_sample ? values[n - 1] : values[0];
        d.SG_CHANGED = 1;
    }
    // A child's "PRE RNG" reads the values before Range and Offset.
    pre_per_sample = per_sample;
    if (per_sample)
        std::memcpy(pre_values, values, sizeof(values));
    else
        pre_values[0] = values[0];
    range_offset(n);
    if (per_sample && values[0] == values[n])
        per_sample = 0;
}

void SG_Processor::range_offset(int n)
{
    const SG_Processor* r = slot_node(SGC_RANGE);
    const SG_Processor* o = slot_node(SGC_OFFSET);
    if (r == nullptr || o == nullptr)
        return;
    if (!r->per_sample && r->values[0] == 1.0f)
        return;
    const bool ps = per_sample || r->per_sample || o->per_sample;
    if (!ps)
    {
        const float rv = r->values[0];
        values[0] = std::fmin(1.0f, std::fmax(0.0f, values[0] * rv + o->values[0] * (1.0f - rv)));
        if (!(values[0] == values[0]))
            values[0] = 0.0f;
        return;
    }
    const float v0 = values[0];
    for (int i = 0; i < n; ++i)
    {
        const float v = per_sample ? values[i] : v0;
        const float rv = r->per_sample ? r->values[i] : r->values[0];
        const float ov = o->per_sample ? o->values[i] : o->values[0];
        values[i] = clamp01_nan0(v * rv + ov * (1.0f - rv));
    }
    values[n] = values[n - 1];
    per_sample = 1;
}
