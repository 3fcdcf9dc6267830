/*
 * Turns each input channel into a train of fixed-length pulses between -0.125 and 0.125. A block
 * takes in events, refreshes the pulse length if its flag is raised, then low-passes each channel
 * into a shared scratch buffer, rewrites that buffer as pulses and high-passes it to the output.
 * Trigger state, pulse clock and last sample persist per channel between blocks. do_reset must run
 * first, as it sizes the buffer and designs the filters.
 */
#include "distpwm/DistoPwm.h"

#include "common/ExtraOutputs.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::distpwm
{

DistoPwm::DistoPwm(piapi::HostInterface& host)
    : FxFrame(host)
{
    init_param(Param_PULSE_WIDTH, double(0.00025f), 0, _param_change_flag);
}

void DistoPwm::update_pulse_len() noexcept
{
    // Needs _sample_freq to be stored already. A width of 0.00025 s at 44100 Hz gives 11.025
    // samples; the fraction is kept to place the falling edge.
    _param_change_flag.reset();
    _pulse_len = _sample_freq * float(get_target_nat(Param_PULSE_WIDTH));
}

int DistoPwm::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    reset_param_states(sample_freq);

    const double fs = double(_sample_freq);
    // Corners placed with tan(2 pi f / fs): the -3 dB points land at 30 Hz and 1500 Hz.
    const double kh = distcommon::prewarp_tan(30, fs);
    const float hb0 = float(kh / (kh + 1));
    const float ha1 = float((1 - kh) / (kh + 1));
    const double kl = distcommon::prewarp_tan(1500, fs);
    const double sq2 = double(1.4142135f);
    const double a0_inv = 1.0 / (sq2 * kl + kl * kl + 1);
    const float b[3] = { float(a0_inv), float(2 * a0_inv), float(a0_inv) };
    const float a[3] = { 1, float(2 * (1 - kl * kl) * a0_inv), float((kl * kl + 1 - sq2 * kl) * a0_inv) };
    for (auto& chn : _chn_arr)
    {
        // Equal and opposite feedforward terms cancel a constant, so the -0.125 resting level does
        // not reach the output.
        chn._hpf.set_coefs(hb0, -hb0, ha1);
        chn._lpf.set_z_eq(b, a);
    }

    _buf.assign(size_t(distcommon::round_up_4(max_buf_len)), 0.0f);
    update_pulse_len();
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    latency = 0;
    return 0;
}

void DistoPwm::clear_buffers() noexcept
{
    for (auto& chn : _chn_arr)
    {
        chn._lpf.clear_buffers();
        chn._hpf.clear_buffers();
        chn._trig_flag = false;
        chn._pulse_pos = 0;
        chn._prev = 0;
    }
}

void DistoPwm::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_chn = get_nbr_chn_min(proc);
    const int nbr_spl = proc._nbr_spl;
    handle_events(proc);
    if (_param_change_flag.get_state())
    {
        update_pulse_len();
    }
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    const float thr = _threshold;
    const float len = _pulse_len;
    constexpr float hi = 0.125f;
    constexpr float lo = -0.125f;
    float* buf = _buf.data();
    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t(c)];
        distcommon::copy_sanitize(buf, proc._src_arr[c], nbr_spl);
        chn._lpf.process_block(buf, buf, nbr_spl);

        bool trig = chn._trig_flag;
        float t = chn._pulse_pos;
        float p = chn._prev;
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float x = buf[i];
            float level = hi;
            if (trig)
            {
                // Re-arming takes a swing below -thr, so ripple around +thr cannot start extra
                // pulses.
                if (x < -thr)
                {
                    trig = false;
                }
            }
            else if (x > thr)
            {
                trig = true;
                // Where between the previous and this sample the threshold was crossed.
                const float f = std::min(std::max((x - thr) / (x - p), 0.0f), 1.0f);
                // The time elapsed since the crossing becomes the pulse clock. With f = 0.25 this
                // sample is -0.0625, a quarter of the way from low to high.
                t = f;
                level = 0.25f * f - 0.125f;
            }

            const float d = t - len;
            float y;
            if (d < 0)
            {
                y = level;
            }
            else if (d > 1)
            {
                y = lo;
            }
            else
            {
                // For len = 11.025 and a start at 0.25, the clock gets to 11.25, so d = 0.225 and
                // y = 0.06875.
                y = level + (lo - level) * d;
                // Parks the clock far past the pulse, where adding 1 no longer changes a float;
                // the output stays low until the next trigger.
                t = 1e10f;
            }
            p = x;
            t += 1;
            buf[i] = y;
        }
        chn._trig_flag = trig;
        chn._pulse_pos = t;
        chn._prev = p;

        chn._hpf.process_block(proc._dst_arr[c], buf, nbr_spl);
    }

    algo::copy_extra_outputs(proc, nbr_chn);
}

} // namespace mfx::pi::distpwm
