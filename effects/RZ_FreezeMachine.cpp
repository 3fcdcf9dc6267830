/*
 * Freezes stereo input into four slots and crossfades them with the live sound. In each processed
 * block a freeze position between 0 and 4 sets the slot gates and the dry gain, the master plugin
 * runs on the input, and each active slot is played by a voice plugin holding bins copied from the
 * master. Parameter events queue in the caller and are used up by the next run, so they must be
 * added just before the plugin they are meant for. Freeze position, slot flags, gate fade and
 * window states carry over between blocks until a restart.
 */
#include "RZ_FreezeMachine.h"

#include "RZ_Steps.h"
#include "sfreeze/SpectralFreeze.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using rz::at;
using rz::clean01;
using rz::finite_or_zero;

} // namespace

// ---- SFreeze_Caller -------------------------------------------------------------------------------

SFreeze_Caller::SFreeze_Caller()
{
    // Buffer 0 takes the plugin's report, 1 and 2 serve as silent input, 3 and 4 as live input,
    // and 5 and 6 receive the output. Zeroing matters most for the silent pair, which run passes
    // on as it stands.
    work = std::make_unique<WorkBuffer[]>(7);
    for (int c = 0; c < 7; ++c)
        std::fill(std::begin(work[std::size_t(c)].data), std::end(work[std::size_t(c)].data), 0.0f);
}

void SFreeze_Caller::add_event(int32_t timestamp, int index, float value) noexcept
{
    rz::add_event(events, event_ptrs, nbr_evt, timestamp, index, value);
}

float SFreeze_Caller::run(mfx::piapi::PluginInterface& plugin, bool zero_input, long n) noexcept
{
    rz::sort_events(event_ptrs.data(), nbr_evt);
    float* sig[1] = { work[0].data };
    float* dst[2] = { work[5].data, work[6].data };
    const float* src[2] = { zero_input ? work[1].data : work[3].data, zero_input ? work[2].data : work[4].data };
    // Cleared first, so a run that writes no report returns 0 and not the previous value.
    work[0].data[0] = 0.0f;
    rz::process(plugin, dst, src, sig, event_ptrs.data(), nbr_evt, n);
    nbr_evt = 0;
    return work[0].data[0];
}

void SFreeze_Caller::play_slot(mfx::piapi::PluginInterface& plugin, int k, float a, float b, float c, float d,
                               float* out_l, float* out_r, long n) noexcept
{
    // Even indices 0 to 6 are raised for all four slots, odd indices 1 to 7 only for slot k: k = 2
    // sets index 5 to 1 and indices 1, 3 and 7 to 0.
    for (int j = 0; j < 4; ++j)
        add_event(0, 2 * j, 1.0f);
    for (int j = 0; j < 4; ++j)
        add_event(0, 2 * j + 1, j == k ? 1.0f : 0.0f);
    add_event(0, 12, a);
    add_event(0, 13, b);
    add_event(0, 9, c);
    add_event(0, 8, d);
    add_event(0, 10, 0.0f);
    add_event(0, 11, 0.5f);
    // The input is silent because the voice's sound comes from the bins it took from the master.
    run(plugin, true, n);
    const float* ol = output_l();
    const float* orr = output_r();
    for (long i = 0; i < n; ++i)
    {
        out_l[i] = finite_or_zero(ol[i]);
        out_r[i] = finite_or_zero(orr[i]);
    }
}

// ---- RZ_FreezeMachine -----------------------------------------------------------------------------

RZ_FreezeMachine::RZ_FreezeMachine(double rate, long /*max_block_unused*/)
{
    // A NaN, infinite or too low rate becomes 44100. The minimum of 2000 also bounds the per-frame
    // steps derived from the rate.
    sample_rate = rate >= 2000.0 && std::isfinite(rate) ? rate : 44100.0;
    master = std::make_unique<mfx::pi::sfreeze::SpectralFreeze>(host);
    for (auto& v : voices)
        v = std::make_unique<mfx::pi::sfreeze::SpectralFreeze>(host);
    reset_plugins();
    // The freeze position falls by 40 per second, so going from 4 to 0 takes 0.1 s, or 4800 frames
    // at 48000 Hz.
    fall_step = 40.0f / static_cast<float>(sample_rate);
    // A window gain can cross its full range in 2 ms, or 96 frames at 48000 Hz.
    window_slew = 500.0f / static_cast<float>(sample_rate);
}

RZ_FreezeMachine::~RZ_FreezeMachine()
{
    master.reset();
    for (auto& v : voices)
        v.reset();
}

void RZ_FreezeMachine::reset_plugins()
{
    int latency = 0;
    master->reset(sample_rate, static_cast<int>(max_block), latency);
    for (auto& v : voices)
        v->reset(sample_rate, static_cast<int>(max_block), latency);
}

void RZ_FreezeMachine::restart(bool on) noexcept
{
    master->forget_all();
    for (auto& v : voices)
        v->forget_all();
    for (auto* set : { &gates, &windows, &smoothed })
        for (auto& b : *set)
            b.fill(0.0f);
    window_state.fill(0.0f);
    slot_state.fill(false);
    slot_flag.fill(0.0f);
    slot0_pending = slot0_settled = false;
    report_latch = false;
    gate_fade = 0.0f;
    position = 0.0f;
    // Level 1 starts at full effect without a fade-in; level 0 lets the next active block fade in.
    fade_level = on ? 1.0f : 0.0f;
}

void RZ_FreezeMachine::set_Samplerate(double rate)
{
    sample_rate = rate >= 2000.0 && std::isfinite(rate) ? rate : 44100.0;
    reset_plugins();
    fall_step = 40.0f / static_cast<float>(sample_rate);
    window_slew = 500.0f / static_cast<float>(sample_rate);
}

// Accepts only a lone note-on or note-off on channel 16 whose third byte is 1, and returns its
// note number. The bytes 9F 3C 01 give 60, while 90 3C 01, or two events in one buffer, give -1.
int RZ_FreezeMachine::trigger_note(const juce::MidiBuffer& midi) noexcept
{
    if (midi.getNumEvents() != 1)
        return -1;
    const auto meta = *midi.cbegin();
    if (meta.numBytes < 3 || meta.data == nullptr)
        return -1;
    const uint8_t status = meta.data[0];
    if ((status & 0x0F) != 0x0F || (status & 0xF0) == 0xF0 || (status & 0xE0) != 0x80)
        return -1;
    if (meta.data[2] != 1 || meta.data[1] > 127)
        return -1;
    return meta.data[1];
}

float RZ_FreezeMachine::scan_window(float s, float w, int k) noexcept
{
    if (!(w > 0.0f))
        return 1.0f;
    if (!std::isfinite(s))
        s = 0.0f;
    // Slot k is centred on scan position k / 4. For s = 0.1 and k = 1, x is -0.15, wraps to 0.85
    // and gives a distance of 0.15.
    float x = s - 0.25f * static_cast<float>(k);
    if (x < 0.0f)
        x += 1.0f;
    // Distance of the slot's phase from 0 on a circle of length 1.
    float d = x < 0.5f ? x : 1.0f - x;
    d = std::clamp(d, 0.0f, 0.5f);
    float g;
    if (w < 0.5f)
    {
        // The gain is 1 - 4d(1 - q), which flattens to 1 as w nears 0. For w = 0.25 and d = 0.25,
        // q is 0.25 and so is g.
        const float q = (1.0f - 2.0f * w) * (1.0f - 2.0f * w);
        g = std::max(0.0f, (1.0f - 4.0f * d) + 4.0f * d * q);
    }
    else
    {
        // At w = 0.5 both branches give 1 - 4d, so the shape does not jump there. At w = 1 the
        // window closes at a distance of 0.125.
        const float v = 0.75f - 0.5f * w;
        g = 2.0f * d < v ? 1.0f - 2.0f * d / v : 0.0f;
    }
    // The root makes the windows equal-power: at w = 0.5 the g values of two neighbouring slots
    // add up to 1 between their centres.
    return std::sqrt(std::min(g, 1.0f));
}

void RZ_FreezeMachine::filter_FreezeMachine(float* L, float* R, RZ_Pair freeze, const VoiceSettings& voice0,
                                            const RZ_Pair* slot_levels, float freeze_time, RZ_Pair scan,
                                            float scan_width, const VoiceSettings& voice1, const VoiceSettings& voice2,
                                            const VoiceSettings& voice3, int note, RZ_Pair dry_wet, bool active,
                                            long n) noexcept
{
    last_note = note;
    if (n < 1 || L == nullptr || R == nullptr)
        return;
    n = std::min(n, max_block);

    // 1. Entry.
    if (fade_level == 0.0f)
    {
        if (!active)
            return;
        // Lifts the level off 0, the value that the entry test takes as fully off.
        fade_level = fade_step;
    }
    // With a constant, fully dry mix the input passes as it is, and the freeze position and the
    // plugins stand still.
    if (dry_wet.per_sample == 0 && dry_wet.values[0] == 0.0f)
        return;
    // A broken input sample is taken as silence, so it can reach neither the capture nor the output.
    for (long i = 0; i < n; ++i)
    {
        L[i] = finite_or_zero(L[i]);
        R[i] = finite_or_zero(R[i]);
    }
    const size_t bytes = static_cast<size_t>(n) * sizeof(float);
    std::memcpy(dry_l.data(), L, bytes);
    std::memcpy(dry_r.data(), R, bytes);
    std::memcpy(in_l.data(), L, bytes);
    std::memcpy(in_r.data(), R, bytes);
    const bool fading = fade_level < 1.0f || !active;
    if (fading)
    {
        std::memcpy(fade_l.data(), L, bytes);
        std::memcpy(fade_r.data(), R, bytes);
    }

    // 2. Freeze position, slot flags, gates and dry gain.
    const float t = clean01(freeze_time);
    // Frames for a full rise from 0 to 4 grow with the fourth power of t: 0.05 s at t = 0, 0.55 s
    // at t = 0.5 and 8.05 s at t = 1.
    const float rise = 4.0f / ((t * t * t * t * 8.0f + 0.05f) * static_cast<float>(sample_rate));
    int change_time[nbr_slots] = { -1, -1, -1, -1 };
    bool frozen[nbr_slots] = {};
    const float f0 = freeze.values[0];
    if (freeze.per_sample == 0 && f0 == 0.0f && position <= 0.0f)
    {
        position = 0.0f;
        slot_flag.fill(0.0f);
        for (auto& g : gates)
            std::fill(g.begin(), g.begin() + n, 0.0f);
        std::fill(dry_gain.begin(), dry_gain.begin() + n, 1.0f);
        // Dropping the latch makes the next freeze wait for a new report from the master before
        // its gates open.
        report_latch = false;
        gate_fade = 0.0f;
    }
    else if (freeze.per_sample == 0 && f0 == 1.0f && position >= 4.0f)
    {
        position = 4.0f;
        slot_flag.fill(1.0f);
        for (auto& g : gates)
            std::fill(g.begin(), g.begin() + n, 1.0f);
        std::fill(dry_gain.begin(), dry_gain.begin() + n, 0.0f);
    }
    else
    {
        for (long i = 0; i < n; ++i)
        {
            const float target = 4.0f * clean01(at(freeze, i));
            float p = position;
            if (p < target && p < 4.0f)
                p = std::min(p + rise, 4.0f);
            else if (p > target && p > 0.0f)
                p = std::max(p - fall_step, 0.0f);
            // Crossing a whole number switches one slot: rising from 1.0 to 1.01 takes the ceiling
            // from 1 to 2 and flags slot 1, and falling back to 1.0 clears it. A step is at most
            // 0.04, so no frame can skip a slot.
            const int c = static_cast<int>(std::ceil(position));
            const int c2 = static_cast<int>(std::ceil(p));
            if (c2 > c && c >= 0 && c < nbr_slots)
            {
                slot_flag[static_cast<size_t>(c)] = 1.0f;
                // One flag event is sent per slot and block, so a later crossing replaces an
                // earlier one.
                change_time[c] = static_cast<int>(i);
                frozen[c] = true;
            }
            else if (c2 < c && c2 >= 0 && c2 < nbr_slots)
            {
                slot_flag[static_cast<size_t>(c2)] = 0.0f;
                change_time[c2] = static_cast<int>(i);
            }
            position = p;
            // At p = 1.5 the dry gain is 0.625 and the gates are 1, 0.5, 0 and 0.
            dry_gain[static_cast<size_t>(i)] = (4.0f - p) * 0.25f;
            for (int k = 0; k < nbr_slots; ++k)
            {
                const float kf = static_cast<float>(k);
                gates[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                    p >= kf + 1.0f ? 1.0f : (p > kf ? p - kf : 0.0f);
            }
        }
    }
    // Once slot 0 has frozen, the first block that finds it playing marks it settled, and the next
    // block sends event 8 as 1, once. A new freeze of slot 0 starts the sequence over.
    bool settle_block = false;
    if (frozen[0])
    {
        slot0_pending = true;
        slot0_settled = false;
    }
    else if (slot0_settled)
    {
        settle_block = true;
        slot0_settled = false;
    }
    const bool any_frozen = frozen[0] || frozen[1] || frozen[2] || frozen[3];

    // 3. Master events.
    for (int k = 0; k < nbr_slots; ++k)
    {
        // A slot without a crossing repeats its flag at time 0.
        caller.add_event(change_time[k] >= 0 ? change_time[k] : 0, 2 * k, slot_flag[static_cast<size_t>(k)]);
        caller.add_event(0, 2 * k + 1, 1.0f);
    }
    caller.add_event(0, 8, settle_block ? 1.0f : 0.0f);
    caller.add_event(0, 9, 0.0f);
    caller.add_event(0, 10, 0.0f);
    caller.add_event(0, 11, 0.0f);
    caller.add_event(0, 12, any_frozen || settle_block ? 1.0f : 0.0f);
    caller.add_event(0, 13, 0.0f);

    // 4. Master run; a slot is active when the master showed it playing before the run.
    bool slot_active[nbr_slots];
    // A slot that starts playing during this run therefore gets its voice in the next block.
    for (int k = 0; k < nbr_slots; ++k)
        slot_active[k] = master->get_slot_state(k) == 3;
    std::memcpy(caller.input_l(), L, bytes);
    std::memcpy(caller.input_r(), R, bytes);
    const float report = caller.run(*master, false, n);
    if (slot0_pending && slot_active[0])
    {
        slot0_pending = false;
        slot0_settled = true;
    }

    // 5. Report and gate fade-in.
    const bool reported = report != 0.0f && !std::isnan(report);
    if (!reported && !report_latch)
    {
        // Until the master reports, the gates stay shut and the live input is heard in full, so
        // the freeze position can move ahead without leaving a gap.
        for (auto& g : gates)
            std::fill(g.begin(), g.begin() + n, 0.0f);
        std::fill(dry_gain.begin(), dry_gain.begin() + n, 1.0f);
    }
    if (reported)
        report_latch = true;
    if (report_latch && gate_fade < 1.0f)
    {
        float f = gate_fade;
        for (long i = 0; i < n; ++i)
        {
            const size_t s = static_cast<size_t>(i);
            // Blends the dry gain from 1 towards its own value while the gates open: 0.625 at f =
            // 0.5 gives 0.8125. As f only runs to 1, the fade takes a quarter of the position's
            // full rise time.
            dry_gain[s] = dry_gain[s] * f + (1.0f - f);
            for (auto& g : gates)
                g[s] *= f;
            f = std::min(f + rise, 1.0f);
        }
        gate_fade = f;
    }

    // 6. Rotating windows of the active slots.
    const float w = clean01(scan_width);
    // Width 0 skips the windows, leaving the gates unscaled and the window states where they were.
    if (w > 0.0f)
    {
        for (int k = 0; k < nbr_slots; ++k)
        {
            if (!slot_active[k])
                continue;
            const size_t ks = static_cast<size_t>(k);
            float state = window_state[ks];
            for (long i = 0; i < n; ++i)
            {
                const size_t s = static_cast<size_t>(i);
                const float win = scan_window(clean01(at(scan, i)), w, k);
                windows[ks][s] = win;
                // The state follows the window in limited steps and stops exactly on it, so a jump
                // in the scan position does not become a jump in gain.
                if (state < win)
                    state = std::min(state + window_slew, win);
                else if (state > win)
                    state = std::max(state - window_slew, win);
                smoothed[ks][s] = state;
                gates[ks][s] *= state;
            }
            window_state[ks] = state;
        }
    }

    // 7. Slots and voices.
    std::fill(mix_l.begin(), mix_l.begin() + n, 0.0f);
    std::fill(mix_r.begin(), mix_r.begin() + n, 0.0f);
    const VoiceSettings* settings[nbr_slots] = { &voice0, &voice1, &voice2, &voice3 };
    for (int k = 0; k < nbr_slots; ++k)
    {
        const size_t ks = static_cast<size_t>(k);
        if (!slot_active[k])
        {
            // Forgetting the slot makes it copy fresh bins from the master when it next becomes
            // active.
            slot_state[ks] = false;
            continue;
        }
        if (!slot_state[ks])
        {
            // Bins are copied once per activation, and before play_slot, which feeds the voice
            // only silence.
            voices[2 * ks]->set_all_bins_from_master(*master, k);
            voices[2 * ks + 1]->set_all_bins_from_master(*master, k);
            slot_state[ks] = true;
        }
        const VoiceSettings& vs = *settings[k];
        caller.play_slot(*voices[2 * ks], k, clean01(vs.a), clean01(vs.b), clean01(vs.c), clean01(vs.d),
                         slot_out_l[ks].data(), slot_out_r[ks].data(), n);
        const RZ_Pair& level = slot_levels[k];
        for (long i = 0; i < n; ++i)
        {
            const size_t s = static_cast<size_t>(i);
            const float g = clean01(at(level, i)) * gates[ks][s];
            mix_l[s] += slot_out_l[ks][s] * g;
            mix_r[s] += slot_out_r[ks][s] * g;
        }
    }

    // 9. Equal-power crossfade of the voices against the live input.
    for (long i = 0; i < n; ++i)
    {
        const size_t s = static_cast<size_t>(i);
        // The clamp keeps both roots real. A dry gain of 0.25 gives a = 0.866 and b = 0.5, whose
        // squares add up to 1.
        const float dg = clamp01(dry_gain[s]);
        const float a = std::sqrt(1.0f - dg);
        const float b = std::sqrt(dg);
        L[i] = a * mix_l[s] + b * in_l[s];
        R[i] = a * mix_r[s] + b * in_r[s];
    }

    // 10. Dry/wet, then the on/off fade.
    if (dry_wet.per_sample != 0 || dry_wet.values[0] != 1.0f)
    {
        for (long i = 0; i < n; ++i)
        {
            const float dw = clean01(at(dry_wet, i));
            // Both gains are 1 at the middle setting: 0.25 gives wet 0.5 and dry 1, while 0.75
            // gives wet 1 and dry 0.5.
            const float wet = std::min(2.0f * dw, 1.0f);
            const float dry = std::min(2.0f - 2.0f * dw, 1.0f);
            const size_t s = static_cast<size_t>(i);
            L[i] = L[i] * wet + dry_l[s] * dry;
            R[i] = R[i] * wet + dry_r[s] * dry;
        }
    }
    // The returned level carries into the next block, and the entry test returns early once it is
    // 0 and the machine is inactive.
    if (fading)
        fade_level = rz::fade_on_off(L, R, fade_l.data(), fade_r.data(), fade_level, fade_step, active, n);
}
