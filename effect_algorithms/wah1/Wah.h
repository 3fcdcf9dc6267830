// Wah-wah: one resonant second-order section per channel, centred on the frequency parameter.
#pragma once

#include "fnd/util/NotificationFlag.h"
#include "mfx/dsp/iir/Biquad.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "wah1/WahDesc.h"

#include <array>

namespace mfx::pi::wah1
{

class Wah : public piapi::PluginInterface
{
public:
    explicit Wah(piapi::HostInterface& host);

    // Analogue prototype (b2 s^2 + b1 s) / (s^2 + a1 s + 1), s = j at the frequency f.
    struct Proto
    {
        float _b2;
        float _b1;
        float _a1;
    };
    static Proto compute_proto(float f, float q) noexcept;

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    void update_filter() noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    WahDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _flag_change;

    double _sample_freq = 0;
    float _inv_fs = 0;
    std::array<dsp::iir::Biquad, 2> _biq_arr;
    float _freq = 1000;
    float _q = 1;
};

} // namespace mfx::pi::wah1
