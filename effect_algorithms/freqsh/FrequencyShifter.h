// Frequency shifter: moves every component of the input by the same number of hertz.
#pragma once

#include "freqsh/FreqShift.h"
#include "freqsh/FreqShiftDesc.h"
#include "fnd/util/NotificationFlag.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

namespace mfx::pi::freqsh
{

class FrequencyShifter : public piapi::PluginInterface
{
public:
    explicit FrequencyShifter(piapi::HostInterface& host);

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    piapi::HostInterface& _host;
    int _state = State_CREATED;
    FreqShiftDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    double _sample_freq = 0;
    fnd::util::NotificationFlag _flag;
    cdsp::FreqShift _core;
};

using FrequencyShifterDesc = FreqShiftDesc;

} // namespace mfx::pi::freqsh
