/*
 * Hosts one DSP-library plug-in and runs stereo blocks through it in place, with gates, a dry/wet
 * mix and a click-free on/off fade around it. A block passes the gates, is copied as the dry
 * signal, has its changed parameters queued as events and goes through the plug-in; then come the
 * mix and the fade against the copy. The copy must precede both, and the fade must be last. Fade
 * level, last sent values and a pending clear request carry over between blocks. Two derived
 * effects add a ramped gain and a spectral freeze that splits blocks where a freeze switch rises.
 */
#include "RZ_Wrapper.h"

#include "RZ_Steps.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

RZ_Wrapper::RZ_Wrapper(MakeFnc make, int nbr_param_, double rate, Options options, int extra_events)
    : nbr_param(std::max(nbr_param_, 0))
    , opt(options)
{
    // Four work buffers: input L and R, then output L and R.
    work = std::make_unique<WorkBuffer[]>(4);
    for (int c = 0; c < 4; ++c)
        std::fill(std::begin(work[std::size_t(c)].data), std::end(work[std::size_t(c)].data), 0.0f);
    plugin = make(host);
    reset_plugin(rate);
    sample_rate = rate;
    fade_level = 0.0f;
    // No value in 0..1 equals -1, so the first block sends each parameter it is given.
    last_sent.assign(static_cast<size_t>(nbr_param), -1.0f);
    const size_t room = static_cast<size_t>(nbr_param + std::max(extra_events, 0));
    events.assign(room, mfx::piapi::EventTs {});
    // One more pointer for the clear request.
    event_ptrs.assign(room + 1, nullptr);
}

RZ_Wrapper::~RZ_Wrapper() = default;

void RZ_Wrapper::reset_plugin(double rate)
{
    int latency = 0;
    if (plugin != nullptr)
        plugin->reset(rate, static_cast<int>(max_block), latency);
}

// Neither the fade level nor last_sent changes here, so a constant parameter with the same value
// is not sent again after the reset.
void RZ_Wrapper::set_Samplerate(double rate)
{
    sample_rate = rate;
    reset_plugin(rate);
}

// Returns false when the effect is fully off and the block should stay as it came. The exact
// compare with 0 works because the fade clamps its level to 0. While inactive with a level above 0
// it returns true, so the fade-out can finish.
bool RZ_Wrapper::gate_on_off(bool active) noexcept
{
    if (fade_level == 0.0f)
    {
        if (!active)
            return false;
        if (opt.reset_on_activate)
        {
            int latency = 0;
            plugin->reset(sample_rate, static_cast<int>(max_block), latency);
        }
        // Starting one step above 0 marks the effect as on, so a reset on activation happens once
        // even if a later gate ends this block early.
        fade_level = fade_step;
    }
    return true;
}

// Only a constant dry/wet of 0 closes the gate; a per-sample one passes even if it is 0
// throughout. A closed gate leaves the fade level where it is.
bool RZ_Wrapper::dry_gate_closed(RZ_Pair dry_wet) noexcept
{
    return dry_wet.per_sample == 0 && dry_wet.values[0] == 0.0f;
}

// Must run before L and R are altered. The fade is skipped only when the level is 1 and the effect
// stays active; at level 1 with active false the fade-out begins in this block.
void RZ_Wrapper::keep_dry(const float* L, const float* R, bool active, long n) noexcept
{
    const size_t bytes = static_cast<size_t>(n) * sizeof(float);
    std::memcpy(dry_l, L, bytes);
    std::memcpy(dry_r, R, bytes);
    // The fade crossfades against the same entering block: the dry copy serves it.
    fade_copied = !(fade_level >= 1.0f && active);
}

void RZ_Wrapper::add_event(int32_t timestamp, int index, float value) noexcept
{
    rz::add_event(events, event_ptrs, nbr_events, timestamp, index, value);
}

// Queues each parameter's first value at time 0. A constant is sent only when it differs from the
// value last sent, so 0.5 held over three blocks costs one event; a per-sample parameter is sent
// in each block. Pairs without values are skipped.
void RZ_Wrapper::add_param_events(const RZ_Pair* params, int k) noexcept
{
    k = std::min(k, nbr_param);
    for (int i = 0; i < k; ++i)
    {
        const RZ_Pair& p = params[i];
        if (p.values == nullptr)
            continue;
        const float v = p.values[0];
        float& sent = last_sent[static_cast<size_t>(i)];
        if (p.per_sample == 0 && v == sent)
            continue;
        sent = v;
        add_event(0, i, v);
    }
}

// For callers that process L and R in place afterwards. A non-finite output sample is written as 0
// and sets clear_pending, so the next run carries a clear request.
void RZ_Wrapper::run_plugin(float* L, float* R, long n) noexcept
{
    float* in_l = work[0].data;
    float* in_r = work[1].data;
    float* out_l = work[2].data;
    float* out_r = work[3].data;
    const size_t bytes = static_cast<size_t>(n) * sizeof(float);
    std::memcpy(in_l, L, bytes);
    std::memcpy(in_r, R, bytes);
    run_from(in_l, in_r, n);

    clear_pending = rz::copy_output(L, R, out_l, out_r, opt.output_gain, n);
}

// Uses the dry copy as the plug-in input and spares a second copy, so keep_dry must have run. The
// result stays in the work buffers for finish_block.
void RZ_Wrapper::run_on_dry(long n) noexcept
{
    run_from(dry_l, dry_r, n);
}

// Adds a restart or clear request if one is due, sorts the events, runs the plug-in and empties
// the event list for the next block.
void RZ_Wrapper::run_from(const float* in_l, const float* in_r, long n) noexcept
{
    float* out_l = work[2].data;
    float* out_r = work[3].data;

    // A restart also clears, so it replaces a pending clear request. At most one of the two is
    // added, which is what the spare pointer in event_ptrs is for; it fits even when the records
    // are full.
    if (restart_run_pending)
    {
        // Clears as the clear request does, and every parameter then stands on its target.
        restart_run_pending = false;
        clear_pending = false;
        event_ptrs[static_cast<size_t>(nbr_events++)] = &restart_event;
    }
    else if (clear_pending)
    {
        clear_pending = false;
        event_ptrs[static_cast<size_t>(nbr_events++)] = &clear_event;
    }
    rz::sort_events(event_ptrs.data(), nbr_events);

    // The gate writes gains and meters back into its exchange block, so the control entries are set
    // again before every call: no links (targets 8, modes 0.5), nothing bypassed, soloed or inverted,
    // full amount, no listening.
    float* dst[exchange_entry + 1];
    dst[0] = out_l;
    dst[1] = out_r;
    if (opt.gate_exchange)
    {
        std::fill(dst + 2, dst + exchange_entry, nullptr);
        std::fill(exchange, exchange + 8, 8.0f);
        std::fill(exchange + 8, exchange + 16, 0.5f);
        std::fill(exchange + 16, exchange + 24, 0.0f);
        std::fill(exchange + 40, exchange + 49, 0.0f);
        exchange[49] = 1.0f;
        exchange[50] = 0.0f;
        exchange[51] = 0.0f;
        exchange[52] = 0.0f;
        dst[exchange_entry] = exchange;
    }
    const float* const src[2] = { in_l, in_r };
    rz::process(*plugin, dst, src, nullptr, event_ptrs.data(), nbr_events, n);
    nbr_events = 0;
}

namespace
{

// The wrapper's last three steps, sample by sample with the same operations in the same order:
// output copy, dry/wet (MIX: 0 none, 1 one value, 2 per sample), on/off fade. The channels, the work
// buffers and the dry copies never overlap (restrict: the loops without a fade vectorise).
// An effect's non-finite output must become 0 before the mix and the fade. That check runs per
// channel only when SAFE; otherwise one sum per frame watches both channels (a non-finite sample
// makes it non-finite), which costs the loop less, and the caller runs the block again SAFE when it
// saw one. Returns the fade level; `bad` tells whether a sample was not finite.
template <int MIX, bool FADE, bool SAFE>
float finish_loop(float* __restrict L, float* __restrict R, const float* __restrict out_l,
                  const float* __restrict out_r, const float* __restrict dry_l, const float* __restrict dry_r, float g,
                  const float* __restrict w, float f, float step, bool active, long n, bool& bad) noexcept
{
    int all_finite = -1; // an AND of compare masks
    float wet = 1.0f;
    float dry = 0.0f;
    if constexpr (MIX == 1)
    {
        // Both gains are full at 0.5 and only one falls on either side: 0.25 gives wet 0.5 and dry
        // 1, 0.75 gives wet 1 and dry 0.5.
        wet = std::min(2.0f * w[0], 1.0f);
        dry = std::min(2.0f - 2.0f * w[0], 1.0f);
    }
    for (long i = 0; i < n; ++i)
    {
        float l = out_l[i] * g;
        float r = out_r[i] * g;
        if constexpr (SAFE)
        {
            const bool fl = rz::is_finite(l);
            const bool fr = rz::is_finite(r);
            all_finite &= (fl ? -1 : 0) & (fr ? -1 : 0);
            l = fl ? l : 0.0f;
            r = fr ? r : 0.0f;
        }
        else
            all_finite &= rz::is_finite(l + r) ? -1 : 0;
        if constexpr (MIX == 2)
        {
            wet = std::min(2.0f * w[i], 1.0f);
            dry = std::min(2.0f - 2.0f * w[i], 1.0f);
        }
        if constexpr (MIX != 0)
        {
            l = l * wet + dry_l[i] * dry;
            r = r * wet + dry_r[i] * dry;
        }
        if constexpr (FADE)
        {
            // The level is used before it steps, so the first sample takes the level the previous
            // block ended on.
            l = l * f + dry_l[i] * (1.0f - f);
            r = r * f + dry_r[i] * (1.0f - f);
            if (active)
                f = std::min(f + step, 1.0f);
            else
                f = std::max(f - step, 0.0f);
        }
        L[i] = l;
        R[i] = r;
    }
    bad = all_finite == 0;
    return f;
}

// The block as finish_loop's fast form, and again in its safe form when that saw a non-finite sample
// (the inputs are unchanged, the fade starts over from f). Returns the fade level.
template <int MIX, bool FADE>
float finish(float* L, float* R, const float* out_l, const float* out_r, const float* dry_l, const float* dry_r,
             float g, const float* w, float f, float step, bool active, long n, bool& bad) noexcept
{
    const float f_end = finish_loop<MIX, FADE, false>(L, R, out_l, out_r, dry_l, dry_r, g, w, f, step, active, n, bad);
    if (!bad)
        return f_end;
    // The safe pass sets bad anew from each channel alone. Two finite samples of 3e38 overflow in
    // the fast pass's sum, yet here both count as finite and no clear is requested.
    return finish_loop<MIX, FADE, true>(L, R, out_l, out_r, dry_l, dry_r, g, w, f, step, active, n, bad);
}

} // namespace

// Does output copy, mix and fade in one pass over the plug-in's output, choosing a loop compiled
// for just the steps needed. A non-finite sample sets clear_pending for the next run.
void RZ_Wrapper::finish_block(float* L, float* R, RZ_Pair dry_wet, bool active, long n) noexcept
{
    const float* out_l = work[2].data;
    const float* out_r = work[3].data;
    const float g = opt.output_gain;
    const float* w = dry_wet.values;
    // At exactly 1 the law gives wet 1 and dry 0, so the mix can be left out.
    const int mix = dry_wet.per_sample != 0 ? 2 : (w[0] == 1.0f ? 0 : 1);
    const bool fade = fade_copied;
    fade_copied = false;
    float f = fade_level;
    const float s = fade_step;
    // The key is even without a fade and odd with one: a per-sample mix with a fade gives 2 * 2 +
    // 1 = 5, the default case. The even cases return without touching fade_level.
    switch (mix * 2 + (fade ? 1 : 0))
    {
        case 0:
            finish<0, false>(L, R, out_l, out_r, dry_l, dry_r, g, w, f, s, active, n, clear_pending);
            return;
        case 1:
            f = finish<0, true>(L, R, out_l, out_r, dry_l, dry_r, g, w, f, s, active, n, clear_pending);
            break;
        case 2:
            finish<1, false>(L, R, out_l, out_r, dry_l, dry_r, g, w, f, s, active, n, clear_pending);
            return;
        case 3:
            f = finish<1, true>(L, R, out_l, out_r, dry_l, dry_r, g, w, f, s, active, n, clear_pending);
            break;
        case 4:
            finish<2, false>(L, R, out_l, out_r, dry_l, dry_r, g, w, f, s, active, n, clear_pending);
            return;
        default:
            f = finish<2, true>(L, R, out_l, out_r, dry_l, dry_r, g, w, f, s, active, n, clear_pending);
            break;
    }
    fade_level = f;
}

// Same law as in finish_loop, for blocks whose wet signal is already in L and R.
void RZ_Wrapper::mix_dry_wet(float* L, float* R, RZ_Pair dry_wet, long n) const noexcept
{
    const float* w = dry_wet.values;
    if (dry_wet.per_sample != 0)
    {
        for (long i = 0; i < n; ++i)
        {
            const float wet = std::min(2.0f * w[i], 1.0f);
            const float dry = std::min(2.0f - 2.0f * w[i], 1.0f);
            L[i] = L[i] * wet + dry_l[i] * dry;
            R[i] = R[i] * wet + dry_r[i] * dry;
        }
        return;
    }
    if (w[0] == 1.0f)
        return;
    const float wet = std::min(2.0f * w[0], 1.0f);
    const float dry = std::min(2.0f - 2.0f * w[0], 1.0f);
    for (long i = 0; i < n; ++i)
    {
        L[i] = L[i] * wet + dry_l[i] * dry;
        R[i] = R[i] * wet + dry_r[i] * dry;
    }
}

// Each keep_dry serves one fade: the flag is cleared here, so a second call does nothing.
void RZ_Wrapper::fade_on_off(float* L, float* R, bool active, long n) noexcept
{
    if (!fade_copied)
        return;
    fade_level = rz::fade_on_off(L, R, dry_l, dry_r, fade_level, fade_step, active, n);
    fade_copied = false;
}

// Per-sample levels are multiplied in as they are. A constant level only lowers the block: 1 or
// more leaves it unchanged.
void RZ_Wrapper::apply_level(float* L, float* R, RZ_Pair level, long n) noexcept
{
    if (level.per_sample != 0)
    {
        for (long i = 0; i < n; ++i)
        {
            L[i] *= level.values[i];
            R[i] *= level.values[i];
        }
        return;
    }
    const float g = level.values[0];
    if (g >= 1.0f)
        return;
    if (g == 0.0f)
    {
        std::fill(L, L + n, 0.0f);
        std::fill(R, R + n, 0.0f);
        return;
    }
    for (long i = 0; i < n; ++i)
    {
        L[i] *= g;
        R[i] *= g;
    }
}

void RZ_Wrapper::filter(float* L, float* R, const RZ_Pair* params, int k, RZ_Pair dry_wet, bool active, long n) noexcept
{
    filter_with_level(L, R, params, k, RZ_Pair {}, dry_wet, active, n);
}

void RZ_Wrapper::filter_with_level(float* L, float* R, const RZ_Pair* params, int k, RZ_Pair level, RZ_Pair dry_wet,
                                   bool active, long n) noexcept
{
    if (n < 1)
        return;
    n = std::min(n, max_block);
    if (!gate_on_off(active))
        return;
    if (opt.dry_gate && dry_gate_closed(dry_wet))
        return;
    // Limiting before keep_dry bounds the dry copy as well, so an input of 1.5 is 1 in both the
    // wet and the dry part.
    if (opt.limit_input)
    {
        for (long i = 0; i < n; ++i)
        {
            L[i] = std::clamp(L[i], -1.0f, 1.0f);
            R[i] = std::clamp(R[i], -1.0f, 1.0f);
        }
    }
    keep_dry(L, R, active, n);
    add_param_events(params, k);
    // The level must scale the wet signal alone, between plug-in and mix. finish_block has no step
    // for it, so these blocks take the separate steps.
    if (level.values != nullptr)
    {
        run_plugin(L, R, n);
        apply_level(L, R, level, n);
        mix_dry_wet(L, R, dry_wet, n);
        fade_on_off(L, R, active, n);
        return;
    }
    run_on_dry(n);
    finish_block(L, R, dry_wet, active, n);
}

// ---- RZ_Cpx -------------------------------------------------------------------------------------

RZ_Cpx::RZ_Cpx(MakeFnc make, int nbr_param_, double rate)
    : RZ_Wrapper(make, nbr_param_, rate, Options {})
{
    init_ramp(rate);
}

// The ramp lasts 10 ms, 480 samples at 48 kHz. The gain starts again from 1, and the -1 makes the
// next filter_Gain work out its target anew.
void RZ_Cpx::init_ramp(double rate) noexcept
{
    ramp_current = 1.0f;
    ramp_target = 1.0f;
    ramp_remaining = 0;
    ramp_step = 0.0f;
    ramp_length = static_cast<int>(std::floor(0.01 * rate));
    last_gain_value = -1.0f;
}

void RZ_Cpx::set_Samplerate(double rate)
{
    RZ_Wrapper::set_Samplerate(rate);
    init_ramp(rate);
}

// ramp_jump lets the first gain after a restart take effect at once instead of sliding from the
// old one.
void RZ_Cpx::restart(bool on) noexcept
{
    RZ_Wrapper::restart(on);
    last_gain_value = -1.0f;
    ramp_remaining = 0;
    ramp_current = ramp_target;
    ramp_jump = true;
}

// A target equal to the present one within float precision is ignored, so a running ramp goes on
// undisturbed. A new target starts a full-length ramp from the gain reached so far; from 1 to 2
// over 480 samples the step is 1/480.
void RZ_Cpx::set_ramp_target(float t) noexcept
{
    const float a = t;
    const float b = ramp_target;
    bool same;
    if (!std::isfinite(a) || !std::isfinite(b))
        same = a == b;
    else
    {
        const float d = std::fabs(a - b);
        same = d <= FLT_MIN || d <= FLT_EPSILON * std::max(std::fabs(a), std::fabs(b));
    }
    if (same)
        return;
    // A rate below 100 Hz gives a ramp length of 0, which must not reach the division below.
    if (ramp_length <= 0 || ramp_jump)
    {
        ramp_current = t;
        ramp_target = t;
        ramp_remaining = 0;
        return;
    }
    ramp_target = t;
    ramp_remaining = ramp_length;
    ramp_step = (t - ramp_current) / static_cast<float>(ramp_length);
}

float RZ_Cpx::next_ramp_value() noexcept
{
    if (ramp_remaining <= 0)
        return ramp_target;
    --ramp_remaining;
    // The last step lands on the target itself, so rounding errors of the added steps do not
    // remain.
    ramp_current = ramp_remaining == 0 ? ramp_target : ramp_current + ramp_step;
    return ramp_current;
}

void RZ_Cpx::filter_Compex(float* L, float* R, const RZ_Pair* params, RZ_Pair dry_wet, bool active, long n) noexcept
{
    filter(L, R, params, nbr_param, dry_wet, active, n);
}

// A plain gain that does not run the plug-in but keeps the wrapper's gates, mix and fade. Only the
// first gain value of a block is read; the ramp smooths the change.
void RZ_Cpx::filter_Gain(float* L, float* R, RZ_Pair gain, RZ_Pair dry_wet, bool active, long n) noexcept
{
    if (n < 1)
        return;
    n = std::min(n, max_block);
    if (!gate_on_off(active))
        return;
    if (dry_gate_closed(dry_wet))
        return;
    keep_dry(L, R, active, n);
    const float v = gain.values[0];
    if (v != last_gain_value)
    {
        // Maps 0..1 to -36..+36 dB: 0.5 is 0 dB and gain 1, and 1 is +36 dB and gain about 63.1.
        const float level = 72.0f * v - 36.0f;
        const float target = level > -100.0f ? std::pow(10.0f, level / 20.0f) : 0.0f;
        // A non-finite knob value holds the gain where it is.
        if (std::isfinite(target))
            set_ramp_target(target);
        last_gain_value = v;
        // The jump serves only the first value after a restart; later changes are ramped.
        ramp_jump = false;
    }
    for (long i = 0; i < n; ++i)
    {
        const float g = next_ramp_value();
        L[i] *= g;
        R[i] *= g;
    }
    mix_dry_wet(L, R, dry_wet, n);
    fade_on_off(L, R, active, n);
}

// ---- RZ_SpectralFreeze --------------------------------------------------------------------------

namespace
{

RZ_Wrapper::Options spectral_freeze_options()
{
    RZ_Wrapper::Options o;
    o.output_gain = 2.0f;
    return o;
}

} // namespace

RZ_SpectralFreeze::RZ_SpectralFreeze(MakeFnc make, int nbr_param_, double rate)
    : RZ_Wrapper(make, nbr_param_, rate, spectral_freeze_options())
{
}

// Runs one stretch with constant switches and radius. The fade level carries over, so successive
// pieces of a block form one continuous fade.
void RZ_SpectralFreeze::filter_piece(float* L, float* R, const RZ_Pair* params, float radius, RZ_Pair dry_wet,
                                     bool active, long n) noexcept
{
    if (n < 1)
        return;
    n = std::min(n, max_block);
    if (!gate_on_off(active))
        return;
    if (dry_gate_closed(dry_wet))
        return;
    keep_dry(L, R, active, n);
    add_param_events(params, std::min(nbr_pairs, nbr_param));
    // Parameter 13 is never per sample: sent only when it differs from the value last sent.
    if (nbr_param > nbr_pairs && radius != last_sent[nbr_pairs])
    {
        last_sent[nbr_pairs] = radius;
        add_event(0, nbr_pairs, radius);
    }
    run_on_dry(n);
    finish_block(L, R, dry_wet, active, n);
}

// Events carry only a parameter's first value, so a freeze switch rising inside the block would go
// unseen until the next one. Splitting at the edge makes the high value the first of its piece: an
// edge at sample 20 of 64 gives pieces of 20 and 44 samples.
void RZ_SpectralFreeze::filter_SpectralFreeze(float* L, float* R, const RZ_Pair* params, RZ_Pair radius,
                                              RZ_Pair dry_wet, RZ_Pair on, long n) noexcept
{
    if (n < 1)
        return;
    n = std::min(n, max_block);

    // Boundaries: 0, every rising edge of a freeze switch that starts low and ends high, n.
    long bounds[2 + 4 * max_block];
    int count = 0;
    bounds[count++] = 0;
    if (n >= 2)
    {
        for (int s = 0; s < 4; ++s)
        {
            const RZ_Pair& p = params[2 * s];
            if (p.per_sample == 0 || !(p.values[0] < 0.5f) || !(p.values[n - 1] >= 0.5f))
                continue;
            for (long i = 1; i < n; ++i)
                if (p.values[i - 1] < 0.5f && p.values[i] >= 0.5f)
                    bounds[count++] = i;
        }
    }
    bounds[count++] = n;

    if (count < 3)
    {
        filter_piece(L, R, params, radius.values[0], dry_wet, on.values[0] > 0.5f, n);
        return;
    }
    // The switches are scanned one after another, so their edges can be out of order. Edges at the
    // same sample give an empty piece, which the loop skips.
    std::sort(bounds, bounds + count);
    RZ_Pair shifted[nbr_pairs];
    for (int b = 0; b + 1 < count; ++b)
    {
        const long o = bounds[b];
        const long m = bounds[b + 1] - o;
        if (m < 1)
            continue;
        for (int i = 0; i < nbr_pairs; ++i)
        {
            shifted[i] = params[i];
            // Only per-sample pointers move to the piece's start; a constant has one value and
            // keeps its pointer.
            if (params[i].per_sample != 0)
                shifted[i].values = params[i].values + o;
        }
        RZ_Pair w = dry_wet;
        if (w.per_sample != 0)
            w.values += o;
        // Radius and on/off switch are read once per piece, at its first sample.
        const float r = radius.per_sample != 0 ? radius.values[o] : radius.values[0];
        const bool active = (on.per_sample != 0 ? on.values[o] : on.values[0]) > 0.5f;
        filter_piece(L + o, R + o, shifted, r, w, active, m);
    }
}
