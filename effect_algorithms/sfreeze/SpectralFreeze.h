// Spectral freeze: a continuous 4096-point, hop-1024 analysis per channel. A slot switched on keeps
// the magnitudes of the next two frames and their per-bin phase advance, and from then on is
// resynthesised every hop as a steady spectrum. Crystalise thins the sum to its peaks, the comb keeps
// every n-th bin, and the level is compensated. Outputs the frozen signal only.
#pragma once

#include "common/AlgoDescBase.h"
#include "common/FreezeSlots.h"
#include "ffft/FFTRealFixLen.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "sfreeze/SpectralFreezeDesc.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mfx::pi::sfreeze
{

class SpectralFreeze : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_slots = SpectralFreezeDesc::_nbr_slots;
    static constexpr int _fft_len_l2 = 12;
    static constexpr int _fft_len = 1 << _fft_len_l2;
    static constexpr int _hop_size = _fft_len / 4;
    static constexpr int _nbr_chn = 2;

    class Slot
    {
    public:
        int _state = 0; // 0 off, 1 capture requested, 2 first frame stored, 3 playing
        // State 2: unit phasors (real at k, imaginary at N/2 + k). State 3: magnitude at k, phase
        // advance per hop in cycles at N/2 + k.
        std::vector<float> _bins;
        int _frame_cnt = 0;
        float _gain = 1;
    };

    explicit SpectralFreeze(piapi::HostInterface& host);

    // Copies slot `slot` of each channel of the master (state, frame count, gain and bins) into this
    // object and restarts this object's framers. Nothing is allocated.
    void set_all_bins_from_master(const SpectralFreeze& master, int slot) noexcept;
    // 3 only when the slot plays in every processed channel, else the lowest state found.
    int get_slot_state(int slot) const noexcept;
    void clear_buffers() noexcept;
    // clear_buffers, and nothing frozen is kept: a switch that is on captures again, as in a new
    // effect. A clear that also asks for a steady state does the same.
    void forget_all() noexcept;

    const Slot& use_slot(int chn, int slot) const noexcept
    {
        return _chn_arr[std::size_t(chn)]._slot_arr[std::size_t(slot)];
    }
    int get_nbr_bins() const noexcept { return _nbr_bins; }

    float reference_value = 1.0f;

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    struct Channel
    {
        std::vector<float> _ana_buf;
        int _ana_mask = 0;
        int _ana_pos = 0;
        int _ana_cnt = 0;
        int _ana_cnt_start = 0;
        int _frame_pos = 0;
        std::vector<float> _syn_buf;
        int _syn_mask = 0;
        int _syn_pos = 0;
        int _syn_cnt = 0;
        int _syn_cnt_start = 0;
        std::array<Slot, _nbr_slots> _slot_arr;
        algo::FreezeDryRamp _dry { _fft_len / 2, 0, 2.0f / _fft_len };
    };

    void update_param(bool force);
    void process_channel(Channel& chn, const float* src, float* dst, int nbr_spl);
    void analyse(Channel& chn);
    void synthesise(Channel& chn);
    void synthesise_playback(Slot& slot, float gain);
    void crystalise();
    void reset_framers(Channel& chn) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    SpectralFreezeDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    float _sample_freq = 0;
    float _inv_fs = 0;
    fnd::util::NotificationFlag _param_change_flag;
    algo::FreezeSlotFlags _flag_slot_arr;
    fnd::util::NotificationFlagCascadeSingle _flag_mode;
    fnd::util::NotificationFlagCascadeSingle _flag_cryst;
    int _nbr_bins = 1858;
    std::array<Channel, _nbr_chn> _chn_arr;
    mfx::pi::cdsp::FFTRealInternalRange<12, 13> _fft_small;
    mfx::pi::cdsp::FFTRealInternalRange<15, 16> _fft_large;
    ffft::FFTRealFixLenEngine* _fft_ptr = nullptr;
    std::vector<float> _win;
    std::vector<float> _frame;
    std::vector<float> _spec;
    std::vector<int32_t> _rank;
    std::vector<float> _power;
    float _comb_depth = 0;
    float _comb_sel = 0;
    float _level = 0;
    float _cryst_amt = 0;
    float _cryst_amt_nrm = 0;
    int _cryst_rad = 16;
    bool _mute_flag = false;
    std::array<float, _nbr_slots> _gain_nrm_arr {};
    int _dry_mode = 0;
    float _comp = 1;
    int _nbr_chn_proc = _nbr_chn;
};

} // namespace mfx::pi::sfreeze
