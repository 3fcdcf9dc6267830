// Processing node: the time-driven mode (a curve read at a running phase, its trigger flags, the
// read of its ends alone for a follower) and the master feed of the panel's display.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "SG_Processor_inline.h"
#include "SG_Sync.h"
#include "simd4f.h"

using sg_proc::CurveReader;
using sg_proc::frac;

namespace
{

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

// What samples 1..n of a sub-block raise after sample 0 has raised its flags (`seg` is its segment).
enum class TrigsAfterFirst
{
    ANY,     // no shortcut: every sample is tested
    QUIET,   // none raises a flag
    GROWING, // only new ticks and grid cells, at the samples where the count or the cell grows
};

// The positions never fall, stay inside [0, 1) and inside segment `seg`: the segment then stays,
// and tick count and cell only grow with the position. When the last position still has sample
// 0's tick count and grid cell, so has every sample in between (QUIET). Otherwise, as long as the
// count grows by less than a cycle of ticks (so a new count is a new tick of the cycle) and the
// cell stays below the grid size, the flags are raised exactly where count or cell grow
// (GROWING). A first position of 0 (a bar-locked cycle at the stopped transport's start) is taken
// too: the segment test then asks that `seg` really holds 0, so the later samples' search finds it
// first.
TrigsAfterFirst trigs_after_first(const float* pos, int n, const KALP_SHAPE_Store* shape, double tick_scale,
                                  int32_t grid, int seg) noexcept
{
    const float p0 = pos[0];
    const float pn = pos[n];
    if (!(p0 >= 0.0f) || !(pn < 1.0f) || !(tick_scale > 0.0) || grid < 1 || seg < 0 || shape == nullptr ||
        shape->segments == nullptr || seg >= shape->size())
        return TrigsAfterFirst::ANY;
    // Never falling: four neighbours compared at once (a NaN fails, as in the test of one pair).
    bool rising = true;
    int i = 1;
    for (; i + 4 <= n + 1; i += 4)
        rising &= fnd::sign_mask(fnd::cmp_ge(fnd::Simd4f::loadu(pos + i), fnd::Simd4f::loadu(pos + i - 1))) == 15;
    for (; i <= n; ++i)
        rising &= pos[i] >= pos[i - 1];
    if (!rising)
        return TrigsAfterFirst::ANY;
    const KALP_SHAPE_SEGMENT_Store* s = (*shape->segments)[size_t(seg)];
    if (s == nullptr || !(s->x0 <= p0 && pn < s->x1))
        return TrigsAfterFirst::ANY;
    const int32_t t0 = int32_t(tick_scale * double(p0));
    const int32_t tn = int32_t(tick_scale * double(pn));
    const int32_t c0 = int32_t(double(p0) * double(grid));
    const int32_t cn = int32_t(double(pn) * double(grid));
    if (t0 == tn && c0 == cn)
        return TrigsAfterFirst::QUIET;
    return tn - t0 < 192 && cn < grid ? TrigsAfterFirst::GROWING : TrigsAfterFirst::ANY;
}

// positions_of(phase, a, b, 1.0, out, cnt) for phases that never fall: the same values. When the
// first sum is not below 0 and the last below 2^31, every sum lies in that range (rounded additions
// keep the order), where the truncating conversion is the floor, and the fractional part, exact and
// inside [0, 1), needs none of the general form's tests.
inline void rising_positions_of(const double* phase, double a, double b, float* out, int cnt) noexcept
{
#if defined(__SSE2__)
    const double first = phase[0] + a + b + 1.0;
    const double last = phase[cnt - 1] + a + b + 1.0;
    if (first >= 0.0 && last < 2147483648.0)
    {
        const __m128d A = _mm_set1_pd(a), B = _mm_set1_pd(b), C = _mm_set1_pd(1.0);
        int i = 0;
        for (; i + 2 <= cnt; i += 2)
        {
            const __m128d v = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_load_pd(phase + i), A), B), C);
            const __m128d f = _mm_sub_pd(v, _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)));
            _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_cvtpd_ps(f));
        }
        for (; i < cnt; ++i)
            out[i] = float(frac(phase[i] + a + b + 1.0));
        return;
    }
#endif
    sg_proc::positions_of(phase, a, b, 1.0, out, cnt);
}

// A bound on how far the values of `h` read at neighbouring positions lie apart, for positions
// from lo to hi, each at most `step` past the one before, that all lie inside the segment and
// inside 0..1 (each is then read on `h`, wherever a search starts): false when they do not, or when
// they span more of the segment's table than the bound is worth. The reads' rounding is taken in
// with a wide margin.
bool step_bound_in_segment(const KALP_SHAPE_SEGMENT_Store& h, float lo, float hi, float step, const fast_Bezier& bezier,
                           float& bound) noexcept
{
    const float width = h.x1 - h.x0;
    if (!(lo > 0.0f && hi < 1.0f && h.x0 <= lo && hi < h.x1 && width > 0.0f && step < 1.0f))
        return false;
    const float du = step / width; // the read's u moves by this much at most
    constexpr float kStraightEpsilon = 0.0001f;
    constexpr float kRounding = 1e-5f;
    if (h.x0 == h.y0 && h.x1 == h.y1 && h.c1 == h.c2)
        bound = step; // read as x itself
    else if (width > kStraightEpsilon && h.c1 - h.c2 < kStraightEpsilon && h.c2 - h.c1 < kStraightEpsilon)
        bound = std::fabs(h.y1 - h.y0) * du;
    else
    {
        // Between table entries the read interpolates: it moves by at most the largest step of the
        // entries it reads times the entries it crosses (a little more, for the rounded position).
        const int kmin = int(std::max(0.0f, (lo - h.x0) / width) * 1023.0f) - 1;
        const int kmax = int(std::min(1.0f, (hi - h.x0) / width) * 1023.0f) + 2;
        if (kmax - kmin > 64)
            return false;
        bound = std::fabs(h.y1 - h.y0) * bezier.entry_step_bound(h.c1, h.c2, kmin, kmax) * (1023.0f * du + 2e-3f);
    }
    bound += kRounding;
    return bound == bound;
}

// The note-grid flags of a tick of the 192 in a cycle.
constexpr int32_t flags_of_tick(int32_t u) noexcept
{
    int32_t b = 0;
    if (u % 96 == 0)
        b |= sg_ops::TRIG_HALF;
    if (u % 64 == 0)
        b |= sg_ops::TRIG_THIRD;
    if (u % 48 == 0)
        b |= sg_ops::TRIG_QUARTER;
    if (u % 32 == 0)
        b |= sg_ops::TRIG_SIXTH;
    if (u % 24 == 0)
        b |= sg_ops::TRIG_EIGHTH;
    if (u % 16 == 0)
        b |= sg_ops::TRIG_TWELFTH;
    if (u % 12 == 0)
        b |= sg_ops::TRIG_SIXTEENTH;
    if (u % 8 == 0)
        b |= sg_ops::TRIG_24TH;
    if (u % 6 == 0)
        b |= sg_ops::TRIG_32ND;
    if (u % 4 == 0)
        b |= sg_ops::TRIG_48TH;
    if (u % 3 == 0)
        b |= sg_ops::TRIG_64TH;
    return b;
}

// The flags of every tick: one load instead of eleven remainders in the per-sample loop.
struct TickFlags
{
    int32_t bits[192] = {};
    constexpr TickFlags()
    {
        for (int32_t u = 0; u < 192; ++u)
            bits[u] = flags_of_tick(u);
    }
};
constexpr TickFlags tick_flags;

} // namespace

void SG_Processor::mode_time_curve(const SG_Process_Context& c, float rate)
{
    SG_Data& d = *sg->data;
    const int n = c.n;

    if (SG_Processor* mn = slot_node(SGC_MORPH))
        d.SGC_GUI_FOLLOW_OUT[SGC_MORPH] = mn->follow;
    KALP_SHAPE_Store* shape = sg_proc::morphed_shape(*sg, d);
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
        c.trig_words[sg_ops::TRIG_WORD_BLOCK] |= deferred_trig;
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
    const float f0 = restart_pending ? -1.0f : follow;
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

    // Flags raised at sample i: into the sub-block's words, or, for the closing value n (the next
    // sub-block's first sample), kept for then.
    const auto raise = [&](int i, int32_t bits)
    {
        if (i < n)
        {
            if (c.trig_words != nullptr)
            {
                c.trig_words[i] |= bits;
                c.trig_words[sg_ops::TRIG_WORD_BLOCK] |= bits;
            }
        }
        else
            deferred |= bits;
    };

    // The flags of sample i at position p: a new tick, a new segment (or a wrap of a one-segment
    // curve), a new grid cell.
    const auto trig_step = [&](int i, float p)
    {
        // p lies in 0..1 and m in 1/16..4: the tick count fits an int. A new tick takes its
        // flags without a branch (a tick changes at no fixed sample, so a branch would be
        // mispredicted).
        const int32_t u = int32_t(192.0 * tick_mult * double(p)) % 192;
        int32_t bits = 0;
        if (u != trig_tick)
            bits = uint32_t(u) < 192u ? tick_flags.bits[u] : flags_of_tick(u);
        trig_tick = u;
        const int seg = segment_at(shape, p, seg_index < 0 ? 0 : seg_index);
        if (seg != seg_index || (nseg == 1 && p < previous_p))
            bits |= sg_ops::TRIG_SEGMENT;
        seg_index = seg;
        // p < 1, so the cell is already below the grid size; the modulo is only a guard.
        int32_t cell = int32_t(double(p) * double(grid));
        if (cell >= grid)
            cell %= grid;
        if (cell != grid_cell)
            bits |= sg_ops::TRIG_GRID_CELL;
        grid_cell = cell;
        raise(i, bits);
        previous_p = p;
    };

    if (other_curve == nullptr)
    {
        // The common case: positions only. The running phase one sample after the other, then the
        // positions of all samples at once. A stopped host starts every sub-block at the same phase:
        // from the same start, steps and offsets (bit for bit) the last positions and phases stand.
        const double key[6] = { phase, phase_ref, phase_add, step, double(ST), ahead };
        if (positions_kept == n + 1 && std::memcmp(positions_key, key, sizeof key) == 0)
        {
            phase = positions_end[0];
            phase_ref = positions_end[1];
        }
        else
        {
            // Four steps of each running phase per pass: the same additions in the same order. The
            // phases move by the n samples of the sub-block; sample n, the next sub-block's first,
            // reads the phase they reach, so the cycle runs on the same additions however the host
            // cuts its blocks.
            alignas(16) double at[NB_VALUES];
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                at[i] = phase;
                phase += phase_add;
                at[i + 1] = phase;
                phase += phase_add;
                at[i + 2] = phase;
                phase += phase_add;
                at[i + 3] = phase;
                phase += phase_add;
                phase_ref += step;
                phase_ref += step;
                phase_ref += step;
                phase_ref += step;
            }
            for (; i < n; ++i)
            {
                at[i] = phase;
                phase += phase_add;
                phase_ref += step;
            }
            at[n] = phase;
            if (n >= 8 && phase_add >= 0.0)
                rising_positions_of(at, double(ST), ahead, positions, n + 1);
            else
                sg_proc::positions_of(at, double(ST), ahead, 1.0, positions, n + 1);
            std::memcpy(positions_key, key, sizeof key);
            positions_end[0] = phase;
            positions_end[1] = phase_ref;
            positions_kept = n + 1;
        }
        if (!trigs)
            previous_p = positions[n];
        else
        {
            trig_step(0, positions[0]);
            const double tick_scale = 192.0 * tick_mult;
            const TrigsAfterFirst after = trigs_after_first(positions, n, shape, tick_scale, grid, seg_index);
            if (after == TrigsAfterFirst::QUIET)
                previous_p = positions[n];
            else if (after == TrigsAfterFirst::GROWING)
            {
                // Count and cell only grow: each sample where either moves is found by halving,
                // and only there flags are raised (the tick count's flags when it moved, the cell
                // flag when the cell did), as the test of every sample raises them.
                int32_t count = int32_t(tick_scale * double(positions[0]));
                int32_t cell = int32_t(double(positions[0]) * double(grid));
                const auto moved = [&](int k)
                {
                    const double p = double(positions[k]);
                    return (int32_t(tick_scale * p) != count) | (int32_t(p * double(grid)) != cell);
                };
                int from = 1;
                while (from <= n && moved(n))
                {
                    int lo = from, hi = n;
                    while (lo < hi)
                    {
                        const int mid = (lo + hi) / 2;
                        if (moved(mid))
                            hi = mid;
                        else
                            lo = mid + 1;
                    }
                    const double p = double(positions[lo]);
                    const int32_t t = int32_t(tick_scale * p);
                    const int32_t g = int32_t(p * double(grid));
                    int32_t bits = t != count ? tick_flags.bits[t % 192] : 0;
                    if (g != cell)
                        bits |= sg_ops::TRIG_GRID_CELL;
                    raise(lo, bits);
                    count = t;
                    cell = g;
                    from = lo + 1;
                }
                trig_tick = count % 192;
                grid_cell = cell;
                previous_p = positions[n];
            }
            else
                for (int i = 1; i <= n; ++i)
                    trig_step(i, positions[i]);
        }
    }
    else
    {
        positions_kept = 0;
        for (int i = 0; i <= n; ++i)
        {
            float p = float(frac(phase + double(ST) + ahead + 1.0));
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
            positions[i] = p;
            if (trigs)
                trig_step(i, p);
            else
                previous_p = p;
            if (i < n)
            {
                phase += phase_add;
                phase_ref += step;
            }
        }
    }
    d.SG_LFO_PHASE = phase;
    d.SG_LFO_PHASE_REF = phase_ref;
    last_trig_tick = trig_tick;
    last_segment_index = seg_index;
    last_grid_cell = grid_cell;
    last_position = previous_p;
    deferred_trig = deferred;

    // Values after the positions: a general curve in one block call (the same values as
    // per-sample reads; the evaluator's cache only saves work), the straight kinds per sample.
    values_partial = 0;
    if (d.ID_LV < 0)
        std::copy(positions, positions + n + 1, values);
    else if (curve.kind == CurveReader::GENERAL && shape != nullptr && need_all == NEED_ENDS_AND_STEP &&
             read_ends_and_step(c, shape, f0, phase_add))
    {
    }
    else if (curve.kind == CurveReader::GENERAL && shape != nullptr)
    {
        // The same positions (bit for bit) on the same curve read the same values: those of the
        // last read kept are taken again. Only a read from position 0, where a stopped host
        // restarts the cycle, is kept: a running cycle never reads the same positions again.
        const int cnt = n + 1;
        const size_t bytes = sizeof(float) * size_t(cnt);
        if (curve_read_count == cnt && curve_read_shape == shape && curve_read_generation == sg->morph_generation &&
            std::memcmp(curve_read_at, positions, bytes) == 0)
            std::memcpy(values, curve_read_values, bytes);
        else
        {
            shape->get_values_at_X_Positions(positions, values, cnt, bezier);
            if (positions[0] == 0.0f)
            {
                std::memcpy(curve_read_at, positions, bytes);
                std::memcpy(curve_read_values, values, bytes);
                curve_read_count = cnt;
                curve_read_shape = shape;
                curve_read_generation = sg->morph_generation;
            }
        }
    }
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
    join_previous(f0, c);
}

bool SG_Processor::read_ends_and_step(const SG_Process_Context& c, KALP_SHAPE_Store* shape, float prev_follow,
                                      double phase_add)
{
    // Only where nothing here reads the values in between: no operator, a Range and Offset that
    // leave them as they are, no join at the grid's border, no editor showing them. The positions
    // are the fractions of phases that rise by phase_add a sample: with less than half a cycle in
    // the block and the last above the first, none wrapped, so all lie between the two, each at
    // most a step (and the rounding of its conversion) past the one before.
    const int n = c.n;
    const SG_Processor* r = slot_node(SGC_RANGE);
    if (n < 3 || c.grid_offset != 0 || proc_op >= 1 || editor_shows_me(c) || !(phase_add >= 0.0) ||
        !(phase_add * double(n) < 0.5) || !(positions[0] <= positions[n]) ||
        (r != nullptr && slot_node(SGC_OFFSET) != nullptr && (r->per_sample || !(r->values[0] == 1.0f))))
        return false;
    values[0] = shape->get_value_at_X_Position(positions[0], bezier);
    const int h = shape->last_segment_index;
    const float step = float(phase_add * (1.0 + 1e-6)) + 1e-7f;
    float bound = 0.0f;
    if (prev_follow - values[0] > 0.0001f || h < 0 || h >= shape->size() || (*shape->segments)[size_t(h)] == nullptr ||
        !step_bound_in_segment(*(*shape->segments)[size_t(h)], positions[0], positions[n], step, *bezier, bound))
    {
        // Read on as the block read goes on after its first position.
        shape->get_values_at_X_Positions(positions + 1, values + 1, n, bezier);
        return true;
    }
    shape->get_values_at_X_Positions(positions + n - 1, values + n - 1, 2, bezier);
    values_partial = 1;
    value_step_bound = bound;
    return true;
}

void SG_Processor::complete_values(const SG_Process_Context& c)
{
    // Every position lies in one segment, so reading these after the ends gives what the block
    // read gives (the search hint stays on that segment, the evaluator's cache only saves work).
    if (values_partial == 0)
        return;
    values_partial = 0;
    sg->SG_LFO_SHAPE_MORPHED->get_values_at_X_Positions(positions + 1, values + 1, c.n - 2, bezier);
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
