/*
 * Drives one FlanchoChn per output and blends its result with the dry input. Audio is cut into
 * sub-blocks; before each one the parameters advance and changed groups are passed on to the
 * channels. With oversampling on, the input is raised to four times the rate, processed and mixed
 * there, then brought back down. do_reset() has to run first, since it sizes the oversampling
 * buffers and sets the rate.
 */
#include "flancho/Flancho.h"

#include "common/ExtraOutputs.h"
#include "common/ParamInit.h"
#include "halfband/PolyphaseIir2Designer.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::flancho
{

Flancho::Flancho(piapi::HostInterface& host)
    : _host(host)
    , _tmp_buf_1(size_t(_tmp_buf_len), 0.f)
    , _tmp_buf_2(size_t(_tmp_buf_len), 0.f)
{
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);

    // Each row gives a parameter, its initial value and the flag that reports a change. Depth and
    // feedback share a flag, as do the two waveform and the two mix settings.
    algo::init_params(_state_set, desc_set,
                      {
                          { Param_SPEED, 0.5, &_flag_speed },
                          { Param_DEPTH, 0.5, &_flag_depth_fdbk },
                          { Param_DELAY, 0.004, &_flag_delay },
                          { Param_FDBK, 0, &_flag_depth_fdbk },
                          { Param_WF_TYPE, 0, &_flag_wf },
                          { Param_WF_SHAPE, 0, &_flag_wf },
                          { Param_NBR_VOICES, 1, &_flag_voices },
                          { Param_PHASE_SET, 0, &_flag_phase_set },
                          { Param_MIX, 0.5, &_flag_mix },
                          { Param_MIX_MODE, 0, &_flag_mix },
                          { Param_OVRSPL, 0, &_flag_ovrspl },
                      });
    for (auto* f : { &_flag_depth_fdbk, &_flag_wf, &_flag_speed, &_flag_delay, &_flag_voices, &_flag_phase_set,
                     &_flag_mix, &_flag_ovrspl })
    {
        f->add_observer(_flag_any);
    }

    const double* coef_42 = halfband::PolyphaseIir2Designer::use_coefs(3, 0.225513);
    // The stage next to the base rate gets 8 coefficients for a narrow transition band; the one
    // next to the 4x rate manages with 3 and a wide band.
    const double* coef_21 = halfband::PolyphaseIir2Designer::use_coefs(8, 0.0159287);
    for (auto& chn : _chn_arr)
    {
        // The channels get the same two scratch buffers, so they have to be processed one after
        // another.
        chn._chn_sptr = std::make_shared<FlanchoChn>(_interp_hermite, _tmp_buf_1.data(), _tmp_buf_len,
                                                     _tmp_buf_2.data(), _tmp_buf_len);
        chn._chn_sptr->set_phase_offset(0);
        chn._us.set_coefs(coef_42, coef_21);
        chn._ds.set_coefs(coef_42, coef_21);
    }
}

double Flancho::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int Flancho::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = double(float(sample_freq));
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();
    // Room for a block at four times the rate; a zero or negative length still gives 4 samples.
    const size_t len = size_t(std::max(max_buf_len, 1)) * 4;
    _buf_up.assign(len, 0.f);
    _buf_wet.assign(len, 0.f);
    for (auto& chn : _chn_arr)
    {
        // Sized for the highest rate first, so switching the oversampling never allocates.
        chn._chn_sptr->set_sample_freq(4 * _sample_freq, true, _interp_lerp);
        chn._chn_sptr->set_sample_freq(_sample_freq, false, _interp_hermite);
    }
    // Matches the base rate just set. If the oversampling parameter is on, update_param() sees a
    // difference and switches the channels to 4x.
    _ovrspl_flag = false;
    _ovrspl_rate = 1;
    _nbr_chn_in = 0;
    // Makes the next block with outputs assign the phase offsets again.
    _nbr_chn_out = 0;
    for (auto* f : { &_flag_depth_fdbk, &_flag_wf, &_flag_speed, &_flag_delay, &_flag_voices, &_flag_phase_set,
                     &_flag_mix, &_flag_ovrspl })
    {
        f->set();
    }
    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

void Flancho::clear_buffers()
{
    for (auto& chn : _chn_arr)
    {
        chn._chn_sptr->clear_buffers();
        chn._us.clear_buffers();
        chn._ds.clear_buffers();
    }
}

void Flancho::update_param(bool force)
{
    if (_flag_any.get_state())
    {
        _flag_any.reset();
    }
    else if (!force)
    {
        return;
    }
    // Reads and clears a group flag in one go. It is cleared on a forced update too, so the group
    // is not redone in the next sub-block.
    auto take = [force](fnd::util::NotificationFlagCascadeSingle& flag)
    {
        const bool set = flag.get_state();
        flag.reset();
        return set || force;
    };
    auto val = [&](int index) { return _state_set.get_block_end_nat(index); };

    if (take(_flag_ovrspl))
    {
        const bool on = (val(Param_OVRSPL) >= 0.5);
        // Even a forced update leaves the rate alone when the setting has not changed.
        if (on != _ovrspl_flag)
        {
            _ovrspl_flag = on;
            _ovrspl_rate = on ? 4 : 1;
            const double rate = double(float(_ovrspl_rate * _sample_freq));
            for (auto& chn : _chn_arr)
            {
                // The 4x rate uses _interp_lerp and the base rate the Hermite interpolator. The
                // cast gives both branches one common type, which the conditional operator needs.
                chn._chn_sptr->set_sample_freq(
                    rate, true, on ? static_cast<dsp::rspl::InterpolatorInterface&>(_interp_lerp) : _interp_hermite);
            }
        }
    }
    if (take(_flag_speed))
    {
        // The channels take the inverse of the speed: 0.5 becomes a period of 2. A speed of 0 must
        // not occur.
        const double period = 1 / val(Param_SPEED);
        for (auto& chn : _chn_arr)
        {
            chn._chn_sptr->set_period(period);
        }
    }
    if (take(_flag_delay))
    {
        for (auto& chn : _chn_arr)
        {
            chn._chn_sptr->set_delay(val(Param_DELAY));
        }
    }
    if (take(_flag_depth_fdbk))
    {
        const double depth = val(Param_DEPTH);
        _chn_arr[0]._chn_sptr->set_depth(depth);
        // The second channel gets three quarters of the depth: 0.5 becomes 0.375.
        _chn_arr[1]._chn_sptr->set_depth(0.75 * depth);
        for (auto& chn : _chn_arr)
        {
            chn._chn_sptr->set_fdbk(val(Param_FDBK));
        }
    }
    if (take(_flag_wf))
    {
        // Rounds to the nearest type, so 1.6 becomes 2 instead of being cut to 1.
        const auto wf = WfType(int(std::floor(float(val(Param_WF_TYPE)) + 0.5f)));
        for (auto& chn : _chn_arr)
        {
            chn._chn_sptr->set_wf_type(wf);
            chn._chn_sptr->set_shape(val(Param_WF_SHAPE));
        }
    }
    if (take(_flag_voices))
    {
        const int nbr = int(std::floor(val(Param_NBR_VOICES) + 0.5));
        for (auto& chn : _chn_arr)
        {
            chn._chn_sptr->set_nbr_voices(nbr);
        }
    }
    if (take(_flag_phase_set))
    {
        const double p = std::min(val(Param_PHASE_SET), 0.999);
        for (auto& chn : _chn_arr)
        {
            chn._chn_sptr->set_phase_set(p);
        }
    }
    if (take(_flag_mix))
    {
        _mix = float(val(Param_MIX));
        _sub_flag = (val(Param_MIX_MODE) >= 0.5);
        for (auto& chn : _chn_arr)
        {
            chn._chn_sptr->set_sub(_sub_flag);
        }
    }
}

void Flancho::do_process_block(piapi::ProcInfo& proc)
{
    using Align = dsp::mix::Align;
    const int nbr_in = std::clamp(proc._nbr_chn_in, 0, _max_nbr_chn);
    const int nbr_out = std::clamp(proc._nbr_chn_out, 0, _max_nbr_chn);
    const int nbr_spl = proc._nbr_spl;

    if (nbr_out != _nbr_chn_out)
    {
        if (nbr_out == 1)
        {
            _chn_arr[0]._chn_sptr->set_phase_offset(0);
        }
        else if (nbr_out >= 2)
        {
            for (int c = 0; c < nbr_out; ++c)
            {
                // Spreads the outputs from 0 to 0.25, so two outputs get exactly these values. The
                // mono case is handled apart because nbr_out - 1 would be a zero divisor.
                _chn_arr[size_t(c)]._chn_sptr->set_phase_offset(0.25 * c / (nbr_out - 1));
            }
        }
        _nbr_chn_out = nbr_out;
    }
    _nbr_chn_in = nbr_in;

    _param_proc.handle_msg(proc);
    if (nbr_in <= 0)
    {
        return;
    }

    for (int pos = 0; pos < nbr_spl;)
    {
        const int len = std::min(nbr_spl - pos, _max_sub_block);
        // Taken before update_param() changes _mix, so the blend glides from the old value to the
        // new one over this sub-block.
        const float mix_beg = _mix;
        _state_set.process_block(len);
        update_param(false);
        const float mix_end = _mix;
        // A clear request is served once, before the first sub-block is rendered.
        if (pos == 0 && _param_proc.is_clear_buffers())
        {
            clear_buffers();
        }
        const bool shared_input = (nbr_in < nbr_out);
        for (int c = 0; c < nbr_out; ++c)
        {
            Channel& chn = _chn_arr[size_t(c)];
            const int i = (nbr_in >= nbr_out) ? c : 0;
            const float* src = proc._src_arr[i] + pos;
            float* dst = proc._dst_arr[c] + pos;
            if (!_ovrspl_flag)
            {
                chn._chn_sptr->process_block(dst, src, len);
                Align::copy_xfade_2_1_vlrauto(dst, src, dst, len, mix_beg, mix_end);
            }
            else
            {
                const int len_4 = len * 4;
                // When every output reads input 0, its up-sampled signal serves them all.
                if (!shared_input || c == 0)
                {
                    chn._us.process_block(_buf_up.data(), src, len);
                }
                chn._chn_sptr->process_block(_buf_wet.data(), _buf_up.data(), len_4);
                // The dry part comes from the up-sampled signal, so dry and wet pass through the
                // same down-sampling filter with the same phase shift. A dry signal taken at the
                // base rate would be out of step and could partly cancel the wet one.
                Align::copy_xfade_2_1_vlrauto(_buf_wet.data(), _buf_up.data(), _buf_wet.data(), len_4, mix_beg,
                                              mix_end);
                chn._ds.process_block(dst, _buf_wet.data(), len);
            }
        }
        pos += len;
    }
    algo::copy_extra_outputs(proc, nbr_out);
}

} // namespace mfx::pi::flancho
