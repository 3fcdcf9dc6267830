// Diode clipper: a resistor into a capacitor shunted by two anti-parallel diodes, solved per sample
// in closed form (trapezoidal rule, Wright omega function) at four times the sample rate, after a
// hard preclip with band-limited corners; a 5 Hz high-pass removes the offset.
#pragma once

#include "dclip/ClipStages.h"
#include "dclip/DiodeClipperDesc.h"
#include "distcommon/DistTools.h"
#include "distcommon/FxFrame.h"
#include "fnd/util/NotificationFlag.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"

#include <array>

namespace mfx::pi::dclip
{

class DiodeClipper final : public distcommon::FxFrame<DiodeClipperDesc>
{
public:
    explicit DiodeClipper(piapi::HostInterface& host);

    void update_param(bool force = false);

    // Shared oversampler design (3 coefficients at 0.255, 8 at 0.01).
    static distcommon::OvrsplDesign use_ovrspl();

protected:
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    static constexpr int _sub_len = 64;

    struct Diode
    {
        float _is;
        float _n;
    };
    static const std::array<std::array<Diode, 2>, 4> _diode_param_arr;

    struct Channel
    {
        dsp::iir::Upsampler4xSimd<3, 8> _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;

        Preclip _pre;

        // Circuit
        float _fs4 = 44100 * 4;
        float _vt = 0.026f;
        float _is_p = 1e-16f;
        float _n_p = 1;
        float _is_n = 1e-7f;
        float _n_n = 4;
        float _cap = 2200;
        float _res = 1e-8f;
        bool _dirty_flag = true;
        CircuitRun _run;

        distcommon::FirstOrder _dc_blocker;

        void update_circuit() noexcept;
        void process_circuit(float* buf, int nbr_spl) noexcept;
        void clear_signal() noexcept;
    };

    void clear_buffers() noexcept;
    // Both channels from the input buffers to dst0 and dst1: upsampling, preclip, circuit, downsampling.
    void process_pair(float* dst0, float* dst1, int len) noexcept;

    fnd::util::NotificationFlag _param_change_flag;
    float _sample_freq = 0;
    float _inv_fs = 0;
    std::array<Channel, 2> _chn_arr;
    // Picked for this processor at reset.
    ClipPairFnc _clip_pair = clip_pair_best();

    // Gain ramp across a block
    int _ramp_len = 64;
    int _ramp_rem = 0;
    float _ramp_len_inv = 1.0f / 64;
    float _gain_beg = 1;
    float _gain_cur = 1;
    float _gain_tgt = 1;
    float _gain_step = 0;

    alignas(16) std::array<std::array<float, _sub_len>, 2> _buf_in {};
    alignas(16) std::array<std::array<float, _sub_len * 4>, 2> _buf_ovr {};
};

} // namespace mfx::pi::dclip
