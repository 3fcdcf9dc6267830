// Processing node: the evaluation of one sub-block (inputs, rate and sync, the mode, then the
// operator and Range and Offset) and the publication of its values.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "SG_Processor_inline.h"
#include "SG_Sync.h"
#include "simd4f.h"

using sg_proc::pure_operator;
using sg_proc::word_at;

namespace
{

// Bit i set where a[i] != b[i] or c[i] != e[i] (a NaN never equals), for the 18 slots.
inline uint32_t slots_moved(const float* a, const float* b, const float* c, const float* e) noexcept
{
    static_assert(SG_Processor::NB_SLOTS == 18);
    using fnd::Simd4f;
    uint32_t bits = 0;
    for (int g = 0; g < 4; ++g)
    {
        // Unequal as != is: a NaN never equals its copy.
        const Simd4f same = fnd::bit_and(fnd::cmp_eq(Simd4f::loadu(a + 4 * g), Simd4f::loadu(b + 4 * g)),
                                         fnd::cmp_eq(Simd4f::loadu(c + 4 * g), Simd4f::loadu(e + 4 * g)));
        bits |= uint32_t(~fnd::sign_mask(same) & 15) << (4 * g);
    }
    for (int i = 16; i < 18; ++i)
        bits |= uint32_t((a[i] != b[i]) | (c[i] != e[i])) << i;
    return bits;
}

// False when no slot differs in a/b or c/e, as != sees it, tested in five groups of four lanes
// (slots 0..15, then 14..17) without forming the bits of each slot.
inline bool any_slot_moved(const float* a, const float* b, const float* c, const float* e) noexcept
{
    using fnd::Simd4f;
    auto same = [&](int at)
    {
        return fnd::bit_and(fnd::cmp_eq(Simd4f::loadu(a + at), Simd4f::loadu(b + at)),
                            fnd::cmp_eq(Simd4f::loadu(c + at), Simd4f::loadu(e + at)));
    };
    const Simd4f q =
        fnd::bit_and(fnd::bit_and(fnd::bit_and(same(0), same(4)), fnd::bit_and(same(8), same(12))), same(14));
    return fnd::sign_mask(q) != 15;
}

// Operators that form each sample from that sample alone (or, the walk, that replace the values),
// so that only the samples read need their operands; -1 (not known yet) is none of them.
constexpr uint64_t per_sample_operators = []
{
    uint64_t m = 0;
    for (int32_t op = 0; op < 64; ++op)
        if (pure_operator(op) || op == sg_ops::OP_CHAOS)
            m |= uint64_t(1) << op;
    return m;
}();
constexpr bool per_sample_operator(int32_t op) noexcept
{
    return uint32_t(op) < 64u && ((per_sample_operators >> op) & 1u) != 0;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Transport start

void SG_Processor::restart_roll(int64_t song_sample) noexcept
{
    follower_velocity = 0.0f;
    restart_pending = 1;
    join_cell = -1;
    settled = 0;
    // Trigger state as a new node has it: the first sample raises the flags of its position.
    last_position = 1.0f;
    last_trig_tick = -1;
    last_segment_index = -1;
    last_grid_cell = -1;
    deferred_trig = 0;
    second_counter = 0;
    op_state.derive_prev = 0.5f;
    op_state.held_trig = -1.0f;
    if (op_state.delay_buffer != nullptr)
        std::memset(op_state.delay_buffer, 0, sizeof(float) * size_t(sg_ops::DELAY_BUFFER_LEN));
    op_state.delay_pos = 0;
    if (sg == nullptr || sg->data == nullptr)
        return;
    SG_Data& d = *sg->data;
    // The walk restarts from the song position (its own test sees a transport that was stopped).
    d.SG_CHAOS_LAST_PLAYING = 0;
    if (d.SG_MODE != 1)
        return;
    // Bar-locked cycles lock to the position again; a seconds or note cycle that sticks to the host
    // takes the phase it would have reached had it run from the song's start at its present rate,
    // one that does not starts again at phase 0.
    d.SG_RESYNC = 1;
    if (d.SG_SYNC == sg_sync::MODE_BAR || d.SG_SYNC == sg_sync::MODE_MIDISHOT)
        return;
    const double cycles = double(song_sample) * d.SG_LFO_PHASE_STEP * double(last_phase_mult);
    const double phase =
        d.SG_STICK_SECOND_LFO_TO_HOST != 0 && std::isfinite(cycles) ? cycles - std::floor(cycles) : 0.0;
    d.SG_LFO_PHASE = d.SG_LFO_PHASE_REF = phase;
}

// ------------------------------------------------------------------------------------------------
// Evaluation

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

bool SG_Processor::follower_fixed_open() const noexcept
{
    // Steps of 1 (each value is its target) that this evaluation will not derive again.
    if (!follow_slots_fixed || follower_steps[0] != 1.0f || follower_steps[1] != 1.0f || follower_steps[2] != 1.0f)
        return false;
    const SG_Data& d = *sg->data;
    for (int s = SGC_UP; s <= SGC_INERTIA; ++s)
    {
        const SG_Processor* k = slot_node(s);
        const float v = k != nullptr ? k->follow : d.SGC_GUI_CURRENT_IN[s];
        if (!(v == last_slot_values[s]))
            return false;
    }
    return true;
}

// The decisions how much of a node its only consumer needs, asked for every such node in every
// sub-block: inlined into their callers.
[[gnu::always_inline]] inline bool SG_Processor::source_needs_all(const SG_Process_Context& c) const noexcept
{
    // The input-driven mode maps each source value on its own; what follows it (an operator that
    // takes each sample on its own, Range and Offset, the join) does too. Only the follower carries
    // one sample into the next.
    if (source_unheard(c))
        return false;
    if (all_values(c) || !per_sample_operator(proc_op))
        return true;
    return !follower_fixed_open();
}

[[gnu::always_inline]] inline bool SG_Processor::parent_needs_all(const SG_Process_Context& c) const noexcept
{
    switch (sg->data->SG_MODE)
    {
        case 0:
            return slot_is_constant[SGC_IN] || source_needs_all(c);
        case 1:
        case 3:
            // The parent's values are not read (its follow may be).
            return !per_sample_operator(proc_op);
        case 4:
            return !per_sample_operator(proc_op) || all_values(c);
        default:
            return true;
    }
}

[[gnu::always_inline]] inline uint8_t SG_Processor::parent_need(const SG_Process_Context& c) const noexcept
{
    if (!parent_needs_all(c))
        return 0;
    // A follower reading a time-driven parent whose values only it reads in full: their ends and
    // a bound on their steps may tell where it lands (see follow_partial_source()).
    if (sg->data->SG_MODE == 0 && !slot_is_constant[SGC_IN] && !all_values(c) && per_sample_operator(proc_op) &&
        follower_steps[2] == 1.0f && parent->sg != nullptr && parent->sg->data != nullptr &&
        parent->sg->data->SG_MODE == 1)
        return NEED_ENDS_AND_STEP;
    return 1;
}

[[gnu::always_inline]] inline uint8_t
SG_Processor::parent_need_in_short_block(const SG_Process_Context& c) const noexcept
{
    // The walk reads a cosine for every sample it computes: from a few samples on, computing only
    // those read costs less. The node in between still maps every value, but its reader takes one,
    // which comes from the walk's ends.
    if (read_as_one && parent->proc_op == sg_ops::OP_CHAOS && c.ends_only_from != NB_VALUES && sg->data->SG_MODE == 0 &&
        !slot_is_constant[SGC_IN] && !editor_shows_me(c) && per_sample_operator(proc_op) && follower_fixed_open())
        return 0;
    return 1;
}

[[gnu::always_inline]] inline bool SG_Processor::input_needs_all(int slot, const SG_Process_Context& c) const noexcept
{
    switch (slot)
    {
        // Read as one value: follow, out or the first value.
        case SGC_UP:
        case SGC_DOWN:
        case SGC_INERTIA:
        case SGC_MORPH:
        case SGC_RATE:
        case SGC_SYNC:
        case SGC_PROC:
        case SGC_A:
        case SGC_D:
        case SGC_S:
        case SGC_R:
            return false;
        case SGC_IN:
            if (sg->data->SG_MODE == 0 && parent == nullptr && !slot_is_constant[SGC_IN])
                return source_needs_all(c);
            return true;
        case SGC_RANGE:
        case SGC_OFFSET:
            return all_values(c);
        case SGC_OTHER:
        case SGC_MIXER:
            if (proc_op == sg_ops::OP_CHAOS)
                return false; // the walk reads their first values
            return !per_sample_operator(proc_op) || all_values(c);
        default:
            return true;
    }
}

// Inlined into its one caller: it runs for every node that computes.
[[gnu::always_inline]] inline float SG_Processor::rate_and_sync(const SG_Process_Context& c)
{
    SG_Data& d = *sg->data;
    float R, S;
    rate_inputs(R, S);

    if (c.bar_usable)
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

[[gnu::always_inline]] inline bool SG_Processor::settled_holds(const SG_Process_Context& c, float& R) const noexcept
{
    if (c.mark_changed || editor_shows_me(c))
        return false;
    // Rate and sync as the last evaluation left them: no change to take, no bar lock to keep, the
    // phase step already derived from these values.
    const SG_Data& d = *sg->data;
    float S;
    rate_inputs(R, S);
    // With the sync mode as it was (compared below) and R as the last rate, the bar lock and the
    // step's rate and sync are as the recording found them.
    if (R != last_slot_values[SGC_RATE] || S != last_slot_values[SGC_SYNC] || !settled_rate_quiet ||
        sample_rate != step_sample_rate || std::memcmp(&d.SG_MODE, settled_modes, sizeof settled_modes) != 0)
        return false;
    for (int k = 0; k < settled_watch_count; k += 4)
    {
        const Watch* w = settled_watch + k;
        if ((word_at(w[0].at) ^ w[0].bits) | (word_at(w[1].at) ^ w[1].bits) | (word_at(w[2].at) ^ w[2].bits) |
            (word_at(w[3].at) ^ w[3].bits))
            return false;
    }
    // The morphed curve as it was, and no recomputation due.
    const SG& g = *sg;
    if (g.morph_generation != settled_morph || g.morph_dirty != 0 || g.last_morph_position != g.morph_position() ||
        g.last_shape_count != g.shape_count())
        return false;
    // The follower's settings need no test: at rest they do not reach the result, and a change is
    // found by the next evaluation that computes (the steps depend on the value and the rate only).
    // Read-ahead, the one use of a change itself, needs a time-driven source, never constant.
    return true;
}

[[gnu::always_inline]] inline bool SG_Processor::inputs_held() const noexcept
{
    const auto held_result = [](const SG_Processor* p)
    { return p->sg == nullptr || !p->active || p->took_settled != 0; };
    if (parent != nullptr && !held_result(parent))
        return false;
    for (int k = 0; k < connected_count; ++k)
        if (!held_result(connected_inputs[k]))
            return false;
    return true;
}

[[gnu::always_inline]] inline void SG_Processor::take_settled(const SG_Process_Context& c, float rate) noexcept
{
    // What rate and sync, the input mode, the operator and Range and Offset wrote for this result.
    SG_Data& d = *sg->data;
    if (c.bar_usable)
        d.SG_SYNC_BAR_IN_SECOND = c.bar_seconds;
    if (c.tempo_changed)
        d.SG_RESYNC = 1;
    block_rate = rate;
    in = w_in = settled_in;
    out = w_out = settled_out;
    w_follow = follow;
    values[0] = settled_value;
    per_sample = 0;
    if (!settled_tail)
        return;
    if (proc_op >= 1)
    {
        d.SG_GUI_POS_FOLLOW_OUT = settled_follow_out;
        d.SG_CHANGED = 1;
    }
    pre_per_sample = 0;
    pre_in_values = settled_pre_in_values;
    if (!settled_pre_in_values)
        pre_values[0] = settled_pre_value;
}
[[gnu::always_inline]] inline void SG_Processor::evaluate_inputs(const SG_Process_Context& c)
{
    SG_Data& d = *sg->data;
    if (editor_shows_me(c))
    {
        for (int k = 0; k < connected_count; ++k)
        {
            SG_Processor* ip = connected_inputs[k];
            const int s = connected_slots[k];
            ip->need_all = 1;
            ip->visit(c);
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
        if (skip_other && s == SGC_OTHER)
            continue;
        // Only an active node reads what it is asked for: an inactive one is not evaluated before
        // the next initialisation pass, which asks for everything again.
        if ((ip->sole_consumer & ip->active) != 0)
            ip->need_all = c.n < c.ends_only_from || input_needs_all(s, c) ? 1 : 0;
        ip->visit(c);
        // Most slots only publish the input's values: one test sets the others apart.
        constexpr uint32_t acted_on = 1u << SGC_MIXER | 1u << SGC_PROC | 1u << SGC_SYNC | 1u << SGC_MORPH;
        if ((acted_on >> s & 1u) != 0)
        {
            if (s == SGC_MIXER)
            {
                const bool m_const = ip->per_sample == 0;
                const float m = ip->values[0];
                if (proc_op == sg_ops::OP_THRU ||
                    ((proc_op == sg_ops::OP_CROSSFADE || proc_op == sg_ops::OP_CRFDSQR ||
                      proc_op == sg_ops::OP_DRYWET || proc_op == sg_ops::OP_LFOSWITCH2) &&
                     m_const && m == 0.0f) ||
                    (proc_op == sg_ops::OP_LFO_BI_PCT && m_const && m == 0.5f))
                    skip_other = true;
            }
            else if (s == SGC_PROC && proc_op == sg_ops::OP_THRU)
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
        }
        // Noted as seen, so that the next test of all slots at once finds this slot still.
        d.SGC_GUI_CURRENT_IN[s] = slot_seen_in[s] = ip->in;
        d.SGC_GUI_CURRENT_OUT[s] = ip->out;
        d.SGC_GUI_FOLLOW_OUT[s] = slot_seen_follow[s] = ip->follow;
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
    c.derive_flags();
    SG_Process_node_Process(c);
}

void SG_Processor::SG_Process_node_Process(const SG_Process_Context& c)
{
    if (c.n < 1 || c.n > 64)
    {
        // A sub-block length outside 1..64 would index past the 65 values.
        SG_Process_Context limited = c;
        limited.n = c.n < 1 ? 1 : 64;
        enter(limited);
        return;
    }
    enter(c);
}

// In, out and follow and their working copies limited as clamp01_nan0_one() limits each: the three
// of each kind lie side by side after a word of another field, which keeps its bits, so each kind
// is limited as one group of four.
[[gnu::always_inline]] inline void SG_Processor::clamp_positions() noexcept
{
#if defined(__SSE2__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(SG_Processor, sync_index) % 16 == 0 &&
                  offsetof(SG_Processor, in) == offsetof(SG_Processor, sync_index) + 4 &&
                  offsetof(SG_Processor, out) == offsetof(SG_Processor, sync_index) + 8 &&
                  offsetof(SG_Processor, follow) == offsetof(SG_Processor, sync_index) + 12);
    static_assert((offsetof(SG_Processor, values) + 4 * (NB_VALUES - 1)) % 16 == 0 &&
                  offsetof(SG_Processor, w_in) == offsetof(SG_Processor, values) + 4 * NB_VALUES &&
                  offsetof(SG_Processor, w_out) == offsetof(SG_Processor, w_in) + 4 &&
                  offsetof(SG_Processor, w_follow) == offsetof(SG_Processor, w_in) + 8);
#pragma GCC diagnostic pop
    const auto limit_last_three = [](void* at)
    {
        float* p = static_cast<float*>(at);
        const __m128 v = _mm_load_ps(p);
        const __m128 limited = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        _mm_store_ps(p, _mm_move_ss(limited, v));
    };
    limit_last_three(&sync_index);
    limit_last_three(&values[NB_VALUES - 1]);
#else
    in = clamp01_nan0_one(in);
    out = clamp01_nan0_one(out);
    follow = clamp01_nan0_one(follow);
    w_in = clamp01_nan0_one(w_in);
    w_out = clamp01_nan0_one(w_out);
    w_follow = clamp01_nan0_one(w_follow);
#endif
}

void SG_Processor::process_in_range(const SG_Process_Context& c)
{
    if (sg == nullptr || sg->data == nullptr)
        return;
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
        clamp_positions();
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
    // Nearly always no slot was written: the test of all slots at once is made here, and the call
    // (which picks out the unconnected slots that moved) only when one moved. A connected slot
    // keeps what this node published there last (see evaluate_inputs), so it takes part without a
    // mask. Before the parent, which reads none of this node's slots: what the parent is asked for
    // may depend on them.
    // Without writes from outside the walk only the editor moves slots, and only those of the
    // generator it shows.
    if ((c.test_slots || editor_shows_me(c)) && d.ID_LV >= 0 &&
        any_slot_moved(d.SGC_GUI_CURRENT_IN, slot_seen_in, d.SGC_GUI_FOLLOW_OUT, slot_seen_follow))
    {
        // The check counts a write that changed a constant node where none was marked.
        if (follow_slot_writes() && c.unmarked != nullptr && !editor_shows_me(c))
            ++*c.unmarked;
    }
    if (parent != nullptr)
    {
        if (parent->sole_consumer)
            parent->need_all = c.n >= c.ends_only_from     ? parent_need(c)
                               : c.n < WALK_ENDS_ONLY_FROM ? 1
                                                           : parent_need_in_short_block(c);
        parent->visit(c);
    }
    if (c.mark_changed)
    {
        d.SG_CHANGED = 1;
        d.SG_SHAPE_CHANGED = 1;
    }
    // A node without connected inputs has nothing to evaluate there, with or without the editor.
    if (c.visit_inputs && connected_count != 0)
        evaluate_inputs(c);
    // Before the settled test, which watches the operator: a forced pass clears it. The rate and
    // sync step after it reads and writes nothing the operator is computed from.
    if (proc_op == -1)
        compute_proc_op();
    if (settled)
    {
        // Nothing written from outside the walk and everything read from other nodes as it was:
        // every word the result depends on holds, and so does the rate (the last block's).
        const bool quiet =
            c.no_outside_writes && c.visit_inputs && !c.mark_changed && inputs_held() && !editor_shows_me(c);
        float R = block_rate;
        if ((quiet && c.unmarked == nullptr) || settled_holds(c, R))
        {
            take_settled(c, R);
            const uint8_t was = took_settled;
            took_settled = 1;
            if (c.held != nullptr)
                hold(c, was);
            return;
        }
        // The check: the test of every word found what the quiet walk would have missed.
        if (quiet)
            ++*c.unmarked;
        settled = 0;
    }
    took_settled = 0;
    const float rate = rate_and_sync(c);

    settle_candidate = 0;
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
    restart_pending = 0;
    if (d.ID_LV >= 0)
        common_tail(c);
    if (settle_candidate)
        settle(c);
    if (c.held != nullptr)
        steady_epoch = steady_result(c) ? c.held->epoch : 0;
}

bool SG_Processor::follow_slot_writes() noexcept
{
    // An unconnected slot reads its constant node; a value written into the data block since (a
    // knob set by the engine, a morph position) must reach it. Only writes count: the values the
    // construction took stay until something writes. Slots the editor drives are its own.
    // Called once the test of all slots at once (any_slot_moved) found one that moved: only an
    // unconnected slot that moved reaches its constant node.
    const SG_Data& d = *sg->data;
    uint32_t moved =
        slots_moved(d.SGC_GUI_CURRENT_IN, slot_seen_in, d.SGC_GUI_FOLLOW_OUT, slot_seen_follow) & free_slots;
    // Whether a constant node's value changed (a follow value the walk wrote into the data block
    // itself is the constant node's own).
    bool changed = false;
    while (moved != 0)
    {
        const int i = __builtin_ctz(moved);
        moved &= moved - 1;
        if (slot_is_constant[i])
            continue;
        SG_Processor* k = constants[i];
        const uint32_t was[3] = { word_at(&k->in), word_at(&k->follow), word_at(&k->values[0]) };
        const float knob = d.SGC_GUI_CURRENT_IN[i];
        if (knob != slot_seen_in[i])
        {
            slot_seen_in[i] = knob;
            k->in = k->w_in = k->out = k->w_out = k->follow = k->w_follow = k->values[0] = knob;
        }
        const float f = d.SGC_GUI_FOLLOW_OUT[i];
        if (f != slot_seen_follow[i])
        {
            slot_seen_follow[i] = f;
            k->follow = k->w_follow = k->values[0] = f;
        }
        changed =
            changed || was[0] != word_at(&k->in) || was[1] != word_at(&k->follow) || was[2] != word_at(&k->values[0]);
    }
    return changed;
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
            sg_ops::chaos(values, per_sample, n, ci, cs, chaos_rng, chaos_seeded, true, !all_values(c));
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
            // Every field is set here: a fresh record would be cleared first, once per node and sub-block.
            sg_ops::Inputs& oi = op_inputs;
            SG_Processor* o = slot_node(SGC_OTHER);
            oi.other = o != nullptr ? sg_ops::Operand { o->values, o->per_sample } : sg_ops::Operand {};
            SG_Processor* m = slot_node(SGC_MIXER);
            oi.mixer = m != nullptr ? sg_ops::Operand { m->values, m->per_sample } : sg_ops::Operand {};
            oi.mixer_sg_follow_high =
                m != nullptr && m->sg != nullptr && m->sg->data != nullptr && m->sg->data->SG_GUI_POS_FOLLOW_OUT > 0.5f;
            if (parent != nullptr)
            {
                oi.parent = { parent->values, parent->per_sample };
                oi.parent_pre = { parent->pre_range_values(), parent->pre_per_sample };
            }
            else
                oi.parent = oi.parent_pre = sg_ops::Operand {};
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
                adopt_spare_delay_buffer();
            if (!all_values(c) && pure_operator(proc_op))
                apply_ends(n);
            else
                sg_ops::apply(proc_op, values, per_sample, n, oi, op_state);
        }
        d.SG_GUI_POS_FOLLOW_OUT = per_sample ? values[n - 1] : values[0];
        d.SG_CHANGED = 1;
    }
    // A child's "PRE RNG" reads the values before Range and Offset: the values themselves unless
    // Range and Offset change them (then they keep a copy first).
    pre_per_sample = per_sample;
    pre_in_values = 1;
    // Nearly always Range is a constant 1, which leaves the values as they are: tested here, without the call.
    const SG_Processor* r = slot_node(SGC_RANGE);
    if (r != nullptr && slot_node(SGC_OFFSET) != nullptr && (r->per_sample || !(r->values[0] == 1.0f)))
        range_offset(n, all_values(c));
    if (per_sample && values[0] == values[n])
        per_sample = 0;
}

void SG_Processor::range_offset(int n, bool all)
{
    const SG_Processor* r = slot_node(SGC_RANGE);
    const SG_Processor* o = slot_node(SGC_OFFSET);
    if (per_sample)
        std::memcpy(pre_values, values, sizeof(values));
    else
        pre_values[0] = values[0];
    pre_in_values = 0;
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
    const auto at = [&](int i)
    {
        const float v = per_sample ? values[i] : v0;
        const float rv = r->per_sample ? r->values[i] : r->values[0];
        const float ov = o->per_sample ? o->values[i] : o->values[0];
        values[i] = clamp01_nan0(v * rv + ov * (1.0f - rv));
    };
    if (all)
        for (int i = 0; i < n; ++i)
            at(i);
    else
    {
        // Each value on its own: the first and the last are those the whole loop gives.
        at(0);
        if (n > 1)
            at(n - 1);
    }
    values[n] = values[n - 1];
    per_sample = 1;
}

void SG_Processor::apply_ends(int n)
{
    // An operator that takes each sample on its own, run on the first, last and closing values
    // alone as on a block of three: those three come out as the whole block's would.
    const sg_ops::Inputs& oi = op_inputs;
    const int at[3] = { 0, n - 1, n };
    alignas(16) float v3[sg_ops::MAX_VALUES], o3[sg_ops::MAX_VALUES], m3[sg_ops::MAX_VALUES];
    auto ends = [&](const sg_ops::Operand& x, float* buf)
    {
        if (!x.present() || !x.per_sample)
            return x;
        for (int k = 0; k < 3; ++k)
            buf[k] = x.values[at[k]];
        return sg_ops::Operand { buf, x.per_sample };
    };
    sg_ops::Inputs i3 = oi;
    i3.other = ends(oi.other, o3);
    i3.mixer = ends(oi.mixer, m3);
    if (per_sample)
        for (int k = 0; k < 3; ++k)
            v3[k] = values[at[k]];
    else
        v3[0] = values[0];
    int32_t ps = per_sample;
    sg_ops::apply(proc_op, v3, ps, 2, i3, op_state);
    values[0] = v3[0];
    if (ps)
    {
        values[n - 1] = v3[1];
        values[n] = v3[2];
    }
    per_sample = ps;
}
