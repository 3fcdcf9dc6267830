// Eight-band noise gate: each octave band is lowered smoothly towards silence as its level falls to
// its threshold (global level x band level). Both channels share one gain per band, from the mean of
// their levels.
//
// Destinations: with an output count of at least 21 (and entry 20 set), the list is the extended
// one: 0 and 1 the channels, 2 and 3 the removed noise of each channel (null: none), 4..11 and
// 12..19 the band listening outputs of channels 0 and 1 (null: none), 20 the exchange block of 64
// floats (controls in, gains and meters out; layout in Ctrl). With a smaller output count the gate
// runs as the plain eight-band gate: full amount, no links, no flags, no extra outputs, and surplus
// outputs get a copy of output 0.
#pragma once

#include "fnd/AllocAlign.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "nzbl/FilterBankSimd.h"
#include "nzbl/NoiseBleachDesc.h"

#include <array>
#include <vector>

namespace mfx::pi::nzbl
{

class NoiseBleach : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;
    static constexpr int _nbr_bands = FilterBankSimd::_nbr_bands;
    static constexpr int _max_blk_len = 64;
    static constexpr int _nbr_dst_ext = 21;
    static constexpr int _ctrl_len = 64;

    // Entries of the exchange block.
    enum Ctrl : int
    {
        Ctrl_LINK_TGT = 0,  // + band: in, link target; out, final end gain
        Ctrl_LINK_MODE = 8, // + band: in, link mode (0.5: none); out, raw end gain
        Ctrl_BYPASS = 16,   // + band: in, 1 bypasses; out, level meter
        Ctrl_SOLO = 40,     // + band: 1 solos
        Ctrl_INVERT = 48,   // 1 inverts every gain
        Ctrl_AMOUNT = 49,   // amount target, 0..1
        Ctrl_NOISE_LISTEN = 50,
        Ctrl_LISTEN_BAND = 51,
        Ctrl_BAND_LISTEN = 52 // not 0: on
    };

    enum Dst : int
    {
        Dst_NOISE = 2,   // + channel
        Dst_BAND_0 = 4,  // + band, channel 0
        Dst_BAND_1 = 12, // + band, channel 1
        Dst_CTRL = 20
    };

    explicit NoiseBleach(piapi::HostInterface& host);

    void update_param(bool force);

    const FilterBankSimd& use_bank(int chn) const noexcept { return _chn_arr[size_t(chn)]; }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufArr = std::array<float, _max_blk_len>;
    using GainArr = std::array<float, _nbr_bands>;

    void clear_buffers() noexcept;
    void process_piece(const piapi::ProcInfo& proc, int nbr_chn, bool ext_flag, float* xch, int pos, int len) noexcept;
    void process_channel(const piapi::ProcInfo& proc, int c, bool ext_flag, int pos, int len) noexcept;
    float compute_gain(float env, float thr) const noexcept;
    void fade_saved(int len, bool in_flag, float& fade) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    NoiseBleachDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };

    float _sample_freq = 0;
    float _inv_fs = 0;
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_global;
    fnd::util::NotificationFlagCascadeSingle _flag_bands;
    std::vector<FilterBankSimd, fnd::AllocAlign<FilterBankSimd, 16>> _chn_arr;
    float _global_lvl = 0.0001f;
    GainArr _band_lvl_arr {};

    // Per piece
    std::array<GainArr, _max_nbr_chn> _env_beg {};
    std::array<GainArr, _max_nbr_chn> _env_end {};
    GainArr _env_beg_mean {};
    GainArr _env_end_mean {};
    alignas(16) std::array<float, _ctrl_len> _ctrl {};      // control values, read only (but the noise-listen flag)
    alignas(16) std::array<float, _ctrl_len> _xch_work {};  // results, copied back at the end
    alignas(16) std::array<float, _ctrl_len> _xch_plain {}; // exchange block of callers without one
    alignas(16) std::array<BufArr, _max_nbr_chn * _nbr_bands> _listen_arr {};
    alignas(16) std::array<BufArr, _nbr_bands> _saved_arr {};
    bool _band_listen_flag = false;
    int _listen_band = 0;
};

} // namespace mfx::pi::nzbl
