// Eight level-dependent notches in series on each channel, for hum, whistles and resonances.
#pragma once

#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "nzcl/NoiseChlorineDesc.h"
#include "nzcl/Notch.h"

#include <array>
#include <vector>

namespace mfx::pi::nzcl
{

// Holds a separate set of notches for each of the two channels, while both channels share the same
// parameter values.
class NoiseChlorine : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _nbr_notches = NoiseChlorineDesc::_nbr_notches;

    explicit NoiseChlorine(piapi::HostInterface& host);

    // Applies the parameters whose flags are raised and lowers those flags; force applies them
    // all, as do_reset() needs.
    void update_param(bool force);

    // Does no range check: chn has to be 0 or 1 and notch within 0..7.
    const Notch& use_notch(int chn, int notch) const noexcept { return _notch_arr[size_t(chn * _nbr_notches + notch)]; }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    void update_notch(int notch);
    void clear_buffers() noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    NoiseChlorineDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };

    float _sample_freq = 0;
    float _inv_fs = 0;
    fnd::util::NotificationFlag _flag_global;
    std::array<fnd::util::NotificationFlag, _nbr_notches> _flag_notch_arr;
    // Stored channel by channel: notch 3 of channel 1 is entry 1 * 8 + 3 = 11.
    std::array<Notch, _max_nbr_chn * _nbr_notches> _notch_arr;
    float _global_lvl = 0;
    std::array<float, _nbr_notches> _notch_lvl_arr {};
    // Working buffer shared by the notches, which receive its address in do_reset(); resizing it
    // elsewhere would leave them with a stale pointer.
    std::vector<float, fnd::AllocAlign<float, 16>> _band_buf;
};

} // namespace mfx::pi::nzcl
