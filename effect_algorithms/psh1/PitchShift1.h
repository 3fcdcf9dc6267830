// Delay-line pitch shifter: two read heads sweep a short line at the pitch ratio and take turns
// with a smoothstep crossfade of one window. Outputs the shifted signal only.
#pragma once

#include "common/AlgoDescBase.h"
#include "psh1/DelayLineReaderPitch.h"
#include "fnd/util/NotificationFlag.h"
#include "mfx/dsp/dly/DelayLine.h"
#include "mfx/dsp/rspl/InterpolatorHermite43.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "psh1/PitchShift1Desc.h"

#include <array>
#include <vector>

namespace mfx::pi::psh1
{

class PitchShift1 : public piapi::PluginInterface
{
public:
    using Reader = dsp::dly::DelayLineReaderPitch<float>;

    explicit PitchShift1(piapi::HostInterface& host);

    // chn is not checked: it must be 0 or 1.
    const Reader& use_reader(int chn) const noexcept { return _chn_arr[std::size_t(chn)]._reader; }
    float get_min_head_delay() const noexcept { return _min_dly; }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    // Longest window in seconds, equal to the upper limit of Param_WIN_DUR. It sizes the table
    // reserve and the delay lines, so both limits must change together.
    static constexpr double _max_win = 0.32;

    struct Channel
    {
        dsp::dly::DelayLine _line;
        Reader _reader;
    };

    void update_param(bool force);
    void update_window(double dur);

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    PitchShift1Desc _desc;
    ParamStateSet _state_set;
    // Built from _state_set, so it has to be declared after it.
    ParamProcSimple _param_proc { _state_set };
    float _sample_freq = 0;
    float _inv_fs = 0;
    // In seconds, like the delays requested from the readers.
    float _min_dly = 0;
    fnd::util::NotificationFlag _param_change_flag;
    std::array<Channel, 2> _chn_arr;
    dsp::rspl::InterpolatorHermite43 _interp;
    // Stays 0 until do_reset, which tells update_window not to build a table yet.
    double _win_fs = 0;
    double _win_dur = 0.01;
    int _win_len = 0;
    float _win_shape = 1;
    // Both readers get a raw pointer to this table, so it must not reallocate between resets.
    std::vector<float> _win_table;
    // Scratch space shared by both readers; channels are therefore processed one after the other.
    std::vector<float> _buf_tmp;
    // Step of the block loop, so it must stay at least 1.
    int _max_blk = 64;
};

} // namespace mfx::pi::psh1
