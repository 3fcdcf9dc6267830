/*
 * Turns input blocks into dry sound, early reflections and a diffuse tail. Parameter changes raise
 * group flags, which update_param converts into level targets, tap lists and tank settings before
 * the audio of the block is made. Each piece of a block is written to a ring per channel, read
 * back as pre-delayed feed and reflections, and sent through the tank that both channels share.
 * do_reset must run before the first block, because it sizes the rings and work buffers and
 * computes the high-pass coefficients.
 */
#include "verb2/Dazorider.h"

#include "common/ExtraOutputs.h"
#include "mfx/dsp/spat/RingWrite.h"
#include "simd4f.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ratio>

namespace mfx::pi::verb2
{

// -------------------------------------------------------------------------------------------------

Dazorider::Dazorider(piapi::HostInterface& host)
    : _host(host)
{
    const ParamDescSet& ds = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, ds);
    // Natural values in the order of the Param enum, so a change of that order must be made here
    // too. Levels are linear: 0.316 is -10 dB and 0.1 is -20 dB.
    const double def_arr[Param_NBR_ELT] = {
        1.0, 0.31622776601683794, 0.1, 0.025, 16, 0.25, 0.1, 1.0, 80, 20480, 1.0, 0.5, 1.0, 0, 1, 2.5, 40960, 1.0, 0, 0,
    };
    for (int p = 0; p < Param_NBR_ELT; ++p)
    {
        _state_set.set_val_nat(ds, p, def_arr[p]);
    }
    for (int p = Param_LVL_DRY; p <= Param_LVL_DIFFUSE; ++p)
    {
        _state_set.set_ramp_time(p, 0.01);
    }
    // Chains two stages: a parameter raises the flag of its group, and the group raises
    // _param_change_flag. update_param can then leave after one test when nothing moved. Each
    // range counts on its Param values being contiguous.
    const auto link = [this](int first, int last, fnd::util::NotificationFlagCascadeSingle& flag)
    {
        for (int p = first; p <= last; ++p)
        {
            _state_set.use_flag(p).add_observer(flag);
        }
        flag.add_observer(_param_change_flag);
    };
    link(Param_LVL_DRY, Param_LVL_DIFFUSE, _flag_level);
    link(Param_PREDELAY, Param_ER_STEREO, _flag_early);
    link(Param_IN_LOCUT, Param_IN_DIFFUSE, _flag_in);
    link(Param_TANK_LOCUT, Param_TANK_DIFFUSE, _flag_tank_flt);
    link(Param_DECAY, Param_PITCH_MODE, _flag_tank);
    link(Param_FREEZE, Param_FLUSH, _flag_freeze);
    // A minimal ring that is valid before do_reset: 64 samples, plus the 64 mirrored ones that
    // follow every ring.
    for (auto& chn : _chn_arr)
    {
        chn._line.assign(128, 0.f);
        chn._mask = 63;
    }
}

// Gives the target, not the smoothed value that the audio currently uses.
double Dazorider::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

// The order matters: sample rate and ring mask must be set before update_param, which computes tap
// delays from both, and clear_buffers comes after it because it snaps the level ramps to the
// targets just written.
int Dazorider::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    _tank.set_sample_freq(sample_freq);
    // Rounds up to a multiple of 4 and to at least 4, which also keeps the chunk loop advancing:
    // 1022 gives 1024, and 0 gives 4.
    _max_blk = std::max((max_buf_len + 3) & ~3, 4);
    // Half a second for the longest pre-delay plus half a second for the longest reflection
    // pattern, as bounded in PlatitudeDesc.
    const int max_dly = 2 * int(std::ceil(sample_freq * 0.5));
    // The length must be a power of two, since positions wrap with a mask. At 44100 Hz the loop
    // passes 44163 and stops at 65536.
    int len = 1;
    while (len <= max_dly + 63)
    {
        len *= 2;
    }
    for (auto& chn : _chn_arr)
    {
        chn._early.set_sample_freq(sample_freq);
        chn._line.assign(std::size_t(len + 64), 0.f);
        chn._mask = len - 1;
        // The ring may have become shorter than before, so the old write position is brought back
        // inside it.
        chn._pos_w &= chn._mask;
        chn._buf_feed.assign(std::size_t(_max_blk), 0.f);
        chn._buf_early.assign(std::size_t(_max_blk), 0.f);
        chn._buf_diffuse.assign(std::size_t(_max_blk), 0.f);
        // Second-order high-pass at 5 Hz, built on two integrators: _c0 scales the input, _c1 the
        // feedback of the first integrator, and _c2 is the step of both. The tangent places the
        // corner correctly at any sample rate well above it.
        const double g = std::tan(3.14159265358979323846 * 5.0 / sample_freq);
        const double r2 = std::sqrt(2.0);
        const double d = 1 / std::sqrt(g * g + 2 * r2 * g + 1);
        chn._c0 = float(d * d);
        chn._c1 = float(2 * r2 * d);
        chn._c2 = float(2 * g * d);
    }
    for (auto* f : { &_flag_level, &_flag_early, &_flag_in, &_flag_tank_flt, &_flag_tank, &_flag_freeze })
    {
        f->set();
    }
    update_param(true);
    _param_proc.req_steady_state();
    clear_buffers();
    _state = State_ACTIVE;
    return 0;
}

void Dazorider::clear_buffers()
{
    _tank.clear();
    for (auto& chn : _chn_arr)
    {
        std::fill(chn._line.begin(), chn._line.end(), 0.f);
        chn._pos_w = 0;
        // The output high-pass keeps the last tail otherwise.
        chn._s1 = 0;
        chn._s2 = 0;
    }
    // The ramps land on their targets at once, so the first block after a clear starts at full
    // level instead of fading in.
    for (auto& r : _lvl_arr)
    {
        r._beg = r._end = r._target;
        r._step = 0;
    }
    // Forgets the last flush value, so the next update of this group that finds flush on counts as
    // a new press.
    _flush_flag = false;
}

// Applies only the groups whose flag is up, or all of them when forced. Values are those at the
// end of the current block, so _state_set must have been advanced first.
void Dazorider::update_param(bool force)
{
    if (!_param_change_flag.get_state() && !force)
    {
        return;
    }
    _param_change_flag.reset();
    const auto nat = [this](int i) { return _state_set.get_block_end_nat(i); };
    // Reads the flag before lowering it, and lowers it on a forced update as well, so that the
    // next block doesn't repeat the work.
    const auto take = [force](fnd::util::NotificationFlagCascadeSingle& f)
    {
        const bool s = f.get_state() || force;
        f.reset();
        return s;
    };
    // Keeps cutoffs just below half the sample rate. The tank high-cut goes up to 40960 Hz, which
    // at 44100 Hz is limited to about 22046 Hz.
    const float f_max = 0.4999f * _sample_freq;

    // Only the targets change here; do_process_block builds the ramps that lead to them.
    if (take(_flag_level))
    {
        for (int k = 0; k < Level_NBR_ELT; ++k)
        {
            _lvl_arr[std::size_t(k)]._target = float(nat(Param_LVL_DRY + k));
        }
    }
    if (take(_flag_early))
    {
        const double predelay = nat(Param_PREDELAY);
        const int nbr_taps = int(std::floor(nat(Param_ER_NBR_TAPS) + 0.5));
        const double duration = nat(Param_ER_DURATION);
        const double decay = nat(Param_ER_DECAY);
        const double depth = nat(Param_ER_STEREO);
        for (int c = 0; c < 2; ++c)
        {
            Channel& chn = _chn_arr[std::size_t(c)];
            // The channel number is the seed, so the two channels get different but repeatable
            // patterns.
            chn._early.generate_taps(uint32_t(c), nbr_taps, duration, decay);
            // Rounded to whole samples: 20 ms at 44100 Hz gives 882.
            const int pd = int(std::floor(float(chn._early.get_sample_freq() * predelay) + 0.5f));
            chn._predelay = pd;
            chn._predelay_taps = pd;
        }
        auto& e0 = _chn_arr[0]._early;
        auto& e1 = _chn_arr[1]._early;
        // Weight of the left pattern in the right one. Depth 1 leaves channel 1 its own taps, and
        // depth 0 makes it equal to channel 0, whose taps are never altered.
        const double w = 1 - depth;
        const int n0 = e0.get_nbr_taps();
        const int n1 = e1.get_nbr_taps();
        for (int i = 0; i < n1; ++i)
        {
            auto& t1 = e1.use_tap(i);
            if (i < n0)
            {
                const auto& t0 = e0.use_tap(i);
                // With delays of 100 and 140 and a depth of 0.25, w is 0.75 and the result is 0.75
                // * -40 + 140 = 110.
                t1._dly = int32_t(std::floor(w * double(t0._dly - t1._dly) + double(t1._dly) + 0.5));
                t1._gain = float(double(t1._gain) + w * double(t0._gain - t1._gain));
            }
            else
            {
                t1._gain = float((1 - w) * double(t1._gain));
            }
        }
        e1.set_nbr_taps(std::max(n0, n1));
        // Must follow the blend, because the lists hold copies of the final delays and gains.
        for (auto& chn : _chn_arr)
        {
            update_tap_list(chn);
        }
    }
    if (take(_flag_in))
    {
        _tank.set_filter_output(std::min(float(nat(Param_IN_LOCUT)), f_max),
                                std::min(float(nat(Param_IN_HICUT)), f_max));
        _tank.set_diffusion(float(nat(Param_IN_DIFFUSE)));
    }
    if (take(_flag_tank_flt))
    {
        _tank.set_filter_tank(std::min(float(nat(Param_TANK_LOCUT)), f_max),
                              std::min(float(nat(Param_TANK_HICUT)), f_max));
        _tank.set_decay_diffusion(float(nat(Param_TANK_DIFFUSE)));
    }
    if (take(_flag_tank))
    {
        _tank.set_decay(float(nat(Param_DECAY)));
        _tank.set_room_size(float(nat(Param_ROOM_SIZE)));
        // The mode is an index into the descriptor's list, where 0 is Single and 1 is Multi;
        // rounding makes the test robust to a value slightly off.
        _tank.set_pitch_shift(float(nat(Param_PITCH)), std::floor(nat(Param_PITCH_MODE) + 0.5) != 0);
    }
    if (take(_flag_freeze))
    {
        const bool freeze = std::floor(nat(Param_FREEZE) + 0.5) != 0;
        const bool flush = std::floor(nat(Param_FLUSH) + 0.5) != 0;
        _tank.set_freeze(freeze);
        // Flushes on the change from off to on only. Left on, it empties the tank once, and it
        // must be seen off before it can act again.
        if (flush && !_flush_flag)
        {
            _tank.flush_tank();
        }
        _flush_flag = flush;
    }
}

// Messages come first, then the smoothing, then update_param, so a change that arrives with this
// block is already heard in it.
void Dazorider::do_process_block(piapi::ProcInfo& proc)
{
    const int n = proc._nbr_spl;
    _param_proc.handle_msg(proc);
    _state_set.process_block(n);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
        // With a steady state as well (a transport start) the tank's drift starts again too.
        if (_param_proc.is_steady_state())
        {
            _tank.restart();
        }
    }
    // An empty block would divide by zero; with a step of 0 its levels simply jump to their
    // targets.
    const float inv_n = (n > 0) ? 1.0f / float(n) : 0.f;
    for (auto& r : _lvl_arr)
    {
        // Starting where the previous ramp ended avoids a jump between blocks. From 0 to 1 over 64
        // samples the step is 0.015625, and the end value is reached at the first sample of the
        // next block.
        r._beg = r._end;
        r._end = r._target;
        r._step = (r._end - r._beg) * inv_n;
    }
    // Left only after the ramps have moved, so levels keep following their parameters while there
    // is nothing to play.
    if (proc._nbr_chn_in < 1 || proc._nbr_chn_out < 1)
    {
        return;
    }
    // The work buffers hold one maximum block; longer blocks are taken in pieces.
    for (int pos = 0; pos < n; pos += _max_blk)
    {
        process_chunk(proc, pos, std::min(_max_blk, n - pos), n);
    }
    algo::copy_extra_outputs(proc, 2);
}

// Fills _buf_feed with the input delayed by the pre-delay, and _buf_early with the sum of the
// sounding taps. Work goes in pieces of up to 64 samples, each written to the ring before it is
// read, so even a delay of 0 finds its samples there. n must not exceed _max_blk, the size of both
// buffers.
void Dazorider::run_reflections(Channel& chn, const float* src, int n)
{
    using fnd::Simd4f;
    float* line = chn._line.data();
    const int mask = chn._mask;
    const int ring_len = mask + 1;
    // Reads never reach further back than the ring keeps behind the piece just written.
    const int max_dly = mask - 64;
    int done = 0;
    while (done < n)
    {
        const int len = std::min(64, n - done);
        // Taken before the write moves it: all delays count back from the start of this piece.
        const int w = chn._pos_w;
        // The first 64 samples are mirrored past the end, so every piece reads in one run.
        chn._pos_w = dsp::spat::ring_write(line, ring_len, 64, w, src + done, len);
        const int pd = std::min(chn._predelay, max_dly);
        // The mask also wraps negative positions: with w = 10, pd = 100 and a mask of 65535,
        // reading starts at 65446.
        dsp::spat::copy_run(chn._buf_feed.data() + done, line + ((w - pd) & mask), len);

        // The taps that sound, in tap order (see update_tap_list).
        const int nbr = chn._nbr_live_taps;
        std::array<const float*, dsp::spat::EarlyRef<float>::_max_nbr_taps> tap_ptr;
        for (int t = 0; t < nbr; ++t)
        {
            tap_ptr[std::size_t(t)] = line + ((w - chn._live_dly[std::size_t(t)]) & mask);
        }
        float* er = chn._buf_early.data() + done;
        // Eight running sums: enough independent additions to cover their latency.
        int i = 0;
        // Three loops share the piece: 32 samples at a time, then 4, then single ones, so 45
        // samples split into 32 + 12 + 1. Without sounding taps they write zeros, which clears
        // what the previous piece left.
        for (; i + 32 <= len; i += 32)
        {
            Simd4f acc[8];
            for (auto& a : acc)
            {
                a = Simd4f::zero();
            }
            for (int t = 0; t < nbr; ++t)
            {
                const float* r = tap_ptr[std::size_t(t)] + i;
                // An aligned load, which relies on the 16-byte alignment of _live_gain.
                const Simd4f g = Simd4f::load(chn._live_gain[std::size_t(t)].data());
                for (int k = 0; k < 8; ++k)
                {
                    acc[k] = acc[k] + g * Simd4f::loadu(r + 4 * k);
                }
            }
            for (int k = 0; k < 8; ++k)
            {
                acc[k].storeu(er + i + 4 * k);
            }
        }
        for (; i + 4 <= len; i += 4)
        {
            Simd4f a = Simd4f::zero();
            for (int t = 0; t < nbr; ++t)
            {
                a = a +
                    Simd4f::load(chn._live_gain[std::size_t(t)].data()) * Simd4f::loadu(tap_ptr[std::size_t(t)] + i);
            }
            a.storeu(er + i);
        }
        for (; i < len; ++i)
        {
            float a = 0;
            for (int t = 0; t < nbr; ++t)
            {
                a += chn._live_gain[std::size_t(t)][0] * tap_ptr[std::size_t(t)][i];
            }
            er[i] = a;
        }
        done += len;
    }
}

// The reflection taps that sound (gain not 0), in tap order: their delays behind the piece being
// written, limited to what the ring keeps, and their gains in all four lanes.
void Dazorider::update_tap_list(Channel& chn)
{
    // The limit comes from the mask, so the lists must be rebuilt whenever the ring is resized;
    // do_reset does it through its forced update.
    const int max_dly = chn._mask - 64;
    int nbr = 0;
    for (int t = 0; t < chn._early.get_nbr_taps(); ++t)
    {
        const auto& tap = chn._early.use_tap(t);
        if (tap._gain != 0)
        {
            // Silent taps are skipped and the others packed, so nbr can lag behind t and the audio
            // loops need no test for a zero gain.
            chn._live_dly[std::size_t(nbr)] = std::clamp(chn._predelay_taps + tap._dly, 0, max_dly);
            chn._live_gain[std::size_t(nbr)].fill(tap._gain);
            ++nbr;
        }
    }
    chn._nbr_live_taps = nbr;
}

// Renders n samples from offset pos of the block. Ramps are evaluated from the block start, so the
// pieces join without a step in level: the second piece of a block continues at t = _max_blk.
void Dazorider::process_chunk(piapi::ProcInfo& proc, int pos, int n, int blk_len)
{
    (void)blk_len;
    const int nbr_in = proc._nbr_chn_in;
    const int nbr_out = proc._nbr_chn_out;
    // Both reflection stages always run, so the tank's second feed is defined with a mono output.
    for (int c = 0; c < 2; ++c)
    {
        // A mono input feeds both channels, which still differ through their tap patterns.
        run_reflections(_chn_arr[std::size_t(c)], proc._src_arr[std::min(c, nbr_in - 1)] + pos, n);
    }
    const LevelRamp& r_dry = _lvl_arr[Level_DRY];
    const LevelRamp& r_er = _lvl_arr[Level_EARLY];
    const LevelRamp& r_df = _lvl_arr[Level_DIFFUSE];
    const float p0 = float(pos);
    // A level that does not move has one gain for the whole piece: with a step of zero, every
    // sample's beg + t step is beg plus the same signed zero.
    const bool g_er_flat = (r_er._step == 0);
    const bool g_dry_flat = (r_dry._step == 0);
    const float g_er = r_er._beg + p0 * r_er._step;
    const float g_dry = r_dry._beg + p0 * r_dry._step;
    // The reflections are added to the tank's feed at their output level, so the early level also
    // changes how much reaches the diffuse tail.
    for (auto& chn : _chn_arr)
    {
        float* feed = chn._buf_feed.data();
        const float* er = chn._buf_early.data();
        if (g_er_flat)
        {
            for (int i = 0; i < n; ++i)
            {
                feed[i] += er[i] * g_er;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                feed[i] += er[i] * (r_er._beg + (p0 + float(i)) * r_er._step);
            }
        }
    }
    const float* const tank_src[2] = { _chn_arr[0]._buf_feed.data(), _chn_arr[1]._buf_feed.data() };
    if (nbr_out >= 2)
    {
        // Dry and reflections first; the tank adds the diffuse part and runs the output high-pass
        // in its own output filters' loop.
        for (int c = 0; c < 2; ++c)
        {
            const float* in = proc._src_arr[std::min(c, nbr_in - 1)] + pos;
            Channel& chn = _chn_arr[std::size_t(c)];
            const float* er = chn._buf_early.data();
            float* pre = chn._buf_diffuse.data();
            if (g_er_flat && g_dry_flat)
            {
                for (int i = 0; i < n; ++i)
                {
                    pre[i] = in[i] * g_dry + er[i] * g_er;
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    const float t = p0 + float(i);
                    pre[i] = in[i] * (r_dry._beg + t * r_dry._step) + er[i] * (r_er._beg + t * r_er._step);
                }
            }
        }
        // The high-pass state is lent to the tank for this call. Coefficients come from channel 0
        // because do_reset gives both channels the same ones.
        dsp::spat::ReverbDattorro::OutputMix mix;
        mix._pre = { _chn_arr[0]._buf_diffuse.data(), _chn_arr[1]._buf_diffuse.data() };
        mix._gain_beg = r_df._beg;
        mix._gain_step = r_df._step;
        mix._pos = pos;
        mix._c0 = _chn_arr[0]._c0;
        mix._c1 = _chn_arr[0]._c1;
        mix._c2 = _chn_arr[0]._c2;
        mix._s1 = { _chn_arr[0]._s1, _chn_arr[1]._s1 };
        mix._s2 = { _chn_arr[0]._s2, _chn_arr[1]._s2 };
        float* const dst[2] = { proc._dst_arr[0] + pos, proc._dst_arr[1] + pos };
        _tank.process_block(dst, tank_src, n, &mix);
        // Without this copy the next piece would restart the filter from an old state and click.
        _chn_arr[0]._s1 = mix._s1[0];
        _chn_arr[1]._s1 = mix._s1[1];
        _chn_arr[0]._s2 = mix._s2[0];
        _chn_arr[1]._s2 = mix._s2[1];
    }
    else
    {
        // With one output the tank renders into the work buffers, and the two sides are averaged
        // below, hence the factors of 0.5. Dry sound comes from the first input alone.
        float* const tank_dst[2] = { _chn_arr[0]._buf_diffuse.data(), _chn_arr[1]._buf_diffuse.data() };
        _tank.process_block(tank_dst, tank_src, n);
        const float* in = proc._src_arr[0] + pos;
        float* out = proc._dst_arr[0] + pos;
        const float* er0 = _chn_arr[0]._buf_early.data();
        const float* er1 = _chn_arr[1]._buf_early.data();
        const float* df0 = _chn_arr[0]._buf_diffuse.data();
        const float* df1 = _chn_arr[1]._buf_diffuse.data();
        for (int i = 0; i < n; ++i)
        {
            const float t = p0 + float(i);
            out[i] = in[i] * (r_dry._beg + t * r_dry._step) +
                     (er0[i] + er1[i]) * (0.5f * (r_er._beg + t * r_er._step)) +
                     (df0[i] + df1[i]) * (0.5f * (r_df._beg + t * r_df._step));
        }
        // Output high-pass.
        const float c0 = _chn_arr[0]._c0;
        const float c1 = _chn_arr[0]._c1;
        const float c2 = _chn_arr[0]._c2;
        float* __restrict o0 = out;
        float a1 = _chn_arr[0]._s1, a2 = _chn_arr[0]._s2;
        for (int i = 0; i < n; ++i)
        {
            // The output is the scaled input minus what the integrators hold, which removes any
            // constant offset. The second integrator takes the already updated first one, so these
            // lines can't be swapped.
            const float ya = c0 * o0[i] - c1 * a1 - a2;
            a1 += c2 * ya;
            a2 += c2 * a1;
            o0[i] = ya;
        }
        _chn_arr[0]._s1 = a1;
        _chn_arr[0]._s2 = a2;
    }
}

} // namespace mfx::pi::verb2
