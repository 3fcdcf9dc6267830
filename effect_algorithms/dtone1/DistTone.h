// Tone control after a distortion: one second-order filter per channel whose analogue prototype
// tilts between bass and treble and raises or cuts the middle, centred on the mid frequency.
#pragma once

#include "dtone1/DistToneDesc.h"
#include "fnd/util/NotificationFlag.h"
#include "mfx/dsp/iir/Biquad.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <array>

namespace mfx::pi::dtone1
{

class DistTone : public piapi::PluginInterface
{
public:
    explicit DistTone(piapi::HostInterface& host);

    // Analogue prototype H(s) = (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0), s = j at the mid frequency.
    struct Proto
    {
        std::array<float, 3> _n; // n0, n1, n2
        std::array<float, 3> _d; // d0, d1, d2
    };
    static Proto compute_proto(float tone, float mid) noexcept;

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    void update_filter() noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DistToneDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _flag_tone; // tone, mid boost
    fnd::util::NotificationFlag _flag_freq; // mid frequency

    double _sample_freq = 0;
    float _inv_fs = 0;
    std::array<dsp::iir::Biquad, 2> _biq_arr;
    float _tone = 0.5f;
    float _mid = 0;
    float _freq = 530;
    Proto _proto = compute_proto(0.5f, 0);
};

} // namespace mfx::pi::dtone1
