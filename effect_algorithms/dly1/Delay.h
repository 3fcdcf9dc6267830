// Two-channel feedback delay: linked or independent times up to 4 s, a band-pass in each loop,
// ping-pong cross-feed, and separate dry and delayed gains.
#pragma once

#include "common/AlgoDescBase.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/dly/DelayLine.h"
#include "mfx/dsp/dly/DelayLineReader.h"
#include "mfx/dsp/iir/Biquad.h"
#include "mfx/dsp/rspl/InterpolatorHermite43.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "dly1/DelayDesc.h"

#include <array>
#include <memory>
#include <vector>

namespace mfx::pi::dly1
{

// Linear gain ramp with a fixed duration for any move; a move that reverses or speeds up takes over.
class GainRamp
{
public:
    // Takes effect at the next set_sample_freq(), where the per-sample rate is computed, so call
    // it first.
    void set_time(double t) noexcept { _time = t; }
    void set_sample_freq(double fs) noexcept;
    void set_target(double v) noexcept;
    void snap() noexcept;
    // Advances by n samples; returns the value before the advance through beg and after through end.
    void advance(int n, float& beg, float& end) noexcept;
    double get_target() const noexcept { return _target; }

private:
    double _time = 0;
    double _sample_freq = 44100;
    // Inverse of the ramp length in samples, or 0 for an immediate jump.
    double _rate = 0;
    // Equal to _target when no ramp is running; set_target() relies on this to accept any new
    // slope.
    double _start = 0;
    double _target = 0;
    double _cur = 0;
    double _step = 0;
};

// One side of the delay: line, reader and loop filter. The owner supplies the interpolator and the
// reader's scratch buffer, sets the rate before the filter, and asks get_max_blk() how much it may
// read before it has to push.
class DelayChn
{
public:
    // Length of the owner's work buffers and thus the ceiling of _max_blk.
    static constexpr int _buf_len = 1024;
    static constexpr double _max_time = 4.0;

    DelayChn();
    void set_sample_freq(double fs);
    void set_time(double t);
    void set_filter(double lo, double hi);
    void clear_buffers();
    int get_max_blk() const noexcept { return _max_blk; }

    double _sample_freq = 44100;
    dsp::dly::DelayLine _line;
    dsp::dly::DelayLineReader _reader;
    dsp::iir::Biquad _filter;
    // Kept so that a linked right channel can copy the corners from the left.
    double _f_lo = 5;
    double _f_hi = 20000;
    double _time = 1;
    // Longest piece that may be read before new samples are pushed, within 1 to _buf_len;
    // set_time() refreshes it.
    int _max_blk = _buf_len;
};

class Delay : public piapi::PluginInterface
{
public:
    explicit Delay(piapi::HostInterface& host);

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    enum Ramp : int
    {
        Ramp_FDBK_L = 0,
        Ramp_FDBK_R,
        Ramp_PINGPONG,
        Ramp_LVL_IN,
        Ramp_LVL_DLY,
        Ramp_NBR_ELT
    };

    // With force, each group is recomputed whatever its flag says.
    void update_param(bool force);
    void update_filter(int chn, double x);
    void snap_ramps();
    void clear_channels();
    void process_audio(piapi::ProcInfo& proc, int pos, int n);

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DelayDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    double _sample_freq = 44100;
    fnd::util::NotificationFlag _param_change_flag;
    fnd::util::NotificationFlagCascadeSingle _flag_filter;
    fnd::util::NotificationFlagCascadeSingle _flag_level;
    fnd::util::NotificationFlagCascadeSingle _flag_time;
    fnd::util::NotificationFlagCascadeSingle _flag_link;
    // Used by both lines, and declared before _chn_arr so that it is destroyed after them.
    dsp::rspl::InterpolatorHermite43 _interp;
    std::array<std::shared_ptr<DelayChn>, 2> _chn_arr;
    // Carries the loop input on its way to a line, and doubles as scratch for both readers.
    std::vector<float> _buf_fdbk;
    std::array<std::vector<float>, 2> _buf_dly;
    std::array<GainRamp, Ramp_NBR_ELT> _ramp_arr;
    float _time_l = 0.375f;
    float _time_r = 0.375f;
    // While true, the right-hand time, feedback and filter settings are ignored.
    bool _link_flag = true;
    int _nbr_chn_in = 0;
    int _nbr_chn_out = 0;
};

} // namespace mfx::pi::dly1
