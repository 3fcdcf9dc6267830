// Diode clipper: a resistor into a capacitor shunted by two anti-parallel diodes, solved per sample
// in closed form (trapezoidal rule, Wright omega function) at four times the sample rate, after a
// hard preclip with band-limited corners; a 5 Hz high-pass removes the offset.
#pragma once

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

    // One channel's circuit: coefficients and state. A loop works on a local copy, since stores to
    // the sample buffers could alias the members and would send the state through memory every sample.
    struct CircuitRun
    {
        float inv_rc = 0, k1 = 0, m4fs4 = 0;
        // a, b, c, d of the diode conducting on positive voltages, then on negative ones: picked by a
        // load, not a branch (the voltage changes sign at no fixed sample).
        float coef[2][4] {};
        float s = 0;

        float step(float x) noexcept;
    };

    struct Channel
    {
        dsp::iir::Upsampler4xSimd<3, 8> _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;

        // Preclip
        float _preclip = 1;
        float _x1 = 0;
        float _x2 = 0;
        float _o1 = 0;
        float _o2 = 0;
        float _o3 = 0;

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
        void process_preclip(float* buf, int nbr_spl) noexcept;
        void process_circuit(float* buf, int nbr_spl) noexcept;
        void clear_signal() noexcept;
    };

    void clear_buffers() noexcept;
    static void process_circuit_pair(Channel& c0, float* b0, Channel& c1, float* b1, int nbr_spl) noexcept;

    fnd::util::NotificationFlag _param_change_flag;
    float _sample_freq = 0;
    float _inv_fs = 0;
    std::array<Channel, 2> _chn_arr;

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
