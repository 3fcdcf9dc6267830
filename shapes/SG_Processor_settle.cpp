// Processing node: settled results and held subtrees. A node whose last sub-block came out
// constant records what it read (settle); a settled node read once per sub-block whose subtree is
// settled too is held (hold) and left out of quiet sub-blocks, and the check walks it and compares
// (walk_held_and_compare). Also who reads each node (count_readers), which decides how much of it
// its reader may ask for, and the two tests of a result that stays as it is.
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "SG_Processor_inline.h"
#include "SG_Sync.h"

using sg_proc::pure_operator;
using sg_proc::set_if_changed;
using sg_proc::word_at;

void SG_Processor::hold(const SG_Process_Context& c, uint8_t was) noexcept
{
    // A Morph or Sync input writes flags and modes of this node that others clear; an effect
    // parameter that only takes its knob copies it anew in every walk.
    constexpr uint32_t writes_more = 1u << SGC_MORPH | 1u << SGC_SYNC;
    if (!visits_once || knob_only || (linked_slots & writes_more) != 0)
        return;
    SG_Held_Writes& h = *c.held;
    const uint32_t e = h.epoch;
    // Constant and idle nodes publish what they published; the others must be held themselves, and
    // an input with a node to walk below it would be left out with it.
    const auto held = [e](const SG_Processor* p)
    {
        return p->sg == nullptr || !p->active ||
               (p->took_settled == HELD && p->held_epoch == e && p->held_through == nullptr);
    };
    // The parent may be walked in every sub-block when what this node reads of it holds: its values
    // and flag (a steady node's, or the settled result of a node held above one). Its follow, which
    // moves, is read as the rate of a synced input-driven node only.
    SG_Processor* through = nullptr;
    if (parent != nullptr && !held(parent))
    {
        if (parent->took_settled == HELD && parent->held_epoch == e)
            through = parent->held_through;
        else if (parent->steady_epoch == e && !(sg->data->SG_MODE == 0 && sg->data->SG_SYNC > 0))
            through = parent;
        else
            return;
    }
    for (int k = 0; k < connected_count; ++k)
        if (!held(connected_inputs[k]))
            return;
    // The knob feed clears SG_CHANGED and may set the published follow between host blocks: what
    // take_settled writes there is written for every held node before each quiet walk.
    const bool again = was == HELD && held_epoch == e; // the check walks held nodes again
    if (settled_tail && proc_op >= 1 && !again)
    {
        if (h.count == h.capacity)
            return;
        h.entries[h.count++] = { sg->data, settled_follow_out };
    }
    if (!again)
        ++h.nodes;
    took_settled = HELD;
    held_epoch = e;
    held_through = through;
}

void SG_Processor::walk_held_and_compare(const SG_Process_Context& c)
{
    // What a quiet sub-block leaves without the walk: the words as they are, with the writes made
    // for every held node before it.
    const SG_Data& d = *sg->data;
    SG_Data expected;
    std::memcpy(static_cast<void*>(&expected), &d, sizeof expected);
    if (settled_tail && proc_op >= 1)
    {
        expected.SG_GUI_POS_FOLLOW_OUT = settled_follow_out;
        expected.SG_CHANGED = 1;
    }
    const auto words = [this](uint32_t* w)
    {
        const float f[] = { values[0], in, out, follow, w_in, w_out, w_follow, pre_values[0], block_rate };
        for (size_t i = 0; i < std::size(f); ++i)
            w[i] = word_at(&f[i]);
        w[9] = uint32_t(per_sample);
        w[10] = uint32_t(pre_per_sample);
        w[11] = pre_in_values;
        w[12] = took_settled;
        w[13] = uint32_t(proc_op);
    };
    uint32_t before[14], after[14];
    words(before);
    process_in_range(c);
    words(after);
    if (std::memcmp(before, after, sizeof before) != 0 ||
        std::memcmp(static_cast<const void*>(&expected), &d, sizeof expected) != 0)
        ++*c.unmarked;
}

void SG_Processor::count_readers(const std::vector<SG_Processor*>& order, const std::vector<SG_Processor*>& roots,
                                 std::vector<uint8_t>& counts)
{
    // Counted aside at the node's place in the order (readers and walks, each up to 2, and whether
    // its one reader's slot reads one value), and stored in a node only where they changed: a pass
    // that finds the graph as it was writes no node.
    const size_t n = order.size();
    if (counts.size() < 3 * n)
        counts.resize(3 * n); // only when the order outgrew the room the engine made for it
    std::fill_n(counts.begin(), 3 * n, uint8_t(0));
    uint8_t* const count = counts.data();
    // The node's place in the order, or n when the pass did not reach it.
    auto place = [&order, n](const SG_Processor* q)
    { return q->order_list == &order && q->order_index < n && order[q->order_index] == q ? q->order_index : n; };
    auto read = [&](SG_Processor* q)
    {
        if (q == nullptr || q->sg == nullptr)
            return;
        const size_t i = place(q);
        if (i == n)
        {
            // Out of the pass's reach: whoever evaluates it reads all of it.
            set_if_changed(q->sole_consumer, 0);
            set_if_changed(q->need_all, 1);
            set_if_changed(q->read_as_one, 0);
            set_if_changed(q->visits_once, 0);
            return;
        }
        if (count[3 * i] < 2)
            ++count[3 * i];
    };
    auto walked = [&](SG_Processor* q)
    {
        if (q == nullptr || q->sg == nullptr)
            return;
        const size_t i = place(q);
        if (i != n && count[3 * i + 1] < 2)
            ++count[3 * i + 1];
    };
    for (SG_Processor* p : order)
    {
        read(p->parent);
        walked(p->parent);
        // The linked slots are those that hold an input.
        for (uint32_t slots = p->linked_slots; slots != 0; slots &= slots - 1u)
        {
            const int s = __builtin_ctz(slots);
            SG_Processor* q = p->inputs[s];
            read(q);
            walked(q);
            // What it holds for a node read once is that of its one reader's slot.
            if (q != nullptr && place(q) != n)
                count[3 * place(q) + 2] = uint8_t(ONE_VALUE_SLOTS >> s & 1u);
        }
    }
    for (SG_Processor* p : roots)
    {
        read(p);
        read(p);
        walked(p);
    }
    for (size_t i = 0; i < n; ++i)
    {
        SG_Processor* p = order[i];
        set_if_changed(p->visits_once, count[3 * i + 1] == 1 ? 1 : 0);
        set_if_changed(p->sole_consumer, count[3 * i] == 1 ? 1 : 0);
        set_if_changed(p->read_as_one, count[3 * i + 2]);
        set_if_changed(p->need_all, 1);
        uint8_t fixed = 0;
        if (p->sg != nullptr && p->sg->data != nullptr && p->sg->data->ID_LV >= 0)
            fixed = p->fixed_operand(SGC_UP) && p->fixed_operand(SGC_DOWN) && p->fixed_operand(SGC_INERTIA) ? 1 : 0;
        set_if_changed(p->follow_slots_fixed, fixed);
    }
}

bool SG_Processor::crossfade_holds_other(const SG_Process_Context& c) const noexcept
{
    // A crossfade held at its Other input: a x (1 - 1) + 1 x o is o for any finite a, so no value
    // of the position source reaches the result (o a fixed non-zero constant, so no sign of zero
    // either).
    if (sg->data->ID_LV < 0)
        return false;
    const SG_Processor* m = slot_node(SGC_MIXER);
    if (m == nullptr || !steady_operand(SGC_MIXER, c) || m->per_sample != 0 || !(m->values[0] == 1.0f))
        return false;
    const SG_Processor* o = slot_node(SGC_OTHER);
    if (o == nullptr)
        return true;
    const float x = o->values[0];
    return steady_operand(SGC_OTHER, c) && o->per_sample == 0 && (x > 0.0f || x < 0.0f);
}

void SG_Processor::settle(const SG_Process_Context& c) noexcept
{
    // Called after an evaluation whose input mode found a constant source and the follower at rest.
    const SG_Data& d = *sg->data;
    if (per_sample != 0 || d.SG_MODE != 0 || c.mark_changed || editor_shows_me(c) || !pure_operator(proc_op) ||
        sg->SG_LFO_SHAPE_MORPHED == nullptr)
        return;
    SG_Processor* src = !slot_is_constant[SGC_IN] ? (parent != nullptr ? parent : inputs[SGC_IN]) : constants[SGC_IN];
    int k = 0;
    auto watch = [&](const void* at) { settled_watch[k++] = { at, word_at(at) }; };
    // A constant operand: its first value and its flag, which must stay 0.
    auto operand = [&](const SG_Processor* o)
    {
        if (o->per_sample != 0)
            return false;
        watch(&o->values[0]);
        watch(&o->per_sample);
        return true;
    };
    if (src == nullptr)
    {
        // The knob, which the entry of a node that only takes its knob takes as its input; else the
        // node's own input, which the evaluation read and kept as it was.
        watch(knob_only ? static_cast<const void*>(&d.SG_GUI_POS_CURRENT_IN) : &in);
    }
    else if (!operand(src))
        return;
    watch(&follow);
    watch(&proc_op);
    // The mode, the fast class and the two sync modes lie side by side: one comparison of the four.
    static_assert(offsetof(SG_Data, SG_FAST_CLASS) == offsetof(SG_Data, SG_MODE) + 4 &&
                  offsetof(SG_Data, SG_SYNC) == offsetof(SG_Data, SG_MODE) + 8 &&
                  offsetof(SG_Data, SG_SYNC_PARENT) == offsetof(SG_Data, SG_MODE) + 12);
    std::memcpy(settled_modes, &d.SG_MODE, sizeof settled_modes);
    const bool tail = d.ID_LV >= 0;
    if (tail && proc_op != sg_ops::OP_THRU)
    {
        for (const int slot : { SGC_OTHER, SGC_MIXER })
            if (const SG_Processor* o = slot_node(slot); o != nullptr && !operand(o))
                return;
        watch(&d.SGC_GUI_FOLLOW_OUT[SGC_OTHER]);
    }
    const SG_Processor* r = slot_node(SGC_RANGE);
    const SG_Processor* o = slot_node(SGC_OFFSET);
    if (tail && r != nullptr && o != nullptr && (!operand(r) || !operand(o)))
        return;
    // Whole groups of four for the test: a repeated word is watched twice, which changes nothing.
    static_assert(NB_WATCH % 4 == 0);
    while (k % 4 != 0)
    {
        settled_watch[k] = settled_watch[k - 1];
        ++k;
    }
    settled_watch_count = uint8_t(k);
    // Rate and sync ran in this evaluation, and nothing but the next evaluation that computes changes
    // what they left: whether the rate was at rest then (no bar lock, the step derived from the rate
    // and sync kept) holds while the sync mode and the rate stay as they were.
    settled_rate_quiet = d.SG_SYNC != sg_sync::MODE_BAR && d.SG_SYNC != sg_sync::MODE_MIDISHOT &&
                                 last_slot_values[SGC_RATE] == step_rate && d.SG_SYNC == step_sync
                             ? 1
                             : 0;
    settled_morph = sg->morph_generation;
    settled_in = in;
    settled_out = out;
    settled_value = values[0];
    settled_follow_out = d.SG_GUI_POS_FOLLOW_OUT;
    settled_pre_in_values = pre_in_values;
    settled_pre_value = pre_values[0];
    settled_tail = tail ? 1 : 0;
    settled = 1;
}
