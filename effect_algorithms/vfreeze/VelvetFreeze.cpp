/*
 * Turns held grains into endless noise textures, on up to two channels. Each piece of a block goes
 * into a per-channel history ring; slots in state 1 then copy and window the newest grain, and
 * playing slots overlap signed copies of theirs in a ring of their own. The levelled slots are
 * summed and a ramped dry signal is added. Parameter changes raise flags, which update_param turns
 * into cached values before the audio loop. Capture and synthesis share the scratch buffer in
 * turn, so its content does not last between calls. do_reset must run first, as it sizes the
 * buffers.
 */
#include "vfreeze/VelvetFreeze.h"

#include "common/ExtraOutputs.h"


#include <algorithm>
#include <cmath>
#include <numbers>

namespace mfx::pi::vfreeze
{

namespace
{

constexpr int _chunk = 64;

// Strictly greater than x: 63 gives 64, but 64 gives 128.
int pow2_above(int x)
{
    int len = 1;
    while (len <= x)
    {
        len *= 2;
    }
    return len;
}

// 64 stays 64 and 65 gives 128. A power of two lets an index wrap with a mask of length - 1.
int pow2_at_least(int x)
{
    int len = 1;
    while (len < x)
    {
        len *= 2;
    }
    return len;
}

} // namespace

// -------------------------------------------------------------------------------------------------

VelvetFreeze::VelvetFreeze(piapi::HostInterface& host)
    : _host(host)
{
    const ParamDescSet& ds = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, ds);
    algo::init_freeze_params(_state_set, ds, _flag_slot_arr, _param_change_flag);
    _state_set.set_val_nat(ds, Param_GRAIN_SIZE, 0.25);
    _state_set.set_val_nat(ds, Param_DENSITY, 32);
    // The parameters after the slots share one flag, which cascades into _param_change_flag, so
    // update_param has a single flag to test when nothing moved.
    for (int p = Param_XFADE; p < Param_NBR_ELT; ++p)
    {
        _state_set.use_flag(p).add_observer(_flag_global);
    }
    _flag_global.add_observer(_param_change_flag);
}

double VelvetFreeze::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

// Converts a density, in impulses per grain length, into a limit for the 32-bit hash. Density 32
// with 12000 samples means a chance of 1 in 375 per sample, so t is about 11453246.6 and the
// result 11453246. The clamp keeps the cast in range once density reaches grain_len.
uint32_t VelvetFreeze::compute_threshold(double density, int grain_len) noexcept
{
    double t = density / double(std::max(grain_len, 1)) * 4294967296.0 + 0.5;
    t = std::clamp(t, 0.0, 4294967295.0);
    return uint32_t(t) & ~uint32_t(1);
}

int VelvetFreeze::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _max_blk = std::max(max_buf_len, 1);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();

    const int half = int(std::ceil(0.5 * sample_freq));
    const int hist_len = pow2_at_least(half);
    const int grain_max = int(std::floor(0.5 * sample_freq + 0.5));
    // Capacity for the longest grain, half a second, so that capture_slot can fill the grain and
    // grow the ring without allocating during audio. At 48 kHz grain_max is 24000 and ring_max
    // 32768.
    const int ring_max = pow2_above(grain_max + 62);
    const float coef = std::min(1.0f, 1.0f / (0.03f * _sample_freq + 0.501f));
    for (auto& chn : _chn_arr)
    {
        chn._hist.resize(std::size_t(hist_len), 0.f);
        chn._hist_mask = hist_len - 1;
        for (auto& slot : chn._slot_arr)
        {
            slot._state = 0;
            slot._rms = 0;
            slot._ring.reserve(std::size_t(ring_max));
            slot._grain.reserve(std::size_t(grain_max));
            slot._flw_fs = _sample_freq;
            slot._flw_att = 0.03f;
            slot._flw_rel = 0.03f;
            slot._flw_coef_att = coef;
            slot._flw_coef_rel = coef;
        }
    }
    const double a = 1.0 - double(coef);
    for (int i = 0; i < 64; ++i)
    {
        // The newest sample has index 63, so a shorter chunk uses the tail of the table: 10
        // samples start at index 54, with weight c a^9.
        _flw_weight[std::size_t(i)] = float(double(coef) * std::pow(a, 63 - i));
    }
    for (int l = 0; l <= 64; ++l)
    {
        _flw_decay[std::size_t(l)] = float(std::pow(a, l));
    }
    _hist_pos = 0;
    // Has to hold a whole grain for capture_slot and a piece of a block for synthesise_slot,
    // whichever is longer.
    _scratch.assign(std::size_t(std::max(half, (_max_blk + 3) & ~3)), 0.f);
    for (auto& f : _flag_slot_arr)
    {
        f.set();
    }
    update_param(true);
    _param_proc.req_steady_state();
    clear_buffers();
    _state = State_ACTIVE;
    return 0;
}

// Silences the slots but keeps _state and the grain, so a playing slot builds its texture up
// again. hash(0) is 0 and passes any threshold, so with the counter at 0 the first sample starts a
// positive grain. The zero _factor makes the level ramp up over the first chunk.
void VelvetFreeze::clear_buffers()
{
    for (auto& chn : _chn_arr)
    {
        for (auto& slot : chn._slot_arr)
        {
            std::fill(slot._ring.begin(), slot._ring.end(), 0.f);
            slot._ring_pos = 0;
            slot._counter = 0;
            slot._flw_ms = 0;
            slot._factor = 0;
        }
        chn._dry.settle();
    }
}

// With force, the values are applied whatever the flags say. Reset and transport start need this:
// they zero the slot states and rely on the switches being applied again.
void VelvetFreeze::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();
    const auto nat = [this](int i) { return _state_set.get_block_end_nat(i); };
    for (int s = 0; s < _nbr_slots; ++s)
    {
        auto& flag = _flag_slot_arr[std::size_t(s)];
        if (!flag.get_state() && !force)
        {
            continue;
        }
        flag.reset();
        const bool on = std::floor(nat(2 * s) + 0.5) != 0;
        const float gain = float(nat(2 * s + 1));
        algo::switch_freeze_slot(_chn_arr, s, on, gain);
    }
    if (_flag_global.get_state() || force)
    {
        _flag_global.reset();
        _xfade_pos = float(nat(Param_XFADE));
        _xfade_gain = float(nat(Param_XFADE_GAIN));
        _dry_mode = int(std::floor(nat(Param_DRY_MODE) + 0.5));
        const double g = nat(Param_GRAIN_SIZE);
        const double density = nat(Param_DENSITY);
        _capture_len = std::max(int(std::floor(_sample_freq * g + 0.5)), 1);
        _win_len = _capture_len;
        const double x = std::numbers::pi / _win_len;
        const double sh = std::sin(x * 0.5);
        // Coefficients for the sine recurrence in capture_slot. 4 sin^2(x/2) equals 2 - 2 cos x,
        // which makes s step through sin(i x) with no sine call per sample.
        _win_k = float(4 * sh * sh);
        _win_step = float(std::sin(x));
        for (auto& chn : _chn_arr)
        {
            for (auto& slot : chn._slot_arr)
            {
                slot._density = float(density);
                if (!slot._grain.empty())
                {
                    // A held grain keeps its own length, so only its impulse rate follows the new
                    // density. A new grain size waits for the next capture.
                    slot._threshold = compute_threshold(density, int(slot._grain.size()));
                }
            }
            algo::FreezeDryRamp& d = chn._dry;
            d._len = std::max((_capture_len + 1) / 2, 1);
            d._rate = 1.0f / float(d._len);
            // A ramp under way goes on from its present value and covers the remaining distance
            // over the whole new length, without a jump.
            if (d._rem > 0)
            {
                d._step = (d._target - d._cur) * d._rate;
                d._rem = d._len;
            }
        }
    }
}

// The caller has already written the current piece at _hist_pos but not advanced it, so the newest
// sample lies just before _hist_pos + nbr_spl. The RMS is taken before the window is applied, so
// it is the level of the sound itself.
void VelvetFreeze::capture_slot(Slot& slot, const Channel& chn, int nbr_spl)
{
    const int n = _capture_len;
    float* buf = _scratch.data();
    const int end = _hist_pos + nbr_spl;
    for (int i = 0; i < n; ++i)
    {
        // The mask wraps negative indices too: with end = 64, n = 12000 and a history of 32768,
        // the first read is at -11936 & 32767 = 20832.
        buf[i] = chn._hist[std::size_t((end - n + i) & chn._hist_mask)];
    }
    double sum = 0;
    for (int i = 0; i < n; ++i)
    {
        sum += double(buf[i]) * double(buf[i]);
    }
    slot._rms = float(std::sqrt(sum / n));
    float s = 0;
    float c = _win_step;
    for (int i = 0; i < n; ++i)
    {
        // The weight is sin^2(pi i / n), a Hann window: 0, 0.5, 1, 0.5 for n = 4.
        buf[i] *= s * s;
        s += c;
        c -= _win_k * s;
    }
    // An impulse may start 63 samples into a chunk, which puts the last sample of its grain n + 62
    // past the read position. The ring must be longer than that, or the tail would wrap into the
    // chunk about to be read. For n = 12000 it gets 16384.
    const int ring_len = pow2_above(n + 62);
    if (ring_len > slot._ring_len)
    {
        // Within the capacity reserved at reset.
        slot._ring.resize(std::size_t(ring_len), 0.f);
        slot._ring_len = ring_len;
        slot._ring_mask = ring_len - 1;
    }
    slot._grain.assign(buf, buf + n);
    slot._threshold = compute_threshold(slot._density, n);
    slot._state = 2;
}

// Renders the raw texture to the scratch buffer, then levels it chunk by chunk into dst. gain is
// applied after the level correction, so the follower does not even it out.
void VelvetFreeze::synthesise_slot(Slot& slot, float* dst, bool add, float gain, int nbr_spl)
{
    float* out = _scratch.data();
    float* ring = slot._ring.data();
    const int mask = slot._ring_mask;
    const int g_len = int(slot._grain.size());
    const float* grain = slot._grain.data();
    int pos = 0;
    while (pos < nbr_spl)
    {
        const int rp = slot._ring_pos;
        // Stopping at the end of the ring keeps the chunk contiguous for the copy and fill below.
        const int len = std::min({ _chunk, nbr_spl - pos, slot._ring_len - rp });
        // Impulses first, so that the part of a grain that falls inside this chunk is heard now.
        for (int i = 0; i < len; ++i)
        {
            // The draw depends on the counter alone, so the impulse pattern is the same however
            // the audio is cut into blocks.
            const uint32_t h = hash(slot._counter + uint32_t(i));
            if (h <= slot._threshold)
            {
                const float sign = ((h & 1u) != 0) ? -1.f : 1.f;
                const int p0 = rp + i;
                const int run1 = std::min(g_len, slot._ring_len - p0);
                float* dst1 = ring + p0;
                for (int j = 0; j < run1; ++j)
                {
                    dst1[j] += sign * grain[j];
                }
                // The rest wraps to the start of the ring.
                const float* src2 = grain + run1;
                for (int j = 0; j < g_len - run1; ++j)
                {
                    ring[j] += sign * src2[j];
                }
            }
        }
        std::copy(ring + rp, ring + rp + len, out + pos);
        // Cleared once read, so that the next lap of the ring accumulates from zero.
        std::fill(ring + rp, ring + rp + len, 0.f);
        slot._counter += uint32_t(len);
        slot._ring_pos = (rp + len) & mask;
        pos += len;
    }
    for (pos = 0; pos < nbr_spl; pos += _chunk)
    {
        const int len = std::min(_chunk, nbr_spl - pos);
        const float* y = out + pos;
        // Mean-square follower, e += (y^2 - e) c per sample, summed in closed form for the chunk.
        const float* w = _flw_weight.data() + (64 - len);
        float acc[8] = {};
        int i = 0;
        for (; i + 8 <= len; i += 8)
        {
            for (int k = 0; k < 8; ++k)
            {
                acc[k] += w[i + k] * (y[i + k] * y[i + k]);
            }
        }
        float sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
        for (; i < len; ++i)
        {
            sum += w[i] * (y[i] * y[i]);
        }
        const float e = _flw_decay[std::size_t(len)] * slot._flw_ms + sum;
        slot._flw_ms = e;
        // The small constant prevents a division by zero on silence, and the cap of 16 bounds the
        // boost while the follower is still low. With _rms = 0.1 and e = 0.0025 the correction is
        // 2.
        const float factor = std::min(slot._rms / (std::sqrt(e) + 1e-9f), 16.f) * gain;
        const float f0 = slot._factor;
        // The ramp reaches factor on the first sample of the next chunk, so the gain has no step
        // between chunks.
        const float df = (factor - f0) / float(len);
        float* d = dst + pos;
        if (add)
        {
            for (int k = 0; k < len; ++k)
            {
                d[k] += y[k] * (f0 + float(k) * df);
            }
        }
        else
        {
            for (int k = 0; k < len; ++k)
            {
                d[k] = y[k] * (f0 + float(k) * df);
            }
        }
        slot._factor = factor;
    }
}

void VelvetFreeze::do_process_block(piapi::ProcInfo& proc)
{
    _param_proc.handle_msg(proc);
    _state_set.process_block(proc._nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
        // With a steady state as well, a transport start: nothing heard before is kept, and a
        // switch that is on captures again, as in a new effect.
        if (_param_proc.is_steady_state())
        {
            for (auto& chn : _chn_arr)
            {
                std::fill(chn._hist.begin(), chn._hist.end(), 0.f);
                for (auto& slot : chn._slot_arr)
                {
                    slot._state = 0;
                }
            }
            _hist_pos = 0;
            update_param(true);
        }
    }
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, 2 });
    // The scratch holds at least one maximum block; longer blocks go in pieces.
    const int max_piece = int(_scratch.size());
    for (int pos = 0; pos < proc._nbr_spl; pos += max_piece)
    {
        const int n = std::min(max_piece, proc._nbr_spl - pos);
        for (int c = 0; c < nbr_chn; ++c)
        {
            Channel& chn = _chn_arr[std::size_t(c)];
            const float* in = proc._src_arr[c] + pos;
            float* out = proc._dst_arr[c] + pos;
            // A freeze replays this history for as long as it holds: a NaN or infinite input sample
            // kept here would break its sound for good.
            algo::ring_write_finite(chn._hist.data(), chn._hist_mask, _hist_pos, in, n);
            for (auto& slot : chn._slot_arr)
            {
                // Capture comes before synthesis, so a new grain already sounds in this piece.
                if (slot._state == 1)
                {
                    capture_slot(slot, chn, n);
                }
            }
            bool playing = false;
            for (int s = 0; s < _nbr_slots; ++s)
            {
                Slot& slot = chn._slot_arr[std::size_t(s)];
                if (slot._state != 2)
                {
                    continue;
                }
                float gain = slot._gain;
                // Positions are circular: at 3.5, slot 3 and slot 0, seen as 4, are both 0.5 away.
                const float d = std::min(std::fabs(_xfade_pos - float(s)), std::fabs(_xfade_pos - float(s + 4)));
                if (d < 1)
                {
                    const float u = 1 - d;
                    const float t = d * u;
                    // b^2 goes from 1 at d = 0 to 0 at d = 1. Halfway it is 0.702, close to the
                    // 0.707 of an equal-power crossfade.
                    const float b = u + t * (1.51f * t + 0.975f);
                    gain += b * b * _xfade_gain;
                }
                // The first playing slot overwrites out and later ones add to it. As the dry input
                // is read only afterwards, in must not share memory with out.
                synthesise_slot(slot, out, playing, gain, n);
                playing = true;
            }
            if (!playing)
            {
                std::fill(out, out + n, 0.f);
            }

            algo::FreezeDryRamp& dr = chn._dry;
            // Mode 1 mutes the dry signal while a slot plays, mode 2 mutes it throughout.
            dr.retarget((_dry_mode == 2 || (_dry_mode == 1 && playing)) ? 0.f : 1.f);
            const auto shape = [](float v)
            {
                // Gives 0 at v = 0, 0.75 at v = 0.4 and full gain from 0.8 up.
                const float m = std::max(0.f, 1 - 1.25f * v);
                return 1 - m * m;
            };
            for (int p = 0; p < n; p += _chunk)
            {
                const int len = std::min(_chunk, n - p);
                const float v0 = dr.advance(len);
                const float g0 = shape(v0);
                const float g1 = shape(dr._cur);
                if (g0 == 0 && g1 == 0)
                {
                    continue;
                }
                const float dg = (g1 - g0) / float(len);
                for (int i = 0; i < len; ++i)
                {
                    out[p + i] += in[p + i] * (g0 + float(i) * dg);
                }
            }
        }
        // Both channels share this position, so it moves only after the channel loop.
        _hist_pos = (_hist_pos + n) & _chn_arr[0]._hist_mask;
    }
    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::vfreeze
