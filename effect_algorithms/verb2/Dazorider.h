// Stereo plate reverberator: pre-delay, early reflections, the plate tank with pitch shift, freeze
// and flush, dry / reflection / diffuse levels and a 5 Hz output high-pass.
#pragma once

#include "verb2/EarlyRef.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/spat/ReverbDattorro.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginDescInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "verb2/PlatitudeDesc.h"

#include <array>
#include <vector>

namespace mfx::pi::verb2
{

// Owns the parameter state, two channels of delay line and reflections, and the one tank they
// share. The audio path uses buffers allocated in do_reset, and members passed between methods are
// plain fields without locking, so reset, clearing and processing must not overlap.
class Dazorider : public piapi::PluginInterface
{
public:
    explicit Dazorider(piapi::HostInterface& host);

    // Buffer clear of the effect slot (also done on a clear request of the block).
    void clear_buffers();

    const dsp::spat::ReverbDattorro& use_tank() const noexcept { return _tank; }
    // chn must be 0 or 1; it is not checked.
    const dsp::spat::EarlyRef<float>& use_early_ref(int chn) const noexcept
    {
        return _chn_arr[std::size_t(chn)]._early;
    }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    enum Level : int
    {
        Level_DRY = 0,
        Level_EARLY,
        Level_DIFFUSE,
        Level_NBR_ELT
    };

    // Linear gain ramp over one block: update_param sets _target, and do_process_block derives the
    // other three. The gain at sample t is _beg + t * _step.
    struct LevelRamp
    {
        float _target = 0;
        float _beg = 0;
        float _end = 0;
        float _step = 0;
    };

    class Channel
    {
    public:
        dsp::spat::EarlyRef<float> _early;
        // Holds _mask + 1 ring samples, then a copy of the first 64, so a run of 64 samples can
        // start anywhere in the ring.
        std::vector<float> _line;
        // Ring length minus one, with the length a power of two.
        int _mask = 0;
        int _pos_w = 0;
        int _predelay = 0;
        int _predelay_taps = 0;
        std::vector<float> _buf_feed;
        std::vector<float> _buf_early;
        std::vector<float> _buf_diffuse;
        // Until do_reset sets them, these values make the high-pass let its input through
        // unchanged.
        float _c0 = 1, _c1 = 0, _c2 = 0;
        float _s1 = 0, _s2 = 0;
        // Only the first _nbr_live_taps entries of the two arrays below are valid.
        int _nbr_live_taps = 0;
        std::array<int, dsp::spat::EarlyRef<float>::_max_nbr_taps> _live_dly {};
        // Each gain is repeated four times so that it loads straight into a vector register; the
        // alignment is required by that load.
        alignas(16) std::array<std::array<float, 4>, dsp::spat::EarlyRef<float>::_max_nbr_taps> _live_gain {};
    };

    void update_param(bool force);
    void process_chunk(piapi::ProcInfo& proc, int pos, int n, int blk_len);
    void run_reflections(Channel& chn, const float* src, int n);
    static void update_tap_list(Channel& chn);

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    PlatitudeDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    // Raised by any of the group flags below.
    fnd::util::NotificationFlag _param_change_flag;
    fnd::util::NotificationFlagCascadeSingle _flag_level;
    fnd::util::NotificationFlagCascadeSingle _flag_early;
    fnd::util::NotificationFlagCascadeSingle _flag_in;
    fnd::util::NotificationFlagCascadeSingle _flag_tank_flt;
    fnd::util::NotificationFlagCascadeSingle _flag_tank;
    fnd::util::NotificationFlagCascadeSingle _flag_freeze;
    std::array<Channel, 2> _chn_arr;
    dsp::spat::ReverbDattorro _tank;
    std::array<LevelRamp, Level_NBR_ELT> _lvl_arr;
    // Flush value seen by the last update, needed to detect the press.
    bool _flush_flag = false;
    // Longest piece process_chunk may be given, and the size of the channels' work buffers.
    int _max_blk = 64;
};

} // namespace mfx::pi::verb2
