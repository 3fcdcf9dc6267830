// Amplitude modulator with its own phase and five waveforms; the gain is worked out at both ends
// of each block and ramped linearly across it.
#pragma once

#include "fnd/util/NotificationFlag.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "trem1/TremoloDesc.h"

namespace mfx::pi::trem1
{

class Tremolo : public piapi::PluginInterface
{
public:
    explicit Tremolo(piapi::HostInterface& host);

    // Waveform value of phase p in -0.5..0.5; an unknown index gives 0.
    static float compute_waveform(int wf, float p) noexcept;
    // Gain of waveform value w for amount a, bias b and saturation s.
    static float compute_gain(float w, float a, float b, float s) noexcept;

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    piapi::HostInterface& _host;
    int _state = State_CREATED;
    TremoloDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _flag_timing; // speed, waveform
    fnd::util::NotificationFlag _flag_gain;   // amount, saturation, bias

    double _sample_freq = 0;
    double _phase = 0; // -0.5..0.5
    double _step = 0;  // phase per sample
    int _waveform = Waveform_SINE;
    float _amount = 0;
    float _bias = 0;
    float _sat = 0.5f;
};

} // namespace mfx::pi::trem1
