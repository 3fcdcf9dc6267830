// Dist 3: amplifier-style distortion around Dist3Proc; parameters, their derived settings, reset
// with its latency, and the block loop (sub-blocks of 16 when the bias follows the output).
#pragma once

#include "dist3/Dist3Desc.h"
#include "dist3/Dist3Proc.h"
#include "distcommon/FxFrame.h"
#include "fnd/SingleObj.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"

namespace mfx::pi::dist3
{

class Dist3 final : public distcommon::FxFrame<Dist3Desc>
{
public:
    explicit Dist3(piapi::HostInterface& host);

    void update_param(bool force = false);

protected:
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    float _sample_freq = 0;
    float _inv_fs = 0;
    fnd::util::NotificationFlag _param_change_flag;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_input;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_output;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_bias;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_supply;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_drive;
    fnd::SingleObj<Dist3Proc, fnd::AllocAlign<Dist3Proc, 16>> _proc;
};

} // namespace mfx::pi::dist3
