// Four freeze slots per channel. A slot switched on captures the last grain of its channel and plays
// it as an endless texture: randomly signed copies of the windowed grain at sparse random instants
// (velvet noise), kept at the grain's RMS level. A crossfade position adds gain around one slot.
#pragma once

#include "common/AlgoDescBase.h"
#include "common/FreezeSlots.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "vfreeze/VelvetFreezeDesc.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mfx::pi::vfreeze
{

class VelvetFreeze : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_slots = VelvetFreezeDesc::_nbr_slots;

    class Slot
    {
    public:
        int _state = 0; // 0 off, 1 capture requested, 2 playing
        float _rms = 0;
        std::vector<float> _ring;
        int _ring_len = 0;
        int _ring_mask = 0;
        int _ring_pos = 0;
        std::vector<float> _grain;
        float _density = 32;
        uint32_t _counter = 0;
        uint32_t _threshold = 0;
        float _flw_fs = 44100;
        float _flw_att = 0.03f;
        float _flw_rel = 0.03f;
        float _flw_ms = 0;
        float _flw_coef_att = 1;
        float _flw_coef_rel = 1;
        float _gain = 1;
        float _factor = 0;
    };

    explicit VelvetFreeze(piapi::HostInterface& host);

    const Slot& use_slot(int chn, int s) const noexcept { return _chn_arr[std::size_t(chn)]._slot_arr[std::size_t(s)]; }
    // lowbias32
    static inline uint32_t hash(uint32_t c) noexcept
    {
        uint32_t h = c ^ (c >> 16);
        h *= 2146121005u;
        h ^= h >> 15;
        h *= 2221713035u;
        h ^= h >> 16;
        return h;
    }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        std::array<Slot, _nbr_slots> _slot_arr;
        algo::FreezeDryRamp _dry { 64, 0, 1.0f / 64 };
        std::vector<float> _hist;
        int _hist_mask = 0;
    };

    void update_param(bool force);
    void clear_buffers();
    void capture_slot(Slot& slot, const Channel& chn, int nbr_spl);
    void synthesise_slot(Slot& slot, float* dst, bool add, float gain, int nbr_spl);
    static uint32_t compute_threshold(double density, int grain_len) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    VelvetFreezeDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    float _sample_freq = 0;
    float _inv_fs = 0;
    fnd::util::NotificationFlag _param_change_flag;
    algo::FreezeSlotFlags _flag_slot_arr;
    fnd::util::NotificationFlagCascadeSingle _flag_global;
    std::array<Channel, 2> _chn_arr;
    int _hist_pos = 0;
    std::vector<float> _scratch;
    int _win_len = 0;
    float _win_k = 0;
    float _win_step = 0;
    float _xfade_pos = 0;
    float _xfade_gain = 0;
    int _dry_mode = 0;
    int _capture_len = 0;
    int _max_blk = 64;
    // Follower over a chunk of L samples in closed form: e' = a^L e + sum c a^(L-1-i) y_i^2.
    std::array<float, 64> _flw_weight {}; // c a^(63 - i)
    std::array<float, 65> _flw_decay {};  // a^L
};

} // namespace mfx::pi::vfreeze
