// Comb/all-pass reverberator with freeze, wet width, wet and dry levels and a band-limiting filter
// on the wet signal.
#pragma once

#include "common/AlgoDescBase.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/iir/Biquad.h"
#include "mfx/dsp/spat/fv/FreeverbCore.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "fv/FreeverbDesc.h"

#include <array>
#include <vector>

namespace mfx::pi::fv
{

class Freeverb : public piapi::PluginInterface
{
public:
    explicit Freeverb(piapi::HostInterface& host);

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    void update_param();
    void clear_buffers();
    void process_chunk(piapi::ProcInfo& proc, int pos, int n);

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    FreeverbDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    double _sample_freq = 44100;
    fnd::util::NotificationFlag _param_change_flag;
    fnd::util::NotificationFlagCascadeSingle _flag_level;
    fnd::util::NotificationFlagCascadeSingle _flag_filter;
    fnd::util::NotificationFlagCascadeSingle _flag_reverb;
    dsp::spat::fv::FreeverbCore _core;
    std::vector<float> _buf_tmp;
    std::array<std::vector<float>, 2> _buf_in;
    std::array<std::vector<float>, 2> _buf_acc;
    std::array<dsp::iir::Biquad, 2> _filter_arr;
    int _max_blk = 0;
    float _gain_in = 0.03f;
    float _gain_dry = 0;
    float _wet1 = 0;
    float _wet2 = 0;
    bool _filter_flag = false;
};

} // namespace mfx::pi::fv
